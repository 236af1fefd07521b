// The command line of veskapp.
#include "app/program_options.h"

#include <cstring>

// Turns the arguments into one record and stops at the first bad one, so error names that argument
// and later ones are not looked at. The other functions print the usage and reduce the record to
// the arguments start-up needs.
program_options program_options_parse(int argc, const char* const* argv)
{
    program_options o;
    bool options_end = false;
    for (int k = 1; k < argc && argv && o.error.empty(); ++k) {
        const char* a = argv[k];
        if (!a) continue;
        // A lone "-" counts as a file name. After "--" everything does, so "-- -a.len" opens a
        // file whose name starts with a dash.
        if (!options_end && a[0] == '-' && a[1]) {
            if (std::strcmp(a, "--") == 0) options_end = true;
            else if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) o.show_help = true;
            else if (std::strcmp(a, "--version") == 0) o.show_version = true;
            else if (std::strcmp(a, "--console") == 0) o.console = true;
            else o.error = std::string("unknown option ") + a;
            continue;
        }
        // An empty argument leaves lens_file empty, so a file may still follow it.
        if (!o.lens_file.empty()) o.error = std::string("more than one lens file: ") + a;
        else o.lens_file = a;
    }
    return o;
}

void program_options_usage(std::FILE* out, const char* program)
{
    // The program name is passed twice, once for each usage line.
    std::fprintf(out,
                 "usage: %s [--console] [LENS_FILE]\n"
                 "       %s --help | --version\n"
                 "  LENS_FILE   the lens to open at start (default: a new lens)\n"
                 "  --console   run on the terminal even when a display is available\n"
                 "  --help, -h  print this text and end\n"
                 "  --version   print the program's version and end\n"
                 "Commands are read from standard input; on a terminal, type help for the\n"
                 "commands and a line of a single . to cancel a prompt.\n",
                 program, program);
}

std::vector<std::string> program_options_startup_arguments(const program_options& options,
                                                           const char* program)
{
    // The name always takes the first place, even when null, so the lens file stays at index 1.
    std::vector<std::string> out{program ? program : "veskapp"};
    if (!options.lens_file.empty()) out.push_back(options.lens_file);
    return out;
}
