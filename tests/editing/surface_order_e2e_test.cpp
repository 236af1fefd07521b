// Reversing a typed lens in the built program: the focal length stays, the back focus solved
// again after the reversal is that of the lens turned round (see surface_order_test.cpp for
// the hand calculation), and runs outside the lens are refused.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class TypedReversal : public ProgramRun {
protected:
    // The numbers of the lines that hold nothing but one number (what print shows), and the
    // values after "EFL", in output order.
    void values(std::vector<double>* printed, std::vector<double>* efl) const
    {
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string w;
            words >> w;
            if (w == "EFL") {
                double x = 0.0;
                words >> x;
                efl->push_back(x);
                continue;
            }
            char* end = nullptr;
            const double x = std::strtod(w.c_str(), &end);
            std::string rest;
            if (!w.empty() && *end == '\0' && !(words >> rest)) printed->push_back(x);
        }
    }
};

}  // namespace

TEST_F(TypedReversal, FocalLengthStaysAndBackFocusTurns)
{
    const struct {
        std::string lens;
        int last;
        double efl, before, after;
    } cases[] = {
        {"nxt\nrd 50\nth 5\ngla N-BK7\nnxt\npy 0\nnxt\n", 2, 96.749205, 93.452792, 96.749205},
        {"nxt\nrd 60\nth 6\ngla N-BK7\nnxt\nrd -45\nth 3\ngla N-SF5\nnxt\nrd -143\npy 0\nnxt\n", 3,
         102.392860, 97.936958, 101.015026},
    };
    for (const auto& c : cases) {
        const std::string last = std::to_string(c.last);
        const std::string input = c.lens + "first_order 0 1 1 1\nprint th[" + last +
                                  "]\nreverse 1 " + last + "\ngo_l " + last +
                                  "\npy 0\nfirst_order 0 1 1 1\nprint th[" + last + "]\n";
        ASSERT_EQ(run(input), 0) << err;
        std::vector<double> printed, efl;
        values(&printed, &efl);
        ASSERT_EQ(efl.size(), 2u) << out;
        ASSERT_EQ(printed.size(), 2u) << out;
        EXPECT_NEAR(efl[0], c.efl, 1e-6);
        EXPECT_NEAR(efl[1], c.efl, 1e-6);
        EXPECT_NEAR(printed[0], c.before, 1e-6) << out;
        EXPECT_NEAR(printed[1], c.after, 1e-6) << out;
    }
}

TEST_F(TypedReversal, RunsOutsideTheLensAreRefused)
{
    const std::string input =
        "nxt\nrd 50\nth 5\ngla N-BK7\nnxt\nrd -50\npy 0\nnxt\n"
        "reverse 0 3\ninvert 1 99\nfirst_order 0 1 1 1\n";
    ASSERT_EQ(run(input), 0) << err;
    EXPECT_NE(err.find("Error in reverse"), std::string::npos) << err;
    EXPECT_NE(err.find("Error in invert"), std::string::npos) << err;
    std::vector<double> printed, efl;
    values(&printed, &efl);
    ASSERT_EQ(efl.size(), 1u) << out;
    EXPECT_NEAR(efl[0], 49.212989, 1e-6);  // the singlet as typed
}
