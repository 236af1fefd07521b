// The lens the program starts with: the checksums of the new lens are taken first (the
// change question compares with them), then the lens named on the command line (or the last
// lens, when reopening is on) is opened.
#include "app/startup.h"

#include <cstdio>

#include "lensfile/file_commands.h"
#include "runtime/message_table.h"
#include "runtime/messages.h"

void open_start_lens(int argc, char** argv)
{
    const int r = open_start_lens_args(argc, argv);
    if (r != 0) {
        // the program goes on with the lens in memory and says why on its error output
        const char* why = r == -9998 ? message_buffer : message_text(r);
        std::fprintf(stderr, "veskapp: cannot open %s: %s\n", start_lens_name(argc, argv).c_str(),
                     why ? why : "");
    }
}
