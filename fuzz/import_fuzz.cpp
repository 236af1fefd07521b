// Fuzz target: the import of other programs' lens files. The first byte chooses the file's
// extension (and so the reader: .zmx, .seq, the keyword format, .len, .lns, .dat); the rest
// is the file. Every input is imported into the lens that the last one left.
#include "editing/config_items.h"
#include "editing/lens_begin_end.h"
#include "editing/lens_entry.h"
#include "fuzz/fuzz_support.h"
#include "lens/lens_data.h"
#include "raytrace/update_trace_bridge.h"
#include "lensfile/file_commands.h"
#include "lensfile/import.h"
#include "paraxial/first_order.h"
#include "raytrace/evaluation/ray_commands.h"
#include "runtime/messages.h"
#include "runtime/startup.h"
#include "tests/support/headless_start.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        headless_start({.data = fuzz::scratch() / "data",
                        .report = headless_quiet,
                        .message = headless_quiet});
        if (lens_alloc() != 0) return false;
        lens_update_use_ray_trace();
        raytrace_commands_install();
        paraxial_commands_install();
        lens_entry_install();
        lens_editing_commands_install();
        file_commands_install();
        import_commands_install();
        configuration_install();
        return true;
    }();
    if (!ready || size == 0) return 0;
    static const char* const extensions[] = {".zmx", ".seq", ".txt", ".len", ".lns", ".dat"};
    const std::string path = (fuzz::scratch() / "import").string() + extensions[data[0] % 6];
    fuzz::write_file(path, data + 1, size - 1);
    import_lens_file(0, path.c_str());
    return 0;
}
