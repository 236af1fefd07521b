// The commands of the user database: open, create, save and close it, read and write cells
// and whole columns, read its description, switch its options, and the list providers of its
// prompts.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/user_database.h"
#include <vector>

// Handler slots of the command table.
namespace handler_slot {
enum : int {
    db_choices_provider = 3,      // the choices of the current column
    db_menu_provider = 4,         // the database menu with the marks of its switches
    db_column_menu_provider = 5,  // the column menu, headed by the column, with its marks
    db_same_type_provider = 6,    // columns of the list file of the current column's type
    db_visible_provider = 7,      // the visible columns
    db_buttons_provider = 8,      // the ten buttons
    db_widths_provider = 9,       // widths for a text column
    db_visibility_provider = 10,  // the column visibility choices
    db_precisions_provider = 11,  // precisions for a double column
    db_commands = 52,             // cells, columns, description, options, files
    db_list_column = 53,          // the choices of a column of a named database
    db_select = 54,               // names the database and column of db_list_column
};
}  // namespace handler_slot

// Services of the window framework, linked above the run time.
struct user_database_services {
    // Asks message `message` with `text` in a yes/no/cancel box: 0 yes, 1 no, -9999 cancel.
    // Null: 1 (no), as a program without a user answers.
    int (*ask_yes_no_cancel)(int message, const char* text) = nullptr;
    // The file chooser: save 0 open, 1 save; title message; starting folder and name. 0 with
    // the chosen path, -9999 cancelled, -9998 reported. Null: reported as not available.
    int (*choose_file)(int save, int title_message, const char* folder, const char* name,
                       std::string& chosen) = nullptr;
    // Opens the database spreadsheet (command 210), posts a sheet command (211: 24, 212: 25),
    // refills it. Null: the spreadsheet is reported as not available; a refill does nothing.
    int (*open_sheet)() = nullptr;
    int (*post_sheet_command)(int command) = nullptr;
    void (*refill_sheet)() = nullptr;
};
extern user_database_services user_database_service;
void user_database_services_empty(std::vector<std::string>& out);

// The database and column that db_select names for the column list (the command language's
// variables command_argument_database and database_argument_column).
extern fixed_text<260> command_argument_database;
extern int32_t database_argument_column;

// The database folder of the choosers: private/cdb below the root directory.
std::string db_directory();

int db_command();
int db_list_column_command();
int db_select_command();
void user_database_commands_install();
