// The tip of the day: one line of the tips file per opening, the counter that carries the
// sequence from one run to the next, and the Show_tips_at_startup check box.
#pragma once

#include <string>
#include <vector>

// The tips file in the root's help folder.
std::string tips_file_path();
// Every line of the file that is not empty is a tip (a line longer than 8191 characters
// counts as several). 0, or msg_no_tip when the file cannot be opened or holds none.
int tips_read(const std::string& path, std::vector<std::string>& tips);
// The tip to show from tip_counter, which moves on: the counter's tip, or the first when the
// counter is past the count; -1 without tips.
int tip_pick(int count);

// The window's state between opening and closing: the tip shown and the check box.
struct tip_window_state {
    std::vector<std::string> tips;
    int current = -1;
    bool checked = false;
    bool checked_at_open = false;
    bool at_startup = false;
};
extern tip_window_state tip_window;

// Opens the window (at_startup: by the main loop); 0 or msg_no_tip. The console has no window:
// the tip (or, from the command, the message that there is none) goes to standard error and
// the window closes at once.
int tip_window_open(bool at_startup);
// The next tip (the Next button).
void tip_window_next();
// Closes it: a check box changed since the opening switches Show_tips_at_startup.
void tip_window_close();

// The window procedure of the tip window (open message WM_USER, wParam 1 at start-up).
void tip_of_day_install();
