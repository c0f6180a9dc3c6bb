// The meeting tools' dialogs against the recording SDK: share picker, layout
// manager and its switch, call-out and call panel, hands-up list, closing
// warning, moderator claim and second camera.
#include "DesktopTestUtil.h"
#include "FakeVeltoInterface.h"
#include "callwidget.h"
#include "cglobalinstance.h"
#include "qcallsipwidget.h"
#include "qconferencedelaywidget.h"
#include "qgetmoderatorwidget.h"
#include "qhandsupwidget.h"
#include "qlayoutmanagerwidget.h"
#include "qpickcandiatewidget.h"
#include "qsecondstreamwidget.h"
#include "screenitem.h"
#include "screensharewidget.h"
#include "switchcontrol.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

using velto::test::Args;
using velto::test::FakeVeltoInterface;

namespace {

// Runs two rounds of flushing deferred deletes and then processing events. A deleteLater posted
// while the first round's events are handled, such as a dialog closing itself from a slot, is
// carried out before the test checks a QPointer.
void settle()
{
    for (int i = 0; i < 2; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
}

// Finds a named descendant of type T, which defaults to QPushButton. A missing child is recorded
// as a non-fatal failure that names it, and the test goes on with nullptr.
template <typename T = QPushButton>
T* child(QWidget* w, const char* name)
{
    auto* found = w->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Message boxes currently shown, by text; each must hold the whole program
// until it is answered.
QStringList shownMessages()
{
    QStringList texts;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Matching by class name covers every MessageBox without its header. Only visible boxes
        // count, so a box already closed but not yet deleted is left out.
        if (w->inherits("MessageBox") && w->isVisible()) {
            // The text is collected before the modality check, so a failure can name the box it
            // concerns.
            texts << w->findChild<QLabel*>("lblMsgText")->text();
            EXPECT_EQ(w->windowModality(), Qt::ApplicationModal) << "not modal: " << texts.last().toStdString();
        }
    }
    return texts;
}

void closeMessages()
{
    // Every MessageBox top-level is closed, shown or not, and settle then runs any deletion the
    // closing posted, so the next case starts with no boxes.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->inherits("MessageBox"))
            w->close();
    }
    settle();
}

// Every test starts from the reset global state with the fake SDK installed as
// CGlobalInstance::veltoSdk. Dialogs under test call the fake, and the test counts and inspects
// those calls.
class MeetingTools : public ::testing::Test {
protected:
    void SetUp() override
    {
        velto::test::resetGlobalState();
        CGlobalInstance::veltoSdk = &sdk;
        CGlobalInstance::conferenceInfo.room = "room-7";
        CGlobalInstance::userInfo.mUserName = "Me";
        CGlobalInstance::userInfo.myJid = "me@server/ep-me";
        // These globals are emptied or zeroed explicitly, so each test sees no hands-up entries,
        // no stage list and no polling flags, and the layout index and selected app start at 0.
        CGlobalInstance::handsup_list.clear();
        CGlobalInstance::user_subwidgets.clear();
        CGlobalInstance::polling.clear();
        CGlobalInstance::eSplitScreen = 0;
        CGlobalInstance::selectAppId = 0;
    }
    void TearDown() override
    {
        // Open boxes are closed while the SDK pointer is still set. The pointer is then cleared
        // because the fake is a member and dies with the fixture.
        closeMessages();
        CGlobalInstance::veltoSdk = nullptr;
    }

    // The jid is "room@conf/" followed by the endpoint: addUser("ep-a", "Alice") stores
    // "room@conf/ep-a". LayoutOk relies on the dialog pairing this endpoint with stage entries
    // such as "ep-a_1".
    static void addUser(const std::string& endpoint, const std::string& nickname)
    {
        user_info user;
        user.jid = "room@conf/" + endpoint;
        user.nickname = nickname;
        CGlobalInstance::updateUserList(user);
    }

    FakeVeltoInterface sdk;
};

// --- share picker ----------------------------------------------------------------

struct Picker {
    // The QPointer becomes null when the dialog deletes itself, which lets tests tell
    // closed-and-deleted apart from still open.
    QPointer<ScreenShareWidget> dialog;
    std::vector<std::string> started;  // labels handed to the meeting window
    // The window id given to the dialog is left out of its window list, as
    // PickerOffersNeitherItselfNorTheMeetingWindow checks.
    explicit Picker(int excluded) : dialog(new ScreenShareWidget(excluded))
    {
        // The dialog is the connection's context, so the lambda is dropped with it. started
        // records each label the dialog emits.
        QObject::connect(dialog.data(), &ScreenShareWidget::sigAddSecondStream, dialog.data(),
                         [this](std::string label) { started.push_back(label); });
        dialog->show();
    }
    QListWidget* list(const char* name) { return dialog->findChild<QListWidget*>(name); }
    void choose(const char* listName, int row) { list(listName)->setCurrentRow(row); }
    void toTab(int index) { dialog->findChild<QTabWidget*>("tabWidget")->setCurrentIndex(index); }
    QPushButton* share() { return dialog->findChild<QPushButton*>("btnScreenShare"); }
};

// Each case opens a new picker, acts on it and clicks share. The fake's last AddScreenShareStream
// call, without its first argument (the label), is then compared with the case.
TEST_F(MeetingTools, PickerPassesTheChosenSourceOfTheCurrentTab)
{
    QWidget other;
    other.setWindowTitle("Spreadsheet");
    other.show();
    QWidget ownMeeting;
    ownMeeting.setWindowTitle("Meeting room");
    ownMeeting.show();
    // The expected third argument and selectAppId when a window is shared.
    const int otherId = static_cast<int>(other.winId());

    struct Case {
        const char* name;
        std::function<void(Picker&)> act;
        Args call;  // AddScreenShareStream without the label; empty: no share
        int selectAppId;
    };
    // In the screen case the fourth argument "99" is the excluded id passed to Picker. Choosing a
    // window and going back to the screen tab leaves nothing chosen on the current tab, so the
    // case expects no share, like choosing nothing.
    const Case cases[] = {
        {"screen chosen", [](Picker& p) { p.choose("screenListWidget", 0); }, {"true", "20", "0", "99"}, 0},
        {"window chosen on its tab",
         [](Picker& p) {
             p.toTab(1);
             p.choose("windowListWidget", 0);
         },
         {"false", "15", std::to_string(otherId), "0"},
         otherId},
        {"window chosen, back on the screen tab", [](Picker& p) {
             p.toTab(1);
             p.choose("windowListWidget", 0);
             p.toTab(0);
         }, {}, 0},
        {"nothing chosen", [](Picker&) {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sdk.clear();
        CGlobalInstance::userInfo.shareLabel.clear();
        // Set to -1 so that a case expecting 0 shows the dialog wrote the value.
        CGlobalInstance::selectAppId = -1;
        Picker picker(99);
        c.act(picker);
        picker.share()->click();
        settle();
        // With no share the button stays disabled, the dialog stays alive and the test deletes it
        // itself.
        if (c.call.empty()) {
            EXPECT_FALSE(picker.share()->isEnabled());
            EXPECT_EQ(sdk.count("AddScreenShareStream"), 0);
            EXPECT_TRUE(picker.started.empty());
            delete picker.dialog.data();
            continue;
        }
        const auto call = sdk.last("AddScreenShareStream");
        // The label comes first and the four arguments compared with the case follow it.
        ASSERT_EQ(call.args.size(), 5u);
        EXPECT_EQ(Args(call.args.begin() + 1, call.args.end()), c.call);
        // The same label is emitted to the meeting window and stored in userInfo.shareLabel.
        EXPECT_EQ(picker.started, std::vector<std::string>{call.args[0]});
        EXPECT_EQ(CGlobalInstance::userInfo.shareLabel, call.args[0]);
        EXPECT_EQ(CGlobalInstance::selectAppId, c.selectAppId);
        EXPECT_TRUE(picker.dialog.isNull());  // closed and deleted
    }
}

TEST_F(MeetingTools, PickerOffersNeitherItselfNorTheMeetingWindow)
{
    QWidget meeting;
    meeting.setWindowTitle("Room");
    meeting.show();
    QWidget named;
    named.setWindowTitle("Meeting room");
    named.show();
    QWidget other;
    other.setWindowTitle("Editor");
    other.show();
    // The meeting window's id is the excluded one. The window titled "Meeting room" is also
    // missing from the expected list, which holds only the editor.
    Picker picker(static_cast<int>(meeting.winId()));
    picker.toTab(1);
    QListWidget* list = picker.list("windowListWidget");
    std::vector<int> ids;
    // Each row's item widget is a ScreenItem whose getId gives the window id it offers.
    for (int i = 0; i < list->count(); ++i)
        ids.push_back(static_cast<ScreenItem*>(list->itemWidget(list->item(i)))->getId());
    EXPECT_EQ(ids, std::vector<int>{static_cast<int>(other.winId())});
    delete picker.dialog.data();
}

TEST_F(MeetingTools, AShareTheSdkRefusesIsNotStarted)
{
    // A result of -1 refuses the share. It is still asked for once, but nothing starts, no label
    // is stored and the dialog stays open showing lblShareError.
    sdk.setResult("AddScreenShareStream", -1);
    Picker picker(0);
    picker.choose("screenListWidget", 0);
    picker.share()->click();
    settle();
    EXPECT_EQ(sdk.count("AddScreenShareStream"), 1);
    EXPECT_TRUE(picker.started.empty());
    EXPECT_TRUE(CGlobalInstance::userInfo.shareLabel.empty());
    ASSERT_FALSE(picker.dialog.isNull());
    EXPECT_TRUE(picker.dialog->isVisible());
    EXPECT_TRUE(child<QLabel>(picker.dialog, "lblShareError")->isVisible());
    delete picker.dialog.data();
}

// --- layout manager --------------------------------------------------------------

struct LayoutCase {
    // entries is the number of stage entries put into user_subwidgets. tiles sets eSplitScreen to
    // 5 instead of 0.
    int entries;
    bool tiles;
    std::vector<QString> titles;
    std::vector<int> widths;  // surround only
};

TEST_F(MeetingTools, LayoutSlotsFollowTheEntriesAndTheMode)
{
    // In surround the titles start with "masterScreen", whose slot is 250 wide; the other slots
    // are 200 wide with 3 entries and 115 with 6 or 10. In tiles each slot is 200x130 and the
    // titles start at "1". Ten entries in tiles, and no entries in either mode, give no slots.
    const LayoutCase cases[] = {
        {0, false, {}, {}},
        {3, false, {"masterScreen", "1", "2"}, {250, 200, 200}},
        {6, false, {"masterScreen", "1", "2", "3", "4", "5"}, {250, 115, 115, 115, 115, 115}},
        {10, false, {"masterScreen", "1", "2", "3", "4", "5", "6", "7", "8", "9"},
         {250, 115, 115, 115, 115, 115, 115, 115, 115, 115}},
        {0, true, {}, {}},
        {3, true, {"1", "2", "3"}, {}},
        {6, true, {"1", "2", "3", "4", "5", "6"}, {}},
        {10, true, {}, {}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.entries) + (c.tiles ? " tiles" : " surround"));
        CGlobalInstance::user_subwidgets.clear();
        for (int i = 0; i < c.entries; ++i)
            CGlobalInstance::user_subwidgets.push_back("ep" + std::to_string(i) + "_" + std::to_string(100 + i));
        CGlobalInstance::eSplitScreen = c.tiles ? 5 : 0;
        auto* dialog = new QLayoutManagerWidget();
        dialog->showWidget();
        // The comparison relies on findChildren returning the slots in their order on screen.
        const auto slots_ = dialog->findChildren<QPickCandiateWidget*>();
        std::vector<QString> titles;
        std::vector<int> widths;
        for (QPickCandiateWidget* slot : slots_) {
            titles.push_back(slot->findChild<QLabel*>("lblPickTitle")->text());
            widths.push_back(slot->width());
            if (c.tiles) {
                EXPECT_EQ(slot->size(), QSize(200, 130));
            }
        }
        EXPECT_EQ(titles, c.titles);
        if (!c.tiles) {
            EXPECT_EQ(widths, c.widths);
        }
        delete dialog;
    }
}

class LayoutOk : public MeetingTools {
protected:
    void SetUp() override
    {
        MeetingTools::SetUp();
        // The own user also appears in the server's list;
        // SlotsStartFromTheStageAndListTheOwnNameOnce checks that the name is not doubled.
        addUser("ep-me", "Me");  // the own entry is listed by the server too
        addUser("ep-a", "Alice");
        addUser("ep-b", "Bob");
        CGlobalInstance::user_subwidgets = {"ep-a_1", "ep-b_2"};
        dialog = new QLayoutManagerWidget();
        dialog->showWidget();
        settle();
        slots_ = dialog->findChildren<QPickCandiateWidget*>();
    }
    void TearDown() override
    {
        delete dialog.data();
        MeetingTools::TearDown();
    }
    QComboBox* combo(int i) { return slots_[i]->findChild<QComboBox*>("comboBox"); }
    SwitchControl* toggle(int i) { return slots_[i]->findChild<SwitchControl*>("switchControl"); }
    void ok() { dialog->findChild<QPushButton*>("btnOk")->click(); settle(); }

    // Held by a QPointer because an accepted OK deletes the dialog; TearDown deletes it only if it
    // is still alive.
    QPointer<QLayoutManagerWidget> dialog;
    QList<QPickCandiateWidget*> slots_;
};

TEST_F(LayoutOk, SlotsStartFromTheStageAndListTheOwnNameOnce)
{
    ASSERT_EQ(slots_.size(), 2);
    EXPECT_EQ(slots_[0]->getUserEndpoint(), "ep-a");
    EXPECT_EQ(slots_[1]->getUserEndpoint(), "ep-b");
    QStringList names;
    for (int i = 0; i < combo(0)->count(); ++i)
        names << combo(0)->itemText(i);
    // The combo lists every participant once, own name first, even though the own entry exists
    // both in userInfo and in the user list.
    EXPECT_EQ(names, (QStringList{"Me", "Alice", "Bob"}));
}

TEST_F(LayoutOk, ASlotLeftEmptyStopsOkBeforeAnythingIsSent)
{
    CGlobalInstance::eSplitScreen = 5;  // the server shows tiles; the dialog is on surround
    CGlobalInstance::polling = {true, true};
    // Each endpoint may sit in one slot only, so moving Alice to slot 1 empties slot 0 and shows
    // its warning.
    combo(1)->setCurrentIndex(combo(1)->findData("ep-a"));  // Alice moves: slot 0 is cleared
    EXPECT_EQ(slots_[0]->getUserEndpoint(), "");
    EXPECT_TRUE(slots_[0]->findChild<QLabel*>("lblPickWarning")->isVisible());
    // OK with an empty slot sends neither the layout nor the list, leaves the polling flags as
    // they were and keeps the dialog open.
    ok();
    EXPECT_EQ(sdk.count("SplitScreen"), 0);
    EXPECT_EQ(sdk.count("SelectParticipants"), 0);
    EXPECT_EQ(CGlobalInstance::polling, (std::vector<bool>{true, true}));
    EXPECT_FALSE(dialog.isNull());
}

TEST_F(LayoutOk, SwitchesAreStoredOnlyWhenTheServerTookTheList)
{
    CGlobalInstance::eSplitScreen = 5;
    // Switching slot 1 to polling makes that slot go to the server as "polling" instead of its
    // endpoint.
    QTest::mouseClick(toggle(1), Qt::LeftButton);
    EXPECT_TRUE(slots_[1]->isPolling());

    sdk.setResult("SelectParticipants", -1);
    // When the server refuses the list, the layout "0" has already been sent, the stored flags are
    // emptied and the dialog stays open.
    ok();
    EXPECT_EQ(sdk.last("SplitScreen").args, Args{"0"});
    EXPECT_EQ(sdk.last("SelectParticipants").args, Args{"ep-a,polling"});
    EXPECT_TRUE(CGlobalInstance::polling.empty());
    ASSERT_FALSE(dialog.isNull());

    sdk.setResult("SelectParticipants", 0);
    ok();
    // Once the list is accepted, one flag per slot is stored and the dialog closes and deletes
    // itself.
    EXPECT_EQ(CGlobalInstance::polling, (std::vector<bool>{false, true}));
    EXPECT_TRUE(dialog.isNull());
}

TEST_F(MeetingTools, LayoutOkWithoutSlotsSendsNoEmptyList)
{
    // With no stage entries there are no slots. OK then sends no participant list but still closes
    // and deletes the dialog.
    auto* dialog = new QLayoutManagerWidget();
    QPointer<QLayoutManagerWidget> alive = dialog;
    dialog->showWidget();
    dialog->findChild<QPushButton*>("btnOk")->click();
    settle();
    EXPECT_EQ(sdk.count("SelectParticipants"), 0);
    EXPECT_TRUE(alive.isNull());
}

TEST(SwitchControl, ClicksResizesAndSilentToggles)
{
    SwitchControl control;
    control.resize(52, 24);
    control.show();
    QSignalSpy toggled(&control, &SwitchControl::toggled);

    // A right click neither toggles nor emits a signal.
    QTest::mouseClick(&control, Qt::RightButton);
    EXPECT_EQ(toggled.count(), 0);
    EXPECT_FALSE(control.isToggled());

    QTest::mouseClick(&control, Qt::LeftButton);
    ASSERT_EQ(toggled.count(), 1);
    EXPECT_TRUE(toggled.at(0).at(0).toBool());
    // The knob moves by animation, so QTRY waits for it. On, it sits at width minus 13: 52 - 13 =
    // 39 here, and 60 - 13 = 47 after the resize.
    QTRY_COMPARE(control.knobX(), 39.0);

    control.resize(60, 24);  // stays on the right, at the new end
    EXPECT_EQ(control.knobX(), 47.0);

    // setToggle moves the knob back to 12 without emitting toggled. A disabled control ignores
    // clicks.
    control.setToggle(false);
    EXPECT_EQ(toggled.count(), 1);
    QTRY_COMPARE(control.knobX(), 12.0);

    control.setEnabled(false);
    QTest::mouseClick(&control, Qt::LeftButton);
    EXPECT_EQ(toggled.count(), 1);
}

// --- call-out --------------------------------------------------------------------------

TEST_F(MeetingTools, CallOutPlacesTheCallAndReports)
{
    struct Case {
        const char* name;
        // Mode 0 dials by address with a scheme chosen in the combo; mode 1 dials a phone number.
        int mode;
        const char* scheme;
        const char* typed;
        int result;
        int phoneCode;
        const char* operation;  // nullptr: no SDK call
        Args args;
        const char* emitted;  // nullptr: nothing emitted
        bool staysOpen;
        int message;  // 0: none
    };
    // Typed text is trimmed, and the address gets the lowercased scheme as a prefix: " 1234 " with
    // H323 becomes "h323:1234". A blank entry calls nothing. A failure shows the text
    // getErrorByCode gives for the case's code, and the dialog stays open unless callPhoneCode is
    // 301.
    const Case cases[] = {
        {"blank", 0, "SIP", "   ", 0, 200, nullptr, {}, nullptr, true, 0},
        {"h323", 0, "H323", " 1234 ", 0, 200, "CallSip", {"h323:1234"}, "h323:1234", false, 0},
        {"sip fails", 0, "SIP", "1234", -1, 200, "CallSip", {"sip:1234"}, nullptr, true, 100025},
        {"phone", 1, "SIP", " 01012345678", 0, 200, "CallPhone", {"01012345678"}, "01012345678", false, 0},
        {"phone fails", 1, "SIP", "0101", -1, 200, "CallPhone", {"0101"}, nullptr, true, 100026},
        {"no credit", 1, "SIP", "0101", -1, 301, "CallPhone", {"0101"}, nullptr, false, 100028},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sdk.clear();
        sdk.setResult("CallSip", c.result);
        sdk.setResult("CallPhone", c.result);
        sdk.callPhoneCode = c.phoneCode;
        QPointer<QCallSipWidget> dialog = new QCallSipWidget(c.mode);
        std::vector<std::string> success;
        QObject::connect(dialog.data(), &QCallSipWidget::sigCallSuccess, dialog.data(),
                         [&success](std::string sip) { success.push_back(sip); });
        dialog->show();
        if (c.mode == 0)
            child<QComboBox>(dialog, "comboBox")->setCurrentText(c.scheme);
        child<QLineEdit>(dialog, "edtSip")->setText(c.typed);
        child(dialog, "btnSipOk")->click();
        settle();
        // Exactly one SDK call is made when an operation is expected, and none otherwise.
        EXPECT_EQ(sdk.names().size(), c.operation ? 1u : 0u);
        if (c.operation) {
            EXPECT_EQ(sdk.last(c.operation).args, c.args);
        }
        EXPECT_EQ(success, c.emitted ? std::vector<std::string>{c.emitted} : std::vector<std::string>{});
        EXPECT_EQ(!dialog.isNull(), c.staysOpen);
        const QStringList messages = shownMessages();
        EXPECT_EQ(messages, c.message ? QStringList{CGlobalInstance::getErrorByCode(c.message)} : QStringList{});
        // The red border on the edit is checked only in the blank case, where the dialog stays
        // open.
        if (dialog && QString(c.name) == "blank") {
            EXPECT_EQ(child<QLineEdit>(dialog, "edtSip")->styleSheet(), "border:1px solid red;");
        }
        // Boxes are closed before the dialog is deleted, so the next case finds none.
        closeMessages();
        delete dialog.data();
    }
}

TEST_F(MeetingTools, CallPanelClosesForItsPartyOrOnHangUp)
{
    CallWidget panel("sip:1234");
    std::vector<CallWidget*> closed;
    QObject::connect(&panel, &CallWidget::sigCallWidgetClose, &panel, [&closed](CallWidget* w) { closed.push_back(w); });
    panel.show();
    panel.slotCallSuccess("sip:9999");
    EXPECT_TRUE(closed.empty());
    // A success whose text contains the panel's address, such as "Room sip:1234@gw", closes the
    // panel without hanging up. Another party's success is ignored.
    panel.slotCallSuccess("Room sip:1234@gw");
    EXPECT_EQ(closed.size(), 1u);
    EXPECT_EQ(sdk.count("HangUp"), 0);

    panel.show();
    // Hanging up sends HangUp with the panel's address and emits the close signal a second time,
    // with the same panel.
    child<QToolButton>(&panel, "m_btnHangUp")->click();
    EXPECT_EQ(sdk.last("HangUp").args, Args{"sip:1234"});
    EXPECT_EQ(closed, (std::vector<CallWidget*>{&panel, &panel}));
}

TEST_F(MeetingTools, CallPanelUnansweredClosesWhenTheRingTimeRunsOutWithoutHangingUp)
{
    // The ring time is shortened to 200 ms and reset at the end. Every check before that is
    // non-fatal, so the reset always runs.
    CallWidget::setRingTimeout(200);
    CallWidget unanswered("sip:1234");
    CallWidget answered("sip:5678");
    std::vector<CallWidget*> closed;
    for (CallWidget* panel : {&unanswered, &answered}) {
        QObject::connect(panel, &CallWidget::sigCallWidgetClose, panel,
                         [&closed](CallWidget* w) { closed.push_back(w); });
        panel->show();
    }
    answered.slotCallSuccess("Room sip:5678@gw");

    // Far beyond the 200 ms: a panel that ignored its ring time would stay a minute.
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed.size() == 2; }, 10000));
    QTest::qWait(300);  // the answered panel's time runs out too
    // The answered panel closes once, on success. When its ring time also runs out it emits no
    // second close, and neither panel hangs up.
    EXPECT_EQ(closed, (std::vector<CallWidget*>{&answered, &unanswered}));
    EXPECT_EQ(sdk.count("HangUp"), 0);
    CallWidget::setRingTimeout(CallWidget::kRingTimeoutMs);
}

// --- hands-up ---------------------------------------------------------------------------

TEST_F(MeetingTools, HandsUpAnswersAndDrops)
{
    // Rows come in key order, u1@x/a before u2@x/b, so Alice is listed before Bob even though she
    // is given second.
    CGlobalInstance::handsup_list = {{"u2@x/b", "Bob"}, {"u1@x/a", "Alice"}};
    QPointer<QHandsUpWidget> dialog = new QHandsUpWidget();
    QSignalSpy hide(dialog.data(), &QHandsUpWidget::sigHideHandsUpRingBtn);
    dialog->show();
    auto rows = [&] {
        QStringList names;
        QListWidget* list = child<QListWidget>(dialog, "handsUpListWidget");
        for (int i = 0; i < list->count(); ++i)
            names << list->itemWidget(list->item(i))->findChild<QLabel*>("lblHandsUpName")->text();
        return names;
    };
    auto press = [&](int row, const char* button) {
        QListWidget* list = child<QListWidget>(dialog, "handsUpListWidget");
        list->itemWidget(list->item(row))->findChild<QPushButton*>(button)->click();
        settle();
    };
    EXPECT_EQ(rows(), (QStringList{"Alice", "Bob"}));
    // An "apply" adds a row at the end of the list.
    dialog->slotHandsUp("apply", "u0@x/c", "Carol");
    EXPECT_EQ(rows(), (QStringList{"Alice", "Bob", "Carol"}));

    sdk.setResult("HandsUp", -1);
    // A refused answer keeps both the row and the map entry for Bob.
    press(1, "btnRefuse");
    EXPECT_EQ(sdk.last("HandsUp").args, (Args{"refuse", "u2@x/b", ""}));
    EXPECT_EQ(rows(), (QStringList{"Alice", "Bob", "Carol"}));
    EXPECT_EQ(CGlobalInstance::handsup_list.count("u2@x/b"), 1u);

    sdk.setResult("HandsUp", 0);
    // An accepted "agree" removes Alice's row.
    press(0, "btnHandsupAccept");
    EXPECT_EQ(sdk.last("HandsUp").args, (Args{"agree", "u1@x/a", ""}));
    EXPECT_EQ(rows(), (QStringList{"Bob", "Carol"}));

    dialog->removeItem("nobody@x/z");  // no row: the map entry goes anyway
    CGlobalInstance::handsup_list.erase("u0@x/c");  // Carol was never in the map
    const int calls = sdk.count("HandsUp");
    // Ignoring sends nothing to the server. With the map now empty, the hide signal fires exactly
    // once.
    press(0, "btnIgnore");
    EXPECT_EQ(sdk.count("HandsUp"), calls);
    EXPECT_TRUE(CGlobalInstance::handsup_list.empty());
    EXPECT_EQ(hide.count(), 1);  // once the map is empty
    ASSERT_FALSE(dialog.isNull());
    delete dialog.data();
}

// --- closing warning, moderator claim ---------------------------------------------------

TEST_F(MeetingTools, DelayWarningNamesTheMinutesAndExtends)
{
    // Only "15" and "5" put a minutes sentence in the label; any other value, including an empty
    // one, makes the text begin with ", ".
    const std::pair<const char*, const char*> labels[] = {
        {"15", "The conference room will be closed in 15 minutes, "},
        {"5", "The conference room will be closed in 5 minutes, "},
        {"25", ", "},
        {"", ", "},
    };
    for (auto [data, start] : labels) {
        QConferenceDelayWidget dialog;
        dialog.setLabelText(data);
        EXPECT_TRUE(child<QLabel>(&dialog, "lblDelay")->text().startsWith(start)) << data;
    }

    QPointer<QConferenceDelayWidget> dialog = new QConferenceDelayWidget();
    dialog->show();
    // The room and the spin box value are sent as strings. A refused extension keeps the dialog
    // open.
    child<QSpinBox>(dialog, "spinBox")->setValue(30);
    sdk.setResult("ExtendConferenceTime", -1);
    child(dialog, "btnDelay")->click();
    settle();
    EXPECT_EQ(sdk.last("ExtendConferenceTime").args, (Args{"room-7", "30"}));
    ASSERT_FALSE(dialog.isNull());
    sdk.setResult("ExtendConferenceTime", 0);
    // Return triggers the same extension. The accepted second call closes and deletes the dialog.
    QTest::keyClick(dialog, Qt::Key_Return);
    settle();
    EXPECT_EQ(sdk.count("ExtendConferenceTime"), 2);
    EXPECT_TRUE(dialog.isNull());  // closed and deleted
}

TEST_F(MeetingTools, ModeratorClaimHidesThePasswordAndSendsEveryPress)
{
    QPointer<QGetModeratorWidget> dialog = new QGetModeratorWidget();
    dialog->show();
    auto* edit = child<QLineEdit>(dialog, "lineEdit");
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    // An empty password is still sent. The later text is trimmed before sending.
    child(dialog, "btnOK")->click();
    edit->setText("  secret ");
    child(dialog, "btnOK")->click();
    EXPECT_EQ(sdk.count("GetModerator"), 2);
    // Only GetModerator calls have reached the fake so far, so calls() can be indexed directly.
    EXPECT_EQ(sdk.calls()[0].args, (Args{"room-7", ""}));
    EXPECT_EQ(sdk.calls()[1].args, (Args{"room-7", "secret"}));
    EXPECT_FALSE(dialog.isNull());
    // The dialog is made active so the key reaches it. Enter with focus on Cancel closes it
    // without another claim.
    QApplication::setActiveWindow(dialog);
    child(dialog, "btnCancel")->setFocus();
    QTest::keyClick(dialog, Qt::Key_Enter);
    settle();
    EXPECT_EQ(sdk.count("GetModerator"), 2);
    EXPECT_TRUE(dialog.isNull());
}

// --- second camera -----------------------------------------------------------------------

TEST_F(MeetingTools, SecondCameraOffersTheOtherCamerasAndKeepsTheSharedStream)
{
    // The engine's order, not index order: the combo must follow the offer list.
    sdk.cameras = {{2, "Room", "cam-2"}, {0, "Front", "cam-0"}, {1, "Desk", "cam-1"}};
    // The ini names cam-1 as the main camera, so the combo offers only the other two cameras.
    velto::test::writeIni("[Video]\nindex=1\nid=cam-1\nname=Desk\n");
    QPointer<QSecondStreamWidget> panel = new QSecondStreamWidget();
    std::vector<std::string> added;
    QObject::connect(panel.data(), &QSecondStreamWidget::sigAddSecondStream, panel.data(),
                     [&added](std::string label) { added.push_back(label); });
    panel->showSecondStreamWidget(QRect(100, 100, 520, 460));
    auto* combo = child<QComboBox>(panel, "m_comboxVideo");
    ASSERT_EQ(combo->count(), 2);
    const int front = combo->findText("Front");
    ASSERT_NE(front, -1);
    EXPECT_NE(combo->findText("Room"), -1);

    combo->setCurrentIndex(front);
    // setCurrentIndex does not emit activated, so the signal is emitted by hand to reach the
    // preview handler, which passes the camera's name.
    emit combo->activated(front);
    EXPECT_EQ(sdk.last("ShowLocalPreview").args[0], "Front");

    sdk.clear();
    child(panel, "m_btnShare")->click();
    settle();
    // Sharing adds the second stream before stopping the preview render, emits "local-preview" as
    // the label and deletes the panel.
    EXPECT_EQ(sdk.names(), (std::vector<std::string>{"AddSecondStream", "StopRenderStream"}));
    EXPECT_EQ(added, std::vector<std::string>{"local-preview"});
    EXPECT_TRUE(panel.isNull());
}
}  // namespace
