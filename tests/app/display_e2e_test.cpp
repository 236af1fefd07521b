// The built program and its front ends: the console without a display (no display name, or
// one where no server answers, or --console), and the display front end on a private X
// server: the splash closes on its timer while the program waits for X events, and the
// window manager's close button ends the program through the exit, saving the preferences.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/x_server.h"
#include "tests/support/test_dir.h"

namespace fs = std::filesystem;

namespace {

const fs::path program = fs::path(VK_ROOT_DIR) / "veskapp";

class FrontEnds : public ::testing::Test {
protected:
    fs::path dir, data;
    pid_t child = -1;

    void SetUp() override
    {
        if (!fs::exists(program)) GTEST_SKIP() << "the program is not built";
        dir = make_temp_dir("vk_display");
        data = dir / "data";
        // an empty private glass catalog: no start-up message about a missing one
        fs::create_directories(data / "bin" / "glc");
        std::ofstream(data / "bin" / "glc" / "private.glc") << "1 0 Private\n";
    }
    void TearDown() override
    {
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        if (!dir.empty()) fs::remove_all(dir);
    }

    // Runs the program on a script with the given DISPLAY ("" unsets it); exit status.
    int run_console(const std::string& display, const std::string& input, std::string* out,
                    std::string* err, const std::string& args = "")
    {
        std::ofstream(dir / "in.txt") << input;
        std::string cmd = "cd '" + dir.string() +
                          "' && mkdir -p run && env -u VKROOT -u DISPLAY XDG_RUNTIME_DIR='" +
                          (dir / "run").string() + "' XDG_CONFIG_HOME='" +
                          (dir / "config").string() + "' VKDATA='" + data.string() + "' ";
        if (!display.empty()) cmd += "DISPLAY='" + display + "' ";
        cmd += "'" + program.string() + "' " + args + " < in.txt > out.txt 2> err.txt";
        const int raw = std::system(cmd.c_str());
        *out = file_text(dir / "out.txt");
        *err = file_text(dir / "err.txt");
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }

    // Starts the program on a display, its input from /dev/null (and a lens file to open).
    void start_on(const std::string& display, const std::string& lens = "")
    {
        child = fork();
        if (child == 0) {
            // a shell's background job would have them ignored, and the program keeps that
            for (const int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            const int log = open((dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(log, 1);
            dup2(log, 2);
            setenv("DISPLAY", display.c_str(), 1);
            setenv("VKDATA", data.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
            // a runtime folder of its own, where the exchange server starts quietly
            fs::create_directories(dir / "run");
            setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
            unsetenv("VKROOT");
            if (chdir(dir.c_str()) != 0) _exit(126);
            if (lens.empty()) execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            else execl(program.c_str(), program.c_str(), lens.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }

    // Waits for the program to end; its exit status, or -1 when it is still running.
    int wait_end(int ms)
    {
        int status = 0;
        const bool ended = test_x_server::wait_until(
            [&] { return waitpid(child, &status, WNOHANG) == child; }, ms);
        if (!ended) return -1;
        child = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    }
};

// A display number where no server listens.
std::string silent_display()
{
    for (int n = 97; n < 200; ++n)
        if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) &&
            !fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
            return ":" + std::to_string(n);
    return ":199";
}

}  // namespace

TEST_F(FrontEnds, WithoutAnAnsweringDisplayTheConsoleRunsAndSaysNothingAboutIt)
{
    for (const std::string& display : {std::string(), silent_display()}) {
        std::string out, err;
        EXPECT_EQ(run_console(display, "print(6*7)\n", &out, &err), 0) << display;
        EXPECT_NE(out.find("42"), std::string::npos) << display << ": " << out;
        EXPECT_EQ(err, "") << display;
    }
}

TEST_F(FrontEnds, TheConsoleIsTakenWhenAskedForEvenWithADisplay)
{
    test_x_server server;
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << why;
    std::string out, err;
    EXPECT_EQ(run_console(server.name(), "print(6*7)\n", &out, &err, "--console"), 0);
    EXPECT_NE(out.find("42"), std::string::npos) << out << err;
    EXPECT_TRUE(server.windows_titled("").empty());
}

TEST_F(FrontEnds, OnTheDisplayTheSplashClosesOnItsTimerAndTheCloseButtonSavesAndEnds)
{
    test_x_server server;
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << why;
    start_on(server.name());
    ASSERT_GT(child, 0);
    // the splash: a window of the program without a title, shown before the frame's work
    auto splash_shown = [&] {
        Window root_return, parent;
        Window* children = nullptr;
        unsigned n = 0;
        bool found = false;
        XQueryTree(server.dpy(), DefaultRootWindow(server.dpy()), &root_return, &parent, &children,
                   &n);
        for (unsigned k = 0; k < n; ++k) {
            XClassHint cls{};
            if (server.viewable(children[k]) && XGetClassHint(server.dpy(), children[k], &cls)) {
                found = found || (server.title_of(children[k]).empty() && cls.res_name &&
                                  std::string(cls.res_name) == "veskapp");
                XFree(cls.res_name);
                XFree(cls.res_class);
            }
        }
        if (children) XFree(children);
        return found;
    };
    ASSERT_TRUE(test_x_server::wait_until(splash_shown, 10000)) << file_text(dir / "err.txt");
    // nobody touches anything: only its timer can close it
    EXPECT_TRUE(test_x_server::wait_until([&] { return !splash_shown(); }, 5000));
    const Window frame = server.wait_window("VESK");
    ASSERT_NE(frame, 0u);
    EXPECT_EQ(wait_end(0), -1);  // still running, waiting for input

    ASSERT_FALSE(fs::exists(data / "vesk.ini"));
    server.close_button(frame);
    EXPECT_EQ(wait_end(10000), 0) << file_text(dir / "err.txt");
    EXPECT_TRUE(fs::exists(data / "vesk.ini"));
    EXPECT_EQ(file_text(dir / "err.txt"), "");
}

namespace {

// The pixels of a window on the server, 0xRRGGBB row by row.
struct window_image {
    int width = 0, height = 0;
    std::vector<unsigned long> pixels;
    unsigned long at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};

window_image capture(Display* dpy, Window w)
{
    window_image out;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy, w, &a)) return out;
    XImage* im = XGetImage(dpy, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!im) return out;
    out.width = a.width;
    out.height = a.height;
    out.pixels.resize(std::size_t(a.width) * a.height);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            out.pixels[std::size_t(y) * a.width + x] = XGetPixel(im, x, y) & 0xFFFFFF;
    XDestroyImage(im);
    return out;
}

// A vertical scroll bar as drawn: a column of the light track with a grey thumb in it that is
// shorter than the track.
struct scroll_bar_seen {
    int x = -1, track_top = 0, track_bottom = 0, thumb_top = 0, thumb_bottom = 0;
};

std::vector<scroll_bar_seen> vertical_bars(const window_image& im)
{
    constexpr unsigned long track = 0xE0E0E0, thumb = 0x808080;
    std::vector<scroll_bar_seen> bars;
    int last_x = -2;
    for (int x = 0; x < im.width; ++x) {
        // runs of track and thumb pixels only, mostly track, with one thumb run inside (a
        // grey line of a pixel or two at an end is the window's edge, not a thumb)
        for (int y = 0; y < im.height;) {
            if (im.at(x, y) != track && im.at(x, y) != thumb) {
                ++y;
                continue;
            }
            const int top = y;
            int tracks = 0, thumbs = 0, tt = -1, tb = -1;
            while (y < im.height && (im.at(x, y) == track || im.at(x, y) == thumb)) {
                if (im.at(x, y) == track) {
                    ++tracks;
                    ++y;
                    continue;
                }
                const int from = y;
                while (y < im.height && im.at(x, y) == thumb) ++y;
                if (y - from >= 4) {
                    ++thumbs;
                    tt = from;
                    tb = y - 1;
                }
            }
            const int bottom = y - 1;
            if (bottom - top < 40 || thumbs != 1 || tracks * 2 < bottom - top) continue;
            // one bar per group of columns: the thumb's middle column
            if (last_x != x - 1) bars.push_back({x + 3, top, bottom, tt, tb});
            last_x = x;
        }
    }
    return bars;
}

}  // namespace

TEST_F(FrontEnds, TheFrameShowsItsMenuBarAndALongListingGetsAScrollBarThatMoves)
{
    test_x_server server;
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << why;
    start_on(server.name());
    ASSERT_GT(child, 0);
    const Window frame = server.wait_window("VESK", 20000);
    ASSERT_NE(frame, 0u) << file_text(dir / "err.txt");
    std::this_thread::sleep_for(std::chrono::seconds(3));  // the splash closes on its timer
    // the frame lies on the screen with its menu band on top: the menu's names are inked
    int fx = 0, fy = 0;
    Window ignored;
    XTranslateCoordinates(server.dpy(), frame, DefaultRootWindow(server.dpy()), 0, 0, &fx, &fy,
                          &ignored);
    EXPECT_GE(fy, 0);
    const window_image start = capture(server.dpy(), frame);
    ASSERT_GT(start.height, 100);
    int ink = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < std::min(start.width, 300); ++x) ink += start.at(x, y) == 0;
    EXPECT_GT(ink, 20) << "no menu names in the band";
    EXPECT_TRUE(vertical_bars(start).empty());  // nothing is larger than its window yet

    server.focus(frame);
    server.type("for (i = 1; i <= 200; i++) print(i)\n");
    std::vector<scroll_bar_seen> bars;
    test_x_server::wait_until(
        [&] {
            bars = vertical_bars(capture(server.dpy(), frame));
            return !bars.empty();
        },
        15000);
    ASSERT_FALSE(bars.empty()) << "the text window shows no scroll bar";
    // the listing ends and the program waits again for input
    std::this_thread::sleep_for(std::chrono::seconds(2));
    bars = vertical_bars(capture(server.dpy(), frame));
    ASSERT_FALSE(bars.empty());
    const scroll_bar_seen before = bars.front();
    // the listing's first page is shown: Page Down (the command line has the keys) shows the
    // next one, and the thumb follows
    ASSERT_GT(before.track_bottom - before.thumb_bottom, 4);
    server.key(XK_Next);
    const bool moved = test_x_server::wait_until(
        [&] {
            for (const scroll_bar_seen& b : vertical_bars(capture(server.dpy(), frame)))
                if (b.x == before.x && b.thumb_top > before.thumb_top) return true;
            return false;
        },
        10000);
    EXPECT_TRUE(moved) << "the thumb stayed at " << before.thumb_top << " in " << before.track_top
                       << ".." << before.track_bottom << " at x " << before.x << "\n"
                       << file_text(dir / "err.txt");
    // a press on the track above the thumb pages back up
    const scroll_bar_seen paged = vertical_bars(capture(server.dpy(), frame)).front();
    server.click(frame, paged.x, (paged.track_top + paged.thumb_top) / 2);
    EXPECT_TRUE(test_x_server::wait_until(
        [&] {
            for (const scroll_bar_seen& b : vertical_bars(capture(server.dpy(), frame)))
                if (b.x == paged.x && b.thumb_top < paged.thumb_top) return true;
            return false;
        },
        10000))
        << "a press on the track left the thumb at " << paged.thumb_top;
    // the wheel turned down over the text scrolls the listing on, and the thumb follows
    const scroll_bar_seen turned = vertical_bars(capture(server.dpy(), frame)).front();
    for (int notch = 0; notch < 3; ++notch)
        server.click(frame, turned.x - 100, (turned.track_top + turned.track_bottom) / 2, Button5);
    EXPECT_TRUE(test_x_server::wait_until(
        [&] {
            for (const scroll_bar_seen& b : vertical_bars(capture(server.dpy(), frame)))
                if (b.x == turned.x && b.thumb_top > turned.thumb_top) return true;
            return false;
        },
        10000))
        << "the wheel left the thumb at " << turned.thumb_top;
    server.close_button(frame);
    EXPECT_EQ(wait_end(10000), 0) << file_text(dir / "err.txt");
}

// Told to end where no question can wait, the display front end keeps a changed lens: a
// signal (a kill, a session that ends) or the X server going away writes it to a recovery
// copy beside its file before the program ends, and leaves the file as it was; a lens without
// changes leaves no copy. A signal's exit status is 128 + its number (Xlib ends the program
// with 1 when the server has gone).
TEST_F(FrontEnds, ASignalOrTheServerGoingAwayKeepsTheChangedLensInARecoveryCopy)
{
    struct ending {
        const char* how;
        int signal;  // 0: the server is stopped
        bool edit;
        bool question_up;  // the save question of an open waits for its answer
        int status;
    };
    const ending cases[] = {
        {"SIGTERM", SIGTERM, true, false, 128 + SIGTERM},
        {"SIGHUP", SIGHUP, true, false, 128 + SIGHUP},
        {"SIGINT", SIGINT, true, false, 128 + SIGINT},
        {"the server stopped", 0, true, false, 1},
        {"SIGTERM without a change", SIGTERM, false, false, 128 + SIGTERM},
        {"SIGTERM while the save question is up", SIGTERM, true, true, 128 + SIGTERM},
        {"the server stopped while the save question is up", 0, true, true, 1},
    };
    const std::string sample =
        file_text(fs::path(VK_SOURCE_DIR) / "data" / "len" / "cooke_triplet.len");
    ASSERT_NE(sample.find("RD   22.73"), std::string::npos);
    for (const ending& c : cases) {
        SCOPED_TRACE(c.how);
        test_x_server server;
        std::string why;
        if (!server.start(&why)) GTEST_SKIP() << why;
        const fs::path lens = dir / "triplet.len", copy = dir / "triplet.recovered.len";
        std::ofstream(lens) << sample;
        fs::remove(copy);
        fs::remove(dir / "marker.txt");
        start_on(server.name(), lens.string());
        ASSERT_GT(child, 0);
        const Window frame = server.wait_window("VESK", 20000);
        ASSERT_NE(frame, 0u) << file_text(dir / "err.txt");
        std::this_thread::sleep_for(std::chrono::seconds(3));  // the splash closes on its timer
        server.focus(frame);
        // the radius changed; the text window printed to a file says the line has run
        if (c.edit) server.type("rd_s 1 25\n");
        server.type("print(\"typed\")\nprint_window 0 1 0 0 \"" + (dir / "marker.txt").string() +
                    "\"\n");
        ASSERT_TRUE(
            test_x_server::wait_until([&] { return fs::exists(dir / "marker.txt"); }, 20000))
            << file_text(dir / "err.txt");
        if (c.question_up) {
            const fs::path other = fs::path(VK_SOURCE_DIR) / "data" / "len" / "achromat.len";
            server.type("open 1 2 \"" + other.string() + "\" \"\" 1\n");
            ASSERT_NE(server.wait_window("Question", 20000), 0u) << file_text(dir / "err.txt");
        }
        if (c.signal) kill(child, c.signal);
        else server.stop();
        EXPECT_EQ(wait_end(10000), c.status) << file_text(dir / "err.txt");
        EXPECT_EQ(file_text(lens), sample) << "the lens file is left as it was";
        const std::string err = file_text(dir / "err.txt");
        if (c.edit) {
            ASSERT_TRUE(fs::exists(copy)) << err;
            EXPECT_NE(file_text(copy).find("RD   25"), std::string::npos) << file_text(copy);
            EXPECT_NE(
                err.find("The changed lens was written to the recovery copy " + copy.string()),
                std::string::npos)
                << err;
        } else {
            EXPECT_FALSE(fs::exists(copy)) << err;
        }
    }
}
