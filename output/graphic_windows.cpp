// Graphic windows for the window framework and the graphics commands.
#include "output/graphic_windows.h"

#include "output/graphics_context.h"
#include "output/graphics_text.h"
#include "output/print_settings.h"
#include "output/print_text.h"
#include "output/window_slots.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/qdl_print.h"
#include "runtime/service_tables.h"
#include "runtime/result_codes.h"
#include "messages/graphics.h"
#include "defs/graphics.h"

namespace {

// The inverse of n + 6: slot 7 is window 1. 0 means the slot holds no graphic window.
int window_of_slot(int slot)
{
    const int n = slot - 6;
    return n >= 1 && n <= GR_WINDOWS ? n : 0;
}

}  // namespace

int gr_context_create(int slot, int width, int height)
{
    const int n = window_of_slot(slot);
    if (!n) return fail(msg_no_graphic_window_slot, slot);
    graphic_context* previous = graphics.current;
    gr_create_context(n, width, height, window_slots[slot].client_area);
    // the new context is only made; the window that commands draw into stays current
    graphics.current = graphics.current_n >= 1 ? previous : nullptr;
    // Aspect and clip are set again from the window that stays current, so that drawing goes on
    // with its values and not those of the new one.
    if (graphics.current) {
        gr_set_aspect(graphics.current->aspect);
        gr_set_clip(graphics.current->viewport, graphics.current->world.flag);
    }
    return 0;
}

void gr_window_paint(int slot)
{
    const int n = window_of_slot(slot);
    const plat_hwnd area = window_slots[slot].client_area;
    if (!n || !area) return;
    plat_paintstruct ps;
    graphic_context& c = graphics.contexts[n];
    // Even with nothing to draw, the begin and end pair is needed: it validates the area, and
    // without it the platform would keep sending paint messages.
    if (!c.created || c.list.empty()) {
        plat_begin_paint(area, &ps);
        plat_end_paint(area, &ps);
        return;
    }
    const int previous = graphics.current_n;
    gr_select_window(n);
    const plat_hdc dc = plat_begin_paint(area, &ps);
    // The paint context is preferred, with the window's own as the fallback. Nothing is replayed
    // while graphics.fresh is set.
    if (!graphics.fresh) gr_repaint(dc ? dc : c.dc);
    plat_end_paint(area, &ps);
    gr_select_window(previous);
}

void gr_window_resized(int slot)
{
    const int n = window_of_slot(slot);
    if (!n || !graphics.contexts[n].created) return;
    plat_rect r;
    if (!plat_get_client_rect(window_slots[slot].client_area, &r)) return;
    // gr_pixel_to_view divides by this size, so it must follow the drawing area or clicks land in
    // the wrong place. If the rectangle can't be read, the old size stays.
    graphics.contexts[n].width = r.width();
    graphics.contexts[n].height = r.height();
    if (graphics.current) gr_set_clip(graphics.current->viewport, graphics.current->world.flag);
}

// The zoom is in thousandths, so a slot without a created window reports 1000, the unmagnified
// view.
int gr_window_zoom(int slot)
{
    const int n = window_of_slot(slot);
    return n && graphics.contexts[n].created ? graphics.contexts[n].zoom : 1000;
}

// Selects the window just for the call, so commands go on drawing into the one that was current.
void gr_window_zoom_by(int slot, double factor)
{
    const int n = window_of_slot(slot);
    if (!n || !graphics.contexts[n].created) return;
    const int previous = graphics.current_n;
    gr_select_window(n);
    gr_set_zoom(factor, -1, -1);
    gr_select_window(previous);
}

int cmd_graphics_zoom()
{
    // A missing argument becomes -1 and an integer is widened, so a single argument 2 ends as
    // gr_set_zoom(2.0, -1, -1).
    auto real = [](int i) {
        const value_record* v =
            dispatcher.arg_list && i < dispatcher.arg_count ? dispatcher.arg_list[i] : nullptr;
        if (!v) return -1.0;
        return v->kind == value_kind::integer ? double(v->int_value) : v->real_value;
    };
    gr_set_zoom(real(0), real(1), real(2));
    return 0;
}

namespace {

// The stored command of graphic window n (0 the current one), null when it has no context.
window_command_record* stored_command(int n)
{
    if (n == 0) n = graphics.current_n;
    if (n < 1 || n > GR_WINDOWS || !graphics.contexts[n].created) return nullptr;
    // Points into the context itself, so a change made through it is what double_click later sees
    // as lock and text.
    return &graphics.contexts[n].command;
}

int window_open(int n)
{
    if (n == 0) n = graphics.current_n;
    return n >= 1 && n <= GR_WINDOWS && graphics.contexts[n].created ? 1 : 0;
}

}  // namespace

// Connects this layer to the dispatcher, message output, printing and the command table.
// stored_command and window_open are local to this file and can be reached from outside only
// through the pointers handed over here.
void graphics_windows_install()
{
    fill_given(dispatch_service,
               {.graphic_window_record = stored_command, .graphic_window_open = window_open});
    fill_given(message_output_service, {.graphic_text = gr_text});
    fill_given(print_input_service, {.graphic_device_string = gr_device_string});
    command_table_install(slot::cmd_text_attributes, cmd_text_attributes);
    command_table_install(slot::cmd_graphics_zoom, cmd_graphics_zoom);
    command_table_install(slot::cmd_print_window, cmd_print_window);
    command_table_install(slot::cmd_printer_setup, cmd_printer_setup);
}
