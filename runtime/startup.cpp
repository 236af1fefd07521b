/*
 * Brings the run time up in a fixed order and returns at the first step that fails. amo_init_dirs
 * comes before the tables are opened because amo_path builds their paths from the directories it
 * fills, and the help keyword is looked up once the definitions are loaded. The main window and
 * the system-menu flags belong to the first start alone: system_menu_flag_count is below zero
 * until that part has finished.
 */
#include "runtime/startup.h"

#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/lists.h"
#include "runtime/message_table.h"
#include "runtime/name_index.h"
#include "runtime/table_files.h"
#include "runtime/text_output.h"
#include "messages/runtime_keywords.h"
#include "messages/runtime_tables.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int help_command_number = -1;
platform_record runtime_platform;
system_menu_flag system_menu_flags[6];
int system_menu_flag_count = -1;

int runtime_startup(const char* command_line, void* instance, int create_window)
{
    text_output_print_command_texts();
    if (amo_init_dirs()) return msg_environment_missing;
    if (msg_open()) return msg_table_not_opened;
    if (load_runtime_definitions(0)) return msg_table_not_opened;
    cond_eval_all();
    help_command_number = symbol_find_word(msg_keyword(msg_help_runtime_keywords));

    bool first = system_menu_flag_count < 0;
    if (first) {
        // This system is one platform: flag 9 (the older platforms) stays clear and every
        // capability switch of the window framework is on.
        runtime_platform = platform_record{};
        if (create_window && dispatch_service.create_main_window) {
            int rc = dispatch_service.create_main_window(instance, command_line);
            if (rc) return rc;
        }

        // Start-up list: its first six items give the system-menu flag entries.
        list_select(list_find(message_text(msg_startup_switches), 0));
        int n = current_list_count < 6 ? current_list_count : 6;
        for (int i = 0; i < n; ++i) {
            const char* value = list_item_values[size_t(i)];
            system_menu_flags[i].preference = value ? std::atoi(value) : 0;
            std::snprintf(system_menu_flags[i].text, sizeof system_menu_flags[i].text, "%s",
                          list_item_names[size_t(i)] ? list_item_names[size_t(i)] : "");
        }
        // Set last, so a failed window creation leaves the count at -1 and the next call tries the
        // first-start part again.
        system_menu_flag_count = n;
    }
    return 0;
}
