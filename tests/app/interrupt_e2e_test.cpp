// Ctrl-C (SIGINT) on the console stops long work cleanly and at once, the script on a pipe:
// - an open of a lens file of some 100 MB, interrupted a second into its reading, stops the
//   open: the lens that was there before it stays (its first-order data), no line of the file
//   is reported as failed, and the program answers the next line within a second;
// - psf_array of a 4096 grid stops within half a second, in its FFT or in its listing.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/program_run.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

namespace {

// Whether the last 64 KiB of a file hold the text (a listing may write tens of megabytes).
bool tail_holds(const fs::path& path, const std::string& text)
{
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    if (!f) return false;
    const std::streamoff size = f.tellg();
    const std::streamoff from = std::max<std::streamoff>(0, size - (64 << 10));
    f.seekg(from);
    std::string tail(std::size_t(size - from), '\0');
    f.read(tail.data(), std::streamsize(tail.size()));
    return tail.find(text) != std::string::npos;
}

class Interrupt : public ProgramRun {
protected:
    // Runs the program on the script, sends SIGINT after `delay` and measures how long the
    // program takes to print "alive" (the line after the long one); the output in `text`.
    double interrupted_after(const std::string& script, std::chrono::milliseconds delay,
                             std::string* text)
    {
        int in[2];
        if (::pipe(in) != 0) return -1;
        const fs::path output = dir / "out.txt";
        const pid_t child = ::fork();
        if (child < 0) return -1;
        if (child == 0) {
            ::signal(SIGINT, SIG_DFL);
            ::dup2(in[0], 0);
            ::close(in[0]);
            ::close(in[1]);
            const int o = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(o, 1);
            ::dup2(o, 2);
            ::setenv("VKDATA", (dir / "data").c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
            ::unsetenv("DISPLAY");
            ::execl(program().c_str(), "veskapp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        const bool written = ::write(in[1], script.data(), script.size()) == ssize_t(script.size());
        ::close(in[1]);
        // the work has begun once the program has printed what the script prints before it
        const auto began = steady::now();
        while (!tail_holds(output, "started") && steady::now() - began < 60s)
            std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(delay);
        ::kill(child, SIGINT);
        const auto sent = steady::now();
        double seconds = -1;
        while (steady::now() - sent < 120s) {
            if (tail_holds(output, "alive")) {
                seconds = std::chrono::duration<double>(steady::now() - sent).count();
                break;
            }
            std::this_thread::sleep_for(5ms);
        }
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == 0) {
            // the script has ended: the program ends at the end of its input
            for (int k = 0; k < 200 && ::waitpid(child, &status, WNOHANG) == 0; ++k)
                std::this_thread::sleep_for(50ms);
            if (::waitpid(child, &status, WNOHANG) == 0) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
            }
        }
        // what the program printed, without the middle of a long listing
        const std::string all = file_text(output);
        *text = all.size() <= (1u << 20)
                    ? all
                    : all.substr(0, 1u << 16) + "\n...\n" + all.substr(all.size() - (1u << 16));
        return written ? seconds : -1;
    }
};

}  // namespace

TEST_F(Interrupt, CtrlCIntoTheOpenOfAHugeLensFileLeavesTheLensThatWasThere)
{
    const fs::path singlet = copy_sample("singlet", "singlet.len");
    // the triplet with nine million lines that set the radius of surface 1 again: some 100 MB
    // that take tens of seconds to read
    std::ifstream source(fs::path(VK_SOURCE_DIR) / "data" / "len" / "cooke_triplet.len");
    std::ostringstream big;
    for (std::string line; std::getline(source, line);) {
        big << line << '\n';
        if (line.rfind("RD   22.73", 0) == 0)
            for (int k = 0; k < 9000000; ++k) big << "RD   22.73\n";
    }
    const fs::path huge = dir / "huge.len";
    std::ofstream(huge, std::ios::binary) << big.str();
    ASSERT_GT(fs::file_size(huge), 90u << 20);
    const std::string script = "open 1 2 \"" + singlet.string() +
                               "\" \"\" 0\nprint(\"started\")\n" + "open 1 2 \"" + huge.string() +
                               "\" \"\" 0\nprint(\"alive\")\n" + "first_order 0\n";
    std::string text;
    const double seconds = interrupted_after(script, 1000ms, &text);
    EXPECT_GE(seconds, 0.0) << text;
    EXPECT_LT(seconds, 1.0) << text;
    RecordProperty("answer_s", std::to_string(seconds));
    EXPECT_NE(text.find("Interrupted."), std::string::npos) << text;
    EXPECT_NE(text.find("was stopped: the lens is as it was before it."), std::string::npos)
        << text;
    EXPECT_EQ(text.find("Error at line"), std::string::npos) << "a line was dropped:\n" << text;
    // the singlet's first-order data (its file says an EFL of 49.213), not the triplet's
    // (49.997)
    const size_t efl = text.find("EFL ", text.find("alive"));
    ASSERT_NE(efl, std::string::npos) << text;
    const double value = std::stod(text.substr(efl + 4));
    EXPECT_NEAR(value, 49.213, 0.001) << text.substr(efl, 40);
}

TEST_F(Interrupt, CtrlCIntoPsfArrayOfA4096GridStopsAtOnce)
{
    const fs::path lens = copy_sample("cooke_triplet", "triplet.len");
    const std::string script = "open 1 2 \"" + lens.string() +
                               "\" \"\" 0\nprint(\"started\")\npsf_array 0 1 4096 2048\n" +
                               "print(\"alive\")\n";
    // into the pupil trace, the transforms and the listing of its sixteen million values
    for (const auto delay : {300ms, 1000ms, 2500ms}) {
        SCOPED_TRACE(delay.count());
        std::string text;
        const double seconds = interrupted_after(script, delay, &text);
        EXPECT_GE(seconds, 0.0) << text.substr(0, 2000);
        // within half a second on a quiet machine (the recorded figure); the bound leaves room
        // for a busy one, and a transform that does not poll takes seconds
        EXPECT_LT(seconds, 1.0) << text.substr(0, 2000);
        RecordProperty("answer_s_" + std::to_string(delay.count()), std::to_string(seconds));
        EXPECT_NE(text.find("Interrupted."), std::string::npos);
    }
}
