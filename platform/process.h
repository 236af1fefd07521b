// External programs: a command text split into words and run directly (no shell), with a
// time-out after which the program and everything it started are killed and reaped.
#pragma once

#include <string>
#include <vector>

// The words of a command text: separated by blanks or tabs; double quotes group words with
// blanks (the quotes themselves are dropped).
std::vector<std::string> plat_command_words(const std::string& text);

// Result of plat_run_program.
struct plat_run_result {
    int exit_code = -1;      // the program's exit status, -1 when it did not end normally
    bool started = false;    // false: the program could not be started
    bool timed_out = false;  // true: killed at the time-out
};

// Runs argv[0] (looked up in PATH when it has no '/') with the arguments argv, standard
// input from /dev/null, in a process group of its own. seconds > 0: waits at most that
// long, then kills the group and reaps the program; seconds == 0: does not wait (the
// program is reaped by a later call).
plat_run_result plat_run_program(const std::vector<std::string>& argv, int seconds);
// The same with the time-out in milliseconds (for tests and short waits).
plat_run_result plat_run_program_ms(const std::vector<std::string>& argv, int milliseconds);
