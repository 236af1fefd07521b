// Recording of a rewritten command in the command history. Commands that rewrite their own
// command number and arguments before they run (a combined listing that becomes one of its
// parts, say) record the rewritten form so that the history holds the command that really
// ran. The history belongs to the application, linked above the optics code that calls
// this; the application fills the table with its install call.
#pragma once

#include <string>
#include <vector>

struct command_record_services {
    // Rebuilds the text of the running command from current_command and its arguments and
    // makes it the pending history line when a line is pending. Null: nothing is recorded.
    void (*record_current_command)() = nullptr;
    // The count of prompted answers that may still be appended to the typed line's history
    // text: step > 0 grows it while it is not negative, step < 0 makes it -1 (no appending).
    // Null: no answer is appended.
    void (*append_counter)(int step) = nullptr;
};
extern command_record_services command_record_service;
// Adds "command_record.<entry>" to out for every empty entry.
void command_record_services_empty(std::vector<std::string>& out);

// Records the running command through the table (nothing while it is empty).
void history_record_current_command();
// Counts a call's omitted arguments for the history through the table.
void history_append_count(int step);
