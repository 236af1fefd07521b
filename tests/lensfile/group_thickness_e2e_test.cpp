// A non-sequential group typed in with a thickness on its entry surface: the end of lens entry
// moves that thickness into the z decentre of the group's exit surface, the lens file holds it
// so, and reading the file back changes nothing more.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace {

// The blank-separated words of a line.
std::vector<std::string> words_of(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

class GroupThickness : public ProgramRun {};

// Surface 1-2 the singlet R 50, -50, 5 thick in N-BK7 (EFL 49.212989 by the thick-lens
// formula); surfaces 3-6 a non-sequential group entered 5 behind it, its element at z 2 and 6
// from the entry, its exit at z 6.
TEST_F(GroupThickness, EntryThicknessBecomesTheExitDecentre)
{
    const std::string lens =
        "len new \"NSG\"\nebr 5\nwv 0.58756\nnxt\nrd 50\nth 5\ngla n-bk7\nast\nnxt\nrd -50\n"
        "th 5\nnxt\nlmo nss\nth 5\nnxt\nrd 40\ngla n-bk7\ndcz 2\nnxt\nrd -40\ndcz 6\nnxt\n"
        "lme\ndcz 6\nth 40\nnxt\nend\n";
    const std::string show = "print(th[3] + 100, dcz[4], dcz[5], dcz[6])\nfirst_order 0 1 1 0\n";
    const std::string file = (dir / "g").string();
    ASSERT_EQ(run(lens + show + "save_file 1 2 \"" + file + "\"\nopen 1 2 \"" + file +
                  ".len\" \"\" 0\n" + show),
              0)
        << out << err;
    std::vector<std::vector<std::string>> values, efl;
    for (const std::string& line : out_lines()) {
        const std::vector<std::string> w = words_of(line);
        if (w.size() == 4 && w[0].rfind("100.", 0) == 0) values.push_back(w);
        if (w.size() >= 2 && w[0] == "EFL") efl.push_back(w);
    }
    ASSERT_EQ(values.size(), 2u) << out;
    ASSERT_EQ(efl.size(), 2u) << out;
    for (const auto& v : values) {
        EXPECT_EQ(v[0], "100.000000");  // the entry's thickness is 0
        EXPECT_EQ(v[1], "2.000000");
        EXPECT_EQ(v[2], "6.000000");
        EXPECT_EQ(v[3], "11.000000");  // 6 + 5
    }
    EXPECT_EQ(efl[0][1], "49.212989");
    EXPECT_EQ(efl[1], efl[0]);
    // the file: no thickness on the entry surface, the exit at 11
    const std::string saved = file_text(dir / "g.len");
    const size_t entry = saved.find("// SRF 3"), member = saved.find("// SRF 4");
    const size_t exit = saved.find("// SRF 6"), image = saved.find("// SRF 7");
    ASSERT_TRUE(entry != std::string::npos && image != std::string::npos) << saved;
    EXPECT_EQ(saved.substr(entry, member - entry).find("TH "), std::string::npos) << saved;
    EXPECT_NE(saved.substr(exit, image - exit).find("DCZ  11.0"), std::string::npos) << saved;
}

}  // namespace

namespace {

// A lens file that still holds the entry thickness (as a file of the typed lens before the
// end of lens entry would): reading it moves the thickness into the exit's z decentre as the
// end of lens entry does, and the lens traces as the typed one.
TEST_F(GroupThickness, ReadingAFileMovesTheEntryThickness)
{
    const std::string lens =
        "len new \"NSG\"\nebr 5\nwv 0.58756\nnxt\nrd 50\nth 5\ngla n-bk7\nast\nnxt\nrd -50\n"
        "th 5\nnxt\nlmo nss\nth 5\nnxt\nrd 40\ngla n-bk7\ndcz 2\nnxt\nrd -40\ndcz 6\nnxt\n"
        "lme\ndcz 6\nth 40\nnxt\nend\n";
    const std::string show =
        "print(th[3] + 100, dcz[4], dcz[5], dcz[6])\nfirst_order 0 1 1 0\n"
        "reference_ray 0 0 0 0 0.7 0\n";
    const std::string typed = (dir / "typed").string();
    ASSERT_EQ(run(lens + show + "save_file 1 2 \"" + typed + "\"\n"), 0) << out << err;
    const std::vector<std::string> typed_lines = out_lines();
    // the file as the unconverted lens reads: TH 5 on the entry, the exit at 6
    std::string text = file_text(dir / "typed.len");
    const size_t entry = text.find("LMO NSS\r\n");
    ASSERT_NE(entry, std::string::npos) << text;
    text.insert(entry + 9, "TH   5.0\r\n");
    const size_t exit = text.find("DCZ  11.0\r\n");
    ASSERT_NE(exit, std::string::npos) << text;
    text.replace(exit, 11, "DCZ  6.0\r\n");
    std::ofstream(dir / "held.len", std::ios::binary) << text;
    ASSERT_EQ(run("open 1 2 \"" + (dir / "held.len").string() + "\" \"\" 0\n" + show), 0)
        << out << err;
    const std::vector<std::string> read_lines = out_lines();
    // the printed values, the first-order data and the reference ray after the lens lines
    const auto from = [](const std::vector<std::string>& lines) {
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::vector<std::string> w = words_of(lines[i]);
            if (w.size() == 4 && w[0].rfind("100.", 0) == 0)
                return std::vector<std::string>(lines.begin() + long(i), lines.end());
        }
        return std::vector<std::string>{};
    };
    const std::vector<std::string> a = from(typed_lines), b = from(read_lines);
    ASSERT_FALSE(a.empty()) << out;
    const std::vector<std::string> w = words_of(a[0]);
    ASSERT_EQ(w.size(), 4u) << a[0];
    EXPECT_EQ(w[0], "100.000000");
    EXPECT_EQ(w[3], "11.000000");
    // the typed run ends with the save note and its blank line, the read one does not
    ASSERT_EQ(b.size() + 2, a.size()) << out;
    for (size_t i = 0; i < b.size(); ++i) EXPECT_EQ(b[i], a[i]) << i;
}

}  // namespace
