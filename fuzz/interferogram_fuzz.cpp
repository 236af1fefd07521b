// Fuzz target: the interferogram file (".int") reader, into a record of its own with a
// normalisation radius of 10.
#include "fuzz/fuzz_support.h"
#include "lens/interferogram_file.h"
#include "lens/special_data.h"
#include "numeric/memory.h"
#include "runtime/messages.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = [] {
        report_error_sink = [](int, const char*) {};
        message_output_service.message_window = [](int, const char*) {};
        return (fuzz::scratch() / "surface.int").string();
    }();
    fuzz::write_file(path, data, size);
    auto* record =
        static_cast<interferogram_record*>(mem_alloc_array(1, sizeof(interferogram_record)));
    if (!record) return 0;
    *record = interferogram_record{};
    read_interferogram_into(path.c_str(), *record, 10.0);
    interferogram_record_free(record);
    return 0;
}
