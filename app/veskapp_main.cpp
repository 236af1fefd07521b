// Entry point of the program on this system. The console front end is the one front end:
// standard input is the command line, standard output shows the text windows.
#include "app/console_frontend.h"
#include "app/program_services.h"
#include "app/startup.h"
#include "platform/window.h"

int main(int argc, char** argv)
{
    console_frontend_install();
    program_services_install();
    windows_ready_hook = console_output_install;
    const int rc = win_main(argc, argv, PLAT_SW_SHOWNORMAL);
    // 1 is the normal end (a failure when the preferences could not be saved), 0 a start-up
    // failure that was reported, else a service's failure
    if (rc == 1) return preferences_save_failed ? 1 : 0;
    return rc == 0 ? 1 : (rc < 0 ? (-rc) & 0xFF : rc);
}
