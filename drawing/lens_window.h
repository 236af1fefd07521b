// The lens drawing command and its window: the drawing state from the arguments, the label
// block, the scale bar and the aperture stop symbol, the annotations drawn onto an existing
// drawing, the short form users type, and the command text that regenerates the window.
#pragma once

#include <string>
#include "defs/drawing.h"

namespace drawing_command {
enum : int {
    lens_drawing = cmd::lens_drawing,
    annotation = cmd::lens_annotation,
    draw_lens = cmd::draw_lens,
    default_rays = cmd::draw_default_rays
};
}

// The view codes of the lens drawing: 1 to 6 and 12, and 0 (the argument left out) for the
// default section. The annotation command's codes (8 to 10) and all others draw no view.
bool lens_drawing_view_code_known(int code);

// The ten arguments of the lens drawing as the handler reads them.
struct lens_drawing_args {
    int view_code = 1, surface_option = 0, every_surface = 0;
    double lead_in = 0, lead_out = 0;
    bool lead_in_defaulted = false, lead_out_defaulted = false;
    int first = 0, last = 0;
    double shift_h = 0, shift_v = 0;
    bool shift_h_defaulted = false, shift_v_defaulted = false;
    double scale = 0;
};

int lens_drawing_window();
int cmd_draw_lens();
// Draws with these arguments on the current device (the export commands call it).
int lens_drawing_run(const lens_drawing_args& a);
void lens_drawing_setup(const lens_drawing_args& a);
double aperture_extent(int s);
void drawing_label_block();
void aperture_stop_symbol();
// The text that regenerates the window: the scale prefix, the command line and, unless a line
// of draw_lens draws them itself, the default rays.
std::string regeneration_text(const std::string& command_line, double graphics_scale,
                              bool default_rays = true);
// The lens sheet's drawing into graphic window 33.
int draw_lens_autodraw_window();
