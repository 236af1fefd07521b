// The command line of veskapp: the options a person types and the lens file to open.
// main() parses it once; the front ends read the record.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct program_options {
    bool console = false;       // --console: the console front end even with a display
    bool show_help = false;     // --help, -h: print the usage and end
    bool show_version = false;  // --version: print the version and end
    std::string lens_file;      // the lens to open at start, empty for the new lens
    std::string error;          // what was wrong with the command line, empty when it is good
};

// Reads the arguments after the program name. An unknown option, a second file or an
// option after "--" that is not a file sets `error`; the record is filled as far as it goes.
program_options program_options_parse(int argc, const char* const* argv);

// The usage text: one line per option.
void program_options_usage(std::FILE* out, const char* program);

// The arguments the start-up sequence sees: the program name and the lens file, without
// the front-end options.
std::vector<std::string> program_options_startup_arguments(const program_options& options,
                                                           const char* program);
