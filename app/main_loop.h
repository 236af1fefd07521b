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

// Set while the pending command line runs (the window procedures defer cell edits and
// dialog clicks meanwhile).
extern int command_executing;

void main_loop(int show_command);
void set_wait_cursor(int on);
void default_window_layout();
// Carries out pending_action once, as the end of a turn of the main loop does.
void run_pending_action();
// Runs the pending line as a turn of the main loop does (history, abort keys, dialog mode).
void run_pending_line();
// A command string starts: a pending sheet-cell edit (action 106) is cancelled and the wait
// cursor shown.
void command_string_begin();
// Fills the run time's entries that the loop owns.
void main_loop_install();
