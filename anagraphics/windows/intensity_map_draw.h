// The pictures of the intensity map: contour or surface plots at a number of levels or at
// listed levels, under a heading of their own with arrows that name the map's axes.
#pragma once

constexpr int msg_map_title = -2274;         // (s title, d wavelength)
constexpr int msg_map_title_all = -2338;     // (s title)
constexpr int msg_map_field_focus = -2279;   // (s fby, s fbx, s focus)
constexpr int msg_map_image_point = -2263;   // (s distance)
constexpr int msg_map_size = -2268;          // (s full width)
constexpr int msg_map_extent = -2269;        // (s half width)
constexpr int msg_map_unit = -2275;          // level unit: intensity
constexpr int msg_map_unit_db = -2276;       // level unit: decibels
constexpr int msg_map_lateral_unit = -2285;  // (s 1 / lateral factor, s axis letter)
constexpr int msg_map_axial_unit = -2286;    // (s 1 / axial factor, s axis letter)
constexpr int msg_map_axis_letter = -2255;   // (s letter)

// A map value as the levels compare it: in decibels 10 log10(v), and -1e40 for v not above
// 1e-40; unchanged otherwise.
double map_level_value(double v, bool decibels);

void map_heading(double focus, double dy, double dx, double width);
void map_axis_marks();

// The map drawing commands: 0, -220, -9998 (also when there is no map) or the result of the
// contour plot.
int map_draw_levels();
int map_draw_given_levels();
int map_draw_window_cmd();
