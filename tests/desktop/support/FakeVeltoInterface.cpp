/*
 * Records each SDK call for tests. Every override turns its input arguments into text with the
 * local text() helpers and passes them to record(). record() appends an SdkCall to calls_ under
 * mutex_ and takes its answer from results_, falling back to 0 for int operations and, through
 * recordBool(), to true for bool ones. Out-parameters and some return values come from the public
 * answer members instead, and each method decides whether they are filled before or after
 * recording. Once the lock is released, record() runs the optional onCall hook on the calling
 * thread. The query methods calls(), names(), count() and last() each work on a copy of the log
 * taken under the lock.
 */
#include "FakeVeltoInterface.h"

namespace velto::test {

namespace {

// Bools are logged as "true"/"false", so tests compare args against those words, not "1"/"0".
std::string text(bool value) { return value ? "true" : "false"; }
std::string text(int value) { return std::to_string(value); }
std::string text(unsigned int value) { return std::to_string(value); }
// A device is logged by its name only, so two devices with the same name but different indexes
// look alike in the log.
std::string text(const velto_webrtc::rtc_device_& device) { return device.name; }
// A render is logged by its label, which is the value ShowLocalPreview and CreateSingleAudioStream
// write into it.
std::string text(const rtc_render& render) { return render.label; }

}  // namespace

// Overwrites any earlier answer for the same name. An answer is never removed, and clear() keeps
// it.
void FakeVeltoInterface::setResult(const std::string& operation, int result)
{
    std::lock_guard<std::mutex> lock(mutex_);
    results_[operation] = result;
}

// Returns a copy so callers can iterate without holding mutex_ while other threads keep appending.
std::vector<SdkCall> FakeVeltoInterface::calls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::vector<std::string> FakeVeltoInterface::names() const
{
    std::vector<std::string> names;
    for (const SdkCall& call : calls())
        names.push_back(call.name);
    return names;
}

// Matches the exact operation name; the bool adds 1 per match. The two ShowLocalPreview overloads
// share one name and are counted together.
int FakeVeltoInterface::count(const std::string& operation) const
{
    int n = 0;
    for (const SdkCall& call : calls())
        n += call.name == operation;
    return n;
}

// Scans the snapshot from the end, so the most recent matching call wins. When there is none, it
// returns a default SdkCall with an empty name and no args.
SdkCall FakeVeltoInterface::last(const std::string& operation) const
{
    const std::vector<SdkCall> all = calls();
    for (auto call = all.rbegin(); call != all.rend(); ++call)
        if (call->name == operation)
            return *call;
    return {};
}

// Clears only the log. Configured results and the registered callback stay, and StartRenderStream
// numbering restarts at 1 because it is derived from the log.
void FakeVeltoInterface::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

VeltoCallback* FakeVeltoInterface::callback() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return callback_;
}

// The call is copied into calls_ so that `call` stays usable for the hook after the lock is
// dropped.
int FakeVeltoInterface::record(const std::string& name, Args args, int fallback)
{
    SdkCall call{name, std::move(args)};
    int result = fallback;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
        // A configured result replaces the fallback whatever its value. For example,
        // setResult("Logout", -1) makes Logout return -1.
        const auto configured = results_.find(name);
        if (configured != results_.end())
            result = configured->second;
    }
    // The hook runs outside the lock because std::mutex is not recursive. A hook that calls
    // calls(), count() or setResult() would otherwise deadlock.
    if (onCall)
        onCall(call);
    return result;
}

bool FakeVeltoInterface::recordBool(const std::string& name, Args args)
{
    // A fallback of 1 makes unconfigured bool operations answer true. Any nonzero configured value
    // also gives true, and only 0 gives false.
    return record(name, std::move(args), 1) != 0;
}

// The pointer is stored before the call is recorded, so an onCall hook reacting to "setCallback"
// already sees it through callback().
void FakeVeltoInterface::setCallback(VeltoCallback* callback)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        callback_ = callback;
    }
    record("setCallback");
}

int FakeVeltoInterface::Login(std::string server, std::string userName, std::string password, std::string domain)
{
    return record("Login", {server, userName, password, domain});
}

int FakeVeltoInterface::Logout() { return record("Logout"); }
int FakeVeltoInterface::LogoutInBackground() { return record("LogoutInBackground"); }
int FakeVeltoInterface::CreateConference() { return record("CreateConference"); }

int FakeVeltoInterface::JoinConference(std::string roomNumber, std::string password)
{
    return record("JoinConference", {roomNumber, password});
}

int FakeVeltoInterface::AnonymousJoinConference(std::string server, std::string roomNumber, std::string password,
                                                std::string nickname)
{
    return record("AnonymousJoinConference", {server, roomNumber, password, nickname});
}

int FakeVeltoInterface::LeaveConference() { return record("LeaveConference"); }
int FakeVeltoInterface::LockConference(bool lock) { return record("LockConference", {text(lock)}); }

int FakeVeltoInterface::GetMyConferences(int count, std::string date, int page, std::string type,
                                         std::string status, std::string search)
{
    return record("GetMyConferences", {text(count), date, text(page), type, status, search});
}

int FakeVeltoInterface::ReserveConference(reservation_conference conference)
{
    return record("ReserveConference", {conference.title, std::to_string(conference.startTime),
                                        text(conference.lengthTime), conference.mConferenceId});
}

// The detail is copied out only on success. With setResult("GetConferenceDetail", 1), the caller's
// struct is left unchanged.
int FakeVeltoInterface::GetConferenceDetail(std::string conferenceId, conferences_info& detail)
{
    const int result = record("GetConferenceDetail", {conferenceId});
    if (result == 0)
        detail = conferenceDetail;
    return result;
}

int FakeVeltoInterface::DeleteConference(std::string conferenceId) { return record("DeleteConference", {conferenceId}); }
int FakeVeltoInterface::GetContacts() { return record("GetContacts"); }
int FakeVeltoInterface::GetSearchContacts(std::string search) { return record("GetSearchContacts", {search}); }

int FakeVeltoInterface::AddContact(std::string userId, std::string nickname)
{
    return record("AddContact", {userId, nickname});
}

int FakeVeltoInterface::ModifyConferences(std::string meet, std::string owner)
{
    return record("ModifyConferences", {meet, owner});
}

// The out-parameters are written only when the result is 0. A configured failure leaves the
// caller's strings as they were.
int FakeVeltoInterface::QueryUsers(std::string& meet, std::string& owner)
{
    const int result = record("QueryUsers");
    if (result == 0) {
        meet = meetPassword;
        owner = ownerPassword;
    }
    return result;
}

int FakeVeltoInterface::StartRecord(std::string rule) { return record("StartRecord", {rule}); }
int FakeVeltoInterface::StopRecord() { return record("StopRecord"); }

int FakeVeltoInterface::SetStage(std::string stageJid, bool screen)
{
    return record("SetStage", {stageJid, text(screen)});
}

int FakeVeltoInterface::SplitScreen(int splitScreen) { return record("SplitScreen", {text(splitScreen)}); }

int FakeVeltoInterface::SelectParticipants(std::string participants)
{
    return record("SelectParticipants", {participants});
}

int FakeVeltoInterface::HandsUp(std::string action, std::string userJid, std::string nickname)
{
    return record("HandsUp", {action, userJid, nickname});
}

int FakeVeltoInterface::ExtendConferenceTime(std::string roomNumber, int lengthTime)
{
    return record("ExtendConferenceTime", {roomNumber, text(lengthTime)});
}

int FakeVeltoInterface::GetModerator(std::string roomNumber, std::string password)
{
    return record("GetModerator", {roomNumber, password});
}

int FakeVeltoInterface::CallSip(std::string number) { return record("CallSip", {number}); }

// The code is written before recording and whatever the result, so a configured failure still
// hands back callPhoneCode.
int FakeVeltoInterface::CallPhone(std::string number, int& code)
{
    code = callPhoneCode;
    return record("CallPhone", {number});
}

int FakeVeltoInterface::HangUp(std::string number) { return record("HangUp", {number}); }

int FakeVeltoInterface::SendAudioMute(std::string jid, bool mute)
{
    return record("SendAudioMute", {jid, text(mute)});
}

int FakeVeltoInterface::SendVideoMute(std::string jid, bool mute)
{
    return record("SendVideoMute", {jid, text(mute)});
}

int FakeVeltoInterface::SendModerator(std::string jid) { return record("SendModerator", {jid}); }
int FakeVeltoInterface::SendKickout(std::string jid) { return record("SendKickout", {jid}); }

int FakeVeltoInterface::SendRingCall(std::string userJid, std::string type, std::string roomId, std::string nickname,
                                     int callType, int isCaller, std::string time, std::string meetPassword)
{
    return record("SendRingCall",
                  {userJid, type, roomId, nickname, text(callType), text(isCaller), time, meetPassword});
}

int FakeVeltoInterface::SendWhiteboard(std::string action, std::string second, std::string third)
{
    return record("SendWhiteboard", {action, second, third});
}

int FakeVeltoInterface::SendAnnotate(std::string action, std::string second, std::string third, std::string target)
{
    return record("SendAnnotate", {action, second, third, target});
}

int FakeVeltoInterface::SendChatMessage(std::string message) { return record("SendChatMessage", {message}); }

// The return value is the size of the configured list, not a results_ entry: setResult has no
// effect here. Clearing `cameras` makes this return 0 with an empty vector.
int FakeVeltoInterface::getVideoCaptureDevices(std::vector<velto_webrtc::rtc_device_>& devices)
{
    record("getVideoCaptureDevices");
    devices = cameras;
    return int(devices.size());
}

int FakeVeltoInterface::getAudioRecordingDevices(std::vector<velto_webrtc::rtc_device_>& devices)
{
    record("getAudioRecordingDevices");
    devices = microphones;
    return int(devices.size());
}

int FakeVeltoInterface::getAudioPlayoutDevices(std::vector<velto_webrtc::rtc_device_>& devices)
{
    record("getAudioPlayoutDevices");
    devices = speakers;
    return int(devices.size());
}

// The size is always 640×480, whatever the result. Both pointers are dereferenced unconditionally,
// so callers must pass non-null ones.
bool FakeVeltoInterface::GetStreamAspect(unsigned int renderId, int* width, int* height)
{
    *width = 640;
    *height = 480;
    return recordBool("GetStreamAspect", {text(renderId)});
}

int FakeVeltoInterface::AddSecondStream() { return record("AddSecondStream"); }
int FakeVeltoInterface::RemoveSecondStream(std::string label) { return record("RemoveSecondStream", {label}); }

// Busy status is looked up by device index under the lock, while the log shows only the device
// name.
bool FakeVeltoInterface::IsVideoDeviceOccupied(const velto_webrtc::rtc_device_& camera)
{
    record("IsVideoDeviceOccupied", {text(camera)});
    std::lock_guard<std::mutex> lock(mutex_);
    return occupiedCameras.count(camera.index) != 0;
}

// The label is set before recording and whether or not the configured result signals failure. This
// overload logs seven args, the short one five, so tests can tell them apart.
int FakeVeltoInterface::ShowLocalPreview(rtc_render& render, const velto_webrtc::rtc_device_& camera,
                                         const velto_webrtc::rtc_device_& microphone,
                                         const velto_webrtc::rtc_device_& speaker, int width, int height, int fps,
                                         int bitrate)
{
    render.label = "local-preview";
    return record("ShowLocalPreview", {text(camera), text(microphone), text(speaker), text(width), text(height),
                                       text(fps), text(bitrate)});
}

int FakeVeltoInterface::ShowLocalPreview(rtc_render& render, const velto_webrtc::rtc_device_& camera, int width,
                                         int height, int fps, int bitrate)
{
    render.label = "local-preview";
    return record("ShowLocalPreview", {text(camera), text(width), text(height), text(fps), text(bitrate)});
}

int FakeVeltoInterface::CloseLocalPreview(rtc_render render) { return record("CloseLocalPreview", {text(render)}); }

int FakeVeltoInterface::ChangeCameraResolution(const std::string& label, int width, int height, int fps)
{
    return record("ChangeCameraResolution", {label, text(width), text(height), text(fps)});
}

int FakeVeltoInterface::CreateSingleAudioStream(rtc_render& render, const velto_webrtc::rtc_device_& microphone,
                                                const velto_webrtc::rtc_device_& speaker)
{
    render.label = "local-audio";
    return record("CreateSingleAudioStream", {text(microphone), text(speaker)});
}

int FakeVeltoInterface::CloseSingleAudioStream(rtc_render render)
{
    return record("CloseSingleAudioStream", {text(render)});
}

int FakeVeltoInterface::AddScreenShareStream(const std::string& label, bool flag, int value1, int value2, int value3)
{
    return record("AddScreenShareStream", {label, text(flag), text(value1), text(value2), text(value3)});
}

int FakeVeltoInterface::RemoveScreenShareStream(const std::string& label)
{
    return record("RemoveScreenShareStream", {label});
}

// renderId is the number of StartRenderStream calls logged so far, including this one. The first
// start gets 1 and the second 2, and failed starts still count, so a failure followed by a success
// yields 2. The window pointer is ignored.
bool FakeVeltoInterface::StartRenderStream(void* window, unsigned int& renderId, const std::string& label, bool flag)
{
    const bool started = recordBool("StartRenderStream", {label, text(flag)});
    if (started)
        renderId = unsigned(count("StartRenderStream"));
    return started;
}

bool FakeVeltoInterface::StopRenderStream(int renderId, const std::string& label)
{
    return recordBool("StopRenderStream", {text(renderId), label});
}

int FakeVeltoInterface::RenderPictureShot(int renderId, std::string& path)
{
    return record("RenderPictureShot", {text(renderId)});
}

bool FakeVeltoInterface::EnableStreamAudio(bool enable) { return recordBool("EnableStreamAudio", {text(enable)}); }
bool FakeVeltoInterface::EnableStreamVideo(bool enable) { return recordBool("EnableStreamVideo", {text(enable)}); }

// Only whether an observer was given is logged. The pointer itself is kept in levelObserver for a
// test to drive.
int FakeVeltoInterface::SetAudioCaptureDataDBObserver(velto_audio_capture_data_db_observer* observer)
{
    levelObserver = observer;
    return record("SetAudioCaptureDataDBObserver", {text(observer != nullptr)});
}

// The enum is logged as its integer value.
int FakeVeltoInterface::SetAudioDeviceWorkMode(AudioDeviceMode mode)
{
    return record("SetAudioDeviceWorkMode", {text(int(mode))});
}

int FakeVeltoInterface::SetTryAudioSpeekerFileFoldPath(std::string path)
{
    return record("SetTryAudioSpeekerFileFoldPath", {path});
}

int FakeVeltoInterface::SetAudioPlayoutDevice(int index) { return record("SetAudioPlayoutDevice", {text(index)}); }
int FakeVeltoInterface::SetAudioRecordDevice(int index) { return record("SetAudioRecordDevice", {text(index)}); }
// The flag changes before recording and regardless of the configured result, so AudioPlaying
// reports it even after a configured failure.
int FakeVeltoInterface::StartAudioPlayout()
{
    audioPlaying = true;
    return record("StartAudioPlayout");
}
int FakeVeltoInterface::StopAudioPlayout()
{
    audioPlaying = false;
    return record("StopAudioPlayout");
}

int FakeVeltoInterface::StartAudioRecording()
{
    audioRecording = true;
    return record("StartAudioRecording");
}

int FakeVeltoInterface::StopAudioRecording()
{
    audioRecording = false;
    return record("StopAudioRecording");
}

int FakeVeltoInterface::AudioPlaying(bool* state)
{
    *state = audioPlaying;
    return record("AudioPlaying");
}

int FakeVeltoInterface::AudioRecording(bool* state)
{
    *state = audioRecording;
    return record("AudioRecording");
}

int FakeVeltoInterface::MicrophoneVolumeIsAvailable(bool* available)
{
    *available = true;
    return record("MicrophoneVolumeIsAvailable");
}

// Min 0, max 255 and current 128 are fixed. SetMicrophoneVolume is only logged and does not change
// what MicrophoneVolume reports.
int FakeVeltoInterface::MinMicrophoneVolume(unsigned int* volume)
{
    *volume = 0;
    return record("MinMicrophoneVolume");
}

int FakeVeltoInterface::MaxMicrophoneVolume(unsigned int* volume)
{
    *volume = 255;
    return record("MaxMicrophoneVolume");
}

int FakeVeltoInterface::SetMicrophoneVolume(unsigned int volume)
{
    return record("SetMicrophoneVolume", {text(volume)});
}

int FakeVeltoInterface::MicrophoneVolume(unsigned int* volume)
{
    *volume = 128;
    return record("MicrophoneVolume");
}

int FakeVeltoInterface::SpeakerVolumeIsAvailable(bool* available)
{
    *available = true;
    return record("SpeakerVolumeIsAvailable");
}

int FakeVeltoInterface::MinSpeakerVolume(unsigned int* volume)
{
    *volume = 0;
    return record("MinSpeakerVolume");
}

int FakeVeltoInterface::MaxSpeakerVolume(unsigned int* volume)
{
    *volume = 255;
    return record("MaxSpeakerVolume");
}

int FakeVeltoInterface::SetSpeakerVolume(unsigned int volume) { return record("SetSpeakerVolume", {text(volume)}); }

int FakeVeltoInterface::SpeakerVolume(unsigned int* volume)
{
    *volume = 128;
    return record("SpeakerVolume");
}

// The answer comes from the `moderator` member read under the lock. A results_ entry has no effect
// on it.
bool FakeVeltoInterface::isModerator()
{
    record("isModerator");
    std::lock_guard<std::mutex> lock(mutex_);
    return moderator;
}

}  // namespace velto::test
