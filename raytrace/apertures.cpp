/*
 * Decides whether a point on a surface lies within its apertures, by one shape test shared by two
 * checks. The tracing check works through numbered groups and reports how the point is blocked;
 * the extent check gives a plain yes or no and falls back to the circular aperture when there is
 * no list.
 */
#include "raytrace/apertures.h"

#include <cmath>

#include "lens/surface_record.h"

namespace {

constexpr double deg_to_rad = 0.017453292519943295;

enum : int { action_hole = 1, action_obstruction = 2, action_transmit = 4 };

// Shape test of one entry; h is the half-width factor (slightly above 0.5 for tracing).
bool inside_entry(const special_aperture_entry& e, double x, double y, double h)
{
    if (e.atp == aperture_shape::triangle || e.atp == aperture_shape::quadrilateral)
        return point_in_polygon_aperture(&e, x, y) != 0;
    const double hx = (e.ax2 - e.ax1) * h, hy = (e.ay2 - e.ay1) * h;
    double dx = x - (e.ax1 + e.ax2) * 0.5, dy = y - (e.ay1 + e.ay2) * 0.5;
    if (e.aan != 0.0) {
        const double a = e.aan * deg_to_rad, c = std::cos(a), s = std::sin(a);
        // Turns the point by minus the aperture angle, so the shape can be tested along its own
        // axes.
        const double rx = c * dx + s * dy, ry = c * dy - s * dx;
        dx = rx;
        dy = ry;
    }
    if (e.atp == aperture_shape::rectangle) return -hy <= dy && dy <= hy && -hx <= dx && dx <= hx;
    if (std::fabs(hx) < 1e-40 || std::fabs(hy) < 1e-40) return false;
    return (dx / hx) * (dx / hx) + (dy / hy) * (dy / hy) <= 1.0;
}

}  // namespace

int point_in_polygon_aperture(const special_aperture_entry* e, double x, double y)
{
    const double px[4] = {e->ax1, e->ax2, e->avx3, e->avx4};
    const double py[4] = {e->ay1, e->ay2, e->avy3, e->avy4};
    const int corners = e->atp == aperture_shape::triangle ? 3 : 4;
    for (int i = 0; i < corners; ++i) {
        const int a = i, b = (i + 1) % corners;
        // The sign tells the side of the edge and winding which side is inside. A point on an edge
        // gives 0 and counts as inside; the corners must form a convex shape.
        const double edge = (py[b] - py[a]) * (x - px[a]) - (px[b] - px[a]) * (y - py[a]);
        if (e->winding ? edge < 0 : edge > 0) return 0;
    }
    return 1;
}

int check_special_apertures(const surface_record* s, double x, double y)
{
    const special_aperture_entry* list = s->special_apertures;
    const int n = list ? s->numsap : 0;
    // Groups are alternatives, taken in rising order from 0: the first that passes decides. If
    // none does, remembered gives the reason, and an obstruction (2) outranks a missed opening
    // (4).
    int group = 0, remembered = 0;
    for (;;) {
        int v = -1;
        int next_group = -1;
        for (int i = 0; i < n; ++i) {
            const special_aperture_entry& e = list[i];
            const int g = e.agn;
            if (g != group) {
                if (g > group && (next_group < 0 || g < next_group)) next_group = g;
                continue;
            }
            // After an obstruction the rest of the group is ignored. After a missed opening
            // another opening cannot help, but holes and obstructions still count.
            if (!(v <= 0 || (v != 2 && e.aac != action_transmit))) continue;
            // The slight excess lets rim rays through: a width of 10 accepts up to 5.000005.
            if (inside_entry(e, x, y, 0.5000005)) {
                if (e.aac == action_hole) return aperture_hole;
                if (e.aac == action_obstruction) v = 2;
                else if (v == -1) v = 0;
            } else {
                if (e.aac == action_transmit) v = 4;
                else if (v == -1) v = 0;
            }
        }
        if (v == 0) return aperture_pass;
        if (v > 0 && remembered != 2) remembered = v;
        if (next_group < 0) return remembered;
        group = next_group;
    }
}

int check_surface_extent(const surface_record* s, double x, double y)
{
    if (s->apchk) return 0;
    if (!s->special_apertures || s->numsap <= 0)
        return (s->ap > 0 && x * x + y * y > s->ap * s->ap) ? -1 : 0;
    for (int i = 0; i < s->numsap; ++i) {
        const special_aperture_entry& e = s->special_apertures[i];
        if (e.aac != action_transmit) continue;
        // Openings in higher groups are alternatives, so the point is accepted without testing
        // them.
        if (e.agn > 0) return 0;
        if (!inside_entry(e, x, y, 0.5)) return -1;
    }
    return 0;
}
