// A folder of the running test process's own below the system's temporary directory. CTest
// runs the cases of one test program as parallel processes, so fixtures that write files
// must not share a fixed folder name.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

inline std::filesystem::path test_process_dir(const std::string& tag)
{
    return std::filesystem::temp_directory_path() / (tag + "_" + std::to_string(::getpid()));
}
