/*
 * Keeps the Sqlite3 singleton's one named QSQLITE connection to user.db in the document folder;
 * the constructor reuses or registers that connection and then makes the three tables. Each public
 * operation holds the connection open through an OpenScope guard and runs its statements through
 * run(), which prepares, binds by position and logs the failing step. readUserRow and
 * clearStoredPassword open nothing, so they run only inside a caller's scope. updateUserTable and
 * getUserTable share the saved account between the user table and a secretstore entry keyed by
 * user name and server: the entry takes the password when the service answers Done, and the column
 * is the fallback.
 */
#include "sqlite3.h"

#include "cglobalinstance.h"
#include "secretstore.h"

#include <QDebug>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <initializer_list>

namespace {

// The constructor looks this name up before registering it, so every Sqlite3 object shares the one
// connection.
const char* const kConnectionName = "velto_connection";

// Keeps the connection open for the lifetime of one operation; inside an
// outer scope it leaves the connection to that scope.
class OpenScope
{
public:
    // Members are initialised in declaration order, so m_owner reads isOpen() before m_open may
    // call open(). A scope that finds the connection already open, from an outer scope or
    // openDatabase(), will not close it.
    explicit OpenScope(QSqlDatabase& db) : m_db(db), m_owner(!db.isOpen()), m_open(db.isOpen() || db.open()) {}
    ~OpenScope()
    {
        if (m_owner)
            m_db.close();
    }
    // False when open() failed; every caller returns false at once in that case.
    explicit operator bool() const { return m_open; }

private:
    QSqlDatabase& m_db;
    const bool m_owner;
    const bool m_open;
};

// Prepares `statement`, binds `values` in order and runs it; logs `failure` with
// the query's error when any step fails.
bool run(QSqlQuery& query, const QString& statement, std::initializer_list<QVariant> values,
         const char* failure)
{
    // When prepare() fails, nothing is bound or executed. Values are bound by position, so their
    // order must match the ? placeholders.
    bool ok = query.prepare(statement);
    if (ok) {
        for (const QVariant& value : values)
            query.addBindValue(value);
        ok = query.exec();
    }
    if (!ok)
        qDebug() << failure << query.lastError();
    return ok;
}

} // namespace

Sqlite3* Sqlite3::instance()
{
    // Created once, thread-safely, and kept until the process ends.
    static Sqlite3* const s_instance = new Sqlite3();
    return s_instance;
}

Sqlite3::Sqlite3(QObject* parent)
    : QObject(parent)
    , m_connectionName(kConnectionName)
{
    // Registering a name that is already in use would replace the existing connection, so an
    // existing one is fetched instead.
    if (contains(m_connectionName))
        m_database = QSqlDatabase::database(m_connectionName);
    else
        createDatabase(m_connectionName);

    // One open and one commit for the whole schema: each table made on its
    // own would be a write to disk of its own, and a new user waits for it.
    OpenScope scope(m_database);
    // If the open or the transaction fails, batched is false and each createTable below opens and
    // commits on its own. The schema is still made, only more slowly.
    const bool batched = scope && m_database.transaction();
    // createTable checks sqlite_master first, so on an existing file these calls create nothing
    // and the commit carries no change.
    createTable("user",
                "create table user (id integer primary key autoincrement,username varchar(32),"
                "password varchar(32),server varchar(255))");
    createTable("recents",
                "create table recents (id integer primary key autoincrement,room varchar(32),"
                "userid varchar(32),username varchar(32),duration integer,starttime varchar(32),"
                "calltype integer)");
    createTable("photos",
                "create table photos (id integer primary key autoincrement, userid varchar(32),"
                "photo varchar(255))");
    // A commit is attempted only for a transaction that actually began.
    if (batched && !m_database.commit())
        qDebug() << "Error failed to create tables" << m_database.lastError();
}

void Sqlite3::createDatabase(QString connectionName)
{
    const QString path = CGlobalInstance::getDocumentPath() + "/user.db";
    // The file holds a saved password: make it private before SQLite first writes to it.
    QFile file(path);
    // SQLite accepts a zero-length file as a new database, so creating the file empty here costs
    // nothing.
    if (!file.exists())
        file.open(QIODevice::WriteOnly);
    // This also runs on a file that already exists, so its permissions are narrowed again at each
    // start.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    m_database = QSqlDatabase::addDatabase("QSQLITE", connectionName);
    m_database.setDatabaseName(path);
    m_database.setUserName("root");
    m_database.setPassword("4hxw!QJD");
}

bool Sqlite3::createTable(QString tableName, QString createStatement)
{
    OpenScope scope(m_database);
    if (!scope)
        return false;

    QSqlQuery query(m_database);
    // The table name is bound as a value rather than spliced into the SQL text.
    if (!run(query, "select count(*) from sqlite_master where type='table' and name=?",
             {tableName}, "Error failed to get table"))
        return false;
    // When no count row comes back, the code falls through to the create statement.
    if (query.next() && query.value(0).toInt() != 0)
        return true;
    return run(query, createStatement, {}, "Error failed to create table");
}

bool Sqlite3::updateUserTable(QString username, QString password, QString server, bool autoLogin)
{
    OpenScope scope(m_database);
    if (!scope)
        return false;
    // The previous row is read before the delete so that its account key is known afterwards. If
    // the select fails, these strings stay empty and the removal at the end is skipped.
    QString previousUser, previousPassword, previousServer;
    readUserRow(previousUser, previousPassword, previousServer);
    const QString key = secretstore::accountKey(username, server);

    // The secret service first, whatever the logon choice: the login page
    // offers the password again at the next start. The column keeps it only
    // for automatic logon, and only where no service took it.
    const bool inService = !password.isEmpty() && secretstore::write(key, password) == secretstore::Result::Done;
    QSqlQuery query(m_database);
    // A replaced account's password leaves the file with its row.
    run(query, "pragma secure_delete = on", {}, "Error failed to set secure delete");
    // The delete and the insert commit together, so a failed insert leaves the previous row in
    // place.
    if (!m_database.transaction())
        return false;
    const QString deleteStatement = "delete from user";
    bool ok = run(query, deleteStatement, {}, "Error failed to update user");
    if (ok) {
        qDebug() << "updateUserTable==" << deleteStatement;
        // Where the service is up the column gets "". Where it is down, the column gets the
        // password only with autoLogin set; without it the column gets "".
        ok = run(query, "insert into user (username,password,server) values (?,?,?)",
                 {username, autoLogin && !inService ? password : QString(""), server}, "Error failed to insert user");
    }
    if (!ok || !m_database.commit()) {
        m_database.rollback();
        // The old account stays, and with it its own entry.
        if (inService && key != secretstore::accountKey(previousUser, previousServer))
            secretstore::remove(key);
        return false;
    }
    // A password now held in the column, or left empty, leaves no older service entry under the
    // same key behind.
    if (!inService)
        secretstore::remove(key);
    // Example: the previous row is u1 on s1 and the new one is u2 on s1. The keys differ, so u1's
    // entry is removed; a new row for u1 on s1 keeps the entry.
    if (!previousUser.isEmpty() && secretstore::accountKey(previousUser, previousServer) != key)
        secretstore::remove(secretstore::accountKey(previousUser, previousServer));
    return true;
}

// Any row sets rows to 1, and each further row overwrites the out-parameters, so with several rows
// the last one wins. With no rows the out-parameters are left untouched.
int Sqlite3::readUserRow(QString& username, QString& password, QString& server)
{
    QSqlQuery query(m_database);
    if (!run(query, "select username,password,server from user", {}, "Error failed to select user"))
        return -1;
    int rows = 0;
    while (query.next()) {
        rows = 1;
        username = query.value(0).toString();
        password = query.value(1).toString();
        server = query.value(2).toString();
    }
    return rows;
}

bool Sqlite3::getUserTable(QString& username, QString& password, QString& server)
{
    OpenScope scope(m_database);
    if (!scope)
        return false;
    QString storedUser, storedPassword, storedServer;
    const int rows = readUserRow(storedUser, storedPassword, storedServer);
    // A failed select (-1) returns false. An empty table returns true and leaves the caller's
    // values as they were.
    if (rows <= 0)
        return rows == 0;
    const QString key = secretstore::accountKey(storedUser, storedServer);
    if (!storedPassword.isEmpty()) {
        // Saved in the file by an earlier version, or where no secret service
        // ran: moved into the service once one takes it.
        if (secretstore::write(key, storedPassword) == secretstore::Result::Done)
            clearStoredPassword();
    } else if (!storedUser.isEmpty()) {
        // The result is not checked, so a Missing or Unavailable answer still returns true with
        // whatever read() left in storedPassword.
        secretstore::read(key, storedPassword);
    }
    // The caller's out-parameters are assigned only here, after every step has run.
    username = storedUser;
    password = storedPassword;
    server = storedServer;
    return true;
}

bool Sqlite3::forgetAutoLoginPassword()
{
    OpenScope scope(m_database);
    if (!scope)
        return false;
    // clearStoredPassword needs an open connection, which this scope supplies.
    return clearStoredPassword();
}

bool Sqlite3::clearStoredPassword()
{
    QSqlQuery query(m_database);
    // The freed bytes are overwritten too, so the password leaves the file.
    run(query, "pragma secure_delete = on", {}, "Error failed to set secure delete");
    return run(query, "update user set password = ''", {}, "Error failed to clear password");
}

bool Sqlite3::insertRecentsTable(RECENTITEM item)
{
    OpenScope scope(m_database);
    if (!scope)
        return false;

    QSqlQuery query(m_database);
    const QString statement = "insert into recents(room,userid,username,duration,starttime,calltype)"
                              " values (?,?,?,?,?,?)";
    if (!run(query, statement,
             {item.room, item.userid, item.username, item.duration, item.starttime, item.calltype},
             "Error failed to insert recents"))
        return false;
    qDebug() << "insertRecentsTable==" << statement;
    return true;
}

// Rows are appended to whatever items already holds.
bool Sqlite3::getRecentsTable(std::vector<RECENTITEM>& items, QString room)
{
    OpenScope scope(m_database);
    if (!scope)
        return false;

    QSqlQuery query(m_database);
    if (!run(query,
             "select room,userid,username,duration,starttime,calltype from recents where room = ?"
             " order by id",
             {room}, "Error failed to select recents"))
        return false;
    while (query.next()) {
        RECENTITEM item;
        item.room = query.value(0).toString();
        item.userid = query.value(1).toString();
        item.username = query.value(2).toString();
        item.duration = query.value(3).toInt();
        // The column is declared varchar but holds the seconds value bound from a qint64, which is
        // why it is read back with toLongLong().
        item.starttime = query.value(4).toLongLong();
        item.calltype = query.value(5).toInt();
        items.push_back(item);
    }
    return true;
}

bool Sqlite3::deleteRecents()
{
    OpenScope scope(m_database);
    if (!scope)
        return false;

    QSqlQuery query(m_database);
    const QString statement = "delete from recents";
    if (!run(query, statement, {}, "Error failed to delete recents"))
        return false;
    qDebug() << "deleteRecents==" << statement;
    return true;
}

bool Sqlite3::updatePhotoTable(QString userid, QString photo)
{
    OpenScope scope(m_database);
    if (!scope)
        return false;

    QSqlQuery query(m_database);
    // Unlike run(), a failure in the count step returns false without a log line.
    if (!query.prepare("select count(*) from photos where userid=?"))
        return false;
    query.addBindValue(userid);
    if (!query.exec() || !query.next())
        return false;

    // Both statements take the photo first and the userid second, so one bind list serves either
    // branch.
    const QString statement = query.value(0).toInt() != 0
                                  ? "update photos set photo=? where userid=?"
                                  : "insert into photos(photo,userid) values (?,?)";
    if (!run(query, statement, {photo, userid}, "Error failed to insert photos"))
        return false;
    qDebug() << "updatePhotoTable==" << statement;
    return true;
}

bool Sqlite3::getPhotoByUserId(QString userid, QString& photo)
{
    OpenScope scope(m_database);
    if (!scope)
        return false;

    QSqlQuery query(m_database);
    if (!run(query, "select photo from photos where userid=?", {userid},
             "Error failed to select photos"))
        return false;
    // With several rows the last one wins. With none, photo is left unchanged and the call still
    // returns true.
    while (query.next())
        photo = query.value(0).toString();
    return true;
}

// While the connection is open here, OpenScopes do not own it, so it stays open between operations
// until closeDatabase().
bool Sqlite3::openDatabase()
{
    return m_database.open();
}

void Sqlite3::closeDatabase()
{
    m_database.close();
}

bool Sqlite3::contains(QString connectionName)
{
    return QSqlDatabase::contains(connectionName);
}
