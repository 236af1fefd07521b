// Front end choice.
#include "app/front_end.h"

#include <cstring>

#include "app/console_frontend.h"
#include "app/startup.h"
#include "platform/display_x11.h"

bool display_front_end_wanted(int argc, char** argv)
{
    for (int k = 1; k < argc; ++k)
        if (argv[k] && std::strcmp(argv[k], "--console") == 0) return false;
    return true;
}

bool front_end_install(int argc, char** argv)
{
    // without a display name or an answering server the console serves, and says nothing
    if (display_front_end_wanted(argc, argv) && display_x11_open(nullptr)) {
        windows_ready_hook = [] { display_x11_reinstall(); };
        return true;
    }
    console_frontend_install();
    windows_ready_hook = console_output_install;
    return false;
}

void front_end_close() { display_x11_close(); }
