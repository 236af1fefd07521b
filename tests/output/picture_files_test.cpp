// Pictures written to files: the HPGL plot against a hand-written file, PNG images read
// back, PDF pages measured with the poppler tools, and the failures that leave no file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "graphics_fixture.h"
#include "output/graphics_devices.h"
#include "output/hpgl_writer.h"
#include "output/picture_export.h"
#include "output/print_page.h"
#include "platform/clipboard.h"
#include "platform/raster.h"
#include "tests/support/test_dir.h"
#include "tests/support/outside_reader.h"

namespace fs = std::filesystem;

namespace {

// A number that follows a label in pdfinfo's output, -1 when missing.
double info_value(const std::string& info, const std::string& label, int which = 0)
{
    const std::size_t at = info.find(label);
    if (at == std::string::npos) return -1;
    std::istringstream in(info.substr(at + label.size()));
    double a = -1, b = -1;
    std::string x;
    in >> a >> x >> b;
    return which == 0 ? a : b;
}

// Gives each test its own directory, which goes away with all its contents in TearDown, and puts
// back the write hook that a test may have replaced. The restore sits in TearDown because a failed
// ASSERT leaves the test body early.
class PictureFiles : public GraphicsWindow {
protected:
    fs::path dir;
    void SetUp() override
    {
        GraphicsWindow::SetUp();
        dir = make_temp_dir("vk_pictures");
    }
    void TearDown() override
    {
        fs::remove_all(dir);
        hpgl_file_write = default_write;
        GraphicsWindow::TearDown();
    }
    // Captured from the hook before any test runs, so TearDown has the real writer to return to.
    static inline std::size_t (*default_write)(const void*, std::size_t,
                                               std::FILE*) = hpgl_file_write;
    // Draws one polyline of two sides, (0.25,0.25) to (0.75,0.25) to (0.75,0.75), then a separate
    // stroke in line style 1 that ends at the centre. The reference plot file depends on these
    // exact calls, so a change here needs a new reference too.
    void plot_picture()
    {
        graphics.options.hpgl2 = true;
        gr_set_plot_pen_width(100);
        gr_pen(2);
        gr_move(0.25, 0.25);
        gr_draw(0.75, 0.25);
        gr_draw(0.75, 0.75);
        gr_line_style(1);
        gr_move(0.25, 0.75);
        gr_draw(0.5, 0.5);
        gr_update(0);
    }
};

}  // namespace

TEST_F(PictureFiles, AnHpglPlotMatchesTheHandWrittenFile)
{
    plot_picture();
    const fs::path file = dir / "plot.hgl";
    ASSERT_EQ(export_graphics(1, 0, file.c_str()), 0);
    const std::string expected =
        file_text(fs::path(VK_SOURCE_DIR) / "tests/data/graphics_plot.hgl");
    // The count is in bytes, so a reference whose line endings were converted fails here, before
    // the comparison with the plot.
    ASSERT_EQ(expected.size(), 228u);
    EXPECT_EQ(file_text(file), expected);
    ASSERT_FALSE(reports.empty());
    EXPECT_NE(reports.back().find(file.string()), std::string::npos) << reports.back();
}

TEST_F(PictureFiles, ALongPlotPolylineContinuesOnTheNextLine)
{
    gr_move(0.1, 0.1);
    // A zigzag of 30 points in one pen-down run: x climbs from 0.1 to 0.68 while y switches
    // between 0.6 and 0.1, which is too much for one 80-character line.
    for (int i = 1; i < 30; ++i) gr_draw(0.1 + i * 0.02, 0.1 + (i % 2) * 0.5);
    gr_update(0);
    const fs::path file = dir / "long.hgl";
    ASSERT_EQ(hpgl_plot(file.c_str(), 0, 0, 0, 0), 0);
    std::istringstream lines(file_text(file));
    int continued = 0;
    for (std::string line; std::getline(lines, line);) {
        ASSERT_FALSE(line.empty());
        // getline removes only the '\n', so the carriage return is still the last character and
        // counts towards the limit of 80 below.
        EXPECT_EQ(line.back(), '\r');
        if (line.rfind("PD", 0) != 0) continue;
        EXPECT_LE(line.size(), 80u) << line;
        ++continued;
    }
    // The picture has a single polyline, so a second line starting with PD shows that it was
    // broken and resumed.
    EXPECT_GE(continued, 2);
}

TEST_F(PictureFiles, AShortWriteRemovesThePlotAndSaysSo)
{
    plot_picture();
    // Reports half of the bytes as written and stores none, which is how a full disk looks to a
    // caller that compares the count with the size.
    hpgl_file_write = [](const void*, std::size_t size, std::FILE*) { return size / 2; };
    const fs::path file = dir / "short.hgl";
    EXPECT_EQ(export_graphics(1, 0, file.c_str()), -9998);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_NE(std::string(message_buffer).find(file.string()), std::string::npos);
    EXPECT_TRUE(reports.empty());  // no "written" message
}

TEST_F(PictureFiles, AFileThatCannotBeOpenedIsNamedWithTheReasonAndLeftUnwritten)
{
    plot_picture();
    const auto list = words();
    // The parent directory does not exist, so opening fails with ENOENT whatever the format. The
    // last two names cover a file without an extension and one with an extension of no picture
    // format.
    for (const char* name : {"no/such/dir/p.hgl", "no/such/dir/p.png", "no/such/dir/p.pdf",
                             "no/such/dir/p.wmf", "no/such/dir/p.emf", "no/such/dir/p.bmp",
                             "no/such/dir/p.rle", "no/such/dir/p", "no/such/dir/p.txt"}) {
        const fs::path file = dir / name;
        // Cleared on every pass, so a message left by the previous name cannot satisfy the
        // comparison.
        message_buffer[0] = 0;
        EXPECT_EQ(export_graphics(1, 0, file.c_str()), -9998) << name;
        EXPECT_FALSE(fs::exists(file)) << name;
        char expected[256];
        format_message_text(expected, sizeof expected, message_text(-130),
                            std::array<message_arg, 2>{message_arg(file.c_str()),
                                                       message_arg(std::strerror(ENOENT))});
        EXPECT_STREQ(message_buffer, expected) << name;
    }
    EXPECT_TRUE(reports.empty());
    // A failed export must leave the picture's own word list as it was.
    EXPECT_EQ(words(), list);
}

TEST_F(PictureFiles, APngReadsBackAsTheRasterAndIsTheSameEachTime)
{
    plot_picture();
    const fs::path a = dir / "a.png", b = dir / "b.png";
    ASSERT_EQ(export_graphics(1, 0, a.c_str()), 0);
    ASSERT_EQ(export_graphics(1, 0, b.c_str()), 0);
    const std::string bytes = file_text(a);
    // Equal bytes from two exports mean that nothing variable, such as a time stamp, gets into the
    // file.
    EXPECT_EQ(bytes, file_text(b));
    plat_raster back;
    ASSERT_EQ(raster_decode_png(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), &back), 0);
    EXPECT_EQ(back.width, 640);
    EXPECT_EQ(back.height, 400);
    EXPECT_EQ(back.rgb, raster().rgb);
}

TEST_F(PictureFiles, ThePdfPageHoldsTheFrameInsideTheGraphicsMargins)
{
    if (command_output("command -v pdftoppm").empty())
        GTEST_SKIP() << "poppler-utils not installed";
    printer_setup(0, 0, "", 0, "");
    gr_end_picture();
    const fs::path file = dir / "frame.pdf";
    ASSERT_EQ(export_graphics(1, 0, file.c_str()), 0);
    const std::string info = command_output("pdfinfo '" + file.string() + "'");
    EXPECT_EQ(info_value(info, "Pages:"), 1) << info;
    // A4 landscape in points: 297 mm / 25.4 x 72 = 841.89 and 210 mm / 25.4 x 72 = 595.28.
    EXPECT_NEAR(info_value(info, "Page size:", 0), 841.89, 0.01) << info;
    EXPECT_NEAR(info_value(info, "Page size:", 1), 595.28, 0.01) << info;
    // the frame's ink at 300 dpi: 15.8..281.1 mm across, 9.8..200.1 mm down (+-0.15 mm)
    command_output("pdftoppm -r 300 -gray '" + file.string() + "' '" + (dir / "page").string() +
                   "'");
    // pdftoppm adds the page number to the prefix it is given, hence "page-1.pgm" for a document
    // of one page.
    std::ifstream pgm(dir / "page-1.pgm", std::ios::binary);
    ASSERT_TRUE(pgm.good());
    std::string magic;
    int width = 0, height = 0, maxval = 0;
    pgm >> magic >> width >> height >> maxval;
    // Exactly one whitespace byte separates the header from the binary pixels. Skipping whitespace
    // in general could swallow pixels that happen to have such a value.
    pgm.get();
    std::vector<unsigned char> px(std::size_t(width) * height);
    pgm.read(reinterpret_cast<char*>(px.data()), std::streamsize(px.size()));
    // The bounds start inverted, so a blank page leaves x0 at the full width and x1 at -1 and
    // fails the checks below.
    int x0 = width, x1 = -1, y0 = height, y1 = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (px[std::size_t(y) * width + x] < 128) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    const double mm = 25.4 / 300;
    EXPECT_NEAR(x0 * mm, 15.8, 0.15);
    // The +1 gives the outer edge of the last dark pixel. A pixel is 0.085 mm wide, so the
    // tolerance is a little under two pixels.
    EXPECT_NEAR((x1 + 1) * mm, 281.1, 0.15);
    EXPECT_NEAR(y0 * mm, 9.8, 0.15);
    EXPECT_NEAR((y1 + 1) * mm, 200.1, 0.15);
}

TEST_F(PictureFiles, ThePageLayoutOfA4LandscapeAt600Dpi)
{
    plat_print_setup setup;
    setup.landscape = 1;
    std::copy(std::begin(GRAPHICS_MARGINS), std::end(GRAPHICS_MARGINS), setup.margins);
    const print_layout l = print_layout_for(setup, 100);
    EXPECT_EQ(l.printed_w, 6259);
    EXPECT_EQ(l.printed_h, 4488);
    // At 600 dpi the offsets 378 and 236 are 16.0 and 10.0 mm. With the printed size added, the
    // far edges lie at 6637 and 4724 dots, or 281.0 and 200.0 mm, which agrees with the frame
    // measured on the PDF page.
    EXPECT_EQ(l.offset_x, 378);
    EXPECT_EQ(l.offset_y, 236);
    EXPECT_EQ(l.pen_width, 8);  // sqrt(6259^2 + 4488^2) x 100 x 1e-5, rounded
}

TEST_F(PictureFiles, TextPagesFollowTheLinesPerPage)
{
    plat_print_setup setup;
    // A4 portrait at 96 screen pixels per inch: 1122 lines of pixels; a 20 mm top margin
    // is 75 of them (472 printer pixels), so (1122 - 150) / 16 = 60 lines of 16 pixels
    setup.margins[1] = 2000;
    // The margin is taken off twice, and 972 / 16 = 60.75 is rounded down because a partial line
    // does not fit. This check comes before the skip, so it runs without poppler too.
    EXPECT_EQ(text_lines_per_page(setup, 16), 60);
    if (command_output("command -v pdfinfo").empty()) GTEST_SKIP() << "poppler-utils not installed";
    // 120 lines fill two pages exactly and must not add an empty third; one more line must start
    // it.
    for (const auto& [lines, pages] : {std::pair{120, 2}, std::pair{121, 3}}) {
        const fs::path file = dir / ("text" + std::to_string(lines) + ".pdf");
        std::snprintf(setup.file, sizeof setup.file, "%s", file.c_str());
        ASSERT_EQ(print_text_lines(setup, std::vector<std::string>(std::size_t(lines), "line"), 16),
                  0);
        const std::string info = command_output("pdfinfo '" + file.string() + "'");
        EXPECT_EQ(info_value(info, "Pages:"), pages) << lines << "\n" << info;
    }
}

TEST_F(PictureFiles, TheClipboardTakesThePictureAsPng)
{
    plot_picture();
    ASSERT_EQ(graphics_copy_to_clipboard(), 0);
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(plat_get_clipboard_picture(&png));
    plat_raster back;
    ASSERT_EQ(raster_decode_png(png, &back), 0);
    // The clipboard picture must decode to the same pixels as the screen raster, just as the
    // exported PNG does.
    EXPECT_EQ(back.rgb, raster().rgb);
}

TEST_F(PictureFiles, PlottedTextIsALabelUnlessItIsTurned)
{
    gr_move(0.2, 0.5);
    gr_text("Lens");
    gr_update(0);
    const fs::path level = dir / "level.hgl", turned = dir / "turned.hgl";
    ASSERT_EQ(hpgl_plot(level.c_str(), 0, 0, 0, 0), 0);
    const std::string plot = file_text(level);
    EXPECT_NE(plot.find("DI1,0;"), std::string::npos) << plot;
    EXPECT_NE(plot.find("SR"), std::string::npos) << plot;
    // A label runs until the ETX character, 0x03, so the text must be followed directly by it.
    EXPECT_NE(plot.find("LBLens\x03;"), std::string::npos) << plot;
    // The level text has to be gone before the turned one is drawn, otherwise its LB would still
    // be found in the second plot.
    gr_begin(1);
    gr_text_style(1, 45);
    gr_move(0.2, 0.5);
    gr_text("Lens");
    gr_update(0);
    ASSERT_EQ(hpgl_plot(turned.c_str(), 0, 0, 0, 0), 0);
    const std::string strokes = file_text(turned);
    EXPECT_EQ(strokes.find("LB"), std::string::npos);
    // Turned text is drawn as pen strokes, so there must be pen-down moves in place of the label.
    EXPECT_NE(strokes.find("PD"), std::string::npos);
}

// The texts of an exported picture are found by a reader's text extraction (pdftotext for a
// PDF page, ghostscript's text device for a PostScript page) without their "@" escapes,
// while the visible page is the same with and without the text layer: rendered by the same
// reader at 100 dpi, both pages have identical pixels. The PostScript page stays vector
// graphics (no raster image of the picture).
TEST_F(PictureFiles, PdfAndPostScriptPagesCarryTheirTextsInvisibly)
{
    if (command_output("command -v pdftotext").empty() ||
        command_output("command -v pdftoppm").empty())
        GTEST_SKIP() << "poppler-utils not installed";
    // Without ghostscript only the PostScript pass is left out, while missing poppler tools skip
    // the whole test.
    const bool have_gs = !command_output("command -v gs").empty();
    plot_picture();
    gr_move(0.2, 0.5);  // across the lines of the plot
    gr_text("FOCUS 0.036 @1MM");
    gr_move(0.3, 0.2);
    gr_text("ON-AXIS - @1");
    gr_update(0);
    struct format {
        const char* ext;
        std::string text, render;  // commands on %f, writing to %o
    };
    const std::string gs = "gs -q -dNOPAUSE -dBATCH -dSAFER ";
    const format formats[] = {
        {".pdf", "pdftotext -raw %f %o", "pdftoppm -r 100 -gray %f > %o"},
        {".ps", gs + "-sDEVICE=txtwrite -sOutputFile=%o %f",
         gs + "-r100 -sDEVICE=pgmraw -sOutputFile=%o %f"},
    };
    // Fills in the first %f and the first %o, in whichever order they stand. Both must be present
    // in a command, because replace throws when find returns npos. The quotes keep a path with
    // spaces in one argument.
    const auto command = [](std::string c, const fs::path& f, const fs::path& o) {
        c.replace(c.find("%f"), 2, "'" + f.string() + "'");
        c.replace(c.find("%o"), 2, "'" + o.string() + "'");
        return c + " 2> /dev/null";
    };
    for (const format& f : formats) {
        SCOPED_TRACE(f.ext);
        if (std::string(f.ext) == ".ps" && !have_gs) continue;
        // Indexed by the layer flag: 1 holds the results with the text layer, 0 those without it.
        std::string text[2], pixels[2], file[2];
        for (const bool layer : {true, false}) {
            print_text_layer_wanted = layer;
            const fs::path page = dir / ((layer ? "on" : "off") + std::string(f.ext));
            const fs::path txt = dir / "page.txt", ppm = dir / "page.pgm";
            const int rc = export_graphics(1, 0, page.c_str());
            // Reset before the ASSERT, which would return from the test and leave the global flag
            // off for later tests.
            print_text_layer_wanted = true;
            ASSERT_EQ(rc, 0) << message_buffer;
            ASSERT_EQ(std::system(command(f.text, page, txt).c_str()), 0);
            ASSERT_EQ(std::system(command(f.render, page, ppm).c_str()), 0);
            text[layer] = file_text(txt);
            pixels[layer] = file_text(ppm);
            file[layer] = file_text(page);
        }
        // The "@1" escapes are expected to vanish: "FOCUS 0.036 @1MM" is extracted as "FOCUS 0.036
        // MM".
        for (const char* t : {"FOCUS 0.036 MM", "ON-AXIS -"})
            EXPECT_NE(text[1].find(t), std::string::npos) << text[1];
        EXPECT_EQ(text[0].find("FOCUS"), std::string::npos) << text[0];
        EXPECT_EQ(text[1].find('@'), std::string::npos) << text[1];
        // Two empty renderings would also be equal, so the comparison counts only once there is a
        // real image.
        ASSERT_GT(pixels[1].size(), 1000u);
        EXPECT_TRUE(pixels[1] == pixels[0]) << "the text layer shows on the page";
        // A PostScript image dictionary carries the ImageType key, so its absence shows that the
        // picture was not embedded that way.
        EXPECT_EQ(file[1].find("ImageType"), std::string::npos);
    }
}
