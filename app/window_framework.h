// The window framework of the program: the frame with its MDI client and status bar, the
// splash window, the window classes "ZizUvu_" + word with their procedures, the creation,
// placement and activation of the output windows, their contents (text areas, the command
// strip, list, slider and edit windows, graphic windows), the shell fonts, the pen palette,
// the owner-drawn strip buttons and the question boxes.
#pragma once

#include <cstdint>

#include "output/window_slots.h"
#include "platform/gdi.h"
#include "platform/window.h"

// Switches of the preferences the framework reads (kept by the preference code).
struct framework_switches {
    int show_menubar = 0;
    int show_status_bar = 1;
    int show_graphics_toolbar = 0;
    int slow_mouse_wheel = 0;
    int graphics_white_bkgnd = 0;
    int new_shell = 1;            // the system has the newer shell (no 3-D controls library)
    int frame_toolbar_armed = 1;  // armed by the start-up when it applies Show_toolbar
};
extern framework_switches frame_switches;

// Handles and metrics the framework keeps for the whole run.
struct framework_state {
    std::uintptr_t instance = 0;
    plat_hwnd frame = 0, mdi_client = 0, status_bar = 0, tooltips = 0;
    plat_hwnd splash = 0;
    plat_hgdiobj splash_bitmap = 0;
    std::uintptr_t splash_timer = 0;
    plat_hwnd dialog_box = 0, compiled_dialog_box = 0, tip_box = 0;  // popups kept for the dialogs
    plat_hwnd command_box = 0;  // combo box of the command strip (identifier 12)
    plat_hwnd caption_label = 0, message_scroll = 0;
    plat_hwnd command_buttons[3] = {};  // OK, Cancel, Help (16, 17, 18)
    plat_hgdiobj command_bitmaps[3] = {};
    int button_width = 0, button_height = 0;
    plat_hgdiobj fixed_font = 0, variable_font = 0;
    int fixed_height = 0, fixed_ascent = 0, fixed_x_width = 0, variable_height = 0;
    int one_line_height = 0;       // height of one-line controls
    int command_strip_height = 0;  // the strip's height value + 1
    int sheet_client_width = 0;
    const char* cursors[4] = {};  // arrow, hourglass, "CrossHair", "Gwzoom"
    char list_title[128] = {};    // message -96
    char log_path[300] = {}, font_file[300] = {};
    unsigned printf_message = 0;  // "WM_ZIZUVU_PRINTF"
    int menus_off = 0;
    int children_maximised = 0;
    // shared pens and brushes
    plat_hgdiobj face_pen = 0, face_brush = 0, null_brush = 0, null_pen = 0, black_brush = 0,
                 black_pen = 0;
    plat_hgdiobj highlight_pen = 0, shadow_pen = 0, text_pen = 0, text_brush = 0, window_brush = 0;
    plat_hgdiobj graphic_brush = 0;  // background of graphic windows: pen 0's colour
    plat_hgdiobj palette = 0;
    // state of the procedures
    int popup_focus_graphic = 0, popup_focus_list = 0;
    int wheel_lines = 0, wheel_text = 0, wheel_draw = 0, wheel_slider = 0;
    int command_from_sheet = 0;
    int list_dropped = 0;
};
extern framework_state frame_state;

// The output layer's sink of finished lines. register_window_classes fills the text-window
// members and installs it; the edit window and the command history fill their own members.
struct output_sink;
extern output_sink frame_output_sink;
// Adds "frame_output_sink.entry" to out for each entry that is empty in the sink as the
// framework installs it (with the text windows' and the sheets' members filled).
void frame_output_sink_empty(std::vector<std::string>& out);

// Window slot of a window from its user-data word (slot + 1), else the slot being created.
int slot_of_window(plat_hwnd hwnd);

// ---- frame, splash, classes (window_framework.cpp) ----
void create_main_window(const char* command_line, std::uintptr_t instance);
void splash_create(const char* class_name);
void splash_close();
void splash_paint(plat_hdc dc);
void splash_timer_proc(plat_hwnd, unsigned, std::uintptr_t, std::uint32_t);
int register_window_classes();
void windows_teardown();

// ---- procedures (window_procs.cpp) ----
plat_lresult frame_proc(plat_hwnd, unsigned, plat_wparam, plat_lparam);
plat_lresult text_area_proc(plat_hwnd, unsigned, plat_wparam, plat_lparam);
plat_lresult text_window_proc(plat_hwnd, unsigned, plat_wparam, plat_lparam);
plat_lresult edit_window_proc(plat_hwnd, unsigned, plat_wparam, plat_lparam);
plat_lresult gfx_window_proc(plat_hwnd, unsigned, plat_wparam, plat_lparam);
plat_lresult draw_area_proc(plat_hwnd, unsigned, plat_wparam, plat_lparam);
plat_lresult gfx_strip_proc(plat_hwnd, unsigned, plat_wparam, plat_lparam);
plat_lresult list_window_proc(plat_hwnd, unsigned, plat_wparam, plat_lparam);
plat_lresult gfx_text_proc(plat_hwnd, unsigned, plat_wparam, plat_lparam);
plat_lresult slider_window_proc(plat_hwnd, unsigned, plat_wparam, plat_lparam);
plat_lresult command_area_proc(plat_hwnd, unsigned, plat_wparam, plat_lparam);
plat_lresult splash_proc(plat_hwnd, unsigned, plat_wparam, plat_lparam);
plat_lresult command_edit_subclass(plat_hwnd, unsigned, plat_wparam, plat_lparam);
void rubber_band_draw(plat_hwnd window);
void rubber_band_zoom();
// Puts command_edit_subclass in front of the command box's edit field.
void command_edit_install(plat_hwnd edit);
// Wheel throttling: true when this wheel message of the family acts.
bool wheel_throttle(int* counter, bool throttle);

// ---- output windows (output_windows.cpp) ----
extern int slot_being_created;
extern int top_slot;
extern int chosen_list_item;
void create_output_window(int slot, const char* title);
void window_slot_placement(int slot, int* x, int* y, int* w, int* h, int* word1, int* word2,
                           int* reversed_background);
void window_slot_set_placement(int slot, int x, int y, int w, int h, int word1, int word2,
                               int reversed_background);
void bring_slot_to_top(int slot);
void sheet_window_show(int rows, int mode);
void sheet_window_size(int rows, int mode);
void sheet_window_hide();
void list_item_choose(int n, int by_index, int execute);
void list_choice_clear();
void list_window_key(int key);

// ---- palette, pens, strip buttons, boxes (palette.cpp) ----
extern plat_colour pen_colours[256];
extern int pen_count;       // highest defined pen number
extern int modal_question;  // set while a yes/no/cancel box is open
extern plat_hwnd held_strip_button;
void palette_build();
void pen_rgb(int pen, int* r, int* g, int* b);
void draw_strip_button(plat_hwnd button, int state, plat_hdc dc, int enabled_mode);
void strip_button_release();
// Asks message `message` (its arguments follow `keep_files`) with Yes, No and Cancel: 0 yes,
// 1 no, -9999 cancel. `keep_work` (0, 1 or -9999) is the default button, which Enter gives:
// the answer that keeps the user's work. `keep_files` (1 or -9999, or 0 where it is
// keep_work) is the answer that the end of input and a run without anyone to answer give:
// the one that leaves every file as it is.
int yes_no_cancel_box(int message, int keep_work, int keep_files, ...);
// The lens files' and the user database's yes/no/cancel questions are asked with this box.
void window_questions_install();
int ok_cancel_box(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Result of show_context_help when the context has no help.
int show_context_help(int help_id);

// ---- window contents (window_contents.cpp) ----
plat_hgdiobj font_load(const char* role, int default_stock_font);
plat_hwnd strip_create(plat_hwnd parent, int id);
plat_hwnd label_create(plat_hwnd parent, const char* text, plat_hgdiobj font);
int text_window_create(int slot, int capacity, int rows, int columns);
int command_strip_create();
void list_window_create();
void list_window_fill(int show);
int gfx_window_create(int slot);
int slider_window_create(int slot);
void slider_row_create(int slot, int row);
// Handles of a slider row of the slider window (all 0 before the window is created).
struct slider_row_handles {
    plat_hwnd strip, name_label, value_label, third_label, value_bar, updown;
};
// The handles of row 0..31, or null.
const slider_row_handles* slider_row(int row);
int edit_window_create(int slot);

// Returns the framework to its start state (tests; the platform layer is reset separately).
void window_framework_reset();
