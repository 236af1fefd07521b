// Mouse cursor shapes of the platform layer. The program loads cursors by resource name and
// sets one while it is busy or tracking; a display front end shows the shape. Without a
// display the current cursor is only recorded.
#pragma once

#include <cstdint>

using plat_hcursor = std::uintptr_t;  // 0 = no cursor (the class cursor of the window applies)

enum plat_cursor_shape : int {
    PLAT_CURSOR_ARROW = 1,
    PLAT_CURSOR_WAIT = 2,
    PLAT_CURSOR_CROSS = 3,
    PLAT_CURSOR_SIZE = 4,
    PLAT_CURSOR_IBEAM = 5,
};

// The cursor of a resource or standard name: "arrow", "hourglass" or "wait", "CrossHair" or
// "cross", "size", "ibeam"; a zoom cursor ("Gwzoom") shows as the cross. Unknown names give
// the arrow. The handle is the shape number.
plat_hcursor plat_load_cursor(const char* name);
// Sets the cursor that overrides the class cursors (0 removes it); returns the previous one.
plat_hcursor plat_set_cursor(plat_hcursor cursor);
plat_hcursor plat_get_cursor();
// A front end that shows the cursor hears of every change at once (a busy command runs before
// the next wait for input); null removes the observer.
void plat_set_cursor_observer(void (*observer)(plat_hcursor cursor));
