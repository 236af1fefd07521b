// Keyboard routing and the command line: the key filter that decides where a key goes, the
// command box editing keys, Enter and Esc, and the pending line that the main loop runs.
#pragma once

#include <string>

#include "output/text_window.h"  // sheet_move_cell
#include "platform/window.h"

extern plat_msg loop_msg;         // the message being routed (main loop and prompt loops)
extern const char* pending_line;  // next line to run, null when none
extern int pending_flag;          // 1 queued, -1 echoed, 0 none
extern bool pending_typed;        // the pending line is what the user typed (kept as typed)
extern plat_hwnd focus_target;    // window that gets typed keys and the focus after a command
extern int input_block;           // >0 drops all input, <0 drops mouse moves
extern int input_mode;            // 3 spreadsheet, 4 catalog preview takes the input

void key_filter();
// Drops pending key messages; -9999 when one was the release of Esc. Installed as the
// run time's poll_abort_key.
int command_line_poll_abort();
int message_input_class(unsigned message);
void set_focus_target(plat_hwnd window);
void command_line_enter();
void command_line_escape();
void command_line_sheet_key(int key);
int command_box_key(int key);
int command_caret_step(int key);
void queue_command_line(const char* text);
void command_line_set_text(const char* text);
void command_line_clear();
void command_box_echo_request();
extern int sheet_echo_requested;

// Text of the command box, and the caret's position in it (0 without a box).
std::string command_box_text();
int command_box_caret();
// Raises the command area when it is not the topmost window.
void command_area_raise();
