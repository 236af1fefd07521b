// Fuzz target: the glass catalog readers. The first byte chooses the reader: even, the text
// catalog (loaded as catalog 0, then the details of every glass it holds are read back);
// odd, the old binary private catalog, converted at start-up into the text form.
#include "fuzz/fuzz_support.h"
#include "lens/glass_catalog.h"
#include "lens/glass_types.h"
#include "runtime/messages.h"

#include <cstdio>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace fs = std::filesystem;
    static const bool quiet = [] {
        report_error_sink = [](int, const char*) {};
        return true;
    }();
    (void)quiet;
    if (size == 0) return 0;
    const bool binary_private = data[0] & 1;
    const fs::path root = fuzz::scratch() / "glass_root";
    const fs::path user = fuzz::scratch() / "glass_data";
    std::error_code ec;
    fs::remove_all(user, ec);
    if (!binary_private) {
        const fs::path path = fuzz::scratch() / "fuzz.glc";
        fuzz::write_file(path, data + 1, size - 1);
        if (load_catalog_file(0, path.c_str()) == 0 || glass_catalogs[0].count > 0) {
            for (int i = 0; i < glass_catalogs[0].count; ++i) {
                used_glass_record details{};
                read_glass_details(glass_catalogs[0].records[i].position, 0, details);
                double n = 0.0, v = 0.0;
                catalog_glass_nv(i, 0, &n, &v);
            }
        }
        close_glass_catalogs();
        return 0;
    }
    // The binary form is recognised by its first seven bytes; the fuzzer supplies the rest.
    std::string file = "PRIVATE";
    file.append(reinterpret_cast<const char*>(data + 1), size - 1);
    fuzz::write_file(user / "bin/glc/private.glc", file);
    fs::create_directories(root / "bin/glc");
    load_glass_catalogs_from(root.c_str(), user.c_str());
    for (int i = 0; i < glass_catalogs[private_catalog].count; ++i) {
        used_glass_record details{};
        read_glass_details(glass_catalogs[private_catalog].records[i].position, private_catalog,
                           details);
    }
    close_glass_catalogs();
    return 0;
}
