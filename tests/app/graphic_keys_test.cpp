// Keyboard zoom and pan of a graphic window with a picture.
#include "app/graphic_keys.h"
#include "tests/output/graphics_fixture.h"

namespace {

class KeyZoom : public GraphicsWindow {
protected:
    void SetUp() override
    {
        GraphicsWindow::SetUp();
        gr_move(0.1, 0.1);
        gr_draw(0.9, 0.9);
        flag_set(GR_FLAG_PICTURE);
        plat_set_key_state(PLAT_VK_SHIFT, false);
    }
    void press(int key, int times, int pan = 0)
    {
        for (int k = 0; k < times; ++k) gr_window_key_zoom(key, 1.025, 0.975, 0.01, pan);
    }
};

TEST_F(KeyZoom, UpZoomsInTo16000AndDownComesBackTo1000)
{
    // 1000 x 1.025^n, cut to whole numbers at every step, reaches 16000 at the 114th press
    press(PLAT_VK_UP, 113);
    EXPECT_LT(graphics.current->zoom, 16000);
    press(PLAT_VK_UP, 1);
    EXPECT_EQ(graphics.current->zoom, 16000);
    press(PLAT_VK_RIGHT, 1);  // a 115th does nothing
    EXPECT_EQ(graphics.current->zoom, 16000);
    press(PLAT_VK_DOWN, 108);
    EXPECT_GT(graphics.current->zoom, 1000);
    press(PLAT_VK_DOWN, 1);
    EXPECT_EQ(graphics.current->zoom, 1000);
    press(PLAT_VK_LEFT, 1);
    EXPECT_EQ(graphics.current->zoom, 1000);
}

TEST_F(KeyZoom, PanningMovesTheCentreOnlyWhileZoomedAndKeepsTheViewInside)
{
    press(PLAT_VK_RIGHT, 1, 1);  // not zoomed: nothing moves
    EXPECT_EQ(graphics.current->view_centre_x, 5000);
    gr_set_zoom(2, -1, -1);  // zoom 2000: the view is half the picture, centre in [0.25, 0.75]
    press(PLAT_VK_RIGHT, 3, 1);
    EXPECT_EQ(graphics.current->view_centre_x, 5300);
    press(PLAT_VK_UP, 1, 1);  // y upward: the stored centre counts downward
    EXPECT_EQ(graphics.current->view_centre_y, 4900);
    press(PLAT_VK_RIGHT, 100, 1);
    EXPECT_EQ(graphics.current->view_centre_x, 7500);
    plat_set_key_state(PLAT_VK_SHIFT, true);  // Shift pans as well
    press(PLAT_VK_LEFT, 100);
    EXPECT_EQ(graphics.current->view_centre_x, 2500);
    EXPECT_EQ(graphics.current->zoom, 2000);
    plat_set_key_state(PLAT_VK_SHIFT, false);
}

}  // namespace
