#include "analysis/spot_energy.h"

#include "analysis/opd_fit.h"
#include "analysis/spot_compute.h"
#include "analysis/spot_data.h"
#include "analysis/spot_points.h"
#include "analysis/spot_reports.h"
#include "lens/command_echo.h"
#include "lens/condition_records.h"
#include "lens/surface_record.h"
#include "raytrace/ray_record.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/runtime_tables.h"
#include "messages/spot_energy.h"
#include "messages/spot_reports.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

namespace {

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
            return fail(msg_table_rows, max_energy_steps);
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
        return fail(msg_no_memory);
    }
}

namespace {

double wavelength_um(int k) { return wavelengths ? wavelengths[k].wavelength : 0.58756; }

// The distance at which the point intensity of wavelength k repeats itself in x and y at focus
// shift s: its rays lie on a lattice of the pupil, so it is periodic in the frequency of one
// lattice step (the grid's steps across its extent over the cut-off of that extent). Huge for a
// grid of one row or column or the rings of the wide-angle aiming, which repeat nowhere.
void image_period(int k, double s, double* px, double* py)
{
    constexpr double huge = 1e30;
    *px = *py = huge;
    if (lens.xarm || !(spot.aperture_divisions > 0.0)) return;
    const int D = static_cast<int>(1.0 / (spot.grid_unit * spot.aperture_divisions) + 0.5);
    const double S = 2.0 * D * spot.grid_unit;
    // Per lens unit of the image in a focal system, per radian in an afocal one.
    const double u = lens.afo ? 1.0 : lens.uni;
    double stretch = 1.0;  // the sphere moved with the focus spreads the image
    const double R = reference_ray.ref_radius, M = reference_ray.m;
    if (lens.wrsp && !lens.afo && std::fabs(M) > 1e-40 && std::fabs(R) > 1e-40)
        stretch = std::fabs((R + s / M) / R);
    const auto period = [&](double half_width, double cutoff) {
        const double steps = 2.0 * half_width / S;
        return steps > 0.5 && cutoff > 1e-40 ? stretch * steps / (cutoff * u) : huge;
    };
    *px = period(spot.pupil_half_width_x[k], spot.grid_cutoff_x[k]);
    *py = period(spot.pupil_half_width_y[k], spot.grid_cutoff_y[k]);
}

// The energy of wavelength k's point intensity over the whole image plane, in the units of
// an intensity times an area: over one period cell the intensity of rays on a lattice
// averages the sum of their squared amplitudes over the normalising square of their sum
// (Parseval), whatever the aberration. The amplitudes without their transmission, so that a
// fraction of it counts what the diffraction efficiencies take away.
double pupil_energy(int k, double s)
{
    if (!spot_wavelength_has_rays(k)) return 0.0;
    double W = 0.0;
    spot_point_intensity_wavelength(k, 0, 0.0, 0.0, s, &W, nullptr);
    if (!(W > 0.0)) return 0.0;
    double a2 = 0.0;
    const int first = spot_block_start(k), last = first + spot.rays_per_wavelength[k];
    for (int i = first; i < last; ++i) a2 += spot.rays[i].amplitude * spot.rays[i].amplitude;
    if (spot.symmetric) a2 *= 2.0;
    double px, py;
    image_period(k, s, &px, &py);
    return px * py * a2 / W;
}

// The wavelengths whose point intensities make up index k's (all of positive weight for the
// polychromatic index), each with the factor it enters with.
std::vector<std::pair<int, double>> intensity_parts(int k, double s)
{
    std::vector<std::pair<int, double>> parts;
    if (k < spot.wavelength_capacity) {
        parts.emplace_back(k, 1.0);
        return parts;
    }
    const int n = std::min(lens.numw, spot.wavelength_capacity);
    for (int w = 0; w < n && wavelengths; ++w) {
        if (!(wavelengths[w].weight > 0.0) || !spot_wavelength_has_rays(w)) continue;
        double W = 0.0;
        spot_point_intensity_wavelength(w, 0, 0.0, 0.0, s, &W, nullptr);
        const double lambda = wavelength_um(w);
        parts.emplace_back(w, W / (lambda * lambda));
    }
    return parts;
}

// The area of the rectangle [0, X] x [0, Y] inside the circle of radius R about the origin,
// signed: negative for a side of negative length.
double quadrant_area(double X, double Y, double R)
{
    const double sign = (X < 0.0) != (Y < 0.0) ? -1.0 : 1.0;
    X = std::fabs(X);
    Y = std::fabs(Y);
    if (X * X + Y * Y <= R * R) return sign * X * Y;
    // the area under the circle from 0 to x
    const auto under = [R](double x) {
        return 0.5 * (x * std::sqrt(std::max(R * R - x * x, 0.0)) + R * R * std::asin(x / R));
    };
    const double xc = std::min(X, R);
    const double xs = Y < R ? std::sqrt(R * R - Y * Y) : 0.0;  // where the circle is Y high
    return sign * (xs * Y + under(xc) - under(xs));
}

// The area of the cell [x0, x1] x [y0, y1] inside the circle of radius R about the origin.
double cell_area_inside(double x0, double x1, double y0, double y1, double R)
{
    return quadrant_area(x1, y1, R) - quadrant_area(x0, y1, R) - quadrant_area(x1, y0, R) +
           quadrant_area(x0, y0, R);
}

}  // namespace

int diffraction_encircled_energy(const diffraction_energy_request& request,
                                 std::vector<double>* energies)
{
    return diffraction_encircled_energy_fit(request, energies, nullptr);
}

int diffraction_encircled_energy_fit(const diffraction_energy_request& request,
                                     std::vector<double>* energies, energy_square_fit* fit)
{
    const bool print = request.print;
    const int centre = request.centre, n = request.n, k = request.k;
    const double diameter = request.diameter, x0 = request.x0, y0 = request.y0, s = request.s;
    const double h = diameter / n;
    const int m = n / 2;
    const double half = diameter / 2.0;
    const double x_max = spot.symmetric ? 0.0 : half;
    // Each sample stands for its cell, whose intensity it is: the energy within a circle is
    // that of the cells' areas inside it, so that the circles near the centre, which cross
    // few cells, are not counted by the cells' centres. full[k] the cells wholly inside
    // circle k first, part[k] the parts of the cells that circle k crosses.
    std::vector<double> full(m + 2, 0.0), part(m + 2, 0.0);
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
            const double x0c = x - h / 2.0, x1c = x + h / 2.0, y0c = y - h / 2.0, y1c = y + h / 2.0;
            const double nx = x0c > 0.0 ? x0c : (x1c < 0.0 ? -x1c : 0.0);
            const double ny = y0c > 0.0 ? y0c : (y1c < 0.0 ? -y1c : 0.0);
            const double fx = std::max(std::fabs(x0c), std::fabs(x1c));
            const double fy = std::max(std::fabs(y0c), std::fabs(y1c));
            const double nearest = std::hypot(nx, ny), farthest = std::hypot(fx, fy);
            // the circles from the first beyond the cell's nearest point
            int r = std::max(1, static_cast<int>(std::floor(nearest / h)) + 1);
            for (; r <= m && r * h < farthest; ++r)
                part[r] += I * cell_area_inside(x0c, x1c, y0c, y1c, r * h) / (h * h);
            if (r <= m) full[r] += I;
        }
    }
    if (!(total > 0.0)) return msg_dark_square;
    // The fractions are of all the energy of the image: each sample stands for its cell (a
    // symmetric spot's sampled half for its mirror image too). Without a lattice to sum over,
    // of the energy inside the square.
    const std::vector<std::pair<int, double>> parts = intensity_parts(k, s);
    double energy = 0.0, factors = 0.0, px = 1e30, py = 1e30;
    for (const auto& [w, f] : parts) {
        energy += f * pupil_energy(w, s);
        factors += f;
        double qx, qy;
        image_period(w, s, &qx, &qy);
        px = std::min(px, qx);
        py = std::min(py, qy);
    }
    const double cell = h * h * (spot.symmetric ? 2.0 : 1.0);
    if (factors > 0.0) energy /= factors;
    const bool lattice = energy > 0.0 && px < 1e30 && py < 1e30;
    double F = 1.0;  // the mean transmission of the rays, which the lattice's energy holds
    if (!lattice && transmission_weighting()) {
        if (k < spot.wavelength_capacity) {
            F = spot.wavelength_sums[k].mean_t2;
        } else {
            const int count = std::min(lens.numw, spot.wavelength_capacity);
            double sum = 0.0;
            for (int w = 0; w < count; ++w) sum += spot.wavelength_sums[w].mean_t2;
            F = count > 0 ? sum / count : 1.0;
        }
    }
    const double norm = lattice ? energy / cell : (F > 0.0 ? total / F : total);
    if (fit) {
        fit->held = total / norm;
        fit->period = std::min(px, py);
        fit->centre_x = cx;
        fit->centre_y = cy;
    }
    if (energies) energies->assign(m + 1, 0.0);
    double cumulative = 0.0;
    for (int r = 0; r <= m; ++r) {
        if (r > 0) cumulative += full[r];
        const double e = r == 0 ? 0.0 : (cumulative + part[r]) / norm;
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

double spot_energy_diameter(int k, double cx, double cy, double s)
{
    const bool all = k >= spot.wavelength_capacity;
    const int first = all ? 0 : spot_block_start(k);
    const int last = all ? spot.ray_count : first + spot.rays_per_wavelength[k];
    double reach = 0.0;
    for (int i = first; i < last; ++i) {
        if (!(spot.rays[i].amplitude > 0.0)) continue;
        double x, y;
        spot_ray_point(spot_point_reference, i, &x, &y, s);
        reach = std::max({reach, std::fabs(y - cy), std::fabs(x - cx),
                          spot.symmetric ? std::fabs(x + cx) : 0.0});
    }
    const int w = all ? spot.reference_wavelength : k;
    return 2.0 * reach + 5.0 * spot.airy_radius[w];
}

namespace {

// Rounds v up to three significant digits.
double round_up_3(double v)
{
    if (!(v > 0.0)) return v;
    const double unit = std::pow(10.0, std::floor(std::log10(v)) - 2.0);
    return std::ceil(v / unit - 1e-9) * unit;
}

// The line under the table when the square does not reach round the spot, or when the images
// of the ray grid lie so near that its rays sample the wavefront too coarsely: the square,
// samples and grid that would hold the spot, with a tenth to spare.
void print_square_advice(const energy_square_fit& fit, double diameter, int n, int k, double s)
{
    const double needed = spot_energy_diameter(k, fit.centre_x, fit.centre_y, s);
    const bool square_short = diameter < needed * (1.0 - 1e-9);
    const double wanted = square_short ? round_up_3(1.1 * needed) : diameter;
    // The images of the grid half a square and more beyond the square.
    const bool grid_short = fit.period < 1.5 * std::max(diameter, needed);
    if (!square_short && !grid_short) return;
    int samples = n;
    if (square_short) {
        // The spacing the default square has, a fifth of an Airy radius or finer.
        const int w = k >= spot.wavelength_capacity ? spot.reference_wavelength : k;
        const double airy = spot.airy_radius[w];
        const double most = airy > 0.0 ? std::ceil(wanted / (0.2 * airy)) : n;
        samples = std::max(n, static_cast<int>(std::min<double>(most, max_energy_samples)));
        if (samples % 2 != 0) ++samples;
        samples = std::min(samples, max_energy_samples);
    }
    double divisions = spot.aperture_divisions;
    if (grid_short || fit.period < 1.5 * wanted)
        divisions = std::ceil(divisions * 1.5 * wanted / fit.period) + 1.0;
    print_message(msg_square_short, fit.held, fit.period, wanted, samples, divisions);
    print_newline();
}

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
            return fail(msg_wavelength_no_rays, number == 0 ? k + 1 : number);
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
        return fail(msg_spot_energy_too_many_samples, max_energy_samples);
    }
    if (!(diameter > 0.0)) {
        return fail(msg_dark_square);
    }
    print_message(msg_spot_energy_diffraction);
    print_newline();
    if (poly) print_message(msg_polychromatic);
    else echo_message_n(k + 1);
    print_newline();
    echo_config_number();
    print_message(msg_diffraction_head);
    print_newline();
    energy_square_fit fit;
    const diffraction_energy_request request{.print = true,
                                             .centre = centre,
                                             .diameter = diameter,
                                             .n = n,
                                             .k = k,
                                             .x0 = x0,
                                             .y0 = y0,
                                             .s = s};
    if (const int r = diffraction_encircled_energy_fit(request, nullptr, &fit); r != 0) {
        return fail(r);
    }
    print_square_advice(fit, diameter, n, k, s);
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
        return fail(msg_no_memory);
    }
}
