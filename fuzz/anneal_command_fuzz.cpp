// Fuzz target: the command reader of the background annealing program. The built program is
// started with the input as its command stream (words, start payloads with a lens-file name,
// texts) and its replies drained; it must end by itself when the bytes end, within 20 s, and
// never by a signal or a sanitizer's report.
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string program = std::string(VK_ROOT_DIR) + "/anneal";
    if (::access(program.c_str(), X_OK) != 0) return 0;
    const std::filesystem::path input = fuzz::scratch() / "commands.bin";
    const std::filesystem::path folder = fuzz::scratch() / "anneal_data";
    fuzz::write_file(input, data, size);
    std::filesystem::create_directories(folder);
    const pid_t child = ::fork();
    if (child < 0) return 0;
    if (child == 0) {
        const int in = ::open(input.c_str(), O_RDONLY);
        const int null = ::open("/dev/null", O_WRONLY);
        if (in < 0 || null < 0) ::_exit(0);
        ::dup2(in, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::setenv("VKDATA", folder.c_str(), 1);
        ::setenv("DISPLAY", "", 1);
        ::setenv("ASAN_OPTIONS", "exitcode=86:detect_leaks=0", 1);
        ::setenv("UBSAN_OPTIONS", "halt_on_error=1:exitcode=86", 1);
        ::execl(program.c_str(), "anneal", static_cast<char*>(nullptr));
        ::_exit(0);
    }
    int status = 0;
    const auto start = std::chrono::steady_clock::now();
    pid_t done = 0;
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        __builtin_trap();  // it did not end at the end of its input
    }
    if (WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 86)) __builtin_trap();
    return 0;
}
