// Esc on a special-data sheet in the built program: a sheet opened on a surface without its
// data and left unedited closes without asking about changes, also when the lens was typed
// just before and not yet updated.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/program_run.h"

namespace {

class SheetCancelConsole : public ProgramRun {};

TEST_F(SheetCancelConsole, EscOnAnUneditedSheetAsksNothing)
{
    const std::string lens =
        "th 100\nebr 5\nnxt\nrd 50\nth 5\ngla X 1.5168\nnxt\nrd -50\nth 40\nnxt\n";
    run(lens +
        "special_data_sheet 11\n"
        "\\key esc\n"
        "special_data_sheet 51\n"
        "\\key esc\n");
    // both sheets showed
    EXPECT_NE(out.find("ASP ASR"), std::string::npos) << out;
    EXPECT_NE(out.find("Amplitude"), std::string::npos) << out;
    EXPECT_EQ(err.find("[Question]"), std::string::npos) << err;
}

}  // namespace
