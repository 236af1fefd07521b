// Keyboard zoom and pan.
#include "app/graphic_keys.h"

#include <algorithm>

#include "output/graphics_context.h"
#include "platform/window.h"

void gr_window_key_zoom(int key, double grow, double shrink, double step, int pan)
{
    graphic_context* c = graphics.current;
    if (!c) return;
    const bool up = key == PLAT_VK_UP || key == PLAT_VK_RIGHT;
    const bool down = key == PLAT_VK_DOWN || key == PLAT_VK_LEFT;
    if (!up && !down) return;
    const bool shift = plat_get_key_state(PLAT_VK_SHIFT) < 0;
    if (!shift && !pan) {
        if (up && c->zoom < 16000) gr_set_zoom(grow, -1, -1);
        if (down && c->zoom > 1000) gr_set_zoom(shrink, -1, -1);
        return;
    }
    // At 1000 the whole picture shows and the centre can only be 0.5; below it the lower bound of
    // the clamps would exceed the upper, which std::clamp does not allow.
    if (c->zoom <= 1000) return;
    // At zoom 4000 this is 0.125, which keeps the centre between 0.125 and 0.875.
    const double half = 500.0 / c->zoom;  // the visible half-width as a fraction
    double x = c->view_centre_x / 10000.0;
    // The stored centre counts downward, so it is flipped: 2500 becomes 0.75.
    double y = 1 - c->view_centre_y / 10000.0;
    if (key == PLAT_VK_LEFT) x -= step;
    if (key == PLAT_VK_RIGHT) x += step;
    if (key == PLAT_VK_UP) y += step;
    if (key == PLAT_VK_DOWN) y -= step;
    x = std::clamp(x, half, 1 - half);
    y = std::clamp(y, half, 1 - half);
    gr_set_zoom(1, x, y);
}
