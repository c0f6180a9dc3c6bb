// The update manifest, fetched from the local conference server over verified TLS.
#include "DesktopTestUtil.h"
#include "LocalServer.h"
#include "commonhelper.h"
#include "mainwindow.h"
#include "veltoupdate.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStackedWidget>

#include <functional>
#include <memory>

using velto::test::LocalServer;

namespace {

// Tests CommonHelper::getUpdateInfo, the update dialog's choice of page and the cached TLS
// configuration against a local server serving the manifest route. Outputs starts its four strings
// at sentinel values, so each check shows which outputs a fetch wrote, and kUntouched means none.
// Answers, stalls, closed connections and certificate problems are forced on the server per case,
// and every failing fetch must return false, keep the sentinels and return within a time bound.
// CommonHelper::sslConfigurationBuilds counts how often the trust store is rebuilt.
const char* const kManifest = "/download/bm/version_mac_bm.json";

struct Outputs {
    // Sentinels, none of which any case serves, so a written member always differs from its
    // starting value.
    QString version = "v", fileName = "f", downPath = "d", md5 = "m";
    bool fetch() { return CommonHelper::getUpdateInfo(version, fileName, downPath, md5); }
    QStringList all() const { return {version, fileName, downPath, md5}; }
};

const QStringList kUntouched{"v", "f", "d", "m"};

TEST(UpdateManifest, Answers)
{
    LocalServer server;
    server.setProgramEnv();
    struct Case {
        const char* name;
        int status;
        const char* body;
        const char* contentType;
        bool result;
        QStringList outputs;
    };
    // Any 2xx answer that parses as JSON returns true, even "[]", which writes nothing; a member
    // that is present is written, and one that is not a string becomes empty, so
    // {"version":5,"md5":null} gives "", "f", "d", "". Answers other than 2xx return false even
    // with a JSON body.
    const Case cases[] = {
        {"complete", 200,
         R"({"version":"1.1.0","fileName":"velto.pkg","downPath":"https://h/velto.pkg","md5":"0123456789abcdef0123456789abcdef","extra":1})",
         "application/json", true,
         {"1.1.0", "velto.pkg", "https://h/velto.pkg", "0123456789abcdef0123456789abcdef"}},
        {"members missing", 200, R"({"version":"2.0"})", "application/json", true, {"2.0", "f", "d", "m"}},
        {"member not a string", 200, R"({"version":5,"md5":null})", "application/json", true, {"", "f", "d", ""}},
        {"not an object", 200, "[]", "application/json", true, kUntouched},
        {"not JSON", 200, "version=2", "text/plain", false, kUntouched},
        {"empty body", 200, "", "application/json", false, kUntouched},
        {"HTML error page", 404, "<html><body>Not Found</body></html>", "text/html", false, kUntouched},
        {"server error with JSON", 500, R"({"version":"9.9"})", "application/json", false, kUntouched},
        {"redirect with JSON", 302, R"({"version":"9.9"})", "application/json", false, kUntouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.forceNext(kManifest, c.status, c.body, 1, c.contentType);
        Outputs out;
        EXPECT_EQ(out.fetch(), c.result);
        EXPECT_EQ(out.all(), c.outputs);
    }

    // Qt's HTTP client retries a closed connection on its own: close them all.
    SCOPED_TRACE("connection closed without an answer");
    server.forceClose(kManifest, 10);
    Outputs out;
    EXPECT_FALSE(out.fetch());
    // A connection that closes on every retry leaves all four outputs as they were.
    EXPECT_EQ(out.all(), kUntouched);
}

TEST(UpdateManifest, ServedManifest)
{
    LocalServer server;
    server.setProgramEnv();
    server.setManifest(R"({"version":"1.0.9","fileName":"a.pkg","downPath":"https://h/a.pkg","md5":"x"})");
    Outputs out;
    EXPECT_TRUE(out.fetch());
    EXPECT_EQ(out.all(), (QStringList{"1.0.9", "a.pkg", "https://h/a.pkg", "x"}));
    // One fetch sends exactly one GET.
    ASSERT_EQ(server.requests(kManifest).size(), 1u);
    EXPECT_EQ(server.requests(kManifest)[0].method, "GET");
}

// The dialog the Update menu opens with what the manifest says: the version
// it names is the one to run, so any other one is offered, older, decorated or
// a testers' one alike; only the running version or none says "latest".
TEST(UpdateManifest, DialogOffersEveryVersionButTheRunningOne)
{
    LocalServer server;
    server.setProgramEnv();
    const std::pair<const char*, bool> cases[] = {
        {"1.0.9", false}, {"", false},          {"2.0.0", true},    {"1.0.8", true},
        {"v1.1.0", true}, {"1.1.0-beta", true}, {"test_2.0", true}, {"1.0.9.0", true},
    };
    for (const auto& [version, offered] : cases) {
        SCOPED_TRACE(version);
        server.setManifest(QString(R"({"version":"%1","fileName":"v.pkg","downPath":"https://h/v.pkg","md5":"00"})")
                               .arg(version)
                               .toStdString());
        Outputs out;
        ASSERT_TRUE(out.fetch());
        ASSERT_EQ(out.version, version);
        VeltoUpdate dialog(kAppVersion, out.version, out.fileName, out.downPath, out.md5, false, nullptr);
        EXPECT_EQ(dialog.offersUpdate(), offered);
        EXPECT_EQ(dialog.findChild<QStackedWidget*>("stackedWidget")->currentWidget()->objectName(),
                  offered ? "updatePage" : "curPage");
        if (offered) {
            EXPECT_EQ(dialog.findChild<QLabel*>("lblLatest")->text(), version);
        }
    }
}

TEST(UpdateManifest, FailuresLeaveTheOutputsInTime)
{
    LocalServer server;
    std::unique_ptr<LocalServer> other;
    // Each call replaces `other`, destroying the previous spare server; the raw pointer it returns
    // lives until the next call or reset.
    const auto serve = [&](LocalServer::Options options) {
        other = std::make_unique<LocalServer>(options);
        other->setManifest(R"({"version":"6.6.6"})");
        return other.get();
    };
    struct Case {
        const char* name;
        std::function<void()> prepare;  // points the program somewhere
    };
    const Case cases[] = {
        {"stalled server",
         [&] {
             server.setProgramEnv();
             // A 60 s stall is far past the 8 s bound below, so the fetch must give up on its own
             // timeout.
             server.forceStall(kManifest, 60000);
         }},
        {"self-signed certificate",
         [&] {
             LocalServer::Options options;
             options.untrustedCertificate = true;
             serve(options)->setProgramEnv();
         }},
        {"trusted certificate issued to another host",
         [&] {
             LocalServer::Options options;
             options.certificateHost = "other.host.invalid";
             serve(options)->setProgramEnv();
         }},
        {"certificate from a CA that is not ours",
         [&] {
             // The program is sent to a new server while the CA bundle is set to the first
             // server's CA, which did not issue the new server's certificate.
             serve({})->setProgramEnv();
             server.setCaBundleEnv();
         }},
        {"no server",
         [&] {
             serve({})->setProgramEnv();
             other.reset();  // nobody listens on that port any more
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        QElapsedTimer clock;
        clock.start();
        Outputs out;
        EXPECT_FALSE(out.fetch());
        EXPECT_LT(clock.elapsed(), 8000) << "a silent server must not hold the program";
        EXPECT_EQ(out.all(), kUntouched);
        server.reset();
    }
}

TEST(UpdateManifest, TrustStoreIsBuiltOncePerBundle)
{
    LocalServer server;
    server.setManifest(R"({"version":"2.0"})");
    // Read before setProgramEnv: two fetches under one bundle must build once, and a new server
    // with a new CA bundle once more, giving before + 2.
    const int before = CommonHelper::sslConfigurationBuilds();
    server.setProgramEnv();
    for (int request = 0; request < 2; ++request) {
        Outputs out;
        EXPECT_TRUE(out.fetch());
        EXPECT_EQ(out.version, "2.0");
    }
    EXPECT_EQ(CommonHelper::sslConfigurationBuilds(), before + 1);

    LocalServer next;  // a new CA, named by a new bundle, is read in
    next.setProgramEnv();
    next.setManifest(R"({"version":"3.0"})");
    Outputs out;
    EXPECT_TRUE(out.fetch());
    EXPECT_EQ(out.version, "3.0");
    EXPECT_EQ(CommonHelper::sslConfigurationBuilds(), before + 2);
}

TEST(UpdateManifest, TrustStoreKeepsTheSystemLookup)
{
    LocalServer server;
    server.setProgramEnv();
    const QSslConfiguration config = CommonHelper::sslConfiguration();
    // Only the extra bundle is held; the system's CAs are looked up when a
    // peer needs one.
    const QList<QSslCertificate> bundle =
        QSslCertificate::fromPath(qEnvironmentVariable("VELTO_CA_BUNDLE"), QSsl::Pem);
    ASSERT_FALSE(bundle.isEmpty());
    // The bundle's certificates must all be in the configuration the program uses.
    for (const QSslCertificate& certificate : bundle)
        EXPECT_TRUE(config.caCertificates().contains(certificate));
    EXPECT_EQ(config.peerVerifyMode(), QSslSocket::VerifyPeer);
    // Adding certificates as a list switches that lookup off, which changes
    // the configuration only while the lookup is still on.
    QSslConfiguration withoutLookup = config;
    // An empty list adds no certificate, so a difference here can only come from the system lookup
    // being switched off, which shows that it was still on.
    withoutLookup.addCaCertificates(QList<QSslCertificate>());
    EXPECT_NE(withoutLookup, config) << "the system's CAs would no longer be trusted";
}

}  // namespace
