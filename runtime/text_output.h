// Text output layer: every printed line of the system is assembled here (column escapes,
// field attributes, the fixed number formats), numbers printed to a text window are kept in
// that window's output-value ring, lines are copied to the output log, and each finished line
// is handed to the window that is the current output target through one sink.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Output targets (values of output_slot).
enum : int {
    OUTPUT_CATALOG_LIST = 0,  // list area of the catalog preview window
    OUTPUT_TEXT_1 = 1,
    OUTPUT_TEXT_2 = 2,
    OUTPUT_SPREADSHEET = 3,
    OUTPUT_CATALOG_SHEET = 4,
    OUTPUT_EDIT_WINDOW = 5,
};

// Where finished lines go. The window layer installs its functions with output_set_sink; a
// null member (or no sink at all) simply drops that kind of output, so the run time works
// without windows. The attribute bytes are the line's line_attribute records, 6 bytes each.
struct output_sink {
    // Stores a finished line in the text-like window of type `slot` (0..4).
    void (*add_line)(int slot, int attribute_bytes, const char* line,
                     const unsigned char* attributes) = nullptr;
    // Characters per line of window type `slot` (0..4), from its text window record.
    int (*line_width)(int slot) = nullptr;
    // Writes text into the edit window; newline 1 ends it with a line break.
    void (*edit_write)(const char* text, int newline) = nullptr;
    // Empties the edit window and makes it the output target (mode as the edit window defines).
    void (*edit_output_begin)(int mode) = nullptr;
    // Ends a block of output (edit window or sheet) and gives its result.
    int (*end_output_block)() = nullptr;
    // The command line being run (the history's next slot), echoed before its first output.
    const char* (*running_command_line)() = nullptr;
    // Help topic of the open spreadsheet (-1 while unset), and setting its topic and title.
    int (*sheet_help_topic)() = nullptr;
    void (*sheet_set_context)(int topic, const char* title) = nullptr;
};

void output_set_sink(const output_sink* sink);  // null removes the sink

// Target and switches. output_slot and active_text_window are set by the window layer; the
// run-time-ready switch (runtime_ready) lives with the definitions.
extern int output_slot;             // 0..5, see the enum above
extern int active_text_window;      // 1 or 2: the text window whose ring follows the output
extern int echo_pending;            // set by the command line when a typed command starts
extern char edit_window_file[260];  // file name kept by print_text_file for the edit window
// Every text printed counts here, whatever its target and whether it is shown: a computation
// run where its output cannot be shown (a forked worker) tells by it that it printed.
extern unsigned long output_texts_printed;

// Flag preferences read by the layer; the preference code keeps them up to date.
struct output_preferences {
    int output_text = 1;    // Output_text: show output in the text windows
    int output_log = 0;     // Output_log: copy text-window lines to the log file
    int output_echo = 0;    // Output_echo: echo typed commands
    int print_zero = 0;     // Print_zero: zero shown as "0.0"
    int trim_numeric = 0;   // Trim_numeric_output: trailing zeros blanked
    int five_place = 0;     // Five_place_numeric_output
    int output_switch = 1;  // preference 37, off while lens files are read or written
};
extern output_preferences output_prefs;

// The output log: opened and closed by the preference code.
extern FILE* output_log_file;
extern char output_log_name[260];
// Closes the output log (the program's tear-down): what was written stays on disk whole.
void output_log_close();

// Sizes of the line and its attributes.
constexpr int OUTPUT_LINE_MAX = 1024;        // longest line the layer assembles
constexpr int LINE_ATTRIBUTE_MAX = 240;      // attribute bytes of one line
constexpr int LINE_ATTRIBUTE_LINK_MAX = 60;  // links and numbers stop here
constexpr int LINE_ATTRIBUTE_SIZE = 6;

// Attribute codes.
constexpr int ATTR_CHOICE = 0x2000;
constexpr int ATTR_CHOICE_SELECTED = 0x3000;
constexpr int ATTR_LINK = 0x4000;
constexpr int ATTR_LINK_NEGATIVE = 0x4001;
constexpr int ATTR_ROW_TABLE = 0x6000;
constexpr int ATTR_COMMAND_TEXT = 0x8000;

// Printing: everything appends to the current line; nothing is shown until the line ends.
void print_text(const char* text);
void print_line(const char* text);
// Prints text as it stands: a backslash in it is a character, not a column or colour code
// (texts from files and users).
void print_text_plain(const char* text);
void print_newline();
void print_blanks(int n);
void print_int(int n);
void print_formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
// printf's "%<width>.<decimals>f" of value, or "% <width>.<decimals>f" with blank_sign (a
// blank in place of the sign of a value that has none), through format_fixed.
void print_fixed(double value, int width, int decimals, bool blank_sign);
void print_padded(const char* text, int width, int right);
// Copies a file into the current output (to_edit 0), into the edit window in place of its
// text (1) or after the caret's line (2); 0, -7 (cannot open), -8 (read error) or -9998 (no
// plain file, the message formatted). The abort key stops a long file.
// Message of a file to type that is no plain file (its path).
int print_text_file(const char* path, int to_edit);
// Prints the labels of the current list in columns (width and indent <= 0: 80 / columns
// wide, centred); forgets the selected list number.
void print_list_columns(int columns, int width, int indent);
void print_choice_item(int id, int value, int selected, int message);
void print_choice_item_text(int id, int value, int group, int selected, const char* text);

// Sets the open spreadsheet's title (message title_message) and help topic (topic > 0: 0,
// the command's own topic; 0: 8191, none; < 0: -topic) while its topic is still unset.
void set_sheet_context(int topic, int title_message);

// Target width of slot: the window's width for 0..4, 0 otherwise, 128 before the run time is ready.
int output_line_width(int slot);
// Finishes a pending line when the output target has changed since the last output.
void output_sync();

// Numbers.
// printf's "%<width>.<decimals>f" of value into out (capacity bytes with the terminator): its
// length, or -1 when it does not fit or width or decimals is negative. Through to_chars, which
// gives the same correctly rounded digits several times faster (tables format thousands).
int format_fixed(char* out, int capacity, double value, int width, int decimals);
const char* format_real(double value, int mode, int style);
void print_real(double value);
void print_real_styled(double value, int mode, int style, int record);
void outbuf_record(double value);

// Attributes of the line being built.
void set_line_attribute(int code, int value);
// Prints text as one span under attribute (code, value).
void print_attributed_text(unsigned code, int value, const char* text);

// Makes print_command_text print through this layer (the run time's start-up calls it).
void text_output_print_command_texts();

// Output-value ring of the two text windows: 1999 rows of 10 doubles each.
constexpr int OUTBUF_ROWS = 1999;
constexpr int OUTBUF_COLUMNS = 10;
void outbuf_append(int n, int m, double value);
double outbuf_value(int row, int column);  // row 1..1999 from the block start, column 1..10
// The value a printed number's field names in text window 1 or 2: ring row 0..1998 (the
// field's item code - 1), column 0..9 (its value); 0 outside.
double outbuf_value_at(int window, int ring_row, int column);
// Ring row where the current block of text window 1 or 2 starts.
int outbuf_block_start(int window);
void outbuf_mark(int restore);
int outbuf_value_cmd();  // handler slot 12
int outbuf_count_cmd();  // handler slot 13

// Recorded lines, so that a sheet can hand again the lines it printed before when what they
// are made of did not change. output_record_begin starts keeping every line ended for the
// current target in *into (emptied first); false, and nothing is kept, unless the target is
// a sheet or list and the current line is empty. output_record_end stops and tells whether
// the recording is whole: every line went to that target and none is left unfinished.
// output_replay hands the recorded lines to the current target exactly as printing them again
// would; false, and nothing is done, unless the current line is empty.
bool output_record_begin(std::string* into);
bool output_record_end();
bool output_replay(const std::string& recorded);

// Read-only view of the layer's state, for the window layer and tests.
struct output_line_view {
    const char* text;
    int length;
    const unsigned char* attributes;
    int attribute_bytes;
    int attribute_open;
};
output_line_view output_current_line();
struct outbuf_window_state {
    int block_start;
    int current_row;
    int rows_recorded;
    int column;  // -1 when no number was recorded on the current line
};
outbuf_window_state outbuf_state(int window);  // window 1 or 2

// Clears the line, the attributes, the rings and the counters (start-up and tests).
void text_output_reset();
