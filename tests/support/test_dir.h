// A folder of the running test process's own below the system's temporary directory. CTest
// runs the cases of one test program as parallel processes, so fixtures that write files
// must not share a fixed folder name.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

inline std::filesystem::path test_process_dir(const std::string& tag)
{
    return std::filesystem::temp_directory_path() / (tag + "_" + std::to_string(::getpid()));
}

// A new empty folder /tmp/<tag>_XXXXXX of its own; the caller removes it.
inline std::filesystem::path make_temp_dir(const std::string& tag)
{
    std::string pattern = "/tmp/" + tag + "_XXXXXX";
    const char* made = mkdtemp(pattern.data());
    return made ? std::filesystem::path(made) : std::filesystem::path();
}

// The whole content of a file, byte for byte; empty when it cannot be read.
inline std::string file_text(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
