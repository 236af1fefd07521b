// The message line: one- and two-line messages shown in the prompt label under the command
// box, with a small horizontal scroll bar when a line is too wide; errors can raise a box.
#pragma once

#include <string>

// Slot whose prompt label receives the next message (0 normally; reset after each message).
extern int message_target_slot;

// Shows text of kind 0 (plain), 1 (information) or 2 (error: a box unless No_error_boxes is
// on); 0, or the answer of the box.
int message_window_show(int kind, const char* text);
// Ends a message or prompt shown for slot.
void prompt_label_clear(int slot);
// A scroll code of the message scroll bar (line left / line right).
void message_scroll(int code);

// The two lines being shown and the characters hidden at their left (tests).
const std::string& message_first_line();
const std::string& message_second_line();
int message_scroll_position();

// Puts the message line into the window framework's table and the run time's message hook;
// the hook that was there before (the console's) still receives every message.
void message_line_install();
