// A participant who joins a meeting where somebody already sends video asks
// for a keyframe at once, and each request it sends before a keyframe comes
// reaches the sender through the local server's forwarding unit: two SDKs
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
#include "velto_webrtc_test_hooks.h"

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

TEST_F(MediaJoinTest, AReceiverJoiningARunningSenderAsksAtOnceAndEachRequestReachesTheSender)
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
    // one only when asked: the request must go out at once, with the first
    // packet of the stream at the latest (before it when the connection is up
    // first), and get through however the answer and the first reports raced
    // to the unit. A request that waits for the first reports' repetition or
    // for the patience with a missing keyframe lets the pictures of a quarter
    // second or more come first; one that the unit drops (a member it does
    // not know yet, or merged with another's) leaves the picture to the
    // retry 200 ms later. Told by counts, not by the time the first picture
    // took, which a slow build (a sanitizer, a loaded machine) stretches for
    // the quick way as well; that time is a figure of media_path_bench,
    // printed here only.
    struct Join {
        int64_t firstPictureMs = 0;
        int requests = 0;              // keyframe requests before a keyframe came
        int packetsBeforeAsking = -1;  // the stream's packets when the first went
        int reachedSender = 0;         // keyframe requests the sender received over the join
    };
    // The one video stream sent in this process is the sender's; -1 without it.
    const auto senderRequests = [] {
        int sent = 0;
        int requests = -1;
        for (const velto_webrtc_test::StreamCounters& stream : velto_webrtc_test::Streams())
            if (stream.sent && stream.kind == "video") {
                ++sent;
                requests = stream.keyframeRequests;
            }
        return sent == 1 ? requests : -1;
    };
    std::vector<Join> joins;
    for (int i = 0; i < 3; ++i) {
        const int requestsBefore = senderRequests();
        ASSERT_GE(requestsBefore, 0) << "join " << i << ": the sender sends no video";
        const Clock::time_point start = Clock::now();
        ASSERT_EQ(receiver->JoinConference(demo.room, demo.meetPassword), 0);
        std::optional<Clock::time_point> first;
        const Clock::time_point deadline = start + 30s;
        while (!(first = drawn.firstSince(start)) && Clock::now() < deadline)
            std::this_thread::sleep_for(2ms);
        ASSERT_TRUE(first) << "join " << i << " never showed a picture";
        Join join;
        join.firstPictureMs = std::chrono::duration_cast<std::chrono::milliseconds>(*first - start).count();
        // The one video stream received in this process is the receiver's.
        int received = 0;
        for (const velto_webrtc_test::StreamCounters& stream : velto_webrtc_test::Streams())
            if (!stream.sent && stream.kind == "video") {
                ++received;
                join.requests = stream.plisBeforeFirstKeyframe;
                join.packetsBeforeAsking = stream.packetsBeforeFirstPli;
            }
        ASSERT_EQ(received, 1) << "join " << i;
        {
            std::lock_guard<std::mutex> lock(rendersMutex);
            for (const auto& [id, label] : renders)
                receiver->StopRenderStream(static_cast<int>(id), label);
            renders.clear();
        }
        receiver->LeaveConference();
        std::this_thread::sleep_for(300ms);
        // Requests still on their way have landed by now; a machine that held
        // them up gets more time, which only a request that never comes uses up.
        const Clock::time_point landed = Clock::now() + 10s;
        while ((join.reachedSender = senderRequests() - requestsBefore) < join.requests && Clock::now() < landed)
            std::this_thread::sleep_for(20ms);
        joins.push_back(join);
    }
    std::ostringstream figures;
    for (const Join& join : joins)
        figures << join.firstPictureMs << " ms (" << join.requests << " requests before a keyframe, the first after "
                << join.packetsBeforeAsking << " packets, " << join.reachedSender << " reached the sender); ";
    std::cout << "first pictures after joining: " << figures.str() << std::endl;
    RecordProperty("first_picture_after_join", figures.str());
    bool asked = false;
    for (size_t i = 0; i < joins.size(); ++i) {
        const Join& join = joins[i];
        // Later losses may add requests, never take one away.
        EXPECT_GE(join.reachedSender, join.requests)
            << "join " << i << ": a keyframe request was lost on its way: " << figures.str();
        // (None is needed when the stream began with a keyframe of its own.)
        if (join.requests <= 0)
            continue;
        asked = true;
        EXPECT_LE(join.packetsBeforeAsking, 1)
            << "join " << i << ": the first keyframe request waited: " << figures.str();
    }
    EXPECT_TRUE(asked) << "no join asked for a keyframe: " << figures.str();

    sender->LeaveConference();
    receiver->Logout();
    sender->Logout();
}

}  // namespace
}  // namespace velto::test
