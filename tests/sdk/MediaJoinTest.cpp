// A participant who joins a meeting where somebody already sends video asks
// for a keyframe at once, and so sees that video within a few pictures,
// through the local server's forwarding unit: two SDKs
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
    // one only when asked: the request must go out at once, with the first
    // packet of the stream at the latest (before it when the connection is up
    // first), however the answer and the first reports raced to the unit. A
    // request that waits for the first reports' repetition or for the
    // patience with a missing keyframe lets the pictures of a quarter second
    // or more come first. Told by the packets counted when the request went,
    // not by the time the first picture took, which a slow build (a sanitizer,
    // a loaded machine) stretches for the quick way as well; that time is a
    // figure of media_path_bench, printed here only.
    struct Join {
        int64_t firstPictureMs = 0;
        int requests = 0;         // keyframe requests until the first picture
        int packetsBeforeAsking = -1;  // the stream's packets when the first went
    };
    std::vector<Join> joins;
    for (int i = 0; i < 3; ++i) {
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
                join.requests = stream.plisSent;
                join.packetsBeforeAsking = stream.packetsBeforeFirstPli;
            }
        ASSERT_EQ(received, 1) << "join " << i;
        joins.push_back(join);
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
    for (const Join& join : joins)
        figures << join.firstPictureMs << " ms (" << join.requests << " requests, the first after "
                << join.packetsBeforeAsking << " packets); ";
    std::cout << "first pictures after joining: " << figures.str() << std::endl;
    RecordProperty("first_picture_after_join", figures.str());
    bool asked = false;
    for (const Join& join : joins) {
        // (None is needed when the stream began with a keyframe of its own.)
        if (join.requests == 0)
            continue;
        asked = true;
        EXPECT_LE(join.packetsBeforeAsking, 1) << "the first keyframe request waited: " << figures.str();
    }
    EXPECT_TRUE(asked) << "no join asked for a keyframe: " << figures.str();

    sender->LeaveConference();
    receiver->Logout();
    sender->Logout();
}

}  // namespace
}  // namespace velto::test
