// Device settings: the level rules, the device-name matching that joins system
// and engine devices, the device check's stored choice, and the preferences'
// pages, audio tests and meter.
#include "DesktopTestUtil.h"
#include "FakeVeltoInterface.h"
#include "audioiodevice.h"
#include "avcheckwidget.h"
#include "cglobalinstance.h"
#include "devicechoice.h"
#include "messagebox.h"
#include "preferenceswidget.h"
#include "settings.h"
#include "updaterules.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAudioDeviceInfo>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>

#include <thread>

using namespace velto::test;

namespace {

using Devices = std::vector<velto_webrtc::rtc_device_>;

// A capture write is read in four-byte groups, and each complete group raises sigDBdata once, so a
// 16-byte write gives four levels. A tail shorter than four bytes raises nothing: 3 bytes give no
// level, 7 give one and 5 give one.
TEST(AudioLevels, EveryFourthCaptureByteBecomesALevel)
{
    // Each row pairs the raw bytes written with the levels the device must signal, in order.
    const std::pair<QByteArray, QList<int>> cases[] = {
        {QByteArray::fromHex("80000000" "00000000" "ff000000" "40000000"), {0, 128, 127, 64}},
        {QByteArray::fromHex("000000"), {}},
        {QByteArray::fromHex("00111111" "222222"), {128}},
        {QByteArray::fromHex("7f7f7f7f" "81"), {1}},
    };
    for (const auto& [bytes, levels] : cases) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        // A new, opened device for each row keeps an unused tail from one row from joining the
        // next row's bytes.
        AudioIODevice device;
        device.open(QIODevice::WriteOnly);
        QSignalSpy spy(&device, &AudioIODevice::sigDBdata);
        // write must report every byte as taken, including a tail that produced no level.
        EXPECT_EQ(device.write(bytes), bytes.size());
        QList<int> seen;
        for (const QList<QVariant>& args : spy)
            seen << args.at(0).toInt();
        EXPECT_EQ(seen, levels);
    }
}

// The meter shows a value only after ten levels. Every row fits this rule: take the whole-number
// average of the ten, double it, subtract 110 and keep the result within 0..70. For example,
// 60..69 sum to 645, which averages to 64, and 128 − 110 gives 18. An average of 75 gives 40, an
// average of 50 gives 0, and an average of 100 still gives 70.
TEST(AudioLevels, MeterAveragesTenLevelsOntoTheBar)
{
    struct Case {
        const char* name;
        std::vector<int> levels;
        int shown;  // -1: nothing shown yet
    };
    const Case cases[] = {
        {"ten of 75", std::vector<int>(10, 75), 40},
        {"ten of 50", std::vector<int>(10, 50), 0},
        {"nine levels", std::vector<int>(9, 75), -1},
        {"60..69", {60, 61, 62, 63, 64, 65, 66, 67, 68, 69}, 18},
        {"average 90", std::vector<int>(10, 90), 70},
        {"average above 90 stays on the bar", std::vector<int>(10, 100), 70},
        {"negative levels", std::vector<int>(10, -20), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        devicechoice::MicLevelMeter meter;
        // add returns a negative value until a group of ten is complete, so with only nine levels
        // shown stays at -1.
        int shown = -1;
        for (int level : c.levels)
            if (const int value = meter.add(level); value >= 0)
                shown = value;
        EXPECT_EQ(shown, c.shown);
    }
}

// The system's name is searched for inside each engine name, and the result is the position in the
// engine's list. An empty choice matches nothing, and letter case counts.
TEST(DeviceNames, EngineDeviceFoundByTheSystemName)
{
    // Two engine names contain "USB Mic", so the row expecting 0 proves the first match in list
    // order wins over the exact match at position 1.
    const Devices engine{{0, "Front (USB Mic)", "a"}, {1, "USB Mic", "b"}, {2, "Monitor of Null Output (vsink.monitor)", "c"}};
    const std::pair<const char*, int> cases[] = {
        {"USB Mic", 0},          // contained in two: the first in the engine's list
        {"vsink.monitor", 2},    //
        {"USB Mic Pro", -1},     // an engine name that is only part of the system name
        {"", -1},                // no choice matches nothing
        {"usb mic", -1},         // bytes, not letters
    };
    for (const auto& [text, position] : cases)
        EXPECT_EQ(devicechoice::findDeviceContaining(engine, QByteArray(text)), position) << text;
}

// The search runs the other way: it looks for a system name contained in the engine's speaker
// name. Empty system names are skipped, because an empty string would be contained in everything.
TEST(DeviceNames, SystemOutputFoundForTheEngineSpeaker)
{
    // Both "vsink" and "vsink.monitor" occur in "Null Output (vsink.monitor)", so the earlier
    // entry, at position 1, is the one returned.
    const QStringList system{"", "vsink", "vsink.monitor", "alsa_output"};
    const std::pair<const char*, int> cases[] = {
        {"Null Output (vsink)", 1},
        {"Null Output (vsink.monitor)", 1},  // the leading name comes first in the system's list
        {"HDMI", -1},
        {"", -1},
    };
    for (const auto& [engine, position] : cases)
        EXPECT_EQ(devicechoice::findSystemDevice(system, engine), position) << engine;
    // A list holding only an empty name finds nothing, even for a non-empty engine name.
    EXPECT_EQ(devicechoice::findSystemDevice({""}, "anything"), -1);
}

// Combo row data becomes a position only when it holds an integer from 0 up to count − 1.
// Out-of-range values, empty values, non-numeric values and any value against a count of 0 give
// -1.
TEST(DeviceNames, ComboRowDataIsBoundsChecked)
{
    const std::tuple<QVariant, size_t, int> cases[] = {
        {QVariant(1), 2, 1}, {QVariant(2), 2, -1}, {QVariant(-1), 2, -1}, {QVariant(), 2, -1}, {QVariant("x"), 2, -1},
        {QVariant(0), 0, -1},
    };
    for (const auto& [data, count, position] : cases)
        EXPECT_EQ(devicechoice::positionFromItemData(data, count), position) << data.toString().toStdString();
}

// The manifest names the version to run: any other one is offered, compared as
// text; at start-up not one meant for testers.
TEST(UpdateRules, EveryOtherVersionIsOfferedAndTestVersionsNotAtStartUp)
{
    const std::tuple<const char*, bool, bool> cases[] = {
        // latest, offered, offered at start-up
        {"1.0.9", false, false},  {"", false, false},      {"2.0.0", true, true},     {"1.0.10", true, true},
        {"1.0.8", true, true},    {"1.0.9.0", true, true}, {"v1.1.0", true, true},    {"1.1.0-beta", true, true},
        {"V1.0.9", true, true},   {" 1.0.9", true, true},  {"test_2.0", true, false}, {"2.0.0-test_", true, false},
        {"TEST_2.0", true, true}, {"test2.0", true, true},
    };
    for (const auto& [latest, offered, atStartup] : cases) {
        // "1.0.9" is the running version in every row. An empty latest is never offered. "test_"
        // holds back a start-up offer only in lower case: "TEST_2.0" and "test2.0" are still
        // offered at start-up.
        EXPECT_EQ(updaterules::offersVersion("1.0.9", latest), offered) << latest;
        EXPECT_EQ(updaterules::offersVersionAtStartup("1.0.9", latest), atStartup) << latest;
    }
}

TEST(UpdateRules, PackageNamesAndDigests)
{
    // A plain name has no path separator of either kind and no newline, and is not empty, "." or
    // "..". "x.." is refused as well, although it has no separator.
    const std::pair<const char*, bool> names[] = {
        {"velto-1.1.0.pkg", true}, {"a.b", true},      {"", false},         {".", false},   {"..", false},
        {"../x", false},           {"a/b", false},     {"a\\b", false},     {"x..", false}, {"/etc/passwd", false},
        {"a\nb", false},
    };
    for (const auto& [name, plain] : names)
        EXPECT_EQ(updaterules::isPlainFileName(name), plain) << name;

    // The digest is 32 hex characters.
    const QString digest = "0123456789abcdef0123456789abcdef";
    // Digests compare without regard to case or surrounding spaces. A length difference fails the
    // comparison, and two empty or two non-hex equal strings are still not the same digest.
    const std::tuple<QString, QString, bool> digests[] = {
        {digest, digest, true},          {digest, digest.toUpper(), true}, {digest, " " + digest + " ", true},
        {digest, digest.left(31), false}, {"", "", false},                  {"zz", "zz", false},
    };
    for (const auto& [computed, expected, same] : digests)
        EXPECT_EQ(updaterules::sameDigest(computed, expected), same) << expected.toStdString();
}

// Every test starts from reset global state with the program's engine pointer set to this
// fixture's fake. TearDown clears the pointer because the fake is destroyed with the fixture.
class DeviceWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetGlobalState();
        CGlobalInstance::veltoSdk = &sdk;
    }
    void TearDown() override { CGlobalInstance::veltoSdk = nullptr; }

    // Looks up a child widget by object name. EXPECT is used rather than ASSERT because ASSERT
    // needs a void function, so a missing widget is reported by name and comes back as null.
    template <typename T>
    static T* child(QWidget* window, const char* name)
    {
        T* found = window->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    FakeVeltoInterface sdk;
};

// updateProfile stores the first engine microphone whose name contains the chosen system name, as
// index, id and name under Micphone. If nothing is chosen or nothing matches, whatever was stored
// before stays.
TEST_F(DeviceWindowTest, DeviceCheckStoresTheEngineDeviceThatNamesTheChoice)
{
    struct Case {
        const char* name;
        Devices engine;
        const char* chosen;
        const char* ini;       // before
        QStringList expected;  // index, id, name afterwards ("" when absent)
    };
    const Case cases[] = {
        {"system name inside the engine name", {{0, "Null Output (vsink)", "s-0"}}, "vsink", nullptr, {"0", "s-0", "Null Output (vsink)"}},
        {"two engine names contain it: the first", {{3, "USB Mic", "u-3"}, {4, "USB Mic 2", "u-4"}}, "USB Mic", nullptr,
         {"3", "u-3", "USB Mic"}},
        {"engine name only part of the choice", {{0, "USB", "u"}}, "USB Mic Pro", nullptr, {"", "", ""}},
        {"nothing chosen", {{0, "USB", "u"}}, "", "[Micphone]\nindex=7\nid=old\nname=Old\n", {"7", "old", "Old"}},
        {"no match keeps the stored device", {{0, "USB", "u"}}, "HDMI", "[Micphone]\nindex=7\nid=old\nname=Old\n",
         {"7", "old", "Old"}},
    };
    // One window for all rows: listing the system's devices is slow under the sanitizers.
    AVCheckWidget check;
    auto* box = child<QComboBox>(&check, "micphoneComboBox");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row resets the globals itself and sets the engine pointer again, in the same order
        // as SetUp, because the window is shared by all rows.
        resetGlobalState();
        CGlobalInstance::veltoSdk = &sdk;
        if (c.ini)
            writeIni(c.ini);
        CGlobalInstance::audio_record_devices = c.engine;
        box->clear();
        box->addItem(c.chosen);  // a system device the list does not hold: starts no capture
        check.updateProfile();
        Settings settings;
        // A missing index reads as -1, so it is turned into an empty string to compare with the ""
        // that marks an absent value.
        const QString index = settings.intValue("/Micphone/index") == -1 ? QString() : settings.value("/Micphone/index");
        EXPECT_EQ((QStringList{index, settings.value("/Micphone/id"), settings.value("/Micphone/name")}), c.expected);
    }
}

// Needs the null sink that the test command starts.
TEST_F(DeviceWindowTest, DeviceCheckPreselectsTheSystemDeviceOfTheStoredChoice)
{
    // Lists the system's capture devices and skips the test when the null sink's monitor source is
    // absent.
    QStringList inputs;
    for (const QAudioDeviceInfo& device : QAudioDeviceInfo::availableDevices(QAudio::AudioInput))
        inputs << device.deviceName();
    if (!inputs.contains("vsink.monitor"))
        GTEST_SKIP() << "no PulseAudio null sink";
    AVCheckWidget check;
    auto* box = child<QComboBox>(&check, "micphoneComboBox");
    // The stored name may be the system's own name or the engine's longer name that contains it.
    // Both must preselect the same system entry.
    for (const char* stored : {"vsink.monitor", "Monitor of Null Output (vsink.monitor)"}) {
        SCOPED_TRACE(stored);
        writeIni(QString("[Micphone]\nname=%1\n").arg(stored));
        // Moving to row 0 first means a selection left over from the previous row cannot make the
        // check pass.
        box->setCurrentIndex(0);
        check.refreshInputDevices();
        EXPECT_EQ(box->currentText(), "vsink.monitor");
    }
}

// Leaving by "back" or by the title bar emits sigClose once and stores nothing. Leaving by "ok"
// emits no sigClose, stores the camera and only then emits sigJoin. In every case the window
// deletes itself.
TEST_F(DeviceWindowTest, DeviceCheckEndsOnceAndStoresOnlyOnOk)
{
    const std::pair<const char*, bool> exits[] = {{"back", false}, {"title bar", false}, {"ok", true}};
    for (const auto& [how, joins] : exits) {
        SCOPED_TRACE(how);
        resetGlobalState();
        CGlobalInstance::veltoSdk = &sdk;
        CGlobalInstance::video_devices = {{0, "Camera", "camera-0"}, {1, "Camera 2", "camera-1"}};
        // QPointer turns null once the deferred delete runs, which is how "deleted on close" is
        // observed.
        QPointer<AVCheckWidget> check = new AVCheckWidget();
        check->show();
        child<QComboBox>(check, "cameraComboBox")->setCurrentIndex(1);
        QSignalSpy closed(check.data(), &AVCheckWidget::sigClose);
        bool storedBeforeJoin = false;
        QObject::connect(check.data(), &AVCheckWidget::sigJoin, check.data(),
                         [&] { storedBeforeJoin = Settings().value("/Video/name") == "Camera 2"; });
        // The "title bar" row closes the window through close(). The other rows click the button
        // whose object name is the row's word.
        if (std::string(how) == "title bar")
            check->close();
        else
            child<QAbstractButton>(check, how)->click();
        // Runs the pending deleteLater so that the QPointer can be checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(check.isNull()) << "deleted on close";
        EXPECT_EQ(closed.count(), joins ? 0 : 1);
        EXPECT_EQ(storedBeforeJoin, joins);
        EXPECT_EQ(Settings().value("/Video/id"), joins ? "camera-1" : "");
    }
}

// The stored camera is chosen only when its id matches an engine camera. The stored index is not
// trusted: with index 5 and id b, the engine's index 1 is saved. A matching name with another id
// falls back to the first camera.
TEST_F(DeviceWindowTest, PreferencesChooseTheStoredCameraOrTheFirst)
{
    sdk.cameras = {{0, "Front", "f"}, {1, "Back", "b"}};
    const std::pair<const char*, QStringList> cases[] = {
        {nullptr, {"0", "f", "Front"}},
        {"[Video]\nindex=5\nid=b\nname=Back\n", {"1", "b", "Back"}},
        {"[Video]\nindex=1\nid=other\nname=Back\n", {"0", "f", "Front"}},  // same name, another id
    };
    for (const auto& [ini, expected] : cases) {
        SCOPED_TRACE(ini ? ini : "none");
        resetGlobalState();
        CGlobalInstance::veltoSdk = &sdk;
        if (ini)
            writeIni(ini);
        // Deleting the window before reading the settings, so the settings are read once the
        // preferences are gone.
        auto* preferences = new PreferencesWidget();
        EXPECT_EQ(child<QComboBox>(preferences, "videoComboBox")->currentText(), expected.last());
        delete preferences;
        Settings settings;
        EXPECT_EQ((QStringList{settings.value("/Video/index"), settings.value("/Video/id"), settings.value("/Video/name")}),
                  expected);
    }
}

// Clicking one checkbox writes all six General keys, and it also updates the in-memory
// preferences.
TEST_F(DeviceWindowTest, PreferencesGeneralFlagWritesAllSix)
{
    auto* preferences = new PreferencesWidget();
    child<QCheckBox>(preferences, "autoLoginCheckBox")->click();
    delete preferences;
    Settings settings;
    for (const char* key : {"autoStart", "autoLogin", "fullScreen", "audioMute", "videoMute", "showOffline"})
        EXPECT_FALSE(settings.value(QString("/General/") + key).isEmpty()) << key;
    EXPECT_TRUE(CGlobalInstance::preferences.autoLogin);
}

// Two clicks on the video page start one preview. After leaving for the general page, a return
// starts a second one.
TEST_F(DeviceWindowTest, PreferencesVideoPageStartsThePreviewOnce)
{
    sdk.cameras = {{0, "Front", "f"}};
    auto* preferences = new PreferencesWidget();
    auto* video = child<QAbstractButton>(preferences, "btnPreferencesVideo");
    video->click();
    video->click();
    EXPECT_EQ(sdk.count("ShowLocalPreview"), 1);
    child<QAbstractButton>(preferences, "btnPreferencesGerenal")->click();
    video->click();
    EXPECT_EQ(sdk.count("ShowLocalPreview"), 2);
    delete preferences;
}

// With no camera, the video page stays closed and no preview starts. A modal MessageBox shows the
// text for error 100017.
TEST_F(DeviceWindowTest, PreferencesVideoPageWithoutACameraIsRefusedByAModalNotice)
{
    sdk.cameras = {};
    auto* preferences = new PreferencesWidget();
    preferences->show();
    QWidget* before = child<QStackedWidget>(preferences, "preferencesStackedWidget")->currentWidget();
    child<QAbstractButton>(preferences, "btnPreferencesVideo")->click();
    EXPECT_EQ(child<QStackedWidget>(preferences, "preferencesStackedWidget")->currentWidget(), before);
    EXPECT_EQ(sdk.count("ShowLocalPreview"), 0);

    auto* box = qobject_cast<MessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr) << "the notice holds the program until it is answered";
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->findChild<QLabel*>("lblMsgText")->text(), CGlobalInstance::getErrorByCode(100017));
    box->close();
    delete preferences;
}

// During a meeting the engine's microphone and speaker are the meeting's: a
// choice switches them for the meeting (a running direction goes on with the
// new device), and the microphone test shows the meeting's capture level
// without changing the engine's work mode or stopping what the meeting runs.
TEST_F(DeviceWindowTest, PreferencesDuringAMeetingSwitchItsDevicesAndShowItsLevel)
{
    for (bool capturing : {true, false}) {
        SCOPED_TRACE(capturing ? "the meeting captures" : "the meeting does not capture yet");
        resetGlobalState();
        CGlobalInstance::veltoSdk = &sdk;
        sdk.microphones = {{0, "Mic A", "a"}, {1, "Mic B", "b"}};
        sdk.speakers = {{0, "Speaker A", "a"}, {1, "Speaker B", "b"}};
        // When the meeting already captures, the microphone test must not start recording again.
        sdk.audioRecording = capturing;
        sdk.audioPlaying = true;
        CGlobalInstance::isJoinConference = true;
        // Clearing the fake's call log lets the next check count only calls made by opening the
        // window.
        sdk.clear();
        auto* preferences = new PreferencesWidget();
        // Opening switches nothing: the meeting runs on the stored devices.
        EXPECT_EQ(sdk.count("SetAudioRecordDevice") + sdk.count("SetAudioPlayoutDevice"), 0);

        child<QAbstractButton>(preferences, "btnPreferencesAudio")->click();
        child<QAbstractButton>(preferences, "btnTestMicphone")->click();
        EXPECT_EQ(sdk.count("StartAudioRecording"), capturing ? 0 : 1);
        // ASSERT stops this row before the null observer would be dereferenced.
        ASSERT_NE(sdk.levelObserver.load(), nullptr);
        // Ten levels of 75 average to 75, which the meter shows as 40, just as in
        // MeterAveragesTenLevelsOntoTheBar.
        for (int i = 0; i < 10; ++i)
            sdk.levelObserver.load()->OnCaptureDataDB(75);
        // Pending events are processed before the bar is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(child<QProgressBar>(preferences, "micphoneLevelProgressBar")->value(), 40);

        // Another microphone ends the test (no level shown any more) and
        // becomes the meeting's.
        child<QComboBox>(preferences, "micphoneComboBox")->setCurrentIndex(1);
        EXPECT_EQ(sdk.levelObserver.load(), nullptr);
        EXPECT_EQ(sdk.last("SetAudioRecordDevice").args, (Args{"1"}));
        // Switching the microphone leaves the meeting's recording state as it was, whether it was
        // capturing or not.
        EXPECT_EQ(sdk.audioRecording, capturing);
        sdk.clear();
        child<QComboBox>(preferences, "speakerComboBox")->setCurrentIndex(1);
        // Switching the speaker first asks whether playout runs, then stops it, sets the device
        // and starts it again. The volume range and current volume are then read anew.
        EXPECT_EQ(sdk.names(), (std::vector<std::string>{"AudioPlaying", "StopAudioPlayout", "SetAudioPlayoutDevice",
                                                         "StartAudioPlayout", "SpeakerVolumeIsAvailable",
                                                         "MinSpeakerVolume", "MaxSpeakerVolume", "SpeakerVolume"}));
        EXPECT_EQ(sdk.last("SetAudioPlayoutDevice").args, (Args{"1"}));

        child<QAbstractButton>(preferences, "btnPreferencesGerenal")->click();
        preferences->close();
        delete preferences;
        // Closing the window during a meeting leaves the engine's work mode, recording and playout
        // to the meeting, while the new devices stay stored.
        EXPECT_EQ(sdk.count("SetAudioDeviceWorkMode"), 0);
        EXPECT_EQ(sdk.audioRecording, capturing);
        EXPECT_TRUE(sdk.audioPlaying);
        EXPECT_EQ(Settings().value("/Micphone/name"), "Mic B");
        EXPECT_EQ(Settings().value("/Speaker/name"), "Speaker B");
    }
}

// Outside a meeting, the first click registers the level observer, sets work mode 1 and starts
// recording and playout. The second click stops both and sets mode 0. Deleting the window
// unregisters the observer.
TEST_F(DeviceWindowTest, PreferencesMicrophoneTestStartsAndStops)
{
    auto* preferences = new PreferencesWidget();
    auto* test = child<QAbstractButton>(preferences, "btnTestMicphone");
    sdk.clear();
    test->click();
    EXPECT_EQ(sdk.names(), (std::vector<std::string>{"SetAudioCaptureDataDBObserver", "SetAudioDeviceWorkMode",
                                                     "StartAudioRecording", "StartAudioPlayout"}));
    EXPECT_EQ(sdk.last("SetAudioDeviceWorkMode").args, (Args{"1"}));
    test->click();
    EXPECT_FALSE(sdk.audioRecording);
    EXPECT_FALSE(sdk.audioPlaying);
    EXPECT_EQ(sdk.last("SetAudioDeviceWorkMode").args, (Args{"0"}));
    delete preferences;
    EXPECT_EQ(sdk.last("SetAudioCaptureDataDBObserver").args, (Args{"false"}));
}

// The speaker is set by the engine's index field, not by its row: "Speaker B" is row 1 but index
// 4, and 4 is both sent and stored.
TEST_F(DeviceWindowTest, PreferencesSlidersAndSpeakerDriveTheEngine)
{
    sdk.speakers = {{0, "Speaker A", "a"}, {4, "Speaker B", "b"}};
    auto* preferences = new PreferencesWidget();
    sdk.clear();
    child<QSlider>(preferences, "micphoneVolumeHorizontalSlider")->setValue(77);
    EXPECT_EQ(sdk.last("SetMicrophoneVolume").args, (Args{"77"}));
    child<QSlider>(preferences, "speakerVolumeHorizontalSlider")->setValue(33);
    EXPECT_EQ(sdk.last("SetSpeakerVolume").args, (Args{"33"}));
    child<QComboBox>(preferences, "speakerComboBox")->setCurrentText("Speaker B");
    EXPECT_EQ(sdk.last("SetAudioPlayoutDevice").args, (Args{"4"}));
    EXPECT_EQ(Settings().value("/Speaker/index"), "4");
    delete preferences;
}

// Levels arrive on a thread other than the one that owns the widget. After 2000 values of 75, the
// bar shows 40 once pending events are processed.
TEST_F(DeviceWindowTest, LevelMeterFedFromTheEngineThread)
{
    auto* preferences = new PreferencesWidget();
    auto* bar = child<QProgressBar>(preferences, "micphoneLevelProgressBar");
    AudioDbObserver observer;
    observer.setPreferenceWidget(preferences);
    std::thread engine([&] {
        for (int i = 0; i < 2000; ++i)
            observer.OnCaptureDataDB(75);
    });
    // Joining before processEvents means every level has been handed over before the bar is read.
    engine.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), 40);
    delete preferences;
}

}  // namespace
