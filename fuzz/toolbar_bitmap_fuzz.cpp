// Fuzz target: a toolbar button's picture, the BMP file a user's toolbar list names. The size
// read first and the picture read whole must agree, the rows must hold the picture, and
// nothing is read past the file's end (the sanitizer's part).
#include "app/toolbars.h"
#include "fuzz/fuzz_support.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::filesystem::path file = fuzz::scratch() / "button.bmp";
    fuzz::write_file(file, data, size);
    int width = 0, height = 0;
    const bool sized = bmp_picture_size(file.string(), &width, &height);
    plat_dib dib;
    if (!bmp_read(file.string(), &dib)) return 0;
    if (!sized || dib.width != width || std::abs(dib.height) != std::abs(height)) __builtin_trap();
    const size_t row = (size_t(dib.width) * size_t(dib.bit_count / 8) + 3) & ~size_t(3);
    if (dib.bits.size() < row * size_t(std::abs(dib.height))) __builtin_trap();
    return 0;
}
