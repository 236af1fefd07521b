// A program run on a pseudo-terminal, as a person at a terminal runs it: keys are written to
// the terminal, everything the program shows is collected, and signals reach it as from the
// terminal's keys or from outside.
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

class terminal_session {
public:
    // Starts `program` with the arguments in `directory`, with the environment entries
    // ("NAME=value") added.
    bool start(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& directory, const std::vector<std::string>& environment)
    {
        winsize size{};
        size.ws_row = 40;
        size.ws_col = 200;  // wide enough that no line of the tests wraps
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            if (chdir(directory.c_str()) != 0) _exit(126);
            for (const std::string& e : environment) putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        return true;
    }

    ~terminal_session()
    {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }

    // Types text on the terminal ("\r" is Enter, "\x03" Ctrl-C, "\x04" Ctrl-D).
    void type(const std::string& text)
    {
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = write(master_, text.data() + done, text.size() - done);
            if (n <= 0) return;
            done += size_t(n);
        }
    }

    void signal(int number) { kill(pid_, number); }

    // Reads until `text` appears after position `from` of the transcript (or the time is
    // up); the position just after it, or npos.
    size_t wait_for(const std::string& text, size_t from = 0, int timeout_ms = 10000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            const size_t at = transcript_.find(text, from);
            if (at != std::string::npos) return at + text.size();
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  end - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0 || !read_some(int(left))) return std::string::npos;
        }
    }

    // Reads for a while, whatever comes.
    void settle(int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  end - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0 || !read_some(int(left))) return;
        }
    }

    // Waits for the end of the program: its exit status, or -1 (killed, or still running
    // after the time).
    int wait_exit(int timeout_ms = 10000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < end) {
            read_some(50);
            int status = 0;
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
        }
        return -1;
    }

    const std::string& transcript() const { return transcript_; }
    size_t size() const { return transcript_.size(); }

private:
    // False when nothing came in the time or the terminal is closed.
    bool read_some(int timeout_ms)
    {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return false;
        char buffer[4096];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) return false;
        transcript_.append(buffer, size_t(n));
        return true;
    }

    pid_t pid_ = -1;
    int master_ = -1;
    bool exited_ = false;
    std::string transcript_;
};
