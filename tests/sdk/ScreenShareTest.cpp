// A shared screen through the local server's forwarding unit, between two
// scripted peers: the sharer (Demo, sharing the whole screen of an X server
// of this test's own, so that nothing else draws on it) and a receiver
// (Alice, drawing what she gets and writing her statistics). A still screen
// costs a few pictures, a moving one goes at the asked rate, and somebody
// who joins a still share sees it at once.
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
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
    // receivers ask for keyframes) does not decide the rate. Moving: a change
    // every 100 ms, each sent (a loaded machine may lose some).
    for (const Case& c : {Case{"still", false, 0.4, 3}, Case{"moving", true, 4, 11}}) {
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
        {
            auto sharer = startSharer(server, screen);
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
        std::cout << c.name << " screen: " << fps << " pictures a second over " << seconds << " s" << std::endl;
        EXPECT_GE(fps, c.minFps) << video["frames_decoded"].asUInt() << " pictures in " << seconds << " s";
        EXPECT_LE(fps, c.maxFps) << video["frames_decoded"].asUInt() << " pictures in " << seconds << " s";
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
    auto sharer = startSharer(server, screen);
    ASSERT_EQ(sharer->waitFor("result join "), "result join 0");
    ASSERT_EQ(sharer->waitFor("result share "), "result share 0");
    // Long enough for the picture to be sent, sharpened, and left alone.
    std::this_thread::sleep_for(4s);

    const Account demo = server.demoAccount();
    PeerProcess receiver(server.host(), server.account("alice"), demo.room, demo.meetPassword,
                         {"--receive-only", "--dump-frames", dir});
    ASSERT_EQ(receiver.waitFor("result join ", 20s), "result join 0");
    Clock::duration untilFirst{};
    const Picture picture = firstPicture(dir, 10s, &untilFirst);
    ASSERT_GT(picture.width, 0) << "no picture";
    // She asks for a keyframe, which the sharer sends with its next picture
    // although nothing changed.
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(untilFirst);
    std::cout << "first picture " << waited.count() << " ms after joining" << std::endl;
    EXPECT_LT(waited, 2500ms) << waited.count() << " ms";
    ASSERT_EQ(picture.width, 1920);
    ASSERT_EQ(picture.height, 1080);
    // The green window, sharp-edged, on the black screen.
    const auto at = [&](int x, int y) { return &picture.argb[(size_t(y) * picture.width + x) * 4]; };
    EXPECT_NEAR(at(800, 450)[2], 0xc0, 12);
    EXPECT_LT(at(800, 450)[1], 0x40);
    EXPECT_LT(at(100, 100)[2], 0x20);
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
