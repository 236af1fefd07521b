// Fuzz target: running script sections. The input is a script file: it is saved as fz.scp in
// the script folder of the data folder, and each section it holds (the first eight) is run by
// the script command as a typed line runs it. Sections that call one another or themselves
// run again from the compiled-string cache, down to the nesting limit and against it; loops
// without an end are stopped after a fixed number of abort polls, as the user's abort key
// stops them.
#include "fuzz/fuzz_support.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/qdl_command_line.h"
#include "runtime/script_sections.h"
#include "tests/support/headless_start.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

int polls_left = 0;

int abort_after_budget() { return --polls_left < 0; }

// The names of the section headers of a script text: "*name" at the start of the file or
// after a blank line; names a typed text cannot carry are left out.
std::vector<std::string> section_names(const std::string& text)
{
    std::vector<std::string> names;
    bool previous_blank = true;
    size_t start = 0;
    while (start < text.size() && names.size() < 8) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        const size_t star = line.find_first_not_of(" \t");
        if (previous_blank && star != std::string::npos && line[star] == '*') {
            std::string name = line.substr(star + 1);
            while (!name.empty() && static_cast<unsigned char>(name.back()) <= ' ') name.pop_back();
            if (!name.empty() && name.size() <= 24 &&
                name.find_first_of("\"\\:") == std::string::npos)
                names.push_back(name);
        }
        previous_blank = line.find_first_not_of(" \t\r") == std::string::npos;
        start = end + 1;
    }
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::filesystem::path data_folder = fuzz::scratch() / "script_data";
    static const bool started = [] {
        std::filesystem::create_directories(data_folder / "scp");
        if (headless_start(
                {.data = data_folder, .report = headless_quiet, .message = headless_quiet}) != 0)
            return false;
        script_sections_install();
        return true;
    }();
    if (!started) std::abort();
    poll_abort_key = abort_after_budget;
    const std::string text(reinterpret_cast<const char*>(data), size);
    fuzz::write_file(data_folder / "scp" / "fz.scp", text);
    for (const std::string& name : section_names(text)) {
        polls_left = 2000;
        run_command_line(("script(\"" + name + ":fz\", 1, \"a\")").c_str());
        // whatever the section did, a script that has ended leaves no nesting behind
        if (script_nesting() != 0 || nest_level != 1) __builtin_trap();
    }
    return 0;
}
