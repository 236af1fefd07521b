// The pictures of the intensity map: contour or surface plots at a number of levels or at
// listed levels, under a heading of their own with arrows that name the map's axes.
#pragma once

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
