// A folder of the running test process's own below the system's temporary directory. CTest
// runs the cases of one test program as parallel processes, so fixtures that write files
// must not share a fixed folder name.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The folder is removed when the process that asked for it ends, so that test runs leave
// nothing behind in the temporary directory; a forked copy that ends by exit() removes none.
inline std::filesystem::path test_process_dir(const std::string& tag)
{
    struct removed_at_exit {
        pid_t owner = ::getpid();
        std::vector<std::filesystem::path> dirs;
        ~removed_at_exit()
        {
            if (::getpid() != owner) return;
            std::error_code ignored;
            for (const std::filesystem::path& d : dirs) std::filesystem::remove_all(d, ignored);
        }
    };
    static removed_at_exit folders;
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / (tag + "_" + std::to_string(::getpid()));
    if (std::find(folders.dirs.begin(), folders.dirs.end(), dir) == folders.dirs.end())
        folders.dirs.push_back(dir);
    return dir;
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
