/*
 * Opens, selects, places and closes the numbered graphic windows, and writes command output into
 * the edit window. A window number n lives in slot n + 6 and has its own graphics context;
 * gr_output_window holds the current number, and number 0 usually stands for it. Closing a window
 * hides it, picks a successor and resets its context for reuse. Edit output runs as begin, writes,
 * end, sharing an insertion position and an overflow flag. The install functions at the end hand
 * all this to other modules through service tables, several of which pass slots and not window
 * numbers.
 */
#include "app/graphic_output_windows.h"
#include "app/window_regeneration.h"

#include <algorithm>
#include <cstring>

#include "app/graphic_keys.h"
#include "app/graphic_window_services.h"
#include "editing/lens_sheet.h"
#include "lensfile/file_commands.h"
#include "paraxial/paraxial_sheets.h"
#include "app/main_loop.h"
#include "app/spreadsheet_levels.h"
#include "app/window_framework.h"
#include "app/window_show.h"
#include "output/graphic_mouse.h"
#include "output/graphic_windows.h"
#include "output/graphics_context.h"
#include "output/window_slots.h"
#include "runtime/dispatch.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/sheet_labels.h"
#include "defs/program_slots.h"

// Holds the window's number only while gr_window_close hides it, so that code run from the hide
// can tell a close is under way; 0 otherwise.
int graphic_window_closing = 0;
// Set once a write has been cut at the capacity; further writes are then refused until the output
// ends or begins anew.
int edit_window_overflow = 0;

namespace {

constexpr int last_numbered = 32;  // windows 1-32; 33 is the Autodraw window
bool is_open(int n) { return n >= 1 && n <= GR_WINDOWS && window_slots[n + 6].state; }
int slot_of(int n) { return n + 6; }
int window_of(int slot)
{
    // Slots outside the graphic windows give 0, which context_of would take as the current window;
    // callers that must not fall back to it test for 0 first.
    const int n = slot - 6;
    return n >= 1 && n <= GR_WINDOWS ? n : 0;
}

// Resolves 0 to the current output window and gives null for a number out of range or a context
// not yet created, so callers need only this one test.
graphic_context* context_of(int n)
{
    if (n == 0) n = gr_output_window;
    if (n < 1 || n > GR_WINDOWS || !graphics.contexts[n].created) return nullptr;
    return &graphics.contexts[n];
}

void caption(int n)
{
    // The second argument marks the current window, so a caption must be redrawn whenever
    // gr_output_window changes.
    if (n >= 1 && n <= 33 && window_slots[slot_of(n)].window)
        window_slot_set_title(slot_of(n), n == gr_output_window);
}

void set_close_enabled(int n, bool enabled)
{
    const plat_hwnd w = window_slots[slot_of(n)].window;
    if (!w) return;
    const plat_hmenu m = plat_get_system_menu(w, false);
    plat_enable_menu_item(m, PLAT_SC_CLOSE,
                          PLAT_MF_BYCOMMAND | (enabled ? PLAT_MF_ENABLED : PLAT_MF_GRAYED));
}

int open_count()
{
    // Window 33 is left out, so it neither counts as the last graphic window nor keeps another one
    // closable.
    int k = 0;
    for (int n = 1; n <= last_numbered; ++n) k += is_open(n);
    return k;
}

// The graphics layer's selection and gr_output_window move together here; changing one alone would
// let drawing and captions disagree.
void make_current(int n)
{
    gr_select_window(n);
    gr_output_window = n;
}

plat_hwnd outer_of(int slot)
{
    const window_slot& s = window_slots[slot];
    // A slot may have a separate outer window; that is the one compared with the MDI client's
    // children.
    return s.outer_window ? s.outer_window : s.window;
}

plat_hwnd active_child()
{
    return frame_state.mdi_client
               ? plat_hwnd(plat_send_message(frame_state.mdi_client, PLAT_WM_MDIGETACTIVE, 0, 0))
               : 0;
}

// The open graphic window nearest the front of the MDI client, other than `except` (0 none).
int front_graphic_window(int except)
{
    if (!frame_state.mdi_client) return 0;
    // The first match wins, so the result rests on plat_child_windows listing the children from
    // front to back.
    for (const plat_hwnd h : plat_child_windows(frame_state.mdi_client))
        for (int k = 1; k <= 33; ++k)
            if (k != except && is_open(k) && outer_of(slot_of(k)) == h) return k;
    return 0;
}

// After the active window closed: the window in front of the others (the command strip aside,
// which every command raises) becomes the active one. A graphic window there is the next
// current one; else the graphic window nearest the front is. 0: no graphic window is open.
int bring_front_forward(int closed)
{
    const plat_hwnd strip = outer_of(SLOT_SHEET);
    plat_hwnd front = 0;
    if (frame_state.mdi_client)
        for (const plat_hwnd h : plat_child_windows(frame_state.mdi_client))
            if (h != strip && h != outer_of(slot_of(closed)) && plat_is_window_visible(h)) {
                front = h;
                break;
            }
    // Activation comes before the search below, so the window just brought forward is found first
    // if it is a graphic one.
    if (front) plat_send_message(frame_state.mdi_client, PLAT_WM_MDIACTIVATE, front, 0);
    return front_graphic_window(closed);
}

}  // namespace

// A negative n takes the lowest-numbered open window, 0 the lowest-numbered closed one, and a
// positive n that window. Zero for x and y, or for w and h, leaves the place or the size as it is.
// The slot is returned only when the window was already open. The result is 0 when it was opened
// here, when n is too large or when a negative n finds none open; a failed creation returns its
// own code.
int select_output_window(int n, int x, int y, int w, int h)
{
    if (n > GR_WINDOWS) return 0;
    if (n < 0) {
        n = 0;
        for (int k = 1; k <= 33 && !n; ++k)
            if (is_open(k)) n = k;
        if (!n) {
            gr_select_window(0);
            gr_output_window = 0;
            return 0;
        }
    } else if (n == 0) {
        // With 1, 2 and 4 open this gives 3. With all 32 open the current window is used again, or
        // window 1 if there is none.
        for (int k = 1; k <= last_numbered && !n; ++k)
            if (!is_open(k)) n = k;
        if (!n) n = gr_output_window ? gr_output_window : 1;
    }
    const int slot = slot_of(n);
    window_slot& s = window_slots[slot];
    if (n != gr_output_window) {
        if (!s.window && n <= 33) {
            if (const int rc = gfx_window_create(slot); rc != 0) return rc;
        }
        const int previous = gr_output_window;
        if (n < 33) {
            gr_output_window = n;  // the captions mark the new current window
            caption(previous);
        }
        gr_output_window = n;
        caption(n);
        // The number was changed only to draw the captions; the real switch waits for make_current
        // below, once the window has been shown.
        gr_output_window = previous;
    }
    // size and place the window
    if (s.client_area && (w != 0 || h != 0)) {
        plat_rect c;
        plat_get_client_rect(s.client_area, &c);
        int nw = c.width(), nh = c.height();
        // A positive width is capped at the full-screen width, a negative one asks for zero, and 0
        // keeps the present width.
        if (w > 0) nw = std::min(w, plat_get_system_metric(PLAT_SM_CXFULLSCREEN));
        else if (w < 0) nw = 0;
        if (h > 0) nh = h;
        else if (h < 0) nh = 0;
        if (nw != c.width() || nh != c.height()) {
            plat_rect outer, client;
            plat_get_window_rect(s.window, &outer);
            plat_get_client_rect(s.window, &client);
            // The requested size is that of the client area, while the call sets the outer size,
            // so the surrounding parts are added back. With an outer width of 630, an inner width
            // of 620 and a client area of 600, the extra is 10 + 20 = 30, and a request for 800
            // sets 830.
            const int extra_w = outer.width() - client.width() + (client.width() - c.width());
            const int extra_h = outer.height() - client.height() + (client.height() - c.height());
            plat_set_window_pos(s.window, 0, 0, 0, nw + extra_w, nh + extra_h,
                                PLAT_SWP_NOMOVE | PLAT_SWP_NOZORDER | PLAT_SWP_NOACTIVATE);
        }
    }
    // Positions count from 1, so 1, 1 is the top left corner and 0, 0 can mean no move.
    if ((x != 0 || y != 0) && s.window)
        plat_set_window_pos(s.window, 0, x - 1, y - 1, 0, 0,
                            PLAT_SWP_NOSIZE | PLAT_SWP_NOZORDER | PLAT_SWP_NOACTIVATE);
    if (s.state) {
        call_if(graphic_window_service.menu_flags_update);
        make_current(n);
        return slot;
    }
    window_framework_service.window_slot_show(1, slot);
    // With a second window open each of them may be closed; gr_window_close greys the item again
    // when one remains.
    if (open_count() > 1)
        for (int k = 1; k <= last_numbered; ++k)
            if (is_open(k)) set_close_enabled(k, true);
    call_if(graphic_window_service.menu_flags_update);
    make_current(n);
    return 0;
}

void gr_window_lock(int on, int n)
{
    if (n == 0) n = gr_output_window;
    graphic_context* c = context_of(n);
    // The catalog window cannot be locked.
    if (!c || n == GR_CATALOG_WINDOW) return;
    c->command.locked = on ? 1 : 0;
    caption(n);
}

void gr_window_toggle_option(int n)
{
    if (n == 0) n = gr_output_window;
    graphic_context* c = context_of(n);
    if (!c || n == GR_CATALOG_WINDOW) return;
    c->inverse_background = c->inverse_background ? 0 : 1;
    // The colours change only on a repaint, so an open window is redrawn at once; a closed one
    // just keeps the setting.
    if (is_open(n) && window_slots[slot_of(n)].client_area) {
        plat_invalidate_rect(window_slots[slot_of(n)].client_area, nullptr, true);
        plat_update_window(window_slots[slot_of(n)].client_area);
    }
}

void gr_window_set_title(const char* text)
{
    if (!text || gr_output_window < 1 || gr_output_window > GR_WINDOWS) return;
    window_slot& s = window_slots[slot_of(gr_output_window)];
    // The precision cuts the text at GRAPHIC_TITLE_MAX characters, and snprintf also keeps it
    // within the title buffer.
    std::snprintf(s.title, sizeof s.title, "%.*s", GRAPHIC_TITLE_MAX, text);
    caption(gr_output_window);
}

void gr_window_command_title(int n, const char* text)
{
    // Here 0 means the window the graphics layer has selected, not gr_output_window.
    if (n == 0) n = graphics.current_n;
    const graphic_context* c = context_of(n);
    if (!c || n == GR_CATALOG_WINDOW) return;
    window_slot& s = window_slots[slot_of(n)];
    // Empty text removes the title. Text equal to the window's stored command leaves it alone, so
    // running that command again keeps a title set meanwhile.
    if (!text || !*text) s.title[0] = '\0';
    else if (c->command.command_text != text)
        std::snprintf(s.title, sizeof s.title, "%.*s", GRAPHIC_TITLE_MAX, text);
    caption(n);
}

// Closes window n, or the current one for 0. A window that is created but not open skips the
// hiding and is still reset; the catalog window is refused.
void gr_window_close(int n)
{
    if (n == 0) n = gr_output_window;
    if (n < 1 || n >= GR_CATALOG_WINDOW || !graphics.contexts[n].created) return;
    bool was_active = false;
    if (is_open(n)) {
        bool other = false;
        for (int k = 1; k <= last_numbered && !other; ++k) other = k != n && is_open(k);
        if (!other) return;  // the last graphic window stays
        // Must be read before the hide, after which the window can no longer be found as the
        // active child.
        was_active = outer_of(slot_of(n)) && active_child() == outer_of(slot_of(n));
        graphic_window_closing = n;
        window_framework_service.window_slot_show(0, slot_of(n));
        graphic_window_closing = 0;
    }
    // the window that comes forward in place of the active one is active and current, and
    // the next picture goes there; a current window closed behind others hands on to the
    // graphic window nearest the front
    int next = -1;
    if (was_active) next = bring_front_forward(n);
    else if (n == gr_output_window) next = front_graphic_window(n);
    // The closing window is deselected before its context is reset, so the graphics layer does not
    // keep it as its target.
    if (n == gr_output_window) {
        gr_output_window = 0;
        gr_select_window(0);
    }
    graphic_context& c = graphics.contexts[n];
    gr_mouse_forget(n);
    c.list.clear();
    // clear() alone keeps the vector's storage; this asks for the memory of the picture to be
    // given back.
    c.list.shrink_to_fit();
    c.list_write = 0;
    c.list_mark = -1;
    c.viewport = c.world = view_record{};
    // The unzoomed view: 1000 is the scale of the whole picture and 5000 of 10000 the middle on
    // both axes.
    c.zoom = 1000;
    c.zoom_level = GR_UNZOOMED_LEVEL;
    c.view_centre_x = c.view_centre_y = 5000;
    window_command_clear(c.command);
    c.command.command_text.clear();
    c.command.locked = 0;
    window_slots[slot_of(n)].title[0] = '\0';
    // opened again, the window is blank: its pixels go with its picture, and so does what its
    // caption said of that picture (unfinished, drawn for another lens)
    if (const plat_hwnd area = window_slots[slot_of(n)].client_area)
        plat_invalidate_rect(area, nullptr, true);
    gr_window_picture_forget(n);
    if (next > 0) make_current(next);
    // The mark of the current window may have moved, so all captions are redrawn, and only after
    // make_current has settled the number.
    if (next >= 0)
        for (int k = 1; k <= 33; ++k) caption(k);
    // The remaining window would be refused by the test above, so its Close item is greyed to
    // match.
    if (open_count() == 1)
        for (int k = 1; k <= last_numbered; ++k)
            if (is_open(k)) set_close_enabled(k, false);
}

int gr_window_locked()
{
    const graphic_context* c = context_of(0);
    return c && c->command.locked ? 1 : 0;
}

int gr_window_has_command(int n)
{
    const graphic_context* c = context_of(n);
    return c && c->command.command_number >= 1 ? 1 : 0;
}

int gr_window_reversed_background(int n)
{
    const graphic_context* c = context_of(n);
    return c && c->inverse_background ? 1 : 0;
}

// Stores the setting without repainting, unlike gr_window_toggle_option.
void gr_window_set_reversed_background(int n, int on)
{
    if (graphic_context* c = context_of(n); c && n != GR_CATALOG_WINDOW)
        c->inverse_background = on ? 1 : 0;
}

// ---- edit window output ----------------------------------------------------------------

namespace {

// Offset in the control's text where the next piece goes. It is kept here and not read from the
// caret, so the user moving the caret does not scatter the output.
std::size_t edit_position = 0;
// Backs the reference that edit_window_text returns.
std::string edit_copy;

plat_hwnd edit_control() { return window_slots[SLOT_EDIT].client_area; }

}  // namespace

// Mode 1 inserts after the line that holds the caret; mode 2 empties the window first. Other modes
// are refused before anything changes.
int edit_window_output_begin(int mode)
{
    if (mode != 1 && mode != 2) return result_silent_abort;
    const plat_hwnd e = edit_control();
    if (e) {
        const auto sel = plat_send_message(e, PLAT_EM_GETSEL, 0, 0);
        // The low word of the answer is the start of the selection, or the caret when nothing is
        // selected.
        edit_position = std::size_t(plat_loword(plat_wparam(sel)));
        if (mode == 1) {
            const std::string text = plat_get_window_text(e);
            // In "ab\r\ncd\r\nef" a caret at 5 finds the line feed at 7, and the output starts at
            // 8. In the last line there is none, so it goes to the end of the text. The start is
            // limited to the text's size.
            const std::size_t nl = text.find('\n', std::min(edit_position, text.size()));
            edit_position = nl == std::string::npos ? text.size() : nl + 1;
        } else {
            plat_set_window_text(e, "");
            edit_position = 0;
        }
    } else {
        edit_position = 0;
    }
    pending_action = 111;  // the main loop shows the edit window when the command ends
    // Routes output to the edit window until edit_window_output_end gives it back to the active
    // text window.
    output_slot = SLOT_EDIT;
    edit_window_overflow = 0;
    return 0;
}

int edit_window_clear()
{
    if (const plat_hwnd e = edit_control()) plat_set_window_text(e, "");
    edit_position = 0;
    return 0;
}

// Returns 0, or the overflow flag for writes that come after the one that was cut. The cutting
// write itself returns 0, and the message comes from edit_window_output_end.
int edit_window_write(const char* text, int newline)
{
    if (edit_window_overflow) return edit_window_overflow;
    const plat_hwnd e = edit_control();
    if (!e || !text) return 0;
    std::string piece = text;
    // The piece must end below the capacity. Were that 100, a piece of 20 at position 90 would
    // have room for 9 and be cut to them; with no room left it becomes empty.
    if (edit_position + piece.size() >= std::size_t(EDIT_WINDOW_CAPACITY)) {
        const std::size_t room = edit_position + 1 < std::size_t(EDIT_WINDOW_CAPACITY)
                                     ? std::size_t(EDIT_WINDOW_CAPACITY) - 1 - edit_position
                                     : 0;
        piece.resize(std::min(room, piece.size()));
        edit_window_overflow = 1;
    }
    // Setting an empty selection at the position turns the replacement into an insertion;
    // advancing by the piece's size makes the next one follow it.
    auto insert = [&](const std::string& s) {
        plat_send_message(e, PLAT_EM_SETSEL, plat_wparam(edit_position),
                          plat_lparam(edit_position));
        plat_send_message(e, PLAT_EM_REPLACESEL, 0, plat_lparam(s.c_str()));
        edit_position += s.size();
    };
    insert(piece);
    // No line break follows a piece that was cut, and none is doubled after text that already ends
    // in one; empty text still gives a blank line.
    if (newline && !edit_window_overflow && (piece.empty() || piece.back() != '\n')) insert("\r\n");
    return 0;
}

int edit_window_output_end()
{
    // Puts the caret at the start of the text.
    if (const plat_hwnd e = edit_control()) plat_send_message(e, PLAT_EM_SETSEL, 0, 0);
    output_slot = active_text_window;
    // The overflow is reported once, here, because the output sink discards what edit_window_write
    // returns.
    if (edit_window_overflow) {
        edit_window_overflow = 0;
        return msg_edit_window_cannot_take_much;
    }
    return 0;
}

// Drops the carriage returns, so lines end in a plain line feed. The reference is to a shared
// string that the next call overwrites; copy it to keep it longer.
const std::string& edit_window_text()
{
    edit_copy.clear();
    if (const plat_hwnd e = edit_control()) {
        for (char ch : plat_get_window_text(e))
            if (ch != '\r') edit_copy += ch;
    }
    return edit_copy;
}

void graphic_output_windows_install()
{
    // the contexts, painting and zoom of the graphics layer; the slots, locks and
    // backgrounds of this file
    fill_given(
        graphic_window_service,
        {.context_create = gr_context_create,
         .paint = gr_window_paint,
         .resized = gr_window_resized,
         .close =
             [](int slot) {
                 gr_window_close(window_of(slot));
                 return 0;
             },
         .zoom = gr_window_zoom,
         .zoom_by = gr_window_zoom_by,
         .reversed_background =
             [](int slot) {
                 // Without this test a slot that is no graphic window would become 0 and report
                 // the current window's background.
                 return window_of(slot) ? gr_window_reversed_background(window_of(slot)) : 0;
             },
         .set_reversed_background =
             [](int slot, int on) {
                 if (window_of(slot)) gr_window_set_reversed_background(window_of(slot), on);
             },
         .select_output_window = select_output_window,
         .locked =
             [](int slot) {
                 const graphic_context* c = context_of(window_of(slot));
                 return c && c->command.locked ? 1 : 0;
             },
         .has_command =
             [](int slot) { return window_of(slot) ? gr_window_has_command(window_of(slot)) : 0; },
         .picture_note = [](int slot) { return gr_window_picture_note(window_of(slot)); }});
    // the graphics layer draws with the framework's pens and background switch
    graphics_use_palette(pen_colours, &pen_count);
    graphics_use_background_switch(&frame_switches.graphics_white_bkgnd);
    fill_given(
        frame_output_sink,
        {.edit_write = [](const char* text, int newline) { edit_window_write(text, newline); },
         .edit_output_begin = [](int mode) { edit_window_output_begin(mode); },
         // a block of output into the edit window ends here, any other (a sheet's) as sheets end it
         .end_output_block =
             [] {
                 // Both kinds of output end through this one entry, so the choice rests on
                 // output_slot, which edit_window_output_begin set.
                 return output_slot == OUTPUT_EDIT_WINDOW ? edit_window_output_end()
                                                          : spreadsheet_end_output_block();
             }});
    // a window's stored command runs again in that window (0: the current one), brought to
    // the top
    fill_given(dispatch_service, {.select_output_window =
                                      [](int n) {
                                          // A stored 0 must mean the current window here, while
                                          // select_output_window would take it as a request for a
                                          // free one. The four zeros keep the size and place.
                                          const int slot = select_output_window(
                                              n ? n : gr_output_window, 0, 0, 0, 0);
                                          // A window that was just opened returns 0 and is not
                                          // raised here.
                                          if (slot > 0) bring_slot_to_top(slot);
                                          return slot;
                                      },
                                  .graphic_window_title = gr_window_command_title});
    // the paraxial sheets, the surface sheet and the file commands use the output windows
    fill_given(paraxial_sheet_service,
               {.select_window = [](int n) { return select_output_window(n, 0, 0, 0, 0); },
                .window_locked = gr_window_locked});
    fill_given(lens_sheet_service, {.graphic_window_close = gr_window_close});
    fill_given(file_command_service,
               {.edit_window_text = [] { return edit_window_text(); },
                .edit_window_clear = [] { edit_window_clear(); },
                .edit_window_caption = [](const char* text) { set_window_captions(nullptr, text); },
                .edit_window_close = [] { window_slot_show(0, SLOT_EDIT); }});
}

// Adds the mouse, scroll and key entries to the same graphic window table that
// graphic_output_windows_install fills with others.
void graphic_mouse_install()
{
    fill_given(graphic_mouse_service, {.regenerate = gr_window_regenerate});
    fill_given(graphic_window_service,
               {.scroll =
                    [](int slot, unsigned message, plat_wparam wparam, plat_lparam) {
                        // Scroll messages for slots that are no graphic windows are ignored.
                        if (const int n = window_of(slot))
                            gr_window_scroll(n, window_slots[slot].client_area, message, wparam);
                    },
                .mouse_event = gr_mouse_event,
                .key_zoom = gr_window_key_zoom,
                .input_mode = graphic_input_mode});
    command_table_install(slot::gr_mouse_capture_cmd, gr_mouse_capture_cmd);
}
