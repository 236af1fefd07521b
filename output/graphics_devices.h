// The devices other than window rasters that a replay can draw on: an open HPGL plot file
// and a cairo page (printing, PDF and PostScript files).
#pragma once

#include <cstdint>

#include "output/graphics_context.h"

// ---- HPGL plot file (open only during hpgl_plot) ----
void hpgl_select_pen(int pen);
void hpgl_select_line_style(int style);
// Points in plot units (y not yet turned); fill = the device fill in force, or the pen for a
// closed glyph to fill, 0 none.
void hpgl_polyline(const plat_point* pts, int m, int fill);
void hpgl_dots(const plat_point* pts, int m);
void hpgl_device_string(const char* text);

// ---- cairo page ----
void cairo_device_polyline(const plat_point* pts, int m, int pen, int line_style, int fill,
                           bool stroke_only);
void cairo_device_dots(const plat_point* pts, int m, int pen);
// Colour of a pen as 0x00bbggrr, with pens 0 and 1 exchanged on an inverse window.
plat_colour gr_pen_colour(int pen);
