// The operand commands typed into the built program: the listings and their shares of the
// error function, the field edits of one operand line with their refusals, and the
// optimisation sections of a lens file written, read back and written again.
#include "tests/support/program_run.h"
#include "tests/optim/output_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const singlet = "nxt\nrd 50\nth 5\ngla N-BK7\nnxt\nrd -50\npy 0\nnxt\n";

class OperandCommands : public ProgramRun {
protected:
    // The lines of each listing: what follows every "Operands" title up to the next title.
    std::vector<std::vector<std::string>> listings() const
    {
        std::vector<std::vector<std::string>> v;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) {
            if (line == "Operands") v.emplace_back();
            else if (!v.empty()) v.back().push_back(line);
        }
        return v;
    }
    // The words of the last line that begins with prefix; empty when there is none.
    std::vector<std::string> last_words(const std::string& prefix) const
    {
        const std::vector<std::string> l = output_lines(out, prefix);
        return l.empty() ? std::vector<std::string>{} : line_words(l.back());
    }
    // The number printed after the text label on the last line that holds it.
    double value_after(const std::string& label) const
    {
        const size_t at = out.rfind(label);
        if (at == std::string::npos) return NAN;
        return std::strtod(out.c_str() + at + label.size(), nullptr);
    }
};

TEST_F(OperandCommands, SharesAndErrorFollowTheHandSums)
{
    // residuals 3 and 4 with weight 1 each: the weighted mean square is (9 + 16) / 2 = 12.5,
    // the error its root 3.5355339, the shares 9/25 and 16/25; with opss on the sums are
    // not divided by the weight sum: 25 is printed, the shares stay
    ASSERT_EQ(run(std::string(singlet) + "OPE NEW\nO 1 \"3\" 1 \"a\"\nO 2 \"4\" 1 \"b\"\nEND\n"
                                         "ope 3\nope 5\nopss 1\nope 3\nope 5\n"),
              0)
        << err;
    const std::vector<std::vector<std::string>> l = listings();
    ASSERT_EQ(l.size(), 4u) << out;
    for (size_t k : {0u, 2u}) {
        ASSERT_GE(l[k].size(), 4u) << out;
        EXPECT_EQ(line_words(l[k][1])[6], "36.00") << l[k][1];
        EXPECT_EQ(line_words(l[k][2])[6], "64.00") << l[k][2];
    }
    const std::vector<std::string> e1 = line_words(l[0][3]), e2 = line_words(l[1][0]);
    ASSERT_EQ(e1.size(), 3u) << l[0][3];
    EXPECT_NEAR(std::stod(e1[2]), std::sqrt(12.5), 1e-6);
    EXPECT_EQ(e2, e1);  // the evaluation alone prints the same
    EXPECT_EQ(l[2][3].rfind("Error sum:", 0), 0u) << l[2][3];
    EXPECT_DOUBLE_EQ(std::stod(line_words(l[2][3])[2]), 25.0) << l[2][3];
    EXPECT_DOUBLE_EQ(std::stod(line_words(l[3][0])[2]), 25.0) << l[3][0];
}

TEST_F(OperandCommands, TheSummaryFoldsTheSharesOfAGroupIntoItsLine)
{
    // members 3 and 4 and a separate 6, weight 1 each: shares 9/61, 16/61 and 36/61; the group
    // line carries 25/61 = 40.98 with the weight sum 2 and the members' RMS sqrt(12.5); a
    // constraint has no share
    ASSERT_EQ(run(std::string(singlet) +
                  "OPE NEW\nO 1 \"AVE\" 1 \"\"\nO 2 \"3\" 1 \"a\"\nO 3 \"4\" 1 \"b\"\n"
                  "O 4 \"RMS\" 1 \"g\"\nO 5 \"6\" 1 \"c\"\nO 6 \"5\" CON 2 \"k\"\nEND\nope 2\n"),
              0)
        << err;
    const std::vector<std::vector<std::string>> l = listings();
    ASSERT_EQ(l.size(), 1u) << out;
    ASSERT_EQ(l[0].size(), 5u) << out;  // heading, three lines, error
    const std::vector<std::string> g = line_words(l[0][1]), c = line_words(l[0][2]),
                                   k = line_words(l[0][3]);
    ASSERT_EQ(g.size(), 8u) << l[0][1];
    EXPECT_EQ(g[1], "4");
    EXPECT_DOUBLE_EQ(std::stod(g[3]), 2.0);
    EXPECT_NEAR(std::stod(g[5]), std::sqrt(12.5), 1e-6);
    EXPECT_EQ(g[6], "40.98");
    EXPECT_EQ(c[6], "59.02") << l[0][2];
    EXPECT_EQ(k[2], "C") << l[0][3];
    EXPECT_EQ(k[6], "--") << l[0][3];
    EXPECT_NEAR(std::stod(line_words(l[0][4])[2]), std::sqrt(61.0 / 3.0), 1e-6) << l[0][4];
}

TEST_F(OperandCommands, ListingModesChooseLinesAndColumns)
{
    // a group of two curvatures (weights 2 and 3), a hidden generated operand, a generated
    // inequality that is violated (5 < 1) and one that holds (5 < 10)
    const std::string setup =
        std::string(singlet) +
        "OPE NEW\nO 1 \"AVE\" 1 \"\"\nO 2 \"CV(1)\" 2 \"a\"\nO 3 \"CV(2)\" 3 \"b\"\n"
        "O 4 \"RMS\" 1 \"grp\"\nO 5 \"TH(1)\" 1 \"_hidden\"\nO 6 \"TH(1)<1\" 1 \"_viol\"\n"
        "O 7 \"TH(1)<10\" 1 \"_met\"\nEND\n";
    struct listing_case {
        int mode;
        bool values;
        std::vector<std::string> numbers;  // the operands listed
    };
    const std::vector<listing_case> cases = {
        {3, true, {"1", "2", "3", "4", "5", "6", "7"}},
        {4, false, {"1", "2", "3", "4", "5", "6", "7"}},
        {2, true, {"4", "6"}},
        {6, true, {"4", "6"}},
        {-1, true, {"4", "6"}},
    };
    for (const listing_case& c : cases) {
        ASSERT_EQ(run(setup + "ope " + std::to_string(c.mode) + "\n"), 0) << err;
        const std::vector<std::vector<std::string>> l = listings();
        ASSERT_EQ(l.size(), 1u) << out;
        ASSERT_FALSE(l[0].empty());
        EXPECT_EQ(l[0][0].find("share") != std::string::npos, c.values) << c.mode << l[0][0];
        std::vector<std::string> listed;
        for (const std::string& line : l[0])
            if (line.rfind("O ", 0) == 0 && line_words(line)[1] != "mode")
                listed.push_back(line_words(line)[1]);
        EXPECT_EQ(listed, c.numbers) << "ope " << c.mode << "\n" << out;
        EXPECT_EQ(l[0].back().rfind("Error function:", 0) == 0, c.values) << l[0].back();
    }
    // the summary line of the group carries the sum of the members' weights
    ASSERT_EQ(run(setup + "ope 2\n"), 0) << err;
    EXPECT_DOUBLE_EQ(std::stod(last_words("O 4 ")[3]), 5.0) << out;
}

TEST_F(OperandCommands, LongDefinitionsAreCutInTheValueListing)
{
    // texts of 27, 28 and 30 characters: longer than 27 shows the first 24 and "..."
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"RY(2,1,3,0,2)*RY(2,1,3,0,2)", "RY(2,1,3,0,2)*RY(2,1,3,0,2)"},
        {"RY(2,1,3,0,2)*RY(2,1,3,10,2)", "RY(2,1,3,0,2)*RY(2,1,3,1..."},
        {"RY(2,1,3,10,2)*RY(2,1,3,100,2)", "RY(2,1,3,10,2)*RY(2,1,3,..."},
    };
    std::string input = std::string(singlet) + "RST NEW\nF 1 0\nF 2 1\nR 1 0 0\nEND\nOPE NEW\n";
    for (size_t k = 0; k < cases.size(); k++)
        input += "O " + std::to_string(k + 1) + " \"" + cases[k].first + "\" 1 \"n\"\n";
    ASSERT_EQ(run(input + "END\nope 3\nope 4\n"), 0) << err;
    const std::vector<std::vector<std::string>> l = listings();
    ASSERT_EQ(l.size(), 2u) << out;
    for (size_t k = 0; k < cases.size(); k++) {
        ASSERT_GT(l[0].size(), k + 1);
        EXPECT_EQ(line_words(l[0][k + 1]).back(), cases[k].second) << l[0][k + 1];
        EXPECT_EQ(line_words(l[1][k + 1]).back(), cases[k].first) << l[1][k + 1];
    }
}

// A field edit of one operand line, what the operand lists as afterwards (mode letter, weight
// or constraint value, name and definition in the definitions listing) and a message text.
struct edit_case {
    std::string command;
    int operand;
    std::vector<std::string> listed;
    std::string message;
};

TEST_F(OperandCommands, FieldEditsChangeOneFieldOrRefuseAndChangeNothing)
{
    const std::string setup =
        std::string(singlet) +
        "OPE NEW\nO 1 \"CV(1)\" 2 \"one\"\nO 2 \"EFL(1,2)\" CON 100 \"efl\"\nO 3 \"AVE\" 1 \"\"\n"
        "O 4 \"CV(2)\" 1 \"four\"\nO 5 \"RMS\" 1 \"g\"\nEND\n";
    // operand 1 as it was set up
    const std::vector<std::string> unchanged = {"M", "2.000000", "one", "CV(1)"};
    const std::vector<edit_case> cases = {
        // weight
        {"operand_line 1 7 \"\" 0 2.5", 1, {"M", "2.500000", "one", "CV(1)"}, "Changed:"},
        {"operand_line 2 7 \"\" 0 3", 2, {"M", "3.000000", "efl", "EFL(1,2)"}, "is minimised now"},
        {"operand_line 3 7 \"\" 0 4", 3, {"M", "--", "AVE"}, "Changed:"},  // a group marker
        {"operand_line 1 7 \"\" 0 -1", 1, unchanged, "cannot be negative"},
        // definition
        {"operand_line 1 9 \"TH(1)\"", 1, {"M", "2.000000", "one", "TH(1)"}, "Changed:"},
        {"operand_line 1 9 \"CV(\"", 1, unchanged, "Syntax error"},
        {"operand_line 1 9 \"O1\"", 1, unchanged, "earlier operand"},
        {"operand_line 4 9 \"AVE+CV(1)\"", 4, {"M", "--", "four", "AVE"}, "Changed:"},
        // name
        {"operand_line 1 10 \"\" 0 1 0 \"fresh\"", 1, {"M", "2.000000", "fresh", "CV(1)"}, ""},
        {"operand_line 1 10 \"\" 0 1 0 \"a\\\"b\"", 1, unchanged, "cannot hold a double quote"},
        // mode and constraint value
        {"operand_line 1 11 \"\" 1", 1, {"C", "--", "one", "CV(1)"}, "Changed:"},
        {"operand_line 2 11 \"\" 0", 2, {"M", "1.000000", "efl", "EFL(1,2)"}, "Changed:"},
        {"operand_line 2 31 \"\" 1 0 95", 2, {"C", "95.000000", "efl", "EFL(1,2)"}, "Changed:"},
        // numbers and actions outside what exists
        {"operand_line 9 7 \"\" 0 2", 1, unchanged, "out of range"},
        {"operand_line 0 10 \"\" 0 1 0 \"x\"", 1, unchanged, "out of range"},
        {"operand_line 1 8", 1, unchanged, "no operand field 8"},
        {"operand_line 1 2", 1, unchanged, ""},
        // insert before, define in place, delete
        {"operand_line 2 3 \"TH(1)\" 0 1.5 0 \"ins\"",
         2,
         {"M", "1.500000", "ins", "TH(1)"},
         "Inserted"},
        {"operand_line 2 3 \"TH(1)\" 0 1.5 0 \"ins\"",
         3,
         {"C", "100.000000", "efl", "EFL(1,2)"},
         ""},
        {"operand_line 1 0 \"TH(1)\" 1 0 7 \"t\"", 1, {"C", "7.000000", "t", "TH(1)"}, ""},
        {"operand_line 1 0 \"TH(1)\" 0 -2 0 \"t\"", 1, unchanged, "cannot be negative"},
        {"operand_line 1 1", 1, {"C", "100.000000", "efl", "EFL(1,2)"}, "deleted."},
        {"operand_delete 1", 1, {"C", "100.000000", "efl", "EFL(1,2)"}, "deleted."},
    };
    for (const edit_case& c : cases) {
        ASSERT_EQ(run(setup + c.command + "\nope 4\n"), 0) << err;
        const std::vector<std::vector<std::string>> l = listings();
        ASSERT_EQ(l.size(), 1u) << c.command << "\n" << out;
        std::vector<std::string> w;
        for (const std::string& line : l[0])
            if (line.rfind("O " + std::to_string(c.operand) + " ", 0) == 0) w = line_words(line);
        ASSERT_GE(w.size(), 2u) << c.command << "\n" << out;
        EXPECT_EQ(std::vector<std::string>(w.begin() + 2, w.end()), c.listed) << c.command;
        EXPECT_NE((out + err).find(c.message), std::string::npos) << c.command << "\n"
                                                                  << out << err;
    }
}

TEST_F(OperandCommands, ADefinitionLeftOutIsAskedFor)
{
    // without a text the definition is asked for; the answer is the next input line
    ASSERT_EQ(run(std::string(singlet) +
                  "OPE NEW\nO 1 \"CV(1)\" 2 \"one\"\nO 2 \"CV(2)\" 1 \"two\"\nEND\n"
                  "operand_line 1 9\nTH(1)\noperand_line 2 9\nCV(\nope 4\n"),
              0)
        << err;
    EXPECT_NE(err.find("Operand definition:"), std::string::npos) << err;
    EXPECT_EQ(last_words("O 1 ").back(), "TH(1)") << out;
    EXPECT_EQ(last_words("O 2 ").back(), "CV(2)") << out;  // a wrong answer changes nothing
    EXPECT_NE((out + err).find("Syntax error"), std::string::npos) << out << err;
}

TEST_F(OperandCommands, OperandLinesRefuseQuotesInNamesAndNegativeWeights)
{
    ASSERT_EQ(run(std::string(singlet) + "OPE NEW\nO 1 \"CV(1)\" 1 \"a\\\"b\"\n"
                                         "O 1 \"CV(1)\" -0.5 \"\"\nEND\nope 4\n"),
              0)
        << err;
    EXPECT_NE((out + err).find("cannot hold a double quote"), std::string::npos) << out << err;
    EXPECT_NE((out + err).find("A weight cannot be negative"), std::string::npos) << out << err;
    EXPECT_NE(out.find("No operands"), std::string::npos) << out;
}

TEST_F(OperandCommands, ViolatedBoundsAreNamedUnderTheValueListing)
{
    // curvature 1/50 = 0.02 lies below the bounds of variable 2, inside those of variable 1
    ASSERT_EQ(
        run(std::string(singlet) + "VAR NEW\nV 1 2 0 CV -0.1 0.1\nV 2 1 0 CV 0.025 0.03\nEND\n"
                                   "OPE NEW\nO 1 \"CV(1)\" 1 \"\"\nEND\nope 3\n"),
        0)
        << err;
    const std::vector<std::string> v = output_lines(out, "Violated bounds:");
    ASSERT_EQ(v.size(), 1u) << out;
    EXPECT_EQ(line_words(v[0]), (std::vector<std::string>{"Violated", "bounds:", "V2"}));
}

TEST_F(OperandCommands, ANewListAndADeletionFreeTheRecordsOfTheirOperands)
{
    // OPD components own a record once the plan is built; a new list, and a deletion followed
    // by a new operand at the end, must neither lose (a leak under the address sanitizer) nor
    // reuse them
    ASSERT_EQ(run(std::string(singlet) +
                  "R 1 0 0\nOPE NEW\nO 1 \"OPD(1,1)\" 1 \"\"\nO 2 \"OPD(2,1)\" 1 \"\"\nEND\n"
                  "OPE NEW\nO 1 \"CV(1)\" 1 \"\"\nO 2 \"OPD(3,1)\" 1 \"\"\nEND\n"
                  "operand_delete 2\nO 2 \"CV(2)\" 1 \"\"\nope 4\n"),
              0)
        << err;
    EXPECT_EQ(last_words("O 1 ").back(), "CV(1)") << out;
    EXPECT_EQ(last_words("O 2 ").back(), "CV(2)") << out;
    EXPECT_EQ(err.find("LeakSanitizer"), std::string::npos) << err;
}

class OperandSections : public OperandCommands {
protected:
    // The file's text with its line ends as "\n".
    std::string saved(const std::string& name) const
    {
        return without_carriage_returns(file_text(dir / name));
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
};

// Three field points (the second weighted 2), five rays (one aimed at the stop), two spot-
// diagram sets and six operands: a group of two, a constraint, an unnamed one.
const char* const full_setup =
    "RST NEW\nF 1 0\nF 2 0.7 0 0 0 0 -1 1 -1 1 2\nF 3 1 0.5 0 0.1 -0.2 -0.8 0.9 -1 1 1 0 4\n"
    "R 1 REF 0 0\nR 2 1 0\nR 3 -1 0 0.5\nR 4 0 1\nR 5 0.7071 -0.7071 2\nEND\n"
    "SDS NEW\nS 1 0 1 8 1 1\nS 2 0 3 12 1 3\nEND\n"
    "OPE NEW\nO 1 \"AVE\" 1 \"\"\nO 2 \"X(2,2)\" 2 \"xa\"\nO 3 \"Y(3,4)\" 0.5 \"yb\"\n"
    "O 4 \"RMS\" 1 \"spread\"\nO 5 \"EFL(1,2)\" CON 98.5 \"efl\"\nO 6 \"TH(1)-O5\" 0.25 \"\"\n"
    "END\n";

TEST_F(OperandSections, AWrittenSetUpIsReadBackAndWrittenByteForByte)
{
    ASSERT_EQ(run(std::string(singlet) + full_setup + "save_file 1 2 \"" + path("a.len") + "\"\n"),
              0)
        << err;
    const std::string first = saved("a.len");
    const char* const expected =
        "RST NEW\n"
        "F 1 0.0 0.0 0.0 0.0 0.0 -1.0 1.0 -1.0 1.0 1.0 0 0\n"
        "F 2 0.7 0.0 0.0 0.0 0.0 -1.0 1.0 -1.0 1.0 2.0 0 0\n"
        "F 3 1.0 0.5 0.0 0.1 -0.2 -0.8 0.9 -1.0 1.0 1.0 0 4\n"
        "R 1 REF 0.0 0.0 1.0\nR 2 1.0 0.0 1.0\nR 3 -1.0 0.0 0.5\nR 4 0.0 1.0 1.0\n"
        "R 5 0.7071 -0.7071 2.0\nEND\n"
        "SDS NEW\nS 1 0 1 8.0 1 1\nS 2 0 3 12.0 1 3\nEND\n"
        "OPE NEW\nO 1 \"AVE\" 0.0 \"\"\nO 2 \"X(2,2)\" 2.0 \"xa\"\nO 3 \"Y(3,4)\" 0.5 \"yb\"\n"
        "O 4 \"RMS\" 0.0 \"spread\"\nO 5 \"EFL(1,2)\" CON 98.5 \"efl\"\n"
        "O 6 \"TH(1)-O5\" 0.25 \"\"\nEND\n";
    EXPECT_NE(first.find(expected), std::string::npos) << first;
    ASSERT_EQ(
        run("open 1 2 \"" + path("a.len") + "\" \"\" 0\nsave_file 1 2 \"" + path("b.len") + "\"\n"),
        0)
        << err;
    // the optimisation sections and their checksum (the second number of the header) come
    // back byte for byte
    const std::string raw = file_text(dir / "a.len"), again = file_text(dir / "b.len");
    ASSERT_NE(raw.find("RST NEW"), std::string::npos);
    EXPECT_EQ(again.substr(again.find("RST NEW")), raw.substr(raw.find("RST NEW")));
    const auto ope_checksum = [](const std::string& t) { return line_words(t)[4]; };
    EXPECT_EQ(ope_checksum(again), ope_checksum(raw));
    // read and written once more, the whole file stands as it was
    ASSERT_EQ(
        run("open 1 2 \"" + path("b.len") + "\" \"\" 0\nsave_file 1 2 \"" + path("c.len") + "\"\n"),
        0)
        << err;
    EXPECT_EQ(file_text(dir / "c.len"), again);
}

TEST_F(OperandSections, BlankFieldPointsAreSkippedAndTheNextRenumbered)
{
    ASSERT_EQ(run(std::string(singlet) + "F 2 1e20\nsave_file 1 2 \"" + path("a.len") +
                  "\"\nopen 1 2 \"" + path("a.len") + "\" \"\" 0\nrst -1 1\n"),
              0)
        << err;
    const std::string text = saved("a.len");
    EXPECT_NE(text.find("RST NEW\nF 1 0.0 0.0 0.0 0.0 0.0 -1.0 1.0 -1.0 1.0 1.0 0 0\n"
                        "F 2 1.0 0.0 0.0 0.0 0.0 -1.0 1.0 -1.0 1.0 1.0 0 0\nEND\n"),
              std::string::npos)
        << text;
    // read back: two field points, the second at the full field
    const std::vector<std::string> f = output_lines(out, "F ");
    ASSERT_GE(f.size(), 2u) << out;
    EXPECT_EQ(line_words(f[f.size() - 2])[1], "1");
    EXPECT_EQ(line_words(f.back())[1], "2");
    EXPECT_DOUBLE_EQ(std::stod(line_words(f.back())[2]), 1.0);
}

TEST_F(OperandSections, ReferencesFollowTheRowsThatMoveUp)
{
    // field point 2 and ray 2 are blank and unused: left out, the rows after them move up and
    // so do the operands and spot-diagram sets that name those rows; field point 4 is blank
    // but used, so it is written (as point 3) and still named
    ASSERT_EQ(run(std::string(singlet) +
                  "R 1 0 0\nR 2 1 0\nR 3 0 1\nF 4 0.5\nSDS NEW\nS 1 0 1 8 1 1\nS 2 0 3 8 1 1\n"
                  "S 3 0 4 6 1 1\nEND\nOPE NEW\nO 1 \"X(3,3)\" 1 \"\"\nO 2 \"DIFA(3,1)\" 1 \"\"\n"
                  "O 3 \"O2-O1\" 1 \"\"\nO 4 \"Y(4,1)\" 1 \"\"\nEND\nF 2 1e20\nR 2 1e20\nF 4 1e20\n"
                  "save_file 1 2 \"" +
                  path("a.len") + "\"\nopen 1 2 \"" + path("a.len") + "\" \"\" 0\nope 4\n"),
              0)
        << err;
    const std::string text = saved("a.len");
    for (const char* line :
         {"F 2 1.0 0.0 0.0 0.0 0.0 -1.0 1.0 -1.0 1.0 1.0 0 0\n"
          "F 3 1.0e+20 0.0 0.0 0.0 0.0 -1.0 1.0 -1.0 1.0 1.0 0 0\nR 1 0.0 0.0 1.0\n"
          "R 2 0.0 1.0 1.0\nEND\n",
          "S 1 0 1 8.0 1 1\nS 2 0 2 8.0 1 1\nS 3 0 3 6.0 1 1\nEND\n",
          "O 1 \"X(2,2)\" 1.0 \"\"\nO 2 \"DIFA(3,1)\" 1.0 \"\"\nO 3 \"O2-O1\" 1.0 \"\"\n"
          "O 4 \"Y(3,1)\" 1.0 \"\"\nEND\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    EXPECT_EQ(text.find("F 4"), std::string::npos) << text;
    // read back, every operand is there again
    EXPECT_EQ(last_words("O 4 ").back(), "Y(3,1)") << out << err;
}

TEST_F(OperandSections, ACorruptOperandLineIsReportedByNumberAndTheReadingGoesOn)
{
    ASSERT_EQ(run(std::string(singlet) + full_setup + "VAR NEW\nV 1 1 0 CV\nEND\nsave_file 1 2 \"" +
                  path("a.len") + "\"\n"),
              0)
        << err;
    // operand 3's definition made unreadable
    std::string text = file_text(dir / "a.len");
    const size_t at = text.find("O 3 \"Y(3,4)\"");
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, 12, "O 3 \"Y(3,4\"");
    const int line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + at, '\n'));
    std::ofstream(dir / "b.len", std::ios::binary) << text;
    ASSERT_EQ(
        run("open 1 2 \"" + path("b.len") + "\" \"\" 0\nope 4\nrst -1\nvar list\nprint th[1]\n"), 0)
        << err;
    EXPECT_NE((out + err).find("Error at line " + std::to_string(line) + ":"), std::string::npos)
        << out << err;
    // the lens data, the sections before and the operands before the line are read; the rest
    // of the operand section is left out
    EXPECT_EQ(last_words("O 2 ").back(), "X(2,2)") << out;
    EXPECT_TRUE(output_lines(out, "O 3 ").empty()) << out;
    EXPECT_EQ(output_lines(out, "R 5").size(), 1u) << out;
    EXPECT_EQ(output_lines(out, "V 1 ").size(), 1u) << out;
    EXPECT_DOUBLE_EQ(std::stod(line_words(out_lines().back())[0]), 5.0) << out;
}

}  // namespace
