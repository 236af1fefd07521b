// The "S" line of the spot-diagram sets with its action, typed into the built program: action 3
// inserts a set before others (the sets after it and the operands that name them move up),
// action 1 deletes one, action 0 replaces or appends; a lens file keeps the action, and a
// lens file written before the line had one (five values) still reads.
#include "tests/support/program_run.h"
#include "tests/optim/output_lines.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

class SpotSetLine : public ProgramRun {
protected:
    // The set lines (number, field point, grid size, wavelength, count) of the last listing.
    std::vector<std::vector<std::string>> last_listing() const
    {
        const size_t at = out.rfind("Spot-diagram sets");
        std::vector<std::vector<std::string>> sets;
        if (at == std::string::npos) return sets;
        for (const std::string& line : output_lines(out.substr(at), "S "))
            if (line_words(line).size() == 6 && line_words(line)[1] != "number")
                sets.push_back(line_words(line));
        return sets;
    }
    static std::vector<std::string> set(const char* n, const char* point, const char* grid,
                                        const char* wavelength, const char* count)
    {
        return {"S", n, point, grid, wavelength, count};
    }
    std::string saved(const char* name) const
    {
        return without_carriage_returns(file_text(dir / name));
    }
};

const char* const singlet_with_points =
    "nxt\nrd 50\nth 5\ngla N-BK7\nnxt\nrd -50\npy 0\nnxt\n"
    "RST NEW\nF 1 0\nF 2 0.7\nF 3 1\nEND\n";

TEST_F(SpotSetLine, InsertBeforeTheFirstSetRenumbersTheSetsAndTheirOperands)
{
    ASSERT_EQ(run(std::string(singlet_with_points) + "SDS NEW\nS 1 0 1 17 1 1\nS 2 0 2 9 1 1\nEND\n"
                                                     "OPE NEW\nO 1 \"DIFA(1,20)\" 1 \"\"\nEND\n"
                                                     "S 1 3 3 5 1 1\nsds 2\nope 2\n"),
              0)
        << err;
    EXPECT_NE(out.find("Inserted; the entries after it were renumbered."), std::string::npos)
        << out;
    const std::vector<std::vector<std::string>> expected = {set("1", "3", "5.000000", "1", "1"),
                                                            set("2", "1", "17.000000", "1", "1"),
                                                            set("3", "2", "9.000000", "1", "1")};
    EXPECT_EQ(last_listing(), expected) << out;
    // the operand named set 1, which is set 2 now
    EXPECT_NE(out.find("DIFA(2,20)"), std::string::npos) << out;
    EXPECT_EQ(out.find("DIFA(1,20)\n", out.find("Inserted")), std::string::npos) << out;
}

TEST_F(SpotSetLine, DeleteReplaceAndAppendAndTheFileKeepsTheAction)
{
    const std::string a = (dir / "a.len").string(), b = (dir / "b.len").string();
    ASSERT_EQ(run(std::string(singlet_with_points) +
                  "SDS NEW\nS 1 0 1 17 1 1\nS 2 0 2 9 1 1\nS 3 0 3 7 1 1\nEND\n"
                  "S 2 1\n"           // delete set 2
                  "S 1 0 2 11 1 3\n"  // replace set 1
                  "S 3 0 1 13 2 1\n"  // append after the last (set 2)
                  "S 9 0 1 13 2 1\n"  // two past the end: refused
                  "S 9 4\n"           // an unknown action beyond the last: refused
                  "sds 2\nsave_file 1 2 \"" +
                  a + "\"\nopen 1 2 \"" + a + "\" \"\" 0\nsave_file 1 2 \"" + b + "\"\n"),
              0)
        << err;
    EXPECT_NE(out.find("S 2  deleted."), std::string::npos) << out;
    const std::vector<std::vector<std::string>> expected = {set("1", "2", "11.000000", "1", "3"),
                                                            set("2", "3", "7.000000", "1", "1"),
                                                            set("3", "1", "13.000000", "2", "1")};
    EXPECT_EQ(last_listing(), expected) << out;
    size_t refusals = 0;
    for (size_t at = 0;
         (at = (out + err).find("Spot-diagram set number out of range", at)) != std::string::npos;
         ++at)
        ++refusals;
    EXPECT_EQ(refusals, 2u) << out << err;
    // the file holds each set with action 0, and reads back to the same file
    const std::string text = saved("a.len");
    EXPECT_NE(text.find("SDS NEW\nS 1 0 2 11.0 1 3\nS 2 0 3 7.0 1 1\nS 3 0 1 13.0 2 1\nEND\n"),
              std::string::npos)
        << text;
    const std::string again = saved("b.len");
    EXPECT_EQ(again.substr(again.find('\n')), text.substr(text.find('\n')));
}

// The files written before the line had its action hold five values a line: read from a file,
// such a line replaces or appends its set, so the sets are those the file was written with.
TEST_F(SpotSetLine, ALensFileWithoutTheActionReadsAsItWasWritten)
{
    std::ofstream(dir / "old.len")
        << "// VESK 6.2  0     0     0\n"
           "LEN NEW \"OLD\" 10 3\nEBR 10\nANG 1\nAIR\nTH 1.0e+20\n"
           "NXT\nGLA N-BK7\nRD 50.0\nTH 5.0\nNXT\nAIR\nRD -50.0\nTH 48.0\nNXT\nAIR\n"
           "WV 0.58756\nWW 1.0\nEND 3\n"
           "RST NEW\nF 1 0.0 0.0 0.0 0.0 0.0 -1.0 1.0 -1.0 1.0 1.0 0 0\n"
           "F 2 1.0 0.0 0.0 0.0 0.0 -1.0 1.0 -1.0 1.0 1.0 0 0\nEND\n"
           "SDS NEW\nS 1 2 20.0 1 1\nS 2 1 9.0 1 1\nS 3 1 17.03 1 1\nEND\n";
    ASSERT_EQ(run("open 1 2 \"./old.len\" \"\" 0\nsds 2\n"), 0) << err;
    const std::vector<std::vector<std::string>> expected = {set("1", "2", "20.000000", "1", "1"),
                                                            set("2", "1", "9.000000", "1", "1"),
                                                            set("3", "1", "17.030000", "1", "1")};
    EXPECT_EQ(last_listing(), expected) << out << err;
    EXPECT_EQ(err.find("refused"), std::string::npos) << err;
}

}  // namespace
