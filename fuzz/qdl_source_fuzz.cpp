// Fuzz target: a QDL library source file, compiled into a definitions image of its own over
// the run time's tables.
#include "fuzz/program_setup.h"
#include "runtime/definitions.h"
#include "runtime/qdl_compiler.h"

#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!fuzz::runtime_ready()) __builtin_trap();
    definitions_image image;
    image.code_area_size = 65536;
    image.work_area_size = 8000;
    std::vector<uint8_t> code;
    std::string errors;
    const std::string text(reinterpret_cast<const char*>(data), size);
    qdl_build_library(image, {{"fuzz.qdl", text}}, code, errors);
    qdl_compiler_reset();
    return 0;
}
