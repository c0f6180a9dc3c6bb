// The meeting window among its own windows as the X server and a window
// manager handle them: the cursor poll (tile hover, the toolbar's return) goes
// on after clicks on the toolbar and its panels and after a dialog closes; the
// statistics panel goes with the pointer; in full screen the toolbar stays
// above the meeting and takes clicks, and it stays while the pointer rests on
// it; the meeting's dialogs open over the meeting, stay above it and come
// without minimise and maximise; the meeting comes back after a whiteboard,
// also when the window manager had restored it from the annotation's minimising;
// the bar stays on screen, and takes clicks, when the window manager minimises
// it along with the meeting.
// Runs on an X server of its own, with openbox and without a window manager
// (VELTO_TEST_WM); pointer and keys go through the X server.
#include "DesktopTestUtil.h"
#include "FakeVeltoInterface.h"
#include "PrivateDisplay.h"
#include "cglobalinstance.h"

#include "callwidget.h"
#include "messagebox.h"
#include "qcallsipwidget.h"
#include "qconferencedelaywidget.h"
#include "qgetmoderatorwidget.h"
#include "qhandsupwidget.h"
#include "qlayoutmanagerwidget.h"
#include "qnicknamewidget.h"
#include "qscreensharewhiteboard.h"
#include "qstaticswidget.h"
#include "screensharewidget.h"
#include "subvideowidget.h"
#include "videocontrolwidget.h"
#include "videowidget.h"
#include "whiteboardmenuwidget.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

using velto::test::clickAt;
using velto::test::FakeVeltoInterface;
using velto::test::movePointer;
using velto::test::stackingOrder;

using velto::test::participant;

namespace {

// How long a reaction to the pointer may take on a loaded machine (the cursor
// poll and the X server's round trips, with the threads waiting for a core);
// where it is lost it never comes.
constexpr int kReactionMs = 10000;

bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}

// The widget's centre where the X server shows it.
QPoint centreOf(const QWidget* widget)
{
    const QWidget* window = widget->window();
    return velto::test::onScreen(window->winId(), widget->mapTo(window, widget->rect().center()));
}

// A click as a user makes it: the pointer comes to rest on the widget first
// (when nothing covers it, the widget then has it), then the button goes down.
void clickOn(QWidget* widget)
{
    const QPoint at = centreOf(widget);
    movePointer(at);
    waitUntil([widget] { return widget->underMouse(); }, kReactionMs);
    clickAt(at);
}

// The title-bar buttons a window asks its window manager for: the Motif hints
// every common window manager reads (openbox alone keeps minimise and maximise
// on any window that may be resized).
struct TitleButtons {
    bool minimise = true;
    bool maximise = true;
    bool close = true;
};

TitleButtons titleButtons(const QWidget* window)
{
    enum : uint32_t { Functions = 1, Decorations = 2 };
    enum : uint32_t { FuncAll = 1, FuncMinimise = 8, FuncMaximise = 16, FuncClose = 32 };
    enum : uint32_t { DecorAll = 1, DecorMinimise = 32, DecorMaximise = 64 };
    TitleButtons buttons;
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    static const char name[] = "_MOTIF_WM_HINTS";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(x, xcb_intern_atom(x, 1, sizeof name - 1, name), nullptr);
    xcb_get_property_reply_t* property =
        atom ? xcb_get_property_reply(x,
                                      xcb_get_property(x, 0, xcb_window_t(window->winId()), atom->atom,
                                                       XCB_GET_PROPERTY_TYPE_ANY, 0, 5),
                                      nullptr)
             : nullptr;
    if (property && xcb_get_property_value_length(property) >= 12) {
        const auto* hints = static_cast<const uint32_t*>(xcb_get_property_value(property));
        if ((hints[0] & Functions) && !(hints[1] & FuncAll)) {
            buttons.minimise = hints[1] & FuncMinimise;
            buttons.maximise = hints[1] & FuncMaximise;
            buttons.close = hints[1] & FuncClose;
        }
        if ((hints[0] & Decorations) && !(hints[2] & DecorAll)) {
            buttons.minimise = buttons.minimise && (hints[2] & DecorMinimise);
            buttons.maximise = buttons.maximise && (hints[2] & DecorMaximise);
        }
    }
    free(property);
    free(atom);
    xcb_disconnect(x);
    return buttons;
}

// Whether the X server shows the window now (mapped, not iconified).
bool viewable(const QWidget* window)
{
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
        x, xcb_get_window_attributes(x, xcb_window_t(window->winId())), nullptr);
    const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    free(attributes);
    xcb_disconnect(x);
    return shown;
}

// The state the window manager gives the window (ICCCM WM_STATE): -1 while it
// has none (unmanaged or withdrawn).
enum { NormalState = 1, IconicState = 3 };
int wmState(const QWidget* window)
{
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    static const char name[] = "WM_STATE";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(x, xcb_intern_atom(x, 1, sizeof name - 1, name), nullptr);
    xcb_get_property_reply_t* property =
        atom ? xcb_get_property_reply(
                   x, xcb_get_property(x, 0, xcb_window_t(window->winId()), atom->atom, atom->atom, 0, 2), nullptr)
             : nullptr;
    const int state = property && xcb_get_property_value_length(property) >= 4
                          ? int(*static_cast<const uint32_t*>(xcb_get_property_value(property)))
                          : -1;
    free(property);
    free(atom);
    xcb_disconnect(x);
    return state;
}

// Keys as the X server delivers them to the window that has its focus.
void xdotoolKey(const char* key)
{
    QProcess::execute("xdotool", {"key", key});
}

class MeetingWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        velto::test::resetGlobalState();
        CGlobalInstance::veltoSdk = &sdk;
        sdk.moderator = true;
        CGlobalInstance::video_devices = sdk.cameras;
        CGlobalInstance::audio_record_devices = sdk.microphones;
        CGlobalInstance::audio_playout_devices = sdk.speakers;
        ConferenceInfo& conference = CGlobalInstance::conferenceInfo;
        conference.room = "10000001";
        conference.width = 1280;
        conference.resolution = 720;
        conference.maxViewNum = 4;
        conference.withAudio = conference.withVideo = true;
        CGlobalInstance::userInfo.myJid = "me@127.0.0.1/pc-me";
        CGlobalInstance::userInfo.mUserName = "Me";
        CGlobalInstance::isJoinConference = true;
        CGlobalInstance::updateUserList(participant("a@127.0.0.1/pc-a", "Alice", "2", "La"));
        CGlobalInstance::updateUserList(participant("b@127.0.0.1/web-b", "Bob", "3", "Lb"));
    }
    void TearDown() override
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget != video && widget->isVisible() && widget->testAttribute(Qt::WA_DeleteOnClose))
                widget->close();
        delete video.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        CGlobalInstance::veltoSdk = nullptr;
    }

    // The meeting window, active, with Alice and Bob in the strip.
    void open()
    {
        video = new VideoWidget();
        video->showWidget();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(video, 5000));
        video->slotShowSubWidget("me@127.0.0.1/pc-me", false, "1", 0, "pc-me_1,pc-a_2,web-b_3");
        video->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(video, 5000));
        ASSERT_TRUE(waitUntil([&] { return video->toolbar()->isVisible(); }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(video->toolbar(), 5000));
    }
    SubVideoWidget* tileOf(const std::string& jid) const
    {
        for (SubVideoWidget* tile : video->tiles())
            if (tile->isVisible() && tile->getUserJid() == jid)
                return tile;
        return nullptr;
    }
    QToolButton* button(const char* name) const { return video->toolbar()->findChild<QToolButton*>(name); }
    // The pointer moves over the meeting window, which brings the bar back.
    // Aimed once the window is where it stays: restored from minimised, the
    // window manager still moves it into place for a while, and a pointer
    // aimed at it meanwhile lands beside it. Each time through points of its
    // own: the cursor poll takes a pointer where it last saw it as resting.
    void showToolbar()
    {
        ASSERT_TRUE(waitUntil([&] { return inPlace(); }, kReactionMs))
            << "the meeting window did not come to rest where the program has it";
        const QPoint own = QPoint(6, 4) * ++pointerRounds;
        movePointer(middleOfTheVideo() + own);
        QTest::qWait(100);
        movePointer(middleOfTheVideo() + own + QPoint(20, 20));
        ASSERT_TRUE(waitUntil([&] { return video->toolbar()->isVisible(); }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(video->toolbar(), 5000));
        QTest::qWait(300);
    }
    // Whether the X server shows the meeting window where the program has it
    // (and where its cursor poll looks for the pointer).
    bool inPlace() const
    {
        return velto::test::onScreen(video->winId(), QPoint(0, 0)) == video->geometry().topLeft();
    }
    // A point of the main view that no tile, no name and no panel covers.
    QPoint middleOfTheVideo() const
    {
        const QWidget* view = video->findChild<QWidget*>("videoWidget");
        return velto::test::onScreen(video->winId(), view->mapTo(video, QPoint(view->width() / 2, view->height() / 3)));
    }
    // The statistics panel opens over the tile once the pointer rests on it.
    bool hoverShowsStatistics(const std::string& jid)
    {
        SubVideoWidget* tile = tileOf(jid);
        if (!tile)
            return false;
        movePointer(centreOf(tile));
        QStaticsWidget* panel = video->staticsWidget();
        return waitUntil([&] { return panel->isVisible() && panel->getUserJid() == jid; }, kReactionMs);
    }
    template <typename T>
    T* shown() const
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<T*>(widget); found && found->isVisible())
                return found;
        return nullptr;
    }

    FakeVeltoInterface sdk;
    QPointer<VideoWidget> video;
    int pointerRounds = 0;
};

TEST_F(MeetingWindows, HoverGoesOnAfterClicksOnTheToolbarAndItsPanels)
{
    open();
    clickOn(button("m_btnPatipants"));
    ASSERT_TRUE(waitUntil([&] { return video->findChild<QWidget*>("m_infoWidget")->isVisible(); }))
        << "the click did not reach the toolbar";
    QTest::qWait(600);  // longer than the X focus hand-over takes
    EXPECT_TRUE(hoverShowsStatistics("a@127.0.0.1/pc-a")) << "the cursor poll stopped after a toolbar click";

    // A click on one of the toolbar's call panels, then the next tile.
    auto* panel = new CallWidget("sip:1234@127.0.0.1", nullptr);
    video->toolbar()->placeCallPanel(panel);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel, 5000));
    clickOn(panel->findChild<QLabel*>("lblSipNumber"));
    QTest::qWait(600);
    EXPECT_TRUE(hoverShowsStatistics("b@127.0.0.1/web-b")) << "the cursor poll stopped after a click on a call panel";
}

TEST_F(MeetingWindows, TheToolbarComesBackAfterTheSharePickerCloses)
{
    open();
    clickOn(button("m_btnShare"));
    ASSERT_TRUE(waitUntil([&] { return shown<ScreenShareWidget>() != nullptr; }));
    ScreenShareWidget* picker = shown<ScreenShareWidget>();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker, 5000));
    video->isVisibleControlWidget(false);  // the bar hid itself meanwhile
    clickOn(picker->findChild<QPushButton*>("btnScreenCancel"));
    ASSERT_TRUE(waitUntil([&] { return shown<ScreenShareWidget>() == nullptr; }));
    QTest::qWait(600);
    movePointer(velto::test::onScreen(video->winId(), QPoint(300, 200)));
    QTest::qWait(100);
    movePointer(velto::test::onScreen(video->winId(), QPoint(320, 220)));
    EXPECT_TRUE(waitUntil([&] { return video->toolbar()->isVisible(); }, kReactionMs))
        << "moving the pointer does not bring the toolbar back";
    EXPECT_TRUE(hoverShowsStatistics("a@127.0.0.1/pc-a"));
}

TEST_F(MeetingWindows, InFullScreenTheToolbarStaysAboveAndTakesClicks)
{
    open();
    clickOn(button("m_btnFullScreen"));
    // (Without a window manager nobody resizes a window to the screen.)
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const bool managed = !velto::test::windowManagerName().empty();
    ASSERT_TRUE(waitUntil([&] { return video->isFullScreen() && (!managed || video->geometry() == screen); }));
    QTest::qWait(300);
    movePointer(screen.center());
    ASSERT_TRUE(waitUntil([&] { return video->toolbar()->isVisible(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(video->toolbar(), 5000));
    QTest::qWait(300);
    clickOn(button("m_btnChat"));
    EXPECT_TRUE(waitUntil([&] { return video->findChild<QWidget*>("chatWidget")->isVisible(); }))
        << "the toolbar lies behind the full-screen meeting";
}

TEST_F(MeetingWindows, TheMeetingsDialogsGoWithoutMinimiseAndMaximise)
{
    struct Case {
        const char* name;
        std::function<QWidget*()> make;
        bool minimise;
    };
    const Case cases[] = {
        {"screen share", [] { return new ScreenShareWidget(0, nullptr); }, false},
        {"layout manager", [] { return new QLayoutManagerWidget(nullptr); }, false},
        {"call out", [] { return new QCallSipWidget(0, nullptr); }, false},
        {"hands up", [] { return new QHandsUpWidget(nullptr); }, true},
        {"moderator claim", [] { return new QGetModeratorWidget(nullptr); }, false},
        {"conference delay", [] { return new QConferenceDelayWidget(nullptr); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<QWidget> dialog = c.make();
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, 5000));
        const TitleButtons buttons = titleButtons(dialog);
        EXPECT_EQ(buttons.minimise, c.minimise);
        EXPECT_FALSE(buttons.maximise);
        EXPECT_TRUE(buttons.close);
        dialog->close();
        delete dialog.data();
    }
}

TEST_F(MeetingWindows, TheStatisticsPanelGoesWhenThePointerLeavesItsTileOrName)
{
    open();
    QStaticsWidget* panel = video->staticsWidget();
    ASSERT_TRUE(video->nicknameWidget()->isVisible());
    const struct {
        const char* what;
        QWidget* on;
    } cases[] = {
        {"a strip tile", tileOf("a@127.0.0.1/pc-a")},
        {"the main view's name", video->nicknameWidget()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.on, nullptr);
        movePointer(centreOf(c.on));
        ASSERT_TRUE(waitUntil([&] { return panel->isVisible(); }, kReactionMs));
        QTest::qWait(1500);
        EXPECT_TRUE(panel->isVisible()) << "the panel went while the pointer rested there";
        const QPoint middle = middleOfTheVideo();
        ASSERT_FALSE(panel->frameGeometry().contains(middle));
        movePointer(middle);
        EXPECT_TRUE(waitUntil([&] { return !panel->isVisible(); }, kReactionMs)) << "the panel stays over the video";
    }
}

TEST_F(MeetingWindows, TheToolbarStaysWhileThePointerRestsOnIt)
{
    open();
    // The bar over the meeting window, as in full screen or with the window at
    // the top of the screen; the bar's auto-hide sooner than the ten seconds.
    video->move(0, 0);
    ASSERT_TRUE(waitUntil([&] { return video->frameGeometry().contains(video->toolbar()->geometry().center()); }));
    video->findChild<QTimer*>("controlBarHideTimer")->setInterval(300);
    movePointer(centreOf(button("m_btnChat")));
    QTest::qWait(2000);  // several polls and auto-hide ticks with the pointer at rest
    ASSERT_TRUE(video->toolbar()->isVisible()) << "the bar hid under the resting pointer";
    clickOn(button("m_btnChat"));
    EXPECT_TRUE(waitUntil([&] { return video->findChild<QWidget*>("chatWidget")->isVisible(); }));
}

TEST_F(MeetingWindows, AHiddenBarComesBackWhereItLives)
{
    open();
    // The meeting window clear of the bar's place at the top of the screen.
    video->move(200, 300);
    ASSERT_TRUE(waitUntil([&] { return !video->frameGeometry().intersects(video->toolbar()->geometry()); }));
    video->isVisibleControlWidget(false);  // the bar hid after ten seconds of stillness
    movePointer(video->toolbar()->geometry().center());
    ASSERT_TRUE(waitUntil([&] { return video->toolbar()->isVisible(); }, kReactionMs))
        << "the bar stays away where the user looks for it";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(video->toolbar(), 5000));
    QTest::qWait(300);
    clickOn(button("m_btnChat"));
    EXPECT_TRUE(waitUntil([&] { return video->findChild<QWidget*>("chatWidget")->isVisible(); }));
}

TEST_F(MeetingWindows, TheLayoutManagerStaysAboveTheMeetingAfterAChoice)
{
    open();
    clickOn(button("m_btnLayout"));
    ASSERT_TRUE(waitUntil([&] { return shown<QLayoutManagerWidget>() != nullptr; }));
    QLayoutManagerWidget* dialog = shown<QLayoutManagerWidget>();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, 5000));
    QTest::qWait(300);
    auto above = [&] { return stackingOrder(dialog->winId()) > stackingOrder(video->winId()); };
    ASSERT_TRUE(above());
    const QList<QComboBox*> combos = dialog->findChildren<QComboBox*>();
    ASSERT_GE(combos.size(), 2);
    QComboBox* slot = combos[1];

    // By mouse: the list opens and another name in it is clicked.
    const int before = slot->currentIndex();
    clickOn(slot);
    ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() != nullptr; }));
    QAbstractItemView* list = slot->view();
    ASSERT_TRUE(waitUntil([&] { return list->isVisible(); }));
    QTest::qWait(300);
    const int choice = before == 2 ? 1 : 2;
    QWidget* viewport = list->viewport();
    clickAt(velto::test::onScreen(viewport->window()->winId(),
                                  viewport->mapTo(viewport->window(),
                                                  list->visualRect(list->model()->index(choice, 0)).center())));
    ASSERT_TRUE(waitUntil([&] { return slot->currentIndex() == choice; })) << "the click did not choose";
    QTest::qWait(1000);
    EXPECT_TRUE(above()) << "the meeting window came in front after a choice by mouse";

    // By keyboard: the next name with an arrow key.
    ASSERT_TRUE(waitUntil([&] { return slot->hasFocus() && dialog->isActiveWindow(); }))
        << "the dialog lost the keyboard";
    xdotoolKey(choice == 2 ? "Up" : "Down");
    ASSERT_TRUE(waitUntil([&] { return slot->currentIndex() != choice; })) << "the key did not choose";
    QTest::qWait(1000);
    EXPECT_TRUE(above()) << "the meeting window came in front after a choice by keyboard";
}

TEST_F(MeetingWindows, TheMeetingsDialogsOpenOverTheMeeting)
{
    open();
    VideoControlWidget* bar = video->toolbar();
    const struct {
        const char* what;
        std::function<void()> request;
    } cases[] = {
        {"layout manager", [bar] { emit bar->sigLayoutManager(); }},
        {"hands-up list", [bar] { emit bar->sigHandsUpList(); }},
        {"share picker", [bar] { emit bar->sigShareStream(true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.request();
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, 5000));
        QTest::qWait(300);
        const QPoint dialogCentre = velto::test::onScreen(dialog->winId(), dialog->rect().center());
        const QPoint meetingCentre = velto::test::onScreen(video->winId(), video->rect().center());
        // (A window manager's frames move either centre a little.)
        EXPECT_LE((dialogCentre - meetingCentre).manhattanLength(), 60)
            << "dialog at " << dialogCentre.x() << "," << dialogCentre.y() << ", meeting at " << meetingCentre.x()
            << "," << meetingCentre.y();
        dialog->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(MeetingWindows, TheMeetingComesBackWhenTheWhiteboardCloses)
{
    // The way a user goes: a share of the whole screen, annotated (which
    // minimises the meeting window), the annotation left, the meeting window
    // brought back from outside the program, the share stopped, a whiteboard
    // opened and closed.
    open();
    const bool managed = !velto::test::windowManagerName().empty();
    showToolbar();
    clickOn(button("m_btnShare"));
    ASSERT_TRUE(waitUntil([&] { return shown<ScreenShareWidget>() != nullptr; }));
    ScreenShareWidget* picker = shown<ScreenShareWidget>();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker, 5000));
    auto* screens = picker->findChild<QListWidget*>("screenListWidget");
    ASSERT_GT(screens->count(), 0);
    clickOn(screens->itemWidget(screens->item(0)));
    auto* share = picker->findChild<QPushButton*>("btnScreenShare");
    ASSERT_TRUE(waitUntil([&] { return share->isEnabled(); })) << "the click chose no screen";
    clickOn(share);
    ASSERT_TRUE(waitUntil([&] { return video->toolbar()->isSharing() && button("m_btnAnnotate")->isVisible(); }));

    showToolbar();
    clickOn(button("m_btnAnnotate"));
    ASSERT_TRUE(waitUntil([&] { return shown<QScreenshareWhiteboard>() != nullptr; }));
    QPointer<QScreenshareWhiteboard> overlay = shown<QScreenshareWhiteboard>();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay->toolMenu(), 5000));
    // The window manager iconifies the meeting window, and the program hears it.
    ASSERT_TRUE(waitUntil([&] { return video->isMinimized() && (!managed || wmState(video) == IconicState); }));
    QTest::qWait(300);
    clickOn(overlay->toolMenu()->findChild<QToolButton*>("btnExit"));
    ASSERT_TRUE(waitUntil([&] { return overlay.isNull() || !overlay->isVisible(); }));

    // Back from outside the program: openbox restores the window on the
    // request of a task bar or pager (_NET_ACTIVE_WINDOW).
    if (managed)
        QProcess::execute("xdotool", {"windowactivate", QString::number(video->winId())});
    else
        video->showNormal();
    ASSERT_TRUE(waitUntil([&] { return viewable(video) && !video->isMinimized(); }))
        << "the program did not follow the restore";

    // The whiteboard is refused while a share runs: the share stops first.
    showToolbar();
    clickOn(button("m_btnShare"));
    ASSERT_TRUE(waitUntil([&] { return shown<MessageBox>() != nullptr; }));
    MessageBox* stop = shown<MessageBox>();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(stop, 5000));
    clickOn(stop->findChild<QPushButton*>("btnOK"));
    ASSERT_TRUE(waitUntil([&] { return !video->toolbar()->isSharing(); }));

    showToolbar();
    clickOn(button("m_btnWhiteboard"));
    ASSERT_TRUE(waitUntil([&] { return !video->isVisible(); })) << "the whiteboard did not open";
    ASSERT_TRUE(waitUntil([&] { return video->toolbar()->isVisible(); }));
    QTest::qWait(300);
    clickOn(button("m_btnWhiteboard"));
    ASSERT_TRUE(waitUntil([&] { return shown<MessageBox>() != nullptr; }));
    MessageBox* question = shown<MessageBox>();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(question, 5000));
    clickOn(question->findChild<QPushButton*>("btnOK"));
    EXPECT_TRUE(waitUntil([&] { return viewable(video) && !video->isMinimized(); }))
        << "the meeting stays minimised after the whiteboard";
    QTest::qWait(300);  // a window manager that maps it iconic says so by now
    EXPECT_TRUE(viewable(video));
    EXPECT_NE(wmState(video), IconicState);
}

TEST_F(MeetingWindows, TheMeetingComesBackWhereTheUserLeftIt)
{
    open();
    // Moved from outside the program, as a drag on the window manager's
    // title bar does: the program never placed it there itself.
    QProcess::execute("xdotool", {"windowmove", QString::number(video->winId()), "260", "170"});
    ASSERT_TRUE(waitUntil([&] { return video->geometry().topLeft() == QPoint(260, 170); }));
    QTest::qWait(300);
    const QPoint before = velto::test::onScreen(video->winId(), QPoint(0, 0));

    video->slotShowWidget(false);  // a whiteboard replaces the meeting window
    ASSERT_TRUE(waitUntil([&] { return !viewable(video); }));
    QTest::qWait(300);
    video->slotShowWidget(true);
    ASSERT_TRUE(waitUntil([&] { return viewable(video); }));
    QTest::qWait(300);
    const QPoint after = velto::test::onScreen(video->winId(), QPoint(0, 0));
    EXPECT_LE((after - before).manhattanLength(), 2)
        << "left at " << before.x() << "," << before.y() << ", back at " << after.x() << "," << after.y();
}

TEST_F(MeetingWindows, TheFirstClickAfterAnnotateCounts)
{
    open();
    enum First { Stroke, Colour, Exit };
    const struct {
        const char* what;
        First first;
    } cases[] = {{"a stroke", Stroke}, {"a colour", Colour}, {"the exit button", Exit}};
    video->slotAddSecondStream("share-1");  // a share runs: the bar offers Annotate
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(showToolbar());
        clickOn(button("m_btnAnnotate"));
        ASSERT_TRUE(waitUntil([&] { return shown<QScreenshareWhiteboard>() != nullptr; }));
        QPointer<QScreenshareWhiteboard> overlay = shown<QScreenshareWhiteboard>();
        ASSERT_TRUE(overlay);
        WhiteboardMenuWidget* menu = overlay->toolMenu();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay, 5000));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu, 5000));
        ASSERT_TRUE(waitUntil([&] { return video->isMinimized(); }));
        QTest::qWait(300);
        switch (c.first) {
        case Stroke: {
            // The pointer comes from the bar and rests a moment, as a hand does.
            const QPoint from = overlay->geometry().center();
            movePointer(from);
            QTest::qWait(300);
            velto::test::pressAt(from);
            for (int step = 1; step <= 5; ++step) {
                QTest::qWait(30);
                movePointer(from + QPoint(20 * step, 5 * step));
            }
            velto::test::release();
            EXPECT_TRUE(waitUntil([&] { return !overlay->drawnItems().empty(); }, kReactionMs))
                << "the first stroke was not drawn";
            break;
        }
        case Colour: {
            QSignalSpy chosen(menu, &WhiteboardMenuWidget::sigColor);
            clickOn(menu->findChild<QToolButton*>("btnRed"));
            EXPECT_TRUE(waitUntil([&] { return chosen.count() == 1; }, kReactionMs))
                << "the first click chose no colour";
            break;
        }
        case Exit:
            clickOn(menu->findChild<QToolButton*>("btnExit"));
            EXPECT_TRUE(waitUntil([&] { return overlay.isNull() || !overlay->isVisible(); }, kReactionMs))
                << "the first click did not end the annotation";
            break;
        }
        if (overlay && overlay->isVisible()) {
            video->slotAnnotate(false);
            video->toolbar()->showAnnotate(false);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        video->showNormal();
        video->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return viewable(video) && video->isActiveWindow(); }));
    }
}

TEST_F(MeetingWindows, AnnotateTakesTheFirstClickAfterTheAnnotationEnds)
{
    // The window manager minimises the bar along with the meeting window, its
    // transient parent, when a minimising reaches it after the bar came back
    // over the annotation (on a loaded machine the annotation's own does, now
    // and then). Asked to minimise the bar itself, openbox minimises the
    // meeting's family the same way, every round.
    if (velto::test::windowManagerName().empty())
        GTEST_SKIP() << "nobody minimises a window without a window manager";
    open();
    video->slotAddSecondStream("share-1");  // a share runs: the bar offers Annotate
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        showToolbar();
        clickOn(button("m_btnAnnotate"));
        ASSERT_TRUE(waitUntil([&] { return shown<QScreenshareWhiteboard>() != nullptr; }));
        QPointer<QScreenshareWhiteboard> overlay = shown<QScreenshareWhiteboard>();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay->toolMenu(), 5000));
        ASSERT_TRUE(waitUntil([&] { return wmState(video) == IconicState; }));
        // The pointer at the bar's place brings it back over the annotation.
        movePointer(video->toolbar()->geometry().center() + QPoint(0, 5));
        ASSERT_TRUE(waitUntil([&] { return viewable(video->toolbar()); }));
        QProcess::execute("xdotool", {"windowminimize", QString::number(video->toolbar()->winId())});
        EXPECT_TRUE(waitUntil([&] { return wmState(video->toolbar()) != IconicState && viewable(video->toolbar()); }))
            << "the bar stays minimised with the meeting";
        QTest::qWait(300);
        EXPECT_EQ(wmState(video), IconicState) << "the meeting came back over the annotation";

        clickOn(overlay->toolMenu()->findChild<QToolButton*>("btnExit"));
        ASSERT_TRUE(waitUntil([&] { return overlay.isNull() || !overlay->isVisible(); }));
        movePointer(video->toolbar()->geometry().center() + QPoint(0, 5));
        // The bar's return, at the cursor poll's pace.
        ASSERT_TRUE(waitUntil([&] { return video->toolbar()->isVisible() && viewable(video->toolbar()); },
                              kReactionMs));
        QTest::qWait(300);
        clickOn(button("m_btnAnnotate"));
        EXPECT_TRUE(waitUntil([&] { return shown<QScreenshareWhiteboard>() != nullptr; }, kReactionMs))
            << "the first click on Annotate after its end was lost";
        if (QScreenshareWhiteboard* again = shown<QScreenshareWhiteboard>()) {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(again->toolMenu(), 5000));
            QTest::qWait(300);
            clickOn(again->toolMenu()->findChild<QToolButton*>("btnExit"));
            ASSERT_TRUE(waitUntil([&] { return shown<QScreenshareWhiteboard>() == nullptr; }));
        }
        QProcess::execute("xdotool", {"windowactivate", QString::number(video->winId())});
        ASSERT_TRUE(waitUntil([&] { return viewable(video) && !video->isMinimized(); }));
    }
}

}  // namespace
