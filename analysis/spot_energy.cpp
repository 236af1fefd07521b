#include "analysis/spot_energy.h"

#include "analysis/opd_fit.h"
#include "analysis/spot_compute.h"
#include "analysis/spot_data.h"
#include "analysis/spot_points.h"
#include "analysis/spot_reports.h"
#include "lens/command_echo.h"
#include "lens/condition_records.h"
#include "lens/surface_record.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr int msg_circular = -2471;
constexpr int msg_circular_head = -2472;
constexpr int msg_square = -2584;
constexpr int msg_square_head = -2585;
constexpr int msg_diffraction = -2519;
constexpr int msg_diffraction_head = -2520;
constexpr int msg_centre_note = -2521;
constexpr int msg_centre_centroid = -2522;
constexpr int msg_centre_reference = -2523;
constexpr int msg_centre_best = -2524;
constexpr int msg_centroid_at = -2525;
constexpr int msg_polychromatic = -2563;

bool transmission_weighting() { return lens.spot_setup_record && lens.spot_setup_record->sdde; }

int obtain_spot() { return flag_test(flag::spot_diagram_valid) ? 0 : ensure_spot_diagram(); }

}  // namespace

int geometric_energy_distribution(bool print, int n, bool circular, double s,
                                  std::vector<double>* radii, std::vector<double>* ray_radii,
                                  std::vector<double>* ray_weights)
{
    const int N = spot.ray_count;
    const bool weighted = transmission_weighting();
    // Rays sorted by radius, 1-based with r[0] = 0 and r[N + 1] = r[N].
    std::vector<std::pair<double, double>> rays(N);
    for (int i = 0; i < N; ++i) {
        double x, y;
        spot_ray_point(0, i, &x, &y, s);
        const spot_ray_record& ray = spot.rays[i];
        const double w = weighted ? ray.amplitude * ray.transmission : ray.amplitude;
        rays[i] = {circular ? std::hypot(x, y) : std::max(std::fabs(x), std::fabs(y)), w * w};
    }
    std::sort(rays.begin(), rays.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<double> r(N + 2, 0.0), c(N + 2, 0.0);
    for (int k = 1; k <= N; ++k) {
        r[k] = rays[k - 1].first;
        c[k] = c[k - 1] + rays[k - 1].second;
    }
    r[N + 1] = r[N];
    c[N + 1] = c[N];
    if (ray_radii) ray_radii->assign(r.begin(), r.begin() + N + 1);
    if (ray_weights) ray_weights->assign(c.begin(), c.begin() + N + 1);
    const double W = c[N];
    if (radii) radii->assign(n + 1, 0.0);
    double phi = 0.0;
    int i = 1;
    for (int step = 1; step <= n && N > 0; ++step) {
        phi += 1.0 / n;
        const double T = phi * W;
        double r_lo, c_lo, r_hi, c_hi;
        for (;;) {
            // The tie group of equal radii around position i, from its midpoint below to its
            // midpoint above.
            int j = i < 2 ? 1 : i;
            while (j != N && j > 1 && r[j] - r[j - 1] <= 1e-40) --j;
            r_lo = (r[j - 1] + r[j]) / 2.0;
            c_lo = c[j - 1];
            int k = std::max(i, 1);
            while (k < N && r[k + 1] - r[k] <= 1e-40) ++k;
            r_hi = (r[k] + r[k + 1]) / 2.0;
            c_hi = k >= N ? c[N] : c[k];
            if (c_hi - T < -1e-6 && i < N) ++i;
            else break;
        }
        double radius = std::fabs(c_lo - c_hi) < 1e-40
                            ? r_lo
                            : r_lo + (T - c_lo) * (r_hi - r_lo) / (c_hi - c_lo);
        if (!circular) radius *= 2.0;
        if (print) {
            echo_double(phi);
            echo_double_end(radius);
        }
        if (radii) (*radii)[step] = radius;
    }
    return 0;
}

namespace {
int geometric_energy_cmd_body()
{
    if (const int r = obtain_spot(); r != 0) return r;
    const bool circular = dispatcher.current_command == cmd_geometric_encircled;
    print_message(circular ? msg_circular : msg_square);
    print_newline();
    echo_config_number();
    print_message(circular ? msg_circular_head : msg_square_head);
    print_newline();
    const value_record* a0 =
        dispatcher.arg_count > 0 && dispatcher.arg_list ? dispatcher.arg_list[0] : nullptr;
    const double step = spot_real_argument(0, 0.0);
    int n = 10;
    if (a0 && a0->given > 0 && step > 1e-40) {
        const double v = std::floor(1.0 / step + 0.5);
        if (v > max_energy_steps) {
            return fail(msg_too_many_steps, max_energy_steps);
        }
        n = static_cast<int>(v);
    }
    const double s = spot_real_argument(1, 0.0);
    geometric_energy_distribution(true, n, circular, s, nullptr);
    print_focus_shift(s);
    return 0;
}
}  // namespace

// The work arrays of a large table may not fit: -10, reported, with everything freed.
int geometric_energy_cmd()
{
    try {
        return geometric_energy_cmd_body();
    } catch (const std::bad_alloc&) {
        return fail(-10);
    }
}

int diffraction_encircled_energy(bool print, int centre, double diameter, int n, int k, double x0,
                                 double y0, double s, std::vector<double>* energies)
{
    const double h = diameter / n;
    const int m = n / 2;
    const double half = diameter / 2.0;
    const double x_max = spot.symmetric ? 0.0 : half;
    std::vector<double> ring(m + 2, 0.0);
    double cx = x0, cy = y0;
    if (centre == 2) {
        double sum = 0.0, sx = 0.0, sy = 0.0;
        for (int i = 0;; ++i) {
            const double x = -half + h / 2.0 + i * h;
            if (!(x < x_max)) break;
            for (int j = 0;; ++j) {
                const double y = -half + h / 2.0 + j * h;
                if (!(y < half)) break;
                const double I = spot_point_intensity(k, 0, x + x0, y + y0, s, nullptr);
                sum += I;
                if (!spot.symmetric) sx += (x + x0) * I;
                sy += (y + y0) * I;
            }
        }
        if (!(sum > 0.0)) return msg_dark_square;  // no centroid of nothing
        cx = spot.symmetric ? 0.0 : sx / sum;
        cy = sy / sum;
    }
    double total = 0.0;
    for (int i = 0;; ++i) {
        const double x = -half + h / 2.0 + i * h;
        if (!(x < x_max)) break;
        for (int j = 0;; ++j) {
            const double y = -half + h / 2.0 + j * h;
            if (!(y < half)) break;
            const double I = spot_point_intensity(k, 0, x + cx, y + cy, s, nullptr);
            total += I;
            const double d2 = x * x + y * y;
            if (d2 >= half * half) continue;
            int ring_index = static_cast<int>(std::sqrt(d2) / h);
            // The largest k below m with (k h)^2 < d^2, made exact at the ring edges.
            while (ring_index > 0 && (ring_index * h) * (ring_index * h) >= d2) --ring_index;
            while (ring_index + 1 < m && ((ring_index + 1) * h) * ((ring_index + 1) * h) < d2)
                ++ring_index;
            ring[ring_index + 1] += I;
        }
    }
    if (!(total > 0.0)) return msg_dark_square;
    double F = 1.0;
    if (transmission_weighting()) {
        if (k < spot.wavelength_capacity) {
            F = spot.wavelength_sums[k].mean_t2;
        } else {
            const int count = std::min(lens.numw, spot.wavelength_capacity);
            double sum = 0.0;
            for (int w = 0; w < count; ++w) sum += spot.wavelength_sums[w].mean_t2;
            F = count > 0 ? sum / count : 1.0;
        }
    }
    if (energies) energies->assign(m + 1, 0.0);
    double cumulative = 0.0;
    for (int r = 0; r <= m; ++r) {
        if (r > 0) cumulative += ring[r];
        const double e = r == 0 ? 0.0 : cumulative / total * F;
        if (print) {
            echo_double(r * h);
            print_blanks(2);
            echo_double_end(e);
        }
        if (energies) (*energies)[r] = e;
    }
    if (print && centre == 2) {
        print_message(msg_centroid_at);
        echo_double(cy);
        echo_double_end(cx);
    }
    return 0;
}

namespace {
int diffraction_encircled_energy_cmd_body()
{
    if (const int r = obtain_spot(); r != 0) return r;
    const int centre = int_argument(0, 0);
    bool poly = int_argument(1, 0) == 1;
    const int number = int_argument(2, 0);
    if (poly && lens.numw < 2) poly = false;
    int k = spot.wavelength_capacity;
    if (!poly) {
        k = number == 0 ? spot.reference_wavelength : number - 1;
        if (!spot_wavelength_has_rays(k)) {
            return fail(msg_wavelength_without_rays, number == 0 ? k + 1 : number);
        }
    }
    const double s = spot_real_argument(5, 0.0);
    double y0 = 0.0, x0 = 0.0;
    if (centre == 0) opd_fit_reference_xy(k, &y0, &x0, s);
    double diameter = spot_real_argument(3, 0.0);
    if (diameter <= 0.0) diameter = 5.0 * spot.airy_radius[poly ? spot.reference_wavelength : k];
    int n = int_argument(4, 0);
    if (n < 4) n = 24;
    if (n % 2 != 0) ++n;
    if (n > max_energy_samples) {
        return fail(msg_too_many_samples, max_energy_samples);
    }
    if (!(diameter > 0.0)) {
        return fail(msg_dark_square);
    }
    print_message(msg_diffraction);
    print_newline();
    if (poly) print_message(msg_polychromatic);
    else echo_message_n(k + 1);
    print_newline();
    echo_config_number();
    print_message(msg_diffraction_head);
    print_newline();
    if (const int r =
            diffraction_encircled_energy(true, centre, diameter, n, k, x0, y0, s, nullptr);
        r != 0) {
        return fail(r);
    }
    print_focus_shift(s);
    print_message(msg_centre_note);
    print_message(centre == 0 ? msg_centre_best
                              : (centre == 1 ? msg_centre_reference : msg_centre_centroid));
    print_newline();
    return 0;
}
}  // namespace

// The work arrays of a large table may not fit: -10, reported, with everything freed.
int diffraction_encircled_energy_cmd()
{
    try {
        return diffraction_encircled_energy_cmd_body();
    } catch (const std::bad_alloc&) {
        return fail(-10);
    }
}
