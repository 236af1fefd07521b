// Stand-ins for the services of later parts that the preference setters and start-up call:
// the spot-diagram arrays, the graphics layer's pens, the recent-file menu, the test-glass
// reader, and the tip counter. They are weak, so the owner's definition
// replaces them when it is linked.
#include "app/prefs_access.h"

#include <cstdio>

#define VK_WEAK __attribute__((weak))

VK_WEAK int test_glass_radius_count = 0;
VK_WEAK int tip_counter = 0;

VK_WEAK int spot_arrays_alloc() { return 0; }
VK_WEAK int spot_arrays_resize(int) { return 0; }
VK_WEAK void gr_set_pen_sequence(const int*, int) {}
VK_WEAK void gr_set_plot_pen_width(int) {}
VK_WEAK void recent_file_set(int, const char*) {}
VK_WEAK int read_test_glass_file(const char*)
{
    test_glass_radius_count = 0;
    return 0;
}
