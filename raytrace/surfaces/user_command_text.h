// The command fallback of an unbound user procedure: its text runs only when it is one
// identifier naming a compiled command-language function, so a text that names a built-in
// command, or is anything else, runs nothing.
#pragma once

#include <cstddef>

// Whether the text (at most size characters, NUL-terminated within them or not) is one
// identifier naming a compiled function, with nothing but blanks around it.
bool user_command_text_runnable(const char* text, size_t size);

// Runs the text as a command string when it is runnable; 0 when it ran, -1 otherwise.
int run_user_command_text(const char* text, size_t size);
