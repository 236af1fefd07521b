/*
 * Makes the service tables declared in this layer known to the run time, in one registration call;
 * it does not fill them.
 */
#include "app/install.h"

#include "app/annealing_window_services.h"
#include "app/catalog_view_services.h"
#include "app/data_exchange_services.h"
#include "app/dialog_services.h"
#include "app/edit_window_commands.h"
#include "app/graphic_window_services.h"
#include "app/help_services.h"
#include "app/menu_services.h"
#include "app/message_window_services.h"
#include "app/prefs_access.h"
#include "app/shell_commands.h"
#include "app/slider_services.h"
#include "app/source_compile_services.h"
#include "app/spreadsheet_services.h"
#include "app/status_bar.h"
#include "app/text_selection_services.h"
#include "app/window_framework.h"
#include "runtime/service_tables.h"

// Each lister belongs to one service table, so a table added to this layer needs its lister in
// this list as well, or this call will not register it.
void app_install()
{
    // The 17 names are passed without being called here.
    register_service_listers(
        {status_bar_services_empty, preference_change_services_empty, graphic_window_services_empty,
         menu_services_empty, spreadsheet_services_empty, text_selection_services_empty,
         slider_services_empty, dialog_services_empty, message_window_services_empty,
         help_services_empty, catalog_view_services_empty, data_exchange_services_empty,
         annealing_window_services_empty, source_compile_services_empty, shell_services_empty,
         edit_dialog_services_empty, frame_output_sink_empty});
}
