// Graphics text with the stroke font: the text state, the text and marker set-up for a
// viewport, and the drawing of glyphs and marker symbols.
#pragma once

#include <string>

#include "output/graphics_context.h"

// Glyph matrix and advance of the last text set-up (device units per font unit).
struct gr_text_geometry {
    double a = 0, b = 0, c = 0, d = 0;
    double advance_x = 0, advance_y = 0;
    double slant = 0;                                       // tan(slant) or 0
    double box_x0 = 0, box_x1 = 0, box_y0 = 0, box_y1 = 0;  // text or marker clip box
};
extern gr_text_geometry gr_text_geo;

void gr_text_setup(const view_record& v, int keep);
void gr_marker_setup(const view_record& v, int keep, int size_tenths);
// Draws marker glyph s centred at device point p when p lies inside the marker clip box.
void gr_draw_marker_glyph(int s, plat_point p);
// Builds the printable form of one line (at most GR_TEXT_LINE_MAX characters) and its width
// in font units.
std::string gr_text_printable(const char* line, std::size_t length, bool first_of_text,
                              double* width);
// Clips a printable line at text position (tx, ty): drops the invisible characters at both
// ends, moving the position past the dropped leading ones. False when nothing is visible.
bool gr_text_clip(std::string& line, double* tx, double* ty);
// Draws a printable line at (tx, ty) in device units and leaves the position after it.
void gr_draw_text_line(const std::string& line, double* tx, double* ty);
