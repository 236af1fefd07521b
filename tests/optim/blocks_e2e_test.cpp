// The variable and ray-set blocks typed into the built program: lines inside a block, the
// refusals that change nothing, and the listings.
#include "tests/support/program_run.h"
#include "tests/optim/output_lines.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

class OptBlocks : public ProgramRun {
protected:
    // Lines of the output that begin with prefix.
    std::vector<std::string> lines(const std::string& prefix) const
    {
        return output_lines(out, prefix);
    }
    static std::vector<std::string> words(const std::string& line) { return line_words(line); }
};

const char* const singlet = "nxt\nrd 50\nth 5\ngla N-BK7\nnxt\nrd -50\npy 0\nnxt\n";

TEST_F(OptBlocks, VariableLinesRefuseDuplicatesAndGapsAndChangeNothing)
{
    const std::string input = std::string(singlet) +
                              "VAR NEW\nV 1 1 0 CV\nV 2 2 0 CV -0.1 0.1 2 0.001\n"
                              "V 3 1 0 CV\n"  // the item of variable 1 again
                              "V 5 1 0 TH\n"  // two past the end
                              "V 2 1 0 CV\n"  // redefined with the item of variable 1
                              "V 3 1 0 TH\nEND\nvar list\n";
    ASSERT_EQ(run(input), 0) << err;
    const std::string all = out + err;
    EXPECT_NE(all.find("already a variable"), std::string::npos) << all;
    EXPECT_NE(all.find("Variable number out of range"), std::string::npos) << all;
    std::vector<std::string> v = lines("V ");
    ASSERT_GE(v.size(), 3u) << out;
    v.erase(v.begin(), v.end() - 3);  // the listing at the end
    const std::vector<std::vector<std::string>> expect = {
        {"V", "1", "1", "-", "CV"}, {"V", "2", "2", "-", "CV"}, {"V", "3", "1", "-", "TH"}};
    for (size_t k = 0; k < 3; k++) {
        const std::vector<std::string> w = words(v[k]);
        ASSERT_GE(w.size(), 10u) << v[k];
        for (size_t j = 0; j < 5; j++) EXPECT_EQ(w[j], expect[k][j]) << v[k];
    }
    // variable 2 keeps its bounds, damping weight and increment; the value is the lens's
    const std::vector<std::string> w2 = words(v[1]);
    EXPECT_DOUBLE_EQ(std::stod(w2[5]), -0.1);
    EXPECT_DOUBLE_EQ(std::stod(w2[6]), 0.1);
    EXPECT_DOUBLE_EQ(std::stod(w2[7]), 2.0);
    EXPECT_DOUBLE_EQ(std::stod(w2[8]), 0.001);
    EXPECT_DOUBLE_EQ(std::stod(w2[9]), -0.02);  // curvature 1/-50
    EXPECT_DOUBLE_EQ(std::stod(words(v[2])[9]), 5.0);
}

TEST_F(OptBlocks, NewLensHasTheDefaultFieldPointsAndRaySetLinesReplaceThem)
{
    ASSERT_EQ(run(std::string(singlet) + "rst -1 1\nRST NEW\nF 1 0.5 0 0 0 0 -1 1 -0.5 0.5 2 0 0\n"
                                         "F 3 1\nR 1 REF 0.25 -0.5 3\nR 2 1\nR 4 1\nEND\nrst -1\n"),
              0)
        << err;
    std::vector<std::string> f = lines("F ");
    // the default set, then the new field point (the line for number 3 is refused)
    ASSERT_EQ(f.size(), 5u) << out;
    EXPECT_EQ(words(f[0])[2], "--");  // a zero prints as dashes
    EXPECT_DOUBLE_EQ(std::stod(words(f[1])[2]), 0.7);
    EXPECT_DOUBLE_EQ(std::stod(words(f[2])[2]), 1.0);
    EXPECT_DOUBLE_EQ(std::stod(words(f[4])[2]), 0.5);
    EXPECT_NE((out + err).find("Field point number out of range"), std::string::npos) << out;
    EXPECT_NE((out + err).find("Ray number out of range"), std::string::npos) << out;
    const std::vector<std::string> r = lines("R ");
    ASSERT_EQ(r.size(), 4u) << out;  // two echoed, two listed
    const std::vector<std::string> r1 = words(r[2]);
    ASSERT_EQ(r1.size(), 6u) << r[2];
    EXPECT_EQ(r1[2], "REF");
    EXPECT_DOUBLE_EQ(std::stod(r1[3]), 0.25);
    EXPECT_DOUBLE_EQ(std::stod(r1[4]), -0.5);
    EXPECT_DOUBLE_EQ(std::stod(r1[5]), 3.0);
    EXPECT_DOUBLE_EQ(std::stod(words(r[3])[2]), 1.0);  // fy; fx 0 prints as dashes
}

// A row number below 1 names no row: the line is refused with the table's message and no row
// changes, typed or read from a lens file.
TEST_F(OptBlocks, RowNumbersBelowOneAreRefusedTypedAndInALensFile)
{
    const std::string rows =
        "RST NEW\nF 1 0\nR 1 1 0\nR 0 0.5 0 1\nR -100000 0.5 0 1\n"
        "F 0 0.5\nF -100000 0.5\nEND\n";
    std::ofstream(dir / "rows.len") << "// VESK 6.2 0 0 0\nLEN NEW \"ROWS\" 10 2\nEBR 5\n"
                                    << singlet << "END 2\n"
                                    << rows;
    ASSERT_EQ(run(std::string(singlet) + rows + "rst -1\nopen 1 2 \"" +
                  (dir / "rows.len").string() + "\" \"\" 0\nrst -1\n"),
              0)
        << err;
    const std::string all = out + err;
    EXPECT_NE(all.find("Ray number out of range"), std::string::npos) << all;
    EXPECT_NE(all.find("Field point number out of range"), std::string::npos) << all;
    // both listings hold the one ray and the one field point of the block
    const std::vector<std::string> r = lines("R ");
    ASSERT_GE(r.size(), 2u) << out;
    for (const std::string& line : r) EXPECT_EQ(words(line)[1], "1") << line;
    for (const std::string& line : lines("F ")) EXPECT_EQ(words(line)[1], "1") << line;
}

}  // namespace

namespace {

class OptSections : public ProgramRun {
protected:
    std::string saved(const std::string& name) const
    {
        return without_carriage_returns(file_text(dir / name));
    }
};

TEST_F(OptSections, WrittenAndReadBackTheSetUpReturnsLineForLine)
{
    const std::string a = (dir / "a.len").string(), b = (dir / "b.len").string();
    ASSERT_EQ(run(std::string(singlet) +
                  "VAR NEW\nV 1 1 0 CV\nV 2 2 0 CV -0.1 0.1 2 0.001\nEND\n"
                  "RST NEW\nF 1 0\nF 2 0.5 0 0 0.1 0 -1 1 -0.5 0.5 2 0 0\nR 1 REF 0.25 -0.5 3\n"
                  "R 2 1 0\nEND\nOPE NEW\nO 1 \"EFL(1,2)\" CON 100 \"efl\"\n"
                  "O 2 \"X(2,1)-O1\" 0.5 \"\"\nO 3 \"SA3\" 2 \"b\\\\s\"\nEND\n"
                  "save_file 1 2 \"" +
                  a + "\"\n"),
              0)
        << err;
    const std::string first = saved("a.len");
    for (const char* line :
         {"RST NEW\n", "F 2 0.5 0.0 0.0 0.1 0.0 -1.0 1.0 -0.5 0.5 2.0 0 0\n",
          "R 1 REF 0.25 -0.5 3.0\n", "OPE NEW\n", "O 1 \"EFL(1,2)\" CON 100.0 \"efl\"\n",
          "O 2 \"X(2,1)-O1\" 0.5 \"\"\n", "O 3 \"SA3\" 2.0 \"b\\\\s\"\n"})
        EXPECT_NE(first.find(line), std::string::npos) << line << first;
    ASSERT_EQ(run("open 1 2 \"" + a + "\" \"\" 0\nsave_file 1 2 \"" + b + "\"\n"), 0) << err;
    // the optimisation sections, from the variables on, come back line for line
    const std::string again = saved("b.len");
    ASSERT_NE(first.find("VAR NEW"), std::string::npos);
    EXPECT_EQ(again.substr(again.find("VAR NEW")), first.substr(first.find("VAR NEW")));
}

TEST_F(OptSections, TheDefaultSetUpIsLeftOutUntilAFieldPointChanges)
{
    const std::string a = (dir / "a.len").string(), b = (dir / "b.len").string();
    ASSERT_EQ(run(std::string(singlet) + "save_file 1 2 \"" + a +
                  "\"\nF 2 0.7 0 0 0 0 -1 1 -1 1 2\n" + "save_file 1 2 \"" + b + "\"\n"),
              0)
        << err;
    EXPECT_EQ(saved("a.len").find("RST NEW"), std::string::npos);
    const std::string with = saved("b.len");
    EXPECT_NE(with.find("RST NEW\nF 1 0.0"), std::string::npos) << with;
    EXPECT_NE(with.find("F 2 0.7"), std::string::npos) << with;
    EXPECT_NE(with.find("F 3 1.0"), std::string::npos) << with;
}

}  // namespace

namespace {

TEST_F(OptSections, SpotDiagramSetsAreEnteredWrittenAndTheirOperandsEvaluated)
{
    const std::string a = (dir / "a.len").string();
    ASSERT_EQ(run(std::string(singlet) +
                  "SDS NEW\nS 1 0 2 20 1 1\nS 2 0 3\nS 4 0 1\nEND\n"
                  "OPE NEW\nO 1 \"DIFA(2,3)\" 1 \"\"\nEND\nope 3\nSDS NEW\nEND\n"
                  "save_file 1 2 \"" +
                  a + "\"\n"),
              0)
        << err;
    const std::string text = saved("a.len");
    EXPECT_NE(text.find("SDS NEW\nS 1 0 2 20.0 1 1\nS 2 0 3 17.03 1 1\nEND\n"), std::string::npos)
        << text;
    // a set number two past the end is refused; the operand of a set is an MTF, a modulus
    // between 0 and 1 (its value is checked in tests/diffops)
    EXPECT_NE((out + err).find("Spot-diagram set number out of range"), std::string::npos);
    const std::vector<std::string> o = output_lines(out, "O 1");
    ASSERT_FALSE(o.empty());
    const double mtf = std::atof(line_words(o.back())[4].c_str());
    EXPECT_GT(mtf, 0.0) << o.back();
    EXPECT_LE(mtf, 1.0) << o.back();
    // a new list is refused while an operand uses a set
    EXPECT_NE((out + err).find("an operand uses spot-diagram set 2"), std::string::npos) << out;
}

}  // namespace

namespace {

TEST_F(OptSections, ConditionNamesAreWrittenWhenTheyDifferFromTheDefaults)
{
    const std::string a = (dir / "a.len").string(), b = (dir / "b.len").string();
    ASSERT_EQ(run(std::string(singlet) + "save_file 1 2 \"" + a +
                  "\"\nopfw \"fw\"\nopoc \"myfun\"\n" + "save_file 1 2 \"" + b + "\"\n"),
              0)
        << err;
    const std::string plain = saved("a.len"), named = saved("b.len");
    // a new lens has the operand function oprds and no weight functions: nothing is written
    EXPECT_EQ(plain.find("OPOC"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("OPFW"), std::string::npos);
    EXPECT_NE(named.find("OPFW \"fw\"\n"), std::string::npos) << named;
    EXPECT_NE(named.find("OPOC \"myfun\"\n"), std::string::npos) << named;
}

}  // namespace

namespace {

TEST_F(OptBlocks, NewRaySetRefusedWhileUsedAndFieldPointConfigurationsExtendTheLens)
{
    ASSERT_EQ(
        run(std::string(singlet) + "RST NEW\nF 1 0\nR 1 1 0\nEND\n"
                                   "OPE NEW\nO 1 \"X(1,1)\" 1 \"\"\nEND\nRST NEW\nEND\nrst -1\n"
                                   "F 2 0.5 0 0 0 0 -1 1 -1 1 1 3\nprint maxcfg\n"),
        0)
        << err;
    EXPECT_NE((out + err).find("an operand uses ray 1"), std::string::npos) << out << err;
    // the ray set stands as it was
    EXPECT_EQ(lines("R 1 ").size(), 2u) << out;
    const std::vector<std::string> cfg = lines("  3");
    ASSERT_FALSE(cfg.empty()) << out;
    EXPECT_EQ(words(cfg.back())[0], "3");
}

}  // namespace

namespace {

TEST_F(OptBlocks, ListingMarksComputedIncrementsAndViolatedBoundsAndALineSetsTheValue)
{
    // with opdi 0 a zero increment stays 0 and the derivatives take 1e-7 (marked "*"); the
    // curvature 1/50 lies below the bounds 0.025..0.03 (marked "*"); the last value of a line
    // sets the item
    ASSERT_EQ(run(std::string(singlet) + "opdi 0\nVAR NEW\nV 1 1 0 CV 0.025 0.03 1 0\n"
                                         "V 2 2 0 CV 0 0 1 0 -0.01\nEND\nvar list\n"
                                         "print 1000*cv[2]\n"),
              0)
        << err;
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : lines("V "))
        if (words(line).size() >= 9 && words(line)[1] != "surf") rows.push_back(words(line));
    ASSERT_GE(rows.size(), 2u) << out;
    const std::vector<std::string>& v1 = rows[rows.size() - 2];
    const std::vector<std::string>& v2 = rows.back();
    EXPECT_EQ(v1[8], "1.0000e-07*") << out;
    EXPECT_EQ(v1[9], "0.020000*");
    EXPECT_EQ(v2.back(), "-0.010000");
    EXPECT_NE(out.find(" -10.000000"), std::string::npos) << out;
}

}  // namespace
