// SIGTERM and SIGHUP while a long run works (Monte Carlo tolerancing with its forked workers,
// the damped least squares iterations): the run ends at its next poll without asking whether
// to go on, the changed lens goes to a recovery copy, the program ends with the status of the
// signal, and no worker outlives it. The same on a pipe and at a terminal; the Ctrl-C notice
// of the iterations is not shown, as no Ctrl-C was pressed.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/program_run.h"
#include "tests/support/terminal_session.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t npos = std::string::npos;

// An end within this time is an end at the run's next poll: a run that asked its question or
// went on would work for minutes. The bound is wide so that a loaded machine does not fail it
// (the end is measured in the benchmarks, not here).
constexpr double end_within_s = 10.0;

// The set-up of each long run after the triplet's open and a change of its first radius (a
// generated error function of some 80,000 operands for the iterations), and the run itself,
// which works for many seconds.
struct long_run {
    const char* name;
    const char* setup;
    const char* command;
};
const long_run long_runs[] = {
    {"monte_carlo",
     "RST NEW\nF 1 0\nF 2 0.7\nF 3 1\nEND\n"
     "generate_error_function 0 1 0 1 10 0 3 3 4 1 0 0 1 0 0 0 0 0 1\n"
     "VAR NEW\nV 1 6 0 TH\nEND\n",
     "monte_carlo 10000 0 1 1 7\n"},
    {"iterate",
     "VAR NEW\nV 1 1 0 CV\nV 2 2 0 CV\nV 3 3 0 CV\nV 4 4 0 CV\nV 5 5 0 CV\nV 6 6 0 CV\n"
     "V 7 1 0 TH\nV 8 3 0 TH\nEND\n"
     "generate_error_function 1 10 1 4 30 1 3 3 4 1 0 1 1 0 0 0 0 0 0\n"
     // the iterations go on whatever the improvement
     "opst -1000\n",
     "iterate 3 100000\n"},
};

class EndSignals : public ProgramRun {
protected:
    void SetUp() override
    {
        ProgramRun::SetUp();
        // the workers that the program leaves behind become this process's children
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    }
    // The lines before the run, on a fresh copy of the triplet.
    std::string set_up(const long_run& r) const
    {
        const fs::path lens = copy_sample("cooke_triplet", "triplet.len");
        return "open 1 2 \"" + lens.string() + "\" \"\" 0\nrd_s 1 22.8\n" + r.setup;
    }
    std::string script(const long_run& r) const
    {
        return set_up(r) + "print(\"started\")\n" + r.command + "print(\"alive\")\n";
    }
    // Whether a process that the program started is still alive once every one that ended has
    // been reaped (a worker killed at the end is reaped here within a second).
    static bool worker_left()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        for (;;) {
            int status = 0;
            const pid_t r = waitpid(-1, &status, WNOHANG);
            if (r < 0) return false;  // no child at all
            if (r > 0) continue;      // one that ended: the next
            if (std::chrono::steady_clock::now() > until) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    fs::path recovery() const { return dir / "triplet.recovered.len"; }
};

}  // namespace

TEST_F(EndSignals, AtAPipeTheRunEndsWithARecoveryCopyAndNoWorkerLeft)
{
    for (const long_run& r : long_runs)
        for (const int sig : {SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(r.name) + " " + strsignal(sig));
            fs::remove(recovery());
            const auto end = run_signalled(script(r), std::chrono::milliseconds(4000), {sig});
            EXPECT_EQ(end.status, 128 + sig) << err;
            EXPECT_LT(end.seconds, end_within_s) << err;
            EXPECT_NE(out.find("started"), npos) << "the run had not begun:\n" << err;
            EXPECT_EQ(out.find("alive"), npos) << out;
            EXPECT_EQ(err.find("Ctrl-C was pressed"), npos) << err;
            EXPECT_TRUE(fs::exists(recovery())) << err;
            EXPECT_FALSE(worker_left());
        }
}

TEST_F(EndSignals, AtATerminalTheRunEndsWithoutAQuestion)
{
    for (const long_run& r : long_runs)
        for (const int sig : {SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(r.name) + " " + strsignal(sig));
            fs::remove(recovery());
            terminal_session term;
            ASSERT_TRUE(term.start(program().string(), {}, dir.string(),
                                   {"VKDATA=" + (dir / "data").string(),
                                    "XDG_CONFIG_HOME=" + (dir / "config").string(),
                                    "XDG_RUNTIME_DIR=" + (dir / "run").string(), "TERM=xterm"}));
            size_t at = term.wait_for("VESK> ");
            ASSERT_NE(at, npos) << term.transcript();
            // the set-up's lines one by one, each answered by the next prompt; then the run
            std::string lines = set_up(r);
            for (size_t from = 0, eol; (eol = lines.find('\n', from)) != npos; from = eol + 1) {
                term.type(lines.substr(from, eol - from) + "\r");
                at = term.wait_for("VESK> ", at, 120000);
                ASSERT_NE(at, npos) << lines.substr(from, eol - from) << ":\n" << term.transcript();
            }
            std::string command = r.command;
            command.back() = '\r';
            term.type(command);
            term.settle(3000);
            ASSERT_EQ(term.transcript().find("VESK> ", at), npos) << "the run had ended:\n"
                                                                  << term.transcript().substr(at);
            const auto sent = std::chrono::steady_clock::now();
            term.signal(sig);
            EXPECT_EQ(term.wait_exit(static_cast<int>(end_within_s * 1000)), 128 + sig)
                << term.transcript().substr(at);
            EXPECT_LT(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count(),
                end_within_s);
            EXPECT_EQ(term.transcript().find("Ctrl-C was pressed", at), npos)
                << term.transcript().substr(at);
            EXPECT_TRUE(fs::exists(recovery())) << term.transcript().substr(at);
            EXPECT_FALSE(worker_left());
        }
}
