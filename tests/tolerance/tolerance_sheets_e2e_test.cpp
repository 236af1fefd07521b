// The tolerance sheets in the built program, driven through its console: a typed surface
// decentre and tilt go to their x partners while txyc is on, a kind chosen in the item
// sheet makes a held group tilt, and Esc (its question answered yes) reads the lens of the
// opening back, so the listings after it show the class defaults and no items again.
#include <string>

#include "tests/support/program_run.h"

namespace {

class TolSheetsConsole : public ProgramRun {
protected:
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
    ASSERT_EQ(run(singlet() + "txyc on\n"
                              "tolerance_sheet\n"
                              "\\click 1 68\n"
                              "0.05\n"
                              "\\click 1 75\n"
                              "0.25\n"
                              "list_tolerances\n"
                              "\\key esc\n"
                              "list_tolerances\n"),
              0)
        << err;
    const std::string open = listing(0), after = listing(1);
    ASSERT_FALSE(open.empty()) << out;
    ASSERT_FALSE(after.empty()) << out;
    // Independent: class 1 gives 10 power and 2 irregularity fringes, 0.2 thickness, 20'
    // (0.3333 degrees) of tilt, no decentre; the typed dct and tlt also set dxt and tbt
    EXPECT_NE(open.find("  1   50.0000   --   10.00  2.00   5.0000 0.2000      N-BK7 0.0010 "
                        "0.0500 0.2500"),
              std::string::npos)
        << open;
    EXPECT_NE(open.find("0.8000 0.0500 0.2500"), std::string::npos) << open;
    // cancelled: the lens of the opening, the defaults listed again
    EXPECT_NE(after.find("  1   50.0000   --   10.00  2.00   5.0000 0.2000      N-BK7 0.0010 "
                         "  --   0.3333"),
              std::string::npos)
        << after;
    EXPECT_NE(err.find("The lens has changed"), std::string::npos) << err;
    EXPECT_EQ(out.find("nan"), std::string::npos) << out;
}

// The kind cell of the one empty row is at column 5 of line 1.
TEST_F(TolSheetsConsole, ItemSheetKindAndCancel)
{
    ASSERT_EQ(run(singlet() + "tolerance_item_sheet\n"
                              "\\click 1 5\n"
                              "UTL_held\n"
                              "list_tolerance_items\n"
                              "\\key esc\n"
                              "list_tolerance_items\n"),
              0)
        << err;
    const size_t first = out.find("TOLERANCE ITEMS");
    ASSERT_NE(first, std::string::npos) << out;
    const size_t second = out.find("TOLERANCE ITEMS", first + 1);
    ASSERT_NE(second, std::string::npos) << out;
    // the held tilt is listed while the sheet is open
    EXPECT_NE(out.substr(first, second - first).find("  1  UTL"), std::string::npos) << out;
    EXPECT_NE(out.find("  1|[UTL  ]|"), std::string::npos) << out;
    // after Esc the lens of the opening has none
    EXPECT_NE(out.find("No tolerance items are defined.", second), std::string::npos) << out;
}

}  // namespace
