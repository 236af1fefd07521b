// Printing text windows in the built program: to a text file and on PDF pages through the
// printer set-up command.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test_dir.h"
#include "tests/support/outside_reader.h"

namespace fs = std::filesystem;

namespace {

// Runs the built program as a process of its own, feeds it commands on standard input and judges
// it by what it leaves: out.txt, err.txt and the printed files. The fixture makes a folder with a
// small vesk.ini, run() writes the input and returns the exit code, and the tests then read the
// results from that folder. Pages are examined with outside tools, and a test whose tool is not
// installed is skipped. Exit code 0 does not mean that a print succeeded; refusals are looked for
// in err.txt.
const fs::path program = fs::path(VK_ROOT_DIR) / "veskapp";

// Owns the folder of one test. Each call of run() replaces in.txt, out.txt and err.txt there, so a
// test must read them before it runs the program again; printed files stay until they are removed.
class Printing : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running. It happens before dir is set,
        // which is why TearDown has to check for an empty path.
        if (!fs::exists(program)) GTEST_SKIP() << "the program is not built";
        dir = make_temp_dir("vk_print");
        // the program works in its current lens folder; here that is the test's own folder,
        // so that relative file names land beside the input
        fs::create_directories(dir / "data");
        // The program finds this file through VKDATA, which run() points at the data folder. The
        // stream closes when SetUp returns, before any run.
        std::ofstream ini(dir / "data" / "vesk.ini");
        ini << "[Program]\nCurrent_directory=" << dir.string() << "\n";
    }
    void TearDown() override
    {
        if (!dir.empty()) fs::remove_all(dir);
    }
    // Runs the program (on the lens file when one is named) on `lines` print commands
    // followed by the extra input.
    int run(int lines, const std::string& then, const std::string& lens = "")
    {
        std::ofstream in(dir / "in.txt");
        // Each command echoes its number, so `lines` is also the count of text lines that the
        // window and out.txt should hold.
        for (int i = 1; i <= lines; ++i) in << "print(" << i << ")\n";
        in << then;
        // Without the close, part of the commands could still sit in the stream's buffer when the
        // program starts reading.
        in.close();
        // XDG_CONFIG_HOME and VKDATA both point into the test's folder, so the settings of the
        // person running the tests play no part. The cd makes the redirections and relative names
        // land there, and the quotes let paths hold blanks.
        const std::string cmd =
            "cd '" + dir.string() + "' && XDG_CONFIG_HOME='" + (dir / "config").string() +
            "' VKDATA='" + (dir / "data").string() + "' '" + program.string() + "' " +
            (lens.empty() ? "" : "'" + lens + "' ") + "< in.txt > out.txt 2> err.txt";
        // std::system returns a wait status and not the exit code; on Linux an exit with 1 arrives
        // as 256. It is decoded below, and -1 stands for a shell that did not end normally.
        const int raw = std::system(cmd.c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    // Reads the page count from pdfinfo's report. The result is -1 when the report has no "Pages:"
    // line, as happens with a missing or unreadable PDF, so it cannot be mistaken for a count.
    int pdf_pages(const fs::path& file)
    {
        std::string out;
        if (std::FILE* p = popen(("pdfinfo '" + file.string() + "' 2>/dev/null").c_str(), "r")) {
            char buf[256];
            while (std::fgets(buf, sizeof buf, p)) out += buf;
            pclose(p);
        }
        const std::size_t at = out.find("Pages:");
        // The 6 steps over "Pages:"; atoi skips the blanks that follow and stops after the digits.
        return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 6);
    }
};

}  // namespace

TEST_F(Printing, ATextWindowIsWrittenToAFileLineByLine)
{
    ASSERT_EQ(run(121, "print_window 0 1 0 0 lines.txt\n"), 0);
    // the lines as the window holds them (the integers right-aligned), one per line
    std::istringstream text(file_text(dir / "lines.txt"));
    int n = 0;
    for (std::string line; std::getline(text, line);) {
        ++n;
        // Only the leading blanks are dropped, so extra text after the number still fails.
        EXPECT_EQ(line.substr(line.find_first_not_of(' ')), std::to_string(n));
    }
    // The loop compares nothing when the file is empty, and lost lines at the end would also pass
    // it; the count catches both.
    EXPECT_EQ(n, 121);
    // and exactly as the console echoed them
    EXPECT_EQ(file_text(dir / "lines.txt"), file_text(dir / "out.txt"));
    // The report about the printed file goes to standard error, which leaves standard output with
    // just the echoed lines compared above.
    EXPECT_NE(file_text(dir / "err.txt").find("lines.txt"), std::string::npos);
}

TEST_F(Printing, AnUnwritableTextFileIsReportedWithItsName)
{
    // A file that cannot be opened does not end the program: the exit code is still 0 and the
    // failure shows only as a message.
    ASSERT_EQ(run(3, "print_window 0 1 0 0 no/such/dir/lines.txt\n"), 0);
    EXPECT_NE(file_text(dir / "err.txt").find("no/such/dir/lines.txt cannot be opened"),
              std::string::npos)
        << file_text(dir / "err.txt");
}

TEST_F(Printing, TextPagesHoldTheLinesThatFitBetweenTheMargins)
{
    if (std::system("command -v pdfinfo > /dev/null") != 0) GTEST_SKIP() << "no pdfinfo";
    // A4 portrait: 297 mm at 96 pixels per inch is 1122 pixels; 20 mm margins take 2 x 75
    // of them, so 60 lines of 16 pixels fit on a page
    for (const auto& [lines, pages] : {std::pair{120, 2}, std::pair{121, 3}}) {
        // Otherwise a second run that writes nothing would be judged by the first run's pages.
        fs::remove(dir / "out.pdf");
        ASSERT_EQ(run(lines,
                      "printer_setup text pdf out.pdf a4 portrait 10 20 10 20\n"
                      "print_window\n"),
                  0);
        EXPECT_EQ(pdf_pages(dir / "out.pdf"), pages) << lines << file_text(dir / "err.txt");
    }
}

namespace {

// A picture of a line from (-0.9, -0.5) to (0.9, 0.5) and a circle of radius 0.4 about
// (0.3, 0.2), on a world that keeps its aspect.
const char* const line_and_circle =
    "gr_begin 1\n"
    "gr_world 1 -1 -1 1 1\n"
    "gr_move -0.9 -0.5\n"
    "gr_draw 0.9 0.5\n"
    "gr_move 0.7 0.2\n"
    "for (i = 1; i <= 72; i++) gr_draw(0.3 + 0.4 * cos(i * 0.0872664626), 0.2 + 0.4 * sin(i * "
    "0.0872664626))\n"
    "gr_end\n";

// An empty result means that no Python with numpy was found; the test below then skips.
std::string numpy_python() { return python_with("numpy"); }

}  // namespace

TEST_F(Printing, ALineAndACircleReachPdfAndPngPagesWhereTheyWereDrawn)
{
    const std::string python = numpy_python();
    if (python.empty() || std::system("command -v pdftoppm > /dev/null") != 0)
        GTEST_SKIP() << "no numpy or no pdftoppm";
    // the PDF named with its folder, unquoted; the PNG quoted
    fs::create_directories(dir / "pictures");
    // No print lines are needed, as only the picture is printed. Its circle starts at (0.3 + 0.4,
    // 0.2) = (0.7, 0.2), and 72 steps of 0.0872664626 radians, 5 degrees each, bring it back
    // there.
    ASSERT_EQ(run(0, std::string(line_and_circle) + "printer_setup graphics pdf " +
                         (dir / "pictures" / "g.pdf").string() +
                         " a4 portrait 10 20 10 20\n"
                         "print_window\n"
                         "printer_setup graphics png \"pictures/g.png\"\n"
                         "print_window\n"),
              0);
    const std::string err = file_text(dir / "err.txt");
    EXPECT_NE(err.find("has been printed to " + (dir / "pictures" / "g.pdf").string()),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("has been printed to pictures/g.png"), std::string::npos) << err;
    EXPECT_EQ(pdf_pages(dir / "pictures" / "g.pdf"), 1);
    // pdftoppm adds the page number to the name it is given, so the single page becomes
    // page-1.png.
    ASSERT_EQ(std::system(("pdftoppm -png -r 100 '" + (dir / "pictures" / "g.pdf").string() +
                           "' '" + (dir / "page").string() + "'")
                              .c_str()),
              0);
    // A format string with one %s for the image, filled in the loop below, so nothing else in it
    // may hold a percent sign. The numbers repeat line_and_circle: the two ends of the line, then
    // the circle's centre and radius.
    const std::string check = python + " '" + VK_SOURCE_DIR +
                              "/tests/app/picture_ink.py' '%s' -0.9 -0.5 0.9 0.5 0.3 0.2 0.4 > '" +
                              (dir / "check.txt").string() + "'";
    // The same check runs on the PDF turned into pixels and on the PNG the program wrote itself,
    // so both must show the figure in the same place in the world.
    for (const fs::path& image : {dir / "page-1.png", dir / "pictures" / "g.png"}) {
        char command[2048];
        std::snprintf(command, sizeof command, check.c_str(), image.c_str());
        EXPECT_EQ(std::system(command), 0) << image << "\n" << file_text(dir / "check.txt");
    }
}

TEST_F(Printing, PicturesGoToHpglAndPostScriptAndAFailureNamesTheFileAndTheReason)
{
    // Good and refused commands share one run, which shows that a refusal does not stop the
    // commands after it.
    ASSERT_EQ(run(0, std::string(line_and_circle) +
                         "printer_setup graphics hpgl g.hgl a4 landscape 10 20 10 20\n"
                         "print_window\n"
                         "printer_setup graphics ps g.ps\n"
                         "print_window\n"
                         "printer_setup graphics pdf no/such/dir/g.pdf\n"
                         "print_window\n"
                         "printer_setup graphics png no/such/dir/g.png\n"
                         "print_window\n"
                         "printer_setup text png lines.png\n"
                         "printer_setup graphics pdf g.pdf a4 portrait 10 200 10 20\n"
                         "print_window 12\n"
                         "print_window 41\n"),
              0);
    const std::string err = file_text(dir / "err.txt");
    // The file must begin with SP1; either line ending is accepted.
    EXPECT_EQ(file_text(dir / "g.hgl").rfind("SP1\r\n", 0) == 0 ||
                  file_text(dir / "g.hgl").rfind("SP1\n", 0) == 0,
              true)
        << file_text(dir / "g.hgl");
    // PD is HPGL's pen-down command: without it the file would select a pen but draw nothing.
    EXPECT_NE(file_text(dir / "g.hgl").find("PD"), std::string::npos);
    EXPECT_EQ(file_text(dir / "g.ps").rfind("%!PS", 0), 0u);
    // Each message is searched for from the start of err.txt, so their order is not checked.
    for (const char* text : {
             "has been printed to g.hgl.",
             "has been printed to g.ps.",
             "The picture file no/such/dir/g.pdf cannot be opened: No such file or directory.",
             "The picture file no/such/dir/g.png cannot be opened: No such file or directory.",
             "Text is printed to pdf, ps or a print queue",
             "A margin of 200 mm is out of range",
             "Graphic window 6 holds no picture to print.",
             "There is no window 41 to print",
         })
        EXPECT_NE(err.find(text), std::string::npos) << text << "\n" << err;
    // A failed open must not create the missing folders on the way.
    EXPECT_FALSE(fs::exists(dir / "no"));
    EXPECT_FALSE(fs::exists(dir / "lines.png"));
    EXPECT_FALSE(fs::exists(dir / "g.pdf"));  // the refused set-up changed nothing
    EXPECT_EQ(err.find("nan"), std::string::npos) << err;
}

TEST_F(Printing, WithNothingToPrintTheCommandSaysSo)
{
    // no lines in the text window and no picture: neither a file nor silence
    ASSERT_EQ(run(0, "printer_setup text pdf t.pdf a4 portrait 10 20 10 20\nprint_window\n"), 0);
    EXPECT_NE(file_text(dir / "err.txt").find("Window 1 holds no text to print."),
              std::string::npos)
        << file_text(dir / "err.txt");
    EXPECT_FALSE(fs::exists(dir / "t.pdf"));
    // Now there are two lines to print, so the missing file name is the one reason left. The shell
    // has emptied err.txt for this run, so the message cannot be the earlier one.
    ASSERT_EQ(run(2, "printer_setup text pdf \"\"\nprint_window\n"), 0);
    EXPECT_NE(file_text(dir / "err.txt").find("No file is named for printing text"),
              std::string::npos)
        << file_text(dir / "err.txt");
}

namespace {

// A word of a PDF page as pdftotext -bbox places it (points from the top left).
struct placed_word {
    std::string text;
    double x0, y0, x1, y1;
};

// Runs pdftotext and picks the words out of its report. A tool that fails or a page without words
// gives an empty list, which callers must rule out first, since an overlap check on no words
// passes.
std::vector<placed_word> pdf_words(const fs::path& pdf)
{
    std::vector<placed_word> words;
    std::FILE* p = popen(("pdftotext -bbox '" + pdf.string() + "' - 2>/dev/null").c_str(), "r");
    if (!p) return words;
    std::string out;
    // A longer line arrives in several pieces. They are joined in out before the search, so a word
    // cut at the buffer's end is still found.
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    const std::regex word(
        R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
    // Group 5, the text, goes first because the struct begins with it; groups 1 to 4 are the
    // corners in the struct's order.
    for (std::sregex_iterator it(out.begin(), out.end(), word), end; it != end; ++it)
        words.push_back({(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]),
                         std::stod((*it)[4])});
    return words;
}

}  // namespace

TEST_F(Printing, TheSpotDiagramsLabelsStandWholeAndApart)
{
    if (std::system("command -v pdftotext > /dev/null") != 0) GTEST_SKIP() << "no pdftotext";
    const std::string lens =
        (fs::path(VK_SOURCE_DIR) / "data" / "len" / "cooke_triplet.len").string();
    ASSERT_EQ(run(0,
                  "spot_diagram_window 1\n"
                  "printer_setup graphics pdf \"spot.pdf\" a4 landscape 10 10 10 10\n"
                  "print_window\n",
                  lens),
              0);
    const std::vector<placed_word> words = pdf_words(dir / "spot.pdf");
    ASSERT_FALSE(words.empty()) << file_text(dir / "err.txt");
    // every label whole: the heading's title, field and focus, image point and units, the
    // sizes beside the spot
    std::set<std::string> seen;
    std::string all;
    for (const placed_word& w : words) {
        seen.insert(w.text);
        all += w.text + " ";
    }
    // Whole words are compared, so a label that lost a letter, such as OOKE for COOKE, counts as
    // missing.
    for (const char* word : {"Spot", "diagram", "COOKE", "TRIPLET", "FBY", "FBX", "DZ", "Image",
                             "point", "Units", "mm", "RMS", "Airy", "Y", "X"})
        EXPECT_TRUE(seen.count(word)) << word << " in: " << all;
    // no two words share a spot of the page
    for (std::size_t i = 0; i < words.size(); ++i)
        for (std::size_t j = i + 1; j < words.size(); ++j) {
            const placed_word &a = words[i], &b = words[j];
            // Two boxes are apart when one ends before the other begins, across or down the page.
            // Touching is allowed: x from 10 to 20 beside x from 20 to 30 passes.
            const bool apart = a.x1 <= b.x0 || b.x1 <= a.x0 || a.y1 <= b.y0 || b.y1 <= a.y0;
            EXPECT_TRUE(apart) << "\"" << a.text << "\" and \"" << b.text << "\" overlap";
        }
}

// The headings of the transfer-function, fan and spread-function windows on a printed page:
// every word whole (a title cut at the picture's edge would lose its first letters) and no two
// words on the same spot of the page.
TEST_F(Printing, TheHeadingsOfTheAnalysisWindowsStandWholeAndApart)
{
    if (std::system("command -v pdftotext > /dev/null") != 0) GTEST_SKIP() << "no pdftotext";
    const std::string lens =
        (fs::path(VK_SOURCE_DIR) / "data" / "len" / "cooke_triplet.len").string();
    // Each entry pairs the command that opens a window with the words its printed heading and
    // labels must show.
    const struct {
        const char* command;
        std::vector<const char*> words;
    } windows[] = {
        {"transfer_function_window 0 1 0 1",
         {"Diffraction", "MTF", "COOKE", "TRIPLET", "polychromatic", "FBY", "FBX", "DZ", "T", "S",
          "Limit"}},
        {"ray_analysis_window 2 0 2 4",
         {"Ray", "intercepts", "COOKE", "TRIPLET", "FBY", "FBX", "WV1-3"}},
        {"spread_function_window 1 0 0 1",
         {"Spread", "function", "COOKE", "TRIPLET", "polychromatic", "FBY", "FBX", "DZ", "Image",
          "point", "Size"}},
    };
    for (const auto& w : windows) {
        // Both page shapes are tried because the room for a heading differs: three windows in two
        // orientations make six runs.
        for (const char* orientation : {"landscape", "portrait"}) {
            // Adds the command and orientation to each failure message, as the checks below are
            // the same lines for all six runs.
            SCOPED_TRACE(std::string(w.command) + " " + orientation);
            // The name is used again in each round; a page left from the round before must not
            // answer for this one.
            fs::remove(dir / "w.pdf");
            ASSERT_EQ(run(0,
                          std::string(w.command) + "\nprinter_setup graphics pdf \"w.pdf\" a4 " +
                              orientation + " 10 10 10 10\nprint_window\n",
                          lens),
                      0);
            const std::vector<placed_word> words = pdf_words(dir / "w.pdf");
            ASSERT_FALSE(words.empty()) << file_text(dir / "err.txt");
            std::set<std::string> seen;
            std::string all;
            for (const placed_word& p : words) {
                seen.insert(p.text);
                all += p.text + " ";
            }
            for (const char* word : w.words)
                EXPECT_TRUE(seen.count(word)) << word << " in: " << all;
            for (std::size_t i = 0; i < words.size(); ++i)
                for (std::size_t j = i + 1; j < words.size(); ++j) {
                    const placed_word &a = words[i], &b = words[j];
                    const bool apart = a.x1 <= b.x0 || b.x1 <= a.x0 || a.y1 <= b.y0 || b.y1 <= a.y0;
                    EXPECT_TRUE(apart) << "\"" << a.text << "\" and \"" << b.text << "\" overlap";
                }
        }
    }
}
