// The whole program started in the process for the tolerancing benchmarks: its services, the
// run time and the application set-up, text output going nowhere, the data folder a
// temporary one of its own.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/program_services.h"
#include "app/startup.h"
#include "runtime/definitions.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/startup.h"
#include "runtime/text_output.h"

inline const output_sink tolerance_bench_quiet = {
    [](int, int, const char*, const unsigned char*) {},
    [](int) { return 132; },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr};

inline bool tolerance_bench_start()
{
    static const bool started = [] {
        const std::filesystem::path data =
            std::filesystem::temp_directory_path() / ("vk_tol_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(data / "bin/amo");
        setenv("VKROOT", VK_ROOT_DIR, 1);
        setenv("VKDATA", data.c_str(), 1);
        std::snprintf(root_dir, sizeof root_dir, "%s", VK_ROOT_DIR);
        std::snprintf(data_dir, sizeof data_dir, "%s", data.c_str());
        report_error_sink = [](int, const char*) {};
        message_window_hook = [](int, const char*) {};
        program_services_install();
        if (runtime_startup("", nullptr, 0) != 0 || app_initialise(1, 0, nullptr) != 0)
            return false;
        preference_set_flag(PREF_OUTPUT_TEXT, 1);
        output_set_sink(&tolerance_bench_quiet);
        runtime_ready = 1;
        return true;
    }();
    return started;
}
