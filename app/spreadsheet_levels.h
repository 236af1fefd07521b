// Spreadsheet levels: a command registers a sheet (its callback, size and title) as a level;
// the main loop opens it after the command has returned, the callback fills the spreadsheet
// window through the output layer and lives on the events the sheet window sends. Up to 16
// levels are stacked; only the top one is shown, and closing it refills the one below.
#pragma once

#include <cstdint>
#include <string>

#include "output/sheet_cells.h"
#include "runtime/text_output.h"
#include "runtime/arguments.h"
#include "runtime/definitions.h"

constexpr int SHEET_LEVEL_MAX = 16;
constexpr int SHEET_HEAD_MAX = 9;
constexpr int SHEET_BUTTON_MAX = 4;
// Reported when a 17th level is asked for.

struct spreadsheet_level {
    std::int16_t rows;           // window height in lines; 0 is shown as 2
    std::int16_t heading_lines;  // frozen heading lines, 0..9
    std::int16_t button_count;
    std::int16_t draw_flag;  // frame every cell that is not a button
    std::int16_t mode;       // 1 sets condition flag 17 while shown
    std::uint32_t cursor_cell;
    std::uint32_t cursor_row;
    sheet_callback callback;
    std::uint32_t button_ids[SHEET_BUTTON_MAX];
    std::int32_t button_labels[SHEET_BUTTON_MAX];
    char title[48];
    // the prompt the level showed when another level opened over it; shown again when the
    // level is on top once more
    char prompt[256];
};

extern spreadsheet_level spreadsheet_levels[SHEET_LEVEL_MAX];
extern int sheet_depth;       // open levels
extern int sheet_fill_state;  // 0 idle, 1 first fill, 2 refill, 3 cursor set
extern int sheet_activate_start;
extern int sheet_callback_running;
extern int sheet_edit_prompt;

// The scratch arguments of a command whose arguments are edited in a sheet: 24 records with
// a text buffer each, and the command they belong to.
constexpr int SHEET_PROMPT_ARGS = 24;
struct sheet_prompt_arguments {
    value_record records[SHEET_PROMPT_ARGS];
    char texts[SHEET_PROMPT_ARGS][ARGUMENT_TEXT_SIZE];
    value_record* pointers[SHEET_PROMPT_ARGS];
    int command;
    int count;
};
extern sheet_prompt_arguments sheet_prompt_args;
// Reported when a prompted command's text does not fit its scratch buffer.

// Registers the next level; the main loop opens it (pending action 108). A 17th level is
// reported and not registered; the calls below then leave the full stack alone.
int spreadsheet_begin(sheet_callback callback, int rows, int mode);
// For the level being registered.
void spreadsheet_set_flag();
void spreadsheet_set_buttons(int n, const int* labels, const int* ids);
void spreadsheet_set_cursor(int cell, int row, int activate);
void spreadsheet_set_title(const char* title);
// For the open level.
int spreadsheet_set_columns(int n);  // heading lines, at most 9; gives the number taken
void spreadsheet_set_rows(int n);
void spreadsheet_close();             // after the callback returns (pending action 109)
int spreadsheet_close_levels(int n);  // n cut to the depth; 0 closes one
void end_spreadsheet();               // before a refill
int spreadsheet_end_output_block();   // the end of a fill; -62 after a ring overflow

// The main loop's steps and the sheet window's entry.
int spreadsheet_open_level();
void spreadsheet_close_level();
int spreadsheet_dispatch_event(sheet_event* event);
// Copies the current cell's value into the prompted argument it stands for.
void spreadsheet_cell_to_argument();
// The running command with its current arguments into the history and the command line;
// text: the regeneration prefix of a graphic window (not kept here).
void record_prompted_command(const char* text);
// Sends the close request (event 22) to the top level: its answer.
int spreadsheet_close_request();

// The open level is shown in the catalog preview's sheet area (sheet window type 4).
bool spreadsheet_in_preview();
// Ends the sheet shown in the catalog preview: the preview closes (its callback told) and the
// level is dropped without a close event; the level below keeps its cursor.
void spreadsheet_end_preview_sheet();
// The help context of the open sheet: -1 until its fill names one, or the negated help topic
// of the catalog preview it is shown in.
int spreadsheet_help_context();
void spreadsheet_help_context_set(int context);

const char* spreadsheet_level_title(int level);  // 1..depth
std::string spreadsheet_caption();

// Puts the sheet's members of an output sink in place: the help topic of the open sheet (-1
// while unset) and setting its topic and title.
void spreadsheet_fill_sink(output_sink& sink);

// Handler slot of the confirmation a command text of a sheet may ask for.
// Asks message -231 as an OK/Cancel question: 0 for OK, -9999 otherwise.
int confirm_cmd();

// Fills the level members of the spreadsheet service table, the sheet tables of the
// subsystems below (their sheets open their levels here) and installs confirm_cmd.
void spreadsheet_levels_install();
// Forgets every level (tests).
void spreadsheet_levels_reset();
