// Keeping the running command while other commands run inside it.
#pragma once

#include "runtime/dispatch.h"

// Keeps the running command's number and arguments while code in its scope runs other
// commands or calls handlers directly, and puts them back when the scope ends.
struct running_command_kept {
    int command = current_command, count = arg_count;
    value_record** args = arg_list;
    running_command_kept() = default;
    running_command_kept(const running_command_kept&) = delete;
    running_command_kept& operator=(const running_command_kept&) = delete;
    ~running_command_kept()
    {
        current_command = command;
        arg_count = count;
        arg_list = args;
    }
};
