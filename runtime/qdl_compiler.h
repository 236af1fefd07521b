// The QDL compiler: typed lines and command strings (statements, or an expression alone)
// compiled in one pass into the compile area of the code area, and QDL library sources
// (functions with arguments, locals and return values) compiled into a code table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct definitions_image;

// Compile modes.
constexpr int COMPILE_EXPRESSION = 2;  // an expression alone, then an optional ";"
constexpr int COMPILE_STATEMENTS = 3;  // statements, then the return statement

// Resets the front end for a new compile: contexts copied from the run time, counters and
// the lexical error cleared.
void compile_begin();

// Compiles text to code_area + start (at most 32768 - start bytes) and patches its jumps.
// line > 0 counts lines from it for error messages. 0, or the error (also in run_error);
// the offending token's text is in compile_error_text.
int compile_text(const char* text, int mode, uint32_t start, uint32_t* length_out, int line);

// Text of the token at which the last compile failed (a word as typed).
extern std::string& compile_error_text;
// Line of the last compile error (when lines were counted).
extern int& compile_error_line;

// Returns the whole compiler state to its start: code, labels, contexts, the last error and
// the library function's locals (tests).
void qdl_compiler_reset();

// Resolves a word as a command: command number or 0x2000 + function, and its result kind;
// -1 when it is none.
int command_lookup(const std::string& word, int* result_kind);

// Compiles QDL library sources into a definitions image: each function's argument symbols,
// record and name are added to the image, and code_table receives the compiled-code table
// ("amcl_01", each function's code followed by its local name and slot blocks). The image's
// commands must already be in it. 0, or -1 with the messages in errors ("file:line: text").
struct qdl_source_file {
    std::string name;
    std::string text;
};
int qdl_build_library(definitions_image& image, const std::vector<qdl_source_file>& sources,
                      std::vector<uint8_t>& code_table, std::string& errors);
