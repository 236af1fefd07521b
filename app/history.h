// The command history: the last 40 command lines in a ring, mirrored newest first in the
// drop-down list of the command box, browsed with the history keys. Also the argument
// prompt of the command line with its local message loop, and the prompt labels.
#pragma once

#include <string>

constexpr int HISTORY_SIZE = 40;
constexpr int HISTORY_LINE = 256;

struct command_history_ring {
    char entries[HISTORY_SIZE][HISTORY_LINE];
    int first;  // oldest entry
    int count;  // 0..40
};
extern command_history_ring command_history;
extern int history_cursor;                      // entry shown while browsing, -1 otherwise
extern int history_append_counter;              // prompt answers still appended to the pending line
extern char prompt_answer[HISTORY_LINE];        // answer of a prompt; also the saved typing
extern int prompt_label_state;                  // 1 refresh, -1 shows the current prompt, 0 default
extern char current_prompt_text[HISTORY_LINE];  // shown whole in the prompt label
extern int command_prompt_state;                // 0 none, >0 waiting, <0 being ended
extern int prompt_result;                       // 0 answered, -9999 cancelled

char* history_next_slot();
// Keeps the entry that the next slot overwrites when the ring is full (queue_command_line),
// and puts it back when the line is not stored.
void history_keep_overwritten();
void history_restore_overwritten();
// The queued line does not go into History (a value typed into a sheet cell).
void history_forget_pending();
void history_commit();
void history_replace_last(const char* text);
void history_drop_last();
void history_previous();
void history_next();
void history_append_argument(const char* text, int comma);
// Newest entry k = 0, older ones after it; null past the oldest.
const char* history_entry(int k);
void history_reset();

char* str_trim_quotes(char* text);

// The running command as a command line: its name (the short form while the preference
// Cmd_history_aliases is on, else the long form) and its arguments from index first on.
// Defaulted arguments are left out; an argument whose symbol defaults to nothing ends the
// line, unless every_given asks for every argument that was given (a line that must run
// again as it ran); a value of a list that must match is written as its item's key ("*" when
// no item has it). Returns the number of arguments of the command.
int format_command_line(std::string& out, int first, bool every_given = false);
// An item name as a command line writes it: the key between '{' and '}' (or the whole name),
// lower-cased, in double quotes unless it is a plain word.
std::string list_item_word(const char* name);
// Makes the running command, with its arguments as they now stand, the pending history
// line when a line is pending; a command that rewrote itself is recorded as it ran.
void history_record_running_command();
// Connects the run time's command recording (runtime/command_record.h) to the history.
void history_install_services();

int prompt_argument_loop(const char* prompt, char* answer, const char* default_text, int flags);
void prompt_text_set(const char* text);
void prompt_label_reset();
void prompt_label_show_current();
// Shows the prompt of an active prompt in the prompt label and counts it (the command-line
// prompt state counts the prompts shown while one is active); the text becomes the current
// prompt text in every case. Null does nothing.
void prompt_show(const char* text);
// The prompt label holds a prompt: it shows the text, which is echoed into the text window
// while Output_echo is on and fewer than three prompts were shown.
void prompt_label_set(const char* text);
// Marks the entries of the current list by the options of a window (which 2: the current
// text window, 3: the current graphic window, else the frame): the sixth character of each
// label becomes '*' when the entry's value is a nonzero number equal in magnitude to one of
// the window's eight option bytes, else '~'. Labels shorter than six characters are left.
void window_option_marks(int which);

int history_cmd();
