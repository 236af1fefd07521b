// The name rules of start-up that need nothing but the text: lens files named on the
// command line, and the places of the print and plot files.
#include "app/startup.h"

#include <cstring>
#include <strings.h>

#include "platform/paths.h"

int lens_named_in_arguments(int argc, char** argv)
{
    for (int k = 1; k < argc; ++k) {
        const char* arg = argv ? argv[k] : nullptr;
        if (!arg) continue;
        const size_t n = std::strlen(arg);
        // longer than the extension itself, ending ".len" or ".vkl" in any case
        if (n > 4 && (strcasecmp(arg + n - 4, ".len") == 0 || strcasecmp(arg + n - 4, ".vkl") == 0))
            return 1;
    }
    return 0;
}

std::string output_file_path(const char* name, const char* private_dir)
{
    std::string path = plat_normalize_separators(name ? name : "");
    if (path.empty() || path[0] == '/' || path.find(':') != std::string::npos) return path;
    return std::string(private_dir ? private_dir : "") + plat_separator + path;
}
