// Keeping the running command while other commands run inside it.
#pragma once

#include "runtime/dispatch.h"

// Keeps the running command's number and arguments while code in its scope runs other
// commands or calls handlers directly, and puts them back when the scope ends.
struct running_command_kept {
    int command = dispatcher.current_command, count = dispatcher.arg_count;
    value_record** args = dispatcher.arg_list;
    running_command_kept() = default;
    running_command_kept(const running_command_kept&) = delete;
    running_command_kept& operator=(const running_command_kept&) = delete;
    ~running_command_kept()
    {
        dispatcher.current_command = command;
        dispatcher.arg_count = count;
        dispatcher.arg_list = args;
    }
};
