// The lens drawing in the built program: the sample singlet drawn in its window with the
// default rays, the short form, the refusals, and the drawing-conditions sheet's cancel.
#include "tests/support/outside_reader.h"
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

const char* singlet_lines =
    "wv 0.58756 0.48613 0.65627\nebr 10\nnxt\nrd 50\nth 5\ngla N-BK7\nap 12.5\nast\nnxt\n"
    "rd -50\nap 12.5\npy 0\nnxt\n";

class DrawingProgram : public ProgramRun {};

}  // namespace

TEST_F(DrawingProgram, TheSingletIsDrawnWithItsRays)
{
    ASSERT_EQ(run(std::string(singlet_lines) + "draw_default_rays\n"
                                               "lens_drawing 1\ndraw_default_rays\n"
                                               "draw_lens 0 1 0 0 0 1\n"
                                               "draw_lens 1\ndraw_lens 2\ndraw_lens 3\n"
                                               "lens_drawing 1 0 0 0 0 2 1\n"
                                               "lens_annotation 8 0 0 0 1 \"stop here\"\n"),
              0)
        << err;
    const std::string all = out + err;
    // the rays before any drawing are refused once; nothing else fails
    EXPECT_NE(all.find("Draw the lens first"), std::string::npos) << all;
    EXPECT_EQ(all.find("Draw the lens first", all.find("Draw the lens first") + 1),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("The last surface to draw lies before the first one."), std::string::npos)
        << all;
    EXPECT_EQ(all.find("not available"), std::string::npos) << all;
}

// A graphics scale asked for once serves one drawing: the preference is 0 again afterwards and
// the scale used is the current one; every view is drawn, the solid and hidden-line ones too.
TEST_F(DrawingProgram, AScaleAskedForOnceAndEveryView)
{
    ASSERT_EQ(run(std::string(singlet_lines) +
                  "set_preference(graphics_scale, 0, 0, 0, 2)\nlens_drawing 1\n"
                  "show_preference Graphics_scale\nshow_preference Graphics_current_scale\n"
                  "lens_drawing 2\nlens_drawing 3\nlens_drawing 4\nlens_drawing 5\n"
                  "lens_drawing 12\ndraw_default_rays\nlens_drawing 6\n"
                  "lens_sheet 0\n"),
              0)
        << err;
    const std::string all = out + err;
    EXPECT_NE(all.find("graphics scale = 0.0"), std::string::npos) << all;
    EXPECT_NE(all.find("graphics current scale = 2.0"), std::string::npos) << all;
    EXPECT_EQ(all.find("Error"), std::string::npos) << all;
    // the sheet: its fan rows with the default fans
    EXPECT_NE(all.find("Ray fans  3"), std::string::npos) << all;
    EXPECT_NE(all.find("Rings  3"), std::string::npos) << all;
}

// The export commands in the program: a bare name lands in the private directory, in its
// folder dwg once that exists; the settings list the last drawing's range and lead lengths.
TEST_F(DrawingProgram, ExportsLandInThePrivateDirectory)
{
    std::filesystem::create_directories(dir / "data");
    ASSERT_EQ(run(std::string(singlet_lines) + "cad_export 1 0 1 0 0 0 \"\" \"lens.igs\"\n"), 0)
        << err;
    EXPECT_TRUE(std::filesystem::exists(dir / "data" / "lens.igs")) << out << err;
    std::filesystem::create_directories(dir / "data" / "dwg");
    ASSERT_EQ(run(std::string(singlet_lines) + "cad_export 0 1 0 0 0 0 \"lens.dxf\"\n"
                                               "cad_export 0 11 0 0 0 0 \"faces.dxf\"\n"
                                               "drawing_settings 1\n"),
              0)
        << err;
    EXPECT_TRUE(std::filesystem::exists(dir / "data" / "dwg" / "lens.dxf")) << out << err;
    EXPECT_TRUE(std::filesystem::exists(dir / "data" / "dwg" / "faces.dxf")) << out << err;
    const std::string all = out + err;
    EXPECT_NE(all.find("Range of the last lens drawing"), std::string::npos) << all;
    EXPECT_EQ(all.find("rror"), std::string::npos) << all;
}

// The element sheet in the program: the singlet's element with its class-1 defaults and its
// element data; a lens of air alone has no surface that starts an element drawing.
TEST_F(DrawingProgram, TheElementSheetOfTheSinglet)
{
    ASSERT_EQ(run(std::string(singlet_lines) + "element_drawing 1\n\\show\n\\key esc\n"
                                               "element_drawing_defaults\n\\show\n\\key esc\n"),
              0)
        << err;
    const std::string all = out + err;
    for (const char* t :
         {"Element Surfaces 1 - 2", "Thickness 5.0  +/- 0.2", " n d 1.516800 +/- 0.001000",
          "Diameter  25.0    +  0.5    -  0.5", "Stress birefringence  20", "N     5 x  0.25",
          "classes  1  ;  1", "Element drawing defaults"}) {
        SCOPED_TRACE(t);
        EXPECT_NE(all.find(t), std::string::npos) << all;
    }
    ASSERT_EQ(run("nxt\nrd 50\nth 5\nnxt\nrd -50\nnxt\nelement_drawing\n"), 0) << err;
    EXPECT_NE((out + err).find("No surface can start an element drawing."), std::string::npos)
        << out << err;
}

// Where the export commands write and what they say when they cannot: a name that begins with
// "./" or "../" is taken from the working folder, a name with a folder of its own inside the
// data folder; a file that cannot be made is named with the system's reason, a view code of
// no view is refused and writes nothing. The DXF is read back by ezdxf.
TEST_F(DrawingProgram, ExportNamesFollowTheFileNameRule)
{
    std::filesystem::create_directories(dir / "data" / "sub");
    std::filesystem::create_directories(dir / "work");
    ASSERT_EQ(
        run(std::string(singlet_lines) + "dxf_output 1 0 0 0 0 \"bare.dxf\"\n"
                                         "dxf_output 1 0 0 0 0 \"./here.dxf\"\n"
                                         "dxf_output 1 0 0 0 0 \"sub/inside.dxf\"\n"
                                         "iges_output 1 0 0 0 \"./here.igs\"\n"
                                         "dxf_output 1 0 0 0 0 \"/nonexistent-folder/x.dxf\"\n"
                                         "iges_output 1 0 0 0 \"./missing/x.igs\"\n"
                                         "dxf_output 9 0 0 0 0 \"nine.dxf\"\n"
                                         "iges_output 7 0 0 0 \"seven.igs\"\n"
                                         "help iges_output\n"),
        0)
        << err;
    // a bare name: the data folder, which has no dwg folder here
    EXPECT_TRUE(std::filesystem::exists(dir / "data" / "bare.dxf")) << err;
    EXPECT_FALSE(std::filesystem::exists(dir / "bare.dxf")) << err;
    EXPECT_TRUE(std::filesystem::exists(dir / "here.dxf")) << err;
    EXPECT_TRUE(std::filesystem::exists(dir / "here.igs")) << err;
    EXPECT_TRUE(std::filesystem::exists(dir / "data" / "sub" / "inside.dxf")) << err;
    EXPECT_FALSE(std::filesystem::exists(dir / "sub")) << err;
    EXPECT_NE(err.find("The drawing file /nonexistent-folder/x.dxf cannot be opened for writing: "
                       "No such file or directory."),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("The drawing file " + (dir / "missing" / "x.igs").string() +
                       " cannot be opened for writing: No such file or directory."),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("The view code 9 draws no lens view"), std::string::npos) << err;
    EXPECT_NE(err.find("The view code 7 draws no lens view"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(dir / "data" / "nine.dxf"));
    EXPECT_FALSE(std::filesystem::exists(dir / "data" / "seven.igs"));
    // successful exports say nothing; help says where a bare name goes
    EXPECT_EQ(out.find("dxf"), std::string::npos) << out;
    EXPECT_NE(out.find("a bare name is taken in the data folder's dwg"), std::string::npos) << out;
    const std::string python = python_with("ezdxf");
    if (python.empty()) GTEST_SKIP() << "python3 with ezdxf is not installed";
    const std::string script = "import ezdxf\nd = ezdxf.readfile('" +
                               (dir / "data" / "sub" / "inside.dxf").string() +
                               "')\nprint(len([e for e in d.modelspace() "
                               "if e.dxftype() == 'POLYLINE']))\n";
    std::ofstream(dir / "read.py") << script;
    const std::string cmd = python + " '" + (dir / "read.py").string() + "' > '" +
                            (dir / "count.txt").string() + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << file_text(dir / "count.txt");
    EXPECT_GT(std::stoi(file_text(dir / "count.txt")), 3) << file_text(dir / "count.txt");
}

// The label block fits its texts: the plan view's whole title with its first letter, the units
// whole ("MM", not "M"), the magnification of an object at infinity as 0; the PDF's text read
// by pdftotext, the PNG print inked where the PDF is (PIL against pdftoppm at 150 dpi).
TEST_F(DrawingProgram, TheLabelBlockHoldsTheWholeTitleAndTheUnits)
{
    if (std::system("command -v pdftotext > /dev/null && command -v pdftoppm > /dev/null") != 0)
        GTEST_SKIP() << "no poppler";
    const std::string lens =
        (std::filesystem::path(VK_SOURCE_DIR) / "data" / "len" / "cooke_triplet.len").string();
    ASSERT_EQ(run("lens_drawing 2\n"
                  "printer_setup graphics pdf \"plan.pdf\" a4 landscape 16 10 16 10\n"
                  "print_window\n"
                  "printer_setup graphics png \"plan.png\"\n"
                  "print_window\n",
                  {lens}),
              0)
        << err;
    const std::string cmd = "pdftotext -raw '" + (dir / "plan.pdf").string() + "' '" +
                            (dir / "plan.txt").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string text = file_text(dir / "plan.txt");
    EXPECT_NE(text.find("COOKE TRIPLET - PLAN VIEW Mag 0 NA 0.125"), std::string::npos) << text;
    EXPECT_NE(text.find("Units: MM"), std::string::npos) << text;
    const std::string python = python_with("numpy, PIL");
    if (python.empty()) GTEST_SKIP() << "python3 with numpy and PIL is not installed";
    const std::string render = "pdftoppm -r 150 -png -singlefile '" + (dir / "plan.pdf").string() +
                               "' '" + (dir / "pdfplan").string() + "'";
    ASSERT_EQ(std::system(render.c_str()), 0);
    // the label block: the top eighth of the page
    const std::string match = python + " '" + VK_SOURCE_DIR + "/tests/output/ink_match.py' '" +
                              (dir / "plan.png").string() + "' '" + (dir / "pdfplan.png").string() +
                              "' 0 0 1 0.2 > '" + (dir / "ink.txt").string() + "'";
    EXPECT_EQ(std::system(match.c_str()), 0) << file_text(dir / "ink.txt");
}
