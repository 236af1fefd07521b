// The lens drawing's commands and the service entries it fills.
#include "drawing/install.h"

#include "app/graphic_window_services.h"
#include "drawing/cad_export.h"
#include "drawing/conditions_sheet.h"
#include "drawing/default_rays.h"
#include "drawing/drawing_state.h"
#include "drawing/element_picture.h"
#include "drawing/lens_window.h"
#include "editing/lens_sheet.h"
#include "runtime/dispatch.h"
#include "runtime/service_tables.h"
#include "defs/drawing.h"

// Connects the lens drawing to the rest of the program and draws nothing itself. Handlers go into
// the command table by slot, so the dispatcher can reach them by command number. Other functions
// go into the service records of the graphic window and the lens sheet, which can then start a
// drawing without including its headers. It has to run before the first of those commands or
// services is used.
void drawing_install()
{
    command_table_install(slot::lens_drawing_window, lens_drawing_window);
    command_table_install(slot::cmd_draw_lens, cmd_draw_lens);
    command_table_install(slot::draw_default_rays, draw_default_rays);
    command_table_install(slot::cmd_drawing_settings, cmd_drawing_settings);
    command_table_install(slot::cmd_dxf_output, cmd_dxf_output);
    command_table_install(slot::cmd_iges_output, cmd_iges_output);
    command_table_install(slot::cmd_cad_export, cmd_cad_export);
    fill_given(graphic_window_service, {.lens_drawing_init = lens_drawing_init});
    fill_given(lens_sheet_service, {.draw_lens_window = draw_lens_autodraw_window,
                                    .drawing_conditions_sheet_open = drawing_conditions_sheet_open,
                                    .element_drawing_draw = element_drawing_draw});
}
