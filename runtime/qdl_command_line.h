// Typed command lines and command strings: compiled by the interactive compiler into the
// compile area and run at once, nested strings stacked above the running line, and the
// cache of compiled strings.
#pragma once

struct value_temp;

// Compiles and runs one line at the top level; errors are reported here. 0, or -9999 after
// an error (reported, except a user abort).
int run_command_line(const char* text);

// Compiles and runs a command string (mode 3) or evaluates an expression text (mode 2, the
// value goes to *value) while code is already running. Cache slot k > 0 records the compiled
// string (and "$$$" runs entry k again); it also counts lines from k for error messages.
// 0; -9999 after a compile error reported here; or the run's error, which the caller reports.
int run_nested_string(int mode, const char* text, value_temp* value, int cache_slot);

// The core of execute_command_string: runs a command string inside running code through
// run_nested_string, else as a typed line; options < 0 names the cache slot -options.
// 0 or -9999 (the error has been reported).
int run_command_string(const char* text, int options);

// Evaluates a text as an expression of the language (an answer typed at a prompt); 0 or the
// error, the value in result (kind 1 int or 2 double).
int qdl_evaluate_text(const char* text, value_temp& result);

// Compiles a text as statements without running it: 0 when it compiles, else the error (not
// reported).
int qdl_compile_check(const char* text);

// Whether compiled code is running (a nested string then runs inside it).
bool immediate_code_running();

// Code of the error that ended the last top-level line or command string (0 none).
extern int last_line_error;

// The compiled-string cache: number of entries, and clearing it.
int string_cache_count();
void string_cache_clear();
// The number (from 1) of the cache entry whose name is the name (letter case ignored, over
// the 24 characters a name keeps); 0 when there is none.
int string_cache_find(const char* name);

// Lines stacked in the compile area, and returning the stack to an earlier count (which
// drops the code compiled above it, cached strings included).
int compiled_line_count();
void compiled_line_count_restore(int count);
