// Microphone and speaker through the test command's PulseAudio: a tone played
// into the null sink "vsink" comes back from its monitor at its level (and at
// the playout's volume), silence as silence; the playout's buffer grows after
// each underrun, up to its cap; devices are listed, missing ones and a missing
// server fail cleanly, and stop() ends every callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "AudioDevice.h"
#include "MediaDevicesTestSupport.h"

using namespace velto_media;
using namespace media_devices_test;

namespace {

bool listed(const std::vector<AudioDeviceInfo>& devices, const std::string& id)
{
    return std::any_of(devices.begin(), devices.end(),
                       [&](const AudioDeviceInfo& d) { return d.id == id && !d.name.empty(); });
}

// The levels of the blocks captured, and whether every block had the engine's size.
class LevelLog {
public:
    AudioCaptureSink sink()
    {
        return [this](const int16_t* samples, int count) {
            std::lock_guard<std::mutex> lock(mutex_);
            wrongSize_ = wrongSize_ || count != kAudioBlockSamples;
            levels_.push_back(blockLevelDb(samples, count));
            arrived_.notify_all();
        };
    }
    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return levels_.size();
    }
    std::vector<double> waitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        arrived_.wait_for(lock, kPatience, [&] { return levels_.size() >= count; });
        return levels_;
    }
    // Waits until `inRow` blocks in a row from `from` on are within
    // [lowestDb, highestDb]. The index after them, or 0 when none came
    // within kPatience.
    size_t waitUntilInRow(size_t from, size_t inRow, double lowestDb, double highestDb)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        size_t after = 0;
        arrived_.wait_for(lock, kPatience, [&] {
            for (size_t i = from, run = 0; i < levels_.size(); ++i) {
                run = levels_[i] >= lowestDb && levels_[i] <= highestDb ? run + 1 : 0;
                if (run == inRow) {
                    after = i + 1;
                    return true;
                }
            }
            return false;
        });
        return after;
    }
    // The levels from `from` on, rounded, for a failure's message.
    std::string since(size_t from)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string text;
        for (size_t i = from; i < levels_.size(); ++i)
            text += std::to_string(std::lround(levels_[i])) + " ";
        return text;
    }
    bool wrongSize()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return wrongSize_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<double> levels_;
    bool wrongSize_ = false;
};

// The played sound has reached the monitor: three blocks in a row at its level.
constexpr size_t kHeard = 3;
// It comes through whole: ten blocks in a row (200 ms) at its level. A busy
// machine can still run the playout's thread later than its buffer covers
// (its cap) now and then; the gap is heard, and the sound is whole again after.
constexpr size_t kWhole = 10;

class ScopedPulseServer {
public:
    explicit ScopedPulseServer(const char* server)
    {
        if (const char* old = std::getenv("PULSE_SERVER"))
            old_ = old, had_ = true;
        setenv("PULSE_SERVER", server, 1);
    }
    ~ScopedPulseServer()
    {
        if (had_)
            setenv("PULSE_SERVER", old_.c_str(), 1);
        else
            unsetenv("PULSE_SERVER");
    }

private:
    std::string old_;
    bool had_ = false;
};

}  // namespace

TEST(Sound, ListsTheNullSinkAndItsMonitor)
{
    EXPECT_TRUE(listed(listAudioSinks(), "vsink"));
    auto sources = listAudioSources();
    EXPECT_TRUE(listed(sources, "vsink.monitor"));
}

TEST(Sound, ATonePlayedIntoTheNullSinkIsCapturedFromItsMonitorAtItsLevel)
{
    struct Case {
        const char* name;
        double amplitude;  // of full scale
        double volume;
        double lowestDb, highestDb;
    };
    // A sine of amplitude A has an RMS level of 20 log10(A / sqrt 2) dBFS.
    const Case cases[] = {
        {"loud tone", 0.5, 1.0, -11, -7},
        {"silence", 0.0, 1.0, -100, -90},
        {"tone at a quarter volume", 0.5, 0.25, -23, -19},
        {"tone at no volume", 0.5, 0.0, -100, -90},
        {"quiet tone", 0.05, 1.0, -31, -27},
    };
    std::atomic<double> amplitude{0.0};
    std::atomic<bool> sizesRight{true};
    long phase = 0;
    auto playout = openAudioPlayout("vsink");
    ASSERT_TRUE(playout);
    ASSERT_EQ(playout->start([&](int16_t* samples, int count) {
        sizesRight = sizesRight && count == kAudioBlockSamples;
        double a = amplitude;
        for (int i = 0; i < count; ++i, ++phase)
            samples[i] = int16_t(a * 32767 * std::sin(2 * M_PI * 440.0 * phase / kAudioSampleRate));
    }), 0);
    LevelLog log;
    auto capture = openAudioCapture("vsink.monitor");
    ASSERT_TRUE(capture);
    ASSERT_EQ(capture->start(log.sink()), 0);
    // One stream for every case. A setting reaches the monitor a buffer
    // later (longer once the playout's buffer grew on a busy machine), and a
    // new stream later still: an idle null sink has rendered up to 2 s
    // ahead. So each case waits until its sound comes through whole.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        amplitude = c.amplitude;
        playout->setVolume(c.volume);
        const size_t from = log.count();
        EXPECT_GT(log.waitUntilInRow(from, kWhole, c.lowestDb, c.highestDb), 0u) << "levels: " << log.since(from);
    }
    capture->stop();
    playout->stop();
    EXPECT_FALSE(log.wrongSize());
    EXPECT_TRUE(sizesRight);
}

// A busy machine runs the playout's thread late; when the sound server runs
// out of sound the user hears a gap. Each time the playout's buffer grows by
// a step, so that the next late turn is covered, up to a cap that bounds the
// delay, and the tone comes back at its level. Here the source stalls, as a
// busy machine stalls it, longer than the whole buffer.
TEST(Sound, EachUnderrunGrowsThePlayoutsBufferUpToItsCapAndTheToneComesBack)
{
    constexpr double kLowestDb = -11, kHighestDb = -7;  // the tone of amplitude 0.5
    std::atomic<int> stallMs{0};
    std::atomic<int> stalls{0};
    long phase = 0;
    auto playout = openAudioPlayout("vsink");
    ASSERT_EQ(playout->start([&](int16_t* samples, int count) {
        if (int ms = stallMs.exchange(0)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            ++stalls;
        }
        for (int i = 0; i < count; ++i, ++phase)
            samples[i] = int16_t(0.5 * 32767 * std::sin(2 * M_PI * 440.0 * phase / kAudioSampleRate));
    }), 0);
    int buffer = playout->bufferMs();
    EXPECT_GE(buffer, kPlayoutStartBufferMs);
    LevelLog log;
    auto capture = openAudioCapture("vsink.monitor");
    ASSERT_EQ(capture->start(log.sink()), 0);
    ASSERT_GT(log.waitUntilInRow(0, kHeard, kLowestDb, kHighestDb), 0u) << log.since(0);

    auto bufferGrewFrom = [&](int before) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (playout->bufferMs() <= before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return playout->bufferMs() > before;
    };
    // One more stall than it takes to reach the cap: there it grows no further.
    for (int stall = 1; stall <= (kPlayoutMostBufferMs - kPlayoutStartBufferMs) / 20 + 1; ++stall) {
        SCOPED_TRACE("stall " + std::to_string(stall) + " with a buffer of " + std::to_string(buffer) + " ms");
        stallMs = buffer + 100;
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (stalls < stall && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(stalls, stall);
        const size_t after = log.count();
        if (buffer < kPlayoutMostBufferMs) {
            ASSERT_TRUE(bufferGrewFrom(buffer));
        }
        ASSERT_GT(log.waitUntilInRow(after, kHeard, kLowestDb, kHighestDb), 0u)
            << "the tone did not come back; levels: " << log.since(after);
        buffer = playout->bufferMs();
        EXPECT_LE(buffer, kPlayoutMostBufferMs);
    }
    EXPECT_EQ(buffer, kPlayoutMostBufferMs);
    const size_t from = log.count();
    EXPECT_GT(log.waitUntilInRow(from, kWhole, kLowestDb, kHighestDb), 0u) << "levels: " << log.since(from);
    EXPECT_EQ(playout->bufferMs(), kPlayoutMostBufferMs);
    capture->stop();
    playout->stop();
}

TEST(Sound, MissingDevicesAndAMissingServerFailToOpen)
{
    EXPECT_LT(openAudioCapture("no-such-source")->start([](const int16_t*, int) {}), 0);
    EXPECT_LT(openAudioPlayout("no-such-sink")->start([](int16_t*, int) {}), 0);

    ScopedPulseServer nowhere("unix:/nonexistent/pulse/native");
    auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(listAudioSources().empty());
    EXPECT_TRUE(listAudioSinks().empty());
    EXPECT_LT(openAudioCapture("")->start([](const int16_t*, int) {}), 0);
    EXPECT_LT(openAudioPlayout("")->start([](int16_t*, int) {}), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
}

TEST(Sound, StopWaitsForTheCallbackAndNoneRunsAfterIt)
{
    CallWatch captureWatch, playoutWatch;
    auto capture = openAudioCapture("vsink.monitor");
    auto playout = openAudioPlayout("vsink");
    ASSERT_EQ(capture->start([&](const int16_t*, int) {
        captureWatch.enter();
        captureWatch.leave();
    }), 0);
    ASSERT_EQ(playout->start([&](int16_t*, int) {
        playoutWatch.enter();
        playoutWatch.leave();
    }), 0);
    ASSERT_TRUE(captureWatch.waitUntilInside());
    capture->stop();
    EXPECT_FALSE(captureWatch.inside);
    ASSERT_TRUE(playoutWatch.calls > 1 || playoutWatch.waitUntilInside());
    playout->stop();
    EXPECT_FALSE(playoutWatch.inside);

    int captured = captureWatch.calls, played = playoutWatch.calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(captureWatch.calls, captured);
    EXPECT_EQ(playoutWatch.calls, played);
}
