// The whole program's shared code started in the calling process without a display, as the
// background annealing program starts it, for the tests, benchmarks and fuzz targets that run
// the program's commands directly. It is a header apart from headless_start.h (the run time
// alone) because app/startup.h declares the program's folders, root_dir and data_dir, at
// global scope, names that tests of the run time use for their own.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "app/program_services.h"
#include "app/startup.h"
#include "platform/message_box.h"
#include "tests/support/headless_start.h"

// The whole program's shared code without windows, as the background annealing program starts
// it: its services installed, its folders named, every question answered No, then the run time
// and the application set-up; 0, or what runtime_startup or app_initialise returned. The sinks
// given are set again at the end, replacing the message line that the services put in front
// of the message hook.
inline int headless_program_start(const headless_start_options& o)
{
    headless_environment(o);
    unsetenv("DISPLAY");
    std::snprintf(root_dir, sizeof root_dir, "%s", o.root.c_str());
    std::snprintf(data_dir, sizeof data_dir, "%s", o.data.c_str());
    program_services_install();
    plat_set_message_box_policy(
        [](const char*, const char*, int, void*) -> int { return PLAT_IDNO; }, nullptr);
    if (const int r = runtime_startup("", nullptr, 0); r != 0) return r;
    char* argv[] = {nullptr};
    if (const int r = app_initialise(1, 0, argv); r != 0) return r;
    if (o.report) report_error_sink = o.report;
    if (o.message) message_window_hook = o.message;
    if (o.output) output_set_sink(o.output);
    return 0;
}
