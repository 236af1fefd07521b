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
#include <vector>

namespace {

class TiltVariable : public ProgramRun {
protected:
    // The sample triplet with `TLA tla` after the thickness of surface 5, written to the
    // program's folder as `name`.
    void write_lens(const std::string& name, const char* tla)
    {
        write_tilted(name, 5, std::string("TLA ") + tla);
    }
    // The sample triplet with the line `tilt` after the thickness of `surface`.
    void write_tilted(const std::string& name, int surface, const std::string& tilt)
    {
        std::string text =
            file_text(std::filesystem::path(VK_SOURCE_DIR) / "data" / "len" / "cooke_triplet.len");
        const size_t at = text.find("NXT  // SRF " + std::to_string(surface));
        ASSERT_NE(at, std::string::npos);
        const size_t th = text.find("TH ", at);
        ASSERT_NE(th, std::string::npos);
        const size_t end = text.find('\n', th);
        text.insert(end + 1, tilt + "\n");
        std::ofstream(dir / name) << text;
    }
    // The values of the operands named in the last operand listing, in order.
    std::vector<double> operand_values(const std::vector<std::string>& names) const
    {
        std::vector<double> v;
        const size_t from = out.rfind("Operands");
        for (const std::string& n : names) {
            const size_t at = out.find(" " + n + " ", from);
            v.push_back(at == std::string::npos ? NAN : std::atof(out.c_str() + at + n.size() + 2));
        }
        return v;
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

// The sagittal (DIFA) and tangential (DIFB) MTF of the 0.7 field against the two tilts of
// surface 2, carrying the rest of the lens. Independent: the operands of the lens files with
// TLA +-0.01 evaluated by the program, their central difference; the lens is its own mirror
// image in its y-z plane and the field lies in it, so a tilt beta and its negative give the
// same moduli, and their derivatives in beta are 0. Each variable's derivatives are its own,
// whichever variable came before it.
TEST_F(TiltVariable, EachTiltHasItsOwnMtfDerivatives)
{
    const std::string setup =
        "RST NEW\nF 1 0.7\nEND\nSDS NEW\nS 1 0 1 17 1 1\nEND\nOPE NEW\n"
        "O 1 \"DIFA(1,30)\" 1 \"sag\"\nO 2 \"DIFB(1,30)\" 1 \"tan\"\nEND\n";
    std::vector<double> plus, minus;
    for (const char* tla : {"0.01", "-0.01"}) {
        write_tilted("tilted.len", 2, std::string("TLA ") + tla);
        ASSERT_EQ(run(setup + "ope 3\n", {"tilted.len"}), 0) << err;
        (tla[0] == '-' ? minus : plus) = operand_values({"sag", "tan"});
    }
    const double central[2] = {(plus[0] - minus[0]) / 0.02, (plus[1] - minus[1]) / 0.02};
    ASSERT_TRUE(std::isfinite(central[0]) && std::isfinite(central[1])) << out;
    copy_sample("cooke_triplet", "triplet.len");
    ASSERT_EQ(run(setup + "VAR NEW\nV 1 2 0 16\nV 2 2 0 17\nEND\nderivative_list 0 0 0 0 0\n",
                  {"triplet.len"}),
              0)
        << err;
    const size_t table = out.find("Derivatives of the minimised operands");
    ASSERT_NE(table, std::string::npos) << out;
    for (int k = 0; k < 2; ++k) {
        const char* name = k == 0 ? "sag" : "tan";
        SCOPED_TRACE(name);
        const size_t at = out.find(name, table);
        ASSERT_NE(at, std::string::npos) << out;
        std::istringstream row(out.substr(at + 3));
        double alpha = NAN, beta = NAN;
        row >> alpha >> beta;
        EXPECT_NEAR(alpha, central[k], 0.03 * std::fabs(central[k])) << out;
        // (a one-sided difference over the tilt's step: its curvature times half the step)
        EXPECT_NEAR(beta, 0.0, 0.005) << out;
    }
    EXPECT_GT(std::fabs(central[0]), 0.1) << "the sagittal MTF moves with the tilt alpha";
}

}  // namespace
