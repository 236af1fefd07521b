// The settings command of the last lens drawing: its range and view listed, its lead lengths
// changed, or one ray fan with explicit parameters drawn over it.
#include <algorithm>

#include "app/graphic_output_windows.h"
#include "drawing/cad_export.h"
#include "drawing/default_rays.h"
#include "drawing/drawing_state.h"
#include "drawing/lens_window.h"
#include "lens/command_echo.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "raytrace/ray_record.h"
#include "runtime/command_args.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "messages/drawing.h"
#include "messages/shell.h"

namespace {

// Fan kinds of the first argument that take an object height, and the x one.
bool takes_object_y(int kind) { return kind == 3 || kind == 5; }
bool takes_object_x(int kind) { return kind == 4 || kind == 5; }

}  // namespace

int cmd_drawing_settings()
{
    const int kind = arg_integer(0);
    if (kind == 1) {
        print_message(msg_range_heading);
        print_message(msg_range_columns);
        echo_double(drawing.first_surface);
        echo_double(drawing.last_surface);
        echo_double(drawing.first_surface_copy);
        echo_double_end(drawing.last_ray_surface);
        print_message(msg_view_heading);
        print_message(msg_view_columns);
        echo_double(drawing.view_angle_v);
        echo_double(drawing.view_angle_h);
        echo_double(drawing.lead_in);
        echo_double_end(drawing.lead_out);
        return 0;
    }
    if (kind == 2) {
        drawing.lead_in = arg_double(8);
        drawing.lead_out = arg_double(9);
        // the sign convention of the drawing: a light path that leaves backwards ends behind
        ray_record ray;
        if (trace_axial_ray(drawing.last_ray_surface, &ray) == 0 && ray.m < 0)
            drawing.lead_out = -drawing.lead_out;
        return 0;
    }
    if (drawing.device_kind < device_kind::dxf) {
        if (gr_window_locked()) return msg_window_locked;
    }
    if (!flag_test(flag::lens_drawing_made)) {
        show_error(msg_no_drawing);
        return 0;
    }
    const double y = takes_object_y(kind) ? arg_double(2) : 0.0;
    const double x = takes_object_x(kind) ? arg_double(3) : 0.0;
    int wavelength = arg_integer(10) - 1;
    if (wavelength < 0 || wavelength >= lens.numw) wavelength = lens.wav;
    draw_ray_fan_on_device(y, x, arg_integer(4), arg_double(5), arg_double(6), arg_double(7),
                           wavelength, arg_integer(1));
    return 0;
}
