// The program starts without its exchange socket: a plain file at the socket's path, or a
// runtime folder whose path does not fit a socket address, give one line on standard error
// with the path and the cause, and the script runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/program_run.h"

namespace fs = std::filesystem;

namespace {

class ExchangeStart : public ProgramRun {
protected:
    // Runs a short script with the runtime folder given; the notice's line is checked.
    void expect_runs_with_notice(const fs::path& runtime, const std::string& notice)
    {
        env = "XDG_RUNTIME_DIR='" + runtime.string() + "' ";
        ASSERT_EQ(run("print(98765)\n"), 0) << out << err;
        EXPECT_NE(out.find("98765"), std::string::npos) << out << err;
        const std::string line = "The data exchange server is off: " + notice + ".\n";
        const size_t at = err.find(line);
        EXPECT_NE(at, std::string::npos) << err;
        EXPECT_EQ(err.find("exchange server", at + line.size()), std::string::npos) << err;
    }
};

}  // namespace

TEST_F(ExchangeStart, APlainFileAtTheSocketsPathIsNamedAndKept)
{
    const fs::path runtime = dir / "rt";
    fs::create_directories(runtime / "vesk");
    ASSERT_EQ(::chmod((runtime / "vesk").c_str(), 0700), 0);
    std::ofstream(runtime / "vesk" / "zivozor") << "not a socket\n";
    expect_runs_with_notice(runtime, (runtime / "vesk" / "zivozor").string() +
                                         ": a file that is no socket is in its place");
    EXPECT_EQ(file_text(runtime / "vesk" / "zivozor"), "not a socket\n");
}

TEST_F(ExchangeStart, ARuntimeFolderTooLongForASocketAddressIsNamed)
{
    // sun_path holds 108 bytes with its terminator
    const fs::path runtime = dir / std::string(110, 'x');
    fs::create_directories(runtime);
    expect_runs_with_notice(runtime, (runtime / "vesk" / "zivozor").string() +
                                         ": the path is longer than a socket address takes "
                                         "(107 bytes)");
}
