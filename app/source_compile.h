// The command-language sources and their compilers: a saved source is classified by its name
// and folder, the compiler of its kind runs (public pass, then private pass) and the tables
// are read again; a failed compile shows the compiler's error file. A compiler runs only
// when the user has named it in vesk.ini (section "Compilers", keys "strings", "lists" and
// "code"); the strings compiler defaults to the program's own msgbuild.
#pragma once

#include <string>

// Kinds of source.
enum : int {
    SOURCE_NONE = 0,
    SOURCE_CODE = 100,
    SOURCE_STRINGS = 101,
    SOURCE_LISTS = 102,
    SOURCE_MENUS = 103,
    SOURCE_EVERYTHING = 113,
};

struct source_class {
    int kind = SOURCE_NONE;
    int private_source = 0;  // 1: the private folder, 0: the public one
};

// Public sources <root>/public/qdl, private sources <data>/qdl.
std::string public_source_folder();
std::string private_source_folder();

// The kind of a source file from its name and folder (SOURCE_NONE: not a source). The file
// must end ".qdl" in any case; its name starting "a_menu", "a_list" or "a_string" (case
// counts) makes it menus, lists or strings, any other name code; it must lie in the public
// or the private folder (folders compared without regard to case).
source_class classify_source_file(const char* path);

// The compiler program of a kind (tool 0 strings, 1 lists and menus, 2 code), "" when none
// is configured.
std::string compiler_program(int tool);

// The command line options of the next compile (set by the classification from the
// compiler option line, or by the compile options command).
extern std::string compile_options;
// The source kind and private switch waiting to be compiled.
extern source_class pending_source;
// The time-out of one compiler run, in milliseconds (60 s).
extern int compile_timeout_ms;

// Runs a command text (its words, no shell) and waits at most seconds: its exit code; -1
// when it could not start, did not end normally or was killed at the time-out.
int run_program_wait(const char* command, int seconds);

// Compiles the pending kind; 0, or the flags of the failure (also in table_choice_flags,
// shown by show_compile_errors).
int compile_source_file();
// After a failed compile: the failure's messages and the compiler's error file.
void show_compile_errors();

// Fills the compile and external-program services.
void source_compile_install();
