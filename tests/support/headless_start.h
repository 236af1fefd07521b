// The program started in the calling process without a display, as the tests, benchmarks and
// fuzz targets that run its commands directly need it: the program's tree and a data folder
// in the environment, where reports and messages go, and the run time over the built tables.
// headless_program.h starts the whole program's shared code the same way.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "runtime/messages.h"
#include "runtime/startup.h"
#include "runtime/text_output.h"

// A report or message sink that drops what it is given.
inline void headless_quiet(int, const char*) {}

// The system's temporary folder as TMPDIR names it (or /tmp): the data folder of a start
// that must write nothing into the source tree and keeps nothing of its own.
inline std::filesystem::path headless_temp_folder()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

struct headless_start_options {
    std::filesystem::path data;  // the data folder (VKDATA), made when missing
#ifdef VK_ROOT_DIR
    std::string root = VK_ROOT_DIR;  // the program's tree (VKROOT): the built tables
#else
    std::string root;
#endif
    // Where reports (report_error_sink) and messages (message_output_service.message_window) go; null leaves
    // the sink as it is.
    void (*report)(int msg_class, const char* text) = nullptr;
    void (*message)(int msg_class, const char* text) = nullptr;
    const output_sink* output = nullptr;  // the text output's sink, set after the start
};

// The folders in the environment and the sinks, as the options give them.
inline void headless_environment(const headless_start_options& o)
{
    if (!o.data.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(o.data, ec);
        setenv("VKDATA", o.data.c_str(), 1);
    }
    if (!o.root.empty()) setenv("VKROOT", o.root.c_str(), 1);
    if (o.report) report_error_sink = o.report;
    if (o.message) message_output_service.message_window = o.message;
}

// The run time alone; 0, or what runtime_startup returned.
inline int headless_start(const headless_start_options& o)
{
    headless_environment(o);
    if (const int r = runtime_startup("", nullptr, 0); r != 0) return r;
    if (o.output) output_set_sink(o.output);
    return 0;
}
