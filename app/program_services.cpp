#include "app/program_services.h"

#include "app/startup.h"
#include "lens/update.h"
#include "app/window_framework.h"
#include "output/graphic_windows.h"
#include "output/graphics_context.h"
#include "lens/update_trace_bridge.h"
#include "paraxial/first_order.h"
#include "paraxial/gradient_media.h"
#include "raytrace/evaluation/ray_commands.h"
#include "runtime/service_tables.h"

void program_services_install()
{
    app_hooks_install();
    // The optics subsystems above the lens data: their commands and the lens update's calls
    // into the ray trace and the gradient media.
    lens_update_use_ray_trace();
    grin_terms_for_update();
    raytrace_commands_install();
    paraxial_commands_install();
    // The graphics layer: its commands and the graphic windows' calls.
    graphics_windows_install();
    graphics_use_palette(pen_colours, &pen_count);
    graphics_use_background_switch(&frame_switches.graphics_white_bkgnd);
}

std::vector<std::string> program_empty_service_entries()
{
    std::vector<std::string> out;
    lens_update_services_empty(out);
    return out;
}
