// The device-independent graphics layer: one graphic context per graphic window (1..34),
// each with its 16-bit display list, the virtual device and its mappings, the pens, line
// styles and fills, and the picture lifecycle (begin, marks, erase, update, zoom).
//
// A display-list word holds an opcode in bits 11-14 and an operand in bits 0-10. Coordinates
// in records are signed 16-bit device units relative to the centre of the virtual device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "runtime/dispatch.h"
#include "platform/window.h"

// Display-list opcodes.
enum : std::uint16_t {
    GR_OP_END = 0x0000,
    GR_OP_PEN = 0x0800,
    GR_OP_VIEWPORT = 0x1000,
    GR_OP_TEXT_ATTR = 0x1800,
    GR_OP_TEXT = 0x2000,
    GR_OP_MARKERS = 0x2800,
    GR_OP_DOTS = 0x3000,
    GR_OP_KEEP_ASPECT = 0x3800,
    GR_OP_FRAME = 0x4000,
    GR_OP_POLYLINE = 0x4800,
    GR_OP_DEVICE_STRING = 0x5000,
    GR_OP_TEXT_OFFSET = 0x5800,
    GR_OP_LINE_STYLE = 0x6000,
    GR_OP_FILL = 0x6800,
    GR_OP_GL_LIST = 0x7000,
    GR_OP_INVALID = 0x7800,  // never written; a reader stops there
    GR_OP_MASK = 0x7800,
    GR_OPERAND_MASK = 0x07FF,
};

constexpr int GR_WINDOWS = 34;  // graphic windows 1..34 (34 the catalog preview)
constexpr int GR_CATALOG_WINDOW = 34;
constexpr int GR_LIST_GROWTH = 16000;   // words added at each growth
constexpr int GR_POINT_CAPACITY = 200;  // vertices per polyline record
constexpr int GR_UNZOOMED_LEVEL = 18;
constexpr int GR_TEXT_LINE_MAX = 131;  // characters of one text line

// Replay modes.
enum : int { GR_REPLAY_NORMAL = 0, GR_REPLAY_ERASE = 1, GR_REPLAY_REDRAW = 2 };

// Condition flag set while a picture is present (zoom needs one).
constexpr int GR_FLAG_PICTURE = 5;
constexpr int GR_FLAG_WINDOW_SELECTED = 0;
constexpr int GR_FLAG_OUTPUT_SUPPRESSED = 7;

struct view_record {
    double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
    std::int32_t flag = 0;  // viewport: character height in tenths; world: keep-aspect flag
};

// Where a text of an owed picture was drawn from (device units, before rounding): the replay
// that draws the owed picture starts the text of the record at list position `at` there, as
// its drawing would have.
struct owed_text_origin {
    std::size_t at = 0;
    double x = 0, y = 0;
};

struct graphic_context {
    double scale_x = 0, scale_y = 0, offset_x = 0, offset_y = 0;
    double current_x = 0, current_y = 0;
    double aspect = 0.625;
    std::vector<std::uint16_t> list;  // list_size words; empty until the first record
    std::size_t list_write = 0;       // index of the terminating 0 word
    std::ptrdiff_t list_mark = -1;    // start of the overlay, -1 none
    plat_hwnd window = 0;
    plat_hdc dc = 0;
    plat_hgdiobj pen_handle = 0, brush_handle = 0;
    int width = 0, height = 0;
    view_record viewport, world, mark_viewport;
    int mark_keep_aspect = 0;
    int pen = 1, line_style = 0, fill = 0;
    std::int16_t zoom_level = GR_UNZOOMED_LEVEL, zoom = 1000;
    std::int16_t view_centre_x = 5000, view_centre_y = 5000;
    window_command_record command;  // the stored regeneration command and the drawing lock
    std::uint8_t inverse_background = 0;
    bool created = false;
    // The window's pixels are owed the picture: while no one sees the windows a picture is
    // recorded without being drawn, and the window is cleared and its list replayed when its
    // pixels are next used (gr_draw_owed_picture).
    bool behind = false;
    std::vector<owed_text_origin> owed_text;  // of the texts of the owed picture, in list order
    // The pictures begun in the window (each new page counts): the window framework tells by it
    // which windows a command drew into.
    std::uint32_t pictures = 0;
    int notes = 0;  // notes gr_window_note drew on the picture
    // Where the picture leaves room for notes, outside its plot (window fractions x0, x1, y0,
    // y1; set by the picture's heading, none until it is), and how far the notes fill the
    // room's last line.
    view_record note_room{};
    bool note_room_set = false;
    double note_line_end = 0;
    std::size_t list_size() const { return list.size(); }
};

// Where replays and immediate drawing go.
enum gr_device_kind : int {
    GR_DEVICE_SCREEN = 0,
    GR_DEVICE_CAIRO = 1,
    GR_DEVICE_PLOT = 2,
    GR_DEVICE_METAFILE = 3,
};

struct gr_text_state {
    int height = 10, pitch = 10, line_pitch = 20, halign = 0, valign = 0, gap = 0, angle = 0,
        slant = 0, is_default = 1;
};

// Options that come from the preferences (the preference code sets them).
struct gr_options {
    bool white_background = true;    // Graphics_white_bkgnd
    bool black_and_white = false;    // Graphics_black_and_white
    bool hpgl2 = true;               // Graphics_HPGL2
    bool isomorphic_labels = false;  // Graphics_isomorphic_labels
    bool alternate_mode = false;     // Graphics_alternate_mode
};

struct hpgl_plot_state;
struct cairo_target;

// The whole state of the layer: contexts, current selection, virtual device, mappings, clip,
// point buffer, pens, text state and the device being drawn on.
struct graphics_state {
    graphic_context contexts[GR_WINDOWS + 1];
    graphic_context* current = nullptr;
    int current_n = 0, current_slot = 0;
    plat_hwnd current_hwnd = 0;
    bool immediate = true, replaying = false, fresh = false, list_full = false;
    bool first_context = true;
    std::size_t list_word_limit = 0;  // largest list a window may hold, 0 no limit
    // virtual device
    int hx = 10240, hy = 6400;
    // screen and plot mappings
    int shift = GR_UNZOOMED_LEVEL, mx = 0, my = 0, ax = 0, ay = 0, px0 = 0, py0 = 0;
    int pmx = 0, pmy = 0, pax = 0, pay = 0;
    int xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    double cx0 = 0, cx1 = 0, cyt = 0, cyb = 0;  // clip corners before the inset
    // pending polyline
    std::vector<plat_point> points = std::vector<plat_point>(GR_POINT_CAPACITY + 1);
    int point_count = 0;
    // pens
    plat_colour pen_colours[256] = {0xFFFFFF};
    int nbr_pens = 1;
    const plat_colour* palette_colours = nullptr;  // the program's palette, when connected
    const int* palette_count = nullptr;
    const int* white_background_source = nullptr;  // the preference's switch, when connected
    int pen_sequence[256] = {};
    int sequence_position = 0;
    int plot_pen_width = 100;
    int current_pen = 1, current_line_style = 0;  // mirrors of the built-in variables
    gr_options options;
    // text
    gr_text_state text, text_default;
    // device state
    gr_device_kind device = GR_DEVICE_SCREEN;
    plat_hdc device_dc = 0;
    int device_pen = -1, device_style = -1, device_fill = -1;
    bool printing = false;
    double printing_pen_width = 1;
    int print_offset_x = 0, print_offset_y = 0;
    hpgl_plot_state* plot = nullptr;
    int plot_page_w = 10000, plot_page_h = 6250;  // plotter units of the open plot page
    cairo_target* cairo = nullptr;
    // While a slider's callback draws, pictures are recorded without being shown: a picture
    // begun in window n sets its clear mark, a window selected without an overlay mark its
    // repaint mark, and gr_show_marked_windows shows each marked window once afterwards.
    bool deferred = false;
    std::uint8_t clear_mark[GR_WINDOWS + 1] = {}, repaint_mark[GR_WINDOWS + 1] = {};
    int replay_keep = 0;             // keep-aspect value of the replay in progress
    bool plot_pen_selected = false;  // a replay's opening selection writes nothing to a plot
    bool replaying_owed = false;     // the replay draws an owed picture (its texts' origins)
};

extern graphics_state graphics;

// ---- contexts and pictures ----
void graphics_reset_all();  // frees every list and forgets every context (tests, exit)
void gr_create_context(int n, int width, int height, plat_hwnd window);
plat_hdc gr_select_window(int n);
void gr_reset_picture(int full);
void gr_begin(int mode);
void gr_clear_window(plat_hdc dc);
int gr_ensure_room(int n);
int gr_reserve(int n);
int gr_end_picture();
void gr_set_mark();
void gr_erase_to_mark();
void gr_update(int replay);
void gr_repaint(plat_hdc dc);
// Draws the picture owed to window n's pixels, if any: the window cleared and its list
// replayed, as drawing each record when it was made would have left it.
void gr_draw_owed_picture(int n);
// The context's window as immediate drawing reaches it: its own dc, or 0 while its pixels are
// owed the picture (what is drawn is only recorded).
plat_hdc gr_screen_dc(const graphic_context& c);
// Starts the deferred drawing of a slider's callback: every mark cleared, immediate drawing off
// and the current window marked for repainting (unless it holds an overlay mark).
void gr_defer_begin();
// Ends it: each window marked cleared is cleared and each marked for repainting replayed from
// its display list, once; then the window current before is selected again and drawing is
// immediate.
void gr_show_marked_windows(int previous);
void gr_window_size(int* w, int* h);
// The resolution of the current graphic device across and up: its pixels and the millimetres
// they span (a window raster at the nominal 96 pixels per inch); 0 and 0 without a window.
void gr_device_width(int* pixels, double* mm);
void gr_device_height(int* pixels, double* mm);
int gr_device_string(const char* text);
// Appends words as one record (room checked once). 0 or -1.
int gr_append(const std::uint16_t* words, int n);
bool gr_clear_is_black(const graphic_context& c, int n);

// ---- coordinates ----
void gr_set_aspect(double a);
void gr_transform();
void gr_fraction_to_device(double fx, double fy, double* X, double* Y);
// 0, or -1 when a world window of zero width or height is refused.
int gr_window(int mode, int which, view_record* record);
void gr_set_clip(const view_record& view, int keep);
void gr_device_to_world(int px, int py, double* x, double* y);
int gr_set_zoom(double factor, double x, double y);
int gr_keep_aspect();

// The device point of a world point, each coordinate held within 32750 of the device's
// centre (negative values truncated a unit further down).
inline int gr_to_device(double v, int centre)
{
    // as selections rather than branches: the points of a curve fall on either side at random
    v -= v < 0 ? 1.0 : 0.0;
    const double lo = centre - 32750.0, hi = centre + 32750.0;
    v = v < lo ? lo : v;
    v = hi < v ? hi : v;
    return int(v);
}
inline void gr_world_to_device(double x, double y, plat_point* p)
{
    const graphic_context* c = graphics.current;
    if (!c) {
        *p = {0, 0};
        return;
    }
    p->x = gr_to_device(x * c->scale_x + c->offset_x, graphics.hx);
    p->y = gr_to_device(y * c->scale_y + c->offset_y, graphics.hy);
}

// ---- primitives ----
void gr_move(double x, double y);
void gr_move_rel(double dx, double dy);
void gr_draw(double x, double y);
void gr_draw_rel(double dx, double dy);
// gr_draw(x[i], y[i]) for i = 0 .. n - 1, one after another.
void gr_draw_points(const double* x, const double* y, int n);
void gr_polygon(const double* x, const double* y, int n, int f);
// From the current point through n relative steps (dx[i], dy[i]), filled when f > 0.
void gr_polygon_rel(const double* dx, const double* dy, int n, int f);
void gr_dots(const double* x, const double* y, int n);
void gr_markers(const double* x, const double* y, int n, int s, double h);
void gr_marker(int s, double h);
void gr_current_point(double* x, double* y);
void gr_flush(plat_hdc dc);
void gr_add_point();
int gr_outcode(plat_point p);
void gr_clip_to_edge(plat_point* q, plat_point p, int code);
// Runs the clipper over the point buffer (count n) and draws / records each visible run.
void gr_clip_and_draw(int n, bool record);

// ---- pens ----
int gr_pen_number(int p);
void gr_pen(int p);
void gr_line_style(int s);
void gr_fill_pattern(int f);
void gr_set_pen_sequence(const int* pens, int count);
void gr_set_plot_pen_width(int width);
// Pen colours as set by the palette: entry 0 the background; nbr_pens the highest pen.
void graphics_set_pen_colours(const plat_colour* colours, int count, int nbr_pens);
// Draws with the program's palette (256 colours and the highest pen number), read at each use.
void graphics_use_palette(const plat_colour* colours, const int* count);
// Follows the program's white-background switch (nonzero: pictures on white).
void graphics_use_background_switch(const int* white);
// The highest pen number in force.
int gr_pen_count();

// ---- text ----
void gr_text(const char* text);
void gr_text_style(int code, int angle);
void gr_text_size(double h, double p, double l);
// The width in world units of the widest line of a text drawn now (text state, viewport and
// world window in force), for a text that must fit a box.
double gr_text_world_width(const char* text);
// Sets the text height for a text that must fit `room` world units: `height` (as gr_text_size
// takes it; 0 keeps the height in force, the viewport's default after each text), lowered in
// proportion where the text would be wider.
void gr_text_fit(const char* text, double room, double height);
void gr_text_defaults();
int cmd_text_attributes();
// The height in world units of a line of text drawn now (text state, viewport and world
// window in force), descenders included.
double gr_text_world_height();
// A picture's room for notes: the rectangle (x0, x1, y0, y1, fractions of the current
// viewport) that its heading leaves free outside its plot. Kept until the next picture.
void gr_note_room(double x0, double x1, double y0, double y1);
// A note on the picture of the current window, a locked window's too: one line of text in pen
// 2 in the picture's room for notes, each further note a line lower, or, when the room holds
// one line only, beside the one before; shortened with "..." where it does not fit. A picture
// that leaves no room (or no more) shows no note: the caller gives its text elsewhere too.
// The first note of a one-line room leaves a part of it for a note after it, unless `last`
// says that none follows. The viewport, world window, pen and text state in force are put
// back afterwards.
void gr_window_note(const char* text, bool last = false);

// ---- replay and device output ----
// Words of the display-list record that starts with word w; 0 for an opcode that is never
// written (a reader stops there).
std::size_t gr_record_length(std::uint16_t w);
void replay_display_list(plat_hdc dc, int mode);
// Flicker-free pictures: 1 makes an off-screen bitmap of the window (and resets the picture,
// keeping the zoom), 0 draws the picture there and copies it to the window, -1 frees it.
void gr_offscreen(int mode);
void gr_device_select_pen(int p);
void gr_device_select_style(int s);
void gr_device_select_fill(int f);
// Draws points (output units) as a polyline, or a polygon when a fill is in force. Modes:
// a run of the picture, a closed glyph outline to fill, a glyph stroke (never filled).
enum : int { GR_RUN = 0, GR_RUN_FILLED_GLYPH = 1, GR_RUN_STROKE = 2 };
void gr_device_polyline(const plat_point* pts, int m, int mode);
void gr_device_dots(const plat_point* pts, int m);
void gr_device_frame(const view_record& v);
// Device units to output units of the device in use.
plat_point gr_device_to_output(int x, int y);
