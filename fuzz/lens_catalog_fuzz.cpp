// Fuzz target: a lens catalog: its index (".dir"), names (".nam") and data (".dat") files,
// the input's three parts split at the first two bytes 0xFF. The catalog is loaded, its list
// filled and every record read and parsed.
#include "fuzz/fuzz_support.h"
#include "lensfile/lens_catalog.h"
#include "runtime/messages.h"
#include "runtime/table_files.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        report_error_sink = [](int, const char*) {};
        message_output_service.message_window = [](int, const char*) {};
        root_directory = (fuzz::scratch() / "catalog_root").string();
        return true;
    }();
    (void)ready;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t a = input.find('\xFF');
    const size_t b = a == std::string::npos ? a : input.find('\xFF', a + 1);
    const std::string dir = input.substr(0, a);
    const std::string nam = a == std::string::npos ? "" : input.substr(a + 1, b - a - 1);
    const std::string dat = b == std::string::npos ? "" : input.substr(b + 1);
    const auto folder = fuzz::scratch() / "catalog_root/bin/lmo";
    fuzz::write_file(folder / "fz.dir", dir);
    fuzz::write_file(folder / "fz.nam", nam);
    fuzz::write_file(folder / "fz.dat", dat);
    lens_catalog_free();
    if (read_lens_catalog("fz") == 0) {
        lens_catalog_fill_list(true, -1);
        for (size_t i = 0; i < lens_catalog.entries.size() && i < 256; ++i) {
            std::string record;
            if (lens_catalog_read_record(int(i), record) == 0) parse_catalog_record(record, 5.0);
        }
    }
    lens_catalog_free();
    return 0;
}
