// Change-table tolerancing on a lens just typed in: the class defaults see its glass (the
// indices arrive only with a lens update), so the first run lists every item a second run
// lists, with the same changes.
#include "tests/support/program_run.h"

#include <string>

namespace {

class TypedLensChangeTable : public ProgramRun {};

// The text of a change-table run: from its title to the end of its summary.
std::string run_text(const std::string& out, size_t from, size_t to)
{
    const size_t start = out.find("CHANGE TABLE TOLERANCING", from);
    return start == std::string::npos || start >= to ? "" : out.substr(start, to - start);
}

TEST_F(TypedLensChangeTable, TheFirstRunListsWhatTheSecondDoes)
{
    const std::string lens =
        "wv 0.58756 0.48613 0.65627\nebr 5\nang 5\nnxt\ncv 0.02\nth 4\ngla N-BK7\nap 8\nast\n"
        "nxt\ncv -0.02\nth 40\nap 8\nnxt\nfield_samples 3 1\n"
        "generate_error_function 0 1 0 1 10 0 3 3 4 1 0 1 1 1 0 1 0 0 0\n";
    ASSERT_EQ(run(lens + "change_table 29\nprint(24680)\nchange_table 29\n"), 0) << err;
    const size_t mark = out.find("24680");
    ASSERT_NE(mark, std::string::npos) << out;
    const std::string first = run_text(out, 0, mark);
    const std::string second = run_text(out, mark, out.size());
    ASSERT_FALSE(first.empty()) << out;
    // the power fringes of both surfaces of the glass element are listed at once
    EXPECT_NE(first.find("POWER FRINGES (SPT)"), std::string::npos) << first;
    EXPECT_NE(first.find("REFRACTIVE INDEX (RNT)"), std::string::npos) << first;
    EXPECT_EQ(first, second.substr(0, first.size())) << first << "\n----\n" << second;
}

}  // namespace
