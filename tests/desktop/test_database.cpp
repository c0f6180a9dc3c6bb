// Local database: schema, privacy, round trips of hostile values, transactions,
// the saved password with and without a secret service.
#include "SessionBus.h"
#include "cglobalinstance.h"
#include "loginwidget.h"
#include "qbaselineedit.h"
#include "secretstore.h"
#include "sqlite3.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>

#include <functional>

namespace {

// The same file the application's Sqlite3 singleton opens, under the document path.
QString databasePath()
{
    return CGlobalInstance::getDocumentPath() + "/user.db";
}

// Runs `statement` on a connection of the test's own and returns the first
// column of every row.
QStringList inspect(const QString& statement)
{
    // The connection lives in an inner block so that the QSqlDatabase and QSqlQuery handles are
    // gone before removeDatabase. Qt warns when a connection is removed while still in use. EXPECT
    // rather than ASSERT lets the helper return from any test. A statement with no rows gives an
    // empty list.
    QStringList rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "inspect");
        db.setDatabaseName(databasePath());
        EXPECT_TRUE(db.open());
        QSqlQuery query(db);
        EXPECT_TRUE(query.exec(statement)) << statement.toStdString();
        while (query.next())
            rows << query.value(0).toString();
    }
    QSqlDatabase::removeDatabase("inspect");
    return rows;
}

// Empties all three tables through a separate connection before each test. The file and schema
// persist across tests, because the singleton opens the database once for the whole process.
class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = Sqlite3::instance();
        inspect("delete from user");
        inspect("delete from recents");
        inspect("delete from photos");
    }
    Sqlite3* db = nullptr;
};

// Values that break naive SQL or string handling: a single quote, %1/%2 placeholders that
// QString::arg would substitute, non-ASCII text, an empty string, injection text, double quotes
// and a 300-character string.
const QString kHostile[] = {"it's", "pa%1ss", "%2%1", "用户名 ü", "", "a'); drop table user; --", "\"quoted\"",
                            QString(300, 'x')};

TEST_F(DatabaseTest, FirstStartCreatesAPrivateFileWithThreeTables)
{
    EXPECT_TRUE(QFileInfo::exists(databasePath()));
    // 0x0077 masks the group and other bits of Qt's permission flags, so 0 means only the owner
    // may touch the file.
    EXPECT_EQ(QFileInfo(databasePath()).permissions() & 0x0077, 0) << "database readable by others";
    EXPECT_EQ(inspect("select name from sqlite_master where type='table' and name not like 'sqlite_%' order by name"),
              (QStringList{"photos", "recents", "user"}));
}

// A second Sqlite3 on the same file must leave every schema statement unchanged and still read the
// account saved through the first.
TEST_F(DatabaseTest, SecondStartCreatesNothing)
{
    ASSERT_TRUE(db->updateUserTable("ann", "pw", "server", true));
    const QStringList schema = inspect("select sql from sqlite_master order by name");
    Sqlite3 again;
    EXPECT_EQ(inspect("select sql from sqlite_master order by name"), schema);
    QString user, password, server;
    EXPECT_TRUE(again.getUserTable(user, password, server));
    EXPECT_EQ(user, "ann");
}

TEST_F(DatabaseTest, AccountRoundTripsHostileValues)
{
    for (const QString& value : kHostile) {
        SCOPED_TRACE(value.left(40).toStdString());
        ASSERT_TRUE(db->updateUserTable(value, value, value, true));
        // Starting the out-params at "x" shows the getter really writes each one, including the
        // empty-string case.
        QString user = "x", password = "x", server = "x";
        ASSERT_TRUE(db->getUserTable(user, password, server));
        EXPECT_EQ(user, value);
        EXPECT_EQ(password, value);
        EXPECT_EQ(server, value);
    }
    // Eight updates leave one row, so each update replaces the saved account instead of adding
    // one.
    EXPECT_EQ(inspect("select count(*) from user"), QStringList{"1"}) << "one saved account at most";
}

// No secret service runs here (the tests have no session bus): the file keeps
// no password but that of automatic logon.
TEST_F(DatabaseTest, WithoutASecretServiceThePasswordIsKeptOnlyForAutomaticLogon)
{
    // The fourth argument is the automatic-logon flag. It is false here, so the password must
    // neither come back nor appear anywhere in the column.
    ASSERT_TRUE(db->updateUserTable("ann", "secret", "srv", false));
    QString user, password = "untouched", server;
    ASSERT_TRUE(db->getUserTable(user, password, server));
    EXPECT_EQ(user, "ann");
    // The "untouched" initial value shows the getter clears the password rather than leaving the
    // caller's value.
    EXPECT_EQ(password, "");
    EXPECT_EQ(server, "srv");
    EXPECT_EQ(inspect("select count(*) from user where password like '%secret%'"), QStringList{"0"});
}

// No secret service either: the password of automatic logon stays in the
// owner-only file, and what an earlier version saved there is read as it is.
TEST_F(DatabaseTest, WithoutASecretServiceThePasswordStaysInThePrivateFile)
{
    // The row is written directly to mimic a file left by an earlier version, with the password in
    // plain text.
    inspect("insert into user (username,password,server) values ('ann','old-secret','srv')");
    QString user, password, server;
    ASSERT_TRUE(db->getUserTable(user, password, server));
    EXPECT_EQ(password, "old-secret");
    EXPECT_EQ(inspect("select password from user"), QStringList{"old-secret"});

    ASSERT_TRUE(db->updateUserTable("ann", "new-secret", "srv", true));
    ASSERT_TRUE(db->getUserTable(user, password, server));
    EXPECT_EQ(password, "new-secret");
}

// With no row, the getter still succeeds but writes nothing. Compare the earlier test, where an
// existing row cleared the password.
TEST_F(DatabaseTest, EmptyTableLeavesTheCallersValues)
{
    QString user = "u", password = "p", server = "s";
    EXPECT_TRUE(db->getUserTable(user, password, server));
    EXPECT_EQ(user + password + server, "ups");
}

TEST_F(DatabaseTest, FailedReplaceKeepsTheOldAccount)
{
    ASSERT_TRUE(db->updateUserTable("old", "old-pw", "old-server", true));
    // The trigger aborts any insert of user 'boom', forcing updateUserTable to fail partway. The
    // surviving old row shows the replacement is undone as a whole.
    inspect("create trigger refuse before insert on user when new.username = 'boom' "
            "begin select raise(abort, 'refused'); end");
    EXPECT_FALSE(db->updateUserTable("boom", "pw", "server", true));
    inspect("drop trigger refuse");

    QString user, password, server;
    ASSERT_TRUE(db->getUserTable(user, password, server));
    EXPECT_EQ(user, "old");
    EXPECT_EQ(password, "old-pw");
    EXPECT_EQ(server, "old-server");
}

TEST_F(DatabaseTest, RecentsRoundTripPerRoom)
{
    std::vector<RECENTITEM> written;
    for (const QString& value : kHostile)
        written.push_back({"1001", value, value, 65, 4102444800LL /* 2100-01-01, past 32 bits */, 1});
    // An unanswered call with zero duration and calltype 0 must round-trip like the others.
    written.push_back({"1001", "u0", "unanswered", 0, 1700000000, 0});
    for (const RECENTITEM& item : written)
        ASSERT_TRUE(db->insertRecentsTable(item));
    // Rows for other rooms, including a room id containing a quote, must not show up in room
    // 1001's list.
    ASSERT_TRUE(db->insertRecentsTable({"2002", "other", "Other room", 5, 1, 1}));
    ASSERT_TRUE(db->insertRecentsTable({"it's", "q", "quoted room", 5, 1, 1}));

    // The preloaded "kept" item checks that getRecentsTable appends to the vector instead of
    // replacing it.
    std::vector<RECENTITEM> read{{"kept", "kept", "kept", 1, 1, 1}};
    ASSERT_TRUE(db->getRecentsTable(read, "1001"));
    ASSERT_EQ(read.size(), written.size() + 1) << "existing records stay, rows are appended";
    EXPECT_EQ(read[0].room, "kept");
    // read[i + 1] is compared with written[i], so rows must come back in insertion order with
    // every field intact.
    for (size_t i = 0; i < written.size(); ++i) {
        const RECENTITEM& a = written[i];
        const RECENTITEM& b = read[i + 1];
        EXPECT_EQ(std::tie(a.room, a.userid, a.username, a.duration, a.starttime, a.calltype),
                  std::tie(b.room, b.userid, b.username, b.duration, b.starttime, b.calltype))
            << i;
    }

    std::vector<RECENTITEM> quoted;
    ASSERT_TRUE(db->getRecentsTable(quoted, "it's"));
    ASSERT_EQ(quoted.size(), 1u);
    EXPECT_EQ(quoted[0].username, "quoted room");

    std::vector<RECENTITEM> none;
    // An empty room id matches no row and still reports success.
    EXPECT_TRUE(db->getRecentsTable(none, ""));
    EXPECT_TRUE(none.empty());

    // deleteRecents takes no room, and the check on room 2002 confirms it clears every room.
    ASSERT_TRUE(db->deleteRecents());
    std::vector<RECENTITEM> after;
    EXPECT_TRUE(db->getRecentsTable(after, "2002"));
    EXPECT_TRUE(after.empty()) << "every room is emptied";
}

TEST_F(DatabaseTest, PhotoPathPerUser)
{
    for (const QString& value : kHostile) {
        SCOPED_TRACE(value.left(40).toStdString());
        // The second path for each user must replace the first, so later reads see only
        // "/second/…".
        ASSERT_TRUE(db->updatePhotoTable(value, "/first/" + value));
        ASSERT_TRUE(db->updatePhotoTable(value, "/second/" + value));
        QString photo = "untouched";
        ASSERT_TRUE(db->getPhotoByUserId(value, photo));
        EXPECT_EQ(photo, "/second/" + value);
    }
    // One row per user, eight in all, confirms updates replace rather than add.
    EXPECT_EQ(inspect("select count(*) from photos"), QStringList{QString::number(std::size(kHostile))});

    QString photo = "untouched";
    // An unknown user is a success that leaves the caller's value unchanged.
    EXPECT_TRUE(db->getPhotoByUserId("nobody", photo));
    EXPECT_EQ(photo, "untouched");
}

// A secret service of the test's own: a private session bus (no service is
// started on demand) with GNOME Keyring's secret service on it, its login
// keyring unlocked, in a temporary home.
class SecretServiceTest : public DatabaseTest {
protected:
    // Starts a private dbus-daemon from a config written into the temporary home. Its address,
    // printed on stdout by --print-address=1, becomes DBUS_SESSION_BUS_ADDRESS.
    // gnome-keyring-daemon runs with HOME and XDG_DATA_HOME inside the temporary directory, so the
    // user's own keyring is never touched. --unlock reads the login password from stdin, which is
    // why it is written and the channel closed. The loop polls secretstore until the service
    // answers, for up to 10 seconds.
    void SetUp() override
    {
        DatabaseTest::SetUp();
        QFile config(home.filePath("bus.conf"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/>
</policy></busconfig>)");
        config.close();
        bus.start("dbus-daemon", {"--config-file=" + config.fileName(), "--nofork", "--print-address=1"});
        ASSERT_TRUE(bus.waitForReadyRead(10000)) << "dbus-daemon (scripts/install-deps.sh installs it)";
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.readLine().trimmed());
        ASSERT_TRUE(velto::test::holdSessionBus());

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home.path());
        environment.insert("XDG_DATA_HOME", home.filePath("data"));
        keyring.setProcessEnvironment(environment);
        keyring.start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
        ASSERT_TRUE(keyring.waitForStarted(10000)) << "gnome-keyring (scripts/install-deps.sh installs it)";
        keyring.write("keyring-password");
        keyring.closeWriteChannel();
        QString unused;
        QDeadlineTimer ready(10000);
        while (secretstore::read("probe", unused) == secretstore::Result::Unavailable && !ready.hasExpired())
            QTest::qWait(50);
        ASSERT_FALSE(ready.hasExpired()) << "the secret service did not come up";
    }

    // Kills the keyring first, then the bus, and waits on each so no process outlives the fixture.
    // releaseSessionBus pairs with holdSessionBus in SetUp.
    void TearDown() override
    {
        keyring.kill();
        keyring.waitForFinished();
        bus.kill();
        bus.waitForFinished();
        velto::test::releaseSessionBus();
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    // Reads the raw file so that a password left in freed pages or the journal-free body is found,
    // not only one in a live row. It returns empty if the file cannot be opened.
    static QByteArray fileBytes()
    {
        QFile file(databasePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Removed with everything in it when the fixture is destroyed.
    QTemporaryDir home;
    QProcess bus;
    QProcess keyring;
};

// One test: GLib keeps its first session bus connection for the whole process.
TEST_F(SecretServiceTest, ThePasswordLivesInTheServiceAndLeavesTheFile)
{
    // The service entry is keyed by user and server, so "bob" on the same server gets a different
    // key.
    const QString key = secretstore::accountKey("ann", "srv");
    const struct {
        const char* name;
        std::function<void()> save;
        QString column;  // what the file holds before the first read
    } saved[] = {
        {"saved by this version", [&] { EXPECT_TRUE(db->updateUserTable("ann", "s3cret-pw", "srv", true)); }, ""},
        {"left in the file by an earlier version",
         [&] { inspect("insert into user (username,password,server) values ('ann','s3cret-pw','srv')"); },
         "s3cret-pw"},
    };
    // Each case resets both the file row and the service entry, so neither case sees what the
    // other left.
    for (const auto& c : saved) {
        SCOPED_TRACE(c.name);
        inspect("delete from user");
        secretstore::remove(key);
        c.save();
        EXPECT_EQ(inspect("select password from user"), QStringList{c.column});
        // The first read must move a password found in the file into the service. The second read
        // shows it is still served from there once the column is empty.
        for (int start = 0; start < 2; ++start) {
            QString user, password, server;
            ASSERT_TRUE(db->getUserTable(user, password, server));
            EXPECT_EQ(password, "s3cret-pw");
            EXPECT_EQ(user + "@" + server, "ann@srv");
        }
        EXPECT_EQ(inspect("select password from user"), QStringList{""});
        EXPECT_FALSE(fileBytes().contains("s3cret-pw")) << "not even in freed space";
        QString held;
        EXPECT_EQ(secretstore::read(key, held), secretstore::Result::Done);
        EXPECT_EQ(held, "s3cret-pw");
    }

    // Another account replaces the entry.
    ASSERT_TRUE(db->updateUserTable("bob", "bob-pw", "srv", true));
    QString held;
    // Saving bob removes ann's entry, so only one saved account has a password in the service.
    EXPECT_EQ(secretstore::read(key, held), secretstore::Result::Missing);

    // The login page of the next start offers the saved password, automatic
    // logon chosen or not; the file never holds it.
    for (const bool autoLogin : {false, true, false}) {
        SCOPED_TRACE(autoLogin ? "automatic logon" : "no automatic logon");
        const QString typed = autoLogin ? "bob-auto-pw" : "bob-plain-pw";
        ASSERT_TRUE(db->updateUserTable("bob", typed, "srv", autoLogin));
        EXPECT_EQ(inspect("select password from user"), QStringList{""});
        EXPECT_FALSE(fileBytes().contains(typed.toUtf8()));
        // Set before constructing the widget, which reads the preference along with the saved
        // account when it is built.
        CGlobalInstance::preferences.autoLogin = autoLogin;
        LoginWidget next;
        EXPECT_EQ(next.findChild<QBaseLineEdit*>("edtUsername")->text(), "bob");
        EXPECT_EQ(next.findChild<QBaseLineEdit*>("edtPassword_2")->text(), typed);
        EXPECT_EQ(next.findChild<QCheckBox*>("chkAutoLogin")->isChecked(), autoLogin);
    }

    // A replacement the file refuses leaves no entry behind.
    inspect("create trigger refuse before insert on user when new.username = 'boom' "
            "begin select raise(abort, 'refused'); end");
    EXPECT_FALSE(db->updateUserTable("boom", "boom-pw", "srv", true));
    inspect("drop trigger refuse");
    // The failed replacement must not leave an entry under boom's key.
    EXPECT_EQ(secretstore::read(secretstore::accountKey("boom", "srv"), held), secretstore::Result::Missing);
}

}  // namespace
