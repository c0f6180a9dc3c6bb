// A shared screen through the local server's forwarding unit, between two
// scripted peers: the sharer (Demo, sharing the whole screen of an X server
// of this test's own, so that nothing else draws on it) and a receiver
// (Alice, drawing what she gets and writing her statistics). A still screen
// costs a few pictures, a moving one sends each picture that changed, and
// somebody who joins a still share is sent a picture at once.
//
// Told in pictures, as the sharer counts them (its statistics file), not in
// seconds: a slow build (a sanitizer, a loaded machine) grabs a full-HD
// screen a few times a second only, which stretches every time here for the
// sound way as well. The rates and times are printed; media_cost_bench
// measures them.
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "JsonFile.h"
#include "LocalServer.h"
#include "MediaFiles.h"
#include "OwnXServer.h"
#include "PeerProcess.h"

namespace velto::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kShareFps = 10;
constexpr uint32_t kGreen = 0x20c040;

// An X server of the test's own with one window whose colour the test sets.
class OwnScreen {
public:
    OwnScreen()
    {
        if (!server_.ok())
            return;
        connection_ = xcb_connect(server_.display().c_str(), nullptr);
        if (xcb_connection_has_error(connection_))
            return;
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        const uint32_t values[] = {kGreen, 1};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen_->root, 600, 300, 400, 300, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(connection_, window_);
        sync();
    }
    ~OwnScreen()
    {
        if (connection_)
            xcb_disconnect(connection_);
    }
    bool ok() const { return screen_ != nullptr; }
    const std::string& display() const { return server_.display(); }
    xcb_window_t window() const { return window_; }

    void paint(uint32_t rgb)
    {
        xcb_change_window_attributes(connection_, window_, XCB_CW_BACK_PIXEL, &rgb);
        xcb_clear_area(connection_, 0, window_, 0, 0, 0, 0);
        sync();
    }

private:
    void sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

    OwnXServer server_;
    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    xcb_window_t window_ = 0;
};

// The scripted peer that shares the whole of `screen` (the peer reads DISPLAY when it starts).
std::unique_ptr<PeerProcess> startSharer(LocalServer& server, const OwnScreen& screen,
                                         const std::vector<std::string>& more = {})
{
    const std::string before = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    setenv("DISPLAY", screen.display().c_str(), 1);
    const Account demo = server.demoAccount();
    std::vector<std::string> options{"--receive-only", "--share-screen", std::to_string(kShareFps)};
    options.insert(options.end(), more.begin(), more.end());
    auto sharer = std::make_unique<PeerProcess>(server.host(), demo, demo.room, demo.meetPassword, options);
    if (before.empty())
        unsetenv("DISPLAY");
    else
        setenv("DISPLAY", before.c_str(), 1);
    return sharer;
}

// The received video stream of a statistics file; null without one.
Json::Value receivedVideo(const std::string& path)
{
    const Json::Value stats = readJsonFile(path);
    for (const Json::Value& stream : stats["streams"])
        if (stream["kind"].asString() == "video")
            return stream;
    return Json::Value();
}

// The shared screen's track in the sharer's statistics file; null without one.
Json::Value sharedScreen(const std::string& path)
{
    const Json::Value stats = readJsonFile(path);
    for (const Json::Value& track : stats["sent"])
        if (track["screen"].asBool())
            return track;
    return Json::Value();
}

TEST(ScreenShareTest, AStillScreenSendsAFewPicturesAMovingOneItsRate)
{
    LocalServer server;
    server.setCaBundleEnv();
    const std::string dir = freshTestDirectory("screen_share_rate");
    struct Case {
        const char* name;
        bool moving;
        double minFps, maxFps;
    };
    // Still: the first picture and its sharpening, then one a second; watched
    // long enough that the sharpening's burst (more on a loaded machine, where
    // receivers ask for keyframes) does not decide the rate. Those are times
    // of the sharer's own, which a slow build does not stretch. Moving: a
    // change every 100 ms, each picture that shows one sent unless the
    // receiver reported losses, however few a second a slow build grabs (the
    // floor of its rate is the sharer's speed: printed, not asserted); never
    // more than asked.
    for (const Case& c : {Case{"still", false, 0.4, 3}, Case{"moving", true, 0, 11}}) {
        SCOPED_TRACE(c.name);
        OwnScreen screen;
        ASSERT_TRUE(screen.ok());
        std::atomic<bool> painting{c.moving};
        std::thread painter([&] {
            for (uint32_t shade = 0; painting; shade += 16) {
                screen.paint(kGreen + (shade & 0xff));
                std::this_thread::sleep_for(100ms);
            }
        });
        // Stopped and joined however the case ends, a failed assertion included.
        struct Stop {
            std::atomic<bool>& painting;
            std::thread& painter;
            ~Stop()
            {
                painting = false;
                painter.join();
            }
        } stop{painting, painter};
        const std::string stats = dir + "/" + c.name + ".json";
        const std::string sharerStats = dir + "/" + c.name + "-sharer.json";
        {
            auto sharer = startSharer(server, screen, {"--stats", sharerStats});
            ASSERT_EQ(sharer->waitFor("result join "), "result join 0");
            ASSERT_EQ(sharer->waitFor("result share "), "result share 0");
            const Account demo = server.demoAccount();
            PeerProcess receiver(server.host(), server.account("alice"), demo.room, demo.meetPassword,
                                 {"--receive-only", "--stats", stats});
            ASSERT_EQ(receiver.waitFor("result join "), "result join 0");
            std::this_thread::sleep_for(12s);
        }  // both leave; Alice writes her file
        const Json::Value video = receivedVideo(stats);
        ASSERT_TRUE(video.isObject());
        const double seconds = video["seconds"].asDouble();
        EXPECT_GT(seconds, 6);
        const double fps = video["frames_decoded"].asDouble() / std::max(1.0, seconds);
        const Json::Value track = sharedScreen(sharerStats);
        ASSERT_TRUE(track.isObject());
        const uint32_t taken = track["pictures_taken"].asUInt();
        const uint32_t changed = track["pictures_changed"].asUInt();
        const uint32_t sent = track["pictures_sent"].asUInt();
        const uint32_t changedSent = track["changed_pictures_sent"].asUInt();
        const uint32_t thinned = track["changed_pictures_thinned"].asUInt();
        const uint32_t lossReports = track["loss_reports"].asUInt();
        std::ostringstream figures;
        figures << fps << " pictures a second over " << seconds << " s; the sharer took " << taken << " pictures, "
                << changed << " of them changed, and sent " << sent << ", " << changedSent << " of them changed ("
                << thinned << " changed ones left out for losses; " << lossReports << " reports named a loss)";
        std::cout << c.name << " screen: " << figures.str() << std::endl;
        EXPECT_GE(fps, c.minFps) << figures.str();
        EXPECT_LE(fps, c.maxFps) << figures.str();
        if (c.moving) {
            // The painter changes the screen about as often as the asked
            // rate grabs it, and more often than a slow build does: nearly
            // every picture shows a change.
            EXPECT_GE(changed, taken * 3 / 4) << figures.str();
            EXPECT_GE(taken, 20u) << figures.str();  // enough to tell, however slow the grabs
            // Each one is sent or left out for the frame rate; only losses
            // lower that rate (as a loaded machine's may), so while no report
            // named one, none is left out. The receiver draws at least half
            // of those sent.
            EXPECT_EQ(changedSent + thinned, changed) << figures.str();
            if (lossReports == 0) {
                EXPECT_EQ(thinned, 0u) << "no loss was reported: " << figures.str();
            }
            EXPECT_GE(video["frames_decoded"].asUInt(), changedSent / 2) << figures.str();
        } else {
            EXPECT_LE(changed, 1u) << figures.str();
        }
    }
    std::filesystem::remove_all(dir);
}

// The first picture a receiver writes, once its file is whole; empty when none comes.
Picture firstPicture(const std::string& dir, std::chrono::milliseconds within, Clock::duration* waited = nullptr)
{
    const auto since = Clock::now();
    std::vector<std::string> files;
    while (Clock::now() - since < within && (files = filesStartingWith(dir, "")).empty())
        std::this_thread::sleep_for(20ms);
    if (waited)
        *waited = Clock::now() - since;
    Picture picture;
    if (files.empty())
        return picture;
    // The file is there as soon as its writing begins.
    for (const auto begun = Clock::now(); picture.width == 0 && Clock::now() - begun < 10s;) {
        std::this_thread::sleep_for(100ms);
        picture = readPng(files.front());
    }
    return picture;
}

TEST(ScreenShareTest, WhoJoinsAStillShareSeesItAtOnce)
{
    LocalServer server;
    server.setCaBundleEnv();
    OwnScreen screen;
    ASSERT_TRUE(screen.ok());
    const std::string dir = freshTestDirectory("screen_share_join");
    const std::string sharerStats = dir + "/sharer.json";
    auto sharer = startSharer(server, screen, {"--stats", sharerStats});
    ASSERT_EQ(sharer->waitFor("result join "), "result join 0");
    ASSERT_EQ(sharer->waitFor("result share "), "result share 0");

    // Three newcomers, each once the picture was sent, sharpened, and left
    // alone (sharpening goes on for three seconds at most). Each asks for a
    // keyframe, which the sharer sends with the next picture it grabs
    // although nothing changed, not with the one a second that keeps a still
    // share going. Told by the pictures it grabbed in between, not by the
    // time the first picture took, which a slow build stretches for the sound
    // way too. A request that came just before the picture a second was due
    // cannot tell the two ways apart; the pictures a second keep their pace
    // from the last one sent, so each newcomer waits a third of a second more
    // than the one before, and no two requests come at the same point of it.
    const Account demo = server.demoAccount();
    std::vector<std::unique_ptr<PeerProcess>> newcomers;
    std::ostringstream figures;
    auto pause = 4000ms;
    for (const char* name : {"alice", "bob", "wang"}) {
        SCOPED_TRACE(name);
        std::this_thread::sleep_for(pause);
        pause += 333ms;
        const std::string frames = dir + "/" + name;
        newcomers.push_back(std::make_unique<PeerProcess>(server.host(), server.account(name), demo.room,
                                                          demo.meetPassword,
                                                          std::vector<std::string>{"--receive-only", "--dump-frames", frames}));
        ASSERT_EQ(newcomers.back()->waitFor("result join ", 20s), "result join 0");
        Clock::duration untilFirst{};
        const Picture picture = firstPicture(frames, 30s, &untilFirst);
        ASSERT_GT(picture.width, 0) << "no picture";
        figures << name << "'s first picture "
                << std::chrono::duration_cast<std::chrono::milliseconds>(untilFirst).count()
                << " ms after joining; ";
        ASSERT_EQ(picture.width, 1920);
        ASSERT_EQ(picture.height, 1080);
        // The green window, sharp-edged, on the black screen.
        const auto at = [&](int x, int y) { return &picture.argb[(size_t(y) * picture.width + x) * 4]; };
        EXPECT_NEAR(at(800, 450)[2], 0xc0, 12);
        EXPECT_LT(at(800, 450)[1], 0x40);
        EXPECT_LT(at(100, 100)[2], 0x20);
    }
    sharer.reset();  // it leaves and writes its file
    const Json::Value track = sharedScreen(sharerStats);
    ASSERT_TRUE(track.isObject());
    figures << "the sharer had " << track["keyframe_requests"].asUInt()
            << " keyframe requests and answered each after at most "
            << track["most_pictures_before_keyframe"].asInt64() << " pictures grabbed in between";
    std::cout << figures.str() << std::endl;
    EXPECT_GE(track["keyframe_requests"].asUInt(), 3u) << figures.str();
    EXPECT_EQ(track["most_pictures_before_keyframe"].asInt64(), 0) << figures.str();
    std::filesystem::remove_all(dir);
}

// The sharer's own meeting window (here the green one) is left out of its
// whole-screen share: the others receive a plain fill there, none of its pixels.
TEST(ScreenShareTest, TheLeftOutWindowReachesNobody)
{
    LocalServer server;
    server.setCaBundleEnv();
    OwnScreen screen;
    ASSERT_TRUE(screen.ok());
    const std::string dir = freshTestDirectory("screen_share_left_out");
    auto sharer = startSharer(server, screen, {"--leave-out", std::to_string(screen.window())});
    ASSERT_EQ(sharer->waitFor("result join "), "result join 0");
    ASSERT_EQ(sharer->waitFor("result share "), "result share 0");
    const Account demo = server.demoAccount();
    PeerProcess receiver(server.host(), server.account("alice"), demo.room, demo.meetPassword,
                         {"--receive-only", "--dump-frames", dir});
    ASSERT_EQ(receiver.waitFor("result join ", 20s), "result join 0");
    const Picture picture = firstPicture(dir, 15s);
    ASSERT_EQ(picture.width, 1920) << "no picture";
    ASSERT_EQ(picture.height, 1080);
    // A, R, G, B: the window (600,300 400x300) is grey all over, to its
    // edges; the screen around it black.
    const auto at = [&](int x, int y) { return &picture.argb[(size_t(y) * picture.width + x) * 4]; };
    for (int y = 302; y < 598; y += 6)
        for (int x = 602; x < 998; x += 6)
            for (int channel : {1, 2, 3})
                ASSERT_LT(std::abs(int(at(x, y)[channel]) - 0x30), 16)
                    << x << "," << y << ": " << int(at(x, y)[1]) << " " << int(at(x, y)[2]) << " " << int(at(x, y)[3]);
    EXPECT_LT(at(100, 100)[2], 0x20);
    EXPECT_LT(at(590, 450)[2], 0x20);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace velto::test
