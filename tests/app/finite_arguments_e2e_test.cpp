// A real argument that is NaN or infinite is refused where the run time reads it, for every
// command alike: a NaN passes every bound and prints as "--", as 0 does, and an infinity
// reaches conversions to integers. Each command of the table is refused with the argument's
// name, and nothing of its output is printed.
#include <string>

#include "tests/support/program_run.h"

namespace {

class FiniteArguments : public ProgramRun {};

}  // namespace

TEST_F(FiniteArguments, NanAndInfinityAreRefusedByEveryCommand)
{
    const std::string lens =
        std::string("open 1 2 \"") + VK_SOURCE_DIR + "/data/len/cooke_triplet.len\" \"\" 0\n";
    // x is +inf, y NaN, z -inf (the language has no literal for them)
    const std::string values = "x = exp(1000.0)\ny = x - x\nz = -x\n";
    struct refused {
        const char* command;
        const char* value_text;
        const char* absent;  // what the command prints when it runs
    };
    const refused cases[] = {
        {"allowed_tolerances 29 y", "nan", "ALLOWED TOLERANCES"},
        {"sensitivity_scale y", "nan", "ABERRATION UNITS"},
        {"sensitivity_threshold x", "inf", "ABERRATION UNITS"},
        {"ril -1 x 1", "inf", "Relative illumination:"},
        {"ril -1 y 1", "nan", "Relative illumination:"},
        {"plot_geometric_lsf 2 y 0 0 100", "nan", "LSF"},
        {"coating_performance 1 0 1 0 90 10 z", "-inf", "COATING"},
        {"EBR y", "nan", "EBR "},
        {"TH z", "-inf", "TH "},
    };
    for (const refused& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_EQ(run(lens + values + c.command + "\nprint(\"end\")\n"), 0) << out << err;
        EXPECT_NE(
            err.find(std::string("A finite number is needed here, not ") + c.value_text + "."),
            std::string::npos)
            << out << err;
        EXPECT_EQ(out.find(c.absent), std::string::npos) << out;
        EXPECT_NE(out.find("end"), std::string::npos) << out;
        EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;  // UBSan's report
    }
}
