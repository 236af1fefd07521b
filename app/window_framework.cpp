// The frame, the splash window, the registration of the window classes with the permanent
// windows, and the tear-down at the end of the run.
#include "app/spreadsheet_levels.h"
#include "app/window_framework.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/data_exchange_services.h"
#include "app/dialog_services.h"
#include "app/help_services.h"
#include "lensfile/change_check.h"
#include "app/menu_services.h"
#include "app/message_window_services.h"
#include "output/text_window.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "runtime/message_table.h"
#include "runtime/messages.h"
#include "runtime/service_tables.h"
#include "runtime/startup.h"
#include "runtime/text_output.h"
#include "runtime/user_database_commands.h"
#include "messages/menus.h"
#include "messages/window.h"

// Builds the program's permanent windows at start-up and removes them at the end.
// create_main_window comes first: it stores the instance, creates the frame and puts up the
// splash. register_window_classes needs that frame; it makes pens and brushes, registers the child
// classes, loads the fonts, creates the windows and last connects the output layer to them. The
// handles are kept in frame_state, which the window procedures share, and windows_teardown
// releases them: windows first, then drawing objects, then classes.
framework_switches frame_switches;
framework_state frame_state;
output_sink frame_output_sink;

// Works on a copy, so the check leaves the installed sink as it is. The copy gets the same two
// fills as in register_window_classes, so entries those fills supply are not reported even before
// the windows exist.
void frame_output_sink_empty(std::vector<std::string>& out)
{
    output_sink sink = frame_output_sink;
    text_window_fill_sink(sink);
    spreadsheet_fill_sink(sink);
    list_empty_entries(out, "frame_output_sink", sink, VK_ENTRY(add_line), VK_ENTRY(line_width),
                       VK_ENTRY(edit_write), VK_ENTRY(edit_output_begin),
                       VK_ENTRY(end_output_block), VK_ENTRY(running_command_line),
                       VK_ENTRY(sheet_help_topic), VK_ENTRY(sheet_set_context));
}

namespace {

// The names windows_teardown unregisters: the two classes of create_main_window and the fifteen
// rows of register_window_classes. A class added there needs its name here too, or it stays
// registered after the tear-down.
const char* const kClassNames[] = {
    "ZizUvu_main",  "ZizUvu_splsh", "ZizUvu_tarea", "ZizUvu_gmtsc",   "ZizUvu_text", "ZizUvu_txss",
    "ZizUvu_edit",  "ZizUvu_gfx",   "ZizUvu_list",  "ZizUvu_gftxt",   "ZizUvu_stat", "ZizUvu_draw",
    "ZizUvu_gmtdr", "ZizUvu_ctl",   "ZizUvu_dbox",  "ZizUvu_QDLdbox", "ZizUvu_totd",
};

// Backgrounds of the class table: a brush handle, or a system colour index + 1.
enum class back { window_colour, window_brush, button_face, graphic, white };

// The + 1 is the platform's way of telling a colour index from a brush handle, as index 0 would
// otherwise read as no brush. The brush cases read frame_state at the moment of the call, so the
// brush has to exist before the class is registered.
std::uintptr_t background_of(back b)
{
    switch (b) {
    case back::window_colour: return PLAT_COLOR_WINDOW + 1;
    case back::window_brush: return frame_state.window_brush;
    case back::button_face: return PLAT_COLOR_BTNFACE + 1;
    case back::graphic: return frame_state.graphic_brush;
    case back::white: return plat_get_stock_object(PLAT_WHITE_BRUSH);
    }
    return 0;
}

bool register_one(const char* name, unsigned style, plat_wndproc proc, const char* icon, back b)
{
    plat_wndclass c;
    c.style = style;
    c.proc = proc;
    c.instance = frame_state.instance;
    c.icon = icon;
    c.cursor = "arrow";
    c.background = background_of(b);
    c.class_name = name;
    return plat_register_class(c) != 0;
}

const char* text_of(int message)
{
    const char* t = message_text(message);
    return t ? t : "";
}

// The dialog classes are registered before the dialogs' owner may have filled its entries,
// so the class procedures forward to the entry at each message; without one the default
// procedure answers.
plat_lresult command_dialog_window(plat_hwnd h, unsigned m, plat_wparam w, plat_lparam l)
{
    const auto proc = dialog_service.command_dialog_proc;
    return proc ? proc(h, m, w, l) : plat_def_window_proc(h, m, w, l);
}
plat_lresult compiled_dialog_window(plat_hwnd h, unsigned m, plat_wparam w, plat_lparam l)
{
    const auto proc = dialog_service.compiled_dialog_proc;
    return proc ? proc(h, m, w, l) : plat_def_window_proc(h, m, w, l);
}
plat_lresult tip_of_day_window(plat_hwnd h, unsigned m, plat_wparam w, plat_lparam l)
{
    const auto proc = dialog_service.tip_of_day_proc;
    return proc ? proc(h, m, w, l) : plat_def_window_proc(h, m, w, l);
}

}  // namespace

// The word holds slot + 1 because a new window's word is 0: 4 means slot 3, 0 means not yet set.
// Windows get messages before their WM_CREATE has stored the word, and slot_being_created answers
// for those.
int slot_of_window(plat_hwnd hwnd)
{
    const std::intptr_t u = plat_get_window_long(hwnd, PLAT_GWL_USERDATA);
    return u > 0 ? int(u - 1) : slot_being_created;
}

// The instance is stored first because register_one and splash_create read it from frame_state.
// The frame is created without the visible style, so showing it is left to a later step.
void create_main_window(const char*, std::uintptr_t instance)
{
    frame_state.instance = instance;
    const char* data = plat_getenv("VKDATA");
    const std::string dir = data ? data : "";
    // With VKDATA set to /data and / as separator this gives /data/vklog.txt, and the next call
    // /data/bin/fonts.bin. snprintf cuts a longer path to the 299 characters that fit.
    std::snprintf(frame_state.log_path, sizeof frame_state.log_path, "%s%c%slog.txt", dir.c_str(),
                  plat_separator, "vk");
    std::snprintf(frame_state.font_file, sizeof frame_state.font_file, "%s%s%c%s", dir.c_str(),
                  "/bin", plat_separator, "fonts.bin");
    register_one("ZizUvu_main", 0, frame_proc, "AppIcon", back::window_colour);
    // frame_proc handles WM_CREATE inside this call, so the status bar and the MDI client exist
    // when it returns.
    frame_state.frame =
        plat_create_window(0, "ZizUvu_main", program_title ? program_title : "VESK",
                           PLAT_WS_OVERLAPPEDWINDOW, 0, 0, 1600, 0, 0, 0, instance, nullptr);
    window_slots[SLOT_FRAME].window = window_slots[SLOT_FRAME].outer_window = frame_state.frame;
    register_one("ZizUvu_splsh", PLAT_CS_OWNDC, splash_proc, "AppIcon", back::window_colour);
    splash_create("ZizUvu_splsh");
}

// Creates the splash without a parent and topmost, fits it to the picture if there is one, and
// paints it before returning. The bitmap and the timer it leaves in frame_state are released by
// splash_close.
void splash_create(const char* class_name)
{
    frame_state.splash =
        plat_create_window(PLAT_WS_EX_TOPMOST, class_name, "", PLAT_WS_POPUP | PLAT_WS_BORDER, 10,
                           10, 600, 300, 0, 0, frame_state.instance, nullptr);
    if (!frame_state.splash) return;
    // Without the splash picture the window keeps its first size and shows the title.
    if (const plat_dib* dib = plat_find_bitmap_resource("SplashBMP")) {
        frame_state.splash_bitmap = plat_create_dib_bitmap(*dib);
        int bw = 0, bh = 0;
        plat_get_bitmap_size(frame_state.splash_bitmap, &bw, &bh);
        const int cxb = plat_get_system_metric(PLAT_SM_CXBORDER),
                  cyb = plat_get_system_metric(PLAT_SM_CYBORDER);
        // Centres the window on the usable width measured from the right screen edge. With a
        // screen and full-screen width of 1920, a picture of 600 and a border of 1: 1920 - 1260 -
        // 1 = 659, which leaves 659 on both sides of the 602 wide window.
        const int x = plat_get_system_metric(PLAT_SM_CXSCREEN) -
                      (plat_get_system_metric(PLAT_SM_CXFULLSCREEN) + bw) / 2 - cxb;
        const int y = plat_get_system_metric(PLAT_SM_CYSCREEN) -
                      (plat_get_system_metric(PLAT_SM_CYCAPTION) +
                       plat_get_system_metric(PLAT_SM_CYFULLSCREEN) + bh) /
                          2 -
                      cyb;
        // One border on both sides is added so that the client area has exactly the picture's
        // size; splash_paint copies the picture unscaled from the corner.
        plat_set_window_pos(frame_state.splash, 0, x, y, bw + 2 * cxb, bh + 2 * cyb,
                            PLAT_SWP_NOZORDER | PLAT_SWP_NOACTIVATE);
    }
    plat_show_window(frame_state.splash, PLAT_SW_SHOWNA);
    plat_update_window(frame_state.splash);
    frame_state.splash_timer = plat_set_timer(0, 0, 1000, splash_timer_proc);
}

// Acts once: it stops the timer at its first tick, a second after the splash came up. The splash
// itself stays open until splash_close; splash_timer at 0 means that no timer is running.
void splash_timer_proc(plat_hwnd, unsigned, std::uintptr_t, std::uint32_t)
{
    if (frame_state.splash_timer) plat_kill_timer(0, frame_state.splash_timer);
    frame_state.splash_timer = 0;
}

void splash_paint(plat_hdc dc)
{
    if (frame_state.splash_bitmap) {
        // The bitmap can be copied only through a device context it is selected into. The old
        // object goes back before the context is deleted, so the bitmap is free for splash_close
        // to delete.
        const plat_hdc mem = plat_create_compatible_dc(dc);
        const plat_hgdiobj old = plat_select_object(mem, frame_state.splash_bitmap);
        int bw = 0, bh = 0;
        plat_get_bitmap_size(frame_state.splash_bitmap, &bw, &bh);
        plat_bit_blt(dc, 0, 0, bw, bh, mem, 0, 0, PLAT_SRCCOPY);
        plat_select_object(mem, old);
        plat_delete_dc(mem);
        return;
    }
    const char* title = program_title ? program_title : "VESK";
    plat_set_bk_mode(dc, PLAT_TRANSPARENT);
    plat_set_text_colour(dc, plat_get_sys_colour(PLAT_COLOR_WINDOWTEXT));
    plat_text_out(dc, 20, 20, title, int(std::strlen(title)));
}

// A second call returns at the first test, since splash is 0 by then; windows_teardown can
// therefore call it whether or not the splash is already closed. The window is hidden before the
// bitmap goes, so no repaint meets a deleted picture.
void splash_close()
{
    if (!frame_state.splash) return;
    if (frame_state.splash_timer) plat_kill_timer(0, frame_state.splash_timer);
    frame_state.splash_timer = 0;
    plat_show_window(frame_state.splash, PLAT_SW_HIDE);
    if (frame_state.splash_bitmap) plat_delete_object(frame_state.splash_bitmap);
    frame_state.splash_bitmap = 0;
    plat_destroy_window(frame_state.splash);
    frame_state.splash = 0;
}

// Returns 0, or -1 after reporting the error. The order matters: brushes before the classes that
// use them, fonts and their metrics before the windows, the output sink last. After a -1 the
// objects made so far stay in frame_state for windows_teardown.
int register_window_classes()
{
    auto& fs = frame_state;
    // Cursors and the list window's title
    fs.cursors[0] = "arrow";
    fs.cursors[1] = "hourglass";
    fs.cursors[2] = "CrossHair";
    fs.cursors[3] = "Gwzoom";
    std::snprintf(fs.list_title, sizeof fs.list_title, "%s", text_of(msg_choices));

    // The palette and pens of the pen colours, then the shared pens and brushes
    palette_build();
    fs.face_pen = plat_create_pen(PLAT_PS_SOLID, 1, plat_get_sys_colour(PLAT_COLOR_BTNFACE));
    fs.face_brush = plat_create_solid_brush(plat_get_sys_colour(PLAT_COLOR_BTNFACE));
    // Stock objects belong to the system; windows_teardown leaves these four out of its delete
    // list, unlike the pens and brushes created around them.
    fs.null_brush = plat_get_stock_object(PLAT_NULL_BRUSH);
    fs.null_pen = plat_get_stock_object(PLAT_NULL_PEN);
    fs.black_brush = plat_get_stock_object(PLAT_BLACK_BRUSH);
    fs.black_pen = plat_get_stock_object(PLAT_BLACK_PEN);
    fs.highlight_pen =
        plat_create_pen(PLAT_PS_SOLID, 1, plat_get_sys_colour(PLAT_COLOR_BTNHIGHLIGHT));
    fs.shadow_pen = plat_create_pen(PLAT_PS_SOLID, 1, plat_get_sys_colour(PLAT_COLOR_BTNSHADOW));
    fs.text_pen = plat_create_pen(PLAT_PS_SOLID, 1, plat_get_sys_colour(PLAT_COLOR_WINDOWTEXT));
    fs.text_brush = plat_create_solid_brush(plat_get_sys_colour(PLAT_COLOR_WINDOWTEXT));
    // Has to exist before the class loop below: background_of hands this brush to the classes with
    // back::window_brush.
    fs.window_brush = plat_create_solid_brush(plat_get_sys_colour(PLAT_COLOR_WINDOW));

    // The message the background optimiser posts
    fs.printf_message = plat_register_window_message("WM_ZIZUVU_PRINTF");

    // The child classes
    constexpr unsigned V = PLAT_CS_VREDRAW, H = PLAT_CS_HREDRAW, O = PLAT_CS_OWNDC,
                       D = PLAT_CS_DBLCLKS, N = PLAT_CS_NOCLOSE;
    struct row {
        const char* name;
        unsigned style;
        plat_wndproc proc;
        const char* icon;
        back b;
    };
    const row rows[] = {
        {"ZizUvu_tarea", V | H | O, text_area_proc, nullptr, back::window_brush},
        {"ZizUvu_gmtsc", V | H | D | O, text_area_proc, nullptr, back::window_brush},
        {"ZizUvu_text", V | H | O, text_window_proc, "TextOutput", back::window_brush},
        {"ZizUvu_txss", 0, text_window_proc, "Spreadsheet", back::window_brush},
        {"ZizUvu_edit", V | H, edit_window_proc, "TextEdit", back::window_brush},
        {"ZizUvu_gfx", 0, gfx_window_proc, "GfxOutput", back::graphic},
        {"ZizUvu_list", N, list_window_proc, nullptr, back::window_brush},
        {"ZizUvu_gftxt", 0, gfx_text_proc, nullptr, back::window_brush},
        {"ZizUvu_stat", N | V | H, command_area_proc, nullptr, back::button_face},
        {"ZizUvu_draw", N | O | D | V | H, draw_area_proc, nullptr, back::graphic},
        {"ZizUvu_gmtdr", N | O | V | H, gfx_strip_proc, nullptr, back::white},
        {"ZizUvu_ctl", V | H, slider_window_proc, "SliderWin", back::white},
        {"ZizUvu_dbox", O, command_dialog_window, nullptr, back::button_face},
        {"ZizUvu_QDLdbox", O, compiled_dialog_window, nullptr, back::button_face},
        {"ZizUvu_totd", O, tip_of_day_window, nullptr, back::button_face},
    };
    for (const row& r : rows) register_one(r.name, r.style, r.proc, r.icon, r.b);

    // The shell fonts and their metrics
    fs.variable_font = font_load("variable", PLAT_SYSTEM_FONT);
    fs.fixed_font = font_load("fixed", PLAT_ANSI_FIXED_FONT);
    {
        // Measures with the frame's device context, which is why the frame must exist by now. tm
        // is reused: the variable font gives just its height, the fixed font also the ascent and
        // the width of an X.
        const plat_hdc dc = plat_get_dc(fs.frame);
        plat_textmetric tm;
        plat_select_object(dc, fs.variable_font);
        plat_get_text_metrics(dc, &tm);
        fs.variable_height = tm.height;
        plat_select_object(dc, fs.fixed_font);
        plat_get_text_metrics(dc, &tm);
        fs.fixed_height = tm.height;
        fs.fixed_ascent = tm.ascent;
        plat_get_text_extent(dc, "X", 1, &fs.fixed_x_width, nullptr);
        plat_release_dc(fs.frame, dc);
        // For example a fixed height of 16 with a border of 1 gives 16 + 2 + 4 = 22.
        fs.one_line_height = fs.fixed_height + 2 * plat_get_system_metric(PLAT_SM_CYBORDER) + 4;
    }

    // The menu bar
    if (frame_switches.show_menubar) {
        const plat_hmenu bar =
            call_or(menu_service.bar_create, plat_hmenu{}, text_of(msg_menu_bar), fs.frame, 1);
        if (bar) plat_set_menu(fs.frame, bar);
        else fs.menus_off = 1;
    } else {
        fs.menus_off = 1;
    }

    // Frame size limits
    window_slot& frame = window_slots[SLOT_FRAME];
    // While the minimum width is 0, answer_min_track returns without touching the limits and the
    // frame keeps the system's own.
    frame.min_track_width = frame.min_track_height = 0;
    frame.max_track_width = plat_get_system_metric(PLAT_SM_CXFULLSCREEN);
    frame.max_track_height =
        plat_get_system_metric(PLAT_SM_CYFULLSCREEN) + plat_get_system_metric(PLAT_SM_CYCAPTION);

    // The frame's strips and toolbar
    if (frame_switches.frame_toolbar_armed) {
        frame.strip = strip_create(fs.frame, 0);
        frame.client_area = strip_create(fs.frame, 0);
        if (frame.client_area)
            plat_show_window(frame.client_area, PLAT_SW_HIDE);  // never sized, stays empty
        if (const int rc = call_or(menu_service.toolbar_build, 0, SLOT_FRAME); rc != 0) {
            report_error(rc);
            return -1;
        }
    }

    // The spreadsheet with its text area and command strip
    if (const int rc = text_window_create(SLOT_SHEET, 1999, 4, 84); rc != 0) {
        report_error(rc);
        return -1;
    }
    {
        window_slot& sheet = window_slots[SLOT_SHEET];
        fs.command_strip_height = command_strip_create() + 1;
        sheet.height = plat_get_system_metric(PLAT_SM_CYCAPTION) + fs.command_strip_height + 7;
        plat_rect c;
        plat_get_client_rect(sheet.strip, &c);
        fs.sheet_client_width = c.width();
        // the strip holds the command strip and the sheet's toolbar rows, whichever is higher
        sheet.strip_height = std::max(sheet.strip_height, fs.command_strip_height);
        plat_move_window(sheet.strip, 0, 0, c.width(), sheet.strip_height, true);
    }

    // The message window
    call_or(message_window_service.show, 0, 0, "");
    window_slots[SLOT_SHEET].prompt_label = frame.prompt_label;

    // List, text windows, sliders, edit window
    list_window_create();
    for (int slot : {SLOT_TEXT_1, SLOT_TEXT_2}) {
        if (const int rc = text_window_create(slot, 1999, 10, 0); rc != 0) {
            report_error(rc);
            return -1;
        }
    }
    slider_window_create(SLOT_SLIDER);
    edit_window_create(SLOT_EDIT);
    window_slots[SLOT_EDIT].prompt_label = frame.prompt_label;

    // Finished lines of the output layer go to the text windows from now on.
    text_window_fill_sink(frame_output_sink);
    spreadsheet_fill_sink(frame_output_sink);
    output_set_sink(&frame_output_sink);
    fill_given(window_framework_service, {.bring_slot_to_top = bring_slot_to_top});
    return 0;
}

// Services that may still use windows stop first, then the windows go, then the pens, brushes and
// fonts they drew with, and then the classes, since the platform refuses to unregister a class
// that still has windows. Handles are set to 0, so a second run skips what is gone.
void windows_teardown()
{
    auto& fs = frame_state;
    call_if(help_service.close_all);
    call_if(data_exchange_service.server_stop);
    splash_close();
    if (fs.mdi_client) plat_destroy_window(fs.mdi_client);
    if (fs.frame) plat_destroy_window(fs.frame);
    if (fs.tip_box) plat_destroy_window(fs.tip_box);  // the one popup without an owner
    fs.dialog_box = fs.compiled_dialog_box = fs.tip_box = 0;
    output_log_close();
    for (plat_hgdiobj* o : {&fs.fixed_font, &fs.variable_font, &fs.face_pen, &fs.face_brush,
                            &fs.highlight_pen, &fs.shadow_pen, &fs.text_pen, &fs.text_brush,
                            &fs.window_brush, &fs.graphic_brush, &fs.palette}) {
        if (*o) plat_delete_object(*o);
        *o = 0;
    }
    for (plat_hgdiobj& b : fs.command_bitmaps) {
        if (b) plat_delete_object(b);
        b = 0;
    }
    for (const char* name : kClassNames) plat_unregister_class(name);
    output_set_sink(nullptr);
    fs.frame = fs.mdi_client = fs.status_bar = 0;
}

void window_questions_install()
{
    fill_given(lens_file_ui_service,
               {.ask_yes_no_cancel =
                    [](int message, const char* text, int keep_work, int keep_files) {
                        return yes_no_cancel_box(message, keep_work, keep_files, text);
                    },
                .answer_was_nobodys = plat_message_box_taken_for_nobody});
    // keeping the changes writes the database, deleting a column loses it: with nobody to
    // answer, no
    fill_given(user_database_service,
               {.ask_yes_no_cancel = [](int message, const char* text, int keep_work) {
                   return yes_no_cancel_box(message, keep_work, 1, text);
               }});
}

// Puts the variables back without calling destroy or delete for the handles frame_state held. The
// output layer is detached before the sink is emptied, so it is not left working with blank
// entries.
void window_framework_reset()
{
    frame_switches = framework_switches{};
    frame_state = framework_state{};
    slot_being_created = 0;
    top_slot = -1;
    chosen_list_item = 0;
    held_strip_button = 0;
    modal_question = 0;
    pen_count = 1;
    window_slots_reset();
    text_windows_reset_all();
    output_set_sink(nullptr);
    frame_output_sink = output_sink{};
}
