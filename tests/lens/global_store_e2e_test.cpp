// Stores of the command language into the lens data through the built program: a store is a
// change of the lens, so that the next operand, listing or spot diagram is of the new lens,
// and a store that cannot reach the lens is refused by name rather than lost.
#include "tests/support/program_run.h"
#include "tests/support/sellmeier_glasses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

class GlobalStore : public ProgramRun {
protected:
    // The value of the last listing line of operand 1 (the one with a share column).
    double operand_one() const
    {
        double v = NAN;
        for (const std::string& line : out_lines()) {
            std::istringstream words(line);
            std::vector<std::string> w;
            for (std::string t; words >> t;) w.push_back(t);
            if (w.size() >= 7 && w[0] == "O" && w[1] == "1") v = std::atof(w[4].c_str());
        }
        return v;
    }
    std::string last_line() const
    {
        std::string last;
        for (const std::string& line : out_lines())
            if (!line.empty()) last = line;
        return last;
    }
};

// Independent: the thick-lens formula 1/f = (n-1)(c1 - c2 + (n-1) t c1 c2 / n) with the
// Sellmeier index of N-BK7.
double thick_lens_efl(double lambda, double c1, double c2, double t)
{
    const double n = sellmeier_index("N-BK7", lambda);
    return 1.0 / ((n - 1.0) * (c1 - c2 + (n - 1.0) * t * c1 * c2 / n));
}

// Independent: a ray parallel to the axis at height h reflected by the mirror of curvature c,
// conic k and fourth-order coefficient a4 at its vertex, traced exactly in the meridional
// plane to the plane at z_image; its height there.
double mirror_ray_height(double c, double k, double a4, double h, double z_image)
{
    const double q = std::sqrt(1.0 - (1.0 + k) * c * c * h * h);
    const double z = c * h * h / (1.0 + q) + a4 * h * h * h * h;
    const double slope = c * h / q + 4.0 * a4 * h * h * h;
    const double len = std::hypot(slope, 1.0);
    const double ny = -slope / len, nz = 1.0 / len;
    const double dot = nz;  // the ray travels along +z
    const double dy = -2.0 * dot * ny, dz = 1.0 - 2.0 * dot * nz;
    return h + (z_image - z) / dz * dy;
}

// The F/10 spherical mirror, R -1000, its image at the paraxial focus, with one marginal ray;
// entry holds further lines of the mirror's entry.
std::string mirror(const std::string& entry)
{
    return "wv 0.58756\nebr 50\nnxt\nrd -1000\nrfl\nth -500\n" + entry +
           "nxt\nRST NEW\nF 1 0\nR 1 1 0\nEND\nOPE NEW\nO 1 \"Y(1,1)\" 1 \"\"\nEND\nope 3\n";
}
const std::string singlet_efl = "OPE NEW\nO 1 \"EFL(1,2)\" 1 \"\"\nEND\nope 3\n";

struct store_case {
    const char* what;
    bool singlet;       // singlet.len (else the mirror typed in)
    std::string entry;  // further lines of the mirror's entry
    std::string lines;
    double expected, tolerance;
};

TEST_F(GlobalStore, TheNextOperandSeesTheStoredValue)
{
    const double c = -1e-3;
    const std::vector<store_case> cases = {
        {"th", true, "", "th[1] = 10\n", thick_lens_efl(0.58756, 0.02, -0.02, 10.0), 2e-6},
        {"cv", true, "", "cv[1] = 1/40\n", thick_lens_efl(0.58756, 0.025, -0.02, 5.0), 2e-6},
        {"rd", true, "", "rd[2] = -40\n", thick_lens_efl(0.58756, 0.02, -0.025, 5.0), 2e-6},
        {"wv", true, "", "wv[1] = 0.48613\n", thick_lens_efl(0.48613, 0.02, -0.02, 5.0), 2e-6},
        {"cc", false, "", "cc[1] = -0.5\n", mirror_ray_height(c, -0.5, 0.0, 50.0, -500.0), 2e-6},
        {"a4", false, "cc -1\nad 0\n", "ad[1] = 1e-9\n",
         mirror_ray_height(c, -1.0, 1e-9, 50.0, -500.0), 2e-6},
        {"ebr", false, "", "ebr = 25\n", mirror_ray_height(c, 0.0, 0.0, 25.0, -500.0), 2e-6},
    };
    for (const store_case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string setup = k.singlet ? singlet_efl : mirror(k.entry);
        if (k.singlet) args = "'" + std::string(VK_SOURCE_DIR) + "/data/len/singlet.len'";
        else args.clear();
        ASSERT_EQ(run(setup + k.lines + "ope 3\n"), 0) << err;
        EXPECT_NEAR(operand_one(), k.expected, k.tolerance) << out;
        EXPECT_EQ(out.find("nan"), std::string::npos) << out;
    }
}

// Independent: a 0.01 defocus of the F/5 paraboloid (an aberration-free focus) spreads a
// uniform disc of radius dz NA = 0.01 x 0.1 = 0.001; its RMS radius is 0.001 / sqrt(2).
TEST_F(GlobalStore, TheSpotDiagramAfterAStoreIsOfTheNewLens)
{
    ASSERT_EQ(run("wv 0.58756\nebr 50\nnxt\nrd -1000\ncc -1\nrfl\nth -500\nnxt\nspd 0 0 17\n"
                  "th[1] = -500.01\nspd 0 0 17\n"),
              0)
        << err;
    std::vector<std::string> lines = out_lines();
    std::vector<double> rms;
    for (size_t i = 0; i + 1 < lines.size(); i++)
        if (lines[i].find("RMS RADIUS") != std::string::npos) {
            std::istringstream words(lines[i + 1]);
            std::string y, x, r;
            words >> y >> x >> r;
            rms.push_back(r == "--" ? 0.0 : std::atof(r.c_str()));
        }
    ASSERT_EQ(rms.size(), 2u) << out;
    EXPECT_EQ(rms[0], 0.0) << out;
    EXPECT_NEAR(rms[1], 0.001 / std::sqrt(2.0), 5e-5) << out;
}

// Independent: the curvature of a radius is its reciprocal, 1 / -23.2 = -0.043103448.
TEST_F(GlobalStore, ARadiusSetsTheCurvatureAndATiltMakesItsRecord)
{
    args = "'" + std::string(VK_SOURCE_DIR) + "/data/len/cooke_triplet.len'";
    ASSERT_EQ(run("rd[3] = -23.2\nprintf(\"%.9f\\n\", cv[3])\nrd[2] = 0\nprint(1e6 * cv[2])\n"
                  "tla[5] = 0.01\nprint(tla[5])\nprint(1000 * dcy[5])\n"),
              0)
        << err;
    const std::vector<std::string> lines = out_lines();
    std::vector<std::string> printed;
    for (const std::string& l : lines)
        if (!l.empty() && l.find("[Question]") == std::string::npos &&
            l.find("answer") == std::string::npos)
            printed.push_back(l);
    ASSERT_GE(printed.size(), 4u) << out;
    EXPECT_NE(printed[0].find("-0.043103448"), std::string::npos) << out;
    EXPECT_NE(printed[1].find("--"), std::string::npos) << out;  // a plane
    EXPECT_NEAR(std::atof(printed[2].c_str()), 0.01, 1e-9) << out;
    EXPECT_NE(printed[3].find("--"), std::string::npos) << out;  // the new record holds 0
    EXPECT_EQ(err.find("Error"), std::string::npos) << err;
}

// A store whose element is made on reading, or that the lens does not have, or that is not a
// number, changes nothing and says which variable it was.
TEST_F(GlobalStore, AStoreThatCannotReachTheLensIsRefusedByName)
{
    args = "'" + std::string(VK_SOURCE_DIR) + "/data/len/cooke_triplet.len'";
    ASSERT_EQ(run("numsap[2] = 3\nad[2] = 1e-6\nth[1] = 1e300 * 1e300\nprint(1000 * th[1])\n"), 0)
        << err;
    EXPECT_NE(err.find("numsap[2] cannot be set"), std::string::npos) << err;
    EXPECT_NE(err.find("ad[2] cannot be set"), std::string::npos) << err;
    EXPECT_NE(err.find("outside the range of this variable"), std::string::npos) << err;
    EXPECT_EQ(last_line(), " 3.5000e+03") << out;  // th 3.5 as it was
    EXPECT_EQ(out.find("nan"), std::string::npos) << out;
    EXPECT_EQ(out.find("inf"), std::string::npos) << out;
}

// A loop runs its statements from their decoded form: the scratch variables are written
// straight to their storage, and a store into the lens data inside the loop is still a change
// of the lens, refused by name where it cannot reach the lens.
TEST_F(GlobalStore, StoresInALoopKeepTheirRoads)
{
    args = "'" + std::string(VK_SOURCE_DIR) + "/data/len/singlet.len'";
    ASSERT_EQ(run(singlet_efl +
                  "x = 0; for (i = 0; i < 100; i++) { xa[i % 10] = i * 0.5; x += i % 7; y = -x }\n"
                  "print(x)\nprint(xa[9])\nprint(y)\n"
                  "for (k = 0; k < 3; k++) { th[1] = 8 + k; x = x + 1 }\nope 3\n"
                  "for (k = 0; k < 3; k++) numsap[2] = 3\n"
                  "n = 0; for (i = 1995; i < 2005; i++) { xa[i] = 1; n++ }\nprint(n)\n"
                  "j = 0; for (i = 0; i < 3; i++) j = j + 3e10\n"),
              0)
        << err;
    int x = 0;
    for (int i = 0; i < 100; i++) x += i % 7;
    std::vector<std::string> printed;
    for (const std::string& l : out_lines())
        if (!l.empty() && l.find_first_not_of(" 0123456789.e+-") == std::string::npos)
            printed.push_back(l);
    ASSERT_GE(printed.size(), 4u) << out;
    EXPECT_DOUBLE_EQ(std::atof(printed[0].c_str()), x) << out;
    EXPECT_DOUBLE_EQ(std::atof(printed[1].c_str()), 99 * 0.5) << out;  // the last i with i % 10 = 9
    EXPECT_DOUBLE_EQ(std::atof(printed[2].c_str()), -x) << out;
    EXPECT_DOUBLE_EQ(std::atof(printed[3].c_str()), 5) << out;  // xa has 2000 elements
    // th[1] = 10 after the loop
    EXPECT_NEAR(operand_one(), thick_lens_efl(0.58756, 0.02, -0.02, 10.0), 2e-6) << out;
    EXPECT_NE(err.find("numsap[2] cannot be set"), std::string::npos) << err;
    EXPECT_NE(err.find("An index lies outside the array."), std::string::npos) << err;
    EXPECT_NE(err.find("The value is too large for an int variable."), std::string::npos) << err;
}

}  // namespace
