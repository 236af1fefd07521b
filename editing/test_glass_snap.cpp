// Stepping a radius through the test-glass list: Up and Down move to the next larger or
// smaller listed radius, any other code snaps to the nearest. A radius beyond the list (more
// than one last spacing past the largest) becomes 0, a flat surface.
#include <cmath>
#include <cstdlib>

#include "editing/lens_sheet.h"
#include "runtime/service_tables.h"

double test_glass_step(double value, int code, const int* list, int n)
{
    if (!list || n < 2) return value;
    const bool negative = value < 0.0;
    const double r = std::fabs(value) * 10000.0 + 0.5;
    int idx = n;
    if (r <= 2.0 * list[n - 1] - list[n - 2]) {
        const long q = long(r);
        const int h = n / 2;
        int i = q < list[h] ? 0 : h - 1;
        const int end = q < list[h] ? h : n - 1;
        // walk upwards while the distance decreases strictly; equal distances keep the lower
        idx = i;
        long best = std::labs(q - list[i]);
        for (++i; i <= end; ++i) {
            const long d = std::labs(q - list[i]);
            if (d >= best) break;
            best = d;
            idx = i;
        }
    }
    if (code == SHEET_LINE_DOWN) {
        if (!negative) idx = idx > 0 ? idx - 1 : 0;
        else ++idx;
    } else if (code == SHEET_LINE_UP) {
        if (!negative) ++idx;
        else idx = idx > 0 ? idx - 1 : 0;
    }
    if (idx < n) return negative ? -list[idx] * 0.0001 : list[idx] * 0.0001;
    return 0.0;
}

void test_glass_radius_snap(sheet_event* event)
{
    const int* radii = nullptr;
    const int n = call_or(lens_sheet_service.test_glass_radii, 0, &radii);
    event->value.d = test_glass_step(event->value.d, event->event_code, radii, n);
}
