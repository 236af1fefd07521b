// A test that runs the built program on its console: the input lines go to standard input, the
// standard output and error are kept, and the program works in a folder of its own (its data
// and configuration folders below it). Skipped when the program is not built.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_dir.h"

class ProgramRun : public ::testing::Test {
protected:
    std::filesystem::path dir;
    std::string out, err;
    std::string env;   // assignments put before the program, as "NAME=value "
    std::string args;  // the program's arguments, quoted as the shell needs
    void SetUp() override
    {
        if (!std::filesystem::exists(program())) GTEST_SKIP() << "the program is not built";
        dir = make_temp_dir("vk_program");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override
    {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    // Copies a sample lens of data/len (its name without ".len") into the test's folder as
    // `as`; the copy's path.
    std::filesystem::path copy_sample(const char* sample, const char* as) const
    {
        const std::filesystem::path copy = dir / as;
        std::filesystem::copy_file(
            std::filesystem::path(VK_SOURCE_DIR) / "data" / "len" / (std::string(sample) + ".len"),
            copy, std::filesystem::copy_options::overwrite_existing);
        return copy;
    }
    static std::filesystem::path program()
    {
        return std::filesystem::path(VK_ROOT_DIR) / "veskapp";
    }
    // Runs the program on these input lines, with arguments (each given to the shell quoted
    // as it is) when there are any; its exit status, or -1 when it did not exit.
    int run(const std::string& input, const std::vector<std::string>& arguments = {})
    {
        std::ofstream(dir / "in.txt") << input;
        std::string quoted;
        for (const std::string& a : arguments) quoted += " '" + a + "'";
        // a runtime folder of its own, where the program's exchange server listens
        const std::string cmd = "cd '" + dir.string() + "' && mkdir -p run && XDG_RUNTIME_DIR='" +
                                (dir / "run").string() + "' XDG_CONFIG_HOME='" +
                                (dir / "config").string() + "' VKDATA='" + (dir / "data").string() +
                                "' " + env + "'" + program().string() + "'" + quoted + " " + args +
                                " < in.txt > out.txt 2> err.txt";
        const int raw = std::system(cmd.c_str());
        out = file_text(dir / "out.txt");
        err = file_text(dir / "err.txt");
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    // The lines of the standard output, trailing blanks removed.
    std::vector<std::string> out_lines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) {
            while (!line.empty() && line.back() == ' ') line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }
};
