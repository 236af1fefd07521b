// The pen colours and their palette, the owner-drawn strip buttons, the question boxes and
// the opening of context help.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/help_services.h"
#include "app/window_framework.h"
#include "platform/message_box.h"
#include "runtime/lists.h"
#include "runtime/message_table.h"
#include "runtime/messages.h"
#include "runtime/service_tables.h"
#include "runtime/result_codes.h"
#include "messages/sheet_labels.h"
#include "messages/shell.h"
#include "messages/window.h"

// Builds the pen colour table and palette from a colour list, draws the buttons of the strip, asks
// modal questions and opens context help. palette_build fills pen_colours and pen_count, which
// pen_rgb then reads, and hands the same colours to the platform palette and the background brush
// of the graphic windows. It can run before the frame exists and again later, when it also updates
// the open windows. The question boxes turn the pressed button into a result code.
plat_colour pen_colours[256];
// Highest pen number in use rather than a count: pens 0 to pen_count are valid, so the palette has
// one entry more than this.
int pen_count = 1;
// Nonzero only while yes_no_cancel_box is waiting for its answer; ok_cancel_box leaves it alone.
int modal_question = 0;
// The button strip_button_release redraws flat and then forgets; 0 when none is held.
plat_hwnd held_strip_button = 0;

namespace {

plat_palette_entry entry_of(plat_colour c)
{
    return {std::uint8_t(plat_red(c)), std::uint8_t(plat_green(c)), std::uint8_t(plat_blue(c)), 0};
}

// The list of pen colours: the one named by message -245, else the default list of the
// background (white: message -207, black: -206). -1 when none exists.
int pen_colour_list()
{
    const char* name = message_text(-245);
    int n = name && *name ? list_find(name, 0) : -1;
    if (n < 0) {
        const char* fallback = message_text(
            frame_switches.graphics_white_bkgnd ? msg_pen_colours_white : msg_pen_colours_black);
        n = fallback && *fallback ? list_find(fallback, 0) : -1;
    }
    return n;
}

}  // namespace

void palette_build()
{
    // Kept to tell later whether the existing palette has to change size.
    const int old_count = pen_count;
    pen_count = 1;
    const bool white = frame_switches.graphics_white_bkgnd != 0;
    std::vector<plat_palette_entry> entries(256);
    const plat_colour base0 = white ? plat_rgb(255, 255, 255) : plat_rgb(0, 0, 0);
    const plat_colour base = white ? plat_rgb(0, 0, 0) : plat_rgb(255, 255, 255);
    // Every pen gets a colour first, so numbers the list leaves out stay visible. On a white
    // background pen 0 is white and pens 1 to 255 are black.
    for (int i = 0; i < 256; ++i) {
        const plat_colour c = i == 0 ? base0 : base;
        pen_colours[i] = 0x02000000u | c;
        entries[std::size_t(i)] = entry_of(c);
    }
    if (const int list = list_open(1) == 0 ? pen_colour_list() : -1; list >= 0) {
        // The colour list remains the current list afterwards; a caller working through another
        // list has to select it again.
        list_select(list);
        for (int i = 0; i < current_list_count && i < int(list_item_names.size()); ++i) {
            const char* label = list_item_names[std::size_t(i)]
                                    ? list_item_label(list_item_names[std::size_t(i)])
                                    : nullptr;
            const char* value =
                i < int(list_item_values.size()) ? list_item_values[std::size_t(i)] : nullptr;
            int r, g, b, pen;
            // Entries without three numbers in the label and a pen number in the value are
            // skipped. Label "255 0 0" with value "5" makes pen 5 red and raises pen_count to at
            // least 5, giving six palette entries.
            if (!label || !value || std::sscanf(label, "%d %d %d", &r, &g, &b) != 3 ||
                std::sscanf(value, "%d", &pen) != 1)
                continue;
            if (pen < 2 || pen > 255) continue;  // pens 0 and 1 keep the base colours
            const plat_colour c = plat_rgb(r, g, b);
            pen_colours[pen] = 0x02000000u | c;
            entries[std::size_t(pen)] = entry_of(c);
            pen_count = std::max(pen_count, pen);
        }
    }
    const std::size_t used = std::size_t(pen_count) + 1;
    auto& fs = frame_state;
    // At startup there is nothing to repaint, so only the brush and, if missing, the palette are
    // made.
    if (!fs.frame || !fs.palette) {
        if (fs.graphic_brush) plat_delete_object(fs.graphic_brush);
        // The mask drops the high byte that pen_colours carries, leaving a plain RGB value for the
        // brush.
        fs.graphic_brush = plat_create_solid_brush(pen_colours[0] & 0xFFFFFF);
        if (!fs.palette) fs.palette = plat_create_palette(std::span(entries.data(), used));
        return;
    }
    // While running: the drawing areas get the new background and every graphic window the
    // new palette, and the open ones are repainted.
    const plat_hgdiobj old_brush = fs.graphic_brush;
    fs.graphic_brush = plat_create_solid_brush(pen_colours[0] & 0xFFFFFF);
    // Resizing comes before setting the entries, because a grown palette has no room for the added
    // pens until then.
    if (old_count != pen_count) plat_resize_palette(fs.palette, int(used));
    plat_set_palette_entries(fs.palette, 0, std::span(entries.data(), used));
    for (int slot = SLOT_GRAPHIC_FIRST; slot <= SLOT_CATALOG; ++slot) {
        const plat_hwnd area = window_slots[slot].client_area;
        if (!area) continue;
        plat_set_class_background(area, fs.graphic_brush);
        if (window_slots[slot].window)
            plat_set_class_background(window_slots[slot].window, fs.graphic_brush);
        const plat_hdc dc = plat_get_dc(area);
        plat_select_object(dc, fs.black_pen ? fs.black_pen : plat_get_stock_object(PLAT_BLACK_PEN));
        plat_select_object(dc, plat_get_stock_object(PLAT_BLACK_BRUSH));
        // The palette must be selected into the device context before realizing it maps its
        // colours to the screen.
        plat_select_palette(dc, fs.palette, false);
        plat_realize_palette(dc);
        plat_release_dc(area, dc);
        if (window_slots[slot].state) plat_invalidate_rect(area, nullptr, true);
    }
    // Deleted only after the window classes have the new brush, since until then they still paint
    // their background with the old one.
    if (old_brush) plat_delete_object(old_brush);
}

void pen_rgb(int pen, int* r, int* g, int* b)
{
    // A pen out of range gives the background colour of pen 0: with pen_count at 5, pen 9 reads as
    // pen 0.
    const plat_colour c = pen_colours[(pen >= 0 && pen <= pen_count) ? pen : 0];
    *r = plat_red(c);
    *g = plat_green(c);
    *b = plat_blue(c);
}

// Draws the face, the centred bitmap and then the border. State 0 has no border, 1 looks pressed
// and 2 raised. An enabled_mode of 1 forces the normal look, -1 asks the window, and other values
// draw it greyed.
void draw_strip_button(plat_hwnd button, int state, plat_hdc dc, int enabled_mode)
{
    plat_rect c;
    if (!plat_get_client_rect(button, &c)) return;
    plat_fill_rect(dc, c, plat_get_sys_colour_brush(PLAT_COLOR_BTNFACE));
    const bool enabled =
        enabled_mode == 1 || (enabled_mode == -1 && plat_is_window_enabled(button));
    // The button's user data holds its bitmap handle; without one only the face and border are
    // drawn.
    const plat_hgdiobj bitmap = plat_hgdiobj(plat_get_window_long(button, PLAT_GWL_USERDATA));
    int bw = 0, bh = 0;
    if (bitmap && plat_get_bitmap_size(bitmap, &bw, &bh)) {
        // A pressed button shifts its picture one pixel right and down: width 24 with a 16-pixel
        // bitmap gives x = 3, or 4 when pressed.
        const int x = (c.width() - bw - 1) / 2 + (state == 1 ? 1 : 0);
        const int y = (c.height() - bh) / 2 + (state == 1 ? 1 : 0);
        const plat_hdc mem = plat_create_compatible_dc(dc);
        const plat_hgdiobj old = plat_select_object(mem, bitmap);
        if (enabled) {
            plat_bit_blt(dc, x, y, bw, bh, mem, 0, 0, PLAT_SRCCOPY);
        } else {
            // Embossed: a mask in which button-face and highlight pixels are white, drawn
            // with PSDPxax once in the highlight colour one pixel down-right, once in shadow.
            const int mw = c.width() - 2, mh = c.height() - 2;
            const plat_hdc mono = plat_create_compatible_dc(dc);
            const plat_hgdiobj mask = plat_create_bitmap(std::max(mw, 1), std::max(mh, 1), 1);
            const plat_hgdiobj old_mask = plat_select_object(mono, mask);
            // Copying colour to monochrome turns pixels of the source's background colour white
            // and the others black. The second pass combines with OR, so pixels matching either
            // colour end up white.
            plat_set_bk_colour(mem, plat_get_sys_colour(PLAT_COLOR_BTNFACE));
            plat_bit_blt(mono, 0, 0, bw, bh, mem, 0, 0, PLAT_SRCCOPY);
            plat_set_bk_colour(mem, plat_get_sys_colour(PLAT_COLOR_BTNHIGHLIGHT));
            plat_bit_blt(mono, 0, 0, bw, bh, mem, 0, 0, PLAT_SRCPAINT);
            // A monochrome source is drawn with the text colour for its black pixels and the
            // background colour for its white ones; black and white keep the mask exact for the
            // raster operation.
            const plat_colour old_text = plat_set_text_colour(dc, plat_rgb(0, 0, 0));
            const plat_colour old_back = plat_set_bk_colour(dc, plat_rgb(255, 255, 255));
            const plat_hgdiobj hl = plat_get_sys_colour_brush(PLAT_COLOR_BTNHIGHLIGHT);
            const plat_hgdiobj sh = plat_get_sys_colour_brush(PLAT_COLOR_BTNSHADOW);
            const plat_hgdiobj old_brush = plat_select_object(dc, hl);
            // The operation works out to P ^ (S & (D ^ P)): a black mask pixel takes the brush
            // colour, a white one leaves the destination. The shadow pass comes second so that it
            // covers the highlight where they overlap.
            plat_bit_blt(dc, x + 1, y + 1, bw, bh, mono, 0, 0, 0x00B8074A);
            plat_select_object(dc, sh);
            plat_bit_blt(dc, x, y, bw, bh, mono, 0, 0, 0x00B8074A);
            plat_select_object(dc, old_brush);
            plat_set_text_colour(dc, old_text);
            plat_set_bk_colour(dc, old_back);
            // A bitmap cannot be deleted while selected into a device context, so the mask is
            // taken out first.
            plat_select_object(mono, old_mask);
            plat_delete_dc(mono);
            plat_delete_object(mask);
        }
        // The button's own bitmap is only deselected, not deleted, as the button still needs it
        // for the next drawing.
        plat_select_object(mem, old);
        plat_delete_dc(mem);
    }
    if (state == 0) return;
    const int bx = plat_get_system_metric(PLAT_SM_CXBORDER),
              by = plat_get_system_metric(PLAT_SM_CYBORDER);
    const plat_hgdiobj light = plat_get_sys_colour_brush(PLAT_COLOR_BTNHIGHLIGHT);
    const plat_hgdiobj dark = plat_get_sys_colour_brush(PLAT_COLOR_WINDOWFRAME);
    const plat_hgdiobj top_left = state == 2 ? light : dark,
                       bottom_right = state == 2 ? dark : light;
    plat_fill_rect(dc, {0, 0, c.right, by}, top_left);
    plat_fill_rect(dc, {0, 0, bx, c.bottom}, top_left);
    // The bottom and right edges are painted last, so they take the two corners shared with the
    // left and top edges.
    plat_fill_rect(dc, {0, c.bottom - by, c.right, c.bottom}, bottom_right);
    plat_fill_rect(dc, {c.right - bx, 0, c.right, c.bottom}, bottom_right);
}

void strip_button_release()
{
    if (!held_strip_button) return;
    const plat_hdc dc = plat_get_dc(held_strip_button);
    // Drawn flat and in the enabled look, whatever the window's actual state.
    draw_strip_button(held_strip_button, 0, dc, 1);
    plat_release_dc(held_strip_button, dc);
    held_strip_button = 0;
    // Focus returns to the command box so that typing continues there.
    if (frame_state.command_box) plat_set_focus(frame_state.command_box);
}

// Asks a question built from a message and the trailing arguments, which must match its format.
// Returns 0 for Yes, 1 for No and result_silent_abort otherwise.
int yes_no_cancel_box(int message, int keep_work, int keep_files, ...)
{
    modal_question = 1;
    const char* format = message_text(message == 0 ? msg_abort_question : message);
    char text[4096] = {};
    if (format) {
        // our own message texts are checked against their arguments when the tables are built
        va_list ap;
        va_start(ap, keep_files);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        // Text beyond 4095 characters is cut off, still terminated.
        std::vsnprintf(text, sizeof text, format, ap);
#pragma GCC diagnostic pop
        va_end(ap);
    }
    const char* title = message_text(msg_question);
    // keep_work names the default button by the result it would return: 0 is Yes, 1 is No, and
    // other values are Cancel.
    const int default_button = keep_work == 0   ? 0
                               : keep_work == 1 ? PLAT_MB_DEFBUTTON2
                                                : PLAT_MB_DEFBUTTON3;
    const int unattended = keep_files == keep_work ? 0
                           : keep_files == 1       ? PLAT_MB_UNATTENDED2
                                                   : PLAT_MB_UNATTENDED3;
    const int answer = plat_message_box(title ? title : "", text,
                                        PLAT_MB_YESNOCANCEL | default_button | unattended |
                                            PLAT_MB_ICONQUESTION | PLAT_MB_TASKMODAL);
    modal_question = 0;
    return answer == PLAT_IDYES ? 0 : answer == PLAT_IDNO ? 1 : result_silent_abort;
}

int ok_cancel_box(const char* format, ...)
{
    char text[4096] = {};
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    // The splash is closed before the box opens, so it does not stay up during the question.
    splash_close();
    const int answer = plat_message_box(program_title ? program_title : "VESK", text,
                                        PLAT_MB_OKCANCEL | PLAT_MB_TASKMODAL);
    return answer == PLAT_IDOK ? 0 : result_silent_abort;
}

int show_context_help(int help_id)
{
    // Id 8191 is answered with the no-help message without asking the help service.
    if (help_id == 8191) return msg_no_context_help;
    if (help_id == 0) {
        // Id 0 means none was given, so the service is asked for one; if that also yields 0, the
        // no-help message is returned.
        help_id = call_or(help_service.context_of_command, 0, 91);
        if (help_id == 0) return msg_no_context_help;
    }
    return call_or_not_available(help_service.show, "Help", 1, help_id);
}
