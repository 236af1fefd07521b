// Entry point of the program on this system. The front end is the display when one can be
// opened, else the console: standard input is the command line, standard output shows the
// text windows.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/front_end.h"
#include "app/prefs_store.h"
#include "app/program_options.h"
#include "app/program_services.h"
#include "app/startup.h"
#include "platform/atomic_save.h"
#include "platform/window.h"

namespace {

constexpr int exit_preferences = 1;  // the preferences could not be saved at the end
constexpr int exit_usage = 2;        // a command line that could not be understood
constexpr int exit_start_lens = 3;   // the lens of the start could not be opened

}  // namespace

int main(int argc, char** argv)
{
    const char* program = argc > 0 && argv[0] ? argv[0] : "veskapp";
    const char* slash = std::strrchr(program, '/');
    const char* shown_name = slash ? slash + 1 : program;  // the usage names the program
    const program_options options = program_options_parse(argc, argv);
    if (!options.error.empty()) {
        std::fprintf(stderr, "veskapp: %s\n", options.error.c_str());
        program_options_usage(stderr, shown_name);
        return exit_usage;
    }
    if (options.show_help) {
        program_options_usage(stdout, shown_name);
        return 0;
    }
    if (options.show_version) {
        std::printf("%s %s\n", product_name, program_version);
        return 0;
    }

    // The start-up sequence sees the program and the lens file, not the front-end options.
    std::vector<std::string> words = program_options_startup_arguments(options, program);
    std::vector<char*> startup_argv;
    for (std::string& w : words) startup_argv.push_back(w.data());
    startup_argv.push_back(nullptr);

    // a file-size limit fails the write that passes it, which the program reports
    plat_file_size_limit_fails_writes();
    front_end_install(options.console);
    program_services_install();
    const int rc = win_main(int(words.size()), startup_argv.data(), PLAT_SW_SHOWNORMAL);
    const int end_signal = front_end_end_signal();
    front_end_close();
    // told to end by a signal: the status says so, as the shell's own would
    if (end_signal) return 128 + end_signal;
    // 1 is the normal end (a failure when the lens of the start could not be opened or the
    // preferences could not be saved), 0 a start-up failure that was reported, else a
    // service's failure
    if (rc == 1)
        return start_lens_failed ? exit_start_lens : preferences_save_failed ? exit_preferences : 0;
    return rc == 0 ? 1 : (rc < 0 ? (-rc) & 0xFF : rc);
}
