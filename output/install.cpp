/*
 * Passes five lister functions of this layer's service tables to the registry in one call, keeping
 * no state of its own.
 */
#include "output/install.h"

#include "output/graphic_mouse.h"
#include "output/print_settings.h"
#include "output/sheet_cells.h"
#include "output/text_window.h"
#include "output/window_slots.h"
#include "runtime/service_tables.h"

void output_install()
{
    register_service_listers({text_sheet_services_empty, sheet_level_services_empty,
                              window_framework_services_empty, graphic_mouse_services_empty,
                              print_file_services_empty});
}
