// A tilt variable through the built program: the sample Cooke triplet with TLA 0.01 on the
// front of its last element (no coordinate return, so the tilt carries the rest of the lens),
// the RMS wavefront error at the full field as the one operand and the tilt, increment 0.01,
// as the one variable.
//
// Independent: the same operand of the lens file with TLA 0.02 in place of 0.01, evaluated by
// the program from the file; the secant of the two is the change that the increment makes.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

class TiltVariable : public ProgramRun {
protected:
    // The sample triplet with `TLA tla` after the thickness of surface 5, written to the
    // program's folder as `name`.
    void write_lens(const std::string& name, const char* tla)
    {
        std::string text =
            file_text(std::filesystem::path(VK_SOURCE_DIR) / "data" / "len" / "cooke_triplet.len");
        const size_t at = text.find("NXT  // SRF 5");
        ASSERT_NE(at, std::string::npos);
        const size_t th = text.find("TH   3.0", at);
        ASSERT_NE(th, std::string::npos);
        const size_t end = text.find('\n', th);
        text.insert(end + 1, std::string("TLA ") + tla + "\n");
        std::ofstream(dir / name) << text;
    }
    static std::string setup()
    {
        return "VAR NEW\nV 1 5 0 16 0 0 1 0.01\nEND\nRST NEW\nF 1 1\nEND\n"
               "SDS NEW\nS 1 0 1 17 1 1\nEND\nOPE NEW\nO 1 \"STRL(1)\" 1 \"rmsF\"\nEND\n";
    }
    // The value of the last "Error function:" line of the output.
    double last_error() const
    {
        const size_t at = out.rfind("Error function:");
        return at == std::string::npos ? NAN : std::atof(out.c_str() + at + 15);
    }
};

TEST_F(TiltVariable, TheDerivativeIsTheChangeTheIncrementMakes)
{
    write_lens("second.len", "0.02");
    ASSERT_EQ(run(setup() + "ope 3\n", {"second.len"}), 0) << err;
    const double second = last_error();
    write_lens("first.len", "0.01");
    ASSERT_EQ(run(setup() + "ope 3\nderivative_list 0 0 0 0 0\n", {"first.len"}), 0) << err;
    const double first = last_error();
    ASSERT_TRUE(std::isfinite(first) && std::isfinite(second)) << out;
    const double secant = (second - first) / 0.01;
    const size_t at = out.find("rmsF", out.find("Derivatives of the minimised operands"));
    ASSERT_NE(at, std::string::npos) << out;
    const double listed = std::atof(out.c_str() + at + 4);
    EXPECT_NEAR(listed, secant, 0.01 * std::fabs(secant)) << out;
    EXPECT_LT(listed, -1.0) << "the error falls as the tilt grows";
}

TEST_F(TiltVariable, OneAdaptiveIterationLowersTheError)
{
    write_lens("first.len", "0.01");
    ASSERT_EQ(run(setup() + "ope 3\niterate 3 1\nope 3\n", {"first.len"}), 0) << err;
    EXPECT_LT(last_error(), 0.90) << out;
}

}  // namespace
