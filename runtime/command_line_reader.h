// A small reader of command lines, standing in for the command-language compiler until that
// exists: it runs statements of the form
//     name arg, arg ...      or      name(arg, arg, ...)
// separated by ';', where an argument is a number expression (+ - * / and parentheses over
// ints and doubles), a quoted or bare text, an empty entry or "*" (omitted) or "?" (ask).
// A command without parentheses takes the rest of the statement as its last text argument.
// Arguments are bound to the command's symbols as the interpreter binds them (defaults,
// prompts, lists, bounds), and the command runs through run_command_number.
#pragma once

struct value_record;

// Runs one line. 0, or -9999 after an error, which has been reported here (with its
// location); command_reader_error keeps the code of that error.
int command_reader_run(const char* text);
extern int command_reader_error;

// Evaluates a number expression into result (kind 1 int or 2 double); 0 or an error
// (-11 syntax, -36 division by zero).
int command_reader_eval(const char* text, value_record& result);

// Number of prompted answers appended to the line's history entry; reset per string.
void command_reader_reset_argument_counter();

// Result of the last command run by the reader (kind 0 when it set none).
struct command_result;
const command_result& command_reader_last_result();
