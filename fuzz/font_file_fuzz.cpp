// Fuzz target: the shell font file "fonts.bin" as the program reads it at start: the input is
// the file, both roles are looked up, and a font found is written back and read again, which
// must give the same font (the face name always terminated).
#include "app/font_file.h"
#include "fuzz/fuzz_support.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::filesystem::path file = fuzz::scratch() / "fonts.bin";
    const std::filesystem::path again = fuzz::scratch() / "fonts_again.bin";
    fuzz::write_file(file, data, size);
    plat_logfont fixed{}, variable{};
    const bool has_fixed = font_file_read(file.string(), "fixed", fixed);
    const bool has_variable = font_file_read(file.string(), "variable", variable);
    for (const plat_logfont* f : {&fixed, &variable})
        if (strnlen(f->face_name, sizeof f->face_name) == sizeof f->face_name) __builtin_trap();
    if (!has_fixed || !has_variable) return 0;
    if (font_file_write(again.string(), fixed, variable) != 0) return 0;
    plat_logfont f2{}, v2{};
    if (!font_file_read(again.string(), "fixed", f2) ||
        !font_file_read(again.string(), "variable", v2))
        __builtin_trap();
    if (f2.height != fixed.height || f2.weight != fixed.weight ||
        std::strcmp(f2.face_name, fixed.face_name) != 0 || v2.height != variable.height ||
        std::strcmp(v2.face_name, variable.face_name) != 0)
        __builtin_trap();
    return 0;
}
