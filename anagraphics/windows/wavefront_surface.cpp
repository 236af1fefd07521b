// The wavefront surface picture: an oblique stack of wavefront profiles along pupil lines,
// each sample a ray traced through the pupil, hidden parts removed by a floating horizon.
#include <algorithm>
#include <cmath>
#include <vector>

#include "anagraphics/floating_horizon.h"
#include "anagraphics/label_block.h"
#include "anagraphics/plot_helpers.h"
#include "anagraphics/windows/spread_function.h"
#include "anagraphics/wavefront_grid.h"
#include "anagraphics/windows/wavefront_window.h"
#include "anagraphics/window_frame.h"
#include "analysis/opd_fit.h"
#include "analysis/pupil_rays.h"
#include "analysis/spot_data.h"
#include "analysis/spot_points.h"
#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "output/graphics_context.h"
#include "raytrace/ray_record.h"
#include "raytrace/trace_drivers.h"
#include "runtime/command_args.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/result_codes.h"
#include "messages/analysis_windows.h"
#include "messages/spot_reports.h"

namespace {

// Draws the wavefront of one wavelength as a stack of n + 1 profiles of n + 1 traced rays, set
// back line by line. The reference point is fixed first, then the height scale, by default from
// rays already in the spot diagram. Fresh rays are then traced through the pupil and compared with
// that same reference, and their values are resampled and drawn against a shared horizon, so the
// lines must be drawn in order. A failure while sampling or drawing is kept until the picture is
// finished.
constexpr double no_data = 1e20;

// The pupil of the image-space sampling (`sdis`): the reference sphere's vignetted pupil, found
// with text output off and the entrance-pupil aiming on; both are put back when it goes.
struct image_space_pupil {
    // When this is false the constructor changes no setting, the saved values below mean nothing
    // and the destructor leaves everything alone.
    bool on = false;
    int result = 0;
    double yc = 0, xc = 0, H = 1, height = 0, width = 0;
    uint8_t saved_epxy = 0;
    int saved_output = 1;
    explicit image_space_pupil(int w)
    {
        on = lens.spot_setup_record && lens.spot_setup_record->sdis;
        if (!on) return;
        // Both settings are saved and switched before pupil_limits runs, and stay switched while
        // the picture's rays are traced.
        saved_epxy = lens.epxy;
        lens.epxy = 1;
        saved_output = preference_flag(PREF_OUTPUT_SWITCH);
        preference_set_flag(PREF_OUTPUT_SWITCH, 0);
        result = pupil_limits(w, &yc, &xc, &H, &height, &width);
    }
    ~image_space_pupil()
    {
        if (!on) return;
        lens.epxy = saved_epxy;
        preference_set_flag(PREF_OUTPUT_SWITCH, saved_output);
    }
    // A copy would put the settings back a second time when it went, perhaps over later changes.
    image_space_pupil(const image_space_pupil&) = delete;
    image_space_pupil& operator=(const image_space_pupil&) = delete;
};

// The wavefront of one traced ray about the reference (lens units, piston not removed).
double traced_wavefront(const ray_record& ray, const wavefront_reference& ref)
{
    const ray_record& c = reference_ray;
    if (lens.afo)
        return ref.ni * ((c.x - ray.x) * ref.x + (c.y - ray.y) * ref.y + (c.z - ray.z) * ref.f) +
               ray.opd;
    if (!ref.sphere)
        return ref.ni * ((c.k - ray.k) * ref.x + (c.l - ray.l) * ref.y + (c.m - ray.m) * ref.f) +
               ray.opd;
    // the ray's point on the reference sphere about the image point, on the side of R, from
    // the sphere's pole on the reference ray
    const double R = c.ref_radius;
    const double dx = ray.x - c.x, dy = ray.y - c.y, dz = ray.z - c.z;
    // The distance t along the ray solves t*t + 2*b*t + |d|^2 - R^2 = 0, with d the offset from
    // the centre and the direction of unit length.
    const double b = dx * ray.k + dy * ray.l + dz * ray.m;
    const double disc = b * b - (dx * dx + dy * dy + dz * dz - R * R);
    // The sign of R picks the root. For the reference ray itself, with d = 0 and R = 100, t is
    // -100 and px, py and pz come out 0, as they do for R = -100. A ray that misses the sphere has
    // a negative disc, taken as 0, which gives its point nearest the centre instead of NaN.
    const double t = -b - (R >= 0 ? 1 : -1) * std::sqrt(std::max(disc, 0.0));
    const double px = dx + t * ray.k + R * c.k, py = dy + t * ray.l + R * c.l,
                 pz = dz + t * ray.m + R * c.m;
    double v = ref.q * ref.ni * (ref.y * py + ref.x * px) + ray.opd;
    if (std::fabs(ref.C) > 1e-40) v += ref.C * (px * px + py * py + pz * pz);
    return v;
}

}  // namespace

int wavefront_surface_picture()
{
    if (const int r = analysis_window_target(); r != 0) return r;
    int w = spot.reference_wavelength;
    if (const int n3 = arg_integer(3); n3 > 0) {
        // The range test comes first, so the ray lookup is not made with an index beyond the
        // capacity.
        if (n3 - 1 >= spot.wavelength_capacity || !spot_wavelength_has_rays(n3 - 1))
            return fail(msg_wavelength_no_rays, n3);
        w = n3 - 1;
    }
    const int mode = arg_integer(1), direction = arg_integer(2);
    if (lens.afo && mode == 1) return fail(msg_afocal_best_focus);
    int n = arg_integer(6);
    if (n % 2 != 0) ++n;
    if (n > max_spread_profiles) {
        show_error(msg_profiles_capped, arg_integer(6), max_spread_profiles);
        n = max_spread_profiles;
    }
    n = std::max(n, 2);
    // The step between plotted points. A profile has 4n steps, so it is 20480 wide whatever n is;
    // for n = 32 the step is 160.
    const double D = 5120.0 / n;

    // the reference point
    double rx = 0, ry = 0, f = frame_dz(arg_double(5));
    // Mode 1 lets the fit move the focus as well. Otherwise the focus stays as given and the fit
    // finds x and y, which mode 2 then replaces by zero.
    if (mode == 1) {
        opd_fit_reference_xyz(w, &ry, &rx, &f);
    } else {
        opd_fit_reference_xy(w, &ry, &rx, f);
        if (mode == 2) rx = ry = 0;
    }
    // Stretches the sampled coordinates along the narrower pupil direction, so that its profiles
    // come out shorter. For q = 0.5, X is 2 and the sample at u = 0.75 falls at 1.5, outside the
    // pupil. Within 10 % of 1 no stretch is made.
    double X = 1, Y = 1, q = 1;
    if (wavefront_pupil_aspect(w, &q) && std::fabs(q - 1) > 0.1) {
        if (q <= 1) X = 1 / q;
        else Y = q;
    }
    const wavefront_reference ref = wavefront_reference_at(w, rx, ry, f);
    const double s = wavefront_display_factor(w);

    // the height scale: the peak-to-valley of the spot rays unless one is given
    double h = arg_double(4);
    if (std::fabs(h) <= 1e-40) {
        double lo = 1e20, hi = -1e20;
        const int first = spot_block_start(w), count = spot.rays_per_wavelength[w];
        for (int i = first; i < first + count; ++i) {
            const double v = wavefront_value(spot.rays[i], ref);
            lo = std::min(lo, v), hi = std::max(hi, v);
        }
        wavefront_zero_rule(&lo, &hi);
        // With no rays lo stays above hi and the height is 0, which the next test raises to 1e-40.
        h = hi >= lo ? (hi - lo) * s : 0.0;
    }
    if (!std::isfinite(h) || std::fabs(h) < 1e-40) h = 1e-40;
    graphics_pref_set("Graphics_current_scale", h);
    analysis_label_block(heading_dz(f), ref.y, ref.x, h, w);

    // Lives to the end of the function, so the settings are put back on both returns below.
    const image_space_pupil pupil(w);
    set_aspect_world_window(-1500, 32220, -2500, 24000, 0);
    gr_pen(-1);
    if (graphics_pref_on("Graphics_axes")) {
        relief_marks(8000, h, 5, direction == 0 ? "Y" : "X");
        gr_pen(-1);
    }

    ray_record start = reference_ray;
    start.wvn = w;
    // Cleared so that an error found after tracing belongs to the sample's own ray.
    start.err = 0;
    start.mode = trace_mode::spot;
    // the sample of pupil point (x, y); no_data where no ray gets through
    auto sample = [&](double x, double y, double ux, double uy) {
        ray_record ray = start;
        if (!pupil.on) {
            if (x * x + y * y >= 1) return no_data;
            ray.fx = x, ray.fy = y;
        } else {
            // Looser than the unit circle, since the aimed coordinates found below make the final
            // cut, except when raim is 2.
            if (ux * ux + uy * uy >= 1.1) return no_data;
            double fy = 0, fx = 0, g = 1;
            trace_pupil_ray(w, pupil.yc + pupil.H * y, pupil.xc + pupil.H * x, pupil.yc, pupil.xc,
                            pupil.H, &fy, &fx, &g);
            if (lens.raim != 2 && fx * fx + fy * fy > 1) return no_data;
            ray.fx = fx, ray.fy = fy;
        }
        trace_ray_to_image(&ray);
        if (ray.err != 0) return no_data;
        // Scaled to the display unit like h, with the piston taken off.
        return s * (traced_wavefront(ray, ref) - ref.piston);
    };

    // The last profile starts at point 2n and ends at 6n, which must stay below this size: 192 of
    // 222 for n = 32.
    floating_horizon horizon((n + 5) * 6);
    std::vector<double> values(std::size_t(n + 1)), line(std::size_t(4 * (n + 5)));
    // A quarter of the sample step 2 / n, as four points are drawn per step, stretched with the
    // coordinate that runs along the line.
    const double a = 0.5 / n * (direction == 0 ? Y : X);
    int pending = pupil.result;
    for (int r = 0; r <= n; ++r) {
        // t runs from 1 to -1 and the base line b rises from 0 to 14000.
        const double t = 1.0 - 2.0 * r / n, b = (1 - t) * 7000;
        for (int k = 0; k <= n; ++k) {
            const double u = -1.0 + 2.0 * k / n;
            values[std::size_t(k)] =
                direction == 0 ? sample(X * t, Y * u, t, u) : sample(X * u, -Y * t, u, -t);
        }
        // each run of samples with data resampled, 4 points per sample step
        std::fill(line.begin(), line.end(), no_data);
        // Runs are resampled one by one so that the curve is not carried across a gap. Sample p
        // lands at line[4 * p].
        for (int p = 0; p <= n;) {
            if (values[std::size_t(p)] >= no_data) {
                ++p;
                continue;
            }
            int e = p;
            while (e <= n && values[std::size_t(e)] < no_data) ++e;
            const int rc = draw_sampled_curve(e - p, -1.0 + 2.0 * p / n, a, 4, 2 * h, 2, 0,
                                              &values[std::size_t(p)], &line[std::size_t(4 * p)]);
            if (rc < 0) pending = rc;
            p = e;
        }
        for (double& v : line)
            if (v >= no_data) v = 0;  // no data lies on the base
        const int points = 4 * n + 1;
        horizon_curve(horizon, 2 * r, points, line.data(), D, b, curve_start::hidden);
        // Sets the horizon to this line's base from its last point on. The next line reaches two
        // points further right and must find a height there. b is at most 14000 and fits the
        // 16-bit heights.
        for (std::size_t c = std::size_t(2 * r + points - 1); c < horizon.heights.size(); ++c)
            horizon.heights[c] = std::int16_t(b);
        gr_draw((2 * r + points - 1) * D, b);
    }
    gr_update(0);
    if (pending != 0) return result_is_reported(pending) ? pending : fail(pending);
    return 0;
}
