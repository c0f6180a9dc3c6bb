// The signalling client against the local message server over loopback:
// clients log in on the REST side, connect, meet in a room and exchange
// messages; faults come from the server's test control.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "LocalServer.h"
#include "RestClient.h"
#include "PlatformTestSupport.h"
#include "SdpSources.h"
#include "WsLink.h"

using platform_test::RecordingRtcCallback;
using velto::test::LocalServer;

namespace {

// Holds one signalling client together with the REST login that fed it and the callback that
// records its events. The fixture keeps each one behind a unique_ptr, so the references that
// connect returns stay valid while clients_ grows.
struct Client {
    RecordingRtcCallback events;  // declared first: outlives the client that calls it
    // Created along with the Client, so a Client that is built by hand and never connects, such as
    // a forger or a refused one, still has an SDK instance to call.
    std::unique_ptr<VeltoRtcSdkInterface> rtc{VeltoRtcSdkInterface::CreateNew()};
    // Filled from the REST login reply by connect. Tests copy it into other Clients to connect
    // again under the same login.
    conference_login_info login;
    std::string token;  // of the REST side
    // Set by connect only after ConnectToServer has been called, as
    // mUserId@messageServer/endpoint. It stays empty in Clients that tests build by hand.
    std::string jid;
    std::string nickname;
};

// Builds the line the recording callback logs when a participant appears. For jid "u@s/e",
// nickname "Bob Martin" and label "bob-cam" it gives "user u@s/e Bob Martin label=bob-cam second=
// moderator=false audioMute=false". The second field and the audio mute are fixed, so it matches
// only participants in that state.
std::string userLine(const Client& client, const std::string& label = "", bool moderator = false)
{
    return "user " + client.jid + " " + client.nickname + " label=" + label + " second= moderator=" +
           (moderator ? "true" : "false") + " audioMute=false";
}

// Shares one LocalServer across the whole suite and resets it before each test. The clients a test
// connects live in clients_ until TearDown drops them.
class RtcHubTest : public ::testing::Test {
protected:
    // Sets the environment the clients read their trusted CA bundle from, so it has to happen
    // before any client connects.
    static void SetUpTestSuite()
    {
        server_ = new LocalServer();
        server_->setCaBundleEnv();
    }
    // The derived suite inherits this teardown and assigns server_ in its own setup. Nulling the
    // pointer keeps a stale pointer from outliving the deleted server.
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }
    // Clears the server's rooms and recorded signals from earlier tests, so counts and room sizes
    // start from zero.
    void SetUp() override { server_->reset(); }
    // Destroys the clients and their SDK instances while the suite's server still runs.
    void TearDown() override { clients_.clear(); }

    // Sends one GET through a fresh RestClient, with the token optional, and returns the parsed
    // reply. Callers read its "code" or its "obj".
    static Json::Value rest(const std::string& path, const std::string& token = {})
    {
        return velto::test::RestClient(*server_).call("GET", path, {}, token);
    }

    // Logs `userName` in on the REST side and connects its signalling client.
    Client& connect(const std::string& userName)
    {
        // Looks up the named account's credentials that the server was started with.
        const velto::test::Account account = server_->account(userName);
        // Only the "obj" member of the login reply is kept. Every login field below is read from
        // it.
        const Json::Value obj = rest("/clientApi/loginClient?username=" + account.userName +
                                     "&password=" + account.password + "&clientType=pc-win")["obj"];
        // The Client is pushed before it is filled, so the reference taken next points into heap
        // memory that stays put.
        clients_.push_back(std::make_unique<Client>());
        Client& client = *clients_.back();
        client.token = obj["accessToken"].asString();
        client.login.mUserId = obj["mUserId"].asString();
        client.login.endpoint = obj["endpoint"].asString();
        client.login.messageServer = obj["messageServer"].asString();
        client.login.messageServerPort = obj["messageServerPort"].asString();
        // Every ICE server entry is copied in order. The tests use the last one's credential as
        // the connection secret, both in a raw connect and when they spoil it.
        for (const Json::Value& ice : obj["turn"]["iceServers"])
            client.login.iceServers.push_back(
                {ice["url"].asString(), ice["username"].asString(), ice["credential"].asString()});
        client.nickname = account.displayName;
        // The callback is set before connecting so that events arriving during the connect are
        // recorded.
        client.rtc->SetCallback(&client.events);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value. A failed connect still returns the Client.
        EXPECT_EQ(0, connectAgain(client));
        client.jid = client.login.mUserId + "@" + client.login.messageServer + "/" + client.login.endpoint;
        return client;
    }

    // Connects with the stored login, passing the message server both as host and as domain. It
    // returns the SDK's result, which the tests read as 0 for connected and -1 for refused.
    static int connectAgain(Client& client)
    {
        const conference_login_info& l = client.login;
        return client.rtc->ConnectToServer(l.messageServer, l.messageServerPort, l.mUserId, l.messageServer,
                                           l.endpoint, l);
    }

    // Creates or joins `room` on the REST side, then joins it by signalling.
    void join(Client& client, const std::string& room, const std::string& password = "")
    {
        // The REST join has to come first, because the signalling join is refused without it. A
        // failed ASSERT here leaves only this helper, not the calling test.
        ASSERT_EQ(200, rest("/clientApi/createOrJoinConference?j=" + client.jid + "&r=" + room + "&p=" + password,
                            client.token)["code"]
                           .asInt());
        ASSERT_EQ(0, client.rtc->JoinConferenceRoom(client.jid, roomJid(room), client.nickname, {}));
    }

    static std::string roomJid(const std::string& room) { return room + "@conference." + server_->messageServer(); }

    // Everything the server sent `client` before this has been delivered.
    static void flush(Client& client)
    {
        // The counter is static across every test, so each marker is unique and cannot match a
        // marker pushed earlier.
        static int markers = 0;
        const std::string marker = "marker" + std::to_string(++markers);
        // The server delivers in order, so once this chat arrives, everything pushed before it has
        // arrived too. Its empty nickname makes the logged line "chat" followed by two spaces.
        ASSERT_TRUE(server_->pushSignals(client.jid, {R"({"type":"chat","nickname":"","message":")" + marker + "\"}"}));
        ASSERT_TRUE(client.events.waitFor("chat  " + marker));
    }

    // The server has handled `count` requests of `operation` from `client`.
    static bool handled(const Client& client, const std::string& operation, std::size_t count = 1)
    {
        // Waits on the server's record of received signals until at least count of them come from
        // this client's jid with this operation. It returns false if waitForSignals gives up.
        return server_->waitForSignals([&](const std::vector<velto::test::SentSignal>& all) {
            return std::size_t(std::count_if(all.begin(), all.end(), [&](const velto::test::SentSignal& s) {
                       return s.from == client.jid && s.operation == operation;
                   })) >= count;
        });
    }

    // Alice in her room as its moderator, Bob with her.
    std::pair<Client*, Client*> aliceAndBob()
    {
        // Alice connects and joins first, which makes her the room's moderator. Bob then joins the
        // same room, Alice's.
        Client& alice = connect("alice");
        join(alice, server_->account("alice").room);
        Client& bob = connect("bob");
        join(bob, server_->account("alice").room);
        return {&alice, &bob};
    }

    // Inline static so the derived distant-server suite shares the same pointer and the inherited
    // helpers.
    inline static LocalServer* server_ = nullptr;
    // Owns every client connected in the current test. Clearing it disconnects them all.
    std::vector<std::unique_ptr<Client>> clients_;
};

TEST_F(RtcHubTest, ParticipantsMeetChatAndLeaveBothWays)
{
    // Structured bindings receive pointers because aliceAndBob returns a pair of pointers.
    auto [alice, bob] = aliceAndBob();
    // Bob appears to Alice with no label and not as moderator. Alice appears to Bob as moderator.
    ASSERT_TRUE(alice->events.waitFor(userLine(*bob)));
    ASSERT_TRUE(bob->events.waitFor(userLine(*alice, "", true)));
    // Checked without waiting: the offer has to be there once Alice's user line has arrived.
    EXPECT_TRUE(bob->events.contains("offer"));

    // The name that comes with a message is the server's record of the
    // sender, whatever name the sender wrote.
    ASSERT_EQ(0, alice->rtc->SendGroupMessage("Bob Martin", "hi bob"));
    ASSERT_EQ(0, bob->rtc->SendGroupMessage("Alice Chen", "hi alice"));
    EXPECT_TRUE(bob->events.waitFor("chat Alice Chen hi bob"));
    EXPECT_TRUE(alice->events.waitFor("chat Bob Martin hi alice"));
    // The flush makes sure an echo, had there been one, would already be recorded before the
    // check.
    flush(*alice);
    EXPECT_FALSE(alice->events.contains("chat Alice Chen hi bob")) << "no echo to the sender";

    ASSERT_EQ(0, bob->rtc->LeaveConferenceRoom());
    EXPECT_TRUE(alice->events.waitFor("remove " + bob->jid));
    // Sending does not wait for the server, so the send after leaving still returns 0.
    EXPECT_EQ(0, bob->rtc->SendGroupMessage("Bob", "gone")) << "queued; the server refuses it";
    // The count of 2 takes in Bob's earlier message too, so this waits until the refused one has
    // been handled.
    ASSERT_TRUE(handled(*bob, "SendGroupMessage", 2));
    flush(*alice);
    EXPECT_FALSE(alice->events.contains("chat Bob gone")) << "no room, no chat";
    // Only Alice is left in the room.
    EXPECT_EQ(1u, server_->signalRoom(server_->account("alice").room).size());
}

TEST_F(RtcHubTest, AnswersPublishTheStreamsOfAParticipant)
{
    auto [alice, bob] = aliceAndBob();
    // Two sources of the same stream, "bob-cam": audio with ssrc 11 and video with ssrc 12.
    const std::vector<velto_platform::SdpSource> camera{{"audio", "11", "c", "bob-cam", "bob-cam_audio"},
                                                        {"video", "12", "c", "bob-cam", "bob-cam_video"}};
    ASSERT_EQ(0, bob->rtc->SendAnswer(velto_platform::WriteSdp("s", camera)));
    // The source-add line lists each media with its stream.
    EXPECT_TRUE(alice->events.waitFor("sourceAdd audio:bob-cam video:bob-cam"));
    // Once Bob answers, his user line carries the stream as its label.
    EXPECT_TRUE(alice->events.waitFor(userLine(*bob, "bob-cam")));

    // A newcomer's offer names the streams already there.
    Client& demo = connect("demo");
    // Demo joins after Bob has answered, so its offer already carries Bob's sources.
    join(demo, server_->account("alice").room);
    EXPECT_TRUE(demo.events.waitFor("sourceAdd audio:bob-cam video:bob-cam"));
}

TEST_F(RtcHubTest, ModeratorOnlyMessagesFromOthersAreDroppedByTheServer)
{
    struct Case {
        const char* name;
        std::function<int(VeltoRtcSdkInterface&, const std::string& target)> send;
        const char* operation;
        const char* received;
        int refusedResult;  // only the grant waits for the server's answer
    };
    // Each case pairs a send with the server operation it is recorded under and with the prefix of
    // the line a receiver logs.
    const Case cases[] = {
        {"kick", [](VeltoRtcSdkInterface& rtc, const std::string& t) { return rtc.SendKick(t); }, "SendKick",
         "kickout", 0},
        {"audio mute", [](VeltoRtcSdkInterface& rtc, const std::string& t) { return rtc.SendAudioMuteTo(t, true); },
         "SendAudioMuteTo", "audioMute true", 0},
        {"video mute", [](VeltoRtcSdkInterface& rtc, const std::string& t) { return rtc.SendVideoMuteTo(t, true); },
         "SendVideoMuteTo", "videoMute true", 0},
        {"whiteboard", [](VeltoRtcSdkInterface& rtc, const std::string&) { return rtc.SendWhiteboardData("open", "1", ""); },
         "SendWhiteboardData", "whiteboard open 1", 0},
        {"annotation",
         [](VeltoRtcSdkInterface& rtc, const std::string& t) { return rtc.SendAnnotateData("open", "2", "", t); },
         "SendAnnotateData", "annotate open 2 ", 0},
        {"grant admin", [](VeltoRtcSdkInterface& rtc, const std::string& t) { return rtc.SendGrantAdmin(t); },
         "SendGrantAdmin", "grantAdmin", -1},
        // Everybody at once: by no address, or by the room's.
        {"mute everybody", [](VeltoRtcSdkInterface& rtc, const std::string&) { return rtc.SendAudioMuteTo("", true); },
         "SendAudioMuteTo", "control allAudio true", 0},
        {"stop everybody's video by the room's address",
         [](VeltoRtcSdkInterface& rtc, const std::string&) {
             // Addressing the room itself counts as addressing everybody.
             return rtc.SendVideoMuteTo(roomJid(server_->account("alice").room), true);
         },
         "SendVideoMuteTo", "control allVideo true", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts over with a fresh server state and fresh clients, so nothing one case
        // changed carries into the next.
        server_->reset();
        clients_.clear();
        auto [alice, bob] = aliceAndBob();
        // Bob has seen Alice as moderator before he tries, so the room exists and the chair is
        // settled.
        ASSERT_TRUE(bob->events.waitFor(userLine(*alice, "", true)));

        EXPECT_EQ(c.refusedResult, c.send(*bob->rtc, alice->jid)) << "Bob does not hold the chair";
        // Waits until the server has handled Bob's request, so its drop has been decided before
        // Alice's lines are checked.
        ASSERT_TRUE(handled(*bob, c.operation));
        flush(*alice);
        // rfind(x, 0) returns 0 only when a line starts with x, so no line Alice recorded may
        // begin with the case's prefix.
        for (const std::string& line : alice->events.lines())
            EXPECT_NE(0u, line.rfind(c.received, 0)) << line;

        // The same request from the moderator goes through and reaches Bob.
        EXPECT_EQ(0, c.send(*alice->rtc, bob->jid));
        EXPECT_TRUE(bob->events.waitForCount(c.received, 1));
    }
}

TEST_F(RtcHubTest, RefusalsOfQueuedSendsAreLoggedWithOutsideTextEscaped)
{
    auto [alice, bob] = aliceAndBob();
    // The SDK reports refusals on stderr, which gtest captures from here until GetCapturedStderr.
    testing::internal::CaptureStderr();
    // The target holds a newline and an escape character, which the log has to show as \x0a and
    // \x1b so that it cannot add or rewrite lines.
    EXPECT_EQ(0, bob->rtc->SendKick("mallory\n\x1b[2Jforged line"));
    // The server says why it refused a media answer.
    EXPECT_EQ(0, bob->rtc->SendAnswer("m=video 9 RTP/SAVPF 100\r\na=ssrc:12x msid:bob-stream bob-video\r\n"));
    // Answers come in order: once a later request is answered, so are the others.
    EXPECT_EQ(-1, bob->rtc->SendGrantAdmin(alice->jid));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("VeltoRtcSdk: the message server refused kick for mallory\\x0a\\x1b[2Jforged line\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("VeltoRtcSdk: the message server refused answer: the answer announces an SSRC that is no "
                       "32-bit decimal number\n"),
              std::string::npos)
        << log;
}

// What the room shows follows the moderator's choices and the members' answers:
// every entry names a member by endpoint and camera source (none for a member
// without video), the stage's camera source travels beside it.
TEST_F(RtcHubTest, TheRoomShowsTheChosenStageWithEveryMembersCameraSource)
{
    // Alice the moderator, Bob, and Demo all sit in one room. Alice and Demo each check every
    // participants line.
    auto [alice, bob] = aliceAndBob();
    Client& demo = connect("demo");
    const std::string room = server_->account("alice").room;
    join(demo, room);
    // An ASSERT inside this lambda leaves only the lambda.
    const auto answer = [](Client& c, const std::vector<velto_platform::SdpSource>& sources) {
        ASSERT_EQ(0, c.rtc->SendAnswer(velto_platform::WriteSdp("s", sources)));
    };
    // Alice answers with video only (ssrc 21) and Bob with audio and video (ssrc 12 for video). In
    // a participants line, a member shows as endpoint_ssrc of its camera video.
    answer(*alice, {{"video", "21", "c", "alice-cam", "alice-cam_video"}});
    answer(*bob, {{"audio", "11", "c", "bob-cam", "bob-cam_audio"}, {"video", "12", "c", "bob-cam", "bob-cam_video"}});
    const std::string a = alice->login.endpoint, b = bob->login.endpoint, d = demo.login.endpoint;
    // Every REST stage request names Alice, the moderator, as the acting user, and sends her
    // token.
    const std::string by = "?userJid=" + alice->jid;

    struct Step {
        const char* what;
        std::function<void()> act;
        std::string shown;  // the participants line the room gets
    };
    // Each shown value is: the stage's jid, false, the stage's camera ssrc, the split count, then
    // the entries. In the first step Alice is on stage with ssrc 21 and no split (0), followed by
    // a_21, b_12 and d_, where Demo has only audio and so an empty ssrc.
    const Step steps[] = {
        {"nothing chosen: the moderator on stage, everybody after",
         [&] { answer(demo, {{"audio", "31", "c", "demo-mic", "demo-mic_audio"}}); },  // no camera
         alice->jid + " false 21 0 " + a + "_21," + b + "_12," + d + "_"},
        {"a member put on stage",
         [&] { rest("/clientApi/stage/" + room + by + "&stageJid=" + bob->jid + "&screen=false", alice->token); },
         bob->jid + " false 12 0 " + b + "_12," + a + "_21," + d + "_"},
        {"tiles show everybody", [&] { rest("/clientApi/splitScreen/" + room + by + "&splitScreen=5", alice->token); },
         bob->jid + " false 12 5 " + a + "_21," + b + "_12," + d + "_"},
        {"chosen tiles, one polling",
         [&] { rest("/clientApi/selectParticipants/" + room + by + "&participants=" + d + ",polling", alice->token); },
         bob->jid + " false 12 5 " + d + "_," + a + "_21"},
        {"back to surround: the stage stays first",
         [&] { rest("/clientApi/splitScreen/" + room + by + "&splitScreen=0", alice->token); },
         bob->jid + " false 12 0 " + b + "_12," + a + "_21"},
        {"the chosen main screen goes on stage, a member without video too",
         [&] { rest("/clientApi/selectParticipants/" + room + by + "&participants=" + d + "," + b, alice->token); },
         demo.jid + " false  0 " + d + "_," + b + "_12"},
        {"a chosen member leaves", [&] { ASSERT_EQ(0, bob->rtc->LeaveConferenceRoom()); },
         demo.jid + " false  0 " + d + "_"},
        {"a stage that left falls back to the moderator",
         [&] { rest("/clientApi/stage/" + room + by + "&stageJid=" + bob->jid + "&screen=false", alice->token); },
         alice->jid + " false 21 0 " + a + "_21," + d + "_"},
        {"the chair moves, and with it a stage nobody holds",
         [&] { ASSERT_EQ(0, alice->rtc->SendGrantAdmin(demo.jid)); },
         demo.jid + " false  0 " + d + "_"},
    };
    // Each step's message arrives anew (a line seen before does not count).
    const auto arrives = [](const Client& c, const std::string& line, std::size_t before) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::vector<std::string> lines = c.events.lines();
            if (std::size_t(std::count(lines.begin(), lines.end(), line)) > before)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const std::string line = "participants " + step.shown;
        const auto seen = [&](const Client& c) {
            const std::vector<std::string> lines = c.events.lines();
            return std::size_t(std::count(lines.begin(), lines.end(), line));
        };
        // Counts the occurrences before acting, so that only a fresh copy satisfies arrives.
        const std::size_t byAlice = seen(*alice), byDemo = seen(demo);
        step.act();
        EXPECT_TRUE(arrives(*alice, line, byAlice));
        EXPECT_TRUE(arrives(demo, line, byDemo));
    }
}

TEST_F(RtcHubTest, RestActionsAndRoomWideRequestsReachTheRoom)
{
    struct Case {
        const char* name;
        std::function<void(Client& alice, Client& bob, const std::string& room)> act;
        std::function<std::string(const Client& alice, const Client& bob)> heard;  // by Bob
    };
    const Case cases[] = {
        {"lock",
         [](Client& alice, Client&, const std::string& room) {
             // A room lock goes through the conference endpoint with Alice's user id and token.
             rest("/conference/lock?i=" + alice.login.mUserId + "&r=" + room + "&l=true", alice.token);
         },
         [](const Client&, const Client&) { return "control lock true"; }},
        {"mute everybody's audio",
         [](Client& alice, Client&, const std::string&) { EXPECT_EQ(0, alice.rtc->SendAudioMuteTo("", true)); },
         [](const Client&, const Client&) { return "control allAudio true"; }},
        {"unmute everybody's video by the room's address",
         [](Client& alice, Client&, const std::string& room) {
             EXPECT_EQ(0, alice.rtc->SendVideoMuteTo(roomJid(room), false));
         },
         [](const Client&, const Client&) { return "control allVideo false"; }},
        {"split screen",
         [](Client& alice, Client&, const std::string& room) {
             rest("/clientApi/splitScreen/" + room + "?userJid=" + alice.jid + "&splitScreen=4", alice.token);
         },
         [](const Client& alice, const Client& bob) {
             // No one has answered with media in this case, so the stage ssrc is empty (two
             // spaces) and every entry ends in "_".
             return "participants " + alice.jid + " false  4 " + alice.login.endpoint + "_," + bob.login.endpoint + "_";
         }},
        {"a hand raised and agreed",
         [](Client& alice, Client& bob, const std::string& room) {
             // Bob applies with his own token. Only after that does the moderator agree with hers.
             rest("/clientApi/handsUp/apply/" + room + "?userJid=" + bob.jid + "&nickname=Bob", bob.token);
             rest("/clientApi/handsUp/agree/" + room + "?userJid=" + bob.jid, alice.token);
         },
         [](const Client&, const Client& bob) { return "handsUp agree " + bob.jid + " Bob"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_->reset();
        clients_.clear();
        auto [alice, bob] = aliceAndBob();
        c.act(*alice, *bob, server_->account("alice").room);
        EXPECT_TRUE(bob->events.waitFor(c.heard(*alice, *bob)));
    }
}

TEST_F(RtcHubTest, ContactsLearnWhoComesAndGoes)
{
    // Each client connects before Alice, so each is online when Alice's presence changes.
    Client& demo = connect("demo");  // has alice among the contacts
    Client& bob = connect("bob");    // has not
    Client& alice = connect("alice");
    // Presence is reported by user id, not jid, with true on connect and false on disconnect.
    EXPECT_TRUE(demo.events.waitFor("presence " + alice.login.mUserId + " true"));
    ASSERT_EQ(0, alice.rtc->Disconnect());
    EXPECT_TRUE(demo.events.waitFor("presence " + alice.login.mUserId + " false"));
    // Flushed first, so Bob would already hold any presence line before he is checked for none.
    flush(bob);
    for (const std::string& line : bob.events.lines())
        EXPECT_NE(0u, line.rfind("presence", 0)) << line;
}

TEST_F(RtcHubTest, RingsReachOnlyTheCalleeWithTheServersSender)
{
    Client& alice = connect("alice");
    Client& bob = connect("bob");
    Client& demo = connect("demo");
    // Alice claims another name: Bob learns hers.
    ASSERT_EQ(0, alice.rtc->SendRing(bob.login.mUserId, "invite", "10000002", "Demo User", 1, 1, "0", "pw"));
    // Bob receives Alice's jid and her recorded name, "Alice Chen", in place of the claimed one.
    // The other fields arrive as sent, with the meeting password last.
    EXPECT_TRUE(bob.events.waitFor("ring " + alice.jid + " invite 10000002 Alice Chen 1 1 pw"));
    flush(demo);
    flush(alice);
    // Neither the caller nor the third client may have recorded any ring line.
    for (const Client* other : {&alice, &demo})
        for (const std::string& line : other->events.lines())
            EXPECT_NE(0u, line.rfind("ring", 0)) << line;
}

TEST_F(RtcHubTest, HostileMessagesToTheClientAreDroppedAndItKeepsRunning)
{
    Client& alice = connect("alice");
    // Each entry is malformed in a different way: not JSON, not an object, an unknown type, a
    // member of the wrong type, a negative id, an out-of-range number, and 100000 levels of
    // nesting.
    const std::vector<std::string> hostile = {
        "not json",
        "[1,2,3]",
        R"({"type":"unknownThing"})",
        R"({"type":"chat","nickname":1,"message":"typed wrong"})",
        R"({"type":"user","user":"not an object"})",
        R"({"type":"sourceAdd","from":"f","session":"s","sources":[{"ssrc":5}]})",
        R"({"type":"ack","id":-4,"ok":true})",
        R"({"type":"stat","jid":"x","packetsLost":1e300,"jitter":0,"samples":0,"download":0,"upload":0})",
        std::string(100000, '['),
    };
    // Pushed ahead of the flush marker, so all of them are handled before the check below.
    ASSERT_TRUE(server_->pushSignals(alice.jid, hostile));
    flush(alice);
    // The marker's chat line is the only event recorded, so every hostile message produced
    // nothing.
    EXPECT_EQ(1u, alice.events.lines().size()) << "only the marker";
    // The client still talks to the server afterwards.
    EXPECT_EQ(0, alice.rtc->SendPing());
}

TEST_F(RtcHubTest, HostileMessagesToTheServerAreDroppedAndItKeepsRunning)
{
    auto [alice, bob] = aliceAndBob();
    Client& demo = connect("demo");
    // Demo's REST login stays valid after it disconnects. A raw WebSocket then presents that same
    // login.
    ASSERT_EQ(0, demo.rtc->Disconnect());  // its login stays; a raw connection takes its place

    std::mutex mutex;
    std::vector<std::string> answers;
    std::atomic<bool> closed{false};
    // Keeps only the ack messages the server returns to this connection, guarded by the mutex
    // because the link calls back on its own thread. closed records that the server ended the
    // link.
    velto_rtc::WsLink raw(
        [&](std::string text) {
            std::lock_guard<std::mutex> lock(mutex);
            if (text.find(R"("type":"ack")") != std::string::npos)
                answers.push_back(text);
        },
        [&] { closed = true; });
    // open returns an empty string on success.
    ASSERT_EQ("", raw.open("127.0.0.1", server_->messageServerPort(), std::chrono::seconds(10)));
    // Polls every 10 ms, up to 500 times (5 s), for at least count acks.
    const auto answered = [&](std::size_t count) {
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (answers.size() >= count)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    // Before it says who it is, nothing is done.
    raw.send(R"({"type":"chat","id":1,"nickname":"X","message":"before connect"})");
    ASSERT_TRUE(answered(1));
    const conference_login_info& l = demo.login;
    // Identifies itself with Demo's user id, domain and endpoint. The last ICE credential serves
    // as the secret.
    raw.send(R"({"type":"connect","id":2,"user":")" + l.mUserId + R"(","domain":")" + l.messageServer +
             R"(","endpoint":")" + l.endpoint + R"(","secret":")" + l.iceServers.back().credential + "\"}");
    ASSERT_TRUE(answered(2));
    // The REST join is needed first, just as for an SDK client.
    ASSERT_EQ(200, rest("/clientApi/createOrJoinConference?j=" + demo.jid + "&r=" + server_->account("alice").room +
                            "&p=",
                        demo.token)["code"]
                       .asInt());
    raw.send(R"({"type":"join","id":3,"jid":")" + demo.jid + R"(","room":")" +
             roomJid(server_->account("alice").room) + R"(","nick":"Demo","focus":""})");
    ASSERT_TRUE(answered(3));
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_NE(std::string::npos, answers[0].find("\"ok\":false"));
        EXPECT_NE(std::string::npos, answers[1].find("\"ok\":true"));
        EXPECT_NE(std::string::npos, answers[2].find("\"ok\":true"));
    }

    // Each of these has an id and is refused: a member of the wrong type, a missing member, an
    // unknown type, a ring with no target, and a kick from someone who is not the moderator.
    const std::vector<std::string> refused = {
        R"({"type":"chat","id":4,"nickname":5,"message":"wrong type"})",
        R"({"type":"chat","id":5,"message":"member missing"})",
        R"({"type":"selfDestruct","id":6})",
        R"({"type":"ring","id":7,"to":"","ringType":"invite","room":"1","nickname":"N","callType":1,"isCaller":1,"time":"0","meetPassword":""})",
        R"({"type":"kick","id":8,"jid":")" + alice->jid + "\"}",
    };
    for (const std::string& text : refused)
        raw.send(text);
    raw.send("not json");
    raw.send(R"({"type":"chat","nickname":"no id","message":"x"})");
    // Waits for at least one ack per refused message after the first three. Every ack from the
    // fourth on must say ok:false.
    ASSERT_TRUE(answered(3 + refused.size()));
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (std::size_t i = 3; i < answers.size(); ++i)
            EXPECT_NE(std::string::npos, answers[i].find("\"ok\":false")) << answers[i];
    }
    // A forged sender: the others learn the connection's address and name, not the claim.
    raw.send(R"({"type":"ring","id":9,"from":"boss@elsewhere/x","to":")" + bob->jid +
             R"(","ringType":"invite","room":"1","nickname":"N","callType":1,"isCaller":1,"time":"0","meetPassword":""})");
    EXPECT_TRUE(bob->events.waitFor("ring " + demo.jid + " invite 1 Demo User 1 1 "));

    // Over-size: the connection ends, nobody hears of it but the room.
    raw.send(R"({"type":"chat","id":10,"nickname":"big","message":")" + std::string(70 * 1024, 'x') + "\"}");
    // Waits up to 5 s for the server to close the link.
    for (int i = 0; i < 500 && !closed; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(closed);
    // Demo leaves the room with the closed connection, so Alice hears of its removal.
    EXPECT_TRUE(alice->events.waitFor("remove " + demo.jid));

    flush(*alice);
    flush(*bob);
    // Any chat line Alice or Bob recorded must be a flush marker: nothing sent over the raw link
    // was delivered as chat.
    for (const Client* c : {alice, bob}) {
        for (const std::string& line : c->events.lines()) {
            if (line.rfind("chat ", 0) == 0) {
                EXPECT_NE(std::string::npos, line.find("marker")) << "delivered: " << line;
            }
        }
    }
    // The kick from the non-moderator never reached Alice.
    EXPECT_FALSE(alice->events.contains("kickout"));
    EXPECT_EQ(0, alice->rtc->SendPing()) << "the server keeps running";
}

TEST_F(RtcHubTest, ConnectionsNeedTheLoginsSecret)
{
    Client& alice = connect("alice");
    struct Case {
        const char* name;
        std::function<void(conference_login_info&)> spoil;
    };
    const Case cases[] = {
        {"no secret", [](conference_login_info& l) { l.iceServers.clear(); }},
        {"another login's secret", [](conference_login_info& l) { l.iceServers.back().credential = "00ff"; }},
        {"a wrong secret of the right length",
         [](conference_login_info& l) {
             std::string& secret = l.iceServers.back().credential;
             secret.back() = secret.back() == '0' ? '1' : '0';
         }},
        {"a stale endpoint", [](conference_login_info& l) { l.endpoint = "ep999999"; }},
        {"another user", [](conference_login_info& l) { l.mUserId = "nobody"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A Client built by hand: no callback set, no jid, and a copy of Alice's login spoiled in
        // a single field.
        Client forger;
        forger.login = alice.login;
        c.spoil(forger.login);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(-1, connectAgain(forger));
        // The refusal has to come in under 4 s, well short of the client's 5 s wait for an answer.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4))
            << "refused at once, not after an answer's 5 s wait";
        EXPECT_EQ(-1, forger.rtc->SendPing());
    }
    // Only Alice's connection is registered on the server.
    EXPECT_EQ(std::vector<std::string>{alice.jid}, server_->signalClients());

    // The same login connecting again replaces its first connection.
    Client again;
    again.login = alice.login;
    again.rtc->SetCallback(&again.events);
    // Connecting again with the unspoiled login succeeds. The server drops the first connection,
    // which reports a network error.
    EXPECT_EQ(0, connectAgain(again));
    EXPECT_TRUE(alice.events.waitFor("networkError"));
    // The server still lists just one connection for Alice's jid.
    EXPECT_EQ(std::vector<std::string>{alice.jid}, server_->signalClients());
}

// A room is joined only by who created or joined its meeting on the REST side.
TEST_F(RtcHubTest, JoiningARoomNeedsTheMeetingsRestJoinFirst)
{
    Client& alice = connect("alice");
    Client& bob = connect("bob");
    join(alice, server_->account("alice").room);
    const std::string room = roomJid(server_->account("alice").room);
    // The signalling join is refused because Bob has not joined the meeting on the REST side.
    EXPECT_EQ(-1, bob.rtc->JoinConferenceRoom(bob.jid, room, bob.nickname, {}));
    // The room still holds only Alice, and the flush shows Alice never heard of Bob.
    EXPECT_EQ(1u, server_->signalRoom(server_->account("alice").room).size());
    flush(alice);
    EXPECT_FALSE(alice.events.contains(userLine(bob)));

    // The helper does the REST join first, after which the signalling join succeeds.
    join(bob, server_->account("alice").room);
    EXPECT_TRUE(alice.events.waitFor(userLine(bob)));
}

TEST_F(RtcHubTest, EventsRunOnTheClientsThreadAndAReplacedCallbackHearsNothingMore)
{
    Client& alice = connect("alice");
    RecordingRtcCallback replacement;
    std::promise<void> started;
    std::promise<void> calling;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> replaced{false};
    std::atomic<bool> replacedWhileRunning{false};
    // react runs with each recorded line. On the kickout it reports that it has started, then
    // holds the client's event thread until released.
    alice.events.react = [&](const std::string& line) {
        if (line != "kickout")
            return;
        started.set_value();
        released.wait();
        // Records whether SetCallback had already returned while this event was still running.
        replacedWhileRunning = replaced.load();
    };
    ASSERT_TRUE(server_->pushSignals(alice.jid, {R"({"type":"kickout"})"}));
    // Returns once the kickout event is running on the client's thread.
    started.get_future().wait();

    // Replacing the callback waits for the event that is running.
    std::thread replacer([&] {
        calling.set_value();
        alice.rtc->SetCallback(&replacement);
        replaced = true;
    });
    // Waits until the replacer is about to call SetCallback before releasing the held event.
    calling.get_future().wait();
    release.set_value();
    replacer.join();
    EXPECT_FALSE(replacedWhileRunning);

    // An event that replaces the callback itself: what is queued behind it
    // goes to the new one.
    replacement.react = [&](const std::string& line) {
        if (line == "sip 1")
            alice.rtc->SetCallback(&alice.events);
    };
    // Stops the old callback from reacting, so the kickout logic does not block any further
    // events.
    alice.events.react = nullptr;
    ASSERT_TRUE(server_->pushSignals(alice.jid, {R"({"type":"sip","value":1})", R"({"type":"sip","value":2})"}));
    flush(alice);

    // Only the first event went to the replacement. The second, queued behind it, went to the
    // callback that event installed.
    EXPECT_EQ(std::vector<std::string>{"sip 1"}, replacement.lines());
    EXPECT_TRUE(alice.events.contains("sip 2"));
    // Both callbacks ran on the same set of threads, and none of them is the test's thread.
    EXPECT_EQ(replacement.threads(), alice.events.threads());
    EXPECT_EQ(0u, alice.events.threads().count(std::this_thread::get_id()));
}

TEST_F(RtcHubTest, RefusedConnectionsFailingPingsAndNetworkLoss)
{
    Client& alice = connect("alice");
    Client& bob = connect("bob");
    join(alice, server_->account("alice").room);
    join(bob, server_->account("alice").room);

    // The first flag refuses new connections and the second withholds answers, as the cases below
    // use them.
    server_->setSignalFaults(true, false);
    Client refused;
    refused.login = alice.login;
    EXPECT_EQ(-1, connectAgain(refused));
    // A client that never connected cannot disconnect.
    EXPECT_EQ(-1, refused.rtc->Disconnect());

    // A ping unanswered for the time a request may take fails the next one.
    server_->setSignalFaults(false, true);
    // A ping does not wait for its own answer, so the first two return 0 even though no answers
    // come.
    EXPECT_EQ(0, alice.rtc->SendPing());
    EXPECT_EQ(0, alice.rtc->SendPing()) << "still on its way";
    std::this_thread::sleep_for(std::chrono::seconds(5));  // the client's answer time
    // After the client's 5 s answer time, the outstanding ping counts as failed and the next call
    // returns -1.
    EXPECT_EQ(-1, alice.rtc->SendPing()) << "an answer that is late";
    server_->setSignalFaults(false, false);
    EXPECT_EQ(0, alice.rtc->SendPing());

    // The server drops Bob's connection. Bob hears a network error, and Alice sees him removed.
    ASSERT_TRUE(server_->dropSignal(bob.jid));
    EXPECT_TRUE(bob.events.waitFor("networkError"));
    EXPECT_TRUE(alice.events.waitFor("remove " + bob.jid));
    EXPECT_EQ(-1, bob.rtc->SendPing());
    EXPECT_EQ(std::vector<std::string>{alice.jid}, server_->signalClients());

    // A lost client connects again the usual way.
    EXPECT_EQ(0, connectAgain(bob));
    EXPECT_EQ(0, bob.rtc->SendPing());
    EXPECT_EQ(0, bob.rtc->Disconnect());
    EXPECT_EQ(-1, bob.rtc->SendPing());
    // A Disconnect that Bob asks for himself adds no network error, so exactly the one from the
    // dropped connection remains.
    std::size_t errors = 0;
    for (const std::string& line : bob.events.lines())
        errors += line == "networkError";
    EXPECT_EQ(1u, errors);
}

// The message server's certificate is verified like every other: a chain
// that the trusted CAs do not vouch for, or one for another host, and the
// client does not connect, though the login itself is right.
TEST(RtcClientTls, AServerWhoseCertificateCannotBeVerifiedIsRefused)
{
    // The variable is saved because each server below sets it, and it is put back after the loop.
    const char* const before = std::getenv("VELTO_CA_BUNDLE");
    const std::string kept = before ? before : "";
    struct Case {
        const char* name;
        LocalServer::Options options;
    };
    // Each case starts a server that is right in every way but the one its options change.
    Case cases[] = {{"a chain nobody vouches for", {}}, {"a certificate for another host", {}}};
    cases[0].options.untrustedCertificate = true;
    cases[1].options.certificateHost = "other.example";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalServer server(c.options);
        server.setCaBundleEnv();
        // The REST login succeeds, so any refusal comes from the TLS check alone.
        const velto::test::Login login = velto::test::RestClient(server).login(server.demoAccount());
        conference_login_info info;
        info.mUserId = login.id;
        info.endpoint = login.endpoint;
        // The login's secret goes in the last ICE entry, where the connect looks for it.
        info.iceServers.push_back({"turn:127.0.0.1", "velto", login.secret});
        RecordingRtcCallback events;
        std::unique_ptr<VeltoRtcSdkInterface> rtc(VeltoRtcSdkInterface::CreateNew());
        rtc->SetCallback(&events);
        EXPECT_EQ(-1, rtc->ConnectToServer(login.messageServer, server.messageServerPort(), login.id,
                                           login.messageServer, login.endpoint, info));
        // The server never registered a client.
        EXPECT_TRUE(server.signalClients().empty());
        // The callback is cleared before events goes out of scope.
        rtc->SetCallback(nullptr);
    }
    setenv("VELTO_CA_BUNDLE", kept.c_str(), 1);
}

// A server that takes the connection and never answers the TLS handshake
// holds the connecting thread (the program's, in a login) ten seconds, not
// longer.
TEST(RtcClientTls, AServerThatNeverAnswersTheHandshakeIsGivenUpInTime)
{
    // A plain TCP listener on loopback. The port left at zero lets the kernel choose one, and
    // getsockname then reads it back.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&address), size));
    ASSERT_EQ(0, listen(listener, 4));  // the kernel takes the connection; nobody reads from it
    ASSERT_EQ(0, getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size));
    const std::string port = std::to_string(ntohs(address.sin_port));

    // No CA file of a server gone before: the handshake is what is waited for.
    unsetenv("VELTO_CA_BUNDLE");
    // Left to itself when it overruns: it may not be destroyed while it waits.
    auto* rtc = VeltoRtcSdkInterface::CreateNew();
    conference_login_info info;
    info.iceServers.push_back({"turn:127.0.0.1", "velto", "00ff"});
    // The task takes copies of the pointer, port and login, so the detached thread never refers to
    // the test's locals.
    std::packaged_task<int()> connecting([rtc, port, info] {
        return rtc->ConnectToServer("127.0.0.1", port, "u1", "127.0.0.1", "ep1", info);
    });
    auto result = connecting.get_future();
    std::thread(std::move(connecting)).detach();
    const auto start = std::chrono::steady_clock::now();
    // Gives the connect 20 s. A failed ASSERT here skips the delete, leaving the instance the
    // detached thread may still use.
    ASSERT_EQ(std::future_status::ready, result.wait_for(std::chrono::seconds(20)))
        << "still connecting after 20 s";
    EXPECT_EQ(-1, result.get());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(20));
    // A connect that takes at least 5 s shows the handshake was actually waited for, rather than
    // the connect failing earlier.
    EXPECT_GE(took, std::chrono::seconds(5)) << "it failed before the handshake was waited for";
    // Deleted only after the connect has returned.
    delete rtc;
    close(listener);
}

}  // namespace

namespace {

// A message server 200 ms away: every client message is held that long.
class RtcDistantServerTest : public RtcHubTest {
protected:
    // Every client message is held this long, so a send that waited for the server would take at
    // least this much.
    static constexpr std::chrono::milliseconds kDelay{200};

    // Replaces the base suite's setup, while the inherited teardown deletes this delayed server.
    static void SetUpTestSuite()
    {
        LocalServer::Options options;
        options.messageDelayMs = int(kDelay.count());
        server_ = new LocalServer(options);
        server_->setCaBundleEnv();
    }

    // Returns the wall time taken by f, measured on the steady clock.
    template <typename F>
    static std::chrono::steady_clock::duration timed(F f)
    {
        const auto start = std::chrono::steady_clock::now();
        f();
        return std::chrono::steady_clock::now() - start;
    }
};

TEST_F(RtcDistantServerTest, SendsReturnAtOnceInOrderWhileConnectAndJoinWaitForTheServer)
{
    Client* alice = nullptr;
    // Connect and join each wait for the server's answer, so each takes at least the delay.
    EXPECT_GE(timed([&] { alice = &connect("alice"); }), kDelay);
    EXPECT_GE(timed([&] { join(*alice, server_->account("alice").room); }), kDelay);
    Client& bob = connect("bob");
    join(bob, server_->account("alice").room);
    // Bob has seen Alice as moderator, so both are in the room before the timed sends.
    ASSERT_TRUE(bob.events.waitFor(userLine(*alice, "", true)));

    // A send that waited for the server would take its 200 ms: the median
    // send is far under that, and all 100 take far less than 100 such waits,
    // however often a busy machine holds the sending thread back.
    std::vector<std::chrono::steady_clock::duration> took;
    for (int i = 0; i < 100; ++i) {
        took.push_back(timed([&] { EXPECT_EQ(0, alice->rtc->SendWhiteboardData("draw", std::to_string(i), "")); }));
    }
    // Summed before nth_element reorders the vector.
    const auto total = std::accumulate(took.begin(), took.end(), std::chrono::steady_clock::duration{});
    // Partially sorts the 100 durations so that the one at index 50 is their median.
    std::nth_element(took.begin(), took.begin() + 50, took.end());
    const auto us = [](std::chrono::steady_clock::duration d) {
        return std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    };
    // Saves the median in microseconds to the test report.
    RecordProperty("median_send_us", int(us(took[50])));
    // The median has to be under 50 ms, a quarter of the delay. The total has to be under 100
    // times 50 ms, which is 5 s.
    EXPECT_LT(us(took[50]), us(kDelay / 4)) << "no send waits for the server";
    EXPECT_LT(us(total), us(100 * kDelay / 4)) << "no send waits for the server";

    // Waits for all 100 to arrive, then compares their order with the order they were sent in.
    ASSERT_TRUE(bob.events.waitForCount("whiteboard draw ", 100));
    std::vector<std::string> expected, received;
    for (int i = 0; i < 100; ++i)
        expected.push_back("whiteboard draw " + std::to_string(i));
    for (const std::string& line : bob.events.lines())
        if (line.rfind("whiteboard draw ", 0) == 0)
            received.push_back(line);
    EXPECT_EQ(expected, received);
}

}  // namespace
