// The graphic windows as the window framework sees them: their contexts made at creation,
// painting, resizing and zoom, and the graphics commands. graphics_windows_install() puts the
// command handlers in place.
#pragma once

int gr_context_create(int slot, int width, int height);
void gr_window_paint(int slot);
void gr_window_resized(int slot);
int gr_window_zoom(int slot);  // zoom of the view, 1000 = none
void gr_window_zoom_by(int slot, double factor);

// graphics_zoom (factor, x, y): slot 24.
int cmd_graphics_zoom();

void graphics_windows_install();
