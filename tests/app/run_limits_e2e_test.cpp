// Counts beyond what a run may take are refused with their bound, and a long run that is
// allowed stops soon after Ctrl-C even when nobody can answer the stop question (standard
// input a pipe): the command ends, its result is not printed, and the program goes on with
// the next line.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/program_run.h"

namespace fs = std::filesystem;

namespace {

class RunLimits : public ProgramRun {
protected:
    fs::path lens;
    void SetUp() override
    {
        ProgramRun::SetUp();
        if (dir.empty()) return;
        lens = copy_sample("cooke_triplet", "triplet.len");
    }
    std::string opened() const { return "open 1 2 \"" + lens.string() + "\" \"\" 0\n"; }
};

}  // namespace

TEST_F(RunLimits, ACountAboveItsBoundIsRefusedWithTheBound)
{
    struct refusal {
        const char* command;
        const char* message;
    };
    const refusal cases[] = {
        {"ril -1 100000 1", "The aperture divisions must lie between 1 and 2048."},
        {"ril -1 2049 1", "The aperture divisions must lie between 1 and 2048."},
        {"rils -1 100000 1 0 0 1 3", "The aperture divisions must lie between 1 and 2048."},
        {"plot_geometric_lsf 2 0 0 0 1000000000", "A histogram takes at most 100001 bins."},
        {"monte_carlo 1000000000", "A Monte Carlo run takes at most 10000 trials."},
        {"monte_carlo 10001", "A Monte Carlo run takes at most 10000 trials."},
        {"polarization_transmission 1 4001 1", "At most 4000 pupil divisions can be traced."},
        {"type_file 5 2 \"/dev/zero\"", "/dev/zero is no plain file: it is not typed."},
        {"dlpp 10001", "A profile of the lens drawing takes at most 10000 points."},
        {"ray_fan 0 0 2147483647", "A ray fan lists 1 to 2000001 rays, not 2147483647."},
        {"ray_fan 0 1 2000002", "A ray fan lists 1 to 2000001 rays, not 2000002."},
        // the lens-wide count that a count of 0 takes is bounded alike
        {"fanr 100000000\nray_fan 0 0 0", "A ray fan lists 1 to 2000001 rays, not 100000000."},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.command);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(run(opened() + c.command + "\nprint(\"alive\")\n"), 0) << out << err;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        EXPECT_NE((out + err).find(c.message), std::string::npos) << out << err;
        EXPECT_NE(out.find("alive"), std::string::npos) << out << err;
    }
}

// A lens file's profile points are bounded as the sheet's are: the line is refused and
// named, and the drawing files stay small.
TEST_F(RunLimits, ALensFileLineBeyondTheBoundIsRefusedByItsLine)
{
    std::string text = file_text(lens);
    const size_t end = text.rfind("END");
    ASSERT_NE(end, std::string::npos);
    text.insert(end, "DLPP 2000000000\n");
    std::ofstream(dir / "big.len", std::ios::binary) << text;
    ASSERT_EQ(
        run("open 1 2 \"" + (dir / "big.len").string() + "\" \"\" 0\ndxf_output 1 0 0 0 0 \"" +
            (dir / "big.dxf").string() + "\"\nprint(\"alive\", dlpp)\n"),
        0)
        << out << err;
    EXPECT_NE((out + err).find("A profile of the lens drawing takes at most 10000 points."),
              std::string::npos)
        << out << err;
    EXPECT_NE((out + err).find("DLPP 2000000000"), std::string::npos) << out << err;
    EXPECT_NE(out.find("alive"), std::string::npos);
    EXPECT_LT(fs::file_size(dir / "big.dxf"), 10u << 20);
}

// Ctrl-C while a long grid runs, the script on a pipe: the run stops before it finishes, the
// lens is as it was before the command, and the program takes the next line.
TEST_F(RunLimits, CtrlCStopsALongRunFromAPipeAndTheProgramGoesOn)
{
    struct long_run {
        const char* before;    // lines that set the run up
        const char* command;   // a run of many seconds
        const char* finished;  // printed only by a finished run
        bool lens_kept;        // the polarization run makes the lens's polarization data first
    };
    const long_run long_runs[] = {
        {"", "ril -1 2048 1", "Relative illumination: ", true},
        {"", "polarization_transmission 1 4000 1", "Relative illumination: ", false},
        // the diffraction transfer function through focus of the largest spot grid: eleven
        // focus positions of three wavelengths, each an autocorrelation of millions of rays
        {"sdad 2048\n", "transfer_function_window 1 1 0 0", "\n 11 ", true},
        // the transfer function at thousands of frequencies, each an autocorrelation of a
        // pupil of a million rays
        {"sdad 1024\nspd\n", "mtf 0 0 0 0 340 0.05", "Cut-off frequency", true},
        // the listing of an off-axis spot of the largest grid: millions of rows
        {"ref_ray_trace 0 1 0 0 0 0\nsdad 2048\n", "spot_diagram_window 0", "Focus shift:", true},
    };
    for (const long_run& c : long_runs) {
        SCOPED_TRACE(c.command);
        const fs::path before = dir / "before.len", after = dir / "after.len";
        fs::remove(before);
        fs::remove(after);
        const std::string script = opened() + c.before + "save_copy 1 2 \"" + before.string() +
                                   "\"\n" + c.command + "\nsave_copy 1 2 \"" + after.string() +
                                   "\"\nprint(\"alive\")\n";
        // every run takes many seconds after the save that comes just before it
        const auto end = run_signalled(script, std::chrono::milliseconds(1000), {SIGINT},
                                       std::chrono::seconds(60), before);
        const std::string text = out + err;
        // The stop itself is shown by the finished run's text missing below; the time only
        // catches a program that hangs after it, with room for a loaded machine.
        EXPECT_LT(end.seconds, 30.0) << text;
        EXPECT_EQ(end.status, 0) << text;
        EXPECT_NE(text.find("Interrupted."), std::string::npos) << text;
        EXPECT_NE(text.find("alive"), std::string::npos) << text;
        EXPECT_EQ(text.find(c.finished), std::string::npos) << text;
        // the lens as saved before the command, but for the first line's save counter
        const auto body = [](const std::string& t) {
            return t.substr(std::min(t.find('\n'), t.size()));
        };
        EXPECT_FALSE(body(file_text(before)).empty()) << text;
        if (c.lens_kept) {
            EXPECT_EQ(body(file_text(after)), body(file_text(before))) << text;
        }
    }
}

// A fan of the most rays a listing takes runs for seconds: Ctrl-C stops it and the program goes
// on with the next line; SIGTERM and SIGHUP end the program. Either comes within a second,
// and the fan's last row is never printed.
TEST_F(RunLimits, TheLongestRayFanStopsAtCtrlCAndEndsAtTheEndSignals)
{
    struct Case {
        const char* name;
        int sig;
        bool program_goes_on;
    };
    for (const Case c : {Case{"SIGINT", SIGINT, true}, Case{"SIGTERM", SIGTERM, false},
                         Case{"SIGHUP", SIGHUP, false}}) {
        SCOPED_TRACE(c.name);
        const std::string script = opened() + "ray_fan 0 0 2000001\nprint(\"alive\")\n";
        const auto end = run_signalled(script, std::chrono::milliseconds(1500), {c.sig});
        EXPECT_LT(end.seconds, 1.0) << err;
        if (c.program_goes_on) {
            EXPECT_EQ(end.status, 0) << err;
        }
        EXPECT_NE(err.find("Interrupted."), std::string::npos) << err;
        // the fan had begun, and did not end
        EXPECT_NE(out.find("\n  1    1.000000"), std::string::npos) << out.substr(0, 2000);
        EXPECT_EQ(out.find("\n2000001 "), std::string::npos);
        EXPECT_EQ(out.find("alive") != std::string::npos, c.program_goes_on) << err;
    }
}
