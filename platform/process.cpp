/*
 * Splits a command text into words and spawns a program from such words, then either polls until
 * it ends or the deadline passes, or leaves it running. The pids of programs left running are kept
 * in one shared list, and each new run first collects those that have ended, so zombies last only
 * until the next run. The list has no lock.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/clock.h"

extern char** environ;

namespace {

// Programs started without waiting, reaped when they have ended.
std::vector<pid_t> detached;

void reap_detached()
{
    detached.erase(std::remove_if(detached.begin(), detached.end(),
                                  [](pid_t p) {
                                      int status = 0;
                                      // With WNOHANG, 0 means still running. The pid itself or an
                                      // error both take the entry off the list, as there is
                                      // nothing left to wait for.
                                      return waitpid(p, &status, WNOHANG) != 0;
                                  }),
                   detached.end());
}

void pause_ms(int ms)
{
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    // An interrupted nanosleep writes the remaining time back into t, so the loop sleeps only the
    // rest.
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

}  // namespace

std::vector<std::string> plat_command_words(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    bool in_word = false, quoted = false;
    for (const char c : text) {
        if (c == '"') {
            quoted = !quoted;
            // A quote starts a word even with nothing inside, so "" yields an empty word, and a"b
            // c"d yields the single word ab cd.
            in_word = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) words.push_back(word);
    return words;
}

plat_run_result plat_run_program_ms(const std::vector<std::string>& argv, int milliseconds)
{
    reap_detached();
    plat_run_result result;
    if (argv.empty() || argv[0].empty()) return result;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 gives the child a group numbered by its own pid, which kill(-pid) below relies on.
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &files, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) return result;
    result.started = true;
    if (milliseconds <= 0) {
        detached.push_back(pid);
        result.exit_code = 0;
        return result;
    }
    const uint64_t deadline = plat_monotonic_ms() + uint64_t(milliseconds);
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        // The exit status cannot be had here, so exit_code stays -1 while started is true.
        if (done < 0 && errno != EINTR) return result;
        if (plat_monotonic_ms() >= deadline) {
            kill(-pid, SIGKILL);  // the program and whatever it started
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            result.timed_out = true;
            return result;
        }
        pause_ms(5);
    }
    // A program ended by a signal keeps exit_code -1.
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    return result;
}

plat_run_result plat_run_program(const std::vector<std::string>& argv, int seconds)
{
    return plat_run_program_ms(argv, seconds > 0 ? seconds * 1000 : 0);
}
