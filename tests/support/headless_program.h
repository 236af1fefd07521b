// The whole program's shared code started in the calling process without a display, as the
// background annealing program starts it, for the tests, benchmarks and fuzz targets that run
// the program's commands directly; and the frame window made in the process, for the tests of
// the windows (on the platform layer's own windows, no display). It is a header apart from headless_start.h (the run time
// alone) because app/startup.h declares the program's folders, root_dir and data_dir, at
// global scope, names that tests of the run time use for their own.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "app/prefs_store.h"
#include "app/program_services.h"
#include "app/startup.h"
#include "app/window_framework.h"
#include "app/window_show.h"
#include "platform/message_box.h"
#include "platform/window.h"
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
    if (o.message) message_output_service.message_window = o.message;
    if (o.output) output_set_sink(o.output);
    return 0;
}

// The frame window as the main loop sizes and shows it (1200 x 900 at the top left), its
// window classes registered; 0, or what register_window_classes returned.
inline int headless_frame()
{
    create_main_window("", 1);
    plat_set_window_pos(frame_state.frame, 0, 0, 0, 1200, 900, PLAT_SWP_NOZORDER);
    plat_show_window(frame_state.frame, PLAT_SW_SHOWNORMAL);
    return register_window_classes();
}

// The frame as headless_frame makes it, then the window showing and the preferences' layout
// installed and the frame taken as alive, as the start-up leaves them; 0, or what
// register_window_classes or prefs_layout returned.
inline int headless_frame_laid_out()
{
    if (const int r = headless_frame(); r != 0) return r;
    window_show_install();
    if (const int r = prefs_layout(); r != 0) return r;
    frame_alive = 1;
    return 0;
}
