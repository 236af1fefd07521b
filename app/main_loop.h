// The program's message loop: the start phase (frame placement, splash, the first
// commands), then one turn per message that runs the pending command line between two
// window messages and carries out the pending action.
#pragma once

// Work done after the current message (codes 104 to 116 and above).
extern int pending_action;
// Status-bar texts: 16 rows of 128 characters, allocated when the loop starts.
extern char** status_texts;
extern int repeat_counter;
extern int edit_selection_request;
extern int compile_request;
extern int start_lens_flag;  // a lens is opened at start (set by start-up)

void main_loop(int show_command);
void set_wait_cursor(int on);
void default_window_layout();
void slot_move(int slot, int x, int y);
// Carries out pending_action once, as the end of a turn of the main loop does.
void run_pending_action();
// Runs the pending line as a turn of the main loop does (history, abort keys, dialog mode).
void run_pending_line();

// Services of the spreadsheet part (stand-ins when it is not linked).
int spreadsheet_open_level();
void spreadsheet_close_level();
int spreadsheet_dispatch_event();
void sheet_cell_event(int n);
void sheet_command(int a, int b);
int compile_source_file();
extern int sources_newer_flag;
