// The aberration-sum commands typed on the console: with the whole-lens flag given they run at
// once, so the next line of a script stays a command and is not taken as a surface number.
#include "tests/support/program_run.h"

#include <algorithm>

namespace {

class AberrationSums : public ProgramRun {};

TEST_F(AberrationSums, TheWholeLensFlagRunsWithoutAskingForARange)
{
    std::filesystem::copy_file(std::filesystem::path(VK_ROOT_DIR) / "public/len/cooke_triplet.len",
                               dir / "triplet.len");
    ASSERT_EQ(run("third_order_sums 1\nprint(4711)\nthird_order_sums 0 2 3\n", {"triplet.len"}), 0)
        << err;
    EXPECT_EQ(out.find("Enter "), std::string::npos) << out;
    EXPECT_NE(out.find("4711"), std::string::npos) << out;
    const std::vector<std::string> lines = out_lines();
    // the whole lens lists surfaces 1 to 6 and the sum; the range 2..3 only those two rows
    const auto rows_of = [&](const std::string& start) {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    };
    EXPECT_EQ(rows_of("  1 "), 1);
    EXPECT_EQ(rows_of("  6 "), 1);
    EXPECT_EQ(rows_of("  2 "), 2);
    EXPECT_EQ(rows_of("SUM"), 1);
}

}  // namespace
