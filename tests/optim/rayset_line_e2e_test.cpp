// Field points and rays deleted and inserted by their lines with the action, typed into the
// built program: field_point_delete and ray_delete remove a row (the rows after it and the
// operands that name them move down), field_point_line and ray_line with action 3 insert one
// before a row (they move up), action 0 replaces a row; the F and R lines of the lens file
// keep their meaning, and a file written with them reads back to the same file.
#include "tests/support/program_run.h"
#include "tests/optim/output_lines.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

class RaysetLine : public ProgramRun {
protected:
    // The first words (letter, number, first value, "--" for 0) of the rows of the last
    // ray-set listing that begin with letter.
    std::vector<std::vector<std::string>> last_rows(const std::string& letter) const
    {
        const size_t at = out.rfind("Ray set\n");
        std::vector<std::vector<std::string>> rows;
        if (at == std::string::npos) return rows;
        for (const std::string& line : output_lines(out.substr(at), letter + " ")) {
            const std::vector<std::string> w = line_words(line);
            if (w.size() >= 3) rows.push_back({w[0], w[1], w[2]});
        }
        return rows;
    }
    std::string saved(const char* name) const
    {
        return without_carriage_returns(file_text(dir / name));
    }
};

const char* const singlet_with_ray_set =
    "nxt\nrd 50\nth 5\ngla N-BK7\nnxt\nrd -50\npy 0\nnxt\n"
    "RST NEW\nF 1 0\nF 2 0.5\nF 3 1\nR 1 0 0\nR 2 0.5 0\nR 3 1 0\nEND\n"
    "OPE NEW\nO 1 \"X(3,3)\" 1 \"\"\nEND\n";

TEST_F(RaysetLine, DeletingAndInsertingRowsMovesTheOperandsReferences)
{
    ASSERT_EQ(run(std::string(singlet_with_ray_set) +
                  "field_point_delete 2\nray_delete 2\nope 2\n"
                  "field_point_line 2 3 0.25\nray_line 2 3 0 0.25\nrst -1\nope 2\n"),
              0)
        << err;
    // deleted: the operand's field point 3 and ray 3 are both number 2 now
    const size_t deleted = out.find("F 2  deleted.");
    ASSERT_NE(deleted, std::string::npos) << out;
    EXPECT_NE(out.find("R 2  deleted.", deleted), std::string::npos) << out;
    const size_t moved_down = out.find("X(2,2)", deleted);
    EXPECT_NE(moved_down, std::string::npos) << out;
    // inserted before row 2: the operand names row 3 again
    const size_t first_insert = out.find("Inserted; the entries after it were renumbered.");
    ASSERT_NE(first_insert, std::string::npos) << out;
    EXPECT_NE(out.find("Inserted; the entries after it were renumbered.", first_insert + 1),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("X(3,3)", first_insert), std::string::npos) << out;
    const std::vector<std::vector<std::string>> points = {
        {"F", "1", "--"}, {"F", "2", "0.250000"}, {"F", "3", "1.000000"}};
    const std::vector<std::vector<std::string>> rays = {
        {"R", "1", "--"}, {"R", "2", "0.250000"}, {"R", "3", "1.000000"}};
    EXPECT_EQ(last_rows("F"), points) << out;
    EXPECT_EQ(last_rows("R"), rays) << out;
}

TEST_F(RaysetLine, RowsThatAnOperandNamesStayAndNumbersOutOfRangeAreRefused)
{
    ASSERT_EQ(run(std::string(singlet_with_ray_set) +
                  "field_point_delete 3\nray_delete 3\nfield_point_delete 4\nray_delete 0\n"
                  "ray_line 1 0 2 0.5\nfield_point_line 5 3 0.5\nrst -1\n"),
              0)
        << err;
    const std::string said = out + err;
    EXPECT_NE(said.find("The field point is used by an operand and cannot be deleted."),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("The ray is used by an operand and cannot be deleted."), std::string::npos)
        << said;
    EXPECT_NE(said.find("Field point number out of range."), std::string::npos) << said;
    EXPECT_NE(said.find("Ray number out of range."), std::string::npos) << said;
    EXPECT_NE(said.find("There is no ray kind 2"), std::string::npos) << said;
    EXPECT_EQ(said.find("  deleted."), std::string::npos) << said;
    EXPECT_EQ(last_rows("F").size(), 3u) << out;
    EXPECT_EQ(last_rows("R").size(), 3u) << out;
}

// The F and R lines mean what they meant: number, then the values (F 2 1 is field point 2 at
// fby 1, not a deletion); action 0 replaces a row, and a row inserted by its action is
// written as an F line that reads back to the same file.
TEST_F(RaysetLine, TheFileLinesKeepTheirMeaningAndTheFileReadsBack)
{
    const std::string a = (dir / "a.len").string(), b = (dir / "b.len").string();
    ASSERT_EQ(run(std::string(singlet_with_ray_set) +
                  "F 2 1\nR 2 REF 0.25 -0.5 3\nfield_point_line 1 0 0.125\n"
                  "field_point_line 2 3 0.75 0.5\nsave_file 1 2 \"" +
                  a + "\"\nopen 1 2 \"" + a + "\" \"\" 0\nsave_file 1 2 \"" + b + "\"\n"),
              0)
        << err;
    const std::string text = saved("a.len");
    EXPECT_NE(text.find("RST NEW\n"
                        "F 1 0.125 0.0 0.0 0.0 0.0 -1.0 1.0 -1.0 1.0 1.0 0 0\n"
                        "F 2 0.75 0.5 0.0 0.0 0.0 -1.0 1.0 -1.0 1.0 1.0 0 0\n"
                        "F 3 1.0 0.0 0.0 0.0 0.0 -1.0 1.0 -1.0 1.0 1.0 0 0\n"
                        "F 4 1.0 0.0 0.0 0.0 0.0 -1.0 1.0 -1.0 1.0 1.0 0 0\n"
                        "R 1 0.0 0.0 1.0\nR 2 REF 0.25 -0.5 3.0\nR 3 1.0 0.0 1.0\nEND\n"),
              std::string::npos)
        << text;
    // the operand named field point 3, which is 4 after the insertion
    EXPECT_NE(text.find("O 1 \"X(4,3)\""), std::string::npos) << text;
    const std::string again = saved("b.len");
    EXPECT_EQ(again.substr(again.find('\n')), text.substr(text.find('\n')));
}

}  // namespace
