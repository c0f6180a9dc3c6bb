// The preferences' microphone test as the user hears it: the real SDK and
// media engine play the microphone (a tone file standing in for it) back to
// the chosen speaker, the test command's null sink "vsink" or a second null
// sink, "vspare", that the test loads beside it; each is heard through its
// monitor. Alone on the sound server (the tests run serially), so silence
// means silence.
#include "DesktopTestUtil.h"
#include "SinkRecorder.h"
#include "cglobalinstance.h"
#include "preferenceswidget.h"
#include "settings.h"
#include "velto_media_sources.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

using namespace velto::test;

namespace {

constexpr double kSilence = 0.01;
constexpr double kLoud = 0.05;  // the tone peaks at 0.3
// Long enough to tell a tone that goes on from what was on its way.
constexpr int kSoundingMs = 1000;
// Bounds only for a loaded machine's sound server.
constexpr int kPatienceMs = 10000;

// One second of 500 Hz at 0.3 of full scale, 48 kHz mono: whole cycles, so
// that the file loops without a click.
bool writeTone(const QString& path)
{
    constexpr int rate = 48000;
    QByteArray samples;
    for (int i = 0; i < rate; ++i) {
        const auto value = qint16(std::lround(0.3 * 32767 * std::sin(2 * M_PI * 500 * i / rate)));
        samples.append(char(value & 0xff)).append(char((value >> 8) & 0xff));
    }
    QByteArray wav;
    const auto u32 = [&wav](quint32 v) {
        for (int i = 0; i < 4; ++i)
            wav.append(char((v >> (8 * i)) & 0xff));
    };
    const auto u16 = [&wav](quint16 v) { wav.append(char(v & 0xff)).append(char(v >> 8)); };
    wav.append("RIFF");
    u32(quint32(36 + samples.size()));
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    wav.append("data");
    u32(quint32(samples.size()));
    wav.append(samples);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(wav) == wav.size();
}

QString pactl(const QStringList& arguments)
{
    QProcess process;
    process.start("pactl", arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

class PreferencesSound : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            GTEST_SKIP() << "needs the PulseAudio null sink of scripts/test.sh";
        // A second speaker, so that there is a choice to make.
        m_spareModule = pactl({"load-module", "module-null-sink", "sink_name=vspare"});
        ASSERT_FALSE(m_spareModule.isEmpty()) << "pactl could not load a second null sink";
        ASSERT_TRUE(m_files.isValid());
        const QString tone = m_files.filePath("tone.wav");
        ASSERT_TRUE(writeTone(tone));
        velto_media::UserSources sources;
        sources.microphoneWav = tone.toStdString();
        velto_media::setUserSources(sources);

        resetGlobalState();
        m_sdk.reset(getVeltoInterface());
        CGlobalInstance::veltoSdk = m_sdk.get();
        // The stored speaker is the test command's sink.
        std::vector<velto_webrtc::rtc_device_> speakers;
        m_sdk->getAudioPlayoutDevices(speakers);
        for (const auto& speaker : speakers)
            if (speaker.id == "vsink")
                writeIni(QString("[Speaker]\nindex=%1\nname=%2\n")
                             .arg(speaker.index)
                             .arg(QString::fromStdString(speaker.name)));

        ASSERT_TRUE(startWhenListed(m_vsink)) << "no vsink.monitor on the test command's PulseAudio";
        ASSERT_TRUE(startWhenListed(m_vspare)) << "vspare.monitor never listed";
        ASSERT_LT(m_vsink.listen(300), kSilence) << "vsink is quiet before the test";
    }

    void TearDown() override
    {
        for (QPointer<PreferencesWidget>& window : m_windows)
            delete window.data();
        CGlobalInstance::veltoSdk = nullptr;
        m_sdk.reset();
        velto_media::setUserSources({});
        if (!m_spareModule.isEmpty())
            pactl({"unload-module", m_spareModule});
    }

    // The system lists a new sink's monitor a little after it was loaded.
    static bool startWhenListed(SinkRecorder& sink)
    {
        for (int i = 0; i < 50; ++i) {
            if (sink.start())
                return true;
            QTest::qWait(100);
        }
        return false;
    }

    PreferencesWidget* open()
    {
        auto* window = new PreferencesWidget();
        m_windows.append(window);
        window->show();
        window->findChild<QAbstractButton*>("btnPreferencesAudio")->click();
        return window;
    }

    static QAbstractButton* testButton(PreferencesWidget* window)
    {
        return window->findChild<QAbstractButton*>("btnTestMicphone");
    }

    // Chooses the engine device whose system name is `id` in the window's box.
    static void choose(PreferencesWidget* window, const char* box, const QString& id)
    {
        auto* combo = window->findChild<QComboBox*>(box);
        const int row = combo->findText("(" + id + ")", Qt::MatchContains);
        ASSERT_GE(row, 0) << id.toStdString();
        combo->setCurrentIndex(row);
    }

    // The tone goes on in this sink from now on (not only what was on its way).
    static ::testing::AssertionResult sounding(SinkRecorder& sink)
    {
        sink.skipPending();
        int longestMs = 0;
        if (sink.waitForSound(kLoud, kSoundingMs, kPatienceMs, &longestMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "no tone lasting " << kSoundingMs << " ms, the longest " << longestMs << " ms";
    }

    // This sink falls quiet and stays so.
    static ::testing::AssertionResult quiet(SinkRecorder& sink)
    {
        if (!sink.waitForQuiet(kSilence, 300, kPatienceMs))
            return ::testing::AssertionFailure() << "never fell quiet";
        const double peak = sink.peakOf(kSoundingMs, kPatienceMs);
        if (peak < kSilence)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "sounded again, peak " << peak;
    }

    bool engineState(int (VeltoInterface::*query)(bool*)) const
    {
        bool state = false;
        EXPECT_EQ((m_sdk.get()->*query)(&state), 0);
        return state;
    }
    bool playing() const { return engineState(&VeltoInterface::AudioPlaying); }
    bool recording() const { return engineState(&VeltoInterface::AudioRecording); }

    QTemporaryDir m_files;
    QString m_spareModule;
    std::unique_ptr<VeltoInterface> m_sdk;
    SinkRecorder m_vsink{"vsink.monitor"};
    SinkRecorder m_vspare{"vspare.monitor"};
    QList<QPointer<PreferencesWidget>> m_windows;
};

TEST_F(PreferencesSound, TheMicrophoneTestGoesOnThroughTheSpeakerChosenDuringIt)
{
    PreferencesWidget* window = open();
    testButton(window)->click();
    ASSERT_TRUE(sounding(m_vsink)) << "the test plays the microphone on the stored speaker";
    const double before = m_vsink.peakOf(500, kPatienceMs);

    choose(window, "speakerComboBox", "vspare");
    EXPECT_TRUE(sounding(m_vspare)) << "the test goes on through the chosen speaker";
    EXPECT_NEAR(m_vspare.peakOf(500, kPatienceMs), before, 0.2 * before) << "as loud as before";
    EXPECT_TRUE(quiet(m_vsink)) << "and no longer through the one before";
    EXPECT_EQ(testButton(window)->text(), QString("Stop Test"));
    EXPECT_TRUE(Settings().value("/Speaker/name").contains("(vspare)"));

    choose(window, "speakerComboBox", "vsink");
    EXPECT_TRUE(sounding(m_vsink)) << "and back";
    EXPECT_TRUE(quiet(m_vspare));
}

// However the test ends after a speaker choice, nothing plays on, and the
// engine neither captures nor plays for it.
TEST_F(PreferencesSound, ATestEndedAfterASpeakerChoiceLeavesNothingPlaying)
{
    for (const char* ending : {"the button", "another microphone", "closing the window"}) {
        SCOPED_TRACE(ending);
        PreferencesWidget* window = open();
        choose(window, "speakerComboBox", "vsink");
        testButton(window)->click();
        ASSERT_TRUE(sounding(m_vsink));
        choose(window, "speakerComboBox", "vspare");
        ASSERT_TRUE(sounding(m_vspare));

        const QString ending_ = ending;
        if (ending_ == "the button") {
            testButton(window)->click();
        } else if (ending_ == "another microphone") {
            auto* microphones = window->findChild<QComboBox*>("micphoneComboBox");
            ASSERT_GE(microphones->count(), 2);
            microphones->setCurrentIndex((microphones->currentIndex() + 1) % microphones->count());
        } else {
            window->close();
        }
        EXPECT_TRUE(quiet(m_vspare));
        EXPECT_TRUE(quiet(m_vsink));
        EXPECT_FALSE(playing());
        EXPECT_FALSE(recording());
        if (ending_ != "closing the window") {
            EXPECT_EQ(testButton(window)->text(), QString("Test Micphone"));
        }
        delete m_windows.takeLast().data();
    }
}

// Opening the menu entry again builds a second window over the first: it
// selects the stored devices and may start a test of its own, and must not
// silence the first window's test meanwhile, nor the second's when the
// first closes.
TEST_F(PreferencesSound, ASecondWindowLeavesTheRunningTestSounding)
{
    PreferencesWidget* first = open();
    testButton(first)->click();
    ASSERT_TRUE(sounding(m_vsink));

    PreferencesWidget* second = open();
    EXPECT_TRUE(sounding(m_vsink)) << "opening a second window";
    second->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sounding(m_vsink)) << "closing it";
    EXPECT_EQ(testButton(first)->text(), QString("Stop Test"));

    second = open();
    testButton(second)->click();
    EXPECT_EQ(testButton(first)->text(), QString("Test Micphone")) << "one test at a time: the newer one";
    EXPECT_TRUE(sounding(m_vsink)) << "the second window's test";
    first->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sounding(m_vsink)) << "closing the first window";
    auto* level = second->findChild<QProgressBar*>("micphoneLevelProgressBar");
    level->setValue(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return level->value() > 0; }, kPatienceMs))
        << "the level reaches the second window";

    second->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(quiet(m_vsink));
    EXPECT_FALSE(playing());
    EXPECT_FALSE(recording());
}

}  // namespace
