// The commands of the user database: open, create, save and close it, read and write cells
// and whole columns, read its description, switch its options, and the list providers of its
// prompts.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/user_database.h"
#include <vector>

// Services of the window framework, linked above the run time.
struct user_database_services {
    // Asks message `message` with `text` in a yes/no/cancel box: 0 yes, 1 no, -9999 cancel.
    // `keep_work` is the default button (Enter), the answer that keeps the user's work; with
    // nobody to answer, no. Null: 1 (no), as a program without a user answers.
    int (*ask_yes_no_cancel)(int message, const char* text, int keep_work) = nullptr;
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
