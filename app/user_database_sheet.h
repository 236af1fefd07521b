// The user database in a spreadsheet level of its own: buttons and title, the column headings,
// one line per shown row; cell edits, choice cells, row insertion, deletion, copying, moving
// and sorting, the column menu, and the page of columns that fit.
#pragma once

#include "output/sheet_cells.h"

// Cell items of the sheet.
namespace db_sheet_item {
constexpr int button = 30;     // + k: the ten buttons
constexpr int row_range = 40;  // a row's range cell (value: the row)
constexpr int menu = 50;       // " Menu "
constexpr int heading = 70;    // a column heading (value: the column index)
constexpr int cell = 100;      // + column index: a data cell (value: the row)
}  // namespace db_sheet_item

// Opens the sheet of the loaded database (command 210).
int db_sheet_open();
// The sheet's callback, its fill, and the refill of an open sheet.
int db_sheet_callback(sheet_event* event);
void db_print_sheet();
void db_sheet_refill();
// Runs sheet command 24 or 25 on the rows of the current cell (commands 211, 212).
int db_sheet_post(int command);
// Moves the display start by n visible columns and refills.
void db_move_row(int n);
// The sheet's horizontal scroll bar: the first column of the last page (its maximum) and the
// first column shown (its position), both counted in visible columns from the first.
void db_columns(int* last_page_first, int* first_shown);

// Sorts the rows shown by column c (descending or ascending), a stable sort: equal rows keep
// their order. Texts compare in lower case unless case-sensitive sorting is on
// (db_sort_case_sensitive).
void db_sort_rows(int column, bool descending);

// One action of the column menu (71-89) on the current column.
int db_column_action(int action);

// Fills the database's sheet entries of its service table and binds its texts and state to
// the built-in variables that the command language reads and sets.
void user_database_sheet_install();
