// Graphic contexts, display-list growth, the current window, pictures and their marks, the
// virtual device with its mappings and the zoom.
#include "output/graphics_context.h"

#include "output/gl_window.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "output/window_slots.h"
#include "platform/window_unseen.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/service_tables.h"
#include "messages/graphics.h"
#include "messages/shell.h"

// Holds the one shared state of the graphics layer and carries a picture from its start to its
// redraws. gr_select_window or gr_create_context makes a context current, and the calls that
// record, draw or map then work on it through graphics.current. gr_begin empties its display list,
// the setters flush the pending polyline before they change the context and append a record, and
// repainting, zooming and erasing to a mark replay that list. gr_transform takes world coordinates
// to virtual device units and gr_set_clip takes those to pixels or plotter units, so both depend
// on the aspect set before them. Drawing can also be held back until a hidden window's pixels are
// needed or a slider's callback has ended.
graphics_state graphics;

namespace {

void reset_context(graphic_context& c)
{
    // The owed drawing is cancelled first, while the window handle is still known; the assignment
    // below wipes it.
    if (c.behind && c.window) plat_owe_drawing(c.window, nullptr);
    c = graphic_context{};
}

// The drawing owed to a graphic window's pixels.
void draw_owed_picture(plat_hwnd window)
{
    // The callback receives only a window handle, so the context that owns it is looked up here; a
    // handle that no created context holds draws nothing.
    for (int n = 1; n <= GR_WINDOWS; ++n)
        if (graphics.contexts[n].created && graphics.contexts[n].window == window)
            gr_draw_owed_picture(n);
}

// Whether the current window's picture, begun now, is recorded only: no one sees the windows,
// and no slider draws (which shows its windows itself).
bool picture_owed(const graphic_context& c)
{
    return plat_windows_unseen() && !graphics.deferred && c.window && c.dc &&
           graphics.current_hwnd == c.window;
}

}  // namespace

// Returns the layer to its starting state but keeps what the preferences and the palette have
// connected: the options and the three source pointers are carried across the rebuild.
void graphics_reset_all()
{
    gl_windows_reset();
    for (auto& c : graphics.contexts) {
        // The pen and brush are deleted here because reset_context overwrites their handles
        // without releasing them.
        if (c.pen_handle) plat_delete_object(c.pen_handle);
        if (c.brush_handle) plat_delete_object(c.brush_handle);
        reset_context(c);
    }
    const gr_options options = graphics.options;
    const plat_colour* colours = graphics.palette_colours;
    const int* count = graphics.palette_count;
    const int* white = graphics.white_background_source;
    // Destroying and rebuilding in place frees every list and point buffer and restores all member
    // initialisers, while pointers to the global itself stay valid.
    graphics.~graphics_state();
    new (&graphics) graphics_state();
    graphics.options = options;
    graphics.palette_colours = colours;
    graphics.palette_count = count;
    graphics.white_background_source = white;
    // The starting palette is white for the background entry 0 and black for pens 1 to 255.
    for (int i = 0; i < 256; ++i) graphics.pen_colours[i] = i == 0 ? 0xFFFFFF : 0;
}

// The inverse flag of a window swaps the background: white preference with no inversion gives
// false, white with inversion gives true, black with inversion gives false. The catalog window
// ignores both and is cleared white.
bool gr_clear_is_black(const graphic_context& c, int n)
{
    if (n == GR_CATALOG_WINDOW) return false;
    const bool white = graphics.white_background_source ? *graphics.white_background_source != 0
                                                        : graphics.options.white_background;
    return white == bool(c.inverse_background);
}

// Only the address is kept and it is read at each clearing, so the switch must outlive its use
// here. Null goes back to the value in the options.
void graphics_use_background_switch(const int* white) { graphics.white_background_source = white; }

// Builds slot n anew, discarding the list and settings it held; numbers outside 1..34 are ignored.
// Without a window the context has no dc, so its picture can be recorded but not cleared or shown.
void gr_create_context(int n, int width, int height, plat_hwnd window)
{
    if (n < 1 || n > GR_WINDOWS) return;
    graphic_context& c = graphics.contexts[n];
    reset_context(c);
    graphics.current = &c;
    c.width = width;
    c.height = height;
    c.window = window;
    c.dc = window ? plat_get_dc(window) : 0;
    if (c.dc) plat_set_bk_mode(c.dc, PLAT_TRANSPARENT);
    c.created = true;
    gr_reset_picture(1);
    // The first context sets the virtual device to aspect 0.625, which is 10240 by 6400 half
    // units. Later ones leave the device shape alone until their window is selected or begins a
    // picture.
    if (graphics.first_context) {
        graphics.first_context = false;
        gr_set_aspect(0.625);
    }
    gr_transform();
}

// Empties the picture and puts viewport, world window, pen, style, fill and aspect back to their
// defaults. A nonzero argument also undoes the zoom; 0 keeps zoom and view centre, and only shows
// or hides the scroll bars to match.
void gr_reset_picture(int full)
{
    graphic_context* c = graphics.current;
    if (!c) return;
    // The window number comes from the context's place in the array, not from current_n, which
    // gr_create_context does not set.
    gl_delete_lists(int(c - graphics.contexts));
    c->list_mark = -1;
    c->list_write = 0;
    // The storage is kept for the next picture; a 0 word at the start is enough to make the list
    // empty. Before the first record there is no storage to write to.
    if (!c->list.empty()) c->list[0] = 0;
    c->owed_text.clear();
    c->viewport = view_record{};
    c->world = view_record{};
    c->pen = 1;
    graphics.current_pen = 1;
    graphics.sequence_position = 1;
    c->line_style = 0;
    graphics.current_line_style = 0;
    c->fill = 0;
    c->aspect = 0.625;
    if (full) {
        c->zoom_level = GR_UNZOOMED_LEVEL;
        c->zoom = 1000;
        c->view_centre_x = c->view_centre_y = 5000;
        if (c->window) {
            plat_show_scroll_bar(c->window, PLAT_SB_BOTH, false);
            plat_validate_rect(c->window, nullptr);
        }
    } else if (c->window) {
        plat_show_scroll_bar(c->window, PLAT_SB_BOTH, c->zoom > 1000);
    }
}

// Starts a picture in the current window, unless its drawing is locked. A nonzero mode begins a
// new page: it is counted, its notes start over and the zoom is undone. Mode 0 starts the picture
// again at the zoom in force.
void gr_begin(int mode)
{
    graphic_context* c = graphics.current;
    if (!c) return;
    if (c->command.locked) {
        report_error(msg_window_locked);
        return;
    }
    graphics.point_count = 0;
    graphics.list_full = false;
    if (mode != 0) {
        ++c->pictures;
        c->notes = 0;
        c->note_room_set = false;
        c->note_line_end = 0;
    }
    gr_reset_picture(mode);
    // The order matters: the aspect fixes the virtual device size, from which gr_transform and
    // gr_set_clip compute, and gr_set_clip sets the default character height before the text
    // defaults are taken.
    gr_set_aspect(c->aspect);
    gr_transform();
    gr_set_clip(c->viewport, 0);
    gr_text_defaults();
    // Inside a slider's callback the picture is only recorded; the mark makes
    // gr_show_marked_windows clear the window afterwards.
    if (graphics.deferred) {
        graphics.immediate = false;
        graphics.clear_mark[graphics.current_n] = 1;
    }
    // For a fresh window the clearing is left to gr_update or gr_repaint, which do it before their
    // first replay.
    if (!graphics.fresh) {
        if (mode == 0 && !graphics.immediate) return;
        if (graphics.immediate && picture_owed(*c)) {
            // the clearing, as the drawing, is left to the window's next use
            c->behind = true;
            plat_owe_drawing(c->window, draw_owed_picture);
            graphics.device_dc = 0;
        } else {
            gr_clear_window(c->dc);
        }
    }
    if (mode != 0 && graphics.current_n != GR_CATALOG_WINDOW) {
        // a new picture no longer shows what the stored command drew: forget it and its title
        window_slot& slot = window_slots[graphics.current_slot];
        const bool suppressed = flag_test(GR_FLAG_OUTPUT_SUPPRESSED);
        if (!suppressed && (!c->command.command_text.empty() || slot.title[0])) {
            window_command_clear(c->command);
            c->command.command_text.clear();
            slot.title[0] = 0;
            call_if(window_framework_service.window_slot_set_title, graphics.current_slot, 1);
        }
    }
}

// Fills the whole client area, not just the viewport. It does nothing without a current window or
// a dc.
void gr_clear_window(plat_hdc dc)
{
    graphic_context* c = graphics.current;
    if (!c || !graphics.current_hwnd || !dc) return;
    const plat_colour colour = gr_clear_is_black(*c, graphics.current_n) ? 0x000000 : 0xFFFFFF;
    const plat_hgdiobj brush = plat_create_solid_brush(colour);
    plat_fill_rect(dc, plat_rect{0, 0, c->width, c->height}, brush);
    plat_delete_object(brush);
    // Forgets which pen the device holds, so that the next stroke selects its pen again.
    graphics.device_pen = -1;
}

// Makes room for n more words in the current list and returns 0, or -1 when nothing may be
// recorded: no current window, a locked picture or a list that cannot grow. It may reallocate the
// list, so pointers into it do not survive the call.
int gr_ensure_room(int n)
{
    graphic_context* c = graphics.current;
    if (!c) return -1;
    // the window drawn into comes to the top, once a command (the framework forgets the slot
    // it raised last when the program waits for the next line)
    call_if(window_framework_service.bring_slot_to_top, graphics.current_slot);
    if (c->command.locked) return -1;  // a locked picture takes no records (and they are not drawn)
    // The margin of 2 keeps a place for the terminating 0. In a list of 16000 words a 5-word
    // record still fits at index 15992 (15999 < 16000), while at 15993 the list grows first.
    if (!c->list.empty() && c->list_write + std::size_t(n) + 2 < c->list.size()) return 0;
    // After one failed growth further records are refused silently, so the error appears once and
    // not for every stroke. gr_begin and the selection of another window clear the flag.
    if (graphics.list_full) return -1;
    const std::size_t grow = std::size_t(std::max(GR_LIST_GROWTH, n));
    const std::size_t new_size = c->list.size() + grow;
    bool ok = graphics.list_word_limit == 0 || new_size <= graphics.list_word_limit;
    if (ok) {
        try {
            c->list.resize(new_size, 0);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    if (!ok) {
        graphics.list_full = true;
        show_error(msg_picture_window_grown_too_large, graphics.current_n);
        return -1;
    }
    return 0;
}

// Here n is the length wanted for the whole list, not an addition to it. With 100 words written in
// a list of 16000 and n = 20000, the missing 19900 plus 2 are requested and the list grows to
// 35902.
int gr_reserve(int n)
{
    graphic_context* c = graphics.current;
    if (!c) return -1;
    if (std::size_t(n) + 2 < c->list.size()) return 0;
    const long m = long(n) - long(c->list_write);
    return gr_ensure_room(m > 0 ? int(m) + 2 : GR_LIST_GROWTH);
}

// Writes over the old terminator and puts a new one behind the record, so the list can be replayed
// after every append. On -1 nothing has been written, not even part of the record.
int gr_append(const std::uint16_t* words, int n)
{
    if (gr_ensure_room(n) != 0) return -1;
    graphic_context& c = *graphics.current;
    std::copy_n(words, n, c.list.begin() + std::ptrdiff_t(c.list_write));
    c.list_write += std::size_t(n);
    c.list[c.list_write] = 0;
    return 0;
}

int gr_device_string(const char* text)
{
    if (!graphics.current) return -1;
    // The pending polyline is flushed first so that it stands before the string in the list, in
    // the order of the calls.
    gr_flush(graphics.current->dc);
    const std::size_t len = std::strlen(text);
    // Half the length plus one word always leaves at least one zero byte after the text: "ABC"
    // takes 2 words with one zero byte, "ABCD" takes 3 with two.
    const int w = int(len / 2) + 1;
    std::vector<std::uint16_t> words(std::size_t(w) + 1, 0);
    words[0] = std::uint16_t(GR_OP_DEVICE_STRING | w);
    std::memcpy(&words[1], text, len);
    return gr_append(words.data(), int(words.size()));
}

// Records the frame and, when drawing is immediate, draws it at once. A frame that could not be
// recorded is not drawn either, so the screen does not show what a replay would lack.
int gr_end_picture()
{
    graphic_context* c = graphics.current;
    if (!c) return -1;
    gr_flush(c->dc);
    const std::uint16_t w = GR_OP_FRAME;
    if (gr_append(&w, 1) != 0) return -1;
    if (graphics.immediate && c->dc) {
        graphics.device_dc = gr_screen_dc(*c);
        graphics.device = GR_DEVICE_SCREEN;
        gr_device_frame(c->viewport);
    }
    return 0;
}

// Everything recorded from here on is the overlay that gr_erase_to_mark can remove. The flush puts
// vertices still pending before the mark, where they belong to the lasting picture.
void gr_set_mark()
{
    graphic_context* c = graphics.current;
    if (!c) return;
    gr_flush(c->dc);
    c->list_mark = std::ptrdiff_t(c->list_write);
    c->mark_viewport = c->viewport;
    c->mark_keep_aspect = c->world.flag;
}

// Removes the overlay but keeps the mark, so a new overlay can be drawn and erased in the same
// way. Without a mark, or with nothing after it, the picture is left as it is.
void gr_erase_to_mark()
{
    graphic_context* c = graphics.current;
    if (!c || c->list_mark < 0) return;
    gr_flush(c->dc);
    if (std::size_t(c->list_mark) >= c->list_write) return;
    // The erasing replay needs the overlay's records, so it runs before the list is cut; the
    // redrawing replay runs after the cut and sees only what remains.
    replay_display_list(c->dc, GR_REPLAY_ERASE);
    gl_erase_after(graphics.current_n, std::size_t(c->list_mark));
    c->list_write = std::size_t(c->list_mark);
    c->list[c->list_write] = 0;
    replay_display_list(c->dc, GR_REPLAY_REDRAW);
    if (c->window) plat_update_window(c->window);
}

// With 0 only the pending polyline is brought out; any other value replays the whole list on the
// window.
void gr_update(int replay)
{
    graphic_context* c = graphics.current;
    if (!c || !graphics.current_hwnd) return;
    if (replay == 0) {
        gr_flush(c->dc);
        return;
    }
    if (graphics.fresh) {
        graphics.fresh = false;
        graphics.immediate = true;
        gr_clear_window(c->dc);
    }
    replay_display_list(c->dc, GR_REPLAY_NORMAL);
}

// Replays the list like gr_update(1), but onto the dc the caller passes, which need not be the
// context's own.
void gr_repaint(plat_hdc dc)
{
    graphic_context* c = graphics.current;
    if (!c || !graphics.current_hwnd) return;
    if (graphics.fresh) {
        graphics.fresh = false;
        graphics.immediate = true;
        gr_clear_window(dc);
    }
    replay_display_list(dc, GR_REPLAY_NORMAL);
}

plat_hdc gr_screen_dc(const graphic_context& c) { return c.behind ? 0 : c.dc; }

void gr_draw_owed_picture(int n)
{
    if (n < 1 || n > GR_WINDOWS) return;
    graphic_context& c = graphics.contexts[n];
    if (!c.behind) return;
    // The flag is dropped before the replay: gr_screen_dc then gives the window's real dc again,
    // and a nested call for the same window returns at once.
    c.behind = false;
    if (c.window) plat_owe_drawing(c.window, nullptr);
    if (!c.created || !c.dc) return;
    // what the drawing in progress holds is put back afterwards
    const int previous = graphics.current_n;
    const bool immediate = graphics.immediate, list_full = graphics.list_full;
    const gr_device_kind device = graphics.device;
    const plat_hdc device_dc = graphics.device_dc;
    const gr_text_state text = graphics.text, text_default = graphics.text_default;
    // The unfinished polyline belongs to the drawing in progress. It is taken out and the count
    // set to 0, so that the flush in gr_select_window cannot end it early.
    const std::vector<plat_point> pending(graphics.points.begin(),
                                          graphics.points.begin() + graphics.point_count);
    std::uint8_t repaint[GR_WINDOWS + 1];
    // Selecting a window during deferred drawing sets its repaint mark, so the marks are saved and
    // put back after both selections.
    std::copy(std::begin(graphics.repaint_mark), std::end(graphics.repaint_mark), repaint);
    graphics.point_count = 0;
    if (previous != n) gr_select_window(n);
    graphics.immediate = true;
    graphics.device = GR_DEVICE_SCREEN;
    gr_clear_window(c.dc);
    graphics.replaying_owed = true;
    replay_display_list(c.dc, GR_REPLAY_NORMAL);
    graphics.replaying_owed = false;
    // The text origins serve this one replay and are dropped only after it; later replays place
    // the texts from the list.
    c.owed_text.clear();
    if (previous != n) gr_select_window(previous);
    std::copy(std::begin(repaint), std::end(repaint), graphics.repaint_mark);
    graphics.immediate = immediate;
    graphics.list_full = list_full;
    graphics.device = device;
    graphics.device_dc = device_dc == c.dc || device_dc == 0 ? 0 : device_dc;
    // The device now holds whatever the replay selected last, so pen, style and fill count as
    // unknown and are selected again at the next stroke.
    graphics.device_pen = graphics.device_style = graphics.device_fill = -1;
    graphics.text = text;
    graphics.text_default = text_default;
    std::copy(pending.begin(), pending.end(), graphics.points.begin());
    graphics.point_count = int(pending.size());
}

void gr_window_size(int* w, int* h)
{
    // A current context alone is not enough: gr_create_context sets one without selecting its
    // window, and the size is then 0 by 0 if no window was selected before.
    const graphic_context* c = graphics.current_n >= 1 ? graphics.current : nullptr;
    *w = c ? c->width : 0;
    *h = c ? c->height : 0;
}

// At 25.4 / 96 mm per pixel, a window 960 pixels wide gives 254 mm.
void gr_device_width(int* pixels, double* mm)
{
    int h = 0;
    gr_window_size(pixels, &h);
    *mm = *pixels * (25.4 / 96.0);
}

void gr_device_height(int* pixels, double* mm)
{
    int w = 0;
    gr_window_size(&w, pixels);
    *mm = *pixels * (25.4 / 96.0);
}

// Makes window n current and returns its dc. A number out of range or a context not yet created
// leaves no window selected and returns 0; a negative number also throws away the pending vertices
// instead of flushing them.
plat_hdc gr_select_window(int n)
{
    if (n < 0) graphics.point_count = 0;
    if (n == graphics.current_n) {
        if (n >= 1) {
            graphics.current_hwnd = graphics.current->window;
            return graphics.current->dc;
        }
        return plat_hdc(0);
    }
    // The pending polyline goes to the window it was drawn for, before the selection moves on.
    if (graphics.current && graphics.current_n >= 1) gr_flush(graphics.current->dc);
    if (n < 1 || n > GR_WINDOWS || !graphics.contexts[n].created) {
        graphics.current = nullptr;
        graphics.current_n = 0;
        graphics.current_slot = 0;
        graphics.current_hwnd = 0;
        flag_clear(GR_FLAG_WINDOW_SELECTED);
        return 0;
    }
    graphics.list_full = false;
    graphics.fresh = false;
    graphics.immediate = true;
    graphic_context& c = graphics.contexts[n];
    graphics.current = &c;
    graphics.current_n = n;
    // Graphic windows follow other windows in the slot table: window 1 is slot 7, window 34 is
    // slot 40.
    graphics.current_slot = n + 6;
    graphics.current_pen = c.pen;
    graphics.current_line_style = c.line_style;
    // the pen, style and brush the device holds are the last window's: this window's own
    // device context is set up again at its first stroke
    graphics.device_pen = graphics.device_style = graphics.device_fill = -1;
    gr_set_aspect(c.aspect);
    gr_set_clip(c.viewport, c.world.flag);
    gr_text_defaults();
    graphics.current_hwnd = c.window;
    flag_set(GR_FLAG_WINDOW_SELECTED);
    // During deferred drawing a window without an overlay mark is only recorded and repainted
    // later; one that holds a mark keeps drawing at once.
    if (graphics.deferred && c.list_mark < 0) {
        graphics.immediate = false;
        graphics.repaint_mark[n] = 1;
    }
    return c.dc;
}

void gr_defer_begin()
{
    std::fill(std::begin(graphics.clear_mark), std::end(graphics.clear_mark), 0);
    std::fill(std::begin(graphics.repaint_mark), std::end(graphics.repaint_mark), 0);
    graphics.deferred = true;
    const graphic_context* c = graphics.current;
    if (c && graphics.current_n >= 1 && c->list_mark < 0) {
        graphics.immediate = false;
        graphics.repaint_mark[graphics.current_n] = 1;
    }
}

void gr_show_marked_windows(int previous)
{
    // Deferral ends before the loop, since gr_select_window would otherwise turn immediate drawing
    // off and set the marks again.
    graphics.deferred = false;
    for (int n = 1; n < GR_WINDOWS; ++n) {
        if (!graphics.clear_mark[n] && !graphics.repaint_mark[n]) continue;
        const plat_hdc dc = gr_select_window(n);
        // Set here as well because gr_select_window returns early, without touching it, when n is
        // already current.
        graphics.immediate = true;
        if (graphics.current_n == n) {
            if (graphics.clear_mark[n]) gr_clear_window(dc);
            if (graphics.repaint_mark[n]) gr_update(1);
        }
        graphics.clear_mark[n] = graphics.repaint_mark[n] = 0;
    }
    gr_select_window(previous);
    graphics.immediate = true;
}

// ---- coordinates ----------------------------------------------------------------------

void gr_set_aspect(double a)
{
    a = std::clamp(a, 0.25, 4.0);
    if (a <= 1) {
        graphics.hx = 10240;
        graphics.hy = int(10240 * a);
    } else {
        graphics.hx = int(10240 / a);
        graphics.hy = 10240;
    }
    if (graphics.current) graphics.current->aspect = a;
}

// Computes scale and offset from world to device units; the world window must have extent in both
// directions, which gr_window ensures. Device y runs downwards: at aspect 0.625 with default
// windows, y = 0 lands on 12799.5 and y = 1 on 0.5.
void gr_transform()
{
    graphic_context* c = graphics.current;
    if (!c) return;
    const view_record& v = c->viewport;
    const view_record& w = c->world;
    const double dx = 2.0 * graphics.hx - 1, dy = 2.0 * graphics.hy - 1;
    c->scale_x = dx * (v.x1 - v.x0) / (w.x1 - w.x0);
    c->scale_y = dy * (v.y0 - v.y1) / (w.y1 - w.y0);
    c->offset_x = dx * v.x0 + 0.5 - w.x0 * c->scale_x;
    c->offset_y = dy * (1 - v.y0) + 0.5 - w.y0 * c->scale_y;
}

void gr_fraction_to_device(double fx, double fy, double* X, double* Y)
{
    *X = (2.0 * graphics.hx - 1) * fx + 0.5;
    *Y = (1 - fy) * (2.0 * graphics.hy - 1) + 0.5;
    // Conversion to int truncates towards zero, so -0.3 and 0.3 would share unit 0. Moving
    // negatives down by one sends -0.3 to -1.3 and thus to unit -1.
    if (*X < 0) *X -= 1;
    if (*Y < 0) *Y -= 1;
}

namespace {

// Stretches an interval about its midpoint by the factor t: 0..1 with t = 2 becomes -0.5..1.5.
// Both ends are computed before either is stored, as each needs the two old values.
void widen(double& a0, double& a1, double t)
{
    const double n0 = ((1 + t) * a0 + (1 - t) * a1) / 2;
    const double n1 = ((1 - t) * a0 + (1 + t) * a1) / 2;
    a0 = n0;
    a1 = n1;
}

// Makes a world unit equally long both ways by widening one side, never narrowing, so all that was
// asked for stays visible. For a world of 2 by 1 in the full viewport at aspect 0.625, rw = 2 and
// rv = 1.6, so y is widened by 1.25 to -0.125..1.125.
void keep_aspect_adjust(graphic_context& c)
{
    view_record& w = c.world;
    if (!w.flag) return;
    const view_record& v = c.viewport;
    const double rw = std::fabs((w.x1 - w.x0) / (w.y1 - w.y0));
    const double rv = (v.x1 - v.x0) / ((v.y1 - v.y0) * c.aspect);
    if (rw < rv) widen(w.x0, w.x1, rv / rw);
    else if (rv < rw) widen(w.y0, w.y1, rw / rv);
}

}  // namespace

int gr_keep_aspect() { return graphics.current ? graphics.current->world.flag : 0; }

// Mode 2 copies the viewport (which = 1) or the world window into the record; other modes set it
// from there. A world window read back may be wider than the one set, because keep_aspect_adjust
// changes the stored copy.
int gr_window(int mode, int which, view_record* record)
{
    graphic_context* c = graphics.current;
    if (!c) return -1;
    if (mode == 2) {
        *record = which == 1 ? c->viewport : c->world;
        return 0;
    }
    // One sum tests all four values, since an infinity or a NaN among them makes the sum
    // non-finite.
    if (which != 1 && (record->x1 == record->x0 || record->y1 == record->y0 ||
                       !std::isfinite(record->x0 + record->x1 + record->y0 + record->y1)))
        return -1;  // a world window without extent has no mapping
    gr_flush(c->dc);
    if (which == 1) {
        view_record v = *record;
        if (v.x0 > v.x1) std::swap(v.x0, v.x1);
        if (v.y0 > v.y1) std::swap(v.y0, v.y1);
        // A viewport is at least 0.05 wide and high, which also keeps the divisions by its height
        // in keep_aspect_adjust away from zero.
        if (v.x1 - v.x0 < 0.05) v.x1 = v.x0 + 0.05;
        if (v.y1 - v.y0 < 0.05) v.y1 = v.y0 + 0.05;
        v.flag = std::clamp(v.flag, 0, int(GR_OPERAND_MASK));
        c->viewport = v;
        // The corners are recorded as ten-thousandths of the window in the order x0, y0, x1, y1,
        // so 0.25 becomes 2500; the operand holds the character height.
        const std::uint16_t words[5] = {
            std::uint16_t(GR_OP_VIEWPORT | v.flag), std::uint16_t(int(v.x0 * 10000)),
            std::uint16_t(int(v.y0 * 10000)), std::uint16_t(int(v.x1 * 10000)),
            std::uint16_t(int(v.y1 * 10000))};
        gr_append(words, 5);
    } else {
        const int flag = record->flag ? 1 : 0;
        // World coordinates are not recorded, because the vertices in the list are already device
        // units. Only a change of the keep-aspect flag matters to a replay.
        if (flag != c->world.flag) {
            const std::uint16_t w = std::uint16_t(GR_OP_KEEP_ASPECT | flag);
            gr_append(&w, 1);
        }
        c->world = *record;
        c->world.flag = flag;
    }
    // The adjustment may widen the world window, so it has to come before the transform computed
    // from it.
    keep_aspect_adjust(*c);
    gr_transform();
    gr_set_clip(c->viewport, c->world.flag);
    if (which == 1) gr_text_defaults();
    return 0;
}

// Derives the device-to-output mappings and the clip rectangle from aspect, window size, zoom and
// viewport. Call it after a change to any of them. With keep set, both axes get the same scale.
void gr_set_clip(const view_record& view_in, int keep)
{
    graphic_context* c = graphics.current;
    if (!c) return;
    view_record view = view_in;
    const double dx = 2.0 * graphics.hx, dy = 2.0 * graphics.hy;
    double W, H;
    if (graphics.device != GR_DEVICE_PLOT) {
        const double z = c->zoom / 1000.0;
        // The left edge of the view, in window widths, is held so that the view stays inside the
        // enlarged picture. At zoom 2000 and centre 5000 it is 0.5, so px0 is minus half the
        // window width.
        const double cx = std::clamp(c->view_centre_x / 10000.0 * z - 0.5, 0.0, z - 1);
        const double cy = std::clamp(c->view_centre_y / 10000.0 * z - 0.5, 0.0, z - 1);
        // The factors are integers scaled by 2 to the power of the zoom level. At zoom 2000 the
        // level is 17 and f is 1, so mx stays as unzoomed and the smaller shift does the doubling;
        // f never exceeds 1, which keeps the factors from growing with the zoom.
        const double f = z / double(1 << (GR_UNZOOMED_LEVEL - c->zoom_level));
        W = c->width;
        H = c->height;
        graphics.shift = c->zoom_level;
        graphics.px0 = int(-(W * cx));
        graphics.py0 = int(-(H * cy));
        graphics.ax = graphics.ay = 0;
        graphics.mx = int(262144.0 / dx * W * f);
        graphics.my = int(262144.0 / dy * H * f);
    } else {
        W = graphics.plot_page_w / 8.0;
        H = graphics.plot_page_h / 8.0;
    }
    // The p set is the mapping without zoom; gr_device_to_world works back through it.
    graphics.pax = graphics.pay = 0;
    graphics.pmx = int(262144.0 / dx * W);
    graphics.pmy = int(262144.0 / dy * H);
    if (keep && H > 0) {
        double X, Y;
        gr_fraction_to_device((view.x0 + view.x1) / 2, (view.y0 + view.y1) / 2, &X, &Y);
        const int ix = int(X), iy = int(Y);
        // Above 1 the output is wider than the virtual device's shape, below 1 narrower: 800 by
        // 400 pixels at aspect 0.625 gives 1.25.
        const double rho = W * c->aspect / H;
        const bool screen = graphics.device != GR_DEVICE_PLOT;
        if (rho > 1) {
            if (screen) {
                // Both axes take the smaller scale, and the offset keeps the viewport's centre in
                // place: (mx - my) * ix + my * ix equals the old mx * ix. The view is then widened
                // by rho so that the clip still covers the same output area.
                graphics.ax = (graphics.mx - graphics.my) * ix;
                graphics.mx = graphics.my;
            }
            graphics.pax = (graphics.pmx - graphics.pmy) * ix;
            graphics.pmx = graphics.pmy;
            widen(view.x0, view.x1, rho);
        } else if (rho < 1) {
            if (screen) {
                graphics.ay = (graphics.my - graphics.mx) * iy;
                graphics.my = graphics.mx;
            }
            graphics.pay = (graphics.pmy - graphics.pmx) * iy;
            graphics.pmy = graphics.pmx;
            widen(view.y0, view.y1, 1 / rho);
        }
    }
    double X0, Yb, X1, Yt;
    gr_fraction_to_device(view.x0, view.y0, &X0, &Yb);
    gr_fraction_to_device(view.x1, view.y1, &X1, &Yt);
    if (X0 > 0 && X0 <= 0.5) X0 = 0;
    // The clip stays within 32750 units of the centre, less 10 to spare, so that centre-relative
    // coordinates fit signed 16-bit words.
    X0 = std::max(X0, graphics.hx - 32750.0 + 10);
    X1 = std::min(X1, graphics.hx + 32750.0 - 10);
    Yt = std::max(Yt, graphics.hy - 32750.0 + 10);
    Yb = std::min(Yb, graphics.hy + 32750.0 - 10);
    graphics.cx0 = X0;
    graphics.cx1 = X1;
    graphics.cyt = Yt;
    graphics.cyb = Yb;
    // The integer limits lie just inside the clip corners. For the full viewport at aspect 0.625
    // they run from 1 to 20478 across and 1 to 12798 down.
    graphics.xmin = int(X0) + 1;
    graphics.ymin = int(Yt) + 1;
    graphics.xmax = int(X1) - 1;
    graphics.ymax = int(Yb) - 1;
    graphics.text_default.height = view.flag ? view.flag : 10;
}

// Undoes the unzoomed pixel mapping and then gr_transform, so px and py are pixels of the window
// as it is without zoom. Before a mapping exists the result is 0, 0.
void gr_device_to_world(int px, int py, double* x, double* y)
{
    const graphic_context* c = graphics.current;
    if (!c || graphics.pmx == 0 || graphics.pmy == 0) {
        *x = *y = 0;
        return;
    }
    *x = (((double(px) * 262144 - graphics.pax) / graphics.pmx) - c->offset_x) / c->scale_x;
    *y = (((double(py) * 262144 - graphics.pay) / graphics.pmy) - c->offset_y) / c->scale_y;
}

namespace {

// Scroll positions are the view centre in thousandths. At zoom 2000 the page is 500 and the centre
// may run from 250 to 750; max becomes 1249 because a scroll bar's thumb stops at max - page + 1,
// which is 750.
void set_scroll_bars(graphic_context& c)
{
    if (!c.window) return;
    const int page = 1000000 / c.zoom;
    const int nmin = 500000 / c.zoom;
    plat_scroll_info info;
    info.min = nmin;
    info.max = page - 1 + 1000 - nmin;
    info.page = unsigned(page);
    info.pos = std::clamp(c.view_centre_x / 10, nmin, 1000 - nmin);
    plat_set_scroll_info(c.window, PLAT_SB_HORZ, info, true);
    info.pos = std::clamp(c.view_centre_y / 10, nmin, 1000 - nmin);
    plat_set_scroll_info(c.window, PLAT_SB_VERT, info, true);
}

}  // namespace

// Multiplies the zoom by factor, held within 1000..16000, and centres the view on the window
// fraction x, y; a negative x or y keeps that coordinate. Returns 1 when the picture was redrawn,
// 0 when nothing visible changed or no picture is present.
int gr_set_zoom(double factor, double x, double y)
{
    graphic_context* c = graphics.current;
    if (!c || !flag_test(GR_FLAG_PICTURE)) return 0;
    const int old_zoom = c->zoom;
    bool changed = false;
    const double z = std::clamp(std::trunc(c->zoom * factor), 1000.0, 16000.0);
    if (int(z) != c->zoom) {
        c->zoom = std::int16_t(z);
        // Each doubling of the zoom takes one off the level, rounding up to the next power of two:
        // 1500 gives 17, 5000 gives 15. gr_set_clip relies on this pairing.
        c->zoom_level = c->zoom <= 1000   ? 18
                        : c->zoom <= 2000 ? 17
                        : c->zoom <= 4000 ? 16
                        : c->zoom <= 8000 ? 15
                                          : 14;
        changed = true;
    }
    if (x >= 0) {
        const auto v = std::int16_t(std::min(x, 1.0) * 10000);
        // Without zoom the whole picture shows, so a new centre is stored for later but causes no
        // redraw.
        if (v != c->view_centre_x && c->zoom > 1000) changed = true;
        c->view_centre_x = v;
    }
    if (y >= 0) {
        // The fraction runs upwards and the stored centre downwards, hence the reversal: y = 0.25
        // is stored as 7500.
        const auto v = std::int16_t((1 - std::min(y, 1.0)) * 10000);
        if (v != c->view_centre_y && c->zoom > 1000) changed = true;
        c->view_centre_y = v;
    }
    if (!changed) return 0;
    if (c->window) {
        if (c->zoom == 1000) {
            plat_show_scroll_bar(c->window, PLAT_SB_BOTH, false);
        } else {
            if (old_zoom == 1000) {
                gr_clear_window(c->dc);
                plat_show_scroll_bar(c->window, PLAT_SB_BOTH, true);
            }
            set_scroll_bars(*c);
        }
    }
    // The mapping is renewed before the replay, which would otherwise draw at the old zoom.
    gr_set_clip(c->viewport, c->world.flag);
    gr_clear_window(c->dc);
    gr_repaint(c->dc);
    return 1;
}

// ---- pens -------------------------------------------------------------------------------

void graphics_set_pen_colours(const plat_colour* colours, int count, int nbr_pens)
{
    for (int i = 0; i < 256 && i < count; ++i) graphics.pen_colours[i] = colours[i] & 0xFFFFFF;
    graphics.nbr_pens = std::clamp(nbr_pens, 1, 255);
    // Disconnecting the palette puts the colours and the pen count just given in force.
    graphics.palette_colours = nullptr;
    graphics.palette_count = nullptr;
}

void graphics_use_palette(const plat_colour* colours, const int* count)
{
    graphics.palette_colours = colours;
    graphics.palette_count = count;
}

int gr_pen_count()
{
    const int n = graphics.palette_count ? *graphics.palette_count : graphics.nbr_pens;
    // At least 1 is returned even for an empty palette, since the callers divide by it when they
    // wrap pen numbers.
    return std::clamp(n, 1, 255);
}

namespace {

// m % n for m >= 0 and n > 0, without the division when m is already below n (the pens that
// the pictures ask for one after another are).
int wrap(int m, int n) { return m < n ? m : m % n; }

}  // namespace

// Turns a pen request into a pen from 1 to the pen count, and moves the sequence position on the
// way, so each call counts. A positive p wraps round (17 with 15 pens is 2), 0 restarts the
// sequence, and a negative p takes its next pen. With no sequence, 0 or less gives the pen after
// the current one.
int gr_pen_number(int p)
{
    const int n = gr_pen_count();
    int k = 0;
    while (k < 256 && graphics.pen_sequence[k] != 0) ++k;
    if (graphics.options.black_and_white) return 1;
    if (p > 0) {
        // An explicit pen also sets where the sequence goes on: with 3 pens in it, p = 5 leaves
        // the position at 2, so the next request takes the third.
        graphics.sequence_position = k > 0 ? wrap(p - 1, k) + 1 : 0;
        return wrap(p - 1, n) + 1;
    }
    if (k > 0) {
        if (p == 0 || graphics.sequence_position >= k) graphics.sequence_position = 0;
        const int v = graphics.pen_sequence[graphics.sequence_position++];
        return v < 1 ? 1 : v > n ? n : v;
    }
    const int pen = graphics.current ? graphics.current->pen : 1;
    return (pen % n) + 1;
}

void gr_pen(int p)
{
    graphic_context* c = graphics.current;
    if (!c) return;
    const int q = gr_pen_number(p);
    if (q == c->pen) return;
    // Pending vertices were drawn with the old pen and must be recorded before the pen record.
    gr_flush(c->dc);
    c->pen = q;
    graphics.current_pen = q;
    const std::uint16_t w = std::uint16_t(GR_OP_PEN | q);
    gr_append(&w, 1);
}

void gr_line_style(int s)
{
    graphic_context* c = graphics.current;
    if (!c) return;
    // The double remainder brings negative numbers into 0..4 as well: 7 gives 2 and -1 gives 4.
    s = ((s % 5) + 5) % 5;
    if (s == c->line_style) return;
    gr_flush(c->dc);
    c->line_style = s;
    graphics.current_line_style = s;
    const std::uint16_t w = std::uint16_t(GR_OP_LINE_STYLE | s);
    gr_append(&w, 1);
}

void gr_fill_pattern(int f)
{
    graphic_context* c = graphics.current;
    if (!c) return;
    // 0 means no fill; otherwise the sign is dropped and the number wrapped like a pen, so -17
    // with 15 pens gives 2.
    if (f != 0) f = wrap(std::abs(f) - 1, gr_pen_count()) + 1;
    if (f == c->fill) return;
    gr_flush(c->dc);
    c->fill = f;
    const std::uint16_t w = std::uint16_t(GR_OP_FILL | f);
    gr_append(&w, 1);
}

// A zero entry ends the sequence, so clearing the whole array first keeps pens of a longer old
// sequence from following a shorter new one. A null pointer leaves no sequence.
void gr_set_pen_sequence(const int* pens, int count)
{
    std::fill(std::begin(graphics.pen_sequence), std::end(graphics.pen_sequence), 0);
    if (pens)
        for (int i = 0; i < 256 && i < count; ++i) graphics.pen_sequence[i] = pens[i];
    graphics.sequence_position = 0;
}

void gr_set_plot_pen_width(int width) { graphics.plot_pen_width = width; }
