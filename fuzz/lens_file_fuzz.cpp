// Fuzz target: the native lens file. The input is read as a lens file; a lens that reads is
// saved, the saved file read and saved once more: the two saves must be the same bytes, so
// a lens the program wrote always reads back as the same lens.
#include "fuzz/program_setup.h"
#include "lensfile/lens_reader.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string file_text(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!fuzz::program_ready()) __builtin_trap();
    const std::filesystem::path folder = fuzz::scratch() / "lens";
    const auto input = folder / "input.len", first = folder / "first.len",
               second = folder / "second.len";
    fuzz::write_file(input, data, size);
    if (read_lens_file_named(input.c_str(), nullptr) != 0) return 0;
    if (write_lens_file_named(first.c_str(), nullptr) != 0) return 0;
    // the program's own file must read, and read as the same lens
    if (read_lens_file_named(first.c_str(), nullptr) != 0) __builtin_trap();
    if (write_lens_file_named(second.c_str(), nullptr) != 0) return 0;
    if (file_text(first) != file_text(second)) __builtin_trap();
    return 0;
}
