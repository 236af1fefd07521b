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

    // Starts the program on a display, its input from /dev/null.
    void start_on(const std::string& display)
    {
        child = fork();
        if (child == 0) {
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
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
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
