// The first window at start-up follows the update manifest of the conference server.
#include "AppTestSupport.h"

#include <QElapsedTimer>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>

#include <functional>

#include "Dialogs/veltoupdate.h"
#include "LocalServer.h"
#include "Tools/updatecheck.h"
#include "loginwidget.h"

using namespace velto::test;

namespace {

const char* const kManifest = "/download/bm/version_mac_bm.json";

class StartPageTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        server.setProgramEnv();
        // Where an answer is due, a slow (sanitizer) build must not miss it.
        UpdateCheck::setStartupTimeout(kAnswerDueMs);
    }
    void TearDown() override
    {
        UpdateCheck::setStartupTimeout(UpdateCheck::kStartupTimeoutMs);
        AppTest::TearDown();
    }
    static constexpr int kAnswerDueMs = 30000;
    LocalServer server;
};

}  // namespace

// The manifest names the version to run: any version that is not empty, not
// the running one and not a testers' one brings the dialog first, older or
// decorated alike; a server that never answers brings the login page in time.
TEST_F(StartPageTest, FirstWindowFollowsTheManifestWithoutHoldingTheGuiThread)
{
    const auto manifest = [this](const char* version) {
        return [this, version] {
            server.setManifest(QString(R"({"version":"%1","fileName":"v.dmg","downPath":"https://example.org/v.dmg",)"
                                       R"("md5":"00"})")
                                   .arg(version)
                                   .toStdString());
        };
    };
    struct Case {
        const char* what;
        std::function<void()> serve;
        bool dialog;
        int deadlineMs;
    };
    const Case cases[] = {
        {"current version", manifest("1.0.9"), false, kAnswerDueMs},
        {"empty version", manifest(""), false, kAnswerDueMs},
        {"testers' version", manifest("test_2.0.0"), false, kAnswerDueMs},
        {"newer version", manifest("2.0.0"), true, kAnswerDueMs},
        {"older version", manifest("1.0.8"), true, kAnswerDueMs},
        {"prefixed version", manifest("v1.1.0"), true, kAnswerDueMs},
        {"pre-release version", manifest("1.1.0-beta"), true, kAnswerDueMs},
        {"silent server", [this] { server.forceStall(kManifest, 60000); }, false, UpdateCheck::kStartupTimeoutMs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.reset();
        c.serve();
        UpdateCheck::setStartupTimeout(c.deadlineMs);
        window = std::make_unique<MainWindow>();
        // Nothing has been decided yet: the constructor did not wait for the answer.
        EXPECT_FALSE(window->startPageShown());
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(waitUntil([&] { return window->startPageShown(); }, kAnswerDueMs));
        // The silent server holds the request a minute: a window that waited for
        // it, or for the menu's longer deadline, comes 5 s late or later.
        EXPECT_LT(clock.elapsed(), c.deadlineMs + 2500);
        EXPECT_EQ(server.requests(kManifest).size(), 1u);

        const QList<VeltoUpdate*> dialogs = shownWindows<VeltoUpdate>();
        ASSERT_EQ(dialogs.size(), c.dialog ? 1 : 0);
        EXPECT_EQ(window->loginWidget()->isVisible(), !c.dialog);
        if (c.dialog) {
            EXPECT_TRUE(dialogs.first()->offersUpdate());
            EXPECT_EQ(dialogs.first()->findChild<QStackedWidget*>("stackedWidget")->currentWidget()->objectName(),
                      "updatePage");
            EXPECT_TRUE(dialogs.first()->isModal());
            dialogs.first()->close();
            EXPECT_TRUE(window->loginWidget()->isVisible());
        }
        window.reset();
    }
}

TEST_F(StartPageTest, WindowWaitsForTheCheckSentBeforeIt)
{
    server.setManifest(R"({"version":"2.0.0","fileName":"v.dmg","downPath":"https://example.org/v.dmg","md5":"00"})");
    UpdateCheck::sendAtStartup();  // as start-up does, before any window
    ASSERT_TRUE(waitUntil([&] { return server.requests(kManifest).size() == 1u; }));
    makeWindow();
    EXPECT_EQ(server.requests(kManifest).size(), 1u);
    EXPECT_EQ(shownWindows<VeltoUpdate>().size(), 1);
}

TEST_F(StartPageTest, UpdateFromTheMenuWaitsForTheAnswerWithoutHoldingTheGuiThread)
{
    makeWindow();
    server.forceStall(kManifest, 60000);
    QAction* update = nullptr;
    for (QAction* action : window->findChild<QPushButton*>("btnName")->menu()->actions())
        if (action->text() == "Update")
            update = action;
    ASSERT_NE(update, nullptr);
    QElapsedTimer clock;
    clock.start();
    update->trigger();
    update->trigger();  // clicked again while waiting
    // A click that waited for the stalled answer would return only at the
    // menu's deadline; sending the request takes milliseconds.
    EXPECT_LT(clock.elapsed(), UpdateCheck::kMenuTimeoutMs / 2);
    EXPECT_TRUE(shownWindows<VeltoUpdate>().isEmpty());

    ASSERT_TRUE(waitUntil([&] { return server.requests(kManifest).size() == 1u; }));
    server.reset();  // the stalled request is answered: the current version
    ASSERT_TRUE(waitUntil([] { return !shownWindows<VeltoUpdate>().isEmpty(); }));
    QTest::qWait(100);
    const QList<VeltoUpdate*> dialogs = shownWindows<VeltoUpdate>();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_FALSE(dialogs.first()->isModal());
    EXPECT_FALSE(dialogs.first()->offersUpdate());
    EXPECT_EQ(server.requests(kManifest).size(), 1u);
}
