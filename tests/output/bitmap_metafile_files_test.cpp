// Bitmaps and metafiles of a picture, read back by real readers: PIL opens the plain and the
// run-length encoded bitmaps (their pixels must be the window's), wmf2svg the Windows
// metafiles and emf2svg-conv the enhanced ones (their shapes must lie where the picture drew
// them, and the picture's frame must span the reader's whole picture). The kind of file
// follows the name's extension, and the placeable header is laid out as its readers expect.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "graphics_fixture.h"
#include "output/gl_window.h"
#include "output/metafile_writer.h"
#include "output/picture_export.h"
#include "output/print_settings.h"
#include "tests/support/outside_reader.h"
#include "tests/support/test_dir.h"
#include "messages/file_chooser.h"
#include "messages/print_files.h"

namespace fs = std::filesystem;

namespace {

std::string pil_python() { return python_with("PIL"); }

const std::string reader = std::string(VK_SOURCE_DIR) + "/tests/output/read_picture.py";

// A shape of a metafile as its reader drew it: the kind ("stroke #rrggbb", "fill #rrggbb",
// "image W H") and its points as fractions of the picture.
struct shape {
    std::string kind;
    std::vector<double> xy;
};

std::vector<shape> shapes_of(const std::string& listing, double* width, double* height)
{
    std::vector<shape> out;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "size") {
            in >> *width >> *height;
            continue;
        }
        shape s;
        std::string second;
        in >> second;
        s.kind = word + " " + second;
        if (word == "image") {
            std::string third;
            in >> third;
            s.kind += " " + third;
        }
        for (double v; in >> v;) s.xy.push_back(v);
        out.push_back(s);
    }
    return out;
}

// Whether a shape passes within tol of the point (x, y), fractions of the picture.
bool passes(const shape& s, double x, double y, double tol)
{
    for (std::size_t i = 0; i + 1 < s.xy.size(); i += 2)
        if (std::abs(s.xy[i] - x) <= tol && std::abs(s.xy[i + 1] - y) <= tol) return true;
    return false;
}

class PictureFileKinds : public GraphicsWindow {
protected:
    fs::path dir;
    void SetUp() override
    {
        GraphicsWindow::SetUp();
        dir = make_temp_dir("vk_bitmaps");
    }
    void TearDown() override
    {
        fs::remove_all(dir);
        GraphicsWindow::TearDown();
    }
    // The frame of the window, a red line from (0.25, 0.25) to (0.75, 0.75) and a red
    // triangle filled red about (0.6, 0.3), on the default world 0..1 both ways.
    void draw_picture()
    {
        gr_pen(2);
        gr_move(0.25, 0.25);
        gr_draw(0.75, 0.75);
        const double x[3] = {0.55, 0.65, 0.6}, y[3] = {0.25, 0.25, 0.35};
        gr_polygon(x, y, 3, 2);
        gr_pen(1);
        gr_end_picture();
        gr_update(0);
    }
    std::string metafile_listing(const fs::path& file) const
    {
        return command_output("/usr/bin/python3 '" + reader + "' metafile '" + file.string() +
                              "' 2>&1");
    }
};

}  // namespace

TEST_F(PictureFileKinds, TheExtensionChoosesTheKindOfFile)
{
    draw_picture();
    struct {
        const char* name;
        std::string start;  // the bytes the file opens with
    } cases[] = {
        {"p.bmp", "BM"},
        {"p.rle", "BM"},
        {"p.wmf", "\xD7\xCD\xC6\x9A"},  // placeable: its key
        {"p", "\xD7\xCD\xC6\x9A"},
        {"p.", "\xD7\xCD\xC6\x9A"},
        {"p.emf", std::string("\x01\x00\x00\x00", 4)},
        {"p.txt", "SP1"},  // any other extension: an HPGL plot
        {"p.hgl", "SP1"},
        {"p.png", "\x89PNG"},
        {"p.pdf", "%PDF"},
    };
    for (const auto& c : cases) {
        const fs::path file = dir / c.name;
        reports.clear();
        ASSERT_EQ(export_graphics(1, 0, file.c_str()), 0) << c.name << ": " << message_buffer;
        const std::string bytes = file_text(file);
        EXPECT_EQ(bytes.substr(0, c.start.size()), c.start) << c.name;
        ASSERT_EQ(reports.size(), 1u) << c.name;
        EXPECT_EQ(reports[0], "The picture of window 1 has been written to " + file.string() + ".");
    }
    EXPECT_EQ(file_text(dir / "p.rle")[30], 1) << "run-length encoded";
    EXPECT_EQ(file_text(dir / "p.bmp")[30], 0) << "plain";
    EXPECT_EQ(file_text(dir / "p.emf").substr(40, 4), " EMF");
    // the remembered metafile kind 1: a ".wmf" has no placeable header
    current_print_settings.metafile_kind = 1;
    ASSERT_EQ(export_graphics(1, 0, (dir / "plain.wmf").c_str()), 0);
    EXPECT_EQ(file_text(dir / "plain.wmf").substr(0, 6),
              std::string("\x01\x00\x09\x00\x00\x03", 6));
}

TEST_F(PictureFileKinds, PilReadsBothBitmapsAsTheWindowsPixels)
{
    const std::string python = pil_python();
    if (python.empty()) GTEST_SKIP() << "no python3 with PIL";
    draw_picture();
    for (const char* name : {"p.bmp", "p.rle"}) {
        const fs::path file = dir / name, rgb = dir / "p.rgb";
        ASSERT_EQ(export_graphics(1, 0, file.c_str()), 0) << name;
        const std::string said = command_output(python + " '" + reader + "' raster '" +
                                                file.string() + "' '" + rgb.string() + "'");
        const bool rle = std::string(name) == "p.rle";
        EXPECT_EQ(said, std::string("640 400 P ") + (rle ? "1" : "0") + "\n") << name;
        const std::string pixels = file_text(rgb);
        const std::vector<std::uint8_t>& window = raster().rgb;
        ASSERT_EQ(pixels.size(), window.size()) << name;
        EXPECT_TRUE(std::equal(window.begin(), window.end(), pixels.begin(),
                               [](std::uint8_t a, char b) { return a == std::uint8_t(b); }))
            << name;
        // the colour table of 256 entries before the bits
        const std::string bytes = file_text(file);
        EXPECT_EQ(std::uint8_t(bytes[10]) | std::uint8_t(bytes[11]) << 8, 1078) << name;
    }
    // the run-length form is the smaller one for a picture of a few lines
    EXPECT_LT(fs::file_size(dir / "p.rle") * 10, fs::file_size(dir / "p.bmp"));
}

TEST_F(PictureFileKinds, APictureOfMoreThan256ColoursKeepsThemInAPlainBitmap)
{
    const std::string python = pil_python();
    if (python.empty()) GTEST_SKIP() << "no python3 with PIL";
    draw_picture();
    // a shaded band as OpenGL would leave it: 400 greys and blues
    const plat_hdc dc = plat_get_dc(w);
    for (int x = 0; x < 400; ++x)
        for (int y = 100; y < 120; ++y)
            plat_set_pixel(dc, x + 100, y, plat_rgb(x / 2, x % 256, 200));
    const fs::path bmp = dir / "shaded.bmp", rle = dir / "shaded.rle", rgb = dir / "p.rgb";
    ASSERT_EQ(gr_save_bmp(bmp.c_str(), 1), 0);
    ASSERT_EQ(gr_save_bmp(rle.c_str(), 2), 0);
    EXPECT_EQ(command_output(python + " '" + reader + "' raster '" + bmp.string() + "' '" +
                             rgb.string() + "'"),
              "640 400 RGB 0\n");
    const std::string pixels = file_text(rgb);
    const std::vector<std::uint8_t>& window = raster().rgb;
    ASSERT_EQ(pixels.size(), window.size());
    EXPECT_TRUE(std::equal(window.begin(), window.end(), pixels.begin(),
                           [](std::uint8_t a, char b) { return a == std::uint8_t(b); }));
    // the run-length bitmap keeps 256 of them: the picture's own lines exactly
    EXPECT_EQ(command_output(python + " '" + reader + "' raster '" + rle.string() + "' '" +
                             rgb.string() + "'"),
              "640 400 P 1\n");
    const std::string coarse = file_text(rgb);
    const std::size_t red_at = (std::size_t(400 - 1 - 100) * 640 + 160) * 3;  // on the line
    EXPECT_EQ(raster().pixel(160, 400 - 1 - 100), RED);
    EXPECT_EQ(std::uint8_t(coarse[red_at]), 255);
    EXPECT_EQ(std::uint8_t(coarse[red_at + 1]), 0);
    // a bitmap made and not kept writes nothing
    EXPECT_EQ(gr_save_bmp((dir / "dropped.bmp").c_str(), 0), 0);
    EXPECT_FALSE(fs::exists(dir / "dropped.bmp"));
}

TEST_F(PictureFileKinds, MetafileReadersDrawTheShapesWhereThePictureHasThem)
{
    if (command_output("command -v wmf2svg").empty() ||
        command_output("command -v emf2svg-conv").empty() || pil_python().empty())
        GTEST_SKIP() << "no metafile readers";
    draw_picture();
    for (const char* name : {"p.wmf", "p.emf", "plain.wmf"}) {
        SCOPED_TRACE(name);
        current_print_settings.metafile_kind = std::string(name) == "plain.wmf" ? 1 : 2;
        const fs::path file = dir / name;
        ASSERT_EQ(export_graphics(1, 0, file.c_str()), 0);
        const std::string listing = metafile_listing(file);
        double width = 0, height = 0;
        const std::vector<shape> shapes = shapes_of(listing, &width, &height);
        // the picture's extent: the virtual device's 10240 x 6400 units (a metafile without
        // the header tells no size: its reader chooses one)
        ASSERT_GT(height, 0) << listing;
        if (std::string(name) != "plain.wmf") {
            EXPECT_NEAR(width / height, 1.6, 0.01) << listing;
        }
        bool frame = false, line = false, triangle = false;
        for (const shape& s : shapes) {
            // the frame: the four corners of the window
            if (s.kind == "stroke #000000" && passes(s, 0, 0, 0.01) && passes(s, 1, 0, 0.01) &&
                passes(s, 1, 1, 0.01) && passes(s, 0, 1, 0.01))
                frame = true;
            // world y up, the picture's y down
            if (s.kind == "stroke #ff0000" && passes(s, 0.25, 0.75, 0.01) &&
                passes(s, 0.75, 0.25, 0.01))
                line = true;
            if (s.kind == "fill #ff0000" && passes(s, 0.55, 0.75, 0.01) &&
                passes(s, 0.65, 0.75, 0.01) && passes(s, 0.6, 0.65, 0.01))
                triangle = true;
        }
        EXPECT_TRUE(frame) << listing;
        EXPECT_TRUE(line) << listing;
        EXPECT_TRUE(triangle) << listing;
    }
}

TEST_F(PictureFileKinds, ThePlaceableHeaderOfA5120By3200Picture)
{
    const std::vector<std::uint8_t> h = metafile_placeable_header(5120, 3200);
    ASSERT_EQ(h.size(), 22u);
    auto u16 = [&](std::size_t at) { return int(h[at] | h[at + 1] << 8); };
    EXPECT_EQ(u16(0) | u16(2) << 16, int(0x9AC6CDD7));
    EXPECT_EQ(u16(10), 9031);  // 5120 x 2540 / 1440
    EXPECT_EQ(u16(12), 5644);  // 3200 x 2540 / 1440
    EXPECT_EQ(u16(14), 1440);
    // the checksum, the XOR of the ten words before it, by hand: 0xCDD7 ^ 0x9AC6 = 0x5711,
    // ^ 0x2347 (9031) = 0x7456, ^ 0x160C (5644) = 0x625A, ^ 0x05A0 (1440) = 0x67FA
    EXPECT_EQ(u16(20), 0x67FA);
}

TEST_F(PictureFileKinds, AskingForTheNameWithNobodyToAnswerIsRefusedAndWritesNothing)
{
    draw_picture();
    ASSERT_EQ(print_file_service.choose, nullptr);
    EXPECT_EQ(export_graphics(1, 1, (dir / "asked.png").c_str()), -9998);
    EXPECT_STREQ(message_buffer, message_text(msg_print_name_needed));
    EXPECT_EQ(export_graphics(1, 0, ""), -9998);
    EXPECT_FALSE(fs::exists(dir / "asked.png"));
    // a chooser that answers: its entry's code decides for a name of no picture extension,
    // which gets the entry's own appended when it has none
    static int given_type;
    static std::string given_name;
    print_file_service.choose = [](const char* title, const char* list, int* type,
                                   std::string& name) {
        EXPECT_STREQ(title, "Print graphics to file");
        EXPECT_STREQ(list, "graphics_file_types");
        *type = given_type;
        name = given_name;
        return 0;
    };
    struct chosen {
        int type;          // the code of the entry chosen (-1: the name decides)
        const char* name;  // the name typed
        const char* written;
        std::string start;
    };
    const chosen cases[] = {
        {PICTURE_BMP, "a", "a.bmp", "BM"},
        {PICTURE_RLE, "b.", "b.rle", "BM"},
        {PICTURE_METAFILE, "c", "c.wmf", std::string("\x01\x00\x09\x00", 4)},
        {PICTURE_BMP, "d.pdf", "d.pdf", "%PDF"},  // the name's own kind
        {PICTURE_EMF, "e.txt", "e.txt", std::string("\x01\x00\x00\x00", 4)},
        {-1, "f.txt", "f.txt", "SP1"},  // the name decides
    };
    for (const chosen& c : cases) {
        given_type = c.type;
        given_name = (dir / c.name).string();
        ASSERT_EQ(export_graphics(1, 1, nullptr), 0) << c.written << ": " << message_buffer;
        EXPECT_EQ(file_text(dir / c.written).substr(0, c.start.size()), c.start) << c.written;
        EXPECT_EQ(std::string(current_print_settings.plot_file), (dir / c.written).string());
    }
    // the metafile kind chosen is remembered for ".wmf"
    EXPECT_EQ(current_print_settings.metafile_kind, PICTURE_METAFILE);
    print_file_service.choose = [](const char*, const char*, int*, std::string&) {
        return msg_chooser_cancelled;
    };
    reports.clear();
    EXPECT_EQ(export_graphics(1, 1, nullptr), 0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "Cancelled.");
    print_file_service.choose = nullptr;
}
