// Pen colours from the shipped pen colour lists, and the owner-drawn strip buttons.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/window_framework.h"
#include "runtime/definitions.h"
#include "runtime/lists.h"
#include "runtime/messages.h"
#include "runtime/startup.h"
#include "runtime/text_output.h"
#include "tests/support/headless_program.h"

namespace {

// Swallows the messages that headless_start passes to its report callback, so start-up prints
// nothing through it; failure still shows in the returned code.
void quiet(int, const char*) {}

// Start-up runs once for the suite, while SetUp resets the window layer and the framework before
// each test, so every test has to build the frame, windows or palette it needs itself.
class Palette : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static const std::string data =
            (std::filesystem::temp_directory_path() / "vk_palette_test_data").string();
        ASSERT_EQ(headless_start({.data = data, .report = quiet}), 0);
    }
    void SetUp() override
    {
        plat_window_reset();
        window_framework_reset();
    }
    static void rgb(int pen, int* r, int* g, int* b) { pen_rgb(pen, r, g, b); }
};

TEST_F(Palette, PenColoursComeFromTheListOfTheBackground)
{
    struct row {
        int white, pen, r, g, b;
    };
    // Pens above 8 fall back to pen 0: pen 9 gives black on the dark background, and pen 200 gives
    // white on the white one.
    const row rows[] = {
        {0, 0, 0, 0, 0},     {0, 1, 255, 255, 255}, {0, 2, 255, 0, 0},
        {0, 4, 80, 80, 255}, {0, 9, 0, 0, 0},       {1, 0, 255, 255, 255},
        {1, 1, 0, 0, 0},     {1, 3, 0, 160, 0},     {1, 200, 255, 255, 255},
    };
    for (const row& rw : rows) {
        // The switch must be set before palette_build, so that the pens read below come from a
        // palette built for this row's background.
        frame_switches.graphics_white_bkgnd = rw.white;
        palette_build();
        EXPECT_EQ(pen_count, 8);
        int r, g, b;
        rgb(rw.pen, &r, &g, &b);
        EXPECT_EQ(r, rw.r) << rw.white << " pen " << rw.pen;
        EXPECT_EQ(g, rw.g) << rw.white << " pen " << rw.pen;
        EXPECT_EQ(b, rw.b) << rw.white << " pen " << rw.pen;
        EXPECT_EQ(pen_colours[rw.pen > 8 ? 0 : rw.pen] >> 24, 2u);  // palette-relative colours
    }
    // the logical palette holds pens 0..8 and the background brush pen 0's colour
    plat_palette_entry e[16];
    // With an empty span nothing can be copied out, and the call returns the number of entries: 9,
    // one more than pen_count because pen 0 is held too.
    EXPECT_EQ(plat_get_palette_entries(frame_state.palette, 0, std::span<plat_palette_entry>()), 9);
    plat_get_palette_entries(frame_state.palette, 0, e);
    EXPECT_EQ(e[2].red, 255);
}

TEST_F(Palette, SwitchingTheBackgroundRepaintsOpenGraphicWindows)
{
    ASSERT_EQ(headless_frame(), 0);
    ASSERT_EQ(gfx_window_create(7), 0);
    window_framework_service.window_slot_show(1, 7);
    const plat_hwnd area = window_slots[7].client_area;
    plat_update_window(area);
    EXPECT_EQ(plat_window_raster(area)->pixel(10, 10), plat_rgb(0, 0, 0));  // black background
    frame_switches.graphics_white_bkgnd = 1;
    // The test invalidates nothing itself, so the next update changes the pixel only if
    // palette_build has marked the open window for repainting.
    palette_build();
    plat_update_window(area);
    EXPECT_EQ(plat_window_raster(area)->pixel(10, 10), plat_rgb(255, 255, 255));
    output_set_sink(nullptr);
}

TEST_F(Palette, StripButtonsFlatPressedRaisedAndEmbossed)
{
    create_main_window("", 1);
    plat_set_window_pos(frame_state.frame, 0, 0, 0, 1200, 900, PLAT_SWP_NOZORDER);
    ASSERT_EQ(register_window_classes(), 0);
    const plat_hwnd button = frame_state.command_buttons[0];
    ASSERT_NE(button, 0u);
    // a 6 x 6 black picture with a button-face frame of one pixel
    plat_dib dib;
    // A negative height means rows stored top-down. Each row is 8 * 3 = 24 bytes, already a
    // multiple of four, so the loop adds no padding.
    dib.width = 8;
    dib.height = -8;
    const plat_colour face = plat_get_sys_colour(PLAT_COLOR_BTNFACE);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inner = x > 0 && x < 7 && y > 0 && y < 7;
            const plat_colour c = inner ? 0 : face;
            dib.bits += char(plat_blue(c));
            dib.bits += char(plat_green(c));
            dib.bits += char(plat_red(c));
        }
    const plat_hgdiobj bitmap = plat_create_dib_bitmap(dib);
    // draw_strip_button is given no picture, only the button, so the bitmap is attached to the
    // button's user data before the first draw.
    plat_set_window_long(button, PLAT_GWL_USERDATA, std::intptr_t(bitmap));
    plat_rect c;
    plat_get_client_rect(button, &c);
    // The picture's top left corner when not pressed: in a client area of 24 by 24, x0 is 15 / 2 =
    // 7 and y0 is 16 / 2 = 8.
    const int x0 = (c.width() - 8 - 1) / 2, y0 = (c.height() - 8) / 2;
    const plat_hdc dc = plat_get_dc(button);
    // Held by reference, so each check sees what the draw just before it left.
    const plat_raster& img = *plat_window_raster(button);
    struct row {
        int state, mode;
        int dx;
        plat_colour top_edge;
    };
    const row rows[] = {{0, 1, 0, face},
                        {1, 1, 1, plat_get_sys_colour(PLAT_COLOR_WINDOWFRAME)},
                        {2, 1, 0, plat_get_sys_colour(PLAT_COLOR_BTNHIGHLIGHT)}};
    // The states are drawn over one another without clearing, so each draw must replace the edge
    // left by the one before.
    for (const row& r : rows) {
        draw_strip_button(button, r.state, dc, r.mode);
        EXPECT_EQ(img.pixel(x0 + 1 + r.dx, y0 + 1 + r.dx), 0u)
            << r.state;  // the picture, moved when pressed
        EXPECT_EQ(img.pixel(c.width() / 2, 0), r.top_edge) << r.state;
    }
    // disabled: the dark pixels show in shadow, with a highlight copy one pixel down-right
    draw_strip_button(button, 0, dc, 0);
    // The black square covers 1 to 6 and its highlight copy 2 to 7 both ways: (1, 1) lies only in
    // the shadow, (7, 7) only in the copy, and (7, 1) in neither, so it keeps the face colour.
    EXPECT_EQ(img.pixel(x0 + 1, y0 + 1), plat_get_sys_colour(PLAT_COLOR_BTNSHADOW));
    EXPECT_EQ(img.pixel(x0 + 7, y0 + 7), plat_get_sys_colour(PLAT_COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(img.pixel(x0 + 7, y0 + 1), face);
    plat_release_dc(button, dc);
    output_set_sink(nullptr);
}

}  // namespace
