// Entry point of the program on this system. The console front end is the one front end:
// standard input is the command line, standard output shows the text windows. Only the
// program's own target defines VK_VESKAPP_MAIN, so the subsystem library carries no main.
#ifdef VK_VESKAPP_MAIN
#include "app/console_frontend.h"
#include "app/startup.h"
#include "lens/update_trace_bridge.h"
#include "paraxial/first_order.h"
#include "paraxial/gradient_media.h"
#include "platform/window.h"
#include "raytrace/evaluation/ray_commands.h"

int main(int argc, char** argv)
{
    console_frontend_install();
    app_hooks_install();
    // The optics subsystems above the lens data: their commands and the lens update's calls
    // into the ray trace and the gradient media.
    lens_update_use_ray_trace();
    grin_terms_for_update();
    raytrace_commands_install();
    paraxial_commands_install();
    windows_ready_hook = console_output_install;
    const int rc = win_main(argc, argv, PLAT_SW_SHOWNORMAL);
    // 1 is the normal end, 0 a start-up failure that was reported, else a service's failure
    if (rc == 1) return 0;
    return rc == 0 ? 1 : (rc < 0 ? (-rc) & 0xFF : rc);
}
#endif
