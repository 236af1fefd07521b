// Entry point of the program on this system. The front end is the display when one can be
// opened, else the console: standard input is the command line, standard output shows the
// text windows.
#include "app/front_end.h"
#include "app/program_services.h"
#include "app/startup.h"
#include "platform/window.h"

int main(int argc, char** argv)
{
    front_end_install(argc, argv);
    program_services_install();
    const int rc = win_main(argc, argv, PLAT_SW_SHOWNORMAL);
    front_end_close();
    // 1 is the normal end, 0 a start-up failure that was reported, else a service's failure
    if (rc == 1) return 0;
    return rc == 0 ? 1 : (rc < 0 ? (-rc) & 0xFF : rc);
}
