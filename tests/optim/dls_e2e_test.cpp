// Damped least squares through the built program: a singlet bent under a focal-length
// constraint and an achromat corrected for axial colour, against independent paraxial and
// third-order calculations.
#include "tests/support/program_run.h"
#include "tests/optim/output_lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class Dls : public ProgramRun {
protected:
    // The numbers of the last line that "print" wrote (a line of numbers only).
    std::vector<double> printed() const
    {
        std::vector<double> v;
        for (const std::string& line : output_lines(out, " ")) {
            std::vector<double> row;
            bool numbers = true;
            for (const std::string& w : line_words(line)) {
                char* end = nullptr;
                const double x = std::strtod(w.c_str(), &end);
                if (*end != '\0') numbers = false;
                row.push_back(x);
            }
            if (numbers && !row.empty()) v = row;
        }
        return v;
    }
    // Rows of the iteration table: the lines that start with an iteration number.
    int iterations_listed() const
    {
        int n = -1;
        for (const std::string& line : output_lines(out, " ")) {
            const std::vector<std::string> w = line_words(line);
            if (w.size() >= 4 && w[0].find_first_not_of("0123456789") == std::string::npos)
                n = std::stoi(w[0]);
        }
        return n;
    }
};

// N-BK7 at 0.58756 (n 1.5168), thickness 4, object at infinity, stop on surface 1, beam
// radius 10, equiconvex with EFL 100; both curvatures variable.
const std::string singlet =
    "wv 0.58756\nebr 10\nnxt\ncv 0.0097395629\nth 4\ngla N-BK7\nast\nnxt\ncv -0.0097395629\n"
    "py 0\nnxt\nVAR NEW\nV 1 1 0 CV\nV 2 2 0 CV\nEND\n";

TEST_F(Dls, ConstraintsOnlyBendTheSingletToAGivenSphericalAberration)
{
    // EFL 100 and third-order spherical -0.12: two equations in two curvatures, solved
    // independently c1 0.012738064, c2 -0.006728591
    ASSERT_EQ(
        run(singlet + "OPE NEW\nO 1 \"EFL(1,2)\" CON 100 \"\"\nO 2 \"SA3\" CON -0.12 \"\"\nEND\n"
                      "iterate 1 8\nprint 1e8*(cv[1]-0.012738064) 1e8*(cv[2]+0.006728591)\n"),
        0)
        << err;
    const std::vector<double> d = printed();
    ASSERT_EQ(d.size(), 2u) << out;
    EXPECT_LT(std::fabs(d[0]), 1.0) << out;  // 1e-8
    EXPECT_LT(std::fabs(d[1]), 1.0) << out;
    EXPECT_EQ(iterations_listed(), 8);
    EXPECT_EQ(out.find("nan"), std::string::npos);
}

TEST_F(Dls, AdaptiveDampingFindsTheBestFormSinglet)
{
    // minimum of the third-order spherical aberration at EFL 100: -0.10116256 with c1
    // 0.0167656034, c2 -0.0026446707 (thick-lens third-order sums with c2 solved for the
    // focal length; shape factor 0.7275, thin-lens limit 2(n^2-1)/(n+2) = 0.7397)
    ASSERT_EQ(run(singlet + "OPE NEW\nO 1 \"EFL(1,2)\" CON 100 \"\"\nO 2 \"SA3\" 1 \"\"\nEND\n"
                            "opst 1e-12\niterate 3 1000\n"
                            "print 1e9*(cv[1]-0.0167656034) 1e9*(cv[2]+0.0026446707)\nope 3\n"),
              0)
        << err;
    const std::vector<double> d = printed();
    ASSERT_EQ(d.size(), 2u) << out;
    EXPECT_LT(std::fabs(d[0]), 100.0) << out;  // 1e-7
    EXPECT_LT(std::fabs(d[1]), 100.0) << out;
    EXPECT_LE(iterations_listed(), 50) << out;
    const std::vector<std::string> o = output_lines(out, "O ");
    ASSERT_GE(o.size(), 2u);
    const std::vector<std::string> efl = line_words(o[o.size() - 2]);
    const std::vector<std::string> sa = line_words(o.back());
    ASSERT_GE(efl.size(), 6u);
    ASSERT_GE(sa.size(), 5u);
    EXPECT_LT(std::fabs(efl[4] == "--" ? 0.0 : std::stod(efl[4])), 1e-9) << o[o.size() - 2];
    EXPECT_NEAR(std::stod(sa[4]), -0.10116256, 6e-7) << o.back();  // listed to 6 decimals
}

// Small problems with known optima, each run with adaptive damping until the stop test ends
// it: the curvatures start at (start1, start2) and must end within tol of (end1, end2) in
// at most `iterations` iterations. The operands work on x = 100 c, so that the problems have
// the scale of lens curvatures.
TEST_F(Dls, SmallProblemsConvergeWithinTheirIterations)
{
    struct Case {
        const char* name;
        double start1, start2;
        std::string operands;
        double end1, end2, tol;
        int iterations;
    };
    const std::string xy = "O 1 \"CV(1)*100\" 0 \"\"\nO 2 \"CV(2)*100\" 0 \"\"\n";
    const Case cases[] = {
        // linear residuals: one Gauss-Newton step
        {"bowl", 0.0097395629, -0.0097395629,
         "O 1 \"CV(1)-0.01\" 1 \"\"\nO 2 \"CV(2)+0.02\" 4 \"\"\n", 0.01, -0.02, 1e-9, 4},
        // the same under c1 + c2 = 0: (x - 0.01)^2 + 4 (x - 0.02)^2 least at x = 0.018
        {"bowl on a line", 0.0097395629, -0.0097395629,
         "O 1 \"CV(1)-0.01\" 1 \"\"\nO 2 \"CV(2)+0.02\" 4 \"\"\nO 3 \"CV(1)+CV(2)\" CON 0 \"\"\n",
         0.018, -0.018, 1e-9, 4},
        // the point of the circle x^2 + y^2 = 1 nearest (2, 1): (2, 1)/sqrt(5)
        {"circle", 0.0097395629, -0.0097395629,
         xy + "O 3 \"O1*O1\" 0 \"\"\nO 4 \"O2*O2\" 0 \"\"\nO 5 \"O3+O4\" CON 1 \"\"\n"
              "O 6 \"O1-2\" 1 \"\"\nO 7 \"O2-1\" 1 \"\"\n",
         0.0089442719100, 0.0044721359550, 1e-9, 15},
        // Rosenbrock's valley 100 (y - x^2)^2 + (1 - x)^2 from (-1.2, 1): least at (1, 1)
        {"Rosenbrock", -0.012, 0.01,
         xy + "O 3 \"O1*O1\" 0 \"\"\nO 4 \"O2-O3\" 100 \"\"\nO 5 \"1-O1\" 1 \"\"\n", 0.01, 0.01,
         1e-9, 30},
        // the best-form singlet above
        {"singlet", 0.0097395629, -0.0097395629,
         "O 1 \"EFL(1,2)\" CON 100 \"\"\nO 2 \"SA3\" 1 \"\"\n", 0.0167656034, -0.0026446707, 1e-7,
         15},
    };
    for (const Case& c : cases) {
        char lens[400];
        std::snprintf(lens, sizeof lens,
                      "wv 0.58756\nebr 10\nnxt\ncv %.10g\nth 4\ngla N-BK7\nast\nnxt\ncv %.10g\n"
                      "py 0\nnxt\nVAR NEW\nV 1 1 0 CV\nV 2 2 0 CV\nEND\n",
                      c.start1, c.start2);
        char check[120];
        std::snprintf(check, sizeof check, "print 1+1e9*(cv[1]-(%.12g)) 1+1e9*(cv[2]-(%.12g))\n",
                      c.end1, c.end2);
        ASSERT_EQ(run(std::string(lens) + "OPE NEW\n" + c.operands +
                      "END\nopst 1e-12\niterate 3 200\n" + check),
                  0)
            << err;
        const std::vector<double> d = printed();
        ASSERT_EQ(d.size(), 2u) << c.name << out;
        EXPECT_LT(std::fabs(d[0] - 1.0), c.tol * 1e9) << c.name << out;
        EXPECT_LT(std::fabs(d[1] - 1.0), c.tol * 1e9) << c.name << out;
        EXPECT_LE(iterations_listed(), c.iterations) << c.name << out;
        EXPECT_EQ(out.find("nan"), std::string::npos) << c.name;
    }
}

TEST_F(Dls, TheSingletsGeneratedErrorFunctionReachesTheExactTraceOptimum)
{
    // one axis point, three Gauss rings in the squared radius, transverse errors, EFL 100:
    // an exact meridional trace of the three rays to the paraxial focus and a dense grid
    // over c1 with c2 solved for the focal length put the least RMS at c1 0.0167385479,
    // c2 -0.0026722580, RMS 0.03651225; 6.5e-5 away in c1 the merit is 1e-4 higher
    ASSERT_EQ(run(singlet + "OPE NEW\nO 1 \"EFL(1,2)\" CON 100 \"\"\nEND\nRST NEW\nF 1 0\nEND\n"
                            "generate_error_function 0 1 0 1 10 0 3 3 4 1 0 0 1 0 0 0 0 0 1\n"
                            "opst 1e-12\niterate 3 1000\n"
                            "print 1e9*(cv[1]-0.0167385479) 1e9*(cv[2]+0.0026722580)\nope 3\n"),
              0)
        << err;
    const std::vector<double> d = printed();
    ASSERT_EQ(d.size(), 2u) << out;
    EXPECT_LT(std::fabs(d[0]), 1000.0) << out;  // 1e-6
    EXPECT_LT(std::fabs(d[1]), 1000.0) << out;
    EXPECT_LE(iterations_listed(), 50) << out;
    const std::vector<std::string> e = output_lines(out, "Error function:");
    ASSERT_FALSE(e.empty()) << out;
    EXPECT_NEAR(std::stod(line_words(e.back()).back()), 0.03651225, 6e-7) << e.back();
}

// A point that meets the constraints beats one that does not, whatever the minimised error:
// a second run whose first step meets the focal-length constraint, at a larger spherical
// aberration, keeps going from there and ends on the constraint, not back at the start.
TEST_F(Dls, TheRunKeepsThePointThatMeetsItsConstraints)
{
    args = "'" + std::string(VK_SOURCE_DIR) + "/data/len/singlet.len'";
    ASSERT_EQ(run("VAR NEW\nV 1 1 0 CV\nV 2 2 0 CV\nEND\nOPE NEW\n"
                  "O 1 \"EFL(1,2)\" CON 60 \"f\"\nO 2 \"SA3\" 1 \"s\"\nEND\n"
                  "iterate 1 1\niterate 2 3\nfirst_order 0\n"
                  "print 1e5*(cv[1]-0.02) 1e5*(cv[2]+0.01)\n"),
              0)
        << err;
    EXPECT_EQ((out + err).find("cannot be met"), std::string::npos) << out << err;
    EXPECT_NE(out.find("EFL             60.000000"), std::string::npos) << out;
    // Independent: the thick-lens focal length of the final curvatures, N-BK7 at 0.58756
    // (Sellmeier), thickness 5
    const std::vector<double> p = printed();
    ASSERT_EQ(p.size(), 2u) << out;
    const double c1 = 0.02 + p[0] * 1e-5, c2 = -0.01 + p[1] * 1e-5, n = 1.5168001097;
    const double power = (n - 1.0) * (c1 - c2 + (n - 1.0) * 5.0 * c1 * c2 / n);
    EXPECT_NEAR(1.0 / power, 60.0, 1e-6) << out;
}

// The sample singlet bent to a focal length of 30 with fixed damping: the fourth step of
// damping 0.001 sends the generated error function's rim rays past a surface, so it is
// taken again with ten times the damping, and the run goes on to its last iteration rather
// than stopping on an operand it cannot evaluate. It ends on the constraint. Independent:
// the thick-lens focal length of its curvatures, N-BK7 at 0.58756 (Sellmeier), thickness 5.
TEST_F(Dls, AStepAfterWhichARayIsLostIsTakenAgainWithMoreDamping)
{
    args = "'" + std::string(VK_SOURCE_DIR) + "/data/len/singlet.len'";
    ASSERT_EQ(run("VAR NEW\nV 1 1 0 CV\nV 2 2 0 CV\nEND\nOPE NEW\n"
                  "O 1 \"EFL(1,2)\" CON 30 \"f\"\nEND\nRST NEW\nF 1 0\nEND\n"
                  "generate_error_function 0 1 0 1 10 0 3 3 4 1 0 0 1 0 0 0 0 0 1\n"
                  "iterate 0 10\nprint 1e3*cv[1] 1e3*cv[2]\n"),
              0)
        << err;
    EXPECT_EQ((out + err).find("cannot be evaluated"), std::string::npos) << out << err;
    EXPECT_EQ(iterations_listed(), 10) << out;
    int retreated = 0;
    for (const std::string& line : output_lines(out, " ")) {
        const std::vector<std::string> w = line_words(line);
        if (w.size() != 4 || w[0].find_first_not_of("0123456789") != std::string::npos) continue;
        EXPECT_LT(std::fabs(std::atof(w[2].c_str())), 100.0) << line;
        retreated += w[1] == "0.010000";
    }
    EXPECT_GE(retreated, 1) << out;
    const std::vector<double> p = printed();
    ASSERT_EQ(p.size(), 2u) << out;
    const double c1 = p[0] * 1e-3, c2 = p[1] * 1e-3, n = 1.5168001097;
    const double power = (n - 1.0) * (c1 - c2 + (n - 1.0) * 5.0 * c1 * c2 / n);
    EXPECT_NEAR(1.0 / power, 30.0, 1e-5) << out;  // curvatures printed to 1e-9
}

TEST_F(Dls, BadInputStopsCleanlyNamingTheCause)
{
    struct Case {
        std::string variables, operands, iterate, message;
        double c1, c2;  // where the lens stands afterwards
        double tol;
    };
    const std::string two = "V 1 1 0 CV\nV 2 2 0 CV\n";
    const std::string efl = "O 1 \"EFL(1,2)\" CON 100 \"\"\n";
    const Case cases[] = {
        // the curvature of the image surface changes no paraxial quantity
        {two + "V 3 3 0 CV\n", efl + "O 2 \"SA3\" 1 \"\"\n", "iterate 3 20\n",
         "Variable 3 has no effect", 0.0097395629, -0.0097395629, 0.0},
        // the flat image surface: 1/CV(3) is a division by zero
        {two, efl + "O 2 \"SA3\" 1 \"\"\nO 3 \"1/CV(3)\" 1 \"\"\n", "iterate 3 20\n",
         "Operand 3 cannot be evaluated or overflows", 0.0097395629, -0.0097395629, 0.0},
        // at EFL 100 the spherical aberration is at least 0.1011626 in magnitude: the run
        // ends at the best point, next to the bending where it is least
        {two, efl + "O 2 \"SA3\" CON -0.05 \"\"\n", "iterate 1 20\n",
         "Constraint operand 2 cannot be met", 0.0167656034, -0.0026446707, 1e-3},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(run("wv 0.58756\nebr 10\nnxt\ncv 0.0097395629\nth 4\ngla N-BK7\nast\nnxt\n"
                      "cv -0.0097395629\npy 0\nnxt\nVAR NEW\n" +
                      c.variables + "END\nOPE NEW\n" + c.operands + "END\n" + c.iterate +
                      "print 1+1e9*(cv[1]-0.0097395629) 1+1e9*(cv[2]+0.0097395629)\n"),
                  0)
            << err;
        EXPECT_NE((out + err).find(c.message), std::string::npos) << c.message << out << err;
        EXPECT_EQ((out + err).find("nan"), std::string::npos) << c.message;
        const std::vector<double> d = printed();
        ASSERT_EQ(d.size(), 2u) << out;
        EXPECT_NEAR((d[0] - 1.0) * 1e-9 + 0.0097395629, c.c1, c.tol + 1e-12) << c.message;
        EXPECT_NEAR((d[1] - 1.0) * 1e-9 - 0.0097395629, c.c2, c.tol + 1e-12) << c.message;
    }
}

TEST_F(Dls, ConstraintsOnlyCorrectTheAchromatsAxialColour)
{
    // N-BK7 6 / F2 3, the last curvature -1/128 fixed; EFL 100 and paraxial axial colour 0
    // give c1 0.016114557170, c2 -0.029691545408 (independent paraxial solution)
    ASSERT_EQ(run("wv 0.58756 0.48613 0.65627\nebr 12.5\nnxt\nrd 60\nth 6\ngla N-BK7\nast\nnxt\n"
                  "rd -45\nth 3\ngla F2\nnxt\ncv -0.0078125\npy 0\nnxt\n"
                  "VAR NEW\nV 1 1 0 CV\nV 2 2 0 CV\nEND\n"
                  "OPE NEW\nO 1 \"EFL(1,3)\" CON 100 \"\"\nO 2 \"PAC\" CON 0 \"\"\nEND\n"
                  "iterate 1 10\nOPE NEW\nO 1 \"PY(2)/PU(2)\" 1 \"\"\nO 2 \"PY(3)/PU(3)\" 1 \"\"\n"
                  "O 3 \"O2-O1\" 1 \"\"\nEND\nope 3\n"
                  "print 1e9*(cv[1]-0.016114557170) 1e9*(cv[2]+0.029691545408)\n"),
              0)
        << err;
    const std::vector<double> d = printed();
    ASSERT_EQ(d.size(), 2u) << out;
    EXPECT_LT(std::fabs(d[0]), 1.0) << out;
    EXPECT_LT(std::fabs(d[1]), 1.0) << out;
    // the third-order colour sum is zero, the paraxial F-C focus difference is not: the sum is
    // first order (independently -0.000403)
    const std::vector<std::string> o = output_lines(out, "O 3 ");
    ASSERT_FALSE(o.empty()) << out;
    EXPECT_NEAR(std::stod(line_words(o.back())[4]), -0.000403, 5e-7) << o.back();
}

TEST_F(Dls, RefusalsChangeNothing)
{
    struct Case {
        std::string input, message;
    };
    const Case cases[] = {
        {"iterate 3 5\n", "There are no variables"},
        {"VAR NEW\nV 1 1 0 CV\nEND\niterate 3 5\n", "There are no operands"},
        // two constraints for one variable
        {"VAR NEW\nV 1 1 0 CV\nEND\nOPE NEW\nO 1 \"EFL(1,2)\" CON 100 \"\"\n"
         "O 2 \"SA3\" CON -0.12 \"\"\nEND\niterate 1 3\n",
         "more constraints than variables"},
    };
    const std::string lens =
        "wv 0.58756\nebr 10\nnxt\ncv 0.0097395629\nth 4\ngla N-BK7\nast\nnxt\n"
        "cv -0.0097395629\npy 0\nnxt\n";
    for (const Case& c : cases) {
        ASSERT_EQ(run(lens + c.input + "print 1+1e10*(cv[1]-0.0097395629)\n"), 0) << err;
        EXPECT_NE((out + err).find(c.message), std::string::npos) << c.input << out << err;
        const std::vector<double> d = printed();
        ASSERT_EQ(d.size(), 1u) << out;
        EXPECT_EQ(d[0], 1.0) << c.input;  // 1 + the change (a zero would print as dashes)
    }
}

}  // namespace

namespace {

TEST_F(Dls, DerivativeListingMatchesTheThickLensFormula)
{
    // 1/f = (n-1)(c1 - c2) + (n-1)^2 t c1 c2 / n, so df/dc1 = -f^2 ((n-1) + (n-1)^2 t c2 / n)
    // and df/dc2 = -f^2 (-(n-1) + (n-1)^2 t c1 / n); the listing shows the operand EFL/1000
    ASSERT_EQ(run("wv 0.58756\nebr 10\nnxt\ncv 0.0097395629\nth 4\ngla N-BK7\nast\nnxt\n"
                  "cv -0.0097395629\npy 0\nnxt\nVAR NEW\nV 1 1 0 CV 0 0 1 1e-7\n"
                  "V 2 2 0 CV 0 0 1 1e-7\nEND\nOPE NEW\nO 1 \"EFL(1,2)*0.001\" 1 \"efl\"\n"
                  "O 2 \"SA3\" 1 \"\"\nEND\nderivative_list 0\n"),
              0)
        << err;
    const double n = 1.5168, t = 4.0, c1 = 0.0097395629, c2 = -c1;
    const double power = (n - 1) * (c1 - c2) + (n - 1) * (n - 1) * t * c1 * c2 / n;
    const double f = 1.0 / power;
    const double d1 = -f * f * ((n - 1) + (n - 1) * (n - 1) * t * c2 / n) * 0.001;
    const double d2 = -f * f * (-(n - 1) + (n - 1) * (n - 1) * t * c1 / n) * 0.001;
    const std::vector<std::string> rows = output_lines(out, "1   efl");
    ASSERT_EQ(rows.size(), 1u) << out;
    const std::vector<std::string> w = line_words(rows[0]);
    ASSERT_EQ(w.size(), 4u) << rows[0];
    EXPECT_NEAR(std::stod(w[2]), d1, 1e-4 * std::fabs(d1)) << rows[0];
    EXPECT_NEAR(std::stod(w[3]), d2, 1e-4 * std::fabs(d2)) << rows[0];
}

}  // namespace

namespace {

TEST_F(Dls, StepListingAndRangeSettings)
{
    ASSERT_EQ(run(singlet + "var 2\n" +
                  "OPE NEW\nO 1 \"EFL(1,2)\" CON 100 \"\"\nO 2 \"SA3\" CON -0.12 \"\"\nEND\n"
                  "iterate 1 1\nvar 2\nprint 1e6*(cv[1]-0.0097395629) 1e6*(cv[2]+0.0097395629)\n"
                  "variable_range 0 0 2 2 5\nvariable_range 1 1 0 0 0 3e-6\n"),
              0)
        << err;
    // before a run there are no steps
    EXPECT_NE((out + err).find("No damped least squares run has completed"), std::string::npos);
    // the steps listed are the changes of the curvatures
    const std::vector<std::string> steps = output_lines(out, "V ");
    std::vector<double> listed;
    for (const std::string& line : steps) {
        const std::vector<std::string> w = line_words(line);
        if (w.size() == 6) listed.push_back(std::stod(w[5]));
    }
    ASSERT_EQ(listed.size(), 2u) << out;
    const std::vector<double> moved = printed();
    ASSERT_EQ(moved.size(), 2u) << out;
    EXPECT_NEAR(listed[0] * 1e6, moved[0], 1e-2 * std::fabs(moved[0])) << out;
    EXPECT_NEAR(listed[1] * 1e6, moved[1], 1e-2 * std::fabs(moved[1])) << out;
    // the damping weight of variable 2 only, then the increment of both
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : output_lines(out, "V ")) {
        const std::vector<std::string> w = line_words(line);
        if (w.size() >= 10 && w[1].find_first_not_of("0123456789") == std::string::npos)
            rows.push_back(w);
    }
    ASSERT_GE(rows.size(), 3u) << out;
    const std::vector<std::string>& only = rows[rows.size() - 3];
    EXPECT_EQ(only[1], "2");
    EXPECT_DOUBLE_EQ(std::stod(only[7]), 5.0);
    EXPECT_DOUBLE_EQ(std::stod(rows[rows.size() - 2][8]), 3e-6);
    EXPECT_DOUBLE_EQ(std::stod(rows.back()[7]), 5.0);
}

}  // namespace
