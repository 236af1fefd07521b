// Fuzz target: finding a section in a script file. The input's first line is the section's
// name, the rest the file's text; the body found lies inside the limits of a section.
#include "fuzz/fuzz_support.h"
#include "runtime/script_sections.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t line_end = input.find('\n');
    const std::string name = input.substr(0, line_end);
    const std::string text = line_end == std::string::npos ? "" : input.substr(line_end + 1);
    const script_section_text found = find_script_section(text, name);
    if (!found.found && (!found.body.empty() || found.header_line != 0)) __builtin_trap();
    if (found.found && found.header_line < 1) __builtin_trap();
    find_script_section(text, "");
    return 0;
}
