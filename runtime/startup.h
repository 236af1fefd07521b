// Start of the run time: directories, message table, definitions, conditions, the help
// command number, the platform record and the start-up list.
#pragma once

#include "runtime/definitions.h"  // runtime_version_text, program_version_text

// The program's version text, also the value of the preference Version_number and the
// version written into lens and catalog files.
inline constexpr const char* program_version = runtime_version_text;

// Runs the start-up steps; 0, msg_environment_missing or msg_table_not_opened
// (runtime/table_files.h).
int runtime_startup(const char* command_line, void* instance, int create_window);

// The main window and the splash are created through dispatch_service.create_main_window
// when runtime_startup is asked to (create_window nonzero).

// Command number of the help command (keyword -68), -1 when the definitions lack it.
extern int help_command_number;

// Platform record taken on the first start: identifier and the window framework's
// capability switches.
struct platform_record {
    int identifier = 0;  // 0 this system (command lines of the compilers are quoted)
    bool capability[3] = {true, true, true};
    bool original_95 = false;
};
extern platform_record runtime_platform;

// System-menu flag table from the start-up list: preference number and menu text.
struct system_menu_flag {
    int preference = 0;
    char text[16] = {};
};
extern system_menu_flag system_menu_flags[6];
// Number of entries (0..6); -1 until start-up has run.
extern int system_menu_flag_count;
