// The lens the program starts with: the checksums of the new lens are taken first (the
// change question compares with them), then the lens named on the command line (or the last
// lens, when reopening is on) is opened.
#include "app/startup.h"

#include <cstdio>

#include "lensfile/file_commands.h"
#include "runtime/dispatch.h"
#include "runtime/message_table.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"
#include "defs/program_slots.h"

namespace {

// The program's arguments, kept for the lens-open command.
int start_argc = 0;
char** start_argv = nullptr;

int open_lens_cmd() { return open_start_lens_args(start_argc, start_argv); }

}  // namespace

void open_start_lens_install() { command_table_install(slot::open_lens_cmd, open_lens_cmd); }

void open_start_lens(int argc, char** argv)
{
    start_argc = argc;
    start_argv = argv;
    const int r = command_table[slot::open_lens_cmd] ? command_table_call(slot::open_lens_cmd)
                                                     : open_lens_cmd();
    if (r != 0) {
        // the program goes on with the lens in memory, says why on its error output and ends
        // with a failure status
        start_lens_failed = 1;
        const char* why = r == result_message_in_buffer ? message_buffer : message_text(r);
        std::fprintf(stderr, "veskapp: cannot open %s: %s\n", start_lens_name(argc, argv).c_str(),
                     why ? why : "");
    }
}
