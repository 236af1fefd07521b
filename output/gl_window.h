// OpenGL pictures in graphic windows. Each window gets its own rendering context on first
// use, drawn off-screen (the window's raster receives the result). The drawing code compiles
// its geometry into display lists of the window (list n x 1000 + k for the k-th picture list
// of window n); the window's display list records which list to call and with what view box,
// so that repainting, zooming, erasing and printing treat the picture like any other record.
#pragma once

#include <cstdint>

#include "platform/gdi.h"

// 1 when OpenGL pictures can be drawn in this build.
int gl_available();

// Begins (mode > 0; mode 2 clears the depth buffer again) or ends (mode <= 0) a picture list
// of window n. Mode 0 paints the list at once with the view box and records it with the box;
// a negative mode paints and records it without its own projection. Returns 0.
int gr_gl_list(int mode, int n, int font, double x0, double x1, double y0, double y1, double z0,
               double z1);
// Paints list k of the window in slot (with project: the view box's projection) into dc, the
// window's own context when 0.
void gr_gl_paint(plat_hdc dc, int slot, int k, int project, double x0, double x1, double y0,
                 double y1, double z0, double z1);

// The projection of a view box on a viewport of aspect r as a column-major 4 x 4 matrix: a
// perspective from a distance of 100 box depths, or orthographic when the box is flat.
void gl_projection_matrix(double x0, double x1, double y0, double y1, double z0, double z1,
                          double r, double m[16]);

// The pixel viewport (x, y from the bottom, width, height) of the window's viewport record
// at its zoom and view centre.
void gl_pixel_viewport(int n, int out[4]);

// Used by the graphics layer: replays an OpenGL record; deletes the window's lists (all, or
// only those recorded after the first `kept_words` words of its display list).
void gl_replay_record(plat_hdc dc, const std::uint16_t* record);
void gl_delete_lists(int n);
void gl_erase_after(int n, std::size_t kept_words);
// Whether a picture holds an OpenGL record: its window's pixels are then what a page or a file
// shows of it.
struct graphic_context;
bool gl_picture_in_list(const graphic_context& c);
// Releases every rendering context (tests, exit).
void gl_windows_reset();

// Number of picture lists and of outline-font lists window n holds.
int gl_list_count(int n);
int gl_font_list_count(int n);

// The false-colour palette: 48 entries from the lowest value up.
extern const std::uint8_t gl_palette[48][3];

// Draws the samples (nx rows of ny values) as a flat false-colour (palette) or grey map into
// the open picture list, with a colour bar and eleven labels; 0, msg_map_grid_size below 2 x 2, or -10 without memory.
int gl_surface_plot(const double* const* rows, int nx, int ny, int log_scale, double z_min,
                    double z_max, int palette, int smooth, int labels);
