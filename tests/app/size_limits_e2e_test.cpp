// Changing the table sizes while a lens is open: each of the four limits of set_size_limits
// set below and above its value, then a new lens, a lens opened from its file and a spot
// diagram's trace, in one run and again at the next start that allocates the new sizes. A
// table resized under loops that still count its old size writes past its end (the
// sanitizer build reports it, the plain one aborts in the allocator).
#include <filesystem>
#include <string>

#include "tests/support/program_run.h"

namespace fs = std::filesystem;

namespace {

class SizeLimits : public ProgramRun {};

}  // namespace

TEST_F(SizeLimits, EveryLimitBelowAndAboveItsValueLeavesTheLensTablesWhole)
{
    const fs::path lens = fs::path(VK_SOURCE_DIR) / "data" / "len" / "cooke_triplet.len";
    ASSERT_TRUE(fs::exists(lens));
    fs::copy_file(lens, dir / "lens.len");
    // the defaults are 150 surfaces, 25 wavelengths, 200 configuration items, 32000 rays
    const char* limits[] = {"150, 25, 100, 32000", "150, 25, 1, 32000",   "150, 25, 500, 32000",
                            "150, 25, 200, 100",   "150, 25, 200, 64000", "10, 3, 200, 32000",
                            "400, 30, 200, 32000", "20, 5, 7, 500"};
    const std::string work = "LEN NEW\nspd 1 0 33\nopen 1 2 \"" + (dir / "lens.len").string() +
                             "\" \"\" 0\nspd 1 0 33\nLEN NEW\nprint(\"done\")\n";
    for (const char* l : limits) {
        SCOPED_TRACE(l);
        fs::remove(dir / "data" / "vesk.ini");
        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE(start == 0 ? "changed while open" : "allocated at the next start");
            const std::string script =
                (start == 0 ? "set_size_limits(" + std::string(l) + ")\n" : std::string()) + work;
            EXPECT_EQ(run(script), 0) << err;
            EXPECT_NE(out.find("done"), std::string::npos) << out << err;
            EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        }
    }
}
