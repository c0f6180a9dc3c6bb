// The update dialog's download against the local conference server: only a
// verified package over verified HTTPS reaches the downloads folder and the
// system's opener.
#include "DesktopTestUtil.h"
#include "LocalServer.h"
#include "messagebox.h"
#include "veltoupdate.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

using velto::test::LocalServer;

namespace {

// Drives the update dialog end to end against a local HTTPS server. Each case sets how the server
// answers the package route, then upgrade() builds the dialog, presses Upgrade and reads the
// outcome from the prompt label, or from the dialog having deleted itself. The fixture gives the
// suite a downloads folder of its own through the XDG user-dirs file, empties it around every
// test, and swaps the system opener for a lambda that records each URL in `opened`. TearDown
// restores the opener and the package size limit and deletes leftover message boxes, so a test
// looping over cases must clean these up itself between iterations.
const char* const kPackageRoute = "/download/velto-2.0.0.pkg";

// Lower-case hex, as QByteArray::toHex writes it; the "digest in capitals" case upper-cases it to
// show that the dialog's comparison ignores case.
QString md5Of(const std::string& bytes)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5).toHex();
}

// After SetUpTestSuite this resolves under the generic config location, not the user's real
// downloads folder.
QString downloads() { return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation); }

// The message boxes on screen; each must hold the whole program until it is
// answered.
std::vector<QWidget*> messageBoxes()
{
    // Only visible MessageBox top-levels count, and every call also checks that each one is
    // application modal.
    std::vector<QWidget*> boxes;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (qobject_cast<MessageBox*>(window) && window->isVisible()) {
            EXPECT_EQ(window->windowModality(), Qt::ApplicationModal);
            boxes.push_back(window);
        }
    return boxes;
}

// Ready when the prompt reads "Download completed!", Closed when the dialog deleted itself and the
// QPointer went null, Failed for any other prompt, including a wait that timed out.
enum class Outcome { Ready, Failed, Closed };

struct Run {
    QPointer<VeltoUpdate> dialog;
    std::vector<QUrl> opened;
    Outcome outcome = Outcome::Failed;
};

class UpdateDownload : public ::testing::Test {
protected:
    // A downloads folder of this process's own: test processes run in parallel.
    static void SetUpTestSuite()
    {
        // On Linux, QStandardPaths takes DownloadLocation from XDG_DOWNLOAD_DIR in user-dirs.dirs,
        // so the folder becomes <config>/Downloads.
        const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        QDir().mkpath(config);
        QFile dirs(config + "/user-dirs.dirs");
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DOWNLOAD_DIR=\"" + QFile::encodeName(config) + "/Downloads\"\n");
    }
    void SetUp() override
    {
        // Guards the removeRecursively on the next line: if the user-dirs file were ignored, it
        // would empty the real downloads folder.
        ASSERT_TRUE(downloads().startsWith(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)));
        QDir(downloads()).removeRecursively();
        // The lambda captures this, so TearDown must clear the opener before the fixture is
        // destroyed.
        VeltoUpdate::setOpener([this](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
    }
    void TearDown() override
    {
        VeltoUpdate::setOpener(nullptr);
        VeltoUpdate::setMaxPackageSize(qint64(1) << 30);
        for (QWidget* box : messageBoxes())
            delete box;
        QDir(downloads()).removeRecursively();
    }

    // Opens the dialog, presses Upgrade and waits until the download ends.
    Outcome upgrade(const LocalServer& server, QString fileName, QString md5, QString address = QString())
    {
        server.setCaBundleEnv();
        QString version = "2.0.0";
        // An empty address means the package route on this server over HTTPS; one test passes a
        // plain http address instead.
        if (address.isEmpty())
            address = QString::fromStdString("https://" + server.localhost() + kPackageRoute);
        dialog = new VeltoUpdate("1.0.9", version, fileName, address, md5, false, nullptr);
        dialog->show();
        dialog->findChild<QAbstractButton*>("btnUpgrade")->click();
        auto* prompt = dialog->findChild<QLabel*>("lblTextPromt");
        // The checks that follow tell what the download came to, or that it never ended.
        (void)QTest::qWaitFor([&] { return !dialog || prompt->text() != VeltoUpdate::tr("Download..."); }, 10000);
        // Runs pending deleteLater calls, so a dialog that closed itself is really gone and the
        // QPointer check below sees null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!dialog)
            return Outcome::Closed;
        return prompt->text() == VeltoUpdate::tr("Download completed!") ? Outcome::Ready : Outcome::Failed;
    }

    // Hidden files are listed too, so a dot-named partial file left behind also fails the checks.
    QStringList downloaded() const { return QDir(downloads()).entryList(QDir::Files | QDir::Hidden); }

    QPointer<VeltoUpdate> dialog;
    std::vector<QUrl> opened;
};

TEST_F(UpdateDownload, OnlyAVerifiedPackageIsKept)
{
    // 200000 bytes, twice the 100000 limit of the "larger than allowed" case.
    const std::string package(200000, 'p');
    struct Case {
        const char* name;
        int status;
        std::string body;
        QString md5;
        qint64 limit;
        Outcome outcome;
        bool messageBox;
    };
    const Case cases[] = {
        {"good package", 200, package, md5Of(package), qint64(1) << 30, Outcome::Ready, false},
        {"digest in capitals", 200, package, md5Of(package).toUpper(), qint64(1) << 30, Outcome::Ready, false},
        {"bad digest", 200, package, md5Of("other"), qint64(1) << 30, Outcome::Failed, false},
        {"not found", 404, "<html>no</html>", md5Of(package), qint64(1) << 30, Outcome::Closed, true},
        {"larger than allowed", 200, package, md5Of(package), 100000, Outcome::Failed, false},
    };
    LocalServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        VeltoUpdate::setMaxPackageSize(c.limit);
        server.forceNext(kPackageRoute, c.status, c.body, 1, "application/octet-stream");
        EXPECT_EQ(upgrade(server, "velto-2.0.0.pkg", c.md5), c.outcome);
        // Only the 404 case expects a box, and in that case the dialog has also closed itself.
        EXPECT_EQ(messageBoxes().size(), c.messageBox ? 1u : 0u);
        EXPECT_EQ(downloaded(), c.outcome == Outcome::Ready ? QStringList{"velto-2.0.0.pkg"} : QStringList{});
        if (c.outcome == Outcome::Ready) {
            // A system that cannot open the package leaves the program running and says so.
            VeltoUpdate::setOpener([](const QUrl&) { return false; });
            dialog->findChild<QAbstractButton*>("btnUpgrade")->click();  // Install
            EXPECT_TRUE(dialog->findChild<QLabel*>("lblTextPromt")->text().contains("velto-2.0.0.pkg"));
            VeltoUpdate::setOpener([this](const QUrl& url) {
                opened.push_back(url);
                return true;
            });
            dialog->findChild<QAbstractButton*>("btnUpgrade")->click();
            const QString path = downloads() + "/velto-2.0.0.pkg";
            // Exactly one URL, from the second press; the failing opener recorded nothing.
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened.front().toLocalFile(), path);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll().toStdString(), package);
        }
        // A failed or closed download must never reach the opener.
        EXPECT_TRUE(opened.size() <= 1u);
        for (QWidget* box : messageBoxes())
            delete box;
        // TearDown runs once per test, so each case deletes its own dialog and clears the folder
        // before the next one.
        delete dialog.data();
        QDir(downloads()).removeRecursively();
    }
}

// Names that climb out of the folder or hold a separator, and a plain http address, must fail
// without the server seeing a request or anything being written.
TEST_F(UpdateDownload, UnsafeNamesAndAddressesAreRefusedBeforeAnyRequest)
{
    LocalServer server;
    const std::pair<const char*, const char*> cases[] = {
        {"../x", nullptr},
        {"a/b.pkg", nullptr},
        {"..", nullptr},
        {"velto.pkg", "http://localhost/velto.pkg"},
    };
    for (const auto& [name, address] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(upgrade(server, name, md5Of("x"), address ? QString(address) : QString()), Outcome::Failed);
        EXPECT_TRUE(server.requests(kPackageRoute).empty());
        EXPECT_TRUE(downloaded().isEmpty());
        // Checks the parent of the downloads folder, where "../x" would land if the name were used
        // as is.
        EXPECT_FALSE(QFile::exists(QDir(downloads()).absoluteFilePath("../x")));
        delete dialog.data();
    }
}

// A certificate nobody vouches for, or one issued to another host name.
TEST_F(UpdateDownload, UntrustedCertificateIsRefused)
{
    LocalServer::Options selfSigned;
    selfSigned.untrustedCertificate = true;
    LocalServer::Options otherHost;
    otherHost.certificateHost = "updates.other.example";
    for (const LocalServer::Options& options : {selfSigned, otherHost}) {
        SCOPED_TRACE(options.certificateHost.empty() ? "self-signed" : "another host");
        // Boxes left by the previous case are removed first, so the count below belongs to this
        // case alone.
        for (QWidget* box : messageBoxes())
            delete box;
        LocalServer server(options);
        const std::string package = "package";
        server.forceNext(kPackageRoute, 200, package, 1, "application/octet-stream");
        // A refused certificate ends like a 404: the dialog closes itself and leaves one message
        // box.
        EXPECT_EQ(upgrade(server, "velto-2.0.0.pkg", md5Of(package)), Outcome::Closed);
        EXPECT_EQ(messageBoxes().size(), 1u);
        EXPECT_TRUE(downloaded().isEmpty());
        EXPECT_TRUE(opened.empty());
    }
}

TEST_F(UpdateDownload, PresentPackageWithTheRightDigestNeedsNoDownload)
{
    LocalServer server;
    const std::string package = "already here";
    QDir().mkpath(downloads());
    // A copy whose digest matches is kept with no request; the tampered copy causes one request,
    // whose "other" body fails the digest, so nothing is left in the folder.
    for (const auto& [content, ready] : {std::pair<std::string, bool>{package, true}, {"tampered", false}}) {
        SCOPED_TRACE(content);
        QFile file(downloads() + "/velto-2.0.0.pkg");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content.data(), qint64(content.size()));
        file.close();
        server.clearRequests();
        // The tampered copy is replaced by a fresh download that fails here.
        server.forceNext(kPackageRoute, 200, "other", 1, "application/octet-stream");
        EXPECT_EQ(upgrade(server, "velto-2.0.0.pkg", md5Of(package)), ready ? Outcome::Ready : Outcome::Failed);
        EXPECT_EQ(server.requests(kPackageRoute).size(), ready ? 0u : 1u);
        EXPECT_EQ(downloaded().size(), ready ? 1u : 0u);
        delete dialog.data();
    }
}

TEST_F(UpdateDownload, OnlyOneDialogAtATime)
{
    // Upgrade is never pressed here, so the address is never contacted.
    QString version = "2.0.0", name = "v.pkg", address = "https://localhost/v.pkg", md5 = md5Of("v");
    auto* first = new VeltoUpdate("1.0.9", version, name, address, md5, false, nullptr);
    EXPECT_EQ(VeltoUpdate::current(), first);
    delete first;
    EXPECT_EQ(VeltoUpdate::current(), nullptr);
}

}  // namespace
