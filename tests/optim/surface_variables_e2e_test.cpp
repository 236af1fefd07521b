// The surface-variable commands typed into the built program: the variables they add, with
// the default thickness bounds, listed and written into the lens file.
#include "tests/optim/output_lines.h"
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class SurfaceVariables : public ProgramRun {};

// A singlet in glass, an air space, then a mirror folding back onto the image.
const char* const folded =
    "nxt\nrd 50\nth 5\ngla N-BK7\nnxt\nrd -50\nth 20\nnxt\nrfl\n"
    "rd -400\nth -150\nnxt\n";

TEST_F(SurfaceVariables, ThicknessesGetTheBoundsOfTheirMediumAndAreAddedOnce)
{
    const std::string a = (dir / "a.len").string();
    ASSERT_EQ(run(std::string(folded) +
                  "add_surface_variables 33\nadd_surface_variables 33\n"
                  "add_surface_variables 32\nvar -1\nsave_file 1 2 \"" +
                  a + "\"\n"),
              0)
        << err;
    std::vector<std::string> v = output_lines(out, "V ");
    ASSERT_GE(v.size(), 6u) << out;
    v.erase(v.begin(), v.end() - 6);
    // surface, item, lower, upper: glass 0.5 .. 100, air 0.1 .. 10000, after the mirror
    // -10000 .. -0.1; the image is left out (the space before it has a variable)
    const struct {
        const char *surface, *item;
        double lower, upper;
    } expected[] = {
        {"1", "TH", 0.5, 100.0}, {"2", "TH", 0.1, 10000.0}, {"3", "TH", -10000.0, -0.1},
        {"1", "CV", 0.0, 0.0},   {"2", "CV", 0.0, 0.0},     {"3", "CV", 0.0, 0.0},
    };
    for (size_t k = 0; k < 6; k++) {
        const std::vector<std::string> w = line_words(v[k]);
        ASSERT_GE(w.size(), 7u) << v[k];
        EXPECT_EQ(w[2], expected[k].surface) << v[k];
        EXPECT_EQ(w[4], expected[k].item) << v[k];
        const double lower = w[5] == "--" ? 0.0 : std::stod(w[5]);
        const double upper = w[6] == "--" ? 0.0 : std::stod(w[6]);
        EXPECT_DOUBLE_EQ(lower, expected[k].lower) << v[k];
        EXPECT_DOUBLE_EQ(upper, expected[k].upper) << v[k];
    }
    std::string text;
    for (char c : file_text(a))
        if (c != '\r') text += c;
    EXPECT_NE(text.find("VAR NEW\nV 1 1 0 TH 0.5 "), std::string::npos) << text;
}

}  // namespace
