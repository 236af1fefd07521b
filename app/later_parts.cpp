// Stand-ins for functions of later parts (see later_parts.h).
#include "app/later_parts.h"

#include <string>

#include "app/window_framework.h"

// A weak definition gives way to an ordinary one of the same name at link time, without a
// duplicate symbol error. With static libraries there is a catch: a weak definition already
// satisfies the reference, so the linker does not fetch an archive member for that name alone.
#define LATER __attribute__((weak))

// The variables are weak too; zero means that no callback and no command line is running.
LATER int slider_busy = 0;
LATER int command_executing = 0;

LATER int message_window_show(int, const char*) { return 0; }
LATER void prompt_label_clear(int) {}
LATER void message_scroll(int) {}
LATER int gr_mouse_event(int, unsigned, plat_wparam, plat_lparam)
{
    return LATER_PART_NOT_AVAILABLE;
}

LATER void command_ok() {}

LATER plat_hmenu menu_bar_create(const char*, plat_hwnd, int) { return 0; }
LATER int run_menu_command(const char*) { return LATER_PART_NOT_AVAILABLE; }
LATER void menu_states_update(int) {}
// Null, not an empty string: a caller has to test the result before reading it.
LATER const char* menu_command_text(int) { return nullptr; }
LATER const char* edit_menu_command_text(int) { return nullptr; }
LATER int toolbar_build(int) { return 0; }
LATER const char* toolbar_tip_text(int, int) { return nullptr; }
LATER void status_bar_update() {}
LATER int status_bar_hook_call() { return LATER_PART_NOT_AVAILABLE; }

LATER int gr_context_create(int, int, int) { return 0; }
// The slot indexes window_slots without a range check, so callers must pass a valid one.
LATER void gr_window_paint(int slot)
{
    // without the graphics layer the drawing area shows its background
    const plat_hwnd area = window_slots[slot].client_area;
    plat_paintstruct ps;
    // The begin and end pair is needed even with nothing drawn: in Win32 style painting it marks
    // the area as painted, and without it paint requests keep coming.
    plat_begin_paint(area, &ps);
    plat_end_paint(area, &ps);
}
LATER void gr_window_resized(int) {}
LATER void gr_window_scroll(int, unsigned, plat_wparam, plat_lparam) {}
LATER int gr_window_close(int slot)
{
    window_framework.window_slot_show(0, slot);
    return 0;
}
// 1000 is the neutral zoom, so a caller that scales by it leaves sizes unchanged.
LATER int gr_window_zoom(int) { return 1000; }
LATER void gr_window_zoom_by(int, double) {}
LATER int gr_window_reversed_background(int) { return 0; }
LATER void gr_window_set_reversed_background(int, int) {}
LATER int select_output_window(int, int, int, int, int) { return LATER_PART_NOT_AVAILABLE; }
LATER void catalog_view_click(int, int) {}

LATER void text_window_mouse(int, plat_wparam, plat_lparam, unsigned) {}
LATER void sheet_mouse(int, plat_wparam, plat_lparam, unsigned) {}
LATER void sheet_arrow_key(int) {}
LATER void list_window_mouse(plat_hwnd, plat_wparam, plat_lparam, unsigned) {}
LATER void sheet_cell_edit_cancel() {}
LATER int sheet_cell_editing() { return 0; }

LATER void slider_scroll(int, int, int) {}
LATER void slider_show_value(int) {}
LATER void slider_clear_all() {}

// Unanswered messages go to the default handling; a plain 0 would swallow them.
LATER plat_lresult command_dialog_proc(plat_hwnd h, unsigned m, plat_wparam w, plat_lparam l)
{
    return plat_def_window_proc(h, m, w, l);
}
LATER plat_lresult compiled_dialog_proc(plat_hwnd h, unsigned m, plat_wparam w, plat_lparam l)
{
    return plat_def_window_proc(h, m, w, l);
}
LATER plat_lresult tip_of_day_proc(plat_hwnd h, unsigned m, plat_wparam w, plat_lparam l)
{
    return plat_def_window_proc(h, m, w, l);
}
LATER int show_help(int, int) { return LATER_PART_NOT_AVAILABLE; }
LATER int help_context_of_command(int) { return 0; }
LATER void help_close_all() {}
LATER void dde_server_stop() {}
LATER void output_log_close() {}
