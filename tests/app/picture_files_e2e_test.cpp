// Pictures leaving the built program on its console: the achromat's solid model (an OpenGL
// picture) printed on PNG and PDF pages shows what the window shows, and its bitmaps and
// metafiles hold the window's pixels, each file read back by its real reader (PIL, pdftoppm,
// wmf2svg, emf2svg-conv); a print to a file that asks for the name asks at the prompt, takes
// the next line of a piped script, and with no more input says that a name is needed.
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "tests/support/outside_reader.h"
#include "tests/support/program_run.h"

namespace fs = std::filesystem;

namespace {

std::string pil_python() { return python_with("numpy, PIL"); }

// The ink of an image as picture_extent.py finds it.
struct ink {
    int width = 0, height = 0, box_w = 0, box_h = 0;
    double dark = 0;
};

ink ink_of(const std::string& python, const fs::path& image)
{
    std::istringstream in(command_output(python + " '" + VK_SOURCE_DIR +
                                         "/tests/app/picture_extent.py' '" + image.string() + "'"));
    ink k;
    in >> k.width >> k.height >> k.box_w >> k.box_h >> k.dark;
    return k;
}

class PictureFilesRun : public ProgramRun {
protected:
    void SetUp() override
    {
        ProgramRun::SetUp();
        env = "DISPLAY= ";
        copy_sample("achromat", "achromat.len");
    }
};

}  // namespace

TEST_F(PictureFilesRun, TheSolidModelPrintsOnPngAndPdfPagesAsTheWindowShowsIt)
{
    const std::string python = pil_python();
    if (python.empty() || std::system("command -v pdftoppm > /dev/null") != 0)
        GTEST_SKIP() << "no PIL or no pdftoppm";
    ASSERT_EQ(run("printer_setup graphics png ./solid.png\n"
                  "lens_drawing 12 0 0 0 0 0 0 0 0 0\n"
                  "print_window\n"
                  "print_window 0 1 0 0 \"./raw.png\"\n"
                  "printer_setup graphics pdf ./solid.pdf\n"
                  "print_window\n",
                  {"achromat.len"}),
              0);
    for (const char* said : {"has been printed to ./solid.png.", "has been written to ./raw.png.",
                             "has been printed to ./solid.pdf."})
        EXPECT_NE(err.find(said), std::string::npos) << said << "\n" << err;
    ASSERT_EQ(std::system(("pdftoppm -png -r 100 '" + (dir / "solid.pdf").string() + "' '" +
                           (dir / "page").string() + "'")
                              .c_str()),
              0);
    const ink window = ink_of(python, dir / "raw.png");
    // the window's own pixels: the frame on its edges, the lit model inside
    ASSERT_GT(window.width, 0);
    EXPECT_EQ(window.box_w, window.width);
    EXPECT_EQ(window.box_h, window.height);
    EXPECT_GT(window.dark, 0.05);
    for (const fs::path& page : {dir / "solid.png", dir / "page-1.png"}) {
        SCOPED_TRACE(page.filename().string());
        const ink printed = ink_of(python, page);
        ASSERT_GT(printed.box_h, 0);
        // the picture's extent is the window's, and the model is inked inside the frame as
        // much as in the window (an empty frame with its label block is below 1 %)
        EXPECT_NEAR(double(printed.box_w) / printed.box_h, double(window.width) / window.height,
                    0.01);
        EXPECT_GT(printed.dark, 0.01);
        EXPECT_NEAR(printed.dark, window.dark, 0.02);
    }
}

TEST_F(PictureFilesRun, BitmapsAndMetafilesOfTheSolidModelHoldTheWindowsPixels)
{
    const std::string python = pil_python();
    if (python.empty() || std::system("command -v wmf2svg > /dev/null") != 0 ||
        std::system("command -v emf2svg-conv > /dev/null") != 0)
        GTEST_SKIP() << "no PIL or no metafile readers";
    ASSERT_EQ(run("lens_drawing 12 0 0 0 0 0 0 0 0 0\n"
                  "print_window 0 1 0 0 \"./raw.png\"\n"
                  "print_window 0 1 0 0 \"./x.bmp\"\n"
                  "print_window 0 1 0 0 \"./x.rle\"\n"
                  "print_window 0 1 0 0 \"./x.wmf\"\n"
                  "print_window 0 1 0 0 \"./x.emf\"\n"
                  "print_window 0 1 0 0 \"./noext\"\n",
                  {"achromat.len"}),
              0);
    for (const char* name : {"x.bmp", "x.rle", "x.wmf", "x.emf", "noext"})
        EXPECT_NE(err.find(std::string("has been written to ./") + name + "."), std::string::npos)
            << name << "\n"
            << err;
    const ink window = ink_of(python, dir / "raw.png");
    for (const char* name : {"x.bmp", "x.rle"}) {
        const ink bitmap = ink_of(python, dir / name);
        EXPECT_EQ(bitmap.width, window.width) << name;
        EXPECT_EQ(bitmap.height, window.height) << name;
        EXPECT_NEAR(bitmap.dark, window.dark, 0.005) << name;
    }
    // each metafile holds the window's pixels across the whole picture
    const std::string reader = std::string(VK_SOURCE_DIR) + "/tests/output/read_picture.py";
    char expected[64];
    std::snprintf(expected, sizeof expected, "image %d %d ", window.width, window.height);
    for (const char* name : {"x.wmf", "x.emf", "noext"}) {
        const std::string listing = command_output(python + " '" + reader + "' metafile '" +
                                                   (dir / name).string() + "' 2>&1");
        std::istringstream lines(listing);
        std::string size, image;
        std::getline(lines, size);
        std::getline(lines, image);
        double w = 0, h = 0;
        std::istringstream(size.substr(size.find(' ') + 1)) >> w >> h;
        ASSERT_GT(h, 0) << name << "\n" << listing;
        EXPECT_NEAR(w / h, double(window.width) / window.height, 0.01) << name;
        ASSERT_EQ(image.rfind(expected, 0), 0u) << name << "\n" << listing;
        std::istringstream corners(image.substr(std::strlen(expected)));
        double x0, y0, x1, y1;
        corners >> x0 >> y0 >> x1 >> y1;
        EXPECT_NEAR(x0, 0, 0.01) << name;
        EXPECT_NEAR(y0, 0, 0.01) << name;
        EXPECT_NEAR(x1, 1, 0.01) << name;
        EXPECT_NEAR(y1, 1, 0.01) << name;
    }
}

TEST_F(PictureFilesRun, TheConsoleAsksForTheFileNameAtThePromptAndRefusesWhenInputHasEnded)
{
    ASSERT_EQ(run("draw_lens\n"
                  "print_window 0 1 1 0 \"x.png\"\n"
                  "./asked.png\n"
                  "print_window 0 1 0 0 \"\"\n"
                  ".\n"
                  "list_radii\n"
                  "print_window 1 1 1 0 \"./t.txt\"\n"
                  ".\n"
                  "print_window 1 1 1 0 \"./t.txt\"\n"
                  "./lines.txt\n"
                  "print_window 0 1 0 0 \"\"\n",
                  {"achromat.len"}),
              0);
    const std::string prompt = "File name when printing to a file";
    // the dialog's stand-in: the name offered is the one Enter takes, the next line answers
    EXPECT_NE(err.find(prompt + " [x.png]: ./asked.png"), std::string::npos) << err;
    EXPECT_NE(err.find("The picture of window 1 has been written to ./asked.png."),
              std::string::npos)
        << err;
    EXPECT_EQ(fs::file_size(dir / "asked.png") > 0, true);
    EXPECT_NE(err.find("Cancelled."), std::string::npos) << err;
    EXPECT_NE(err.find("Printing cancelled."), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir / "t.txt"));
    EXPECT_NE(err.find("The text of window 1 has been written to ./lines.txt."), std::string::npos)
        << err;
    EXPECT_NE(file_text(dir / "lines.txt").find("RADIUS DATA OF THE LENS: ACHROMAT"),
              std::string::npos)
        << file_text(dir / "lines.txt");
    // the last print finds no line to answer it
    EXPECT_NE(err.find("A file name is needed to print to a file, and none can be asked for now "
                       "that the input has ended"),
              std::string::npos)
        << err;
}
