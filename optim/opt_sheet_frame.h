// What the optimiser's list sheets (field points, spot-diagram sets) and the interferogram
// editors share: the spreadsheet layer above them, the lens checkpoint a sheet keeps while
// it is open, and the rows an event's range covers.
#pragma once

#include <string>
#include <vector>

#include "output/sheet_cells.h"

// Row events of a list sheet (the cell events are those of output/sheet_cells.h).
namespace opt_sheet_event {
enum : int { insert = 1, remove = 2, reverse = 12, cut = 13, copy = 14, paste = 15 };
}

// The spreadsheet layer. Null entries: no sheet opens (the opening commands answer that the
// sheet is not available) and the fill calls do nothing.
struct opt_sheet_services {
    // Registers a new sheet level with its callback, height and mode; 0 or an error.
    int (*begin)(sheet_callback callback, int rows, int mode) = nullptr;
    // The level being registered shows its frame flag. Null: nothing.
    void (*set_flag)() = nullptr;
    // The starting cell of the level being registered. Null: nothing.
    void (*set_cursor)(int cell, int row, int activate) = nullptr;
    // Frozen heading lines of the open level. Null: nothing.
    int (*set_columns)(int n) = nullptr;
    // Closes the open level after its callback has returned. Null: nothing.
    void (*close)() = nullptr;
    // Empties the open level before it is printed again. Null: nothing.
    void (*end_spreadsheet)() = nullptr;
    // Ends a fill of the open level; 0 or a negative message number. Null: 0.
    int (*end_output_block)() = nullptr;
    // The sheet-refresh word after a command typed in a sheet (0: the command left the sheet
    // alone). Null: 1.
    int (*refresh_word)() = nullptr;
};
extern opt_sheet_services opt_sheet_service;
// Adds "opt_sheet_service.<entry>" to out for every empty entry.
void opt_sheet_services_empty(std::vector<std::string>& out);

// The lens checkpoint of one sheet, named by its message number. A sheet covered by a nested
// one keeps its checkpoint for the return.
struct opt_sheet_checkpoint {
    int name;
    int covered = 0;
};
// Event 8: takes the checkpoint unless the sheet was only covered; true when it was taken
// (the sheet opens afresh).
bool opt_checkpoint_open(opt_sheet_checkpoint& c);
// Event 7: close code 1 (covered) keeps the checkpoint; any other restores or drops it (-1
// reads the lens back). True when the sheet really closes.
bool opt_checkpoint_close(opt_sheet_checkpoint& c, int close_code);
// Event 22: 1 when the lens still equals the checkpoint, else the user's answer.
int opt_checkpoint_unchanged(const opt_sheet_checkpoint& c);

// First row and number of rows of a row event (at least one row).
void opt_sheet_range(const sheet_event& e, int* first, int* count);
// Empties the open sheet, prints its rows again and ends the fill: the end's result.
int opt_sheet_refill(void (*rows)());
// Writes text into the buffer of an event 3.
void opt_sheet_cell_text(sheet_event* e, const char* text);
// The number an event 5 carries.
double opt_sheet_value(const sheet_event& e);
