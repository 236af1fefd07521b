// The output devices of the lens drawing: the current graphic window, a DXF file or the
// point collection of an IGES export. Every line of the drawing code goes through the
// polyline primitives below; the text helpers are shared by both file writers.
#pragma once

#include <cstdio>
#include <string>

struct drawing_device_state {
    std::FILE* cad_file = nullptr;  // the open DXF or IGES file; null when no export runs
    int dxf_layer = 0;              // 0..7: group 8 of every DXF entity, the IGES level
    double device_point[3] = {};    // the last point sent, after projection
    bool polyline_open = false;
    int vertex_count = 0;
    int write_errors = 0;  // lines that could not be written since the file was opened
    int write_errno = 0;   // the system's reason for the first of them
};
extern drawing_device_state device;

// Starts a polyline at the global point p, continues it to p; ends it by device kind.
void device_begin_polyline(const double* p);
void device_next_point(const double* p);
void device_end_polyline();
// An arrowhead at the middle of from..to on the screen, its barbs pointing back to from.
void device_arrow(const double* to, const double* from, double size);
// IGES: marks the last stored point as the end of the open polyline.
void iges_polyline_close();

// One line and its CR LF when a file is open; a failed write is counted.
void cad_write_line(const char* text);
void dxf_int_field(int v);
void dxf_real_field(double v);
void dxf_comment(const char* text);
std::string int_to_text(int v);
// The compact text of v: a sign character (blank or '-'), at most 13 significant digits,
// fixed for exponents -3..4, else with a two-digit exponent.
std::string real_to_text(double v);
double add_rounding_term(double x, int k);
