// The login page: account login, the saved account, the Return key.
#include "AppTestSupport.h"

#include <QAudioDeviceInfo>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QStackedWidget>

#include "Base/qbaselineedit.h"
#include "Dialogs/avcheckwidget.h"
#include "Dialogs/preferenceswidget.h"
#include "Dialogs/videowidget.h"
#include "Tools/settings.h"
#include "Tools/sqlite3.h"
#include "loginwidget.h"

using namespace velto::test;

namespace {

// Each test gets a fresh main window from AppTest, with the settings file removed, the saved
// account emptied and the fake SDK cleared, and keeps that window's login widget. Widgets are
// found by their object names, so a renamed widget in the form makes the lookup fail with that
// name in the message.
class LoginTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        makeWindow();
        login = window->loginWidget();
    }

    // Searches all descendants of the login widget. A missing name records a non-fatal failure
    // that carries the name, and the pointer is still returned, possibly null.
    template <typename T>
    T* child(const char* name) const
    {
        T* found = login->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QBaseLineEdit* edit(const char* name) const { return child<QBaseLineEdit>(name); }
    // The object name of the stacked widget's current page, such as "pageMain", "pageJoin" or
    // "pageLogin", which the cases below compare.
    QString page() const { return child<QStackedWidget>("stackedWidget")->currentWidget()->objectName(); }

    // Sets the server, user and password fields and the automatic-login box directly rather than
    // typing into them. Only the values that the login button reads are exercised.
    void fillAccount(const QString& server, const QString& user, const QString& password, bool autoLogin)
    {
        edit("edtDomain_2")->setText(server);
        edit("edtUsername")->setText(user);
        edit("edtPassword_2")->setText(password);
        child<QCheckBox>("chkAutoLogin")->setChecked(autoLogin);
    }

    // The server accepts every login; `result` is what Login itself returns.
    void serverAccepts(int result)
    {
        // Login's own return value is forced to `result`. The fake then answers every Login
        // through the registered callback with 200 and the demo account, so a case can pair an
        // accepted answer with a failing return.
        sdk.setResult("Login", result);
        sdk.onCall = [this](const SdkCall& call) {
            if (call.name == "Login")
                sdk.callback()->onLogin(200, demoLogin());
        };
    }

    // Out-parameters filled from the stored user table through the same Sqlite3 instance the shell
    // writes to.
    static void savedAccount(QString& user, QString& password, QString& server)
    {
        Sqlite3::instance()->getUserTable(user, password, server);
    }

    // Belongs to the fixture's main window, which creates and owns it, so it is never deleted
    // here.
    LoginWidget* login = nullptr;
};

}  // namespace

// The spaces around the user name and the password are trimmed before Login. An all-blank server
// field becomes "localhost:8443" in the call, yet the stored server stays empty.
TEST_F(LoginTest, SuccessSavesTheTrimmedAccountAndTheChoice)
{
    serverAccepts(0);
    login->show();
    fillAccount("  ", "  alice  ", " secret ", true);
    child<QPushButton>("btnLogin_2")->click();

    // Login's arguments in order: server, user, password, then the server again.
    EXPECT_EQ(sdk.last("Login").args, (Args{"localhost:8443", "alice", "secret", "localhost:8443"}));
    QString user, password, server;
    savedAccount(user, password, server);
    EXPECT_EQ(user, "alice");
    EXPECT_EQ(password, "secret");
    EXPECT_EQ(server, "");  // an empty field stays empty at the next start
    // The automatic-login choice must reach both the preferences in memory and the settings file,
    // which stores it as the text "true".
    EXPECT_TRUE(CGlobalInstance::preferences.autoLogin);
    EXPECT_EQ(Settings().value("/General/autoLogin"), "true");
    EXPECT_FALSE(login->isVisible());
    EXPECT_TRUE(window->isVisible());
}

// Login returns -1 and onCall stays cleared from SetUp, so no answer comes. Nothing is stored, and
// the login widget stays up on pageMain.
TEST_F(LoginTest, FailureSavesNothing)
{
    sdk.setResult("Login", -1);
    login->show();
    fillAccount("example.org", "alice", "secret", true);
    child<QPushButton>("btnLogin_2")->click();

    EXPECT_EQ(sdk.count("Login"), 1);
    QString user, password, server;
    savedAccount(user, password, server);
    EXPECT_TRUE(user.isEmpty());
    EXPECT_TRUE(Settings().value("/General/autoLogin").isEmpty());
    EXPECT_TRUE(login->isVisible());
    EXPECT_EQ(page(), "pageMain");
}

// Login is answered 200 but returns -7. The shell queries the users after the answer and then
// takes the session back with Logout, and the account is not saved.
TEST_F(LoginTest, AcceptedLoginWhoseConnectionFailsIsTakenBack)
{
    serverAccepts(-7);
    login->show();
    fillAccount("", "alice", "secret", false);
    child<QPushButton>("btnLogin_2")->click();

    // names() is the whole ordered journal since SetUp cleared it, so any extra or reordered call
    // fails the comparison.
    EXPECT_EQ(sdk.names(), (std::vector<std::string>{"Login", "QueryUsers", "Logout"}));
    EXPECT_FALSE(CGlobalInstance::isLogin);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(login->isVisible());
    QString user, password, server;
    savedAccount(user, password, server);
    EXPECT_TRUE(user.isEmpty());
}

// The password mixes a %1 placeholder, both kinds of quote, a semicolon, an SQL statement, a
// comment marker and Chinese characters, and the user name has an apostrophe. Each must reach
// Login and come back from storage byte for byte.
TEST_F(LoginTest, HostilePasswordRoundTrips)
{
    const QString hostile = "pa%1ss' \"; DROP TABLE user; -- 密码";
    serverAccepts(0);
    fillAccount("example.org:8443", "o'brien", hostile, true);
    child<QPushButton>("btnLogin_2")->click();
    // Index 2 is the password in Login's argument order.
    ASSERT_EQ(sdk.last("Login").args[2], hostile.toStdString());

    // A LoginWidget built from scratch stands in for the next start. Its fields are read right
    // after construction, so whatever restores them must run during it.
    LoginWidget next;  // the next start reads the saved account back
    EXPECT_EQ(next.findChild<QBaseLineEdit*>("edtPassword_2")->text(), hostile);
    EXPECT_EQ(next.findChild<QBaseLineEdit*>("edtUsername")->text(), "o'brien");
    EXPECT_TRUE(next.findChild<QCheckBox*>("chkAutoLogin")->isChecked());
}

// With an account stored and automatic login on, btnLogin on the main page logs in at once with
// the stored values and never fills the form.
TEST_F(LoginTest, AutomaticLoginWithTheSavedAccount)
{
    Sqlite3::instance()->updateUserTable("alice", "secret", "example.org", true);
    CGlobalInstance::preferences.autoLogin = true;
    serverAccepts(0);
    LoginWidget page;
    page.show();
    page.findChild<QPushButton*>("btnLogin")->click();
    EXPECT_EQ(sdk.last("Login").args, (Args{"example.org", "alice", "secret", "example.org"}));
    EXPECT_FALSE(page.isVisible());

    // A failing automatic login turns itself off and opens the login page.
    sdk.setResult("Login", -1);
    // No answer comes from now on, so this Login fails with only its forced -1.
    sdk.onCall = nullptr;
    page.show();
    page.findChild<QPushButton*>("btnLogin")->click();
    // A failed automatic login clears the choice in memory, writes "false" to the settings file,
    // and moves the stack to pageLogin.
    EXPECT_FALSE(CGlobalInstance::preferences.autoLogin);
    EXPECT_EQ(Settings().value("/General/autoLogin"), "false");
    EXPECT_EQ(page.findChild<QStackedWidget*>("stackedWidget")->currentWidget()->objectName(), "pageLogin");
}

// Without a secret service (none runs here) the owner-only file keeps the
// password for automatic logon alone: once that goes off, by the user's
// choice or by a failed automatic logon, the password leaves the file, and
// the next start fills in the account without it.
TEST_F(LoginTest, AutomaticLogonGoingOffTakesThePasswordOutOfTheFile)
{
    // Reads the database file as raw bytes. A password left in freed pages, and not only in live
    // rows, still makes this true.
    const auto fileHoldsPassword = [] {
        QFile file(CGlobalInstance::getDocumentPath() + "/user.db");
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("s3cret-pw");
    };
    // Two ways to switch automatic logon off. Each runs from the same state, which the loop below
    // rebuilds.
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"unticked in the preferences",
         [] {
             // The box must start ticked from the preference the loop sets. Its click must take
             // effect at once, because the widget is deleted right after it, with no later save.
             auto* preferences = new PreferencesWidget();
             auto* box = preferences->findChild<QCheckBox*>("autoLoginCheckBox");
             ASSERT_TRUE(box->isChecked());
             box->click();
             delete preferences;
         }},
        {"a failed automatic logon",
         [this] {
             // A fresh login page with Login forced to fail. Its btnLogin starts the automatic
             // logon, and exactly one Login call is expected.
             sdk.setResult("Login", -1);
             LoginWidget page;
             page.show();
             page.findChild<QPushButton*>("btnLogin")->click();
             ASSERT_EQ(sdk.count("Login"), 1);
         }},
    };
    // For each way, the journal is cleared, the account is stored with its password, the setting
    // and the preference are switched on, and the password is confirmed to be in the file before
    // turnOff runs.
    for (const auto& [name, turnOff] : ways) {
        SCOPED_TRACE(name);
        sdk.clear();
        ASSERT_TRUE(Sqlite3::instance()->updateUserTable("alice", "s3cret-pw", "example.org", true));
        Settings().setValue("/General/autoLogin", true);
        CGlobalInstance::preferences.autoLogin = true;
        ASSERT_TRUE(fileHoldsPassword());

        turnOff();

        EXPECT_EQ(Settings().value("/General/autoLogin"), "false");
        EXPECT_FALSE(fileHoldsPassword()) << "not even in freed space";
        // At the next start the user and server come back, the password field is empty, and the
        // box is unticked.
        LoginWidget next;
        EXPECT_EQ(next.findChild<QBaseLineEdit*>("edtUsername")->text(), "alice");
        EXPECT_EQ(next.findChild<QBaseLineEdit*>("edtDomain_2")->text(), "example.org");
        EXPECT_EQ(next.findChild<QBaseLineEdit*>("edtPassword_2")->text().toStdString(), "");
        EXPECT_FALSE(next.findChild<QCheckBox*>("chkAutoLogin")->isChecked());
    }
}

// One row per page and focused widget. `toggled` names the box whose checked state must differ
// after the key, and `message` is the code of the only box that may appear.
struct ReturnCase {
    const char* page;
    const char* focus;
    const char* pageAfter;
    const char* toggled;  // check box that changed, or ""
    int message;          // code of the message shown, or 0
};

// Return on a focused button acts like its click, on a check box it toggles the box, and in a
// field it submits the page. No case reaches the server, because the two submits fail the check
// for an empty field.
TEST_F(LoginTest, ReturnKeyActsByPageAndFocus)
{
    const ReturnCase cases[] = {
        {"pageMain", "btnJoin", "pageJoin", "", 0},
        {"pageMain", "btnLogin", "pageLogin", "", 0},  // automatic login off: the login page
        {"pageJoin", "btnBack_2", "pageMain", "", 0},
        {"pageJoin", "chkNickName", "pageJoin", "chkNickName", 0},
        {"pageJoin", "edtNickname", "pageJoin", "", 300315},  // join with no room number
        {"pageLogin", "btnBack", "pageMain", "", 0},
        {"pageLogin", "chkAutoLogin", "pageLogin", "chkAutoLogin", 0},
        {"pageLogin", "edtPassword_2", "pageLogin", "", 300103},  // login with no user name
    };
    login->show();
    // The login widget is made the active window so the focus given to its children in each case
    // takes effect.
    QApplication::setActiveWindow(login);
    for (const ReturnCase& c : cases) {
        SCOPED_TRACE(std::string(c.page) + "/" + c.focus);
        child<QStackedWidget>("stackedWidget")->setCurrentWidget(child<QWidget>(c.page));
        child<QWidget>(c.focus)->setFocus();
        // The states are recorded before the key because earlier cases can leave a box toggled. A
        // change is tested, not a fixed value.
        const bool nickName = child<QCheckBox>("chkNickName")->isChecked();
        const bool autoLogin = child<QCheckBox>("chkAutoLogin")->isChecked();

        QTest::keyClick(login, Qt::Key_Return);

        EXPECT_EQ(page(), c.pageAfter);
        EXPECT_EQ(child<QCheckBox>("chkNickName")->isChecked() != nickName, std::string(c.toggled) == "chkNickName");
        EXPECT_EQ(child<QCheckBox>("chkAutoLogin")->isChecked() != autoLogin, std::string(c.toggled) == "chkAutoLogin");
        EXPECT_EQ(shownMessages().size(), c.message ? 1 : 0);
        if (c.message) {
            EXPECT_EQ(shownMessageCount(c.message), 1);
        }
        // Deleting the boxes lets the next case count only its own message.
        for (MessageBox* box : shownWindows<MessageBox>())
            delete box;
    }
    EXPECT_EQ(sdk.count("Login"), 0);
    EXPECT_EQ(sdk.count("AnonymousJoinConference"), 0);
}

// The nickname is stored with spaces around it. The next start trims it to "Bob" and ticks the
// box.
TEST_F(LoginTest, RememberedNicknameComesBackAtTheNextStart)
{
    Settings().setValue("/Login/nickname", "  Bob  ");
    LoginWidget next;
    EXPECT_EQ(next.findChild<QBaseLineEdit*>("edtNickname")->text(), "Bob");
    EXPECT_TRUE(next.findChild<QCheckBox*>("chkNickName")->isChecked());
}

// The nickname setting changes only when the meeting was entered. In every case the check window
// must appear while the login widget hides and its join button stays disabled.
TEST_F(LoginTest, AnonymousJoinKeepsTheNameOnlyWhenItGotIn)
{
    struct Case {
        const char* what;
        int joinAnswer;  // code of the create-or-join answer; 0: the check window is closed instead
        int result;      // what AnonymousJoinConference returns
        bool entered;
    };
    const Case cases[] = {
        {"joined", 200, 0, true},
        {"refused after the login", 404, -1, false},
        {"check window closed", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sdk.clear();
        Settings().setValue("/Login/nickname", "Old");
        sdk.setResult("AnonymousJoinConference", c.result);
        // An anonymous join is answered with a login of 200, then a create-or-join with the case's
        // code for room "42". A leave is answered the way a server would.
        sdk.onCall = [this, answer = c.joinAnswer](const SdkCall& call) {
            if (call.name == "AnonymousJoinConference") {
                sdk.callback()->onLogin(200, demoLogin());
                sdk.callback()->onCreateOrJoinConference(answer, demoJoin("42"));
            } else if (call.name == "LeaveConference") {
                sdk.callback()->onLeaveConference();
            }
        };
        login->show();
        child<QStackedWidget>("stackedWidget")->setCurrentWidget(child<QWidget>("pageJoin"));
        // An empty domain falls back to "localhost:8443", as the expected arguments below show.
        edit("edtDomain")->setText("");
        edit("edtRoom")->setText("42");
        edit("edtNickname")->setText("  Bob  ");
        child<QCheckBox>("chkNickName")->setChecked(true);
        child<QPushButton>("btnJoin_2")->click();

        const QList<AVCheckWidget*> checks = shownWindows<AVCheckWidget>();
        ASSERT_EQ(checks.size(), 1);
        EXPECT_FALSE(login->isVisible());
        // Disabled while the check window is open, so a second click cannot start a second join.
        EXPECT_FALSE(child<QPushButton>("btnJoin_2")->isEnabled());
        if (c.joinAnswer)
            checks.first()->findChild<QPushButton*>("ok")->click();
        else
            checks.first()->close();  // through its title bar: as Back
        // Windows closed through deleteLater are gone before the visibility checks.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        EXPECT_TRUE(child<QPushButton>("btnJoin_2")->isEnabled());
        EXPECT_EQ(login->isVisible(), !c.entered);
        EXPECT_EQ(page(), c.entered ? "pageMain" : "pageJoin");
        EXPECT_EQ(Settings().value("/Login/nickname"), c.entered ? "Bob" : "Old");
        EXPECT_FALSE(window->isVisible());
        if (c.joinAnswer) {
            // Checked only when OK was pressed. The arguments are server, room, an empty third
            // one, and the trimmed name.
            EXPECT_EQ(sdk.last("AnonymousJoinConference").args, (Args{"localhost:8443", "42", "", "Bob"}));
        }
        // A login the refused join had opened is taken back.
        EXPECT_EQ(sdk.count("Logout"), c.joinAnswer && !c.entered ? 1 : 0);
        EXPECT_EQ(CGlobalInstance::isLogin, c.entered);
        EXPECT_EQ(shownWindows<VideoWidget>().size(), c.entered ? 1 : 0);
        // Leaving through the SDK runs the leave answer, so the next case starts outside a
        // meeting.
        if (c.entered)
            CGlobalInstance::veltoSdk->LeaveConference();
        for (MessageBox* box : shownWindows<MessageBox>())
            delete box;
        // Reset by hand because the cases share one SetUp.
        CGlobalInstance::isLogin = false;
    }
}

// The camera and microphone picked in the check window must be the ones the meeting's own preview
// opens with.
TEST_F(LoginTest, AnonymousJoinUsesTheDevicesChosenInTheCheckWindow)
{
    // Two cameras, so that picking the last one differs from the default first.
    sdk.cameras = {{0, "Camera", "camera-0"}, {1, "Camera 2", "camera-1"}};
    // The check window lists the system's inputs; the engine device whose name
    // contains the chosen one is stored.
    const QList<QAudioDeviceInfo> inputs = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
    // The second engine microphone's name embeds the last system input's name, so a match by
    // containment picks it. With no inputs, "none" keeps the list's shape and the microphone check
    // below is skipped.
    const std::string lastInput = inputs.isEmpty() ? "none" : inputs.last().deviceName().toStdString();
    sdk.microphones = {{0, "Microphone", "microphone-0"}, {1, "Engine (" + lastInput + ")", "microphone-1"}};
    sdk.onCall = [this](const SdkCall& call) {
        if (call.name == "AnonymousJoinConference") {
            sdk.callback()->onLogin(200, demoLogin());
            sdk.callback()->onCreateOrJoinConference(200, demoJoin("42"));
        }
    };
    login->show();
    child<QStackedWidget>("stackedWidget")->setCurrentWidget(child<QWidget>("pageJoin"));
    edit("edtRoom")->setText("42");
    edit("edtNickname")->setText("Bob");
    child<QPushButton>("btnJoin_2")->click();

    const QList<AVCheckWidget*> checks = shownWindows<AVCheckWidget>();
    ASSERT_EQ(checks.size(), 1);
    // Every combo box of the check window is set to its last entry.
    for (QComboBox* box : checks.first()->findChildren<QComboBox*>())
        box->setCurrentIndex(box->count() - 1);
    checks.first()->findChild<QPushButton*>("ok")->click();

    // The meeting that this join opened already runs on the chosen devices.
    // The check window's own camera previews come first; the meeting's carries the audio devices.
    const Args preview = sdk.last("ShowLocalPreview").args;
    // The last ShowLocalPreview is the meeting's. Its seven arguments start with the camera name,
    // then the microphone name.
    ASSERT_EQ(preview.size(), 7u);
    EXPECT_EQ(preview[0], "Camera 2");
    if (!inputs.isEmpty()) {
        EXPECT_EQ(preview[1], sdk.microphones[1].name);
    }
    CGlobalInstance::veltoSdk->LeaveConference();
}
