// Running one of the source tree's tools (tools/*.py) from a test: its exit status and
// everything it printed, standard error included. The tools write no byte-code cache into the
// sources (-B).
#pragma once

#include <sys/wait.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

// Runs `python3 -B tools/<tool> <arguments>`; its exit status (-1 when it did not exit), what it
// printed in *output.
inline int run_source_tool(const std::string& tool, const std::string& arguments,
                           std::string* output)
{
    const std::string command =
        "python3 -B '" + std::string(VK_SOURCE_DIR) + "/tools/" + tool + "' " + arguments + " 2>&1";
    output->clear();
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output->append(buffer, n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs `tools/<tool> --check` on a planted source file that holds text (removed after); its
// exit status, what it printed in *listing (each finding "file:line: ...").
inline int check_planted_source(const std::string& tool, const std::string& text,
                                std::string* listing)
{
    const std::filesystem::path planted =
        std::filesystem::temp_directory_path() /
        ("vk_planted_" + std::to_string(::getpid()) + "_" + tool + ".cpp");
    std::ofstream(planted) << text;
    const int rc = run_source_tool(tool, "--check '" + planted.string() + "'", listing);
    std::filesystem::remove(planted);
    return rc;
}
