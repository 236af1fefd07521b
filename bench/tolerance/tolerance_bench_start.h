// The whole program started in the process for the tolerancing benchmarks: its services, the
// run time and the application set-up, text output going nowhere, the data folder a
// temporary one of its own.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/message_box.h"
#include "runtime/definitions.h"
#include "runtime/preferences.h"
#include "runtime/text_output.h"
#include "tests/support/headless_program.h"
#include "tests/support/test_dir.h"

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
        const std::filesystem::path data = test_process_dir("vk_tol_bench");
        std::filesystem::create_directories(data / "bin/amo");
        if (headless_program_start(
                {.data = data, .report = headless_quiet, .message = headless_quiet}) != 0)
            return false;
        // The runs' questions ("go on with half the ray set?") take their default button, as
        // on the console with nobody to answer, not the headless start's No, which would end
        // every Monte Carlo run before its first trial.
        plat_set_message_box_policy([](const char*, const char*, int style,
                                       void*) { return plat_message_box_default_answer(style); },
                                    nullptr);
        preference_set_flag(PREF_OUTPUT_TEXT, 1);
        output_set_sink(&tolerance_bench_quiet);
        runtime_ready = 1;
        return true;
    }();
    return started;
}
