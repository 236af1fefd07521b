// Painting and scrolling text window 1 inside the headless frame: the rows that hold ink
// follow the font metrics, a one-line scroll moves the pixels by one line height and gives
// the same picture as a full repaint, and the scroll bars and wheel follow the ring.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/window_framework.h"
#include "output/text_window.h"
#include "runtime/definitions.h"
#include "runtime/text_output.h"
#include "tests/support/headless_program.h"

namespace {

class TextPaint : public ::testing::Test {
protected:
    plat_hwnd area = 0;
    plat_colour ink = 0, paper = 0;
    void SetUp() override
    {
        plat_window_reset();
        window_framework_reset();
        text_output_reset();
        runtime_ready = 1;
        active_text_window = 1;
        output_slot = 1;
        ASSERT_EQ(headless_frame(), 0);
        window_framework_service.window_slot_show(1, 1);
        area = window_slots[1].client_area;
        ink = plat_get_sys_colour(PLAT_COLOR_WINDOWTEXT);
        paper = plat_get_sys_colour(PLAT_COLOR_WINDOW);
    }
    void TearDown() override { output_set_sink(nullptr); }

    const text_window_record& rec() const { return text_windows[1]; }
    // Sizes text window 1 so that its area holds `rows` rows (types 1-2: (h - top + 2) / lh).
    void size_for_rows(int rows)
    {
        const text_window_record& r = rec();
        const int area_h = rows * r.line_height + r.top_margin - 2;
        plat_rect area_now, outer;
        plat_get_client_rect(area, &area_now);
        plat_get_window_rect(window_slots[1].window, &outer);
        plat_set_window_pos(window_slots[1].window, 0, 0, 0, outer.width(),
                            outer.height() + area_h - area_now.height(),
                            PLAT_SWP_NOMOVE | PLAT_SWP_NOZORDER | PLAT_SWP_NOACTIVATE);
        ASSERT_EQ(rec().visible_rows, rows);
    }
    void repaint()
    {
        plat_invalidate_rect(area, nullptr, true);
        plat_update_window(area);
    }
    const plat_raster& raster() const { return *plat_window_raster(area); }
    bool row_has_ink(const plat_raster& r, int y) const
    {
        for (int x = 0; x < r.width; ++x)
            if (r.pixel(x, y) == ink) return true;
        return false;
    }
    void print_lines(int n)
    {
        char line[64];
        for (int i = 0; i < n; ++i) {
            std::snprintf(line, sizeof line, "Line %02d of the listing", i);
            print_line(line);
        }
    }
};

TEST_F(TextPaint, InkLiesInTheRowBandsOfTheFontMetrics)
{
    size_for_rows(20);
    print_lines(30);
    const text_window_record& r = rec();
    ASSERT_EQ(r.line_count, 30);
    EXPECT_EQ((r.top_line - r.ring_start + r.capacity) % r.capacity,
              10);  // the view follows the end
    repaint();
    const plat_raster& img = raster();
    // every row band top_margin + line_height x n (n < 20) holds ink; every other pixel row
    // (gaps between bands, the margin above, the area below the last row) is background
    for (int y = 0; y < img.height; ++y) {
        const int rel = y - r.top_margin;
        const int band = rel >= 0 ? rel / r.line_height : -1;
        const bool in_band =
            rel >= 0 && band < r.visible_rows && rel % r.line_height < r.char_height;
        if (!in_band) {
            EXPECT_FALSE(row_has_ink(img, y)) << "row " << y;
        }
    }
    for (int n = 0; n < r.visible_rows; ++n) {
        bool any = false;
        for (int y = r.top_margin + n * r.line_height;
             y < r.top_margin + n * r.line_height + r.char_height; ++y)
            any = any || row_has_ink(img, y);
        EXPECT_TRUE(any) << "band " << n;
    }
    // the left margin never shows ink, and the text starts right after it
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < r.left_margin; ++x) EXPECT_NE(img.pixel(x, y), ink);
    // band 0 shows line 10, drawn exactly as the font draws that text at the same place
    plat_wndclass c;
    c.proc = plat_def_window_proc;
    c.class_name = "Scratch";
    plat_register_class(c);
    const plat_hwnd scratch = plat_create_window(0, "Scratch", "", PLAT_WS_POPUP, 0, 0, img.width,
                                                 r.line_height * 2, 0, 0, 0, nullptr);
    const plat_hdc dc = plat_get_dc(scratch);
    plat_fill_rect(dc, {0, 0, img.width, r.line_height * 2},
                   plat_get_stock_object(PLAT_WHITE_BRUSH));
    plat_select_object(dc, frame_state.fixed_font);
    plat_set_text_align(dc, PLAT_TA_BASELINE);
    plat_set_bk_mode(dc, PLAT_TRANSPARENT);
    plat_text_out(dc, r.left_margin, r.baseline, "Line 10 of the listing", 22);
    const plat_raster& ref = *plat_window_raster(scratch);
    int differing = 0;
    for (int y = 0; y < r.char_height; ++y)
        for (int x = 0; x < img.width; ++x)
            differing += (img.pixel(x, r.top_margin + y) == ink) != (ref.pixel(x, y) == ink);
    EXPECT_EQ(differing, 0);
    plat_release_dc(scratch, dc);
}

TEST_F(TextPaint, OneLineScrollMovesThePixelsByALineHeight)
{
    size_for_rows(20);
    print_lines(30);
    repaint();
    const plat_raster before = raster();
    const text_window_record& r = rec();
    plat_send_message(area, PLAT_WM_VSCROLL, PLAT_SB_LINEUP, 0);
    plat_set_key_state(PLAT_VK_LBUTTON, true);  // a held button: not a wheel message
    plat_send_message(area, PLAT_WM_VSCROLL, PLAT_SB_LINEUP, 0);
    plat_set_key_state(PLAT_VK_LBUTTON, false);
    EXPECT_EQ((r.top_line - r.ring_start + r.capacity) % r.capacity, 8);
    const plat_raster after = raster();
    // two lines up: the rows of bands 0..17 now show two bands lower
    const int shift = 2 * r.line_height;
    int compared = 0;
    const int end = std::min(r.top_margin + r.visible_rows * r.line_height, before.height);
    for (int y = r.top_margin; y + shift < end; ++y)
        for (int x = 0; x < before.width; ++x, ++compared)
            ASSERT_EQ(after.pixel(x, y + shift), before.pixel(x, y)) << x << "," << y;
    EXPECT_GT(compared, 0);
    // the blitted picture is the one a full repaint gives
    repaint();
    EXPECT_EQ(raster().rgb, after.rgb);
    // and down again restores the first picture
    text_window_scroll(1, PLAT_WM_VSCROLL, PLAT_SB_LINEDOWN, 0);
    text_window_scroll(1, PLAT_WM_VSCROLL, PLAT_SB_LINEDOWN, 0);
    EXPECT_EQ(raster().rgb, before.rgb);
}

TEST_F(TextPaint, ScrollRequestsAndTheVerticalBar)
{
    size_for_rows(10);
    print_lines(30);
    const text_window_record& r = rec();
    auto position = [&] { return (r.top_line - r.ring_start + r.capacity) % r.capacity; };
    struct row {
        unsigned code;
        int thumb;
        int position;
    };
    const row rows[] = {{PLAT_SB_PAGEUP, 0, 10},    {PLAT_SB_THUMBPOSITION, 3, 10},
                        {PLAT_SB_THUMBTRACK, 3, 3}, {PLAT_SB_LINEUP, 0, 2},
                        {PLAT_SB_PAGEDOWN, 0, 12},  {PLAT_SB_THUMBTRACK, 25, 20},
                        {PLAT_SB_LINEDOWN, 0, 20}};
    for (const row& rw : rows) {
        text_window_scroll(1, PLAT_WM_VSCROLL, plat_make_wparam(rw.code, unsigned(rw.thumb)), 0);
        EXPECT_EQ(position(), rw.position) << rw.code;
    }
    text_window_scrollbars(1);
    plat_scroll_info i;
    plat_get_scroll_info(area, PLAT_SB_VERT, &i);
    EXPECT_EQ(i.max, 30);
    EXPECT_EQ(i.page, 11u);
    EXPECT_EQ(i.pos, 20);
    EXPECT_EQ(plat_scroll_bar_disabled(area, PLAT_SB_VERT), 0u);
}

TEST_F(TextPaint, FewLinesLeaveTheBarDisabled)
{
    size_for_rows(10);
    print_lines(5);
    text_window_scrollbars(1);
    plat_scroll_info i;
    plat_get_scroll_info(area, PLAT_SB_VERT, &i);
    EXPECT_GT(int(i.page), i.max);
    EXPECT_TRUE(plat_scroll_bar_shown(area, PLAT_SB_VERT));
    EXPECT_EQ(plat_scroll_bar_disabled(area, PLAT_SB_VERT), unsigned(PLAT_ESB_DISABLE_BOTH));
    // the older calls: range 0..1 and both arrows disabled
    scrollbar_info_calls = 0;
    text_window_scrollbars(1);
    int lo = -1, hi = -1;
    plat_get_scroll_range(area, PLAT_SB_VERT, &lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 1);
    EXPECT_EQ(plat_scroll_bar_disabled(area, PLAT_SB_VERT), unsigned(PLAT_ESB_DISABLE_BOTH));
}

TEST_F(TextPaint, PageRightMovesAQuarterOfTheWidestLine)
{
    // 80 visible columns: area width 79 x char width (visible = width / cw + 1)
    const text_window_record& r = rec();
    plat_rect area_now, outer;
    plat_get_client_rect(area, &area_now);
    plat_get_window_rect(window_slots[1].window, &outer);
    plat_set_window_pos(window_slots[1].window, 0, 0, 0,
                        outer.width() + 79 * r.char_width - area_now.width(), outer.height(),
                        PLAT_SWP_NOMOVE | PLAT_SWP_NOZORDER | PLAT_SWP_NOACTIVATE);
    ASSERT_EQ(r.visible_columns, 80);
    print_line(std::string(128, 'a').c_str());  // the longest line the slot takes
    text_windows[1].widest_line = 132;          // as for a 130-character line
    text_window_scroll(1, PLAT_WM_HSCROLL, PLAT_SB_PAGERIGHT, 0);
    EXPECT_EQ(r.first_column, 33);
    text_window_scroll(1, PLAT_WM_HSCROLL, PLAT_SB_PAGERIGHT, 0);
    EXPECT_EQ(r.first_column, 52);  // limited to widest - visible
    text_window_scroll(1, PLAT_WM_HSCROLL, PLAT_SB_LINELEFT, 0);
    EXPECT_EQ(r.first_column, 51);
    // once the wide line is gone the bar brings the view back to column 0
    text_window_reset(1, 0);
    text_window_scrollbars(1);
    EXPECT_EQ(r.first_column, 0);
}

TEST_F(TextPaint, ShrinkingTheWindowErasesTheBandBelow)
{
    size_for_rows(10);
    print_lines(10);
    repaint();
    const text_window_record& r = rec();
    size_for_rows(6);
    plat_update_window(area);
    const plat_raster& img = raster();
    for (int y = r.top_margin + 6 * r.line_height; y < img.height; ++y)
        EXPECT_FALSE(row_has_ink(img, y)) << y;
    EXPECT_TRUE(row_has_ink(img, r.top_margin + 5 * r.line_height + r.baseline - 1));
}

TEST_F(TextPaint, PaintOfAPartialRowRepaintsTheRowAbove)
{
    size_for_rows(10);
    print_lines(10);
    repaint();
    const text_window_record& r = rec();
    // wipe two rows, then repaint from the middle of the lower one
    const plat_hdc dc = plat_get_dc(area);
    const int y3 = r.top_margin + 3 * r.line_height, y4 = y3 + r.line_height;
    plat_fill_rect(dc, {0, y3, 800, y4 + r.line_height}, plat_get_stock_object(PLAT_WHITE_BRUSH));
    const plat_rect mid{0, y4 + r.line_height / 2, 800, y4 + r.line_height};
    plat_invalidate_rect(area, &mid, false);
    plat_update_window(area);
    bool row3 = false, row4 = false;
    for (int y = y3; y < y3 + r.char_height; ++y) row3 = row3 || row_has_ink(raster(), y);
    for (int y = y4; y < y4 + r.char_height; ++y) row4 = row4 || row_has_ink(raster(), y);
    EXPECT_TRUE(row4);
    EXPECT_TRUE(row3);
}

TEST_F(TextPaint, SlowWheelActsOnEveryThirdMessage)
{
    size_for_rows(10);
    print_lines(30);
    text_window_scroll(1, PLAT_WM_VSCROLL, plat_make_wparam(PLAT_SB_THUMBTRACK, 0), 0);
    const text_window_record& r = rec();
    auto position = [&] { return (r.top_line - r.ring_start + r.capacity) % r.capacity; };
    frame_switches.slow_mouse_wheel = 1;
    for (int i = 0; i < 3; ++i) plat_send_message(area, PLAT_WM_VSCROLL, PLAT_SB_LINEDOWN, 0);
    EXPECT_EQ(position(), 1);
    frame_switches.slow_mouse_wheel = 0;
    for (int i = 0; i < 3; ++i) plat_send_message(area, PLAT_WM_VSCROLL, PLAT_SB_LINEDOWN, 0);
    EXPECT_EQ(position(), 4);
}

TEST_F(TextPaint, SelectedLinesAreDrawnInExchangedColours)
{
    size_for_rows(10);
    print_lines(10);
    text_windows[1].sel_anchor = 5;  // selected from the end back to line 3: order does not matter
    text_windows[1].sel_end = 3;
    repaint();
    const text_window_record& r = rec();
    auto band_mostly_ink = [&](int n) {
        int inked = 0, total = 0;
        const int y0 = r.top_margin + n * r.line_height;
        for (int y = y0; y < y0 + r.char_height; ++y)
            for (int x = r.left_margin; x < r.left_margin + 10 * r.char_width; ++x, ++total)
                inked += raster().pixel(x, y) == ink;
        return inked * 2 > total;
    };
    for (int n = 0; n < 10; ++n) EXPECT_EQ(band_mostly_ink(n), n >= 3 && n <= 5) << n;
}

TEST_F(TextPaint, SavedSnapshotOfTheFrame)
{
    print_lines(3);
    repaint();
    const std::string path = ::testing::TempDir() + "frame.png";
    ASSERT_EQ(plat_save_window_image(frame_state.frame, path), 0);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char sig[8] = {};
    EXPECT_EQ(std::fread(sig, 1, 8, f), 8u);
    std::fclose(f);
    EXPECT_EQ(sig[0], 0x89);
    EXPECT_EQ(sig[1], 'P');
}

}  // namespace
