// The devices other than window rasters that a replay can draw on: an open HPGL plot file,
// a cairo page (printing, PDF and PostScript files) and a metafile being written.
#pragma once

#include <cstdint>
#include <string>

#include "output/graphics_context.h"

// ---- HPGL plot file (open only during hpgl_plot) ----
void hpgl_select_pen(int pen);
void hpgl_select_line_style(int style);
// Points in plot units (y not yet turned); fill = the device fill in force, or the pen for a
// closed glyph to fill, 0 none.
void hpgl_polyline(const plat_point* pts, int m, int fill);
void hpgl_dots(const plat_point* pts, int m);
void hpgl_device_string(const char* text);
// Plotter-drawn text: set up from the glyph matrix of a text set-up (writes DI, SR and ES
// when they change); whether the plotter draws the text of that set-up; one label of
// characters starting at a device point.
void hpgl_text_setup(double a, double b, double c, double d, double advance_x, double advance_y,
                     int angle, int slant);
bool hpgl_hardware_text();
void hpgl_label(const std::string& chars, double x, double y);

// ---- cairo page ----
void cairo_device_polyline(const plat_point* pts, int m, int pen, int line_style, int fill,
                           bool stroke_only);
void cairo_device_dots(const plat_point* pts, int m, int pen);
// True while the cairo page being printed carries the searchable text layer.
extern bool cairo_text_layer;
// True during the first pass of a PostScript page: only the text layer is drawn, opaque in
// the page's background colour, so that the picture drawn over it hides it.
extern bool cairo_text_pass;
// Whether printed pictures carry the text layer at all (on; off only to compare the visible
// page with and without it).
extern bool print_text_layer_wanted;
// The searchable text layer of a page: the printable line of a stroke text (its "@" escapes
// and control characters left out) as invisible text from `from` to `to` (output units, the
// baseline) with the height of its capitals.
void cairo_device_text(const std::string& printable, double from_x, double from_y, double to_x,
                       double to_y, double height);
// ---- metafile (open only while graphics_to_metafile writes one) ----
// Points in logical units of the metafile; brush the pen whose colour fills the figure, -1
// none.
void metafile_device_polyline(const plat_point* pts, int m, int pen, int line_style, int brush,
                              bool stroke_only);
void metafile_device_dots(const plat_point* pts, int m, int pen);

// Colour of a pen as 0x00bbggrr, with pens 0 and 1 exchanged on an inverse window.
plat_colour gr_pen_colour(int pen);
