// The command language's drawing commands on the current graphic window: moves and lines,
// the viewport and world window, polygons, dots and markers, pens and line styles, marks,
// pictures, the box command, locking, titles and closing. A drawing command into a locked
// window is refused.
#pragma once

constexpr int BOX_COMMAND_LENGTH = 16;

int graphics_points_command();
int graphics_arrays_command();
int graphics_window_command();
// 108 (text): runs it; 75 (window, text): sets the window's command text ("off" empties it;
// "title:command rest" titles the window and records the command) and runs it; 76 (window):
// runs the window's command text again.
int window_command_text_command();
// Runs the command text of every window that has one and is not locked; the current window
// stays current.
int regenerate_all_command();
// The box command of the current window run for a box: "<command> x0 y0 x1 y1".
int box_command_callback(double x0, double y0, double x1, double y1);
void graphics_commands_install();
