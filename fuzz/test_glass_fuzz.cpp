// Fuzz target: the test-glass file reader (a count, then radii), read into the table.
#include "fuzz/fuzz_support.h"
#include "lensfile/test_glass.h"
#include "runtime/messages.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = [] {
        report_error_sink = [](int, const char*) {};
        message_output_service.message_window = [](int, const char*) {};
        return (fuzz::scratch() / "plates.tgl").string();
    }();
    fuzz::write_file(path, data, size);
    read_test_glass_file(path.c_str());
    return 0;
}
