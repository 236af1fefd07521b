// The whole program started in a benchmark's process, without windows, its text going to a
// sink of the benchmark's: the run time, the preferences and an empty lens, once per process.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>

#include "app/program_services.h"
#include "app/startup.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/preferences.h"
#include "runtime/startup.h"
#include "runtime/text_output.h"
#include "tests/support/headless_program.h"
#include "tests/support/test_dir.h"

// Starts the program on the first call, with its data folder `folder` below the temporary
// folder and its lines to `sink`; whether it runs.
inline bool start_program_in_process(const char* folder, const output_sink* sink)
{
    static const bool started = [&] {
        const std::filesystem::path data = test_process_dir(folder);
        std::filesystem::create_directories(data / "bin/amo");
        if (headless_program_start(
                {.data = data, .report = headless_quiet, .message = headless_quiet}) != 0)
            return false;
        preference_set_flag(PREF_OUTPUT_TEXT, 1);
        output_set_sink(sink);
        runtime_ready = 1;  // lines reach the sink
        return true;
    }();
    return started;
}

// Runs each line of text as a command.
inline void run_program_lines(const std::string& text)
{
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) execute_command_string(line.c_str(), 0);
}
