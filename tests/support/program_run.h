// A test that runs the built program on its console: the input lines go to standard input, the
// standard output and error are kept, and the program works in a folder of its own (its data
// and configuration folders below it). Skipped when the program is not built.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_dir.h"

class ProgramRun : public ::testing::Test {
protected:
    std::filesystem::path dir;
    std::string out, err;
    std::string env;   // assignments put before the program, as "NAME=value "
    std::string args;  // the program's arguments, quoted as the shell needs
    // The program's tree that runs: the built one unless a test runs a copy.
    std::filesystem::path root = VK_ROOT_DIR;
    void SetUp() override
    {
        if (!std::filesystem::exists(program())) GTEST_SKIP() << "the program is not built";
        dir = make_temp_dir("vk_program");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override
    {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    // Copies a sample lens of data/len (its name without ".len") into the test's folder as
    // `as`; the copy's path.
    std::filesystem::path copy_sample(const char* sample, const char* as) const
    {
        const std::filesystem::path copy = dir / as;
        std::filesystem::copy_file(
            std::filesystem::path(VK_SOURCE_DIR) / "data" / "len" / (std::string(sample) + ".len"),
            copy, std::filesystem::copy_options::overwrite_existing);
        return copy;
    }
    std::filesystem::path program() const { return root / "veskapp"; }
    // Runs the program on these input lines, with arguments (each given to the shell quoted
    // as it is) when there are any; its exit status, or -1 when it did not exit.
    int run(const std::string& input, const std::vector<std::string>& arguments = {})
    {
        std::ofstream(dir / "in.txt") << input;
        std::string quoted;
        for (const std::string& a : arguments) quoted += " '" + a + "'";
        // a runtime folder of its own, where the program's exchange server listens
        const std::string cmd = "cd '" + dir.string() + "' && mkdir -p run && XDG_RUNTIME_DIR='" +
                                (dir / "run").string() + "' XDG_CONFIG_HOME='" +
                                (dir / "config").string() + "' VKDATA='" + (dir / "data").string() +
                                "' " + env + "'" + program().string() + "'" + quoted + " " + args +
                                " < in.txt > out.txt 2> err.txt";
        const int raw = std::system(cmd.c_str());
        out = file_text(dir / "out.txt");
        err = file_text(dir / "err.txt");
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    // The lines of the standard output, trailing blanks removed.
    std::vector<std::string> out_lines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) {
            while (!line.empty() && line.back() == ' ') line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }
    // How a run that was sent signals ended: the seconds from the first signal to the end of
    // the program, and its exit status (-1 when it did not exit, or was killed at the limit).
    struct signalled_end {
        double seconds = 0.0;
        int status = -1;
    };
    // Runs the program on these input lines (from a pipe) and sends it the signals, 50 ms
    // apart, once `delay` has passed; a program still running `limit` after the first signal
    // is killed. Its output and errors are kept in out and err, as run keeps them. With
    // `started`, the delay counts from when that file appears (one the script writes just
    // before the command to stop), so that a slow start on a loaded machine does not move the
    // signals ahead of the command.
    signalled_end run_signalled(const std::string& input, std::chrono::milliseconds delay,
                                std::initializer_list<int> signals,
                                std::chrono::seconds limit = std::chrono::seconds(60),
                                const std::filesystem::path& started = {})
    {
        signalled_end end;
        int in[2];
        if (::pipe(in) != 0) return end;
        const std::filesystem::path output = dir / "out.txt", errors = dir / "err.txt";
        std::filesystem::create_directories(dir / "run");
        const pid_t child = ::fork();
        if (child < 0) return end;
        if (child == 0) {
            // a shell's background job would have them ignored, and the program keeps that
            ::signal(SIGINT, SIG_DFL);
            ::signal(SIGTERM, SIG_DFL);
            ::dup2(in[0], 0);
            ::close(in[0]);
            ::close(in[1]);
            ::dup2(::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
            ::dup2(::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
            ::setenv("VKDATA", (dir / "data").c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
            if (::chdir(dir.c_str()) != 0) ::_exit(126);
            ::execl(program().c_str(), "veskapp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        const bool written = ::write(in[1], input.data(), input.size()) == ssize_t(input.size());
        ::close(in[1]);
        if (!started.empty()) {
            const auto from = std::chrono::steady_clock::now();
            // a program that ended before it wrote the file is left for the wait below
            const auto running = [child] {
                siginfo_t info{};
                return ::waitid(P_PID, child, &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                       info.si_pid == 0;
            };
            while (!std::filesystem::exists(started) &&
                   std::chrono::steady_clock::now() - from < limit && running())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::this_thread::sleep_for(delay);
        const auto sent = std::chrono::steady_clock::now();
        for (const int sig : signals) {
            ::kill(child, sig);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        int status = 0;
        pid_t done = 0;
        while ((done = ::waitpid(child, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() - sent < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        end.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        if (done == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        out = file_text(output);
        err = file_text(errors);
        end.status = done != 0 && written && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return end;
    }
};
