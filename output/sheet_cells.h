// Spreadsheet cells: every line_attribute field of a sheet line is a cell. The item code
// carries the callback's item number (bits 0-10), the cell kind (bits 11-14) and a greyed mark
// (bit 15). This header holds the cell kinds, the event record a sheet callback receives, the
// state of the current, pending and hit cells, and the formatting, parsing and stepping of
// cell values.
#pragma once

#include <vector>

#include <cstdint>
#include <string>

#include "platform/window.h"

// Cell kinds (item code & SHEET_KIND_MASK).
constexpr int SHEET_KIND_MASK = 0x7800;
constexpr int SHEET_GREYED = 0x8000;
constexpr int SHEET_ITEM_MASK = 0x07FF;
enum : int {
    CELL_NUMBER = 0x0000,
    CELL_TEXT = 0x0800,
    CELL_LINE_NUMBER = 0x1000,  // a number edited in the command line
    CELL_TEXT_2 = 0x1800,
    CELL_RADIO_OFF = 0x2000,
    CELL_RADIO_ON = 0x3000,
    CELL_CLICK_NUMBER = 0x4000,  // a number whose editing starts on a click
    CELL_CLICK_TEXT = 0x4800,
    CELL_LABEL = 0x5000,  // at column 0: a row label that selects its row
    CELL_BUTTON = 0x6000,
    CELL_ROW_RANGE = 0x6800,
    CELL_BUTTON_BLANKED = 0x7000,
};
// Value of the first field of a line that ends a row range.
constexpr int SHEET_RANGE_END = 0x3FFF;

// Value kinds of a current cell.
enum : int { VALUE_NONE = 0, VALUE_INT = 1, VALUE_DOUBLE = 2, VALUE_TEXT = 3 };

// The event record a sheet callback receives.
struct sheet_event {
    std::int32_t item_code;  // without the kind bits
    std::int32_t first_row;
    std::int32_t last_row;        // -1: a range runs to the end of the table
    std::int32_t argument_index;  // argument of the prompted command, else -1
    std::int32_t value_kind;      // 1 int, 2 double, 3 text
    std::int32_t sub_code;
    std::int32_t row_count;  // rows of a range, 0 for a single cell
    std::int32_t event_code;
    union {
        std::int32_t i;
        double d;
        const char* text;
    } value;
};
using sheet_callback = int (*)(sheet_event* event);

// Event codes a callback receives.
enum : int {
    SHEET_CELL_CURRENT = 3,
    SHEET_HAND_BACK = 4,
    SHEET_VALUE_CHANGED = 5,
    SHEET_COMMAND_LINE = 6,
    SHEET_CLOSE = 7,
    SHEET_FILL = 8,
    SHEET_LINE_DOWN = 9,
    SHEET_LINE_UP = 10,
    SHEET_LINE_EDIT = 11,
    SHEET_PROMPTED_CLOSE = 19,
    SHEET_CLOSE_REQUEST = 22,
};
// Entries of sheet_cell_event beside the event codes: the current cell entered (a return,
// or a click that hands an edited value back), a line typed while a cell is current, and a
// close (SHEET_CLOSE_ENTRY + close kind + 1). They are also the main loop's pending actions
// that run them.
enum : int { SHEET_ENTER_CELL = 106, SHEET_ENTER_LINE = 107 };
constexpr int SHEET_CLOSE_ENTRY = 0x1000;
// Row commands (some of them), posted by sheet_command, that a callback receives as event codes; insert,
// group and scale take their argument (before/after, the group kind, the scale event) in
// sub_code.
enum : int {
    SHEET_ROW_INSERT = 1,
    SHEET_ROW_DELETE = 2,
    SHEET_ROW_REVERSE = 12,
    SHEET_ROW_CUT = 13,
    SHEET_ROW_COPY = 14,
    SHEET_ROW_PASTE = 15,
    SHEET_ROW_CATALOG = 17,
    SHEET_ROW_FILE = 18,
    SHEET_ROW_GROUP = 20,
    SHEET_ROW_SCALE = 23,
};
// Close kinds (sub-code of SHEET_CLOSE).
enum : int { SHEET_CLOSED = 0, SHEET_CLOSE_ABANDONED = -1, SHEET_COVERED = 1 };

// Longest text a cell edit holds (without its closing zero).
constexpr int SHEET_TEXT_MAX = 255;

// One cell: the current cell, the pending cell (current next) and the cell under the last
// click.
struct sheet_cell_state {
    union {
        double d;
        std::int32_t i;
    } saved_value, cell_value;
    const char* cell_text;  // into the record's text ring at the cell's first column
    int item_code;          // with the kind bits; 0 no cell
    int value_field;
    int cell_line;
    int screen_row;
    int cell_first;
    int cell_end;
    int caret_column;
    int modified;  // 0 unchanged, 1 typed or stepped, 2 through events 9-11
    int cell_width;
    int decimals;
    int value_kind;
    int number_style;  // 1 exponent, 2 fixed, 0 left to format_real
    int click_modifier;
    int in_head;
};

// What parsing found besides the value: the place value of the caret digit and whether the
// caret stands in the exponent. Kept per current cell.
struct sheet_step_state {
    int caret_mode = 0;  // 1 place the caret anew; -1 keep it (off "e" and "."); 0 leave it
    int place_int = 0;
    double place_double = 0.0;
    int in_exponent = 0;
    int first_step = 1;  // the next step is the first since the cell was entered
};

extern sheet_cell_state current_cell, pending_cell, hit_cell;
extern sheet_step_state sheet_step;

// Reads the cell's text (cell_width characters) and finds its value kind and value; the
// place value of the caret digit goes into sheet_step. zero_right: the digits right of the
// caret become 0 (the first step of a double).
void sheet_parse_cell(sheet_cell_state& cell, const char* text, int zero_right);
// Writes the cell's value as cell_width characters into out (size > cell_width), moving the
// caret as the caret mode says; text cells take edit_text.
void sheet_format_cell(sheet_cell_state& cell, char* out, const char* edit_text);
// Steps the value for Up (38) or Down (40) while editing in the cell: 0 done, -1 refused.
// text is the cell's current text (cell_width characters); the new text goes into out.
int sheet_spin_value(sheet_cell_state& cell, int key, const char* text, char* out);

// ---- the current cell and its events (sheet_events.cpp) ----

// The spreadsheet levels above this layer: the events of the sheet window go there.
struct sheet_level_services {
    // Hands an event to the top level's callback: its result. Null: 0 (no sheet is open).
    int (*dispatch_event)(sheet_event* event) = nullptr;
    // The cursor of the top level (its saved cell and row). Null: no cursor (0, 0).
    void (*level_cursor)(int* cell, int* row) = nullptr;
    // Asks the main loop for action code after the current message. Null: nothing.
    void (*post_action)(int code) = nullptr;
    // The main loop's pending action. Null: 0.
    int (*pending_action)() = nullptr;
    // After a failed callback: the edited value goes back into the prompted argument the
    // current cell stands for. Null: nothing.
    void (*cell_to_argument)() = nullptr;
    // The text of argument k of the command being prompted (int "%d", double in full, text as
    // it is). Null: empty.
    void (*argument_text)(int k, char* out, int size) = nullptr;
    // Shows a text in the command box (the text a cell gives for editing). Null: nothing.
    void (*set_command_text)(const char* text) = nullptr;
    // Opens the sheet's popup menu at a point of the spreadsheet window. Null: nothing.
    void (*popup)(int x, int y) = nullptr;
    // Whether the open level asks for cell frames. Null: no frames.
    int (*draw_flag)() = nullptr;
};
extern sheet_level_services sheet_level_service;
// Adds "sheet_level_service.entry" to out for each empty entry.
void sheet_level_services_empty(std::vector<std::string>& out);

extern int sheet_callback_running;    // set while a callback runs: events are ignored
extern int sheet_activate_start;      // act on a row-range starting cell at once
extern int sheet_edit_state;          // -1 none, 0 current, 1 editing in the cell, 2 in the line
extern int sheet_reported_cell;       // item code of the cell being reported, 0 none
extern char sheet_command_text[256];  // the text a callback puts into the command box
extern char sheet_edit_text[256];
extern int sheet_posted_code, sheet_posted_argument;

// Which record: a window type (3, 4), or 9999 for the frozen head lines.
constexpr int SHEET_HEAD = 9999;
// Fills cell from the fields of storage slot `slot` of a record: mode 0 the field holding
// column, mode > 0 the first field starting at or right of it, mode < 0 the last one ending at
// or left of it; greyed fields are passed over. 1 found, 0 none.
int text_window_field_at(sheet_cell_state& cell, int which, int slot, int column, int mode);
// Finds the field with cell's item code and value (head lines first): 1 found, 0 not.
int text_window_find_field(sheet_cell_state& cell);
// The next cell from the current one for an arrow key (37-40) into pending_cell: 1 or 0.
int sheet_find_cell(int key, int which);
int sheet_key_move(int key);
// Makes pending_cell current (mode 0 only copies; > 0 then starts the follow-up).
void sheet_take_pending_cell(int mode);
// The current cell's value kind, value and saved value are read from its text; 1 when a
// row-range starting cell acted at once instead.
int sheet_enter_current();
// The text of the current cell in its record (null without one), and writing a new text.
char* sheet_cell_text(const sheet_cell_state& cell);
void sheet_store_cell_text(const sheet_cell_state& cell, const char* text);
// Formats the current cell's value into its text.
void sheet_format_current();
// The central routine: entry n (SHEET_CELL_CURRENT, SHEET_LINE_DOWN/UP/EDIT, SHEET_ENTER_CELL,
// SHEET_ENTER_LINE, SHEET_FILL, SHEET_CLOSE_ENTRY + close kind + 1).
void sheet_cell_event(int n);
// Posts sheet command code with argument (pending action 112); code 0 runs the posted one.
void sheet_command(int code, int argument);
// Enters (> 0), leaves (0) or cancels (-1) editing of the current cell.
void sheet_edit_mode(int mode);
// Moves the current cell for an arrow key.
void sheet_arrow_key(int key);
// After the fill of a level (fill state 1 the first fill, 2 a plain refill, 3 after the
// level's cursor was set): puts the cursor on the level's saved cell (first fill: the first
// editable cell when it is gone); a plain refill keeps the current cell where it is.
void sheet_fill_finish(int fill_state);
// Forgets the current, pending and hit cells and the edit state (a sheet is closed).
void sheet_cells_reset();
// Puts the sheet's members of the text window calls in place.
void sheet_calls_install();
// A click: the hit cell becomes current; a cell without a value, or a click-edited cell
// clicked again, is handed to the callback (modifier 1 Shift or Ctrl, 3 a right click).
void sheet_begin_edit(int modifier);
void sheet_click_cell(int modifier);
// The cell at a line of the sheet as shown (head lines first) and a text column: 1 found.
int sheet_hit_text(int row, int column, sheet_cell_state& cell);
void sheet_click_at(int row, int column, int modifier, int right);
// A right press at x, y of sheet window type (hit: hit_cell holds the cell under it): a push
// button outside row-range mode is clicked; in the spreadsheet window of a mode-1 level any
// other cell that is no row item is made current (outside row-range mode) and the sheet's
// popup opens at the point; elsewhere row-range mode ends.
void sheet_right_press(int type, int x, int y, bool hit);
// The sheet's lines as text, head lines first, the current cell between "[" and "]".
std::string sheet_render();

// ---- painting, hit test and mouse (sheet_paint.cpp) ----

// Paints line `slot` of the current record with its row top at y; draw_cell >= 0 also draws
// the current cell when it is on the line.
void sheet_paint_line(int y, int slot, int draw_cell);
// The same for a given record (a window type, or SHEET_HEAD).
void sheet_paint_record_line(int which, int y, int slot, int draw_cell);
// The cell under a point of the sheet window: 1 found (cell filled), 0 none.
int sheet_hit_test(int x, int y, sheet_cell_state& cell);
int sheet_hit_gap(sheet_cell_state& cell, int which, int slot, int column);
// Mouse and forwarded key messages of the sheet windows.
void sheet_mouse(int type, plat_wparam keys, plat_lparam point, unsigned message);
void sheet_paint_install();

// ---- row ranges (sheet_events.cpp) ----

// Moves the range's far end n lines from the current cell: 0, or -1 when that line is no row
// of the item (n 0 takes the current row).
int sheet_row_step(int n);
// Lines the range may grow in a direction to the next row of its item, 0 none.
int sheet_extend_rows(int direction);
// The row fields of an event from the range.
void sheet_event_rows(sheet_event& e);
// The signed count of the selected range (0 outside row-range mode).
int sheet_range_count();
void sheet_end_row_select();
void sheet_range_key(int key);
