// The lens the program starts with: the checksums of the new lens are taken first (the
// change question compares with them), then a lens file named on the command line is read.
#include "app/startup.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "lensfile/change_check.h"
#include "lensfile/lens_reader.h"
#include "runtime/message_table.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"

void open_start_lens(int argc, char** argv)
{
    lens_new_baseline_compute();
    for (int k = 1; k < argc; ++k) {
        const char* arg = argv ? argv[k] : nullptr;
        const size_t n = arg ? std::strlen(arg) : 0;
        if (n <= 4 ||
            (strcasecmp(arg + n - 4, ".len") != 0 && strcasecmp(arg + n - 4, ".vkl") != 0))
            continue;
        const int r = read_lens_file_named(arg, nullptr);
        if (r != 0) {
            // the program goes on with the lens in memory and says why on its error output
            const char* why = r == -9998 ? message_buffer : message_text(r);
            std::fprintf(stderr, "veskapp: cannot open %s: %s\n", arg, why ? why : "");
            return;
        }
        preference_set_string(PREF_LENS_FILE, arg);
        return;
    }
}
