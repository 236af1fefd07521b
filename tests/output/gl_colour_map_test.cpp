// OpenGL pictures rendered off-screen: the projection of a view box, the false-colour map's
// cells, contrast colour and zoom, and lists kept through an erase to a mark.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "output/gl_window.h"
#include "output/hpgl_writer.h"
#include "tests/output/graphics_fixture.h"
#include "tests/support/test_dir.h"

namespace {

class GlWindow : public GraphicsWindow {
protected:
    plat_hwnd area = 0;
    void SetUp() override
    {
        GraphicsWindow::SetUp();
        if (!gl_available()) GTEST_SKIP() << "this build has no OpenGL (OSMesa not found)";
        area = plat_create_window(0, "GraphicArea", "", PLAT_WS_POPUP | PLAT_WS_VISIBLE, 0, 0, 300,
                                  300, 0, 0, 0, nullptr);
        window_slots[7].client_area = area;
        ASSERT_EQ(gr_context_create(7, 300, 300), 0);
        gr_select_window(0);
        gr_select_window(1);
        gr_begin(1);
        flag_set(GR_FLAG_PICTURE);
    }
    plat_colour at(int column, int row_from_bottom) const
    {
        return plat_window_raster(area)->pixel(column, 299 - row_from_bottom);
    }
    static plat_colour entry(int k)
    {
        return plat_colour(gl_palette[k][0]) | plat_colour(gl_palette[k][1]) << 8 |
               plat_colour(gl_palette[k][2]) << 16;
    }
    // A cell map of the samples in its own picture list, box -1..1 and flat.
    static void cell_map(const std::vector<std::vector<double>>& z, double lo, double hi)
    {
        std::vector<const double*> rows;
        for (const auto& r : z) rows.push_back(r.data());
        ASSERT_EQ(gr_gl_list(1, 1, 0, 0, 0, 0, 0, 0, 0), 0);
        ASSERT_EQ(gl_surface_plot(rows.data(), int(z.size()), int(z[0].size()), 0, lo, hi, 1, 0, 0),
                  0);
        ASSERT_EQ(gr_gl_list(0, 1, 0, -1, 1, -1, 1, 0, 0), 0);
    }
    static std::vector<std::vector<double>> ramp()
    {
        std::vector<std::vector<double>> z(3, std::vector<double>(3));
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) z[std::size_t(i)][std::size_t(j)] = i + 3 * j;
        return z;
    }
};

}  // namespace

TEST(GlProjection, APerspectiveFromTwoHundredAndAFlatBoxOrthographic)
{
    double m[16];
    gl_projection_matrix(-1, 1, -1, 1, -1, 1, 1.0, m);
    const double f = 200 / (0.85 * std::sqrt(2.0));  // 166.378
    EXPECT_NEAR(m[0], f, 1e-9);
    EXPECT_NEAR(m[5], f, 1e-9);
    EXPECT_NEAR(m[0], 166.378, 1e-3);
    EXPECT_NEAR(m[10], -200, 1e-9);  // near 199, far 201
    EXPECT_NEAR(m[14], -39999, 1e-6);
    EXPECT_EQ(m[11], -1);
    gl_projection_matrix(-1, 1, -1, 1, 0, 0, 1.0, m);
    EXPECT_EQ(m[0], 1);
    EXPECT_EQ(m[5], 1);
    EXPECT_EQ(m[11], 0);
    EXPECT_EQ(m[15], 1);
    gl_projection_matrix(-1, 1, -1, 1, 0, 0, 2.0, m);  // a wide viewport widens x
    EXPECT_EQ(m[0], 0.5);
    EXPECT_EQ(m[5], 1);
}

TEST_F(GlWindow, CellCentresShowTheirPaletteEntries)
{
    cell_map(ramp(), 0, 8);
    const int columns[3] = {37, 150, 262};
    const int expected[9] = {0, 6, 12, 18, 24, 29, 35, 41, 47};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(at(columns[i], columns[j]), entry(expected[i + 3 * j])) << i << "," << j;
    EXPECT_EQ(entry(0), plat_colour(102 | 162 << 16));
    EXPECT_EQ(entry(24), plat_colour(198 | 254 << 8));
    EXPECT_EQ(entry(47), plat_colour(128));
    // the map covers the square exactly: the corners are the quarter cells of the corners
    EXPECT_EQ(at(0, 0), entry(0));
    EXPECT_EQ(at(299, 299), entry(47));
    EXPECT_EQ(gl_list_count(1), 1);
}

TEST_F(GlWindow, InvalidSamplesTakeTheContrastAndAConstantGridTheFirstEntry)
{
    auto z = ramp();
    z[1][1] = 1e20;
    cell_map(z, 0, 8);
    EXPECT_EQ(at(150, 150), BLACK);  // contrast of a white background
    gr_begin(1);
    cell_map(std::vector<std::vector<double>>(3, std::vector<double>(3, 5.0)), 0, 0);
    for (int p : {37, 150, 262}) EXPECT_EQ(at(p, p), entry(0));
}

TEST_F(GlWindow, ZoomedTwiceTheMiddleCellFillsTheWindow)
{
    cell_map(ramp(), 0, 8);
    gr_set_zoom(2, 0.5, 0.5);
    ASSERT_EQ(graphics.current->zoom, 2000);
    int vp[4];
    gl_pixel_viewport(1, vp);
    EXPECT_EQ(vp[0], -150);
    EXPECT_EQ(vp[2], 600);
    // every pixel the drawing area shows (the scroll bars of the zoomed view take the rest)
    plat_rect c;
    plat_get_client_rect(area, &c);
    ASSERT_GT(c.width(), 250);
    const plat_raster& r = *plat_window_raster(area);
    for (int y : {0, c.height() / 2, c.height() - 1})
        for (int x : {0, c.width() / 2, c.width() - 1})
            EXPECT_EQ(r.pixel(x, y), entry(24)) << x << "," << y;
}

TEST_F(GlWindow, AnEraseToAMarkKeepsTheListsBeforeIt)
{
    cell_map(ramp(), 0, 8);
    gr_set_mark();
    cell_map(std::vector<std::vector<double>>(3, std::vector<double>(3, 5.0)), 0, 0);
    EXPECT_EQ(gl_list_count(1), 2);
    EXPECT_EQ(at(262, 262), entry(0));
    gr_erase_to_mark();
    EXPECT_EQ(gl_list_count(1), 1);
    EXPECT_EQ(at(262, 262), entry(47));  // the first picture is painted again
    gr_begin(1);                         // a new picture deletes every list
    EXPECT_EQ(gl_list_count(1), 0);
}

TEST_F(GlWindow, LabelsAreDrawnWithTheWindowsOutlineFont)
{
    const auto z = ramp();
    std::vector<const double*> rows;
    for (const auto& r : z) rows.push_back(r.data());
    ASSERT_EQ(gr_gl_list(1, 1, 1, 0, 0, 0, 0, 0, 0), 0);
    ASSERT_EQ(gl_font_list_count(1), 96);
    ASSERT_EQ(gl_surface_plot(rows.data(), 3, 3, 0, 0, 8, 1, 0, 1), 0);
    ASSERT_EQ(gr_gl_list(0, 1, 0, -1, 2, -1.5, 1.5, 0, 0), 0);
    // the labels right of the colour bar: ink in the contrast colour (black on white)
    const plat_raster& r = *plat_window_raster(area);
    int ink = 0;
    const int bar_right = int((1.2 + 1) / 3 * 300) + 2;
    for (int y = 0; y < 300; ++y)
        for (int x = bar_right; x < 300; ++x) ink += r.pixel(x, y) == BLACK;
    EXPECT_GT(ink, 50);
    gr_begin(1);  // a new picture deletes the font lists with the pictures
    EXPECT_EQ(gl_font_list_count(1), 0);
}

// A plot file cannot hold what OpenGL drew: writing one of an OpenGL picture says that it holds
// only the frame and labels; a picture without OpenGL writes its plot without the note.
TEST_F(GlWindow, APlotFileOfAnOpenGlPictureSaysItHoldsOnlyTheFrame)
{
    const std::filesystem::path dir = make_temp_dir("vk_gl_plot");
    ASSERT_FALSE(dir.empty());
    const std::string plain = (dir / "plain.hgl").string(), map = (dir / "map.hgl").string();
    const auto noted = [](const std::string& file) {
        return std::count_if(reports.begin(), reports.end(), [&](const std::string& r) {
            return r.find("HP-GL file " + file + " holds only the frame") != std::string::npos;
        });
    };
    ASSERT_EQ(hpgl_plot(plain.c_str(), 0, 0, 0, 0), 0);
    EXPECT_EQ(noted(plain), 0);
    cell_map(ramp(), 0, 8);
    ASSERT_EQ(hpgl_plot(map.c_str(), 0, 0, 0, 0), 0);
    EXPECT_EQ(noted(map), 1);
    EXPECT_TRUE(std::filesystem::exists(map));
    std::filesystem::remove_all(dir);
}
