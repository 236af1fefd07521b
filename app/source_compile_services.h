// Services of the compile of the language sources (strings, lists, menus and code) that the
// main loop calls when a source is newer than its table or a compile was asked for. The
// compile subsystem fills the table; an empty entry compiles nothing.
#pragma once

#include <string>
#include <vector>

struct source_compile_services {
    // Compiles the pending kind of source; 0 or a negative message number. Null: 0.
    int (*compile)() = nullptr;
};
extern source_compile_services source_compile_service;
// Adds "source_compile_service.<entry>" to out for every empty entry.
void source_compile_services_empty(std::vector<std::string>& out);

// Set when the language sources are newer than their compiled tables (the main loop then
// offers the compile).
extern int sources_newer_flag;
