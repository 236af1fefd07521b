// Aberration sensitivities in the built program on the Cooke triplet sample with its class
// default tolerances: the printed tables are the same with 1, 4 and 15 threads (VESK_THREADS),
// whichever road each run's estimate takes for its items.
#include "tests/support/program_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

class SensitivityProgram : public ProgramRun {
protected:
    void SetUp() override
    {
        ProgramRun::SetUp();
        if (dir.empty()) return;
        copy_sample("cooke_triplet", "triplet.len");
    }
};

TEST_F(SensitivityProgram, ThreadCountsPrintTheSameTables)
{
    const std::string script = "open 1 2 \"" + (dir / "triplet.len").string() +
                               "\"\nsensitivity_power_fringes 1\nsensitivity_air_space 1\n"
                               "sensitivity_glass_thickness 1\nsensitivity_index 1\n";
    std::string first;
    for (const char* threads : {"1", "4", "15"}) {
        SCOPED_TRACE(threads);
        env = std::string("VESK_THREADS=") + threads + " ";
        ASSERT_EQ(run(script), 0) << err;
        // The four tables, from the first title on.
        const size_t table = out.find("ABERRATION SENSITIVITIES");
        ASSERT_NE(table, std::string::npos) << out;
        const std::string printed = out.substr(table);
        if (first.empty()) first = printed;
        else EXPECT_EQ(printed, first);
    }
}

// The checkpoint a run keeps while the program lives is gone once it ends, so that the folder
// of checkpoints does not grow by one file for every program that ran a sensitivity.
TEST_F(SensitivityProgram, NoCheckpointIsLeftOnceTheProgramEnds)
{
    const std::filesystem::path temp = dir / "temp";
    std::filesystem::create_directories(temp);
    env = "TMPDIR=" + temp.string() + " ";
    const std::string script =
        "open 1 2 \"" + (dir / "triplet.len").string() + "\"\nsensitivity_power_fringes 1\n";
    ASSERT_EQ(run(script), 0) << err;
    ASSERT_NE(out.find("ABERRATION SENSITIVITIES"), std::string::npos) << out;
    int left = 0;
    for (const auto& folder : std::filesystem::directory_iterator(temp))
        if (folder.is_directory())
            for (const auto& f : std::filesystem::directory_iterator(folder.path()))
                left += f.path().extension() == ".len";
    EXPECT_EQ(left, 0);
}

// A checkpoint left by a process that has ended (a crash, a kill) is removed by the next
// program's first checkpoint; one whose process still runs stays.
TEST_F(SensitivityProgram, TheFirstCheckpointRemovesThoseOfEndedProcesses)
{
    const std::filesystem::path temp = dir / "temp",
                                folder = temp / ("vesk-" + std::to_string(::getuid()));
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ASSERT_GT(ended, 0);
    ::waitpid(ended, nullptr, 0);
    const std::filesystem::path gone = folder / (std::to_string(ended) + "_1522.len"),
                                kept = folder / (std::to_string(::getpid()) + "_1522.len"),
                                other = folder / "notes.len";
    for (const auto& p : {gone, kept, other}) std::ofstream(p) << "x\n";
    env = "TMPDIR=" + temp.string() + " ";
    const std::string script =
        "open 1 2 \"" + (dir / "triplet.len").string() + "\"\nsensitivity_power_fringes 1\n";
    ASSERT_EQ(run(script), 0) << err;
    ASSERT_NE(out.find("ABERRATION SENSITIVITIES"), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(gone));
    EXPECT_TRUE(std::filesystem::exists(kept));
    EXPECT_TRUE(std::filesystem::exists(other));
}

}  // namespace
