// The About box: a borderless topmost window over a disabled frame, the revision text drawn
// at (400, 25) over the plain panel (no picture in the root folder), closed by any click or
// key with the frame enabled again.
#include "app/about_box.h"

#include <gtest/gtest.h>

#include "app/window_framework.h"
#include "platform/gdi.h"
#include "platform/window.h"
#include "runtime/table_files.h"

namespace {

struct AboutBox : ::testing::Test {
    void SetUp() override
    {
        plat_window_reset();
        plat_wndclass c;
        c.proc = plat_def_window_proc;
        c.class_name = "test_frame";
        plat_register_class(c);
        frame_state.frame = plat_create_window(0, "test_frame", "frame", PLAT_WS_OVERLAPPEDWINDOW,
                                               0, 0, 800, 600, 0, 0, 0, nullptr);
        root_directory = "/nonexistent-root";
    }
    void TearDown() override
    {
        frame_state.frame = 0;
        plat_window_reset();
    }
    static plat_hwnd box() { return plat_find_window("AboutVESK", nullptr); }
    // Pixels unlike the panel's colour within the rectangle.
    static int ink(plat_hwnd w, int left, int top, int right, int bottom)
    {
        const plat_hdc dc = plat_get_dc(w);
        const plat_colour panel = plat_get_sys_colour(PLAT_COLOR_BTNFACE);
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                if (plat_get_pixel(dc, x, y) != panel) ++n;
        plat_release_dc(w, dc);
        return n;
    }
};

}  // namespace

TEST_F(AboutBox, ShownOverADisabledFrameWithTheRevisionText)
{
    const int before = about_box_class_registrations();
    // a right, middle or left click and a key each close it
    for (unsigned closing :
         {PLAT_WM_RBUTTONDOWN, PLAT_WM_MBUTTONDOWN, PLAT_WM_LBUTTONDOWN, PLAT_WM_KEYDOWN}) {
        ASSERT_EQ(about_box(), 0);
        const plat_hwnd w = box();
        ASSERT_TRUE(w);
        EXPECT_TRUE(about_box_shown());
        EXPECT_TRUE(plat_is_window_visible(w));
        EXPECT_FALSE(plat_is_window_enabled(frame_state.frame));
        EXPECT_TRUE(plat_get_window_long(w, PLAT_GWL_EXSTYLE) & PLAT_WS_EX_TOPMOST);
        EXPECT_GT(ink(w, 400, 25, 480, 40), 0) << "the revision text";
        EXPECT_EQ(ink(w, 400, 0, 480, 20), 0) << "nothing above it";
        EXPECT_EQ(ink(w, 10, 25, 390, 40), 0) << "nothing left of it";
        plat_send_message(w, closing, 0, 0);
        EXPECT_FALSE(about_box_shown());
        EXPECT_FALSE(plat_is_window(w));
        EXPECT_TRUE(plat_is_window_enabled(frame_state.frame));
    }
    // the class was registered at the first opening only
    EXPECT_EQ(about_box_class_registrations() - before, 1);
}
