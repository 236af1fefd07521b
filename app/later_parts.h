// Functions of later parts of the system that the window framework calls. Each has a
// stand-in here (weak, so the real one replaces it when it is linked in): services that
// answer return LATER_PART_NOT_AVAILABLE, the others do nothing or the least that keeps the
// framework usable (the command box text, the slider busy flag).
#pragma once

#include <cstdint>

#include "app/command_line.h"  // the command line and focus target
#include "app/main_loop.h"     // pending_action
#include "platform/window.h"

constexpr int LATER_PART_NOT_AVAILABLE = -9998;

extern int slider_busy;        // set while a slider's callback runs
extern int command_executing;  // set while a command line runs

// message window and graphic-window mouse
int message_window_show(int kind, const char* text);
void prompt_label_clear(int slot);
void message_scroll(int code);
int gr_mouse_event(int n, unsigned message, plat_wparam keys, plat_lparam point);
// command line and focus
void command_ok();
// menus, toolbars, status bar
plat_hmenu menu_bar_create(const char* list_name, plat_hwnd window, int is_frame);
int run_menu_command(const char* text);
const char* menu_command_text(int index);    // command text of frame menu identifier index + 1
const char* edit_menu_command_text(int id);  // command text of an edit window menu identifier
void menu_states_update(int enabled);
int toolbar_build(int slot);
const char* toolbar_tip_text(int index, int enabled);
void status_bar_update();
int status_bar_hook_call();
// graphic windows
int gr_context_create(int slot, int width, int height);
void gr_window_paint(int slot);
void gr_window_resized(int slot);
void gr_window_scroll(int slot, unsigned message, plat_wparam wparam, plat_lparam lparam);
int gr_window_close(int slot);
int gr_window_zoom(int slot);  // zoom of the view, 1000 = none
void gr_window_zoom_by(int slot, double factor);
int gr_window_reversed_background(int slot);
void gr_window_set_reversed_background(int slot, int on);
int select_output_window(int n, int x, int y, int w, int h);
void catalog_view_click(int x, int y);
// text, sheet and list mouse and keys
void text_window_mouse(int type, plat_wparam keys, plat_lparam point, unsigned message);
void sheet_mouse(int type, plat_wparam keys, plat_lparam point, unsigned message);
void sheet_arrow_key(int key);
void list_window_mouse(plat_hwnd window, plat_wparam keys, plat_lparam point, unsigned message);
void sheet_cell_edit_cancel();
int sheet_cell_editing();
// sliders
void slider_scroll(int row, int code, int pos);
void slider_show_value(int row);
void slider_clear_all();
// dialogs and help
plat_lresult command_dialog_proc(plat_hwnd, unsigned, plat_wparam, plat_lparam);
plat_lresult compiled_dialog_proc(plat_hwnd, unsigned, plat_wparam, plat_lparam);
plat_lresult tip_of_day_proc(plat_hwnd, unsigned, plat_wparam, plat_lparam);
int show_help(int kind, int id);
int help_context_of_command(int command);
void help_close_all();
void dde_server_stop();
// edit window output
void output_log_close();
