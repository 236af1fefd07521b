// The program's message texts for a test that checks what a message says: the table of the
// built tree is read into memory, and the test may then point root_directory elsewhere.
#pragma once

#include <string>

#include "runtime/message_table.h"
#include "runtime/table_files.h"

// Opens the built tree's message table; true when it could be read.
inline bool program_messages_open()
{
    const std::string root = root_directory;
    const int choice = table_choice_flags;
    root_directory = VK_ROOT_DIR;
    table_choice_flags = 1;
    const bool opened = msg_open() == 0;
    root_directory = root;
    table_choice_flags = choice;
    return opened;
}
