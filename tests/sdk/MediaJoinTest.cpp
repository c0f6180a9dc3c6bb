// How soon a participant who joins a meeting where somebody already sends
// video sees that video, through the local server's forwarding unit: two SDKs
// in this process, the demo user sending the synthetic camera from its own
// meeting, Alice joining it again and again with a muted microphone and
// drawing what she receives. The sender answers a keyframe request at its
// next picture (15 fps); everything else is loopback.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "MediaFiles.h"
#include "MediaTestSupport.h"
#include "SdkTestFixture.h"
#include "velto_media_sources.h"

namespace velto::test {
namespace {

using Clock = std::chrono::steady_clock;

class MediaJoinTest : public SdkTest {
protected:
    void SetUp() override
    {
        SdkTest::SetUp();
        dir_ = freshTestDirectory("media_join");
        ASSERT_TRUE(media_test::writeWav(dir_ + "/tone.wav", media_test::tone(440, 48000, 48000), 48000));
        velto_media::setUserSources({"", dir_ + "/tone.wav", "", true});
    }
    void TearDown() override
    {
        velto_media::setUserSources({});
        SdkTest::TearDown();
    }

    std::string dir_;
};

TEST_F(MediaJoinTest, AReceiverJoiningARunningSenderSeesItWithinAFewPictures)
{
    FrameSink drawn;     // outlive the engines that draw into them
    FrameSink preview;
    RecordingCallback senderEvents, receiverEvents;
    std::unique_ptr<VeltoSdk> sender = makeSdk(&senderEvents);
    std::unique_ptr<VeltoSdk> receiver = makeSdk(&receiverEvents);

    senderEvents.onEvent("onCreateOrJoinConference", [&](const Event&) {
        const velto_webrtc_test::Devices devices = velto_webrtc_test::DefaultDevices();
        rtc_render render;
        render.window = &preview;
        sender->ShowLocalPreview(render, devices.cameras.at(0), devices.microphones.at(0), devices.speakers.at(0),
                                 640, 360, 15, 512);
    });
    // The receiver sends nothing but the reports of its muted microphone.
    receiverEvents.onEvent("onCreateOrJoinConference", [&](const Event&) {
        const velto_webrtc_test::Devices devices = velto_webrtc_test::DefaultDevices();
        rtc_render none;
        receiver->CreateSingleAudioStream(none, devices.microphones.at(0), devices.speakers.at(0));
        receiver->EnableStreamAudio(false);
    });
    std::mutex rendersMutex;
    std::vector<std::pair<unsigned int, std::string>> renders;
    receiverEvents.onEvent("onAddStream", [&](const Event& event) {
        unsigned int id = 0;
        if (receiver->StartRenderStream(&drawn, id, event.args.at(0), false)) {
            std::lock_guard<std::mutex> lock(rendersMutex);
            renders.emplace_back(id, event.args.at(0));
        }
    });

    startDemoMeeting(*sender, senderEvents);
    ASSERT_EQ(login(*receiver, "alice"), 0);
    const Account demo = server().demoAccount();
    std::this_thread::sleep_for(1s);  // the sender is well under way

    // Until it has a keyframe a receiver shows nothing, and the sender sends
    // one only when asked: the request must go out at once and get through
    // however the answer and the first reports raced to the unit. A request
    // that waits for the first reports' repetition or for the patience with
    // a missing keyframe costs 250 ms at least, each time: one join quicker
    // than that tells the way apart from the slow moments of a busy machine,
    // which may make several joins in a row slow.
    constexpr int64_t kQuickJoinMs = 200;
    std::vector<int64_t> joins;
    const auto quickOne = [&] { return !joins.empty() && *std::min_element(joins.begin(), joins.end()) < kQuickJoinMs; };
    for (int i = 0; i < 3 || (i < 10 && !quickOne()); ++i) {
        const Clock::time_point start = Clock::now();
        ASSERT_EQ(receiver->JoinConference(demo.room, demo.meetPassword), 0);
        std::optional<Clock::time_point> first;
        const Clock::time_point deadline = start + 10s;
        while (!(first = drawn.firstSince(start)) && Clock::now() < deadline)
            std::this_thread::sleep_for(2ms);
        ASSERT_TRUE(first) << "join " << i << " never showed a picture";
        joins.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(*first - start).count());
        {
            std::lock_guard<std::mutex> lock(rendersMutex);
            for (const auto& [id, label] : renders)
                receiver->StopRenderStream(static_cast<int>(id), label);
            renders.clear();
        }
        receiver->LeaveConference();
        std::this_thread::sleep_for(300ms);
    }
    std::ostringstream figures;
    for (const int64_t ms : joins)
        figures << ms << " ms ";
    std::cout << "first pictures after joining: " << figures.str() << std::endl;
    RecordProperty("first_picture_after_join", figures.str());
    EXPECT_LT(*std::min_element(joins.begin(), joins.end()), kQuickJoinMs) << "first pictures after " << figures.str();

    sender->LeaveConference();
    receiver->Logout();
    sender->Logout();
}

}  // namespace
}  // namespace velto::test
