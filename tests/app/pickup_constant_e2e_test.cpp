// Pickups typed on the Cooke triplet through the built program: the constant is the fourth word
// of a typed pickup for every kind, the echo names the source surface after a relative source is
// resolved, and a saved lens reads back to the same constants, as does a file whose pickup
// lines hold the constant as their third word (the form lens files have always had).
#include <cstdio>
#include <string>

#include "tests/support/program_run.h"

namespace {

class PickupConstant : public ProgramRun {
protected:
    std::string lens;
    void SetUp() override
    {
        ProgramRun::SetUp();
        if (IsSkipped()) return;
        lens = copy_sample("cooke_triplet", "triplet.len").string();
    }
    std::string open_line(const std::string& file) const
    {
        return "open 1 2 \"" + file + "\" \"\" 0\n";
    }
    // The numbers that print() wrote (six decimals), in order.
    std::vector<double> printed() const
    {
        std::vector<double> values;
        for (const std::string& line : out_lines()) {
            double v = 0.0;
            char rest = 0;
            if (std::sscanf(line.c_str(), " %lf %c", &v, &rest) == 1) values.push_back(v);
        }
        return values;
    }
};

// The triplet's own values: th[1] 3.5, th[2] 5.0, th[3] 1.2, cv[1] 1/22.73.
constexpr double th2 = 5.0, cv1 = 1.0 / 22.73;

TEST_F(PickupConstant, TypedConstantIsTheFourthWordForEveryKind)
{
    const struct {
        const char* lines;  // typed on the open triplet
        const char* shown;  // the value printed
        double expected;
    } cases[] = {
        {"lens\ngo_l 5\npk th 2 0 0.5\nend_l\n", "th[5]", th2 + 0.5},
        {"lens\ngo_l 5\npk th -3 0 0.5\nend_l\n", "th[5]", th2 + 0.5},
        {"lens\ngo_l 5\npk thm 2 0 0.5\nend_l\n", "th[5]", -th2 + 0.5},
        {"lens\ngo_l 5\npk cv 1 0 0.01\nend_l\n", "cv[5]", cv1 + 0.01},
        {"pk_s 5 th 2 0 0.5\n", "th[5]", th2 + 0.5},
        {"pk_s 5 cv -4 0 0.01\n", "cv[5]", cv1 + 0.01},
        // a span pickup: the distance from surface 2 to surface 4, th[2] + th[3], plus the
        // constant
        {"lens\ngo_l 5\npk ln 2 4 0.25\nend_l\n", "th[5]", th2 + 1.2 + 0.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        ASSERT_EQ(run(open_line(lens) + c.lines + "print(" + c.shown + ")\n"), 0) << err;
        const std::vector<double> values = printed();
        ASSERT_FALSE(values.empty()) << out << err;
        EXPECT_NEAR(values.back(), c.expected, 1e-6) << out << err;
    }
}

TEST_F(PickupConstant, EchoNamesTheSourceSurfaceAfterTheRelativeRule)
{
    ASSERT_EQ(run(open_line(lens) + "lens\ngo_l 5\npk th 2 0 0.5\npk cv -4 0 0.01\n"
                                    "pk ln -3 4 0.25\nend_l\n"),
              0)
        << err;
    const std::string all = out + err;
    // source 2 is absolute; -4 and -3 on surface 5 are surfaces 1 and 2
    for (const char* line : {"TH    2  + ", "CV    1  + ", "LN    2   4  + "})
        EXPECT_NE(all.find(line), std::string::npos) << line << "\n" << all;
    EXPECT_EQ(all.find("PK TH   -3"), std::string::npos) << all;
}

TEST_F(PickupConstant, SavedAndOldFilesReadToTheSameConstants)
{
    const std::string saved = (dir / "saved.len").string();
    ASSERT_EQ(run(open_line(lens) +
                  "lens\ngo_l 5\npk th 2 0 0.5\ngo_l 6\npk cvm -5 0 0.02\n"
                  "go_l 4\npk ln 1 3 -0.75\nend_l\nsave_file 1 2 \"" +
                  saved + "\" \"\"\n"),
              0)
        << err;
    const std::string text = file_text(saved);
    // the form lens files have: relative sources, the constant as the last word
    EXPECT_NE(text.find("PK TH   -3 0.5"), std::string::npos) << text;
    EXPECT_NE(text.find("PK CVM  -5 0.02"), std::string::npos) << text;
    EXPECT_NE(text.find("PK LN   -3 -1 -0.75"), std::string::npos) << text;

    // a file written before, by hand in the same form
    std::string old = file_text(lens);
    const std::string th5 = "TH   3.0\r\n";
    const size_t at = old.find(th5);
    ASSERT_NE(at, std::string::npos);
    old.replace(at, th5.size(), "PK TH -3 0.5\r\n");
    std::ofstream(dir / "old.len") << old;

    for (const std::string& file : {saved, (dir / "old.len").string()}) {
        SCOPED_TRACE(file);
        ASSERT_EQ(run(open_line(file) + "print(th[5])\nprint(cv[6])\nprint(th[4])\n"), 0) << err;
        const std::vector<double> values = printed();
        ASSERT_GE(values.size(), 3u) << out << err;
        EXPECT_NEAR(values[values.size() - 3], th2 + 0.5, 1e-6) << out;
        if (file == saved) {
            EXPECT_NEAR(values[values.size() - 2], -cv1 + 0.02, 1e-6) << out;
            // the distance from surface 1 to surface 3, th[1] + th[2], less 0.75
            EXPECT_NEAR(values.back(), 3.5 + th2 - 0.75, 1e-6) << out;
        }
    }
}

}  // namespace
