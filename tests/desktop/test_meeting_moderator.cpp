// The moderator's actions on a participant, through the program: the buttons
// of the participant row and of the statistics panel, the questions they ask
// and the refusals they give, and what reaches the participant. The program
// opens its meeting on the local conference server; the participant is the
// scripted peer (velto_peer, Alice) in a process of its own, and what it was
// told, what it did and what the server holds of it are read there.
#include "AppTestSupport.h"
#include "DesktopTestUtil.h"
#include "LocalServer.h"
#include "PeerProcess.h"

#include "cglobalinstance.h"
#include "mainwindow.h"
#include "messagebox.h"
#include "qnicknamewidget.h"
#include "qstaticswidget.h"
#include "quserinfowidget.h"
#include "screensharewidget.h"
#include "subvideowidget.h"
#include "videocontrolwidget.h"
#include "videowidget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace velto::test;

namespace {

enum class Surface { Row, Panel };
enum class Action { Microphone, Camera, HandOver, Remove };
// Whose row or panel: the peer's, the program's own, or a telephone
// participant that the server reports (a call-out through the gateway).
enum class Target { Peer, Own, Telephone };
// What holds before the button is pressed.
enum class Before { Nothing, Sharing, PeerTookTheChairAndMutedUs };

const char* buttonName(Surface surface, Action action)
{
    static const char* const row[] = {"m_btnMuteAudio", "m_btnMuteVideo", "m_btnTransferModerator", "m_btnKickout"};
    static const char* const panel[] = {"m_btnAudio", "m_btnVideo", "m_btnTransfer", "m_btnkickout"};
    return (surface == Surface::Row ? row : panel)[int(action)];
}

struct Case {
    const char* name;
    Surface surface;
    Action action;
    Target target;
    Before before;
    int code;       // the box the press shows; 0: none
    bool question;  // the box asks (OK and Cancel) rather than refuses (OK only)
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// A telephone participant as the server reports one: its address names the gateway.
const char* const kPhoneEndpoint = "gateway-13800000000";

class ModeratorActions : public ::testing::TestWithParam<Case> {
public:
    void SetUp() override
    {
        server.setProgramEnv();
        demo = server.demoAccount();
        resetGlobalState();
        ASSERT_NE(CGlobalInstance::getVeltoInterface(), nullptr);
        CGlobalInstance::veltoSdk->setCallback(CGlobalInstance::veltoCallback);  // also after another test
        window = std::make_unique<MainWindow>();
        CGlobalInstance::setMainWindow(window.get());
        logInThroughLoginPage(*window, server.localhost(), demo.userName, demo.password);
        ASSERT_TRUE(CGlobalInstance::isLogin);
        window->findChild<QToolButton*>("btnInstantMeet")->click();
        ASSERT_TRUE(CGlobalInstance::isJoinConference);
        const QList<VideoWidget*> meetings = shownWindows<VideoWidget>();
        ASSERT_EQ(meetings.size(), 1);
        video = meetings.front();
        ownJid = CGlobalInstance::userInfo.myJid;
        ASSERT_TRUE(CGlobalInstance::veltoSdk->isModerator());

        peer = std::make_unique<PeerProcess>(server.host(), server.account("alice"), demo.room, demo.meetPassword);
        const std::string ready = peer->waitFor("ready ");
        ASSERT_FALSE(ready.empty()) << "the peer never logged in";
        peerJid = ready.substr(6);
        ASSERT_EQ(peer->waitFor("result join "), "result join 0");
        // Its row, and its camera in a tile of the strip.
        ASSERT_TRUE(waitUntil([&] { return rowOf(peerJid) && tileOf(peerJid); }, 20000))
            << "the peer never got a row and a tile";
    }

    void TearDown() override
    {
        for (MessageBox* box : shownWindows<MessageBox>())
            box->close();
        if (QPointer<VideoWidget> closing = shownWindows<VideoWidget>().value(0)) {
            closing->toolbar()->findChild<QToolButton*>("m_btnClose")->click();
            for (MessageBox* box : shownWindows<MessageBox>())
                box->findChild<QPushButton*>("btnOK")->click();
            waitUntil([&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return !closing;
            });
        }
        peer.reset();
        if (CGlobalInstance::veltoSdk)
            CGlobalInstance::veltoSdk->Logout();
        CGlobalInstance::setMainWindow(nullptr);
        window.reset();
        delete CGlobalInstance::veltoSdk;
        CGlobalInstance::veltoSdk = nullptr;
    }

    QUserInfoWidget* rowOf(const std::string& jid) const
    {
        for (QUserInfoWidget* row : video->participantRows())
            if (row && row->getUserJid() == jid)
                return row;
        return nullptr;
    }
    SubVideoWidget* tileOf(const std::string& jid) const
    {
        for (SubVideoWidget* tile : video->tiles())
            if (tile->isVisible() && tile->getUserJid() == jid)
                return tile;
        return nullptr;
    }

    std::string jidOf(Target target) const
    {
        return target == Target::Peer ? peerJid : target == Target::Own ? ownJid : phoneJid();
    }
    std::string phoneJid() const { return "tel:13800000000@gateway." + server.messageServer() + "/" + kPhoneEndpoint; }

    // Presses the action's button on the target's row, or on the statistics
    // panel as the meeting window shows it for the target: over its tile, or
    // under the name on the main view for the own video there.
    void press(Surface surface, Action action, Target target)
    {
        const std::string jid = jidOf(target);
        QWidget* on = nullptr;
        if (surface == Surface::Row) {
            ASSERT_TRUE(waitUntil([&] { return (on = rowOf(jid)) != nullptr; })) << "no row for " << jid;
        } else {
            QStaticsWidget* panel = video->staticsWidget();
            if (target == Target::Own) {
                ASSERT_EQ(video->nicknameWidget()->getUserJid(), jid) << "the own video is not on the main view";
                QEvent enter(QEvent::Enter);
                QApplication::sendEvent(video->nicknameWidget(), &enter);
            } else {
                SubVideoWidget* tile = nullptr;
                ASSERT_TRUE(waitUntil([&] { return (tile = tileOf(jid)) != nullptr; })) << "no tile for " << jid;
                tile->enterWidget();
            }
            // (clicked before the meeting window's hover poll can take it away)
            ASSERT_TRUE(panel->isVisible());
            ASSERT_EQ(panel->getUserJid(), jid);
            on = panel;
        }
        auto* button = on->findChild<QToolButton*>(buttonName(surface, action));
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisibleTo(on) && button->isEnabled()) << buttonName(surface, action);
        button->click();
    }

    // The one box the press showed, with the text of `code`, asking (OK and
    // Cancel) or refusing (OK only); answered with OK or Cancel.
    void answer(int code, bool question, bool ok)
    {
        const QList<MessageBox*> boxes = shownWindows<MessageBox>();
        ASSERT_EQ(boxes.size(), 1) << shownMessages().join(" | ").toStdString();
        MessageBox* box = boxes.front();
        EXPECT_EQ(box->findChild<QLabel*>("lblMsgText")->text(), CGlobalInstance::getErrorByCode(code));
        EXPECT_EQ(box->findChild<QPushButton*>("btnCancel")->isVisible(), question);
        EXPECT_TRUE(box->isModal());
        box->findChild<QPushButton*>(ok ? "btnOK" : "btnCancel")->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(shownWindows<MessageBox>().isEmpty());
    }

    // What the program sent to the message server for `operation`, in order.
    std::vector<std::vector<std::string>> sent(const std::string& operation) const
    {
        std::vector<std::vector<std::string>> found;
        for (const SentSignal& s : server.sentSignals())
            if (s.from == ownJid && s.operation == operation)
                found.push_back(s.args);
        return found;
    }
    std::vector<std::string> grantRequests() const
    {
        std::vector<std::string> targets;
        for (const RecordedRequest& r : server.requests("/user/grantAdmin"))
            targets.push_back(r.param("j"));
        return targets;
    }
    // Whatever the program sent to the peer before reached it: a chat line
    // travels the same way behind it.
    void flush()
    {
        const std::string marker = "marker " + std::to_string(++markers);
        ASSERT_EQ(CGlobalInstance::veltoSdk->SendChatMessage(marker), 0);
        ASSERT_TRUE(peerSaw("event onChatMessage Demo User " + marker));
    }
    // The peer printed a line that starts with `prefix` (the program's events go on meanwhile).
    bool peerSaw(const std::string& prefix, int timeoutMs = 10000)
    {
        return waitUntil([&] { return peer->count(prefix) > 0; }, timeoutMs);
    }
    // A participant as the message server holds it.
    std::optional<SignalMember> member(const std::string& jid) const
    {
        for (const SignalMember& m : server.signalRoom(demo.room))
            if (m.jid == jid)
                return m;
        return std::nullopt;
    }
    template <typename Holds>
    bool serverHolds(const std::string& jid, Holds holds)
    {
        return waitUntil([&] {
            const std::optional<SignalMember> m = member(jid);
            return m && holds(*m);
        });
    }
    const user_info* listed(const std::string& jid) const
    {
        const auto entry = CGlobalInstance::user_list.find(CGlobalInstance::getEndpointByJid(jid));
        return entry == CGlobalInstance::user_list.end() ? nullptr : &entry->second;
    }

    void arrange(Before before, Target target, Surface surface)
    {
        switch (before) {
        case Before::Nothing:
            break;
        case Before::Sharing: {
            video->slotShareStream(true);
            const QList<ScreenShareWidget*> pickers = shownWindows<ScreenShareWidget>();
            ASSERT_EQ(pickers.size(), 1);
            pickers.front()->findChild<QListWidget*>("screenListWidget")->setCurrentRow(0);
            pickers.front()->findChild<QPushButton*>("btnScreenShare")->click();
            ASSERT_TRUE(CGlobalInstance::isSecondStreamModel);
            ASSERT_TRUE(video->toolbar()->isSharing());
            // The server took the share in (and sent the stage that follows
            // it before anything sent to the program later).
            ASSERT_TRUE(serverHolds(ownJid, [](const SignalMember& m) { return !m.secondSsrc.empty(); }));
            break;
        }
        case Before::PeerTookTheChairAndMutedUs:
            // Alice claims the chair with the moderator password and takes the
            // program's microphone and camera.
            ASSERT_EQ(peer->order("claim " + demo.ownerPassword), "0");
            ASSERT_TRUE(waitUntil([] { return !CGlobalInstance::veltoSdk->isModerator(); }));
            ASSERT_EQ(peer->order("mute " + ownJid), "0");
            ASSERT_EQ(peer->order("mute-video " + ownJid), "0");
            ASSERT_TRUE(waitUntil([] {
                return CGlobalInstance::isAudioMute && CGlobalInstance::isVideoMute &&
                       !CGlobalInstance::conferenceInfo.withAudio && !CGlobalInstance::conferenceInfo.withVideo;
            }));
            break;
        }
        if (target == Target::Telephone) {
            // The server reports the telephone participant and, for its
            // panel, puts it into the strip.
            const std::string user = R"({"type":"user","user":{"jid":")" + phoneJid() +
                                     R"(","nickname":"13800000000","ssrc":"","label":"","secondSsrc":"",)"
                                     R"("secondLabel":"","isModerator":false,"audioMute":false,"videoMute":false}})";
            const std::string stage = R"({"type":"participants","stage":")" + ownJid +
                                      R"(","screen":false,"ssrc":"","splitScreen":0,"participants":")" +
                                      CGlobalInstance::getEndpointByJid(ownJid) + "_," + kPhoneEndpoint + R"(_"})";
            ASSERT_TRUE(server.pushSignals(ownJid, {user, stage}));
            ASSERT_TRUE(waitUntil([&] { return rowOf(phoneJid()) && (surface == Surface::Row || tileOf(phoneJid())); }))
                << "the telephone participant never showed";
        }
    }

    // Nothing of the action reached the peer, and the server holds it as it was.
    void expectNothingDone(Action action, Target target)
    {
        const std::string jid = jidOf(target);
        ASSERT_NO_FATAL_FAILURE(flush());
        switch (action) {
        case Action::Microphone:
            EXPECT_TRUE(sent("SendAudioMuteTo").empty());
            EXPECT_EQ(peer->count("event onMuteAudio"), 0u);
            break;
        case Action::Camera:
            EXPECT_TRUE(sent("SendVideoMuteTo").empty());
            EXPECT_EQ(peer->count("event onMuteVideo"), 0u);
            break;
        case Action::HandOver:
            EXPECT_TRUE(grantRequests().empty());
            EXPECT_TRUE(sent("SendGrantAdmin").empty());
            EXPECT_EQ(peer->order("moderator"), "0");
            EXPECT_TRUE(CGlobalInstance::veltoSdk->isModerator());
            EXPECT_TRUE(rowOf(ownJid)->isModeratorShown());
            EXPECT_FALSE(rowOf(jid)->isModeratorShown());
            break;
        case Action::Remove:
            EXPECT_TRUE(sent("SendKick").empty());
            EXPECT_EQ(peer->count("event onKickout"), 0u);
            EXPECT_TRUE(member(jid).has_value());
            EXPECT_NE(rowOf(jid), nullptr);
            break;
        }
    }

    // The peer's microphone or camera, switched through the server: asked
    // for with the state opposite the one the program last heard of.
    void expectPeerSwitched(Action action, bool mute, std::size_t requests)
    {
        const bool audio = action == Action::Microphone;
        const std::vector<std::string> last{peerJid, mute ? "true" : "false"};
        const std::vector<std::vector<std::string>> out = sent(audio ? "SendAudioMuteTo" : "SendVideoMuteTo");
        ASSERT_EQ(out.size(), requests);
        EXPECT_EQ(out.back(), last);
        EXPECT_TRUE(peerSaw(std::string(audio ? "event onMuteAudio " : "event onMuteVideo ") + last[1]));
        // Its own report of the new state reaches the server and the program.
        EXPECT_TRUE(
            serverHolds(peerJid, [&](const SignalMember& m) { return (audio ? m.audioMute : m.videoMute) == mute; }));
        EXPECT_TRUE(waitUntil([&] {
            const user_info* user = listed(peerJid);
            return user && (audio ? user->audioMute : user->videoMute) == mute;
        }));
    }

    LocalServer server;
    Account demo;
    std::unique_ptr<MainWindow> window;
    VideoWidget* video = nullptr;
    std::string ownJid;
    std::unique_ptr<PeerProcess> peer;
    std::string peerJid;
    int markers = 0;
};

TEST_P(ModeratorActions, OnAParticipant)
{
    const Case& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(arrange(c.before, c.target, c.surface));
    const std::string jid = jidOf(c.target);

    if (c.code == 0) {
        // The own microphone or camera: switched at once, without a question,
        // and the server hears of it.
        const bool audio = c.action == Action::Microphone;
        bool& muted = audio ? CGlobalInstance::isAudioMute : CGlobalInstance::isVideoMute;
        for (const bool mute : {true, false}) {
            ASSERT_NO_FATAL_FAILURE(press(c.surface, c.action, c.target));
            EXPECT_TRUE(shownWindows<MessageBox>().isEmpty()) << shownMessages().join(" | ").toStdString();
            EXPECT_EQ(muted, mute);
            EXPECT_TRUE(
                serverHolds(ownJid, [&](const SignalMember& m) { return (audio ? m.audioMute : m.videoMute) == mute; }))
                << "the server holds the own " << (audio ? "microphone" : "camera") << " as it was";
        }
        EXPECT_TRUE(sent(audio ? "SendAudioMuteTo" : "SendVideoMuteTo").empty());
        return;
    }

    if (!c.question) {
        // A refusal: OK only, and nothing happens.
        const bool ownMute = CGlobalInstance::isAudioMute, ownVideoMute = CGlobalInstance::isVideoMute;
        ASSERT_NO_FATAL_FAILURE(press(c.surface, c.action, c.target));
        ASSERT_NO_FATAL_FAILURE(answer(c.code, false, true));
        EXPECT_EQ(CGlobalInstance::isAudioMute, ownMute);
        EXPECT_EQ(CGlobalInstance::isVideoMute, ownVideoMute);
        if (c.target != Target::Own)
            expectNothingDone(c.action, c.target);
        return;
    }

    // A question: Cancel does nothing; OK does it.
    ASSERT_NO_FATAL_FAILURE(press(c.surface, c.action, c.target));
    ASSERT_NO_FATAL_FAILURE(answer(c.code, true, false));
    expectNothingDone(c.action, c.target);

    ASSERT_NO_FATAL_FAILURE(press(c.surface, c.action, c.target));
    ASSERT_NO_FATAL_FAILURE(answer(c.code, true, true));
    switch (c.action) {
    case Action::Microphone:
    case Action::Camera:
        ASSERT_NO_FATAL_FAILURE(flush());
        expectPeerSwitched(c.action, true, 1);
        // Pressed again once the new state arrived: the peer is switched back on.
        ASSERT_NO_FATAL_FAILURE(press(c.surface, c.action, c.target));
        ASSERT_NO_FATAL_FAILURE(answer(c.code, true, true));
        ASSERT_NO_FATAL_FAILURE(flush());
        expectPeerSwitched(c.action, false, 2);
        break;
    case Action::HandOver:
        // Asked of the server for that participant; the chair moves there.
        EXPECT_EQ(grantRequests(), std::vector<std::string>{peerJid});
        EXPECT_TRUE(peerSaw("event onGrantAdmin"));
        EXPECT_EQ(peer->order("moderator"), "1");
        EXPECT_TRUE(serverHolds(peerJid, [](const SignalMember& m) { return m.isModerator; }));
        EXPECT_TRUE(serverHolds(ownJid, [](const SignalMember& m) { return !m.isModerator; }));
        EXPECT_FALSE(CGlobalInstance::veltoSdk->isModerator());
        // The list marks the new moderator and offers nobody the moderator's buttons.
        EXPECT_TRUE(rowOf(peerJid)->isModeratorShown());
        EXPECT_FALSE(rowOf(ownJid)->isModeratorShown());
        for (QUserInfoWidget* row : video->participantRows()) {
            EXPECT_FALSE(row->findChild<QToolButton*>("m_btnTransferModerator")->isVisibleTo(row));
            EXPECT_FALSE(row->findChild<QToolButton*>("m_btnKickout")->isVisibleTo(row));
            EXPECT_EQ(row->findChild<QToolButton*>("m_btnMuteAudio")->isEnabled(), row->isSelf());
        }
        EXPECT_EQ(video->findChild<QLabel*>("lblInfoRole")->text(), VideoWidget::roleText(false));
        break;
    case Action::Remove:
        // (no chat behind it: the peer is gone by then)
        EXPECT_TRUE(peerSaw("event onKickout"));
        EXPECT_EQ(sent("SendKick"), std::vector<std::vector<std::string>>{{peerJid}});
        EXPECT_TRUE(waitUntil([&] { return !member(peerJid); })) << "the server still lists the peer";
        // The row goes once the server reports the participant gone.
        EXPECT_TRUE(waitUntil([&] { return rowOf(peerJid) == nullptr; }));
        break;
    }
}

std::vector<Case> cases()
{
    std::vector<Case> all;
    for (const Surface s : {Surface::Row, Surface::Panel}) {
        const std::vector<Case> each = {
            {"MicrophoneMutesAndUnmutesThePeer", s, Action::Microphone, Target::Peer, Before::Nothing, 100000, true},
            {"CameraStopsAndStartsThePeers", s, Action::Camera, Target::Peer, Before::Nothing, 100001, true},
            {"HandOverMovesTheChairToThePeer", s, Action::HandOver, Target::Peer, Before::Nothing, 100002, true},
            {"RemoveTakesThePeerOut", s, Action::Remove, Target::Peer, Before::Nothing, 100003, true},
            {"HandOverRefusedDuringAShare", s, Action::HandOver, Target::Peer, Before::Sharing, 100005, false},
            {"HandOverRefusedToATelephone", s, Action::HandOver, Target::Telephone, Before::Nothing, 100011, false},
            // The share is the first refusal.
            {"HandOverToATelephoneRefusedForTheShare", s, Action::HandOver, Target::Telephone, Before::Sharing, 100005,
             false},
            {"OwnMicrophoneSwitchesAtOnce", s, Action::Microphone, Target::Own, Before::Nothing, 0, false},
            {"OwnCameraSwitchesAtOnce", s, Action::Camera, Target::Own, Before::Nothing, 0, false},
        };
        all.insert(all.end(), each.begin(), each.end());
    }
    // Once another moderator took the own microphone or camera, only the row
    // offers them (the panel shows its buttons to the moderator alone).
    all.push_back({"OwnMicrophoneRefusedAfterTheModeratorMutedIt", Surface::Row, Action::Microphone, Target::Own,
                   Before::PeerTookTheChairAndMutedUs, 100004, false});
    all.push_back({"OwnCameraRefusedAfterTheModeratorStoppedIt", Surface::Row, Action::Camera, Target::Own,
                   Before::PeerTookTheChairAndMutedUs, 100004, false});
    return all;
}

INSTANTIATE_TEST_SUITE_P(, ModeratorActions, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.surface == Surface::Row ? "Row" : "Panel") + "_" +
                                    info.param.name;
                         });

}  // namespace
