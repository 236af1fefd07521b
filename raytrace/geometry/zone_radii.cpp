// Zone radii of a rotationally symmetric diffractive surface: the radii where the phase passes
// whole multiples of a phase step, found level by level as the real roots of the phase
// polynomial minus the level.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "lens/command_echo.h"
#include "lens/lens_data.h"
#include "lens/special_data.h"
#include "lens/surface_record.h"
#include "numeric/complex.h"
#include "numeric/status.h"
#include "runtime/command_args.h"
#include "raytrace/evaluation/ray_commands.h"
#include "raytrace/geometry/geometry_commands.h"
#include "raytrace/geometry/manufacturing_lists.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/manufacturing.h"

namespace {

constexpr double tiny = 1e-40;

// The polynomial's value and derivative at u.
void poly_value(const double* c, int n, double u, double* p, double* dp)
{
    *p = 0.0;
    *dp = 0.0;
    // Horner's rule from the highest coefficient down. *dp is updated first because it needs *p as
    // it was before this coefficient enters: for c = {1, 2, 3} and u = 2 the pairs (*p, *dp) run
    // (3, 0), (8, 3), (17, 14).
    for (int k = n - 1; k >= 0; --k) {
        *dp = *dp * u + *p;
        *p = *p * u + c[k];
    }
}

double newton_refine(const double* c, int n, double u)
{
    for (int it = 0; it < 20; ++it) {
        double p, dp;
        poly_value(c, n, u, &p, &dp);
        // At a double root the derivative vanishes; u is then kept as it stands instead of being
        // divided by almost nothing.
        if (std::fabs(dp) < tiny) break;
        const double du = p / dp;
        u -= du;
        if (std::fabs(du) < 1e-12) break;
    }
    return u;
}

// One pass over the levels m = first, first + 1, ... with the given signed step; the real
// non-negative roots are appended to list. 0 or -10.
int zone_pass(const double* c, int n, double level, int first, double u_max,
              std::vector<double>& list, int* levels_used)
{
    if (n < 2) return 0;
    std::vector<complex> a(static_cast<size_t>(n)), roots(static_cast<size_t>(n));
    std::vector<double> shifted(c, c + n);
    for (int m = first;; ++m) {
        // Both passes draw on the same budget through levels_used. The result 1 says that it ran
        // out; the roots found so far stay in list.
        if (*levels_used >= zone_levels_max) return 1;
        ++*levels_used;
        shifted[0] = c[0] - m * level;
        for (int k = 0; k < n; ++k) a[size_t(k)] = complex{shifted[size_t(k)], 0.0};
        for (complex& r : roots) r = complex{-1.0, 1.0};  // not a real root: unwritten
        poly_roots_complex(a.data(), n - 1, roots.data(), 1);
        const complex* found = nullptr;
        // The n - 1 roots are read from slots 1 .. n - 1. The first real, non-negative one decides
        // whether the pass goes on; if it does, the other real roots of the level are taken as
        // well.
        for (int k = 1; k < n && !found; ++k)
            if (roots[size_t(k)].im == 0.0 && roots[size_t(k)].re >= 0.0) found = &roots[size_t(k)];
        if (!found || found->re > u_max) return 0;
        for (int k = 1; k < n; ++k) {
            const complex& r = roots[size_t(k)];
            if (r.im != 0.0 || r.re < 0.0) continue;
            const double u = newton_refine(shifted.data(), n, r.re);
            // A repeated root, such as u = 0 of a phase that starts with u squared, goes in once.
            // The comparison is with the last entry alone.
            if (!list.empty() && std::fabs(u - list.back()) < 1e-8) continue;
            list.push_back(u);
        }
    }
}

void print_unit()
{
    const double u = lens.uni;
    const struct {
        double value;
        const char* name;
    } units[] = {{1, "mm"}, {10, "cm"}, {25.4, "in"}, {0.001, "mu"}, {1000, "m"}};
    // With a tolerance of 1e-40 this is in effect an exact comparison; a factor that is not in the
    // table is printed as a number.
    for (const auto& k : units)
        if (std::fabs(u - k.value) < tiny) {
            print_formatted("%s\n", k.name);
            return;
        }
    print_real(u);
    print_text(" mm/unit\n");
}

}  // namespace

int diffractive_zone_radii(const double* c, int n, int kind, double lambda0, double step,
                           double r_max, std::vector<double>& radii, int* capped)
{
    *capped = 0;
    radii.clear();
    // Kind 2 is a polynomial in r, the other kinds in r squared, so the limit is squared to match.
    // With kind 0, c = {0, 0.0005}, lambda0 = 0.0005, step 1 and r_max = 2, u_max is 4: levels 0
    // to 4 give u = 0 .. 4, level 5 ends the pass, and the radii are 0, 1, 1.414, 1.732 and 2.
    const double u_max = kind == 2 ? r_max : r_max * r_max;
    // The phase may fall from the vertex: the levels then follow it down.
    for (int k = 1; k < n; ++k)
        if (c[k] != 0.0) {
            // The first non-zero coefficient after the constant rules the phase near the vertex:
            // c[1] = -3 turns a step of 1 into -1.
            if (c[k] < 0.0 && step > 0.0) step = -step;
            break;
        }
    try {
        std::vector<double> list;
        list.reserve(50);
        int levels = 0;
        int r = zone_pass(c, n, lambda0 * step, 0, u_max, list, &levels);
        // Levels of the other sign are met when the phase turns back. This pass starts at 1 so
        // that level 0 is not searched twice.
        if (r == 0) r = zone_pass(c, n, -lambda0 * step, 1, u_max, list, &levels);
        *capped = r;
        std::sort(list.begin(), list.end());
        // Newton can leave a root at the vertex slightly below zero, which sqrt would turn into
        // NaN.
        if (kind != 2)
            for (double& u : list) u = u < 0.0 ? 0.0 : std::sqrt(u);
        // Assigned last, so running out of memory in the passes leaves radii empty.
        radii = std::move(list);
    } catch (const std::bad_alloc&) {
        return numeric_status::no_memory;
    }
    return 0;
}

int doe_zone_radii_cmd()
{
    if (const int u = ray_commands_update_lens()) return u;
    const int layout = arg_int(0), s = arg_int(1);
    double step = arg_real(2), r_min = arg_real(3), r_max = arg_real(4);
    if (!geometry_surface_valid(s)) return result_message_in_buffer;
    const surface_record& sr = surfaces[s];
    if (step < tiny) step = 1.0;
    if (r_max < tiny) r_max = sr.ap;
    if (r_max < r_min) std::swap(r_min, r_max);
    const diffractive_record* d = sr.diffractive;
    if (!d || (d->doe != 0 && d->doe != 2 && d->doe != 4) ||
        (d->working_count > 0 && !d->working)) {
        return fail(msg_zone_no_diffractive, s);
    }
    print_message(msg_zone_heading, s);
    print_unit();
    print_message(msg_zone_step);
    echo_double(step);
    print_message(msg_zone_range);
    print_message(msg_zone_from);
    echo_double(r_min);
    print_message(msg_zone_to);
    echo_double_end(r_max);
    print_message(layout == 0 ? msg_zone_layout_single : msg_zone_layout_rows);

    // From micrometres to lens units: dwv = 0.5 with uni = 1 gives 0.0005.
    const double lambda0 = d->dwv * 0.001 / lens.uni;
    std::vector<double> radii;
    int capped = 0;
    if (const int r = diffractive_zone_radii(d->working, d->working_count, d->doe, lambda0, step,
                                             r_max, radii, &capped);
        r != 0)
        return r;
    // The radii ascend, so two scans bound the range. Zones are printed with their index in the
    // whole list, so r_min does not renumber them.
    size_t first = 0;
    while (first < radii.size() && radii[first] < r_min) ++first;
    size_t last = first;  // one past the last listed zone
    while (last < radii.size() && radii[last] <= r_max) ++last;
    if (first == last) {
        print_message(msg_zone_none);
    } else if (layout == 0) {
        for (size_t k = first; k < last; ++k) {
            print_blanks(3);
            print_formatted("%5d", int(k));
            print_blanks(5);
            echo_double_end(radii[k]);
        }
    } else {
        for (size_t k = first; k < last; k += 10) {
            print_formatted("%5d", int(k));
            const size_t end = std::min(last, k + 10);
            for (size_t j = k; j < end; ++j) {
                if (j + 1 == end) echo_double_end(radii[j]);
                else echo_double(radii[j]);
            }
        }
    }
    if (last - first > 1) {
        size_t at = first + 1;
        // Looks for the narrowest zone; on a tie the inner one stays. For 0, 1, 1.414, 1.732, 2
        // the result is at = 4 with a gap of 0.268.
        for (size_t k = first + 2; k < last; ++k)
            if (radii[k] - radii[k - 1] < radii[at] - radii[at - 1]) at = k;
        print_message(msg_zone_gap);
        echo_double(radii[at] - radii[at - 1]);
        print_message(msg_zone_gap_at, int(at));
    }
    if (capped) print_message(msg_zone_levels_capped, zone_levels_max);
    return 0;
}
