// Fuzz target: the preference reader on one "vesk.ini". The input is the file; it is read
// into the preferences, the preferences are written back over it and read once more, as a
// start and an exit of the program do.
#include "app/prefs_ini.h"
#include "app/prefs_store.h"
#include "fuzz/fuzz_support.h"
#include "runtime/messages.h"

#include <filesystem>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = [] {
        report_error_sink = [](int, const char*) {};
        prefs_layout();
        return (fuzz::scratch() / "vesk.ini").string();
    }();
    // Directory preferences change the working folder: every input starts from the same one.
    static const std::filesystem::path start_folder = std::filesystem::current_path();
    fuzz::write_file(path, data, size);
    prefs_read(path.c_str());
    prefs_write(path.c_str());
    prefs_read(path.c_str());
    if (chdir(start_folder.c_str()) != 0) return 0;
    return 0;
}
