// The place of a command among the commands that one handler serves.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>

// The place of `command` in `commands` (0 for the first), or -1 when it is none of them. A
// handler that serves several commands takes a field, a row or a count by this place from a
// list of the commands' names in the order of its fields, so that nothing depends on the
// commands' numbers following one another in the definitions.
constexpr int command_place(std::span<const int> commands, int command)
{
    for (std::size_t i = 0; i < commands.size(); ++i)
        if (commands[i] == command) return static_cast<int>(i);
    return -1;
}

constexpr int command_place(std::initializer_list<int> commands, int command)
{
    return command_place(std::span<const int>(commands.begin(), commands.size()), command);
}

// Whether `command` is one of `commands`.
constexpr bool command_among(std::span<const int> commands, int command)
{
    return command_place(commands, command) >= 0;
}

constexpr bool command_among(std::initializer_list<int> commands, int command)
{
    return command_place(commands, command) >= 0;
}
