// Printing text windows in the built program: to a text file and on PDF pages through the
// printer set-up command.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include "tests/support/test_dir.h"

namespace fs = std::filesystem;

namespace {

const fs::path program = fs::path(VK_ROOT_DIR) / "veskapp";

class Printing : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        if (!fs::exists(program)) GTEST_SKIP() << "the program is not built";
        dir = make_temp_dir("vk_print");
        // the program works in its current lens folder; here that is the test's own folder,
        // so that relative file names land beside the input
        fs::create_directories(dir / "data");
        std::ofstream ini(dir / "data" / "vesk.ini");
        ini << "[Program]\nCurrent_directory=" << dir.string() << "\n";
    }
    void TearDown() override
    {
        if (!dir.empty()) fs::remove_all(dir);
    }
    // Runs the program on `lines` print commands followed by the extra input.
    int run(int lines, const std::string& then)
    {
        std::ofstream in(dir / "in.txt");
        for (int i = 1; i <= lines; ++i) in << "print(" << i << ")\n";
        in << then;
        in.close();
        const std::string cmd = "cd '" + dir.string() + "' && XDG_CONFIG_HOME='" +
                                (dir / "config").string() + "' VKDATA='" + (dir / "data").string() +
                                "' '" + program.string() + "' < in.txt > out.txt 2> err.txt";
        const int raw = std::system(cmd.c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    int pdf_pages(const fs::path& file)
    {
        std::string out;
        if (std::FILE* p = popen(("pdfinfo '" + file.string() + "' 2>/dev/null").c_str(), "r")) {
            char buf[256];
            while (std::fgets(buf, sizeof buf, p)) out += buf;
            pclose(p);
        }
        const std::size_t at = out.find("Pages:");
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
        EXPECT_EQ(line.substr(line.find_first_not_of(' ')), std::to_string(n));
    }
    EXPECT_EQ(n, 121);
    // and exactly as the console echoed them
    EXPECT_EQ(file_text(dir / "lines.txt"), file_text(dir / "out.txt"));
    EXPECT_NE(file_text(dir / "err.txt").find("lines.txt"), std::string::npos);
}

TEST_F(Printing, AnUnwritableTextFileIsReportedWithItsName)
{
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
        fs::remove(dir / "out.pdf");
        ASSERT_EQ(run(lines,
                      "printer_setup text pdf out.pdf a4 portrait 10 20 10 20\n"
                      "print_window\n"),
                  0);
        EXPECT_EQ(pdf_pages(dir / "out.pdf"), pages) << lines << file_text(dir / "err.txt");
    }
}
