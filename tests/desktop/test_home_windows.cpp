// The home pages' windows with the recording SDK: the ring-call dispatch and
// its call book, the call windows and the ring tone, the recent calls and the
// contacts' presence, the reservation form's edit and retry, the add-contact
// dialog and the details popups.
#include "AppTestSupport.h"
#include "DesktopTestUtil.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "Base/contactitem.h"
#include "Base/qbasecontactswidget.h"
#include "Base/recentsitem.h"
#include "Dialogs/addcontactswidget.h"
#include "Dialogs/calendarwidget.h"
#include "Dialogs/detailreservationwidget.h"
#include "Dialogs/reservationmeetwidget.h"
#include "Dialogs/ringcallwidget.h"
#include "Dialogs/ringingwidget.h"
#include "Home/meetingentry.h"
#include "Tools/musicplayer.h"

using namespace velto::test;

namespace {

constexpr char kOwnJid[] = "u1@msg.example/pc1";
// The capital B is deliberate. Rows still come out as "bob", and messages from "bob@…/phone" or
// "BOB@…/pc7" are treated as the same caller.
constexpr char kBob[] = "Bob@msg.example/pc7";

// A logged-in user, Alice Demo, whose own meeting room is "123456789". Each test starts with no
// recent rows.
class HomeCalls : public AppTest {
protected:
    // The window must exist before the login globals are set and before its signals are emitted.
    void SetUp() override
    {
        AppTest::SetUp();
        makeWindow();
        // Ring-call messages are ignored when isLogin is false (see
        // NoRingCallActsForAUserWhoIsNotLoggedIn), so this line is what lets the other tests react
        // at all.
        CGlobalInstance::isLogin = true;
        CGlobalInstance::userInfo.myJid = kOwnJid;
        CGlobalInstance::userInfo.mUserName = "Alice Demo";
        // Sets the own room number. recents() reads rows under this number, and an outgoing call
        // sends it in its "join".
        emit window->sigSetConferenceInfo("123456789");
        // Recent rows persist in the database, so they are dropped here so that each test counts
        // only its own rows.
        Sqlite3::instance()->deleteRecents();
    }

    // Delivers a ring-call message the way the SDK would, always with the nickname "Bob Martin".
    // isCaller = 1 marks a message from the party that placed the call, so "reject" with isCaller
    // = 1 is the caller withdrawing.
    void ring(const std::string& from, const std::string& type, int callType = 0, int isCaller = 0,
              const std::string& room = "")
    {
        emit window->sigRingCall(from, type, room, "Bob Martin", callType, isCaller, "");
        // Lets queued work triggered by the signal run before the test asserts.
        QCoreApplication::processEvents();
    }

    // Returns the rows stored under the own room "123456789", which is where every row in these
    // tests lands.
    std::vector<RECENTITEM> recents()
    {
        std::vector<RECENTITEM> rows;
        Sqlite3::instance()->getRecentsTable(rows, "123456789");
        return rows;
    }

    // Collects the SendRingCall messages this device sent with the given type. args[0] is the
    // peer, args[1] the type, then the room, the own name, the call type and the caller flag.
    std::vector<SdkCall> sends(const std::string& type)
    {
        std::vector<SdkCall> found;
        for (const SdkCall& call : sdk.calls())
            if (call.name == "SendRingCall" && call.args.at(1) == type)
                found.push_back(call);
        return found;
    }
};

}  // namespace

// While this device is in a meeting, an invite is answered "busy". The reply echoes the room "777"
// and shows no window. It leaves one row for Bob with duration 0.
TEST_F(HomeCalls, InviteDuringAMeetingIsAnsweredBusyAndEndsAsOneUnansweredRow)
{
    CGlobalInstance::isJoinConference = true;
    ring(kBob, "invite", 0, 0, "777");
    ASSERT_EQ(sends("busy").size(), 1u);
    EXPECT_EQ(sends("busy")[0].args, (Args{kBob, "busy", "777", "Bob Martin", "0", "0", "", ""}));
    EXPECT_TRUE(shownWindows<RingCallWidget>().isEmpty());
    ASSERT_EQ(recents().size(), 1u);
    EXPECT_EQ(recents()[0].userid, "bob");
    EXPECT_EQ(recents()[0].duration, 0);
    // calltype is 0 on the rows of incoming calls and 1 on those of outgoing calls throughout
    // these tests, answered or not.
    EXPECT_EQ(recents()[0].calltype, 0);
}

// A ring-call message that reaches a session already dropped (it was on its
// way when the session ended) acts on nothing.
TEST_F(HomeCalls, NoRingCallActsForAUserWhoIsNotLoggedIn)
{
    CGlobalInstance::isLogin = false;
    // Drops the calls recorded during SetUp, so the check further down sees only what the six
    // messages caused.
    sdk.clear();
    for (const char* type : {"invite", "accept", "reject", "busy", "join", "processed"})
        ring(kBob, type, 0, 0, "777");
    EXPECT_TRUE(shownWindows<RingCallWidget>().isEmpty());
    EXPECT_TRUE(shownMessages().isEmpty()) << shownMessages().join("|").toStdString();
    // The streamed name is evaluated only when the expectation fails, which is exactly when the
    // list is non-empty.
    EXPECT_TRUE(sdk.calls().empty()) << sdk.calls().front().name;
    // A "join" did not put this device into a meeting.
    EXPECT_FALSE(CGlobalInstance::isJoinConference);
    EXPECT_TRUE(recents().empty());
}

TEST_F(HomeCalls, OneIncomingWindowPerCallerAndWithdrawalClosesOnlyThatCallersWindow)
{
    ring(kBob, "invite");
    // A second invite from the same caller while its window is open adds no window.
    ring(kBob, "invite");
    ring("carol@msg.example/pc2", "invite", 1);
    ASSERT_EQ(shownWindows<RingCallWidget>().size(), 2);
    // The tone is shared by all incoming windows. MusicPlayer counts plays (see the RingTone
    // test), so it keeps sounding while any window rings.
    EXPECT_TRUE(MusicPlayer::Instance()->isActive());

    // Bob withdraws his call.
    ring(kBob, "reject", 0, 1);
    // Closed windows are deleted later. Running the deferred deletes means only live windows are
    // counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QList<RingCallWidget*> left = shownWindows<RingCallWidget>();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0]->callerJid(), "carol@msg.example/pc2");
    // Carol's window still rings, so the play count stays above zero.
    EXPECT_TRUE(MusicPlayer::Instance()->isActive());
    ASSERT_EQ(recents().size(), 1u);
    EXPECT_EQ(recents()[0].userid, "bob");

    // Closing the last ringing window brings the count to exactly 0. Two plays and two stops leave
    // nothing pending.
    left[0]->findChild<QToolButton*>("btnClose")->click();
    EXPECT_FALSE(MusicPlayer::Instance()->isActive());
    EXPECT_EQ(MusicPlayer::Instance()->count(), 0);
}

// callType 1 is titled as audio; 0 and 2 are titled as video.
TEST_F(HomeCalls, IncomingWindowIsTitledWithTheCallerAndTheKindOfCallAsPlainText)
{
    const struct {
        int callType;
        const char* nickname;
        const char* title;
    } cases[] = {
        {1, "Bob Martin", "Bob Martin Audio call"},
        {0, "Bob Martin", "Bob Martin Video call"},
        {2, "Bob Martin", "Bob Martin Video call"},
        // Short enough for the window: longer names are cut short (see the outside-text table).
        {0, "<i>Bo</i> [*]", "<i>Bo</i> [*] Video call"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Each window is a local on the stack, destroyed at the end of its iteration.
        RingCallWidget call(kBob, "", c.callType, c.nickname, "");
        call.show();
        auto* label = call.findChild<QLabel*>("lblRingTitle");
        EXPECT_EQ(label->text(), c.title);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        ASSERT_NE(call.windowHandle(), nullptr);
        EXPECT_EQ(call.windowHandle()->title(), c.title) << "as the task bar shows it";
    }
}

// Twenty rows force the scroll bar to appear. The checks then make sure that no row, or any part
// of a row, reaches under the bar.
TEST_F(HomeCalls, RecentRowsStayWholeBesideTheScrollBar)
{
    window->show();
    // Opens the Recents page the way a click on its label would.
    QMetaObject::invokeMethod(window->findChild<QObject*>("lblRecents"), "clicked");
    // Calls that end while the window is hidden (in a meeting) add rows too.
    for (int i = 0; i < 20; ++i) {
        RECENTITEM call;
        call.room = "123456789";
        call.userid = QString("user%1").arg(i);
        call.username = QString("User %1").arg(i);
        call.calltype = i % 2;
        // Rows 6 to 15 are added while the window is hidden, which covers rows laid out without
        // being shown.
        window->slotUpdateRecentItem(call);
        if (i == 5)
            window->hide();
        if (i == 15)
            window->show();
    }
    auto* list = window->findChild<QListWidget*>("recentsListWidget");
    QCoreApplication::processEvents();
    ASSERT_TRUE(list->verticalScrollBar()->isVisible());
    // Returns the x of a part's last pixel column in viewport coordinates. A value of at most
    // viewRight means the part ends before the scroll bar.
    const auto rightEdge = [&](QWidget* row, const char* name) {
        auto* part = row->findChild<QWidget*>(name);
        return part->mapTo(list->viewport(), QPoint(part->width() - 1, 0)).x();
    };
    const int viewRight = list->viewport()->rect().right();
    for (int i = 0; i < list->count(); ++i) {
        SCOPED_TRACE(i);
        auto* row = qobject_cast<RecentsItem*>(list->itemWidget(list->item(i)));
        EXPECT_LE(row->mapTo(list->viewport(), QPoint(row->width() - 1, 0)).x(), viewRight);
        EXPECT_LE(rightEdge(row, "lblRecentsInOut"), viewRight);
        // Under the pointer of an online row the call buttons take their place.
        row->isBtnVisible(true);
        // Recomputes the layout now, so that btnVideo has its new geometry before it is measured.
        row->layout()->activate();
        EXPECT_LE(rightEdge(row, "btnVideo"), viewRight);
    }
}

// The row's userid is "Bob" while the contact's id is "bob", so presence is matched without regard
// to case.
TEST_F(HomeCalls, RecentRowsShowPresenceWithoutTheContactsPage)
{
    window->show();
    QMetaObject::invokeMethod(window->findChild<QObject*>("lblRecents"), "clicked");
    RECENTITEM call;
    call.room = "123456789";
    call.userid = "Bob";
    call.username = "Bob Martin";
    window->slotUpdateRecentItem(call);
    auto* list = window->findChild<QListWidget*>("recentsListWidget");
    ASSERT_EQ(list->count(), 1);
    auto* row = qobject_cast<RecentsItem*>(list->itemWidget(list->item(0)));
    ASSERT_FALSE(row->isOnline());
    // The contact list the page asked for arrives: Bob is on line.
    conference_contacts contacts;
    conference_contact bob;
    bob.mUserId = "bob";
    bob.userName = "Bob Martin";
    bob.onLine = true;
    contacts.list.push_back(bob);
    // Delivers the contact list without opening the Contacts page.
    emit window->sigGetContacts(contacts);
    EXPECT_TRUE(row->isOnline()) << "the row stays grey until the Contacts page opens";
}

// Only Bob's first invite is genuine. Every other message below must leave no trace: no
// "processed", no row, no meeting, no second window, no 600109 notice and no answerUserId.
TEST_F(HomeCalls, ForgedMessagesChangeNothing)
{
    // Bob's invite is the one genuine message here.
    ring(kBob, "invite");
    // "join" from a caller whose call this device never accepted.
    ring("mallory@msg.example/x", "join", 0, 0, "666");
    // "processed" from somebody else's account.
    ring("mallory@msg.example/x", "processed");
    // "accept" for a call this device never placed.
    ring("mallory@msg.example/x", "accept");
    // "busy" and refusals of a call this device never placed, a withdrawal of a
    // call that never rang here; the ringing caller's own "busy" or refusal.
    ring("mallory@msg.example/x", "busy");
    ring("mallory@msg.example/x", "reject");
    // This "reject" comes with isCaller = 1, yet Mallory's call never rang here.
    ring("mallory@msg.example/x", "reject", 0, 1);
    // These messages come from the ringing caller himself, and they leave Bob's window open.
    ring(kBob, "busy");
    ring(kBob, "reject");
    EXPECT_TRUE(sends("processed").empty());
    EXPECT_TRUE(recents().empty());
    EXPECT_EQ(sdk.count("JoinConference"), 0);
    EXPECT_EQ(sdk.count("CreateConference"), 0);
    EXPECT_EQ(shownWindows<RingCallWidget>().size(), 1);
    // 600109 is the notice that ProcessedFromTheOwnAccountClosesEveryIncomingWindow expects
    // exactly once.
    EXPECT_EQ(shownMessageCount(600109), 0);
    EXPECT_TRUE(CGlobalInstance::answerUserId.empty());
}

TEST_F(HomeCalls, ProcessedFromTheOwnAccountClosesEveryIncomingWindow)
{
    ring(kBob, "invite");
    ring("carol@msg.example/pc2", "invite");
    // A different resource and a different letter case from kOwnJid still count as this account
    // answering elsewhere. Every incoming window then closes.
    ring("U1@msg.example/phone", "processed");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shownWindows<RingCallWidget>().isEmpty());
    EXPECT_EQ(shownMessageCount(600109), 1);
    // With both windows gone, the play count is back to zero.
    EXPECT_FALSE(MusicPlayer::Instance()->isActive());
}

TEST_F(HomeCalls, AcceptedCallJoinsTheCallersRoomAndEndsAnsweredWhenTheMeetingEnds)
{
    acceptMeetings();
    ring(kBob, "invite");
    // Accepting sends "accept" with an empty room and the own name, then waits for the caller's
    // "join".
    shownWindows<RingCallWidget>().first()->findChild<QPushButton*>("btnAccept")->click();
    ASSERT_EQ(sends("accept").size(), 1u);
    EXPECT_EQ(sends("accept")[0].args, (Args{kBob, "accept", "", "Alice Demo", "0", "0", "", ""}));

    // The "join" carries the room (555), which becomes JoinConference's first argument, with an
    // empty second argument.
    ring(kBob, "join", 0, 0, "555");
    ASSERT_EQ(sdk.count("JoinConference"), 1);
    EXPECT_EQ(sdk.last("JoinConference").args, (Args{"555", ""}));
    ASSERT_EQ(sends("processed").size(), 1u);
    // Sends "processed" to the own bare account. Per the test above, that closes this account's
    // ringing windows on other devices.
    EXPECT_EQ(sends("processed")[0].args[0], "u1@msg.example");
    // Remembers whom the meeting is with, so that leaving it can write that caller's row.
    EXPECT_EQ(CGlobalInstance::answerUserId, "bob");

    // A second "join" from the same caller is no longer expected.
    ring(kBob, "join", 0, 0, "556");
    // Once answered, the call no longer expects a join, so the second "join" (room 556) does not
    // enter another room.
    EXPECT_EQ(sdk.count("JoinConference"), 1);

    // Leaving the meeting writes the one row of the incoming call and clears answerUserId.
    emit window->sigLeaveConference();
    ASSERT_EQ(recents().size(), 1u);
    EXPECT_EQ(recents()[0].userid, "bob");
    EXPECT_EQ(recents()[0].calltype, 0);
    EXPECT_TRUE(CGlobalInstance::answerUserId.empty());
}

TEST_F(HomeCalls, OutgoingCallAcceptedStartsAMeetingAndSendsItsRoomAndPassword)
{
    acceptMeetings();
    // Becomes the last argument of the "join" sent to the callee.
    CGlobalInstance::conferenceInfo.meetPassword = "4711";
    // A message of type "none" is ignored and opens nothing.
    emit window->sigRingCall("x", "none", "", "", 0, 0, "");  // ignored
    // Places the outgoing call to "bob" and opens the window that rings at the caller's end.
    window->slotRinging("bob", 0, "Bob Martin", 0);
    ASSERT_EQ(shownWindows<RingingWidget>().size(), 1);
    // The callee's "accept" starts the own meeting and answers with "join", carrying the room, the
    // own name and the password.
    ring(kBob, "accept");
    EXPECT_EQ(sdk.count("CreateConference"), 1);
    ASSERT_EQ(sends("join").size(), 1u);
    EXPECT_EQ(sends("join")[0].args, (Args{kBob, "join", "123456789", "Alice Demo", "0", "0", "", "4711"}));
    EXPECT_TRUE(shownWindows<RingingWidget>().isEmpty());
    EXPECT_TRUE(sends("reject").empty());

    // The callee leaves: the caller's entry ends answered.
    emit window->sigRemoveUser("BOB@msg.example/pc7");
    ASSERT_EQ(recents().size(), 1u);
    // The row is written as an outgoing call.
    EXPECT_EQ(recents()[0].calltype, 1);
}

TEST_F(HomeCalls, OutgoingWindowEndsTheCallOnceWhicheverWayItEnds)
{
    // The ring time runs out while a refusal is on show.
    RingingWidget::setRingTimeout(300);
    struct Case {
        const char* name;
        std::function<void(RingingWidget*)> end;
        // The number of "reject" messages this device must send. A busy or refused call is ended
        // by the callee, so nothing is withdrawn.
        size_t withdrawals;
        // How many 600111 notices are shown. Only the case where the ring time runs out shows one.
        int noAnswerNotices;
    };
    const Case cases[] = {
        {"hang up", [](RingingWidget* w) { w->findChild<QPushButton*>("btnHangup")->click(); }, 1, 0},
        {"title bar", [](RingingWidget* w) { w->close(); }, 1, 0},
        {"busy", [this](RingingWidget*) { ring(kBob, "busy"); }, 0, 0},
        {"refused", [this](RingingWidget*) { ring(kBob, "reject"); }, 0, 0},
        {"unanswered", [](RingingWidget*) {}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sdk.clear();
        Sqlite3::instance()->deleteRecents();
        window->slotRinging("bob", 1, "Bob Martin", 0);
        // The QPointer turns null once the window is deleted, so the wait below cannot touch a
        // freed widget.
        QPointer<RingingWidget> call = shownWindows<RingingWidget>().first();
        c.end(call);
        // A refusal shows for two seconds, then the window closes by itself
        // (the wait is long for a loaded machine; a window left open stays).
        ASSERT_TRUE(waitUntil([&] { return !call || !call->isVisible(); }, 10000));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(sends("reject").size(), c.withdrawals);
        // Each withdrawal is addressed to "bob" with type "reject", the callee's name, call type 1
        // and the caller flag 1.
        for (const SdkCall& withdrawal : sends("reject"))
            EXPECT_EQ(withdrawal.args, (Args{"bob", "reject", "", "Bob Martin", "1", "1", "", ""}));
        // However the call ends, it leaves exactly one row, with duration 0 and calltype 1.
        ASSERT_EQ(recents().size(), 1u);
        EXPECT_EQ(recents()[0].duration, 0);
        EXPECT_EQ(recents()[0].calltype, 1);
        EXPECT_EQ(shownMessageCount(600111), c.noAnswerNotices);
        // Closes the notices this case opened, so the next case starts without them.
        for (MessageBox* box : shownWindows<MessageBox>())
            box->close();
    }
    // Puts back the normal ring time for the tests that follow.
    RingingWidget::setRingTimeout(RingingWidget::kRingTimeoutMs);
}

// A call answered into a meeting ends with it, as an answered call, however
// it was answered and whoever leaves first.
TEST_F(HomeCalls, AnsweredOutgoingCallEndsWithItsMeeting)
{
    CGlobalInstance::getVideoAudioDevices();  // a meeting without them is left at once
    acceptMeetings();
    const struct Case {
        const char* name;
        // In that case, an open meeting already exists before the call is placed.
        bool inMeeting;  // the caller places the call from a running meeting
        std::function<void()> answer;
        std::function<void()> end;
    } cases[] = {
        {"the caller leaves first", false, [this] { ring(kBob, "accept"); },
         [] { CGlobalInstance::veltoSdk->LeaveConference(); }},
        {"the caller is put out", false, [this] { ring(kBob, "accept"); }, [this] { callback.onKickout(); }},
        // An invitation into a running meeting is answered by coming in: no "accept".
        {"the callee came into the running meeting", true,
         [this] { emit window->sigAddUser(participant("BOB@msg.example/pc7", "Bob Martin")); },
         [] { CGlobalInstance::veltoSdk->LeaveConference(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sqlite3::instance()->deleteRecents();
        // Opens the meeting that the invitation leads into.
        if (c.inMeeting) {
            ASSERT_TRUE(createMeetingRoom());
        }
        window->slotRinging("bob", 0, "Bob Martin", 0);
        c.answer();
        EXPECT_TRUE(shownWindows<RingingWidget>().isEmpty());
        // Waits just over a second, so the row's duration can reach the expected 1 or more.
        QTest::qWait(1100);  // an answered call's row tells its length
        c.end();
        ASSERT_EQ(recents().size(), 1u);
        EXPECT_EQ(recents()[0].calltype, 1);
        EXPECT_GE(recents()[0].duration, 1);
        // Leaves any meeting still running, so the next case starts outside one. The row count
        // must stay at 1, which means the meeting's end does not write a second row.
        CGlobalInstance::veltoSdk->LeaveConference();
        EXPECT_EQ(recents().size(), 1u);
    }
}

// What ends one call leaves another call with the same person alone.
TEST_F(HomeCalls, ACallWithAPersonOutlivesTheEndsOfOthersWithThem)
{
    // Each case first does something to Bob that is not the end of the call placed to him. The
    // call must survive it: no row is written, and his "accept" still gets a "join".
    CGlobalInstance::getVideoAudioDevices();  // a meeting without them is left at once
    acceptMeetings();
    const struct Case {
        const char* name;
        // Runs before the call to Bob is placed.
        std::function<void()> before;  // the call to Bob rings meanwhile
        // Runs while the call to Bob rings.
        std::function<void()> other;   // something about Bob that is not this call's end
    } cases[] = {
        {"Bob leaves the meeting while the call to him rings", [this] { ASSERT_TRUE(createMeetingRoom()); },
         [this] { emit window->sigRemoveUser(kBob); }},
        {"Bob's own call, refused while the call to him rings", [] {},
         [this] {
             ring(kBob, "invite");
             // Refusing Bob's own call here writes no row for the call placed to him.
             shownWindows<RingCallWidget>().first()->findChild<QPushButton*>("btnReject")->click();
         }},
        {"Bob's own call, withdrawn while the call to him rings", [] {},
         [this] {
             ring(kBob, "invite");
             ring(kBob, "reject", 0, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sdk.clear();
        Sqlite3::instance()->deleteRecents();
        c.before();
        window->slotRinging("bob", 0, "Bob Martin", 0);
        c.other();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Nothing in the case has ended the outgoing call yet.
        EXPECT_TRUE(recents().empty());
        // Bob answers the call placed to him.
        ring(kBob, "accept");
        // The call still rings, so Bob's acceptance is answered with a "join".
        EXPECT_EQ(sends("join").size(), 1u);
        EXPECT_TRUE(shownWindows<RingingWidget>().isEmpty());
        // Only now does the outgoing call end, with its one row.
        emit window->sigRemoveUser(kBob);
        ASSERT_EQ(recents().size(), 1u);
        EXPECT_EQ(recents()[0].calltype, 1);
        // Leaves the meeting so that the next case starts outside it.
        CGlobalInstance::veltoSdk->LeaveConference();
    }

    // Bob, in the meeting of the call, rings again from another device: busy,
    // and the call in progress goes on.
    Sqlite3::instance()->deleteRecents();
    window->slotRinging("bob", 0, "Bob Martin", 0);
    ring(kBob, "accept");
    // Accepting put this device into the meeting of the call.
    ASSERT_TRUE(CGlobalInstance::isJoinConference);
    ring("bob@msg.example/phone", "invite");
    // Bob's second device gets "busy". Unlike an invite during an unrelated meeting, which leaves
    // an unanswered row, this one adds no row.
    EXPECT_EQ(sends("busy").size(), 1u);
    EXPECT_TRUE(recents().empty());
    emit window->sigRemoveUser(kBob);
    ASSERT_EQ(recents().size(), 1u);
    EXPECT_EQ(recents()[0].calltype, 1);
}

// A join that fails leaves the call unanswered, also when the meeting window
// had opened before the room refused; the caller can be called back.
TEST_F(HomeCalls, AJoinThatFailsLeavesTheCallUnanswered)
{
    CGlobalInstance::getVideoAudioDevices();  // a meeting without them is left at once
    acceptMeetings();
    // Makes every JoinConference report a nonzero result, so every join fails.
    sdk.setResult("JoinConference", 1);
    const struct Case {
        const char* name;
        int callType;
        std::function<void()> join;
    } cases[] = {
        {"join after an accept", 0,
         [this] {
             shownWindows<RingCallWidget>().first()->findChild<QPushButton*>("btnAccept")->click();
             // A callType 0 call, once accepted, joins only when the caller's "join" arrives.
             ring(kBob, "join", 0, 0, "555");
         }},
        {"invitation into the caller's meeting", 2,
         [this] {
             // For callType 2, the accept itself joins room 555, without waiting for a "join".
             shownWindows<RingCallWidget>().first()->findChild<QPushButton*>("btnAccept")->click();
             // The window rings on until the caller gives up.
             EXPECT_EQ(shownWindows<RingCallWidget>().size(), 1);
             ring(kBob, "reject", 0, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sdk.clear();
        Sqlite3::instance()->deleteRecents();
        ring(kBob, "invite", c.callType, 0, "555");
        // Waits just over a second, so an answered row would show a duration of 1 or more. The
        // duration of 0 checked below is therefore real.
        QTest::qWait(1100);  // an answered call's row would tell its length
        c.join();
        ASSERT_EQ(sdk.count("JoinConference"), 1);
        // After the failed join, this device is not in a meeting, has sent no "processed" and has
        // no answering caller.
        EXPECT_FALSE(CGlobalInstance::isJoinConference);
        EXPECT_TRUE(sends("processed").empty());
        EXPECT_TRUE(CGlobalInstance::answerUserId.empty());
        ASSERT_EQ(recents().size(), 1u);
        EXPECT_EQ(recents()[0].calltype, 0);
        EXPECT_EQ(recents()[0].duration, 0);

        // Calling Bob back works. His "accept" gets the usual "join".
        window->slotRinging("bob", 0, "Bob Martin", 0);
        ring(kBob, "accept");
        EXPECT_EQ(sends("join").size(), 1u);
        CGlobalInstance::veltoSdk->LeaveConference();
        // Closes the notices of the failed join before the next case.
        for (MessageBox* box : shownWindows<MessageBox>())
            box->close();
        // Deletes the closed windows so the next case's shownWindows sees only its own.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A logout ends every call: the callee stops ringing, the incoming windows
// close, and no rows are kept.
TEST_F(HomeCalls, LogoutEndsEveryCall)
{
    CGlobalInstance::isLogin = true;
    window->show();
    window->slotRinging("bob", 1, "Bob Martin", 0);
    ring("carol@msg.example/pc2", "invite");
    ASSERT_EQ(shownWindows<RingCallWidget>().size(), 1);
    // Logs out through the Logout entry of the name button's menu.
    for (QAction* action : window->findChild<QPushButton*>("btnName")->menu()->actions())
        if (action->text() == "Logout")
            action->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shownWindows<RingingWidget>().isEmpty());
    EXPECT_TRUE(shownWindows<RingCallWidget>().isEmpty());
    // Exactly one withdrawal is sent, for the outgoing call to Bob. Carol's incoming call is
    // closed without any message.
    ASSERT_EQ(sends("reject").size(), 1u);
    EXPECT_EQ(sends("reject")[0].args, (Args{"bob", "reject", "", "Bob Martin", "1", "1", "", ""}));
    const std::vector<std::string> names = sdk.names();
    // If a name is missing, std::find yields the end, whose index is the list size. The order
    // check therefore needs both calls to be recorded, with the ring message first.
    EXPECT_LT(std::find(names.begin(), names.end(), "SendRingCall") - names.begin(),
              std::find(names.begin(), names.end(), "Logout") - names.begin())
        << "withdrawn while still logged in";
    // Neither call leaves a row after the logout.
    EXPECT_TRUE(recents().empty());
}

// The caller withdraws its call once its ring time is over; when that
// withdrawal is lost, the call ends here a little later all the same, its
// window stops ringing, and its caller can be called back. A call accepted
// here waits for its "join".
TEST_F(HomeCalls, AnIncomingCallWhoseWithdrawalIsLostEndsAfterTheCallersRingTime)
{
    // With a 300 ms ring time and a 200 ms margin, an incoming call that gets no withdrawal is
    // given up well within the 3000 ms wait. Both values are restored at the end of the test.
    RingingWidget::setRingTimeout(300);
    MainWindow::setLostWithdrawalMargin(200);
    const struct Case {
        const char* name;
        const char* button;  // pressed while the call rings, or none
        // True if the call must end here by itself, writing its row.
        bool ends;
    } cases[] = {
        {"left ringing", nullptr, true},
        {"dismissed", "btnClose", true},
        {"accepted", "btnAccept", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sdk.clear();
        Sqlite3::instance()->deleteRecents();
        ring(kBob, "invite");
        if (c.button)
            shownWindows<RingCallWidget>().first()->findChild<QAbstractButton*>(c.button)->click();
        // The accepted case waits the full 3000 ms without a row, so waitUntil returns false.
        EXPECT_EQ(waitUntil([&] { return !recents().empty(); }, 3000), c.ends);
        // In every case, including the accepted one, no incoming window is left open.
        EXPECT_TRUE(shownWindows<RingCallWidget>().isEmpty());
        EXPECT_EQ(MusicPlayer::Instance()->count(), 0);
        if (c.ends) {
            ASSERT_EQ(recents().size(), 1u);
            EXPECT_EQ(recents()[0].duration, 0);
            EXPECT_EQ(recents()[0].calltype, 0);
        } else {
            // The accepted call was still waiting for its "join", so it ends only when the caller
            // withdraws it.
            ring(kBob, "reject", 0, 1);  // the caller's withdrawal ends it
            EXPECT_EQ(recents().size(), 1u);
        }
        // This device is the callee, so it never sends a withdrawal itself.
        EXPECT_TRUE(sends("reject").empty());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    RingingWidget::setRingTimeout(RingingWidget::kRingTimeoutMs);
    // Restores the normal ring time and margin.
    MainWindow::setLostWithdrawalMargin(5000);
}

TEST(RingTone, CountsPlaysAndNeverDropsBelowZero)
{
    MusicPlayer* player = MusicPlayer::Instance();
    // Each play adds one. The tone stops only when the count returns to 0.
    player->play();
    player->play();
    player->stop();
    EXPECT_TRUE(player->isActive());
    player->stop();
    EXPECT_FALSE(player->isActive());
    // A stop at 0 leaves the count at 0, so the next single play starts the tone again.
    player->stop();
    EXPECT_EQ(player->count(), 0);
    player->play();
    EXPECT_TRUE(player->isActive());
    // Leaves the shared player idle for the tests that follow.
    player->stop();
}

// Every GetContacts request is answered at once from serverPresence. The page therefore reloads
// with whatever presence the test has just set.
class HomeContacts : public AppTest {
protected:
    // The server's contact list as the fake delivers it on every request.
    std::map<std::string, bool> serverPresence;

    void SetUp() override
    {
        AppTest::SetUp();
        // Offline contacts are drawn too, so every contact in serverPresence gets a row.
        CGlobalInstance::preferences.showOffline = true;
        // Installed before makeWindow, so that requests made while the window starts are answered
        // as well.
        sdk.onCall = [this](const SdkCall& call) {
            if (call.name != "GetContacts")
                return;
            conference_contacts list;
            for (const auto& [id, online] : serverPresence) {
                conference_contact contact;
                contact.mUserId = id;
                contact.userName = id;
                contact.onLine = online;
                list.list.push_back(contact);
            }
            // Code 200 delivers the list the way a successful answer does.
            sdk.callback()->onGetContacts(200, list);
        };
        makeWindow();
        window->show();
    }

    // "drawn online/all" of the rows, and the count the header shows.
    std::pair<std::string, std::string> drawnAndCounted() const
    {
        // Uses the first QBaseContactsWidget under the window.
        auto* group = window->findChild<QBaseContactsWidget*>();
        QListWidget* list = group->listWidget();
        int online = 0;
        for (int i = 0; i < list->count(); ++i)
            online += qobject_cast<ContactItem*>(list->itemWidget(list->item(i)))->isOnLine();
        // The first string counts the rows drawn online over the size of serverPresence, not over
        // the number of rows. For {alice, bob, wang} with two online, this gives "2/3".
        return {QString("%1/%2").arg(online).arg(serverPresence.size()).toStdString(),
                group->findChild<QLabel*>("lblContactsCount")->text().toStdString()};
    }
};

TEST_F(HomeContacts, OnlineCountEqualsTheRowsDrawnOnlineAsPresenceChanges)
{
    serverPresence = {{"alice", true}, {"bob", false}, {"wang", true}};
    // Opening the Contacts page requests the list once.
    QMetaObject::invokeMethod(window->findChild<QObject*>("lblContacts"), "clicked");
    ASSERT_EQ(sdk.count("GetContacts"), 1);
    EXPECT_EQ(drawnAndCounted(), std::make_pair(std::string("2/3"), std::string("2/3")));

    // Bob comes on line: the page reloads.
    serverPresence["bob"] = true;
    // A presence change reloads the page. The reload completes later, hence the wait for the
    // second request.
    emit window->sigPresence("bob", true);
    ASSERT_TRUE(waitUntil([&] { return sdk.count("GetContacts") == 2; }));
    EXPECT_EQ(drawnAndCounted(), std::make_pair(std::string("3/3"), std::string("3/3")));

    // Alice, with a recent call, leaves a meeting with us, on line all the
    // same; Wang goes.
    RECENTITEM call;
    call.userid = "alice";
    call.username = "Alice";
    window->slotUpdateRecentItem(call);
    // Marks Alice offline through her recent row, which sets the global online flag (checked
    // next).
    emit window->sigUpdateRecentItemStatus("alice", false);
    ASSERT_FALSE(CGlobalInstance::getUserOnline("alice"));
    serverPresence["wang"] = false;
    emit window->sigPresence("wang", false);
    // After the reload, Alice is drawn online again from the server's list. With Wang gone, the
    // count is 2 of 3, and the header agrees with the rows.
    ASSERT_TRUE(waitUntil([&] { return sdk.count("GetContacts") == 3; }));
    EXPECT_EQ(drawnAndCounted(), std::make_pair(std::string("2/3"), std::string("2/3")));
}

// The contacts menu opens only for a right press that no widget took: on the
// page below the group, not on a row, however low in the list.
TEST_F(HomeContacts, OnlyTheEmptyPageBelowTheGroupOpensTheContactsMenu)
{
    // Eight online contacts named a-contact to h-contact. They fill the list so that the last rows
    // sit low on the page.
    for (int i = 0; i < 8; ++i)
        serverPresence[std::string(1, char('a' + i)) + "-contact"] = true;
    QMetaObject::invokeMethod(window->findChild<QObject*>("lblContacts"), "clicked");
    QCoreApplication::processEvents();
    auto* group = window->findChild<QBaseContactsWidget*>();
    QListWidget* list = group->listWidget();
    ASSERT_EQ(list->count(), 8);

    // Where the user's pointer lands, in main-window coordinates, and the
    // widget under it receives the press, as the window system delivers it.
    const auto rowCentre = [&](int row) {
        QWidget* item = list->itemWidget(list->item(row));
        return item->mapTo(window.get(), item->rect().center());
    };
    QWidget* page = window->findChild<QWidget*>("contactsPage");
    const QPoint belowGroup = group->mapTo(window.get(), QPoint(group->width() / 2, group->height() + 20));
    // Makes sure the point below the group hits the page itself, not a child widget.
    ASSERT_EQ(window->childAt(belowGroup), page) << "the page has room below the group";
    // A 10 ms timer looks for an active popup menu and closes it. Because it also fires inside a
    // menu's own event loop, the press and release return either way, and the result says whether
    // a menu appeared.
    const auto opensMenu = [&](QPoint point, Qt::MouseButton button) {
        QWidget* target = window->childAt(point);
        bool opened = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&opened] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                opened = true;
                menu->close();
            }
        });
        watch.start(10);
        // The press goes to the widget under the point, in that widget's own coordinates, as the
        // window system would deliver it.
        QTest::mousePress(target, button, {}, target->mapFrom(window.get(), point));
        QTest::mouseRelease(target, button, {}, target->mapFrom(window.get(), point));
        return opened;
    };
    QWidget* count = group->findChild<QWidget*>("lblContactsCount");
    const QPoint onTheBar = count->mapTo(window.get(), count->rect().center());
    const struct {
        const char* what;
        QPoint point;
        Qt::MouseButton button;
        bool opens;
    } cases[] = {
        {"first row", rowCentre(0), Qt::RightButton, false},
        {"third row", rowCentre(2), Qt::RightButton, false},
        {"sixth row", rowCentre(5), Qt::RightButton, false},
        {"last row", rowCentre(7), Qt::RightButton, false},
        {"below the group", belowGroup, Qt::RightButton, true},
        {"left press below", belowGroup, Qt::LeftButton, false},
        // Last: it folds the group, which moves what lies below.
        {"the group's header bar", onTheBar, Qt::RightButton, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(opensMenu(c.point, c.button), c.opens) << c.what;
    // The last case's right press on the header bar opened no menu but folded the group, which
    // hides its list.
    EXPECT_FALSE(list->isVisibleTo(group)) << "the press on the bar folds the group";
}

class HomeForms : public AppTest {};

// The first commit fails (-1) and the second succeeds. Both must carry "C-42", so the retry edits
// the same meeting. The success signal fires only once.
TEST_F(HomeForms, FailedReservationKeepsItsMeetingIdForTheRetry)
{
    ReservationMeetWidget form("Demo");
    conferences_info meeting;
    meeting.mConferenceId = "C-42";
    meeting.title = "Review";
    // The start is in milliseconds since the epoch, two days ahead.
    meeting.startTime = std::to_string((QDateTime::currentSecsSinceEpoch() + 2 * 86400) * 1000);
    // 5 h 15 min, in seconds (18900).
    meeting.lengthTime = 5 * 3600 + 15 * 60;
    form.setReservationInfo(&meeting);
    QSignalSpy reserved(&form, &ReservationMeetWidget::sigReserveConferenceSuccess);

    sdk.setResult("ReserveConference", -1);
    form.findChild<QPushButton*>("btnReservationCommit")->click();
    sdk.setResult("ReserveConference", 0);
    form.findChild<QPushButton*>("btnReservationCommit")->click();
    ASSERT_EQ(sdk.count("ReserveConference"), 2);
    for (const SdkCall& call : sdk.calls()) {
        if (call.name == "ReserveConference") {
            EXPECT_NE(std::find(call.args.begin(), call.args.end(), "C-42"), call.args.end());
        }
    }
    EXPECT_EQ(reserved.count(), 1);
}

// Committing an edited meeting without changes sends back exactly the stored start in milliseconds
// and the stored length in seconds. Neither is rounded to what the time boxes can show.
TEST_F(HomeForms, EditedMeetingCommittedUnchangedKeepsItsStartAndLength)
{
    const QDate day = QDate::currentDate().addDays(2);
    struct Case {
        QTime start;
        unsigned length;
    };
    // Off the quarter hours, on one, and a length with seconds the boxes cannot show.
    const Case cases[] = {{QTime(21, 6), 95 * 60}, {QTime(9, 45), 3600}, {QTime(21, 6, 30), 5 * 3600 + 90}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start.toString().toStdString());
        sdk.clear();
        const qint64 startMs = QDateTime(day, c.start).toMSecsSinceEpoch();
        ReservationMeetWidget form("Demo");
        conferences_info meeting;
        meeting.mConferenceId = "C-7";
        meeting.title = "Review";
        meeting.startTime = std::to_string(startMs);
        meeting.lengthTime = c.length;
        form.setReservationInfo(&meeting);
        form.findChild<QPushButton*>("btnReservationCommit")->click();
        ASSERT_EQ(sdk.count("ReserveConference"), 1);
        EXPECT_EQ(sdk.last("ReserveConference").args,
                  (Args{"Review", std::to_string(startMs), std::to_string(c.length), "C-7"}));
    }
}

TEST_F(HomeForms, DefaultSubjectCommitsUnchanged)
{
    ReservationMeetWidget form("Demo User");
    form.findChild<QPushButton*>("btnReservationCommit")->click();
    // Before 23:44 the default form is reserved. From then on, one notice is shown and nothing is
    // reserved.
    EXPECT_EQ(sdk.count("ReserveConference"), QTime::currentTime() < QTime(23, 44) ? 1 : 0);
    EXPECT_EQ(shownMessages().size(), QTime::currentTime() < QTime(23, 44) ? 0 : 1);
}

TEST_F(HomeForms, AddContactSearchesAfterAPauseAndAddsOnlyAChosenUser)
{
    AddContactsWidget dialog;
    auto* name = dialog.findChild<QLineEdit*>("edtContactName");
    name->setText("b");
    name->setText("bo");
    name->setText("");
    name->setText("bob");
    // No search is made while the text keeps changing.
    EXPECT_EQ(sdk.count("GetSearchContacts"), 0);
    ASSERT_TRUE(waitUntil([&] { return sdk.count("GetSearchContacts") == 1; }));
    // Only the last text is searched. "b", "bo" and the empty string never reach the SDK.
    EXPECT_EQ(sdk.last("GetSearchContacts").args, (Args{"bob"}));

    conference_contacts answer;
    answer.list.resize(1);
    answer.list[0].mUserId = "U3";
    answer.list[0].userName = "bob";
    // Feeds the search answer in directly, with a single user.
    dialog.slotGetSearchContacts(answer);
    dialog.findChild<QListWidget*>()->setCurrentRow(0);
    name->setText("bobby");  // typing after the choice drops it
    dialog.findChild<QPushButton*>("btnAddContact")->click();
    // A choice dropped by typing cannot be added.
    EXPECT_EQ(sdk.count("AddContact"), 0);

    dialog.slotGetSearchContacts(answer);
    dialog.findChild<QListWidget*>()->setCurrentRow(0);
    dialog.findChild<QPushButton*>("btnAddContact")->click();
    ASSERT_EQ(sdk.count("AddContact"), 1);
    // The contact is added by its id and name from the chosen row.
    EXPECT_EQ(sdk.last("AddContact").args, (Args{"U3", "bob"}));
}

TEST_F(HomeForms, ReservationPopupEditsTheMeetingItShows)
{
    makeWindow();
    window->show();
    CGlobalInstance::isLogin = true;
    conferences detailAnswer;
    // Only requests whose fourth argument is "CTA0" are answered, with two meetings a day ahead
    // (C-1 and C-2).
    sdk.onCall = [this](const SdkCall& call) {
        if (call.name == "GetMyConferences" && call.args[3] == "CTA0") {
            conferences list;
            for (const char* id : {"C-1", "C-2"}) {
                conferences_info meeting;
                meeting.mConferenceId = id;
                meeting.title = id;
                meeting.type = "CTA0";
                meeting.startTime = std::to_string((QDateTime::currentSecsSinceEpoch() + 86400) * 1000);
                list.list.push_back(meeting);
            }
            sdk.callback()->onGetMyConferences(200, list);
        }
    };
    // Gives the label focus before its clicked slot runs, as a real click would.
    window->findChild<QWidget*>("lblReservation")->setFocus();
    QMetaObject::invokeMethod(window->findChild<QObject*>("lblReservation"), "clicked");
    QCoreApplication::processEvents();
    auto* list = window->findChild<QListWidget*>("reservationListWidget");
    ASSERT_EQ(list->count(), 2);
    // Opening the page requests the list once.
    EXPECT_EQ(sdk.count("GetMyConferences"), 1);

    // Details of C-2 on the reservation popup, then of C-1 on the Meet popup.
    sdk.conferenceDetail.mConferenceId = "C-2";
    sdk.conferenceDetail.title = "Second";
    sdk.conferenceDetail.startTime = std::to_string((QDateTime::currentSecsSinceEpoch() + 86400) * 1000);
    // Clicking the second row opens the reservation details popup for C-2.
    QTest::mouseClick(list->itemWidget(list->item(1)), Qt::LeftButton);
    auto* popup = shownWindows<DetailReservationWidget>().value(0);
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->findChild<QPushButton*>("btnEditMeet")->isVisible());
    // Editing opens the reservation form, filled in from the meeting that the popup showed.
    popup->findChild<QPushButton*>("btnEditMeet")->click();
    auto* form = shownWindows<ReservationMeetWidget>().value(0);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->findChild<QLineEdit*>("edtMeetSubject")->text(), "Second");
}

TEST_F(HomeForms, StartDayPickerOpensAndAPickMovesTheStartDay)
{
    ReservationMeetWidget form("Demo");
    form.show();
    // The calendar button opens a CalendarWidget owned by the form.
    form.findChild<QToolButton*>("btnCalendar")->click();
    auto* picker = form.findChild<CalendarWidget*>();
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->isVisible());
    const QDate day = QDate::currentDate().addDays(3);
    // Picking a day three days ahead shows it in the date label, formatted for the current
    // language.
    emit picker->sigSelectedDate(day);
    EXPECT_EQ(form.findChild<QLabel*>("lblDateTime")->text(),
              CGlobalInstance::getDataTimeByLanguage(day.startOfDay(), "yyyy-MM-dd dddd"));
    // For a day after today, the first start time offered is 00:00.
    EXPECT_EQ(form.findChild<QComboBox*>("intervalComboBox")->itemText(0), "00:00");
}

TEST_F(HomeForms, MeetPageCalendarOpensUnderTheDateBarAndAPickReloadsThatDay)
{
    makeWindow();
    window->show();
    QMetaObject::invokeMethod(window->findChild<QObject*>("lblMeet"), "clicked");
    // Opens the calendar of the Meet page, after switching to that page.
    window->findChild<QToolButton*>("btnCalendar")->click();
    auto* picker = window->findChild<CalendarWidget*>();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(picker->isVisible());
    EXPECT_FALSE(picker->isWindow()) << "the picker is drawn inside the main window";
    auto* bar = window->findChild<QWidget*>("timeBar");
    // The picker's top is at the y of the date bar's last pixel row, in window coordinates.
    EXPECT_EQ(picker->y(), bar->mapTo(window.get(), QPoint(0, bar->height() - 1)).y());
    EXPECT_GE(picker->height(), 200);

    sdk.clear();
    // Picking a date reloads that day's meetings. The test expects three GetMyConferences
    // requests, the last with the date as "yyyy-MM-dd" in its second argument.
    emit picker->sigSelectedDate(QDate(2025, 2, 3));
    ASSERT_EQ(sdk.count("GetMyConferences"), 3);
    EXPECT_EQ(sdk.last("GetMyConferences").args.at(1), "2025-02-03");
}
