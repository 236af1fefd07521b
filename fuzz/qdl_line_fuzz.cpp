// Fuzz target: the command language on typed lines. The run time starts once over the built
// tables; each input is split at line ends and every line is compiled and run as if typed.
// A run is stopped after a fixed number of abort polls, so that loops without an end (which
// the user stops with the abort key) end here too.
#include "fuzz/fuzz_support.h"
#include "runtime/messages.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/qdl_command_line.h"
#include "runtime/startup.h"
#include "runtime/text_output.h"
#include "tests/support/headless_start.h"

#include <cstdlib>
#include <string>

namespace {

int polls_left = 0;

int abort_after_budget() { return --polls_left < 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        const auto data_folder = fuzz::scratch() / "qdl_data";
        std::filesystem::create_directories(data_folder / "bin/amo");
        return headless_start({.data = data_folder, .report = headless_quiet}) == 0;
    }();
    if (!started) std::abort();
    poll_abort_key = abort_after_budget;
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    for (int lines = 0; start <= text.size() && lines < 64; ++lines) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        polls_left = 200;
        run_command_line(text.substr(start, end - start).c_str());
        start = end + 1;
    }
    return 0;
}
