// A print to the PNG printer in the built program: the page of the printer set-up rendered from
// the window's display list at the set resolution (150 dpi unless set), compressed, and inked
// where the PDF print of the same page is, both read back (PIL for the PNG, pdftoppm at the
// same resolution for the PDF). The window's own picture is 400 pixels wide: a page is not.
#include "tests/support/program_run.h"
#include "tests/support/outside_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string pil_python() { return python_with("numpy, PIL"); }

class PngPrint : public ProgramRun {
protected:
    std::string python;
    void SetUp() override
    {
        ProgramRun::SetUp();
        if (IsSkipped()) return;
        python = pil_python();
        if (python.empty() || std::system("command -v pdftoppm > /dev/null") != 0)
            GTEST_SKIP() << "no PIL with numpy, or no pdftoppm";
    }
    std::string lens() const
    {
        return (fs::path(VK_SOURCE_DIR) / "data" / "len" / "cooke_triplet.len").string();
    }
    // "W H" of a PNG file as PIL reads it.
    std::string png_size(const fs::path& png)
    {
        const std::string cmd = python + " -c \"from PIL import Image; im = Image.open('" +
                                png.string() + "'); im.load(); print(*im.size)\" > '" +
                                (dir / "size.txt").string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        std::string s = file_text(dir / "size.txt");
        while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
        return s;
    }
    // Compares a PNG print with the PDF print rendered by pdftoppm at dpi (in a box of the
    // page given as fractions, or the whole page); the script's report, empty when it failed.
    std::string ink_matches(const fs::path& png, const fs::path& pdf, int dpi,
                            const std::string& box = "")
    {
        const fs::path raster = dir / "pdfpage";
        const std::string render = "pdftoppm -r " + std::to_string(dpi) + " -png -singlefile '" +
                                   pdf.string() + "' '" + raster.string() + "'";
        EXPECT_EQ(std::system(render.c_str()), 0);
        const std::string cmd = python + " '" + VK_SOURCE_DIR + "/tests/output/ink_match.py' '" +
                                png.string() + "' '" + raster.string() + ".png' " + box + " > '" +
                                (dir / "ink.txt").string() + "'";
        const int rc = std::system(cmd.c_str());
        const std::string report = file_text(dir / "ink.txt");
        return rc == 0 ? report : "failed: " + report;
    }
};

}  // namespace

TEST_F(PngPrint, TheSpotPageAtTheDefaultResolutionIsInkedWhereThePdfIs)
{
    ASSERT_EQ(run("report_spot_page\n"
                  "printer_setup graphics png \"spot.png\" a4 landscape 16 10 16 10\n"
                  "print_window\n"
                  "printer_setup graphics pdf \"spot.pdf\"\n"
                  "print_window\n",
                  {lens()}),
              0)
        << err;
    EXPECT_NE(err.find("has been printed to spot.png"), std::string::npos) << err;
    // A4 landscape, 297 x 210 mm, at 150 dpi: 1754 x 1240 pixels
    EXPECT_EQ(png_size(dir / "spot.png"), "1754 1240");
    // zlib at its default level (the same page stored uncompressed is 6.5 MB)
    EXPECT_LT(fs::file_size(dir / "spot.png"), 200u * 1024u);
    const std::string report = ink_matches(dir / "spot.png", dir / "spot.pdf", 150);
    EXPECT_EQ(report.rfind("failed", 0), std::string::npos) << report;
}

TEST_F(PngPrint, AResolutionOnceSetHoldsForTheNextPrints)
{
    ASSERT_EQ(run("report_spot_page\n"
                  "printer_setup graphics png \"a.png\" letter portrait 10 10 10 10 72\n"
                  "print_window\n"
                  "printer_setup graphics png \"b.png\"\n"
                  "print_window\n"
                  "printer_setup graphics png \"c.png\" letter portrait 10 10 10 10 5000\n"
                  "print_window\n",
                  {lens()}),
              0)
        << err;
    // letter, 8.5 x 11 in, at 72 dpi: 612 x 792 pixels, for both prints
    EXPECT_EQ(png_size(dir / "a.png"), "612 792");
    EXPECT_EQ(png_size(dir / "b.png"), "612 792");
    EXPECT_NE(err.find("A PNG print takes 10 to 1200 dots per inch, not 5000."), std::string::npos)
        << err;
    EXPECT_FALSE(fs::exists(dir / "c.png"));  // the refused set-up leaves b.png's in force
    EXPECT_TRUE(fs::exists(dir / "b.png"));
}
