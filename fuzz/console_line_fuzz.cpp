// Fuzz target: the console's reader of piped input lines. The input is the whole of standard
// input; every line the reader hands over is checked against the input cut at its line ends:
// the same lines in the same order, numbered from 1, a line with a NUL byte handed over as
// such and never as text, and nothing after the end.
#include "app/console_lines.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> expected;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        expected.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // an empty input is a file with nothing in it (fmemopen takes no empty buffer)
    std::string buffer = text.empty() ? std::string(1, '\n') : text;
    if (text.empty()) expected.assign(1, "");
    std::FILE* in = fmemopen(buffer.data(), buffer.size(), "r");
    if (!in) std::abort();
    console_line_reader reader;
    std::string line;
    size_t taken = 0;
    for (;;) {
        const console_line_status got = console_line_read(in, reader, line);
        if (got == console_line_status::end) break;
        if (got == console_line_status::interrupted || taken >= expected.size()) std::abort();
        const std::string& want = expected[taken++];
        if (reader.number != long(taken)) std::abort();
        const bool nul = want.find('\0') != std::string::npos;
        if (nul != (got == console_line_status::nul_byte)) std::abort();
        if (!nul && line != want) std::abort();
        if (nul && !line.empty()) std::abort();
    }
    if (taken != expected.size()) std::abort();
    if (console_line_read(in, reader, line) != console_line_status::end) std::abort();
    std::fclose(in);
    return 0;
}
