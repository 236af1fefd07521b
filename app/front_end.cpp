// Front end choice.
#include "app/front_end.h"

#include "app/console_frontend.h"
#include "app/display_end.h"
#include "app/startup.h"
#include "platform/display_x11.h"

namespace {
// front_end_install sets one of these flags and front_end_close clears both; the calls between
// branch on them instead of repeating the choice.
bool display_installed = false;
bool console_installed = false;
}  // namespace

bool front_end_install(bool console_asked)
{
    // without a display name or an answering server the console serves, and says nothing
    if (!console_asked && display_x11_open(nullptr)) {
        display_installed = true;
        display_end_install();
        return true;
    }
    console_frontend_install();
    console_installed = true;
    return false;
}

void front_end_windows_ready()
{
    if (display_installed) display_x11_reinstall();
    else if (console_installed) console_output_install();
}

void front_end_close()
{
    if (display_installed) {
        // The display end is closed while the connection is still open; display_x11_close comes
        // last.
        display_end_close();
        display_x11_close();
    } else {
        console_frontend_close();
    }
    display_installed = console_installed = false;
}

int front_end_end_signal()
{
    // The display answers only until front_end_close clears its flag.
    return display_installed ? display_end_signal() : console_end_signal();
}
