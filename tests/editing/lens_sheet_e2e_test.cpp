// The surface sheet and the wavelength sheet in the built program, driven through its
// console: the sheets print at each fill and on \show, \click and typed lines edit a cell,
// the Delete key deletes the selected rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/test_dir.h"

namespace fs = std::filesystem;

namespace {

struct run_result {
    std::vector<std::string> out;  // standard output, trailing blanks removed
    std::string err;
};

class LensSheetConsole : public ProgramRun {
protected:
    run_result run(const std::string& input)
    {
        ProgramRun::run(input);
        return {out_lines(), err};
    }
    // The last printed fill of the wavelength sheet: its wavelength rows.
    // The printed lines that are this text, leading blanks aside.
    static long count(const run_result& r, const std::string& text)
    {
        return std::count_if(r.out.begin(), r.out.end(), [&](const std::string& line) {
            const size_t first = line.find_first_not_of(' ');
            return first != std::string::npos && line.substr(first) == text;
        });
    }
    static std::vector<std::string> last_rows(const run_result& r)
    {
        std::vector<std::string> rows;
        for (const std::string& line : r.out) {
            if (line.find("No |  Wavelength") != std::string::npos) rows.clear();
            else if (line.rfind("  |", 0) == 0) rows.push_back(line);
        }
        return rows;
    }
};

// The wavelength rows are on lines 2, 3 and 4 of the sheet, the number at column 3 selects
// the row, the wavelength cell starts before column 12.
TEST_F(LensSheetConsole, TypedWavelengthsAreCheckedAndStored)
{
    const run_result r =
        run("wavelength_sheet\n"
            "\\click 2 12\n"
            "0.2\n"
            "\\click 3 12\n"
            "-0.5\n"
            "\\show\n");
    const std::vector<std::string> rows = last_rows(r);
    ASSERT_EQ(rows.size(), 3u) << r.err;
    EXPECT_NE(rows[0].find("0.200000"), std::string::npos) << rows[0];
    EXPECT_NE(rows[1].find("0.486130"), std::string::npos) << rows[1];
    EXPECT_NE(r.err.find("outside 0.24 to 2.4"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("must be above 0"), std::string::npos) << r.err;
}

TEST_F(LensSheetConsole, TheChoiceMarkMakesAWavelengthCurrent)
{
    const run_result r =
        run("wavelength_sheet\n"
            "\\click 3 45\n"
            "lwv\n");
    const std::vector<std::string> rows = last_rows(r);
    ASSERT_EQ(rows.size(), 3u) << r.err;
    EXPECT_NE(rows[1].find("*"), std::string::npos) << rows[1];
    EXPECT_EQ(rows[0].find("*"), std::string::npos) << rows[0];
    // the wavelength listing names the current one first
    bool listed = false;
    for (const std::string& line : r.out)
        if (line.rfind("   2    0.587560    0.486130    0.656270", 0) == 0) listed = true;
    EXPECT_TRUE(listed) << r.err;
}

TEST_F(LensSheetConsole, NoDeletionRemovesEveryWavelength)
{
    // all three rows selected upwards from the last
    run_result r =
        run("wavelength_sheet\n"
            "\\click 4 3\n"
            "\\key shift+up\n"
            "\\key shift+up\n"
            "\\key delete\n"
            "\\show\n");
    EXPECT_EQ(last_rows(r).size(), 3u) << r.err;
    EXPECT_NE(r.err.find("At least one wavelength"), std::string::npos) << r.err;

    // two deleted, then the only one is kept
    r =
        run("wavelength_sheet\n"
            "\\click 4 3\n"
            "\\key shift+up\n"
            "\\key delete\n"
            "\\click 2 3\n"
            "\\key delete\n"
            "\\show\n");
    const std::vector<std::string> rows = last_rows(r);
    ASSERT_EQ(rows.size(), 1u) << r.err;
    EXPECT_NE(rows[0].find("0.587560"), std::string::npos) << rows[0];
    EXPECT_NE(r.err.find("At least one wavelength"), std::string::npos) << r.err;
}

TEST_F(LensSheetConsole, SurfaceSheetShowsTheSingletFocalLength)
{
    const run_result r =
        run("th 200\nobh 2\nebr 10\nnxt\nrd 50\nth 5\ngla X 1.5168\nsto 1\n"
            "nxt\nrd -50\nth 45\nnxt\n"
            "lse\n"
            "\\show\n");
    bool efl = false, singlet = false;
    for (const std::string& line : r.out) {
        if (line.find(" EFL   49.212999") != std::string::npos) efl = true;
        if (line.find("|  50.000000    |   5.000000    |  10.000000") != std::string::npos)
            singlet = true;
    }
    EXPECT_TRUE(efl) << r.err;
    EXPECT_TRUE(singlet) << r.err;
}

// Surface 1's thickness cell is on line 5 at column 24; a typed value is stored in the lens,
// a typed command runs on it, and Esc asks whether to discard the sheet's changes: nobody can
// answer a piped script, and the answer taken, no, keeps the edit (a terminal's yes gives the
// lens of the opening back, tests/app/console_terminal_test.cpp).
TEST_F(LensSheetConsole, TypedThicknessIsStoredAndEscWithNobodyToAnswerKeepsIt)
{
    const run_result r =
        run("th 200\nobh 2\nebr 10\nnxt\nrd 50\nth 5\ngla X 1.5168\nsto 1\n"
            "nxt\nrd -50\nth 45\nnxt\n"
            "lse\n"
            "\\click 5 24\n"
            "10\n"
            "first_order 0 1 1 0\n"
            "\\key esc\n"
            "first_order 0 1 1 0\n");
    // thick lens, n 1.5168, R 50, -50: 1/f = (n-1)(2/R - (n-1)t/(n R^2))
    auto efl = [](double t) {
        return 1.0 / (0.5168 * (2.0 / 50.0 - 0.5168 * t / (1.5168 * 2500.0)));
    };
    std::vector<double> listed;
    for (const std::string& line : r.out)
        if (line.rfind("EFL ", 0) == 0) listed.push_back(std::stod(line.substr(4)));
    ASSERT_GE(listed.size(), 2u) << r.err;
    EXPECT_NEAR(listed.front(), efl(10.0), 1e-6);
    EXPECT_NEAR(listed.front(), 50.0809579, 1e-6);
    EXPECT_NEAR(listed.back(), efl(10.0), 1e-6);
    EXPECT_NE(r.err.find("Discard the changes made in this sheet?"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("The answer taken is no"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("spreadsheet is closed"), std::string::npos) << r.err;
}

// A line typed while a sheet is open is a command, run once: an assignment sets its
// variable and leaves the current cell (the entrance beam radius of the surface sheet) alone,
// and a listing prints once. Only a plain value goes into the cell.
TEST_F(LensSheetConsole, TypedCommandsRunOnceAndOnlyAValueGoesIntoTheCell)
{
    const std::string lens =
        "th 200\nobh 2\nebr 10\nnxt\nrd 50\nth 5\ngla X 1.5168\nsto 1\n"
        "nxt\nrd -50\nth 45\nnxt\n";
    for (const char* sheet : {"lse", "field_point_sheet", "spot_diagram"}) {
        const run_result r = run(lens + sheet +
                                 "\n"
                                 "b = 7\n"
                                 "a = a + 1\n"
                                 "first_order 0 1 1 0\n"
                                 "print(b, a)\n"
                                 "\\key esc\n"
                                 "print(ebr)\n");
        long headings = 0;
        for (const std::string& line : r.out)
            if (line == "FIRST-ORDER DATA") ++headings;
        EXPECT_EQ(headings, 1) << sheet << "\n" << r.err;
        EXPECT_EQ(count(r, "7.000000    1.000000"), 1) << sheet << "\n" << r.err;
        // the entrance beam radius is still 10 when the sheet has closed
        EXPECT_EQ(count(r, "10.000000"), 1) << sheet << "\n" << r.err;
        EXPECT_EQ(r.err.find("nan"), std::string::npos) << sheet << r.err;
    }
}

// A plain value typed over the surface sheet's current cell is stored there, and the cell
// stays current for the next value: two values typed after a click on the thickness of
// surface 1 both go there, the entrance beam radius keeps its 10.
TEST_F(LensSheetConsole, APlainValueGoesIntoTheCurrentCellWhichStaysCurrent)
{
    const run_result r =
        run("th 200\nobh 2\nebr 10\nnxt\nrd 50\nth 5\ngla X 1.5168\nsto 1\n"
            "nxt\nrd -50\nth 45\nnxt\n"
            "lse\n"
            "\\click 5 24\n"
            "10\n"
            "2*4\n"
            "print(th[1], ebr)\n"
            "\\show\n");
    EXPECT_EQ(count(r, "8.000000   10.000000"), 1) << r.err;
    bool marked = false;
    for (const std::string& line : r.out)
        if (line.find("|[   8.000000]") != std::string::npos) marked = true;
    EXPECT_TRUE(marked) << r.err;
}

// A line typed in a sheet that changes no lens data (here a scratch variable) leaves the sheet
// as it stands; one that changes the lens shows the sheet again with the new data.
TEST_F(LensSheetConsole, ASheetIsShownAgainOnlyAfterACommandThatChangedTheLens)
{
    const std::string lens =
        "th 200\nobh 2\nebr 10\nnxt\nrd 50\nth 5\ngla X 1.5168\nsto 1\n"
        "nxt\nrd -50\nth 45\nnxt\n";
    const struct {
        const char* sheet;
        const char* heading;  // a line of each fill
        const char* change;   // a command that changes what the sheet shows
        const char* shown;    // a line of the fill after it, leading blanks aside
    } cases[] = {
        {"lse", "[Conditions]|Paraxial|Wavelengths|Ray sets|Variables|Draw off|Unfold|Notes@",
         "ebr 12", "AST |  50.000000    |   5.000000    |  12.000000  AS |         X    |"},
        // an assignment to lens data changes it as a command does
        {"lse", "[Conditions]|Paraxial|Wavelengths|Ray sets|Variables|Draw off|Unfold|Notes@",
         "ebr = 12", "EBR   12.000000| OBH    2.000000| WV1    0.587560"},
        {"wavelength_sheet", "No |  Wavelength  |  Weight     | Current`       [Generate]",
         "wv 0.5 0.6", "|  2 |      0.600000  |    1.000000 |      -   |`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sheet);
        const run_result quiet = run(lens + c.sheet + "\nb = 7\nprint(b)\n");
        EXPECT_EQ(count(quiet, c.heading), 1) << quiet.err;
        EXPECT_EQ(count(quiet, "7.000000"), 1) << quiet.err;
        const run_result changed = run(lens + c.sheet + "\nb = 7\n" + c.change + "\n");
        EXPECT_EQ(count(changed, c.heading), 2) << changed.err;
        EXPECT_EQ(count(changed, c.shown), 1) << changed.err;
    }
}

}  // namespace
