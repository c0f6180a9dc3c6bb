// Two SDK clients in one meeting through the in-process signalling hub: the
// moderator draws on the drawer's whiteboard, the other participant's program
// follows it through the main window's relay.
#include "AppTestSupport.h"

#include "LocalServer.h"
#include "MouseDrag.h"
#include "PeerProcess.h"
#include "RecordingCallback.h"
#include "VeltoHttpCallback.h"
#include "VeltoSdk.h"
#include "Whiteboard/drawingmessage.h"
#include "qbasegraphicsview.h"
#include "qcallsipwidget.h"
#include "qlayoutmanagerwidget.h"
#include "qscreensharewhiteboard.h"
#include "screensharewidget.h"
#include "videocontrolwidget.h"
#include "videowidget.h"
#include "whiteboardwidget.h"

#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLineEdit>
#include <QPushButton>
#include <QMouseEvent>
#include <QPointer>
#include <QToolButton>

#include <json/json.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>

using namespace velto::test;

namespace {

// A replay request as the message server delivers it.
const std::string kGetInitSignal = R"({"type":"whiteboard","action":"message","data":"{\"type\":\"getInit\"}"})";

// The data text the signalling service makes of a sent "message".
std::string wrapType(const std::string& type, const std::string& body)
{
    return R"({"message":)" + body + R"(,"type":")" + type + "\"}";
}

// The program leaves its meeting, logs out and forgets its main window.
void leaveAndLogOut()
{
    CGlobalInstance::veltoSdk->LeaveConference();
    waitUntil([] { return !CGlobalInstance::isJoinConference; });
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    CGlobalInstance::veltoSdk->Logout();
    CGlobalInstance::setMainWindow(nullptr);
}

int lines(const WhiteboardWidget* board)
{
    int n = 0;
    for (QGraphicsItem* item : board->drawingScene()->items())
        n += qgraphicsitem_cast<QGraphicsLineItem*>(item) != nullptr;
    return n;
}

// The moderator's side: its own SDK object, and the drawer's window sending
// through it.
class Moderator {
public:
    explicit Moderator(LocalServer& server) : sdk(static_cast<VeltoSdk*>(::getVeltoInterface()))
    {
        sdk->setCallback(&callback);
        const Account demo = server.demoAccount();
        EXPECT_EQ(sdk->Login(server.host(), demo.userName, demo.password, ""), 0);
        EXPECT_EQ(sdk->CreateConference(), 0);
        sdk->getHttpCallback()->setModerator(true);
        jid = callback.events("onLogin").at(0).args[1];
    }
    ~Moderator() { sdk->LeaveConference(); }

    // Runs f with the moderator's SDK as the program's SDK object, as it is in
    // the moderator's own program.
    template <typename F>
    void asModerator(F f)
    {
        VeltoInterface* own = CGlobalInstance::veltoSdk;
        CGlobalInstance::veltoSdk = sdk.get();
        f();
        CGlobalInstance::veltoSdk = own;
    }

    void drag(const std::vector<QPoint>& points)
    {
        asModerator([&] { velto::test::drag(board->findChild<QBaseGraphicsView*>("graphicsView")->viewport(), points); });
    }

    // What the meeting toolbar does when the whiteboard opens.
    void openWhiteboard()
    {
        ASSERT_EQ(sdk->SendWhiteboard(drawing::kCreate, drawing::kWhiteboardPage, ""), 0);
        board = std::make_unique<WhiteboardWidget>(true);
        board->showWidget();
    }

    RecordingCallback callback;
    std::unique_ptr<VeltoSdk> sdk;
    std::string jid;
    std::unique_ptr<WhiteboardWidget> board;
};

// The local conference server, and the program's SDK object dropped at the end.
class WhiteboardMeeting : public ::testing::Test {
protected:
    WhiteboardMeeting()
    {
        server.setProgramEnv();
    }
    ~WhiteboardMeeting() override
    {
        delete CGlobalInstance::veltoSdk;
        CGlobalInstance::veltoSdk = nullptr;
    }

    // The program, with a main window of its own, logged in as `who` and in a
    // meeting: a new one of its own, or the demo user's room. Call it through
    // ASSERT_NO_FATAL_FAILURE.
    void enterMeeting(std::unique_ptr<MainWindow>& window, const Account& who, bool ownMeeting)
    {
        ASSERT_NE(CGlobalInstance::getVeltoInterface(), nullptr);
        CGlobalInstance::veltoSdk->setCallback(CGlobalInstance::veltoCallback);  // also when run after another test
        window = std::make_unique<MainWindow>();
        CGlobalInstance::setMainWindow(window.get());
        VeltoInterface* sdk = CGlobalInstance::veltoSdk;
        ASSERT_EQ(sdk->Login(server.host(), who.userName, who.password, ""), 0);
        CGlobalInstance::getVideoAudioDevices();  // as the join button does first
        ASSERT_EQ(ownMeeting ? sdk->CreateConference() : sdk->JoinConference(demo.room, demo.meetPassword), 0);
        ASSERT_TRUE(waitUntil([] { return CGlobalInstance::isJoinConference; }));
    }

    LocalServer server;
    const Account demo = server.demoAccount();
    const Account alice = server.account("alice");
};

TEST_F(WhiteboardMeeting, TheViewerFollowsTheModeratorsDrawing)
{
    {
        Moderator moderator(server);
        moderator.openWhiteboard();
        // Drawn before the viewer arrives: it reaches her only by a replay.
        moderator.drag({{10, 10}, {20, 20}, {30, 10}});

        std::unique_ptr<MainWindow> window;
        ASSERT_NO_FATAL_FAILURE(enterMeeting(window, alice, false));

        // The meeting window greets the arrival with "create"; she opens a
        // read-only copy and the meeting window hides.
        ASSERT_EQ(moderator.sdk->SendWhiteboard(drawing::kCreate, drawing::kWhiteboardPage, ""), 0);
        ASSERT_TRUE(waitUntil([&] { return window->viewerWhiteboard() != nullptr; }));
        WhiteboardWidget* viewer = window->viewerWhiteboard();
        EXPECT_TRUE(CGlobalInstance::isWhiteboardViewer);
        EXPECT_FALSE(CGlobalInstance::isWhiteboard);
        EXPECT_EQ(lines(viewer), 0);

        // Someone asks for the drawing; the drawer answers to all.
        ASSERT_TRUE(server.pushSignals(moderator.jid, {kGetInitSignal}));
        ASSERT_TRUE(moderator.callback.waitForEvent("onWhiteBoard"));
        moderator.asModerator([&] { moderator.board->slotGetInit(); });
        ASSERT_TRUE(waitUntil([&] { return lines(viewer) == 2; }));

        // Live strokes and a text follow.
        moderator.drag({{100, 100}, {110, 110}, {120, 100}, {130, 110}});
        moderator.asModerator([&] {
            moderator.board->findChild<QToolButton*>("btnText")->click();
            QTest::mouseClick(moderator.board->findChild<QBaseGraphicsView*>("graphicsView")->viewport(),
                              Qt::LeftButton, Qt::NoModifier, {200, 200});
            moderator.board->findChild<QLineEdit*>()->setText(QString::fromUtf8("会议 notes"));
            QTest::keyClick(moderator.board.get(), Qt::Key_Return);
        });
        ASSERT_TRUE(waitUntil([&] { return lines(viewer) == 5 && viewer->drawingScene()->items().size() == 6; }));
        EXPECT_EQ(lines(moderator.board.get()), 5);
        QGraphicsTextItem* text = nullptr;
        for (QGraphicsItem* item : viewer->drawingScene()->items())
            if (auto* t = qgraphicsitem_cast<QGraphicsTextItem*>(item))
                text = t;
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->toPlainText(), QString::fromUtf8("会议 notes"));
        EXPECT_EQ(text->pos(), QPointF(200, 200));

        // A clear empties both, and the viewer sends nothing back.
        moderator.asModerator([&] { moderator.board->findChild<QToolButton*>("btnClear")->click(); });
        EXPECT_TRUE(moderator.board->drawingScene()->items().isEmpty());
        ASSERT_TRUE(waitUntil([&] { return viewer->drawingScene()->items().isEmpty(); }));
        // Whatever the viewer sent back would arrive before this marker.
        ASSERT_TRUE(server.pushSignals(moderator.jid, {R"({"type":"chat","nickname":"marker","message":"flush"})"}));
        ASSERT_TRUE(moderator.callback.waitForEvent("onChatMessage"));
        // Only replay requests (the injected one, and the server's for each
        // "create") reached the moderator.
        for (const Event& e : moderator.callback.events("onWhiteBoard"))
            EXPECT_EQ(drawing::decodeMessage(e.args.at(1), drawing::Channel::Whiteboard).kind,
                      drawing::Incoming::GetInit)
                << e.args.at(1);

        // "destroy" closes the copy and brings the meeting window back.
        ASSERT_EQ(moderator.sdk->SendWhiteboard(drawing::kDestroy, drawing::kWhiteboardPage, ""), 0);
        ASSERT_TRUE(waitUntil([&] { return window->viewerWhiteboard() == nullptr; }));
        EXPECT_FALSE(CGlobalInstance::isWhiteboardViewer);

        // Annotation: the moderator shares the screen and draws over it; the
        // viewer's overlay lies over her meeting window and maps the strokes.
        QWidget frame;
        frame.setGeometry(0, 0, 1200, 697);
        QPointer<QScreenshareWhiteboard> viewerOverlay;
        QObject::connect(window.get(), &MainWindow::sigAnnotate, &frame,
                [&](std::string action, std::string data, std::string from) {
                    QScreenshareWhiteboard::relay(viewerOverlay, &frame, action, data, from);
                });
        QScreenshareWhiteboard sharer;
        moderator.asModerator([&] { sharer.setParentAndShow(0, true); });
        ASSERT_TRUE(waitUntil([&] { return !viewerOverlay.isNull(); }));
        EXPECT_EQ(viewerOverlay->geometry(), frame.frameGeometry());
        moderator.asModerator([&] { velto::test::drag(&sharer, {{40, 40}, {60, 40}, {80, 60}}); });
        ASSERT_TRUE(waitUntil([&] { return viewerOverlay->drawingScene()->items().size() == 2; }));
        QList<QPoint> ends;
        for (QGraphicsItem* item : viewerOverlay->drawingScene()->items(Qt::AscendingOrder))
            ends << qgraphicsitem_cast<QGraphicsLineItem*>(item)->line().p2().toPoint();
        EXPECT_EQ(ends, (QList<QPoint>{viewerOverlay->handlePoint({60, 40}), viewerOverlay->handlePoint({80, 60})}));

        leaveAndLogOut();
    }
}

TEST_F(WhiteboardMeeting, TheToolbarOpensTheDrawersWhiteboardAndItAnswersReplays)
{
    {
        std::unique_ptr<MainWindow> window;
        ASSERT_NO_FATAL_FAILURE(enterMeeting(window, demo, true));
        ASSERT_TRUE(CGlobalInstance::veltoSdk->isModerator());
        const QList<VideoWidget*> meetings = shownWindows<VideoWidget>();
        ASSERT_EQ(meetings.size(), 1);

        RecordingCallback guestCallback;
        std::unique_ptr<VeltoSdk> guest(static_cast<VeltoSdk*>(::getVeltoInterface()));
        guest->setCallback(&guestCallback);
        ASSERT_EQ(guest->Login(server.host(), alice.userName, alice.password, ""), 0);
        ASSERT_EQ(guest->JoinConference(demo.room, demo.meetPassword), 0);
        const std::string ownJid = CGlobalInstance::userInfo.myJid;

        auto* button = meetings.first()->toolbar()->findChild<QToolButton*>("m_btnWhiteboard");
        ASSERT_NE(button, nullptr);
        button->click();
        ASSERT_NE(window->drawerWhiteboard(), nullptr);
        EXPECT_TRUE(window->drawerWhiteboard()->isVisible());
        EXPECT_TRUE(CGlobalInstance::isWhiteboard);
        EXPECT_FALSE(CGlobalInstance::isWhiteboardViewer);
        ASSERT_TRUE(guestCallback.waitForEvent("onWhiteBoard"));

        velto::test::drag(window->drawerWhiteboard()->findChild<QBaseGraphicsView*>("graphicsView")->viewport(),
                          {{10, 10}, {40, 40}});
        const auto strokeFor = [](const std::string& type) {
            return wrapType(type,
                            drawing::StrokeMessage::drawn({10, 10}, {40, 40}, drawing::kDefaultColour, 8).encode());
        };
        ASSERT_TRUE(guestCallback.waitFor([&](const std::vector<Event>& events) {
            return std::any_of(events.begin(), events.end(),
                               [&](const Event& e) { return e.args == std::vector<std::string>{"message", strokeFor("Whiteboard")}; });
        }));

        // A replay request that reaches this program travels to the drawer.
        ASSERT_TRUE(server.pushSignals(ownJid, {kGetInitSignal}));
        // The program's events need its event loop: wait in it.
        ASSERT_TRUE(waitUntil([&] {
            const auto events = guestCallback.events("onWhiteBoard");
            return std::any_of(events.begin(), events.end(), [&](const Event& e) {
                return e.args == std::vector<std::string>{"message", strokeFor("init")};
            });
        }));

        // Closing asks first; on OK the drawer's window goes.
        button->click();
        QList<MessageBox*> boxes = shownWindows<MessageBox>();
        ASSERT_EQ(boxes.size(), 1);
        boxes.first()->findChild<QPushButton*>("btnOK")->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(window->drawerWhiteboard(), nullptr);
        EXPECT_FALSE(CGlobalInstance::isWhiteboard);

        guest->LeaveConference();
        leaveAndLogOut();
    }
}

// The program's meeting window, shown or hidden (a whiteboard in front).
VideoWidget* meetingWindow()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* video = qobject_cast<VideoWidget*>(top))
            return video;
    return nullptr;
}

// Whether a whiteboard message with this action reached a client.
bool gotWhiteboard(const RecordingCallback& client, const std::string& action)
{
    for (const Event& e : client.events("onWhiteBoard"))
        if (e.args.at(0) == action)
            return true;
    return false;
}

// She follows the moderator's whiteboard and is handed the chair meanwhile:
// every toolbar button that would start something over it holds back as it
// does over a whiteboard of her own.
TEST_F(WhiteboardMeeting, TheChairTakenOverAnothersWhiteboardMayEndItButOpensNothingOverIt)
{
    {
        Moderator moderator(server);
        moderator.openWhiteboard();
        std::unique_ptr<MainWindow> window;
        ASSERT_NO_FATAL_FAILURE(enterMeeting(window, alice, false));
        ASSERT_EQ(moderator.sdk->SendWhiteboard(drawing::kCreate, drawing::kWhiteboardPage, ""), 0);
        ASSERT_TRUE(waitUntil([&] { return window->viewerWhiteboard() != nullptr; }));
        VideoWidget* meeting = meetingWindow();
        ASSERT_NE(meeting, nullptr);
        EXPECT_FALSE(meeting->isVisible());

        // The moderator hands the chair to her while his whiteboard is shown.
        ASSERT_EQ(moderator.sdk->SendModerator(CGlobalInstance::userInfo.myJid), 0);
        VideoControlWidget* bar = meeting->toolbar();
        const auto button = [bar](const char* name) { return bar->findChild<QToolButton*>(name); };
        ASSERT_TRUE(
            waitUntil([&] { return CGlobalInstance::veltoSdk->isModerator() && !button("m_btnShare")->isHidden(); }));
        ASSERT_FALSE(CGlobalInstance::isWhiteboard);
        ASSERT_TRUE(CGlobalInstance::isWhiteboardViewer);

        const auto settle = [] {
            for (int i = 0; i < 3; ++i) {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                QCoreApplication::processEvents();
            }
        };
        const auto closeBoxes = [&] {
            for (MessageBox* box : shownWindows<MessageBox>())
                box->close();
            settle();
        };
        // Nothing of hers starts over his whiteboard: a share is refused with
        // its notice, the layout and the call-out dialogs do not open.
        struct Press {
            const char* button;
            int refusal;  // the notice shown, 0 none
        };
        for (const Press& p :
             {Press{"m_btnShare", 100013}, Press{"m_btnLayout", 0}, Press{"m_btnSip", 0}, Press{"m_btnCallPhone", 0}}) {
            SCOPED_TRACE(p.button);
            button(p.button)->click();
            settle();
            EXPECT_TRUE(shownWindows<ScreenShareWidget>().isEmpty());
            EXPECT_TRUE(shownWindows<QLayoutManagerWidget>().isEmpty());
            EXPECT_TRUE(shownWindows<QCallSipWidget>().isEmpty());
            if (p.refusal)
                EXPECT_EQ(shownMessageCount(p.refusal), 1) << shownMessages().join("|").toStdString();
            else
                EXPECT_TRUE(shownMessages().isEmpty()) << shownMessages().join("|").toStdString();
            closeBoxes();
        }

        // The whiteboard button asks whether to close the whiteboard shown:
        // cancelled, everything stays; nothing of her own opens.
        button("m_btnWhiteboard")->click();
        settle();
        ASSERT_EQ(shownMessageCount(100006), 1) << shownMessages().join("|").toStdString();
        shownWindows<MessageBox>().first()->findChild<QPushButton*>("btnCancel")->click();
        settle();
        EXPECT_EQ(window->drawerWhiteboard(), nullptr);
        EXPECT_NE(window->viewerWhiteboard(), nullptr);
        EXPECT_FALSE(CGlobalInstance::isWhiteboard);

        // Confirmed, it ends for everybody, her copy included, and the meeting
        // window comes back.
        button("m_btnWhiteboard")->click();
        settle();
        ASSERT_EQ(shownMessageCount(100006), 1);
        shownWindows<MessageBox>().first()->findChild<QPushButton*>("btnOK")->click();
        settle();
        EXPECT_TRUE(moderator.callback.waitFor([](const std::vector<Event>& events) {
            return std::any_of(events.begin(), events.end(),
                               [](const Event& e) { return e.name == "onWhiteBoard" && e.args.at(0) == "destroy"; });
        }));
        EXPECT_EQ(window->viewerWhiteboard(), nullptr);
        EXPECT_FALSE(CGlobalInstance::anyWhiteboardOpen());
        EXPECT_EQ(window->drawerWhiteboard(), nullptr);
        EXPECT_TRUE(waitUntil([&] { return meeting->isVisible(); }));
        EXPECT_FALSE(gotWhiteboard(moderator.callback, "create"));

        // From then on the button opens her own.
        button("m_btnWhiteboard")->click();
        settle();
        EXPECT_NE(window->drawerWhiteboard(), nullptr);
        EXPECT_TRUE(CGlobalInstance::isWhiteboard);
        EXPECT_TRUE(moderator.callback.waitFor([](const std::vector<Event>& events) {
            return std::any_of(events.begin(), events.end(),
                               [](const Event& e) { return e.name == "onWhiteBoard" && e.args.at(0) == "create"; });
        }));

        leaveAndLogOut();
    }
}

// The program in its own meeting with one more participant, an SDK client of
// the test's, and the program's whiteboard opened from the toolbar with one
// stroke on it that reached the guest. Call it through ASSERT_NO_FATAL_FAILURE.
class DrawingMeeting {
public:
    void start(LocalServer& server, std::unique_ptr<MainWindow>& window)
    {
        const Account demo = server.demoAccount();
        const Account alice = server.account("alice");
        meeting = meetingWindow();
        ASSERT_NE(meeting, nullptr);
        guest.reset(static_cast<VeltoSdk*>(::getVeltoInterface()));
        guest->setCallback(&guestCallback);
        ASSERT_EQ(guest->Login(server.host(), alice.userName, alice.password, ""), 0);
        ASSERT_EQ(guest->JoinConference(demo.room, demo.meetPassword), 0);
        guestJid = guestCallback.events("onLogin").at(0).args[1];

        button = meeting->toolbar()->findChild<QToolButton*>("m_btnWhiteboard");
        ASSERT_NE(button, nullptr);
        button->click();
        drawer = window->drawerWhiteboard();
        ASSERT_NE(drawer, nullptr);
        ASSERT_TRUE(CGlobalInstance::isWhiteboard);
        ASSERT_EQ(button->styleSheet(), "background:#57d3be;");
        ASSERT_TRUE(waitUntil([&] { return drawer->isVisible() && !meeting->isVisible(); }));
        velto::test::drag(drawer->findChild<QBaseGraphicsView*>("graphicsView")->viewport(), {{10, 10}, {40, 40}});
        ASSERT_TRUE(guestCallback.waitFor([](const std::vector<Event>& events) {
            return std::any_of(events.begin(), events.end(),
                               [](const Event& e) { return e.name == "onWhiteBoard" && e.args.at(0) == "message"; });
        }));
    }

    // The drawer's window is gone, the flag clear, the button inactive and the
    // meeting window back.
    void expectDrawerEnded(MainWindow& window) const
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(drawer.isNull());
        EXPECT_EQ(window.drawerWhiteboard(), nullptr);
        EXPECT_FALSE(CGlobalInstance::isWhiteboard);
        EXPECT_FALSE(CGlobalInstance::anyWhiteboardOpen());
        EXPECT_EQ(button->styleSheet(), "background:transparent;");
        EXPECT_TRUE(waitUntil([&] { return meeting->isVisible(); }));
    }

    static int count(const std::vector<Event>& events, const std::string& action)
    {
        return int(std::count_if(events.begin(), events.end(),
                                 [&](const Event& e) { return e.name == "onWhiteBoard" && e.args.at(0) == action; }));
    }

    VideoWidget* meeting = nullptr;
    RecordingCallback guestCallback;
    std::unique_ptr<VeltoSdk> guest;
    std::string guestJid;
    QToolButton* button = nullptr;
    QPointer<WhiteboardWidget> drawer;
};

// The program draws and hands the chair on: its drawer's window could send
// nothing more and nothing here could close it, so it goes at once and the
// meeting window comes back. What the new moderator then does with the
// whiteboard reaches the program as it reaches every other participant.
TEST_F(WhiteboardMeeting, HandingTheChairOnWhileDrawingEndsTheDrawersWindowHere)
{
    {
        std::unique_ptr<MainWindow> window;
        ASSERT_NO_FATAL_FAILURE(enterMeeting(window, demo, true));
        DrawingMeeting m;
        ASSERT_NO_FATAL_FAILURE(m.start(server, window));

        ASSERT_EQ(CGlobalInstance::veltoSdk->SendModerator(m.guestJid), 0);
        ASSERT_TRUE(waitUntil([&] { return !CGlobalInstance::veltoSdk->isModerator() && m.button->isHidden(); }));
        m.expectDrawerEnded(*window);

        // The new moderator ends the whiteboard the others still show, and
        // opens one of her own: it shows here as a read-only copy over the
        // meeting window, and her "destroy" brings the meeting window back.
        ASSERT_TRUE(waitUntil([&] { return m.guest->isModerator(); }));
        ASSERT_EQ(m.guest->SendWhiteboard(drawing::kDestroy, drawing::kWhiteboardPage, ""), 0);
        ASSERT_EQ(m.guest->SendWhiteboard(drawing::kCreate, drawing::kWhiteboardPage, ""), 0);
        ASSERT_TRUE(waitUntil([&] { return window->viewerWhiteboard() != nullptr; }));
        EXPECT_EQ(window->drawerWhiteboard(), nullptr);
        EXPECT_FALSE(CGlobalInstance::isWhiteboard);
        EXPECT_TRUE(waitUntil([&] { return !m.meeting->isVisible(); }));
        ASSERT_EQ(m.guest->SendWhiteboard(drawing::kDestroy, drawing::kWhiteboardPage, ""), 0);
        EXPECT_TRUE(waitUntil([&] { return window->viewerWhiteboard() == nullptr && m.meeting->isVisible(); }));
        EXPECT_FALSE(CGlobalInstance::anyWhiteboardOpen());

        m.guest->LeaveConference();
        leaveAndLogOut();
    }
}

// A "destroy" that the SDK delivers while the program's own drawer's window is
// open closes that window as the toolbar's own close does, and sends nothing:
// the whiteboard button then opens a new one.
TEST_F(WhiteboardMeeting, ADestroyReachingTheDrawerClosesItsWindowAndSendsNothing)
{
    {
        std::unique_ptr<MainWindow> window;
        ASSERT_NO_FATAL_FAILURE(enterMeeting(window, demo, true));
        DrawingMeeting m;
        ASSERT_NO_FATAL_FAILURE(m.start(server, window));

        ASSERT_TRUE(server.pushSignals(
            CGlobalInstance::userInfo.myJid,
            {R"({"type":"whiteboard","action":"destroy","data":")" + std::string(drawing::kWhiteboardPage) + "\"}"}));
        ASSERT_TRUE(waitUntil([&] { return window->drawerWhiteboard() == nullptr; }));
        m.expectDrawerEnded(*window);
        EXPECT_FALSE(m.button->isHidden());

        m.button->click();
        ASSERT_NE(window->drawerWhiteboard(), nullptr);
        EXPECT_TRUE(CGlobalInstance::isWhiteboard);
        // A stroke on the new one reaches her after anything the close could have sent.
        velto::test::drag(window->drawerWhiteboard()->findChild<QBaseGraphicsView*>("graphicsView")->viewport(),
                          {{200, 200}, {250, 260}});
        const std::string stroke = wrapType(
            "Whiteboard", drawing::StrokeMessage::drawn({200, 200}, {250, 260}, drawing::kDefaultColour, 8).encode());
        ASSERT_TRUE(m.guestCallback.waitFor([&](const std::vector<Event>& events) {
            return std::any_of(events.begin(), events.end(), [&](const Event& e) {
                return e.args == std::vector<std::string>{"message", stroke};
            });
        }));
        EXPECT_EQ(DrawingMeeting::count(m.guestCallback.events(), "destroy"), 0);
        EXPECT_GE(DrawingMeeting::count(m.guestCallback.events(), "create"), 2);

        m.guest->LeaveConference();
        leaveAndLogOut();
    }
}

// The meeting's annotation over the shared screen as this program shows it:
// its visible overlays, the sharer's own left out.
QScreenshareWhiteboard* viewerOverlay(const QScreenshareWhiteboard* sharer)
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* o = qobject_cast<QScreenshareWhiteboard*>(top); o && o != sharer && o->isVisible())
            return o;
    return nullptr;
}

// Where the first line that starts with `prefix` and holds `part` stands; -1 when none does.
int firstLine(const std::vector<std::string>& lines, const std::string& prefix, const std::string& part = "")
{
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0 && lines[i].find(part) != std::string::npos)
            return int(i);
    return -1;
}

int countLines(const std::vector<std::string>& lines, const std::string& prefix, const std::string& part)
{
    return int(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.rfind(prefix, 0) == 0 && line.find(part) != std::string::npos;
    }));
}

// A participant who joins while the moderator annotates learns who the
// moderator is before any of the annotation reaches it: the server sends the
// members' records within the join, before it handles anything the others
// send in answer to the arrival. The newcomer is a process of its own.
TEST_F(WhiteboardMeeting, ANewcomerKnowsTheModeratorBeforeTheAnnotationReachesIt)
{
    {
        std::unique_ptr<MainWindow> window;
        ASSERT_NO_FATAL_FAILURE(enterMeeting(window, demo, true));
        VideoWidget* meeting = meetingWindow();
        ASSERT_NE(meeting, nullptr);
        const std::string moderatorJid = CGlobalInstance::userInfo.myJid;
        meeting->slotAnnotate(true);
        QScreenshareWhiteboard* sharer = viewerOverlay(nullptr);
        ASSERT_NE(sharer, nullptr);
        velto::test::drag(sharer, {{300, 300}, {350, 320}, {400, 300}});
        ASSERT_EQ(sharer->drawnItems().size(), 2u);

        PeerProcess newcomer(server.host(), alice, demo.room, demo.meetPassword);
        const std::string annotation = "event onAnnotate ";
        // The meeting window greets her with "create"; the request that brings
        // her the replay goes through the program's events: wait in its loop.
        ASSERT_TRUE(
            waitUntil([&] { return countLines(newcomer.lines(), annotation, R"("type":"init")") == 2; }, 20000));
        velto::test::drag(sharer, {{500, 500}, {520, 540}});
        ASSERT_TRUE(waitUntil([&] { return countLines(newcomer.lines(), annotation, R"("type":"Annotate")") == 1; }));

        const std::vector<std::string> lines = newcomer.lines();
        const int record = firstLine(lines, "event onUpdateUserList " + moderatorJid + " ", "moderator=true");
        const int create = firstLine(lines, annotation + "create ");
        const int replay = firstLine(lines, annotation, R"("type":"init")");
        ASSERT_GE(record, 0);
        EXPECT_EQ(firstLine(lines, annotation), create);
        EXPECT_LT(record, create);
        EXPECT_LT(create, replay);
        EXPECT_EQ(lines.at(size_t(create)).substr(lines.at(size_t(create)).rfind(' ') + 1), moderatorJid);
        if (HasFailure())
            for (const std::string& line : lines)
                std::cerr << "newcomer: " << line.substr(0, 200) << "\n";

        meeting->slotAnnotate(false);
        EXPECT_FALSE(newcomer.waitFor(annotation + "destroy ").empty());
        newcomer.quit();
        leaveAndLogOut();
    }
}

// The program arrives while the moderator annotates: the overlay lies over its
// meeting window with everything drawn so far, and follows the live drawing;
// what another participant sends on the channel never shows.
TEST_F(WhiteboardMeeting, ANewcomerArrivingInTheMiddleOfAnAnnotationSeesItWhole)
{
    {
        Moderator moderator(server);
        QScreenshareWhiteboard sharer;
        moderator.asModerator([&] { sharer.setParentAndShow(0, true); });
        moderator.asModerator([&] { velto::test::drag(&sharer, {{40, 40}, {60, 40}, {80, 60}}); });
        ASSERT_EQ(sharer.drawnItems().size(), 2u);

        // What the moderator's meeting window does: it greets every newcomer
        // with "create" the moment it learns of it (once), and its overlay
        // answers the replay request that the server sends on her behalf.
        struct Greeted {
            std::mutex mutex;
            std::set<std::string> jids;
        };
        auto greeted = std::make_shared<Greeted>();
        moderator.callback.onEvent("onUpdateUserList", [greeted, sdk = moderator.sdk.get(),
                                                        size = drawing::encodeSize(sharer.size())](const Event& e) {
            std::lock_guard<std::mutex> lock(greeted->mutex);
            if (!e.args.at(1).empty() && greeted->jids.insert(e.args.at(0)).second)
                sdk->SendAnnotate(drawing::kCreate, size, "", e.args.at(0));
        });
        struct Unhook {
            RecordingCallback& callback;
            ~Unhook() { callback.onEvent("onUpdateUserList", nullptr); }
        } unhook{moderator.callback};

        std::unique_ptr<MainWindow> window;
        ASSERT_NO_FATAL_FAILURE(enterMeeting(window, alice, false));
        const std::string ownJid = CGlobalInstance::userInfo.myJid;
        VideoWidget* meeting = meetingWindow();
        ASSERT_NE(meeting, nullptr);
        ASSERT_TRUE(moderator.callback.waitFor([&](const std::vector<Event>& events) {
            return std::any_of(events.begin(), events.end(), [&](const Event& e) {
                return e.name == "onAnnotate" && e.args.at(2) == ownJid &&
                       drawing::decodeMessage(e.args.at(1), drawing::Channel::Annotation).kind ==
                           drawing::Incoming::GetInit;
            });
        }));
        moderator.asModerator([&] { sharer.slotAnnotateGetInit(ownJid); });

        QPointer<QScreenshareWhiteboard> seen;
        ASSERT_TRUE(waitUntil([&] {
            seen = viewerOverlay(&sharer);
            return seen && seen->drawingScene()->items().size() == 2;
        }));
        EXPECT_EQ(seen->geometry(), meeting->frameGeometry());
        moderator.asModerator([&] { velto::test::drag(&sharer, {{100, 100}, {120, 130}}); });
        ASSERT_TRUE(waitUntil([&] { return seen->drawingScene()->items().size() == 3; }));
        QList<QPoint> ends;
        for (QGraphicsItem* item : seen->drawingScene()->items(Qt::AscendingOrder))
            ends << qgraphicsitem_cast<QGraphicsLineItem*>(item)->line().p2().toPoint();
        EXPECT_EQ(ends, (QList<QPoint>{seen->handlePoint({60, 40}), seen->handlePoint({80, 60}),
                                       seen->handlePoint({120, 130})}));

        // Another participant, no moderator, on the same channel: as the
        // server would relay it if it let it through.
        RecordingCallback guestCallback;
        std::unique_ptr<VeltoSdk> guest(static_cast<VeltoSdk*>(::getVeltoInterface()));
        guest->setCallback(&guestCallback);
        const Account bob = server.account("bob");
        ASSERT_EQ(guest->Login(server.host(), bob.userName, bob.password, ""), 0);
        ASSERT_EQ(guest->JoinConference(demo.room, demo.meetPassword), 0);
        const std::string guestJid = guestCallback.events("onLogin").at(0).args[1];
        ASSERT_TRUE(waitUntil([&] {
            const auto entry = CGlobalInstance::user_list.find(CGlobalInstance::getEndpointByJid(guestJid));
            return entry != CGlobalInstance::user_list.end() && !entry->second.isModerator;
        }));
        const auto fromGuest = [&](const std::string& action, const std::string& data) {
            Json::Value message;
            message["type"] = "annotate";
            message["action"] = action;
            message["data"] = data;
            message["from"] = guestJid;
            Json::StreamWriterBuilder compact;
            compact["indentation"] = "";
            return Json::writeString(compact, message);
        };
        const std::string stroke =
            wrapType("Annotate", drawing::StrokeMessage::drawn({5, 5}, {300, 300}, "#ff0000", 8).encode());
        const QRect placed = seen->geometry();
        ASSERT_TRUE(server.pushSignals(ownJid, {fromGuest("create", "640x480"), fromGuest("message", stroke),
                                                fromGuest("message", R"({"type":"Clear Annotate"})"),
                                                fromGuest("destroy", "")}));
        // The moderator's next stroke comes after them.
        moderator.asModerator([&] { velto::test::drag(&sharer, {{200, 200}, {220, 210}}); });
        ASSERT_TRUE(waitUntil([&] { return seen && seen->drawingScene()->items().size() == 4; }));
        EXPECT_EQ(seen->geometry(), placed);
        EXPECT_EQ(viewerOverlay(&sharer), seen.data());

        // The moderator ends it.
        ASSERT_EQ(moderator.sdk->SendAnnotate(drawing::kDestroy, "", "", ""), 0);
        EXPECT_TRUE(waitUntil([&] { return viewerOverlay(&sharer) == nullptr; }));

        guest->LeaveConference();
        leaveAndLogOut();
    }
}

// The replays a guest received on a channel: the distinct bodies of type
// "init", as the data texts carry them.
std::set<std::string> replayed(const RecordingCallback& guest, const char* event)
{
    std::set<std::string> bodies;
    for (const Event& e : guest.events(event)) {
        const drawing::Incoming in =
            drawing::decodeMessage(e.args.at(1), std::string(event) == "onAnnotate" ? drawing::Channel::Annotation
                                                                                  : drawing::Channel::Whiteboard);
        if (e.args.at(0) == "message" && in.kind == drawing::Incoming::DrawStroke &&
            e.args.at(1).find(R"("type":"init")") != std::string::npos)
            bodies.insert(in.stroke.encode());
    }
    return bodies;
}

TEST_F(WhiteboardMeeting, ParticipantsArrivingWithinTheReplayIntervalAllGetTheWholeDrawing)
{
    {
        std::unique_ptr<MainWindow> window;
        ASSERT_NO_FATAL_FAILURE(enterMeeting(window, demo, true));
        const QList<VideoWidget*> meetings = shownWindows<VideoWidget>();
        ASSERT_EQ(meetings.size(), 1);

        // The moderator draws on the whiteboard and over the shared screen
        // before anybody else is there.
        meetings.first()->toolbar()->findChild<QToolButton*>("m_btnWhiteboard")->click();
        ASSERT_NE(window->drawerWhiteboard(), nullptr);
        velto::test::drag(window->drawerWhiteboard()->findChild<QBaseGraphicsView*>("graphicsView")->viewport(),
                          {{10, 10}, {40, 40}, {80, 20}, {120, 60}});
        meetings.first()->slotAnnotate(true);
        QScreenshareWhiteboard* sharer = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* o = qobject_cast<QScreenshareWhiteboard*>(top); o && o->isVisible())
                sharer = o;
        ASSERT_NE(sharer, nullptr);
        velto::test::drag(sharer, {{300, 300}, {350, 320}, {400, 300}});
        ASSERT_EQ(window->drawerWhiteboard()->drawnItems().size(), 3u);
        ASSERT_EQ(sharer->drawnItems().size(), 2u);

        // Alice arrives; her arrival brings both replays.
        RecordingCallback aliceEvents, bobEvents;
        std::unique_ptr<VeltoSdk> aliceSdk(static_cast<VeltoSdk*>(::getVeltoInterface()));
        std::unique_ptr<VeltoSdk> bobSdk(static_cast<VeltoSdk*>(::getVeltoInterface()));
        aliceSdk->setCallback(&aliceEvents);
        bobSdk->setCallback(&bobEvents);
        const Account bob = server.account("bob");
        ASSERT_EQ(aliceSdk->Login(server.host(), alice.userName, alice.password, ""), 0);
        ASSERT_EQ(bobSdk->Login(server.host(), bob.userName, bob.password, ""), 0);
        ASSERT_EQ(aliceSdk->JoinConference(demo.room, demo.meetPassword), 0);
        ASSERT_TRUE(waitUntil([&] {
            return replayed(aliceEvents, "onWhiteBoard").size() == 3 && replayed(aliceEvents, "onAnnotate").size() == 2;
        }));
        // Bob comes right after: his request falls inside the interval of hers.
        ASSERT_EQ(bobSdk->JoinConference(demo.room, demo.meetPassword), 0);
        EXPECT_TRUE(waitUntil([&] { return replayed(bobEvents, "onWhiteBoard").size() == 3; }));
        EXPECT_TRUE(waitUntil([&] { return replayed(bobEvents, "onAnnotate").size() == 2; }));

        aliceSdk->LeaveConference();
        bobSdk->LeaveConference();
        leaveAndLogOut();
    }
}

}  // namespace
