// The ring tone as the user hears it: an incoming call window plays it into
// the test command's PulseAudio null sink, read back from "vsink.monitor".
// Alone on the sink (the tests run serially), so silence means silence.
#include "AppTestSupport.h"

#include <QAudioDeviceInfo>
#include <QAudioInput>
#include <QIODevice>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "Dialogs/ringcallwidget.h"
#include "Tools/musicplayer.h"

using namespace velto::test;

namespace {

// Records the null sink's monitor; levels are shares of full scale.
class SinkRecorder {
public:
    bool start()
    {
        for (const QAudioDeviceInfo& device : QAudioDeviceInfo::availableDevices(QAudio::AudioInput)) {
            if (device.deviceName() != "vsink.monitor")
                continue;
            QAudioFormat format;
            format.setSampleRate(kRate);
            format.setChannelCount(1);
            format.setSampleSize(16);
            format.setSampleType(QAudioFormat::SignedInt);
            format.setByteOrder(QAudioFormat::LittleEndian);
            format.setCodec("audio/pcm");
            m_input = std::make_unique<QAudioInput>(device, format);
            m_source = m_input->start();
            return m_source != nullptr;
        }
        return false;
    }

    // Reads for `ms` milliseconds, or until the peak exceeds `enough`.
    double listen(int ms, double enough = 2.0)
    {
        double peak = 0;
        read(ms, [&](double sample) {
            peak = std::max(peak, sample);
            return peak > enough;
        });
        return peak;
    }

    // Reads until `ms` of sound in a row stayed under `silence`, counted in
    // samples read (the sink's time, not the reader's: a busy machine may
    // hand them over late); false when that did not come in `timeoutMs`.
    bool waitForQuiet(double silence, int ms, int timeoutMs)
    {
        qint64 quiet = 0;
        return read(timeoutMs, [&](double sample) {
            quiet = sample < silence ? quiet + 1 : 0;
            return quiet >= samplesIn(ms);
        });
    }

    // The peak of the next `ms` of sound, counted in samples read; 2.0 when
    // that much did not arrive in `timeoutMs`.
    double peakOf(int ms, int timeoutMs)
    {
        double peak = 0;
        qint64 heard = 0;
        const bool whole = read(timeoutMs, [&](double sample) {
            peak = std::max(peak, sample);
            return ++heard >= samplesIn(ms);
        });
        return whole ? peak : 2.0;
    }

private:
    static constexpr int kRate = 22050;
    static qint64 samplesIn(int ms) { return qint64(kRate) * ms / 1000; }

    // Runs the event loop and hands each sample read (as a share of full
    // scale) to `done` until it returns true (then true) or `ms` passed.
    // Samples read past that point are kept for the next read: one read may
    // bring a long stretch, and what follows must not go unheard.
    template <typename Done>
    bool read(int ms, Done done)
    {
        bool finished = false;
        waitUntil(
            [&] {
                m_unread += m_source->readAll();
                const auto* samples = reinterpret_cast<const qint16*>(m_unread.constData());
                int used = 0;
                while (used < m_unread.size() / 2 && !finished)
                    finished = done(std::abs(int(samples[used++])) / 32768.0);
                m_unread.remove(0, used * 2);
                return finished;
            },
            ms);
        return finished;
    }

    std::unique_ptr<QAudioInput> m_input;
    QIODevice* m_source = nullptr;
    QByteArray m_unread;
};

class RingToneSound : public AppTest {};

}  // namespace

TEST_F(RingToneSound, IncomingCallRingsIntoTheSpeakerUntilItsWindowCloses)
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        GTEST_SKIP() << "needs the PulseAudio null sink of scripts/test.sh";
    SinkRecorder sink;
    ASSERT_TRUE(sink.start()) << "no vsink.monitor on the test command's PulseAudio";
    constexpr double kSilence = 0.01;
    ASSERT_LT(sink.listen(500), kSilence) << "the sink is quiet before the call";

    auto* call = new RingCallWidget("bob@msg.example/pc7", "", 1, "Bob Martin", "");
    call->showWidget();
    // The tone loops every 2.5 s and starts with a ring: the wait ends at the
    // first one, and is long only for a loaded machine's player start-up.
    EXPECT_GT(sink.listen(10000, 0.05), 0.05) << "the ring tone reached the speaker";

    call->close();
    EXPECT_FALSE(MusicPlayer::Instance()->isActive());
    // What was on its way when it stopped; a tone that goes on has quiet
    // stretches too (1.5 s of its 2.5 s turn), so this alone proves nothing.
    ASSERT_TRUE(sink.waitForQuiet(kSilence, 500, 10000)) << "the sink never fell quiet";
    EXPECT_LT(sink.peakOf(2600, 10000), kSilence) << "silent once the window closed, for a whole turn of the tone";
}
