// Operands typed into the built program: definitions that read back as they were written,
// the refusals of the definition language, and the values of a singlet's operands against
// an independent paraxial calculation.
#include "tests/support/program_run.h"
#include "tests/optim/output_lines.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

class Operands : public ProgramRun {
protected:
    std::vector<std::string> lines(const std::string& prefix) const
    {
        return output_lines(out, prefix);
    }
    static std::vector<std::string> words(const std::string& line) { return line_words(line); }
};

// N-BK7 at 0.58756 (n 1.5168), equiconvex, thickness 4, stop on surface 1, beam radius 10:
// c = 0.0097395629 gives the focal length 100 (thick-lens formula).
const char* const singlet =
    "wv 0.58756\nebr 10\nnxt\ncv 0.0097395629\nth 4\ngla N-BK7\nast\nnxt\ncv -0.0097395629\n"
    "py 0\nnxt\n";

TEST_F(Operands, DefinitionsReadBackAsWritten)
{
    // typed form, the form the listing writes
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"EFL(1,2)", "EFL(1,2)"},
        {"-O1", "-O1"},
        {"cv(2) ^ 2", "CV(2)**2.0"},
        {"SA3(1,0,2)", "SA3(1,0,2)"},
        {"PY(2)", "PY(2)"},
        {"PY(1)", "PY"},             // the first wavelength needs no list
        {"EFL(1,2,0)", "EFL(1,2)"},  // configuration 0 is 1
        {"X(1,1)<0.5", "X(1,1)<0.5"},
        {"RY(2,1,3,0,2)", "RY(2,1,3,0,2)"},
        {"Y(2,1,2)", "Y(2,1,2)"},
        {"OCM12+EXT3", "OCM12+EXT3"},  // keywords that carry a number
        {"O2*O1", "O2*O1"},
        {"AVE", "AVE"},
        {"RMS(2)", "RMS(2)"},
        {"THICKNESS", ""},  // cut to 8 characters it names no keyword: refused
    };
    std::string input = std::string(singlet) + "RST NEW\nF 1 0\nF 2 1\nR 1 1 0\nEND\nOPE NEW\n";
    int n = 0;
    for (const auto& c : cases)
        input += "O " + std::to_string(++n) + " \"" + c.first + "\" 1 \"\"\n";
    input += "END\nope 4\n";
    ASSERT_EQ(run(input), 0) << err;
    const std::vector<std::string> o = lines("O ");
    // the last is refused; the listing at the end shows the others
    ASSERT_GE(o.size(), cases.size() - 1) << out;
    const std::vector<std::string> listed(o.end() - static_cast<long>(cases.size() - 1), o.end());
    for (size_t k = 0; k + 1 < cases.size(); k++) {
        const std::vector<std::string> w = words(listed[k]);
        ASSERT_GE(w.size(), 5u) << listed[k];
        EXPECT_EQ(w.back(), cases[k].second) << cases[k].first << ": " << listed[k];
    }
    EXPECT_NE((out + err).find("Syntax error in the operand definition"), std::string::npos);
}

TEST_F(Operands, TheLanguageRefusesBadDefinitionsAndChangesNothing)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"*CV(1)", "Syntax error in the operand definition"},
        {"O2", "An operand can refer only to an earlier operand"},  // itself
        {"O", "An operand can refer only to an earlier operand"},
        {"O0", "An operand can refer only to an earlier operand"},
        {"1.2.3", "Syntax error in the operand definition"},
        {"12345678901234567890123456789012345678901", "Syntax error in the operand definition"},
        {"1e", "Syntax error in the operand definition"},
        {"X", "A ray-set operand needs its argument list"},
        {"X(1)", "A ray-set operand needs at least the field point and the ray"},
        {"X(4,1)", "Field point argument out of range"},
        {"X(1,2)", "Ray argument out of range"},
        {"PY(-1)", "A wavelength argument cannot be negative"},
        {"CV(1,-1)", "A configuration argument cannot be negative"},
        {"CV(1,2,3)", "Syntax error in the operand definition"},
        {"CV(1.5)", "Syntax error in the operand definition"},
        {"AVE(1)", "Syntax error in the operand definition"},
        {"EXT20", "The number after this keyword is at most 19"},
        {"OCM201", "The number after this keyword is at most 200"},
        {"CV(1) CV(2)", "Syntax error in the operand definition"},
        {"NOSUCH", "Syntax error in the operand definition"},
        {"", "Syntax error in the operand definition"},
    };
    for (const auto& c : cases) {
        const std::string input =
            std::string(singlet) +
            "RST NEW\nF 1 0\nF 2 1\nR 1 1 0\nEND\nOPE NEW\nO 1 \"CV(1)\" 1 \"\"\n"
            "O 2 \"" +
            c.first + "\" 1 \"\"\nEND\nope 4\n";
        ASSERT_EQ(run(input), 0) << err;
        EXPECT_NE((out + err).find(c.second), std::string::npos) << c.first << "\n" << out << err;
        // only operand 1 is listed at the end
        const std::vector<std::string> o = lines("O ");
        ASSERT_FALSE(o.empty());
        EXPECT_EQ(words(o.back())[1], "1") << c.first << ": " << o.back();
    }
}

TEST_F(Operands, SingletValuesMatchTheIndependentCalculation)
{
    const std::string input = std::string(singlet) +
                              "OPE NEW\nO 1 \"EFL(1,2)\" CON 100 \"efl\"\nO 2 \"SA3\" 1 \"\"\n"
                              "O 3 \"-O2-0.1\" 1 \"\"\nO 4 \"TH(1)/0\" 1 \"\"\nEND\nope 3\n";
    ASSERT_EQ(run(input), 0) << err;
    const std::vector<std::string> o = lines("O ");
    ASSERT_GE(o.size(), 4u) << out;
    const std::vector<std::string> listed(o.end() - 4, o.end());
    // the constraint's residual is EFL - 100; the thick-lens EFL of this singlet is 100
    EXPECT_NEAR(std::stod(words(listed[0])[5]), 0.0, 1e-4) << listed[0];
    EXPECT_NEAR(std::stod(words(listed[1])[4]), -0.1585971, 2e-7) << listed[1];
    EXPECT_NEAR(std::stod(words(listed[2])[4]), 0.1585971 - 0.1, 2e-7) << listed[2];
    EXPECT_DOUBLE_EQ(std::stod(words(listed[3])[4]), 1e40) << listed[3];
}

}  // namespace

namespace {

TEST_F(Operands, ConfigurationNumbersAreCapped)
{
    ASSERT_EQ(run(std::string(singlet) + "OPE NEW\nO 1 \"CV(1,2000000000)\" 1 \"\"\n"
                                         "O 1 \"CV(1,40000)\" 1 \"\"\nEND\nope 4\n"
                                         "VAR NEW\nV 1 1 2000000000 CV\nEND\nvar list\n"
                                         "F 4 0.5 0 0 0 0 -1 1 -1 1 1 2000000000\nrst -1 1\n"),
              0)
        << err;
    EXPECT_NE((out + err).find("Configuration 2000000000 is above the largest"), std::string::npos)
        << out << err;
    EXPECT_NE((out + err).find("Configuration 40000 is above the largest"), std::string::npos);
    EXPECT_NE((out + err).find("No operands"), std::string::npos);
    EXPECT_NE((out + err).find("No variables"), std::string::npos);
    EXPECT_EQ(output_lines(out, "F 4").size(), 0u) << out;
}

}  // namespace

namespace {

TEST_F(Operands, DeletionRefusesAReferencedOperandAndRenumbersTheReferences)
{
    ASSERT_EQ(
        run(std::string(singlet) +
            "OPE NEW\nO 1 \"CV(1)\" 1 \"\"\nO 2 \"CV(2)\" 1 \"\"\nO 3 \"TH(1)\" 1 \"\"\n"
            "O 4 \"SA3\" 1 \"\"\nO 5 \"O2+O3\" 1 \"\"\nEND\noperand_delete 2\noperand_delete 1\n"
            "operand_delete 9\nope 4\nVAR NEW\nV 1 1 0 CV\nV 2 2 0 CV\nEND\n"
            "variable_delete 1\nvariable_delete 3\nvar list\n"),
        0)
        << err;
    EXPECT_NE((out + err).find("A later operand refers to this operand"), std::string::npos);
    EXPECT_NE((out + err).find("Operand number out of range"), std::string::npos);
    const std::vector<std::string> o = lines("O ");
    ASSERT_GE(o.size(), 4u) << out;
    EXPECT_EQ(words(o.back())[1], "4");
    EXPECT_EQ(words(o.back()).back(), "O1+O2") << o.back();
    EXPECT_EQ(words(o[o.size() - 4]).back(), "CV(2)");
    // the variables: the first went, the number past the end is refused
    EXPECT_NE((out + err).find("Variable number out of range"), std::string::npos);
    const std::vector<std::string> v = lines("V 1 ");
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(words(v.back())[2], "2") << v.back();  // the former variable 2, on surface 2
}

}  // namespace

namespace {

TEST_F(Operands, CallbackOperandsTakeTheArrayTheOperandFunctionFillsAndFailWithIt)
{
    ASSERT_EQ(
        run(std::string(singlet) + "OPE NEW\nO 1 \"OCM3\" 1 \"\"\nO 2 \"OCM4*2\" 1 \"\"\nEND\n"
                                   "ope 3\nopoc \"ocm[3]=4; ocm[4]=1.5\"\nope 3\n"),
        0)
        << err;
    const std::vector<std::string> first = lines("O 1 "), second = lines("O 2 ");
    // echoed at entry, then listed twice
    ASSERT_EQ(first.size(), 3u) << out;
    ASSERT_EQ(second.size(), 3u) << out;
    // the default operand function does not exist: its components fail, never read 0
    EXPECT_EQ(words(first[1])[4], "1.0000e+20") << first[1];
    EXPECT_EQ(words(second[1])[4], "1.0000e+20") << second[1];
    EXPECT_DOUBLE_EQ(std::stod(words(first[2])[4]), 4.0) << first[2];
    EXPECT_DOUBLE_EQ(std::stod(words(second[2])[4]), 3.0) << second[2];
}

}  // namespace

namespace {

TEST_F(Operands, GroupsGiveTheWeightedMeanAndRmsAndFoldInTheSummary)
{
    // curvatures 1/50 and -1/50 with weights 2 and 3: mean (2 x 0.02 - 3 x 0.02)/5 = -0.004,
    // root mean square 0.02
    ASSERT_EQ(
        run(std::string("nxt\nrd 50\nth 5\ngla N-BK7\nnxt\nrd -50\npy 0\nnxt\n") +
            "OPE NEW\nO 1 \"AVE\" 1 \"\"\nO 2 \"CV(1)\" 2 \"a\"\nO 3 \"CV(2)\" 3 \"b\"\n"
            "O 4 \"RMS\" 1 \"grp\"\nO 5 \"TH(1)\" 1 \"_hidden\"\nO 6 \"TH(1)<1\" 1 \"_viol\"\n"
            "END\nope 3\nope 2\n"),
        0)
        << err;
    const std::vector<std::string> mean = lines("O 1 "), rms = lines("O 4 ");
    ASSERT_EQ(mean.size(), 2u) << out;  // echoed, then listed once: the summary folds it
    EXPECT_DOUBLE_EQ(std::stod(words(mean[1])[4]), -0.004) << mean[1];
    ASSERT_EQ(rms.size(), 3u) << out;
    EXPECT_DOUBLE_EQ(std::stod(words(rms[1])[5]), 0.02) << rms[1];
    // the summary: one line for the group with the members' weights, the generated operand
    // hidden unless it is a violated inequality
    EXPECT_DOUBLE_EQ(std::stod(words(rms[2])[3]), 5.0) << rms[2];
    EXPECT_EQ(lines("O 2 ").size(), 2u);
    EXPECT_EQ(lines("O 5 ").size(), 2u);
    EXPECT_EQ(lines("O 6 ").size(), 3u);
}

}  // namespace

namespace {

// The computed lens quantities of a singlet (index 1.5168, c = +-0.0097395629, thickness 4,
// stop on surface 1) imaging an object 300 before it: the magnifications of a paraxial
// y-nu trace done apart (python): the axial ray from the axis (slope 10/300), the chief ray
// through the stop centre (slope -5/300).
TEST_F(Operands, ComputedLensQuantitiesOfASingletImagingAtFiniteDistance)
{
    const std::string input =
        "wv 0.58756\nth 300\nobh 5\nebr 10\nnxt\ncv 0.0097395629\nth 4\ngla X 1.5168\nast\nnxt\n"
        "cv -0.0097395629\npy 0\nnxt\n"
        "OPE NEW\nO 1 \"MAG(1,2)\" 1 \"\"\nO 2 \"AMAG(1,2)\" 1 \"\"\nO 3 \"AT(1,2)\" 1 \"\"\n"
        "O 4 \"ET(1,2)\" 1 \"\"\nO 5 \"PWR(1,2)\" 1 \"\"\nEND\nope 3\n";
    ASSERT_EQ(run(input), 0) << err;
    const std::vector<std::string> o = lines("O ");
    ASSERT_GE(o.size(), 5u) << out;
    const std::vector<std::string> listed(o.end() - 5, o.end());
    for (const std::string& l : listed) ASSERT_GE(words(l).size(), 5u) << l;
    EXPECT_NEAR(std::stod(words(listed[0])[4]), -0.4967034385, 1e-6) << listed[0];
    EXPECT_NEAR(std::stod(words(listed[1])[4]), 0.9867262497, 1e-6) << listed[1];
    EXPECT_NEAR(std::stod(words(listed[2])[4]), 4.0, 1e-12) << listed[2];
    // the edge of a biconvex lens is thinner than its axis
    const double edge = std::stod(words(listed[3])[4]);
    EXPECT_LT(edge, 4.0) << listed[3];
    EXPECT_GT(edge, 2.0) << listed[3];
    // the thick-lens focal length 100 of the singlet
    EXPECT_NEAR(std::stod(words(listed[4])[4]), 0.01, 1e-8) << listed[4];
}

}  // namespace
