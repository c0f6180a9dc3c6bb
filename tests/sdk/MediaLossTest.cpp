// Lost media packets and what the engines do about them, through the local
// server's forwarding unit: the host (an SDK in this process, whose engine
// the test hooks reach and whose incoming packets the test may drop) and the
// scripted peer (Alice, a process of her own) send their synthetic cameras
// and a tone. A lost video packet is asked for again and comes back in the
// sender's retransmission stream; one that cannot come back costs one
// keyframe request; under 5% random loss the picture keeps moving.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>

#include "MediaFiles.h"
#include "MediaTestSupport.h"
#include "PeerProcess.h"
#include "SdkTestFixture.h"
#include "velto_media_sources.h"

namespace velto::test {
namespace {

using Clock = std::chrono::steady_clock;
using velto_webrtc_test::StreamCounters;

constexpr int kSampleRate = 48000;
constexpr uint8_t kVideoPayloadType = 100;
constexpr uint8_t kRetransmissionPayloadType = 101;

// The clear header of an SRTP packet, as a lossy link sees it.
struct Header {
    bool rtp = false;  // else RTCP or nothing
    uint8_t payloadType = 0;
    bool marker = false;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
};

Header headerOf(const uint8_t* data, size_t size)
{
    Header header;
    // RTCP packet types (192..223) take the place of marker and payload type.
    if (size < 12 || (data[0] >> 6) != 2 || (data[1] >= 192 && data[1] <= 223))
        return header;
    header.rtp = true;
    header.payloadType = data[1] & 0x7f;
    header.marker = (data[1] & 0x80) != 0;
    header.sequence = static_cast<uint16_t>(data[2] << 8 | data[3]);
    header.timestamp = uint32_t(data[4]) << 24 | uint32_t(data[5]) << 16 | uint32_t(data[6]) << 8 | data[7];
    return header;
}

// How smoothly pictures were drawn between two times.
struct Smoothness {
    int frames = 0;
    double fps = 0;
    int64_t longestFreezeMs = 0;  // the longest time without a new picture
};

Smoothness smoothness(const std::vector<Clock::time_point>& drawn, Clock::time_point from, Clock::time_point to)
{
    Smoothness s;
    Clock::time_point last = from;
    int frames = 0;
    for (const Clock::time_point at : drawn) {
        if (at < from || at > to)
            continue;
        ++frames;
        s.longestFreezeMs = std::max<int64_t>(s.longestFreezeMs,
                                              std::chrono::duration_cast<std::chrono::milliseconds>(at - last).count());
        last = at;
    }
    s.longestFreezeMs =
        std::max<int64_t>(s.longestFreezeMs, std::chrono::duration_cast<std::chrono::milliseconds>(to - last).count());
    s.frames = frames;
    s.fps = frames / std::chrono::duration<double>(to - from).count();
    return s;
}

// Polls `done` until it holds; false after `patience`.
template <typename Done>
bool eventually(Done done, std::chrono::milliseconds patience = 15s)
{
    const auto deadline = Clock::now() + patience;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// This process's counters of a stream: the received video (from the peer),
// the received audio, or our own video.
StreamCounters counters(const std::string& kind, bool sent)
{
    for (const StreamCounters& stream : velto_webrtc_test::Streams())
        if (stream.kind == kind && stream.sent == sent)
            return stream;
    return {};
}
StreamCounters receivedVideo() { return counters("video", false); }

class MediaRecoveryTest : public SdkTest {
protected:
    void SetUp() override
    {
        SdkTest::SetUp();
        dir_ = freshTestDirectory(std::string("media_loss_") +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_TRUE(media_test::writeWav(dir_ + "/tone.wav", media_test::tone(440, kSampleRate, kSampleRate * 2),
                                         kSampleRate));
        // The host's camera is the synthetic one (a moving picture: frames of
        // several packets); its sound comes from and goes to files.
        velto_media::setUserSources({"", dir_ + "/tone.wav", dir_ + "/heard.wav", true});
    }
    void TearDown() override
    {
        velto_media::setUserSources({});
        SdkTest::TearDown();
    }

    // The host enters its meeting, the peer joins it, and the host draws the
    // peer's camera into clock_.
    void meet()
    {
        host_ = makeSdk(&callback_);
        callback_.onEvent("onCreateOrJoinConference", [this](const Event&) {
            const velto_webrtc_test::Devices devices = velto_webrtc_test::DefaultDevices();
            host_->ShowLocalPreview(preview_, devices.cameras.at(0), devices.microphones.at(0),
                                    devices.speakers.at(0), 640, 360, 15, 800);
        });
        startDemoMeeting(*host_, callback_);
        const Account demo = server().demoAccount();
        peer_ = std::make_unique<PeerProcess>(server().host(), server().account("alice"), demo.room,
                                              demo.meetPassword,
                                              std::vector<std::string>{"--microphone-wav", dir_ + "/tone.wav"});
        ASSERT_EQ(peer_->waitFor("result join "), "result join 0");
        ASSERT_TRUE(callback_.waitForEvent("onAddStream", 1, 15s));
        const std::string label = callback_.events("onAddStream").at(0).args.at(0);
        unsigned int renderId = 0;
        ASSERT_TRUE(host_->StartRenderStream(&clock_, renderId, label, false));
        // Steady: the first keyframe and a second of pictures behind us.
        ASSERT_TRUE(eventually([] { return receivedVideo().framesDecoded >= 15; }));
    }

    std::string dir_;
    FrameSink clock_;  // outlives the host's engine, which draws into it
    RecordingCallback callback_;
    std::unique_ptr<VeltoSdk> host_;
    rtc_render preview_;
    std::unique_ptr<PeerProcess> peer_;
};

// The timing here is a busy machine's. On one with two cores and more work
// than cores, a thread that is ready to run may wait for a core for up to
// about a second: measured beside builds and busy loops, a decoder thread
// waited 1 s, a network thread 0.55 s, and the peer's camera, which skips
// the pictures it could not take meanwhile, 1 s. So these tests wait for
// what the engines do rather than for how soon they do it, and a bound on
// time is one that such waits cannot cross with the engines acting right;
// how long a loss freezes the picture is media_path_bench --loss's figure.
constexpr std::chrono::seconds kPatience{10};
// A second of the camera's pictures (15 fps).
constexpr int kSecondOfPictures = 15;

// A lossy link at the host, with the losses the test chooses.
struct IncomingLosses {
    std::mutex mutex;
    bool dropLastPacket = false;  // the next marker packet of a frame of several packets
    // This many video packets in a row, from the next one.
    int burst = 0;
    // Once the packet after the lost ones shows the gap, the video and its
    // resends go dark until endBlackout().
    bool blackoutAfterGap = false;
    size_t dropped = 0;

    bool drop(const uint8_t* data, size_t size)
    {
        const Header header = headerOf(data, size);
        const Clock::time_point now = Clock::now();
        std::lock_guard<std::mutex> lock(mutex);
        const bool video =
            header.payloadType == kVideoPayloadType || header.payloadType == kRetransmissionPayloadType;
        if (!header.rtp || !video)
            return false;
        if (dark)
            return true;
        if (header.payloadType == kRetransmissionPayloadType) {
            if (revealed && !resent)
                resent = now;
            return false;
        }
        const bool ofAFrameOfSeveral =
            header.timestamp == lastTimestamp && header.sequence == static_cast<uint16_t>(lastSequence + 1);
        lastTimestamp = header.timestamp;
        lastSequence = header.sequence;
        if (burst > 0 || (dropLastPacket && header.marker && ofAFrameOfSeveral)) {
            dropLastPacket = false;
            if (burst > 0)
                --burst;
            revealNext = burst == 0;
            ++dropped;
            return true;
        }
        if (revealNext) {
            revealNext = false;
            revealed = now;
            dark = blackoutAfterGap;
        }
        return false;
    }
    size_t droppedCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return dropped;
    }
    // When the packet after the lost ones came and showed the gap.
    std::optional<Clock::time_point> gapShown()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return revealed;
    }
    // From the gap showing to the first resend that came after it; both
    // seen on the engine's network thread.
    std::optional<Clock::duration> resendAfterGap()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!revealed || !resent)
            return std::nullopt;
        return *resent - *revealed;
    }
    void endBlackout()
    {
        std::lock_guard<std::mutex> lock(mutex);
        dark = false;
    }

private:
    uint32_t lastTimestamp = 0;
    uint16_t lastSequence = 0;
    bool revealNext = false;
    bool dark = false;
    std::optional<Clock::time_point> revealed;
    std::optional<Clock::time_point> resent;
};

std::shared_ptr<IncomingLosses> dropIncoming()
{
    auto losses = std::make_shared<IncomingLosses>();
    velto_webrtc_test::SetPacketFilter([losses](bool outgoing, const uint8_t* data, size_t size) {
        return !outgoing && losses->drop(data, size);
    });
    return losses;
}

std::string ms(Clock::duration duration)
{
    std::ostringstream text;
    text << std::chrono::duration<double, std::milli>(duration).count() << " ms";
    return text.str();
}

TEST_F(MediaRecoveryTest, ALostLastPacketOfAFrameComesBackWithoutAKeyframe)
{
    const auto losses = dropIncoming();
    ASSERT_NO_FATAL_FAILURE(meet());
    const StreamCounters before = receivedVideo();

    {
        std::lock_guard<std::mutex> lock(losses->mutex);
        losses->dropLastPacket = true;
    }
    ASSERT_TRUE(eventually([&] { return losses->droppedCount() == 1; }));
    const int drawnAtLoss = receivedVideo().framesDecoded;

    // Noticed when the next frame began, asked for, resent and put back in
    // its frame: the pictures go on, and without a keyframe, which only the
    // repaired frame allows (the decoder cannot skip a frame).
    EXPECT_TRUE(eventually([&] { return receivedVideo().framesDecoded >= drawnAtLoss + kSecondOfPictures; },
                           kPatience))
        << "the pictures stopped";
    const StreamCounters after = receivedVideo();
    const std::optional<Clock::time_point> shown = losses->gapShown();
    const std::optional<Clock::duration> resendTook = losses->resendAfterGap();
    ASSERT_TRUE(shown && resendTook) << "the gap did not show, or no resend came";
    const std::string figures =
        "resend came " + ms(*resendTook) + " after the gap showed; longest freeze from 500 ms before it: " +
        std::to_string(smoothness(clock_.drawn(), *shown - 500ms, Clock::now()).longestFreezeMs) + " ms";
    std::cout << "lost last packet: " << figures << std::endl;
    RecordProperty("figures", figures);

    EXPECT_GE(after.nacksSent - before.nacksSent, 1) << figures;
    // The stream waits for a resend 100 ms at least (five requests 20 ms
    // apart) before it gives the gap up for a keyframe; a resend that the
    // machine held up longer may rightly cost one.
    if (*resendTook < 100ms) {
        EXPECT_EQ(after.packetsRecovered - before.packetsRecovered, 1) << figures;
        EXPECT_EQ(after.plisSent, before.plisSent) << figures;
        EXPECT_EQ(after.keyframesDecoded, before.keyframesDecoded) << figures;
    }
}

TEST_F(MediaRecoveryTest, ABurstThatCannotBeRepairedAsksForOneKeyframeEvery500Ms)
{
    const auto losses = dropIncoming();
    ASSERT_NO_FATAL_FAILURE(meet());
    const StreamCounters before = receivedVideo();

    // Two frames' worth of packets lost; once the gap shows, nothing of the
    // video comes, neither resends nor the keyframes asked for, until the
    // stream has asked for a keyframe twice.
    {
        std::lock_guard<std::mutex> lock(losses->mutex);
        losses->burst = 8;
        losses->blackoutAfterGap = true;
    }
    // What the stream counted, looked at every few ms until a keyframe came
    // and a second of pictures after it. This thread may look late, so the
    // time of a request is known only as after the last look that had not
    // seen it and before the first that had.
    struct Look {
        Clock::time_point from, to;  // the counters were read in between
        StreamCounters counted;
        int plis() const { return counted.plisSent; }
    };
    std::vector<Look> looks;
    std::optional<int> drawnAtKeyframe;
    const Clock::time_point deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
        Look look;
        look.from = Clock::now();
        look.counted = receivedVideo();
        look.to = Clock::now();
        looks.push_back(look);
        if (look.plis() - before.plisSent >= 2)
            losses->endBlackout();
        if (!drawnAtKeyframe && look.counted.keyframesDecoded > before.keyframesDecoded)
            drawnAtKeyframe = look.counted.framesDecoded;
        if (drawnAtKeyframe && look.counted.framesDecoded >= *drawnAtKeyframe + kSecondOfPictures)
            break;
        std::this_thread::sleep_for(5ms);
    }
    // Once the video is back, a keyframe asked for comes and the pictures go on.
    ASSERT_TRUE(drawnAtKeyframe) << "no keyframe came";
    EXPECT_GE(looks.back().counted.framesDecoded, *drawnAtKeyframe + kSecondOfPictures) << "the pictures stopped";
    ASSERT_TRUE(losses->gapShown());

    // Asked for in vain, given up, and only then a keyframe asked for.
    const auto firstAsked =
        std::find_if(looks.begin(), looks.end(), [&](const Look& look) { return look.plis() > before.plisSent; });
    ASSERT_NE(firstAsked, looks.end());
    ASSERT_NE(firstAsked, looks.begin());
    EXPECT_GE(firstAsked->counted.nacksSent - before.nacksSent, 2);
    // While it does not come, no request within 500 ms of the one before:
    // n requests take (n - 1) x 500 ms at least (less the ms the engine's
    // clock rounds off each), which the looks around them outlast.
    const Look& lastUnasked = *(firstAsked - 1);
    for (const Look& look : looks) {
        const int asked = look.plis() - before.plisSent;
        const double withinMs = std::chrono::duration<double, std::milli>(look.to - lastUnasked.from).count();
        if (asked >= 2 && withinMs <= (asked - 1) * 499.0) {
            ADD_FAILURE() << asked << " keyframe requests within " << withinMs << " ms";
            break;
        }
    }
}

// What arrives of the video at the host: the frames (by their RTP
// timestamp, a resend counting for its frame) and when the first of each came.
struct ArrivingFrames {
    std::mutex mutex;
    std::map<uint32_t, Clock::time_point> firstPacket;

    int between(Clock::time_point from, Clock::time_point to)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<int>(std::count_if(firstPacket.begin(), firstPacket.end(), [&](const auto& frame) {
            return frame.second >= from && frame.second <= to;
        }));
    }
};

std::shared_ptr<ArrivingFrames> watchIncomingFrames()
{
    auto frames = std::make_shared<ArrivingFrames>();
    velto_webrtc_test::SetPacketFilter([frames](bool outgoing, const uint8_t* data, size_t size) {
        const Header header = headerOf(data, size);
        if (!outgoing && header.rtp &&
            (header.payloadType == kVideoPayloadType || header.payloadType == kRetransmissionPayloadType)) {
            std::lock_guard<std::mutex> lock(frames->mutex);
            frames->firstPacket.emplace(header.timestamp, Clock::now());
        }
        return false;
    });
    return frames;
}

// The same meeting on a network that loses 5% of the packets each way
// through the unit (about one in ten from sender to receiver).
class LossyMeetingTest : public MediaRecoveryTest {
protected:
    static void SetUpTestSuite()
    {
        LocalServer::Options options;
        options.mediaLossPercent = 5;
        options.mediaLossSeed = 22;
        server_ = new LocalServer(options);
        server_->setCaBundleEnv();
    }
};

TEST_F(LossyMeetingTest, FivePercentLossKeepsThePictureMovingAndIsRepairedByResends)
{
    const auto arriving = watchIncomingFrames();
    ASSERT_NO_FATAL_FAILURE(meet());
    const StreamCounters videoBefore = receivedVideo();
    const StreamCounters audioBefore = counters("audio", false);
    const Clock::time_point from = Clock::now();
    std::this_thread::sleep_for(10s);
    const Clock::time_point to = Clock::now();

    const Smoothness pictures = smoothness(clock_.drawn(), from, to);
    const int arrived = arriving->between(from, to);
    const int drawn = pictures.frames;
    const StreamCounters video = receivedVideo();
    const StreamCounters sent = counters("video", true);
    const StreamCounters audio = counters("audio", false);
    const int audioFrames = (audio.audioFramesDecoded + audio.audioFramesFromFec + audio.audioFramesConcealed) -
                            (audioBefore.audioFramesDecoded + audioBefore.audioFramesFromFec +
                             audioBefore.audioFramesConcealed);
    std::ostringstream figures;
    figures << drawn << " of the " << arrived << " frames that arrived drawn"
            << "; fps " << pictures.fps << ", longest freeze " << pictures.longestFreezeMs << " ms"
            << "; received video: " << video.nacksSent - videoBefore.nacksSent << " NACKs naming "
            << video.packetsRequested - videoBefore.packetsRequested << " packets, "
            << video.packetsRecovered - videoBefore.packetsRecovered << " recovered, "
            << video.plisSent - videoBefore.plisSent << " PLIs, "
            << video.keyframesDecoded - videoBefore.keyframesDecoded << " keyframes, rtt " << video.rttMs << " ms"
            << "; own video (whole run): " << sent.packetsNacked << " packets asked for, " << sent.packetsResent
            << " resent, " << sent.keyframeRequests << " keyframe requests"
            << "; audio: " << audioFrames << " frames, "
            << audio.audioFramesFromFec - audioBefore.audioFramesFromFec << " rebuilt by FEC, "
            << audio.audioFramesConcealed - audioBefore.audioFramesConcealed << " concealed";
    std::cout << "5% loss over 10 s: " << figures.str() << std::endl;
    RecordProperty("figures", figures.str());

    // The picture keeps moving: the frames that arrive are drawn. A frame
    // that lost a packet waits for its resend; only a gap given up (its
    // resends later than 100-250 ms) skips the frames until the keyframe
    // asked for. On an idle machine that is a frame or two in a hundred and
    // fifty; a busy one holds the sender's answers up to a second at times,
    // each such wait a second of frames at most, and a stall of the drawing
    // at either end of the window moves a second of them out of it: a third
    // lost leaves room for three such. Frames repaired by keyframes alone
    // (every third frame here loses a packet) leave far fewer: with the
    // resends thrown away, 24 of 150 were drawn.
    EXPECT_GE(drawn * 3, arrived * 2) << figures.str();
    // The host's own camera, received by the peer: the peer asked, the host resent.
    EXPECT_GT(sent.packetsNacked, 0) << figures.str();
    EXPECT_GT(sent.packetsResent, 0) << figures.str();
    EXPECT_GT(video.packetsRecovered - videoBefore.packetsRecovered, 0) << figures.str();
}

}  // namespace
}  // namespace velto::test
