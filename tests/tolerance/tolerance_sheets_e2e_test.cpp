// The tolerance sheets in the built program, driven through its console: a typed surface
// decentre and tilt go to their x partners while txyc is on, a kind chosen in the item
// sheet makes a held group tilt, and Esc asks whether to discard the sheet's changes: its yes,
// typed at a terminal, reads the lens of the opening back, so the listings after it show the
// class defaults and no items again; a piped script, which nobody answers, keeps them.
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/terminal_session.h"

namespace {

class TolSheetsConsole : public ProgramRun {
protected:
    // The lines run on a terminal, each after the prompt of the one before (the command line's
    // or a list's); Esc's question is answered with `answer`. What the terminal showed goes to
    // out.
    void run_at_terminal(const std::string& lines, const std::string& answer)
    {
        terminal_session session;
        ASSERT_TRUE(session.start(program().string(), {}, dir.string(),
                                  {"VKDATA=" + (dir / "data").string(),
                                   "XDG_CONFIG_HOME=" + (dir / "config").string(), "TERM=xterm"}));
        size_t at = session.wait_for("VESK> ");
        ASSERT_NE(at, std::string::npos) << session.transcript();
        for (size_t from = 0; from < lines.size();) {
            const size_t end = lines.find('\n', from);
            const std::string line = lines.substr(from, end - from);
            from = end == std::string::npos ? lines.size() : end + 1;
            session.type(line + "\r");
            if (line == "\\key esc") {
                at = session.wait_for("(yes/no/cancel) [no] ", at);
                ASSERT_NE(at, std::string::npos) << session.transcript();
                session.settle(50);
                session.type(answer + "\r");
            }
            // the next prompt: the command line's, or a list's that the line opened
            const size_t command = session.wait_for("> ", at + 1, 3000);
            session.settle(150);
            at = command == std::string::npos ? session.size() : command;
        }
        session.settle(100);
        out = session.transcript();
    }
    // The singlet R 50 / -50, 5 of N-BK7, clear apertures 12.5 (size class 1).
    static std::string singlet()
    {
        return "wv 0.58756 0.48613 0.65627\nebr 10\nnxt\nrd 50\nth 5\ngla N-BK7\nap 12.5\n"
               "nxt\nrd -50\npy 0\nap 12.5\nnxt\n";
    }
    // The text from the n-th "SURFACE TOLERANCES" listing (0 first) to the next listing.
    std::string listing(int n) const
    {
        size_t at = 0;
        for (int k = 0; k <= n; ++k) {
            at = out.find("SURFACE TOLERANCES", k ? at + 1 : 0);
            if (at == std::string::npos) return "";
        }
        return out.substr(at, out.find("Tilts are", at) - at);
    }
};

// Surface 1's row is line 1 of the sheet; its DCT cell starts at column 67, TLT at 74.
TEST_F(TolSheetsConsole, CoupledEntriesAndCancelRestoresTheLens)
{
    const std::string lines = singlet() +
                              "txyc on\n"
                              "tolerance_sheet\n"
                              "\\click 1 68\n"
                              "0.05\n"
                              "\\click 1 75\n"
                              "0.25\n"
                              "list_tolerances\n"
                              "\\key esc\n"
                              "list_tolerances\n";
    // Independent: class 1 gives 10 power and 2 irregularity fringes, 0.2 thickness, 20'
    // (0.3333 degrees) of tilt, no decentre; the typed dct and tlt also set dxt and tbt
    const std::string edited =
                          "  1   50.0000   --   10.00  2.00   5.0000 0.2000      N-BK7 0.0010 "
                          "0.0500 0.2500",
                      defaults =
                          "  1   50.0000   --   10.00  2.00   5.0000 0.2000      N-BK7 0.0010 "
                          "  --   0.3333";
    run_at_terminal(lines, "yes");
    std::string open = listing(0), after = listing(1);
    ASSERT_FALSE(open.empty()) << out;
    ASSERT_FALSE(after.empty()) << out;
    EXPECT_NE(open.find(edited), std::string::npos) << open;
    EXPECT_NE(open.find("0.8000 0.0500 0.2500"), std::string::npos) << open;
    // yes discarded the changes: the lens of the opening, the defaults listed again
    EXPECT_NE(after.find(defaults), std::string::npos) << after;
    EXPECT_NE(out.find("Discard the changes made in this sheet?"), std::string::npos) << out;
    EXPECT_EQ(out.find("nan"), std::string::npos) << out;

    // piped, nobody answers: the answer taken keeps the edits
    ASSERT_EQ(run(lines), 0) << err;
    after = listing(1);
    EXPECT_NE(after.find(edited), std::string::npos) << after;
    EXPECT_NE(err.find("The answer taken is no"), std::string::npos) << err;
}

// The kind cell of the one empty row is at column 5 of line 1.
TEST_F(TolSheetsConsole, ItemSheetKindAndCancel)
{
    run_at_terminal(singlet() +
                        "tolerance_item_sheet\n"
                        "\\click 1 5\n"
                        "UTL_held\n"
                        "list_tolerance_items\n"
                        "\\key esc\n"
                        "list_tolerance_items\n",
                    "y");
    const size_t first = out.find("TOLERANCE ITEMS");
    ASSERT_NE(first, std::string::npos) << out;
    const size_t second = out.find("TOLERANCE ITEMS", first + 1);
    ASSERT_NE(second, std::string::npos) << out;
    // the held tilt is listed while the sheet is open
    EXPECT_NE(out.substr(first, second - first).find("  1  UTL"), std::string::npos) << out;
    EXPECT_NE(out.find("  1|[UTL  ]|"), std::string::npos) << out;
    // after Esc and yes the lens of the opening has none
    EXPECT_NE(out.find("No tolerance items are defined.", second), std::string::npos) << out;
}

}  // namespace
