// The preferences window as a whole: construction, page switching, the general
// flags and the camera page. The audio page lives in preferenceswidget_audio.cpp.
#include "preferenceswidget.h"
#include "ui_preferenceswidget.h"

#include <QAudioOutput>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>

#include "cglobalinstance.h"
#include "messagebox.h"
#include "QGLRenderInterface.h"
#include "Tools/settings.h"
#include "Tools/sqlite3.h"

namespace {

// Written together so that fillCameraList can match the camera by name and id and then only
// refresh its index.
void storeCamera(Settings& settings, const velto_webrtc::rtc_device_& camera)
{
    settings.setValue("/Video/index", camera.index);
    settings.setValue("/Video/id", QString::fromStdString(camera.id));
    settings.setValue("/Video/name", QString::fromStdString(camera.name));
}

}  // namespace

PreferencesWidget::PreferencesWidget(QWidget* parent) : QWidget(parent), ui(new Ui::PreferencesWidget)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_StyledBackground);
    setWindowIcon(QIcon(":/images/logo"));
    setWindowFlags(windowFlags() & ~Qt::WindowMinimizeButtonHint & ~Qt::WindowMaximizeButtonHint);
    ui->preferencesStackedWidget->setCurrentIndex(0);

    // lblVideoError is shown only by showVideo, for a camera already in use, and hidden again by
    // closeVideo.
    for (QWidget* hidden : std::initializer_list<QWidget*>{ui->btnPreferencesRecording, ui->recordingPage,
                                                           ui->lblVideoError, ui->chkMicphone, ui->lblOutputLevel,
                                                           ui->speakerLevelProgressBar})
        hidden->hide();
    // The bar's range matches the meter's maximum, so every value that slotCaptureDataDB passes on
    // fits it.
    ui->micphoneLevelProgressBar->setRange(0, devicechoice::MicLevelMeter::kMaximum);
    ui->micphoneLevelProgressBar->setValue(0);

    // Called before the check boxes read CGlobalInstance::preferences below.
    CGlobalInstance::getDefaultPreferences();
    const Preferences& preferences = CGlobalInstance::preferences;
    ui->autoStartCheckBox->setChecked(preferences.autoStart);
    ui->autoLoginCheckBox->setChecked(preferences.autoLogin);
    ui->fullScreenCheckBox->setChecked(preferences.fullScreen);
    ui->muteCheckBox->setChecked(preferences.audioMute);
    ui->closeCameraCheckBox->setChecked(preferences.videoMute);
    ui->offlineContactsCheckBox->setChecked(preferences.showOffline);
    ui->autoStartCheckBox->hide();

    // Set before connectSignals, so this value does not reach the engine.
    ui->speakerVolumeHorizontalSlider->setValue(100);
    CGlobalInstance::getVideoAudioDevices();
    // Must be filled before fillSpeakerList, whose chooseTestOutput looks the chosen speaker up in
    // this list.
    m_outputDevices = QAudioDeviceInfo::availableDevices(QAudio::AudioOutput);
    // Created before any showVideo, which hands this render to the engine.
    m_previewRender.window = QGLRenderInterface::CreateRender(ui->previewWidget);

    fillCameraList();
    fillMicphoneList();
    fillSpeakerList();
    // Connected last, so filling the lists and selecting the stored devices does not fire
    // cameraChosen, micphoneChosen or speakerChosen.
    connectSignals();
}

PreferencesWidget::~PreferencesWidget()
{
    // Clears s_micphoneTestWindow if this window's test was running.
    stopMicphoneTest();
    // Ours was unregistered when our test stopped; another window's test may
    // have registered its own since.
    VeltoInterface* sdk = CGlobalInstance::veltoSdk;
    if (sdk && m_observer && !s_micphoneTestWindow)
        sdk->SetAudioCaptureDataDBObserver(nullptr);
    // No level comes any more; one already queued could still be delivered
    // while the window is taken down, and must not reach a deleted meter. The
    // form itself goes last.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    // Does nothing while a meeting or another window's microphone test still uses the engine.
    setNormalWorkMode();
    m_observer.reset();
    if (m_testOutput) {
        m_testOutput->stop();
        delete m_testOutput;
    }
    if (m_soundFile.isOpen())
        m_soundFile.close();
    delete ui;
}

void PreferencesWidget::connectSignals()
{
    const std::pair<QToolButton*, ePreferencePAGE> pages[] = {
        {ui->btnPreferencesGerenal, PREFERENCE_GENERAL},
        {ui->btnPreferencesAudio, PREFERENCE_AUDIO},
        {ui->btnPreferencesVideo, PREFERENCE_VIDEO},
        {ui->btnPreferencesRecording, PREFERENCE_RECORDING},
    };
    for (const auto& [button, page] : pages)
        connect(button, &QToolButton::clicked, this, [this, page = page] { switchPage(page); });
    for (QCheckBox* box : {ui->autoStartCheckBox, ui->autoLoginCheckBox, ui->fullScreenCheckBox, ui->muteCheckBox,
                           ui->closeCameraCheckBox, ui->offlineContactsCheckBox})
        connect(box, &QCheckBox::toggled, this, &PreferencesWidget::slotCheckboxToggle);
    connect(ui->speakerComboBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &PreferencesWidget::speakerChosen);
    connect(ui->micphoneComboBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &PreferencesWidget::micphoneChosen);
    connect(ui->videoComboBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &PreferencesWidget::cameraChosen);
    // Negative values are clamped to zero before the unsigned cast.
    connect(ui->speakerVolumeHorizontalSlider, &QSlider::valueChanged, this, [](int value) {
        if (CGlobalInstance::veltoSdk)
            CGlobalInstance::veltoSdk->SetSpeakerVolume(unsigned(std::max(0, value)));
    });
    // The input slider shows the engine's microphone volume, so it sets it too.
    connect(ui->micphoneVolumeHorizontalSlider, &QSlider::valueChanged, this, [](int value) {
        if (CGlobalInstance::veltoSdk)
            CGlobalInstance::veltoSdk->SetMicrophoneVolume(unsigned(std::max(0, value)));
    });
    connect(ui->btnTestSpeaker, &QPushButton::clicked, this, &PreferencesWidget::testSpeaker);
    connect(ui->btnTestMicphone, &QPushButton::clicked, this, &PreferencesWidget::toggleMicphoneTest);
    // The observer emits from the engine's thread, so this connection queues each level to the GUI
    // thread.
    connect(this, &PreferencesWidget::sigCaptureDataDB, this, &PreferencesWidget::slotCaptureDataDB);
}

void PreferencesWidget::slotTranslatorLanguage()
{
    ui->retranslateUi(this);
    // retranslateUi resets the button to the form's text, so the text is chosen again from the
    // test state.
    ui->btnTestMicphone->setText(micphoneTestRunning() ? tr("Stop Test") : tr("Test Micphone"));
}

void PreferencesWidget::closeEvent(QCloseEvent* event)
{
    // With WA_DeleteOnClose the destructor follows, but stopping here ends the test, the speaker
    // sound and the preview as soon as the window closes.
    stopMicphoneTest();
    if (m_testOutput)
        m_testOutput->stop();
    closeVideo();
    QWidget::closeEvent(event);
}

void PreferencesWidget::selectedPage(ePreferencePAGE page)
{
    // Values outside the enum are ignored and the current page stays.
    if (page < PREFERENCE_GENERAL || page > PREFERENCE_RECORDING)
        return;
    m_page = page;
    ui->preferencesStackedWidget->setCurrentIndex(int(page));
}

void PreferencesWidget::switchPage(ePreferencePAGE page)
{
    // Choosing the current page does nothing, except for the recording page, which goes through
    // every step again.
    if (page == m_page && page != PREFERENCE_RECORDING)
        return;
    // Without cameras the video page is refused; a parentless message box is shown instead, and
    // the current page stays.
    if (page == PREFERENCE_VIDEO && CGlobalInstance::video_devices.empty()) {
        auto* box = new MessageBox(100017, true, nullptr);
        box->showWidget();
        return;
    }
    // Leaving the audio page ends this window's microphone test before the work mode is reset
    // below.
    if (m_page == PREFERENCE_AUDIO)
        stopMicphoneTest();
    selectedPage(page);
    // Runs after the test has stopped, so engineAudioInUse no longer counts it.
    setNormalWorkMode();
    if (page == PREFERENCE_VIDEO)
        showVideo(ui->videoComboBox->currentIndex());
    else
        closeVideo();
}

void PreferencesWidget::setNormalWorkMode()
{
    if (CGlobalInstance::veltoSdk && !engineAudioInUse())
        CGlobalInstance::veltoSdk->SetAudioDeviceWorkMode(kAudioDeviceNormal);
}

void PreferencesWidget::slotCheckboxToggle(bool checked)
{
    Preferences& preferences = CGlobalInstance::preferences;
    // Maps each box to its flag; sender() picks the one entry whose flag changes.
    const std::pair<QCheckBox*, bool Preferences::*> flags[] = {
        {ui->autoStartCheckBox, &Preferences::autoStart},   {ui->autoLoginCheckBox, &Preferences::autoLogin},
        {ui->fullScreenCheckBox, &Preferences::fullScreen}, {ui->muteCheckBox, &Preferences::audioMute},
        {ui->closeCameraCheckBox, &Preferences::videoMute}, {ui->offlineContactsCheckBox, &Preferences::showOffline},
    };
    for (const auto& [box, field] : flags) {
        if (box != sender())
            continue;
        preferences.*field = checked;
        if (field == &Preferences::autoStart)
            CGlobalInstance::autoStart(checked);
        // Turning automatic login off also drops the stored password.
        if (field == &Preferences::autoLogin && !checked)
            Sqlite3::instance()->forgetAutoLoginPassword();
        // Each single change is saved at once.
        CGlobalInstance::setDefaultPreferences();
        return;
    }
}

// ---------------------------------------------------------------------------
// Camera page

void PreferencesWidget::fillCameraList()
{
    Settings settings;
    // The engine index of a camera can change between runs, so the camera is recognised by name
    // and id and the stored index is corrected.
    int storedIndex = settings.intValue("/Video/index");
    const QString storedId = settings.value("/Video/id");
    const QString storedName = settings.value("/Video/name");
    const auto& cameras = CGlobalInstance::video_devices;
    int matched = -1;
    for (size_t i = 0; i < cameras.size(); ++i) {
        const auto& camera = cameras[i];
        // Only the first camera with the same name and id is taken.
        if (matched < 0 && camera.name == storedName.toStdString() && camera.id == storedId.toStdString()) {
            matched = int(i);
            if (camera.index != storedIndex) {
                settings.setValue("/Video/index", camera.index);
                storedIndex = camera.index;
            }
        }
        // Rows follow the engine index, while the item data holds the list position; findData
        // below turns a position back into a row. Example: if the camera at position 1 ends up in
        // row 0, findData(1) returns 0.
        ui->videoComboBox->insertItem(camera.index, QString::fromStdString(camera.name), int(i));
    }
    // With no cameras nothing is selected and nothing is stored.
    if (cameras.empty())
        return;
    // The stored camera is gone, so the first camera is chosen and stored in its place.
    if (matched < 0) {
        matched = 0;
        storeCamera(settings, cameras.front());
    }
    ui->videoComboBox->setCurrentIndex(ui->videoComboBox->findData(matched));
}

void PreferencesWidget::cameraChosen(int row)
{
    const auto& cameras = CGlobalInstance::video_devices;
    // Item data that is not a valid position gives -1, and the choice is ignored.
    const int position = devicechoice::positionFromItemData(ui->videoComboBox->itemData(row), cameras.size());
    if (position < 0)
        return;
    Settings settings;
    storeCamera(settings, cameras[size_t(position)]);
    // Closed first because showVideo returns at once while a preview counts as on.
    closeVideo();
    showVideo(row);
}

void PreferencesWidget::showVideo(int row)
{
    if (m_previewOn)
        return;
    // Set before the checks below, so a preview that did not start still counts as on until
    // closeVideo.
    m_previewOn = true;
    const auto& cameras = CGlobalInstance::video_devices;
    const int position = devicechoice::positionFromItemData(ui->videoComboBox->itemData(row), cameras.size());
    if (position < 0 || !CGlobalInstance::veltoSdk)
        return;
    // A camera already in use only shows the error label.
    if (CGlobalInstance::CheckVideoOccupied(position)) {
        ui->lblVideoError->show();
        return;
    }
    // Reset so that closeVideo calls CloseLocalPreview only when the id is non-zero after
    // ShowLocalPreview.
    m_previewRender.id = 0;
    CGlobalInstance::veltoSdk->ShowLocalPreview(m_previewRender, cameras[size_t(position)], 640, 480, 30, 1024);
}

void PreferencesWidget::closeVideo()
{
    // Hidden even when no preview runs, which clears the label left by a camera that was in use.
    ui->lblVideoError->hide();
    if (!m_previewOn)
        return;
    m_previewOn = false;
    if (m_previewRender.id != 0 && CGlobalInstance::veltoSdk)
        CGlobalInstance::veltoSdk->CloseLocalPreview(m_previewRender);
    m_previewRender.id = 0;
}
