// Reading the arguments of a built-in command handler: numbers, texts and the char arrays,
// passed by reference, into which a handler writes. The records come from the one argument
// reader (runtime/command_args.h); these forms add what only the built-ins ask: whether an
// argument was written in the call or is a script's variable, and the char arrays written into.
#pragma once

#include <cstddef>

struct value_record;

// Argument i of the running command, or null when the call has fewer.
value_record* builtin_arg(int i);
// Whether argument i was written in the call.
bool builtin_arg_given(int i);
// Whether argument i was written in the call as the user typed it, and not filled from its
// default; for a call not made by the command language, builtin_arg_given.
bool builtin_arg_written(int i);
// Whether argument i is a script's scalar variable, whose value the call gives back to it when
// the command returns.
bool builtin_arg_is_variable(int i);
// A scalar argument as an int (a double truncated toward zero); fallback when absent or not
// a number.
int builtin_int(int i, int fallback);
// A scalar argument as a double; fallback when absent or not a number.
double builtin_double(int i, double fallback);
// Whether argument i is a scalar number (int, double or char value).
bool builtin_is_number(int i);
// The text of a char array argument (NUL within its size), or null.
const char* builtin_text(int i);
// A one-dimensional char array argument that receives text: its storage and size (the
// first dimension), or null (also for a text written in the call, which is no variable).
char* builtin_string_target(int i, size_t* size);
