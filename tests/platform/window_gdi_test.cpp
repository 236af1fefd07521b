// Drawing into window rasters: fills, lines, rectangles, polygons, hatches, raster
// operations, blits, text metrics and the image writers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/font.h"
#include "platform/gdi.h"
#include "platform/window.h"

namespace {

constexpr plat_colour WHITE = 0xFFFFFF, BLACK = 0, RED = 0x0000FF;

class GdiTest : public ::testing::Test {
protected:
    plat_hwnd w = 0;
    plat_hdc dc = 0;
    void SetUp() override
    {
        plat_window_reset();
        plat_wndclass c;
        c.proc = plat_def_window_proc;
        c.style = PLAT_CS_OWNDC;
        c.class_name = "Canvas";
        plat_register_class(c);
        w = plat_create_window(0, "Canvas", "", PLAT_WS_POPUP, 0, 0, 64, 48, 0, 0, 0, nullptr);
        dc = plat_get_dc(w);
        plat_fill_rect(dc, {0, 0, 64, 48}, plat_get_stock_object(PLAT_WHITE_BRUSH));
    }
    plat_colour px(int x, int y) const { return plat_window_raster(w)->pixel(x, y); }
    int count(plat_colour c) const
    {
        int n = 0;
        const plat_raster* r = plat_window_raster(w);
        for (int y = 0; y < r->height; ++y)
            for (int x = 0; x < r->width; ++x) n += r->pixel(x, y) == c;
        return n;
    }
};

TEST_F(GdiTest, OwnDcIsKeptAndReleaseDoesNotDropIt)
{
    EXPECT_EQ(plat_get_dc(w), dc);
    plat_release_dc(w, dc);
    EXPECT_EQ(plat_window_from_dc(dc), w);
}

TEST_F(GdiTest, LineLeavesOutItsEndPoint)
{
    plat_move_to(dc, 2, 3, nullptr);
    plat_line_to(dc, 12, 3);
    EXPECT_EQ(count(BLACK), 10);
    EXPECT_EQ(px(2, 3), BLACK);
    EXPECT_EQ(px(11, 3), BLACK);
    EXPECT_EQ(px(12, 3), WHITE);
    // a diagonal covers one pixel per step
    plat_move_to(dc, 0, 10, nullptr);
    plat_line_to(dc, 8, 18);
    EXPECT_EQ(count(BLACK), 18);
    EXPECT_EQ(px(4, 14), BLACK);
}

TEST_F(GdiTest, DashedPenFollowsItsPattern)
{
    const plat_hgdiobj pen = plat_create_pen(PLAT_PS_DOT, 1, RED);
    plat_select_object(dc, pen);
    plat_set_bk_mode(dc, PLAT_TRANSPARENT);
    plat_move_to(dc, 0, 0, nullptr);
    plat_line_to(dc, 12, 0);
    for (int x = 0; x < 12; ++x) EXPECT_EQ(px(x, 0), (x % 6) < 3 ? RED : WHITE) << x;
}

TEST_F(GdiTest, RectangleOutlineAndInterior)
{
    const plat_hgdiobj brush = plat_create_solid_brush(RED);
    plat_select_object(dc, brush);
    plat_rectangle(dc, 10, 10, 20, 16);
    EXPECT_EQ(px(10, 10), BLACK);
    EXPECT_EQ(px(19, 15), BLACK);
    EXPECT_EQ(px(20, 15), WHITE);  // right and bottom edges are exclusive
    EXPECT_EQ(px(11, 11), RED);
    EXPECT_EQ(count(RED), 8 * 4);
    EXPECT_EQ(count(BLACK), 2 * 10 + 2 * 4);
    EXPECT_FALSE(plat_delete_object(brush));  // still selected
    plat_select_object(dc, plat_get_stock_object(PLAT_WHITE_BRUSH));
    EXPECT_TRUE(plat_delete_object(brush));
}

TEST_F(GdiTest, FillRectHonoursClip)
{
    plat_intersect_clip_rect(dc, 5, 5, 10, 10);
    plat_fill_rect(dc, {0, 0, 64, 48}, plat_get_stock_object(PLAT_BLACK_BRUSH));
    EXPECT_EQ(count(BLACK), 25);
    plat_select_clip_rgn(dc, 0);
    plat_fill_rect(dc, {0, 0, 2, 2}, PLAT_COLOR_WINDOWTEXT + 1);  // system colour + 1 as a brush
    EXPECT_EQ(count(BLACK), 29);
}

TEST_F(GdiTest, PolygonFillMatchesItsArea)
{
    // a right triangle with legs of 20: half the square, sampled at pixel centres
    const plat_point tri[] = {{0, 0}, {20, 0}, {0, 20}};
    plat_select_object(dc, plat_get_stock_object(PLAT_BLACK_BRUSH));
    plat_select_object(dc, plat_get_stock_object(PLAT_NULL_PEN));
    plat_polygon(dc, tri);
    // row y covers centres x + 0.5 < 20 - (y + 0.5): 19 - y pixels (rounded), summing to 190
    EXPECT_NEAR(count(BLACK), 200, 12);
    EXPECT_EQ(px(1, 1), BLACK);
    EXPECT_EQ(px(15, 15), WHITE);
}

TEST_F(GdiTest, HatchBrushAndBackgroundMode)
{
    const plat_hgdiobj hatch = plat_create_hatch_brush(PLAT_HS_CROSS, RED);
    plat_set_bk_colour(dc, BLACK);
    plat_set_bk_mode(dc, PLAT_TRANSPARENT);
    plat_fill_rect(dc, {0, 0, 16, 16}, hatch);
    EXPECT_EQ(count(RED), 16 + 16 + 16 + 16 - 4);  // rows 0, 8 and columns 0, 8
    EXPECT_EQ(count(BLACK), 0);
    plat_set_bk_mode(dc, PLAT_OPAQUE);
    plat_fill_rect(dc, {0, 0, 16, 16}, hatch);
    EXPECT_EQ(count(BLACK), 256 - 60);
}

TEST_F(GdiTest, XorDrawingModeUndoesItself)
{
    plat_select_object(dc, plat_get_stock_object(PLAT_BLACK_PEN));
    plat_set_rop2(dc, PLAT_R2_NOTXORPEN);
    for (int pass = 0; pass < 2; ++pass) {
        plat_move_to(dc, 0, 5, nullptr);
        plat_line_to(dc, 30, 5);
        EXPECT_EQ(px(3, 5), pass == 0 ? BLACK : WHITE);
    }
}

TEST_F(GdiTest, BlitScrollsOverlappingRows)
{
    for (int y = 0; y < 48; ++y) plat_set_pixel(dc, 0, y, plat_rgb(y, 0, 0));
    plat_bit_blt(dc, 0, 0, 64, 40, dc, 0, 8, PLAT_SRCCOPY);  // up by 8
    for (int y = 0; y < 40; ++y) EXPECT_EQ(plat_red(px(0, y)), y + 8);
    plat_bit_blt(dc, 0, 8, 64, 40, dc, 0, 0, PLAT_SRCCOPY);  // and down again
    for (int y = 8; y < 48; ++y) EXPECT_EQ(plat_red(px(0, y)), y);
}

TEST_F(GdiTest, TernaryRopAndMonochromeSource)
{
    const plat_hdc mem = plat_create_compatible_dc(dc);
    const plat_hgdiobj mono = plat_create_bitmap(4, 1, 1);
    plat_select_object(mem, mono);
    plat_set_pixel(mem, 1, 0, WHITE);  // bit 1 set
    plat_set_text_colour(dc, RED);     // 0 bits take the text colour
    plat_set_bk_colour(dc, BLACK);     // 1 bits the background colour
    plat_bit_blt(dc, 0, 0, 4, 1, mem, 0, 0, PLAT_SRCCOPY);
    EXPECT_EQ(px(0, 0), RED);
    EXPECT_EQ(px(1, 0), BLACK);
    // PSDPxax: where the source is 1 the destination stays, where 0 the pattern is painted
    plat_fill_rect(dc, {0, 0, 4, 1}, plat_get_stock_object(PLAT_WHITE_BRUSH));
    plat_select_object(dc, plat_get_stock_object(PLAT_BLACK_BRUSH));
    plat_set_text_colour(dc, BLACK);
    plat_set_bk_colour(dc, WHITE);
    plat_bit_blt(dc, 0, 0, 4, 1, mem, 0, 0, 0x00B8074A);
    EXPECT_EQ(px(0, 0), BLACK);
    EXPECT_EQ(px(1, 0), WHITE);
    plat_delete_dc(mem);
    EXPECT_TRUE(plat_delete_object(mono));
}

TEST_F(GdiTest, TextMetricsOfTheFixedFont)
{
    plat_select_object(dc, plat_get_stock_object(PLAT_ANSI_FIXED_FONT));
    plat_textmetric tm;
    ASSERT_TRUE(plat_get_text_metrics(dc, &tm));
    EXPECT_GT(tm.ave_char_width, 0);
    EXPECT_EQ(tm.height, tm.ascent + tm.descent);
    int w1 = 0, w10 = 0;
    plat_get_text_extent(dc, "X", 1, &w1, nullptr);
    plat_get_text_extent(dc, "XXXXXXXXXX", 10, &w10, nullptr);
    EXPECT_EQ(w1, tm.ave_char_width);  // a fixed font: every character one width
    EXPECT_EQ(w10, 10 * w1);
    // text drawn at the baseline stays between baseline - ascent and baseline + descent
    plat_set_text_align(dc, PLAT_TA_BASELINE);
    plat_set_bk_mode(dc, PLAT_TRANSPARENT);
    plat_text_out(dc, 2, 20, "Hg", 2);
    int top = 48, bottom = -1;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            if (px(x, y) == BLACK) top = std::min(top, y), bottom = std::max(bottom, y);
    EXPECT_GE(top, 20 - tm.ascent);
    EXPECT_LT(bottom, 20 + tm.descent);
    EXPECT_GT(bottom, 20);  // the descender of g
    // a cell-height request gives that ascent + descent
    plat_logfont lf;
    lf.height = 20;
    lf.pitch_and_family = PLAT_FIXED_PITCH;
    const plat_hgdiobj f = plat_create_font_indirect(lf);
    plat_select_object(dc, f);
    plat_get_text_metrics(dc, &tm);
    EXPECT_NEAR(tm.height, 20, 1);
}

TEST_F(GdiTest, PngAndPpmFiles)
{
    plat_set_pixel(dc, 0, 0, RED);
    const std::string ppm = ::testing::TempDir() + "canvas.ppm";
    const std::string png = ::testing::TempDir() + "canvas.png";
    ASSERT_EQ(plat_save_window_image(w, ppm), 0);
    ASSERT_EQ(plat_save_window_image(w, png), 0);
    std::ifstream f(ppm, std::ios::binary);
    std::string head;
    std::getline(f, head);
    EXPECT_EQ(head, "P6");
    std::getline(f, head);
    EXPECT_EQ(head, "64 48");
    std::getline(f, head);
    char first[3];
    f.read(first, 3);
    EXPECT_EQ(static_cast<unsigned char>(first[0]), 255);
    EXPECT_EQ(first[2], 0);
    // PNG: signature, IHDR size and the stored-deflate length of width x 3 + 1 bytes per row
    const auto bytes = raster_encode_png(*plat_window_raster(w));
    ASSERT_GT(bytes.size(), 33u);
    EXPECT_EQ(bytes[1], 'P');
    EXPECT_EQ(bytes[19], 64);
    EXPECT_EQ(bytes[23], 48);
    const std::size_t raw = 48 * (64 * 3 + 1);
    EXPECT_EQ(bytes.size(), 8 + 25 + (12 + 2 + raw + 5 * ((raw + 65534) / 65535) + 4) + 12);
    EXPECT_EQ(plat_save_window_image(w, "/nonexistent/dir/x.png"), -1);
}

}  // namespace

// A caption wider than its band is cut where the ellipsis still fits, and the ellipsis ends
// it: the last ink is three dots, left of the band's end; a caption that fits is drawn whole.
TEST(CaptionBand, ACaptionCutToItsBandEndsWithAnEllipsis)
{
    const std::string text =
        "Redraw 1 - Transfer Function - drawn for cooke_triplet.len before an edit";
    const plat_colour ink = plat_get_sys_colour(PLAT_COLOR_CAPTIONTEXT);
    const auto last_ink = [&](const plat_raster& r) {
        int last = -1;
        for (int x = 0; x < r.width; ++x)
            for (int y = 0; y < r.height; ++y)
                if (r.pixel(x, y) == ink) last = x;
        return last;
    };
    plat_raster narrow;
    raster_resize(narrow, 400, 20, RED);
    plat_draw_caption(narrow, {0, 0, 200, 20}, text, true, 0);
    plat_raster wide;
    raster_resize(wide, 2000, 20, RED);
    plat_draw_caption(wide, {0, 0, 2000, 20}, text, true, 0);
    const int end = last_ink(narrow);
    ASSERT_GT(end, 100);
    EXPECT_LE(end, 200 - 2);
    EXPECT_GT(last_ink(wide), 300) << "the whole caption is wider than the narrow band";
    // the columns of the last glyph's ink: three runs, each a dot (at most 3 pixels wide and
    // tall), all on the lower half of the band
    plat_font_face* face = font_open(0, 20 - 6, true, false, false, false);
    ASSERT_NE(face, nullptr);
    const int first = end - font_ellipsis(face).advance + 1;
    int runs = 0, top = 20;
    bool in_run = false;
    for (int x = first; x <= end; ++x) {
        bool any = false;
        for (int y = 0; y < 20; ++y)
            if (narrow.pixel(x, y) == ink) any = true, top = std::min(top, y);
        if (any && !in_run) ++runs;
        in_run = any;
    }
    EXPECT_EQ(runs, 3);
    EXPECT_GE(top, 10);
}
