/*
 * Divides the light that arrives at a field point by the light that arrives on axis, and prints
 * the quotient as a percentage for one field point or a scan. The dispatcher turns two switches
 * into a concrete command, whose body reads its settings and calls the ratio or the scan. Both run
 * the axial pass first, because it supplies the sphere radius and the pupil radii that the grid's
 * field pass reuses. The passes steer the trace through globals: the trr_ request, the reference
 * ray and a few lens switches, which are saved, changed and put back around the work. A changed
 * request takes effect at the next retrace_stored_ray.
 */
#include "analysis/relative_illumination.h"

#include "analysis/psf_commands.h"
#include "analysis/psf_fft.h"
#include "analysis/pupil_rays.h"
#include "analysis/spot_data.h"
#include "analysis/spot_points.h"
#include "analysis/user_stop.h"
#include "lens/command_echo.h"
#include "lens/condition_records.h"
#include "lens/surface_record.h"
#include "numeric/memory.h"
#include "numeric/rotation.h"
#include "numeric/thread_pool.h"
#include "raytrace/batch_trace.h"
#include "raytrace/evaluation/aiming.h"
#include "raytrace/image_eval.h"
#include "raytrace/ray_record.h"
#include "raytrace/ray_start.h"
#include "raytrace/trace_drivers.h"
#include "runtime/command_args.h"
#include "runtime/command_record.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/result_codes.h"
#include "runtime/text_output.h"
#include "messages/psf.h"
#include "messages/runtime_tables.h"
#include "messages/spot.h"
#include "messages/spot_reports.h"
#include "defs/psf.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <vector>

namespace {

// Without a wavelength table each wavelength counts with weight 1.
double weight_of(int w) { return wavelengths ? wavelengths[w].weight : 1.0; }
// Index w is taken whatever its weight, and poly adds the wavelengths of positive weight. The sums
// still multiply by the weight; with a single wavelength a nonzero weight is a factor of both
// passes and cancels in the ratio.
bool takes(int i, int poly, int w) { return i == w || (poly && weight_of(i) > 0.0); }

// The reference-ray request, kept while the axial reference ray is traced.
struct request {
    double fbx, fby, fbz, fxrf, fyrf;
    int32_t fds, fpt;
    static request now()
    {
        return {trr_fbx, trr_fby, trr_fbz, trr_fxrf, trr_fyrf, trr_fds, trr_fpt};
    }
    // Writes the request back but does not trace: reference_ray still belongs to the old request
    // until retrace_stored_ray runs.
    void restore() const
    {
        trr_fbx = fbx, trr_fby = fby, trr_fbz = fbz, trr_fxrf = fxrf, trr_fyrf = fyrf;
        trr_fds = fds, trr_fpt = fpt;
    }
    // A value-initialised request has all seven fields zero, which is the axial field point.
    static void zero() { request{}.restore(); }
};

// Aperture checking off and the text output silent for the computation.
struct quiet_trace {
    // The member initialisers run before the constructor body, so the old values are saved before
    // they are overwritten. The destructor puts them back on each way out of the scope.
    uint8_t apck = lens.apck;
    int output = output_prefs.output_switch;
    quiet_trace()
    {
        lens.apck = 0;
        output_prefs.output_switch = 0;
    }
    ~quiet_trace()
    {
        lens.apck = apck;
        output_prefs.output_switch = output;
    }
};

// A curved image surface is always evaluated in the reference ray's image frame here, so that
// the grid and the edge rays measure the light falling on the surface itself: the frame is
// switched on for the computation when the lens does not already use it, and afterwards
// switched back with the reference ray traced again as the lens had it.
struct image_frame_on {
    // Fixed at construction, before evza changes, so the destructor undoes just what the
    // constructor did. With a plane image, an afocal lens or evza already set, the object does
    // nothing.
    const bool switched =
        surfaces[lens.imsnbr].srftyp > surface_type::plane && !lens.afo && !lens.evza;
    image_frame_on()
    {
        if (!switched) return;
        lens.evza = 1;
        lens.curved_image_eval = 1;
    }
    ~image_frame_on()
    {
        if (!switched) return;
        lens.evza = 0;
        lens.curved_image_eval = 0;
        // This traces whatever request is stored at that moment, so the caller's own request has
        // to be back in the trr_ globals before the object dies.
        retrace_stored_ray();
    }
    // A copy would switch the frame off and retrace a second time when it was destroyed.
    image_frame_on(const image_frame_on&) = delete;
    image_frame_on& operator=(const image_frame_on&) = delete;
};

ray_record ray_at(int w, double fy, double fx) { return psf_field_ray(w, fy, fx); }

// A ray counts as light if it ended without error and got at least as far as the image surface.
bool reaches_image(const ray_record& r) { return r.err == 0 && r.sfc >= lens.imsnbr; }

}  // namespace

// For each wavelength, lays a square grid over the pupil, converts each grid point to pupil
// coordinates with trace_pupil_ray, traces that ray and adds the weight for each one that arrives.
// The spacing must match between the passes, so the axial call has to come first with the same
// radii array. The reference ray must already be that of the field point.
double pupil_grid_light(double D, int poly, int w, int axial_pass, double* radii, user_stop* stop)
{
    const uint8_t epxy = lens.epxy;
    lens.epxy = 1;
    // A symmetric lens at fbx = 0 needs only half of the columns, and the return value doubles the
    // sum. This keeps it comparable with a pass at fbx != 0, which traces the full grid.
    const bool symmetric = lens.lensym && reference_ray.fbx == 0.0;
    const double q = spot.grid_unit > 0.0 ? spot.grid_unit : 1.0 / pupil_grid_units;
    double sum = 0.0;
    struct point {
        double y, x;
    };
    std::vector<point> points;
    std::vector<uint8_t> reached;
    for (int i = 0; i < lens.numw; ++i) {
        if (!takes(i, poly, w)) continue;
        double yc = 0.0, xc = 0.0, r = 0.0, height = 0.0, width = 0.0;
        const int status = pupil_limits(i, &yc, &xc, &r, &height, &width);
        if (status != 0) continue;
        // A field pupil smaller than the axial one keeps the axial radius and divisions; its
        // missing rays then lower the count, which is the effect to be measured.
        double rho = radii[i], divisions = D;
        if (axial_pass) {
            radii[i] = rho = r;
        } else if (r > radii[i] && radii[i] > 0.0) {
            // A larger pupil takes whole multiples of the axial radius: the cells stay the same.
            const double m = std::ceil(r / radii[i]);
            // With an axial radius of 1.0 and r = 1.3, m is 2: rho becomes 2.0 and D = 32 becomes
            // 64, so rho / divisions stays 1/32 and one ray stands for the same area as on axis.
            rho = m * radii[i];
            divisions = m * D;
        }
        // the spot diagram's square grid, out to the rim
        const spot_grid_layout grid = spot_grid(divisions);
        const int s = grid.s, rows = grid.rows(), columns = grid.columns(symmetric);
        points.clear();
        for (int a = 0; a < rows; ++a) {
            const int gy = grid.c0 + 2 * s * a;
            for (int b = 0; b < columns; ++b) {
                const int gx = grid.first_column(symmetric) + 2 * s * b;
                // The limit 1.1 applies to the squared radius, so points up to about 1.05 rho are
                // kept. The surplus just outside the rim is left for the trace to accept or
                // reject.
                if ((double(gy) * gy + double(gx) * gx) * q * q >= 1.1) continue;
                points.push_back({gy * q * rho + yc, gx * q * rho + xc});
            }
        }
        // One byte for each point: the threads write to different elements and need no lock, which
        // the packed bits of a vector<bool> would not allow.
        reached.assign(points.size(), 0);
        // Aiming on the unvignetted pupil maps the whole square of pupil coordinates into it.
        const bool square = lens.raim == aim_mode::pupil_bounds;
        const int count = static_cast<int>(points.size());
        constexpr int chunk = 64;
        // blocks of rays, so that a large grid stops soon after the user asks
        constexpr int block = 1 << 15;
        for (int first = 0; first < count; first += block) {
            const int end = std::min(count, first + block);
            // The number of chunks is rounded up, and the inner loop is cut at end: 130 points
            // make three chunks of 64, 64 and 2.
            parallel_for((end - first + chunk - 1) / chunk, single_ray_thread_count(), [&](int k) {
                for (int j = first + k * chunk; j < std::min(end, first + (k + 1) * chunk); ++j) {
                    double fy = 0.0, fx = 0.0, g = 1.0;
                    if (trace_pupil_ray(i, points[j].y, points[j].x, yc, xc, rho, &fy, &fx, &g) !=
                        0)
                        continue;
                    // Coordinates outside the unit circle lie beyond the pupil and are not
                    // counted, unless the aiming mode makes the whole square valid.
                    if (!square && fy * fy + fx * fx > 1.0) continue;
                    reached[j] = reaches_image(ray_at(i, fy, fx)) ? 1 : 0;
                }
            });
            // The break leaves the block loop only. The hits found so far are still added below,
            // and the test after that leaves the wavelength loop, so lens.epxy is restored after a
            // stop as well.
            if (stop && stop->requested()) break;
        }
        const double g = weight_of(i);
        for (uint8_t hit : reached)
            if (hit) sum += g;
        if (stop && stop->stopped()) break;
    }
    lens.epxy = epxy;
    return symmetric ? 2.0 * sum : sum;
}

namespace {

// The image-space frame of the edge rays: the rotation that turns the axis into the
// reference ray's direction, the reference image point in it and the sphere's curvature.
struct edge_frame {
    double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    bool rotated = false;
    double X0 = 0.0, Y0 = 0.0, c = 0.0;
    void rotate(const double* v, double* out) const
    {
        // Until rotated is set, vectors pass through unchanged, as for a reference ray that
        // already runs along the axis.
        if (rotated) mat3_mul_vec(v, m, out);
        else std::copy(v, v + 3, out);
    }
};

edge_frame edge_frame_now()
{
    edge_frame f;
    double k = reference_ray.k, l = reference_ray.l, n = reference_ray.m;
    const double len2 = k * k + l * l + n * n;
    // The stored direction may have a length other than 1, while the rotation is built from a unit
    // vector, so it is normalised first.
    if (len2 > 0.0 && len2 != 1.0) {
        const double s = 1.0 / std::sqrt(len2);
        k *= s, l *= s, n *= s;
    }
    if (std::fabs(n - 1.0) >= 1e-40) f.rotated = rotation_from_direction(k, l, n, f.m) != 0;
    const double p[3] = {reference_ray.x, reference_ray.y, reference_ray.z};
    double q[3];
    f.rotate(p, q);
    f.X0 = q[0];
    f.Y0 = q[1];
    const double R = reference_ray.ref_radius;
    // A radius of practically zero gives curvature 0, which removes the correction terms from the
    // edge-ray measure instead of dividing by zero.
    f.c = std::fabs(R) < 1e-40 ? 0.0 : 1.0 / std::fabs(R);
    return f;
}

// The edge of the beam along fy (axis 0) or fx (axis 1) from a passing start, outwards in
// direction dir: steps of 0.1, 0.01 and 0.001, each level from the last passing value.
struct edge_result {
    bool found = false;
    double value = 0.0;
};

// Walks outwards while rays pass and refines from the last good value. From 0 with the edge at
// 0.8375, the three levels end at 0.8, 0.83 and 0.837, so the result lies inside the beam by less
// than one finest step. The start must itself pass, since it is returned untested if the first
// step fails.
template <class Passes>
edge_result find_edge(double start, double dir, bool vignetting, Passes passes)
{
    edge_result e;
    double v = start;
    for (double step : {0.1, 0.01, 0.001}) {
        int n = 0;
        bool failed = false;
        while (n < 50) {
            const double t = v + dir * step;
            // Without aperture checks nothing may stop a ray at the rim, so the unit pupil
            // coordinate is the edge; reaching it counts as found.
            if (!vignetting && dir * t > 1.0) break;
            if (!passes(t)) {
                failed = true;
                break;
            }
            v = t;
            ++n;
        }
        if (failed || (!vignetting && n < 50)) e.found = true;
        // Fifty passing steps met no edge at this level, and finer steps from there would cover
        // less ground, so the search ends.
        if (vignetting && !failed) break;
    }
    e.value = v;
    return e;
}

}  // namespace

double edge_ray_light(int poly, int w)
{
    const uint8_t apck = lens.apck;
    // The callers switch aperture checking off for their pass, but this method needs the apertures
    // to find the beam's edge. It therefore turns checking on itself and hands back the value it
    // found.
    lens.apck = 1;
    bool vignetting = false;
    for (int s = 1; s < lens.imsnbr; ++s)
        if (surfaces[s].apchk) vignetting = true;
    // The frame is taken from the current reference ray, which must already have been traced for
    // this field point.
    const edge_frame f = edge_frame_now();
    // The measure of an edge ray in the rotated frame: v (meridional) or u (sagittal). The
    // ray is first carried into the image frame when the reference ray is evaluated there.
    auto measure = [&](ray_record r, bool sagittal) {
        ray_to_image_frame(&r);
        const double p[3] = {r.x, r.y, r.z}, d[3] = {r.k, r.l, r.m};
        double P[3], K[3];
        f.rotate(p, P);
        f.rotate(d, K);
        // A ray that lands at (x, y) from the reference image point is replaced, to first order in
        // c, by the line from its point on the sphere to that image point. Subtracting (x, y) c
        // from the direction and normalising again gives the terms below; with c = 0 the plain
        // direction cosine is left.
        const double x = P[0] - f.X0, y = P[1] - f.Y0;
        if (sagittal) return K[0] - (1.0 - K[0] * K[0]) * x * f.c + y * K[1] * K[0] * f.c;
        return K[1] - (1.0 - K[1] * K[1]) * y * f.c + x * K[0] * K[1] * f.c;
    };
    double sum = 0.0;
    for (int i = 0; i < lens.numw; ++i) {
        if (!takes(i, poly, w)) continue;
        double centre = 0.0;
        bool found_centre = false;
        // Looks for a passing ray at 0, 0.01, -0.01, 0.02 and so on out to 4.99, since a vignetted
        // beam need not contain the pupil centre. A wavelength without one adds nothing.
        for (int k = 0; k < 500 && !found_centre; ++k) {
            for (double fy : {k * 0.01, -k * 0.01})
                if (reaches_image(ray_at(i, fy, 0.0))) {
                    centre = fy;
                    found_centre = true;
                    break;
                }
        }
        if (!found_centre) continue;
        auto passes_y = [&](double fy) { return reaches_image(ray_at(i, fy, 0.0)); };
        const edge_result up = find_edge(centre, 1.0, vignetting, passes_y);
        const edge_result down = find_edge(centre, -1.0, vignetting, passes_y);
        const double mid = ((up.found ? up.value : 1.0) + (down.found ? down.value : -1.0)) / 2.0;
        auto passes_x = [&](double fx) { return reaches_image(ray_at(i, mid, fx)); };
        // The sagittal edge is sought on the +fx side alone, at the middle of the meridional
        // range, and stands for both sides.
        const edge_result side = find_edge(0.0, 1.0, vignetting, passes_x);
        if (!(up.found && down.found && side.found)) continue;
        const double v_up = measure(ray_at(i, up.value, 0.0), false);
        const double v_down = measure(ray_at(i, down.value, 0.0), false);
        const double u = measure(ray_at(i, mid, side.value), true);
        // The product is the full meridional width times half the sagittal width. An ellipse with
        // these axes has pi/2 times this area, a constant that cancels when the field value is
        // divided by the axial one.
        sum += std::fabs((v_up - v_down) * u) * weight_of(i);
    }
    lens.apck = apck;
    return sum;
}

namespace {

// The axial pass: the reference ray of the axial point, the light collected there.
double axial_light(double D, int poly, int w, bool edge, double* R0, std::vector<double>& radii,
                   user_stop* stop)
{
    const request kept = request::now();
    request::zero();
    retrace_stored_ray();
    *R0 = reference_ray.ref_radius;
    double A = 0.0;
    {
        const quiet_trace quiet;
        A = edge ? edge_ray_light(poly, w) : pupil_grid_light(D, poly, w, 1, radii.data(), stop);
    }
    // This puts back the request alone; reference_ray remains the axial one until field_light
    // traces again.
    kept.restore();
    return A;
}

// The field pass at the field point of the current request, with the axial sphere radius.
double field_light(double D, int poly, int w, bool edge, double R0, std::vector<double>& radii,
                   user_stop* stop)
{
    retrace_stored_ray();
    const quiet_trace quiet;
    if (edge) return edge_ray_light(poly, w);
    const double R = reference_ray.ref_radius;
    // The grid is laid on a sphere of the axial radius, so that its cells compare with those of
    // the axial pass. The field point's own radius returns afterwards; the edge method has left
    // above and uses that radius throughout.
    reference_ray.ref_radius = R0;
    const double B = pupil_grid_light(D, poly, w, 0, radii.data(), stop);
    reference_ray.ref_radius = R;
    return B;
}

}  // namespace

double rel_illum_ratio(double D, int poly, int w, int edge_method, user_stop* stop)
{
    std::vector<double> radii(static_cast<size_t>(std::max(lens.numw, 1)), 0.0);
    // Must exist before the axial pass and outlive the field pass, so that both are evaluated in
    // the same frame.
    const image_frame_on frame;
    double R0 = 0.0;
    const double A = axial_light(D, poly, w, edge_method != 0, &R0, radii, stop);
    if (stop && stop->stopped()) return 0.0;
    const double B = field_light(D, poly, w, edge_method != 0, R0, radii, stop);
    return A > 0.0 ? B / A : 0.0;
}

int rel_illum_scan(int edge_method, double D, int poly, int w, int axis, double first, double last,
                   int count, double* values, double* out)
{
    const bool edge = edge_method != 0;
    std::vector<double> radii(static_cast<size_t>(std::max(lens.numw, 1)), 0.0);
    const request kept = request::now();
    std::optional<image_frame_on> frame;
    if (!edge) frame.emplace();  // the edge scan keeps the lens's own evaluation
    double R0 = 0.0;
    user_stop stop;
    const double A = axial_light(D, poly, w, edge, &R0, radii, &stop);
    // An axis that collects nothing makes the factor 0, and with it all the ratios, instead of
    // dividing by zero.
    const double k = A > 0.0 ? 1.0 / A : 0.0;
    // Both ends are included: 0 to 1 in 5 points gives steps of 0.25. A single point is taken at
    // first.
    const double t = count > 1 ? (last - first) / (count - 1) : 0.0;
    for (int i = 0; i < count && !stop.stopped(); ++i) {
        // Each point starts from a zero request, so the other field coordinates are 0 and not
        // those of the current field point.
        request::zero();
        values[i] = first + i * t;
        if (axis == 1) trr_fbx = values[i];
        else trr_fby = values[i];
        out[i] = field_light(D, poly, w, edge, R0, radii, &stop) * k;
        if (stop.requested()) break;
    }
    // The request is restored and traced before frame is destroyed at the end of the function,
    // because that destructor may trace the stored request again.
    kept.restore();
    retrace_stored_ray();
    return stop.stopped() ? result_stopped_by_user : 0;
}

namespace {

// The settings common to both commands: polychromatic, the wavelength index and the divisions.
struct illum_settings {
    int poly = 0, w = 0;
    double D = spot_default_aperture_divisions;
};

illum_settings settings(int poly_arg, int wavelength_arg, int divisions_arg, bool edge)
{
    illum_settings s;
    const spot_setup_block* setup = lens.spot_setup_record;
    const int flag = int_argument(poly_arg, -1);
    // A negative or absent flag leaves the choice to the lens's spot setup, or to monochromatic if
    // it has none.
    s.poly = flag < 0 ? setup && setup->sdpc : flag != 0;
    if (lens.numw < 2) s.poly = 0;
    const int number = int_argument(wavelength_arg, 0);
    // Users count wavelengths from 1. A number that is absent, too large or given with
    // polychromatic light falls back to index 0.
    s.w = !s.poly && number > 0 ? number - 1 : 0;
    if (s.w >= lens.numw) s.w = 0;
    if (!edge) {
        s.D = spot_real_argument(divisions_arg, 0.0);
        // The divisions come from the argument, then from the lens's setup; a result still below 2
        // takes the built-in default.
        if (s.D <= 0.0 && setup) s.D = setup->sdad;
        if (s.D < 2.0) s.D = spot_default_aperture_divisions;
    }
    return s;
}

void print_heading(int title, const illum_settings& s, bool edge)
{
    print_message(title);
    print_newline();
    if (s.poly) print_message(msg_polychromatic);
    else print_message(msg_intensity_scan_wavelength, s.w + 1);
    print_newline();
    echo_config_number();
    if (!edge) {
        print_message(msg_relative_illumination_divisions);
        echo_double_end(s.D);
    }
}

}  // namespace

int rel_illum_cmd()
{
    const bool edge = dispatcher.current_command != cmd_rel_illum_grid;
    // The edge commands have no divisions argument, so their wavelength sits in slot 1; the grid
    // commands have divisions in slot 1 and the wavelength in slot 2.
    const illum_settings s = edge ? settings(0, 1, -1, true) : settings(0, 2, 1, false);
    if (s.D > max_rel_illum_divisions) return msg_bad_divisions;
    user_stop stop;
    const double f = rel_illum_ratio(s.D, s.poly, s.w, edge, &stop);
    if (stop.stopped()) return 0;
    print_heading(edge ? msg_edge_title : msg_grid_title, s, edge);
    print_message(msg_relative_illumination_value);
    print_real(f * 100.0);
    print_message(msg_percent);
    print_newline();
    return 0;
}

int rel_illum_scan_cmd()
{
    const bool edge = dispatcher.current_command != cmd_rel_illum_grid_scan;
    const illum_settings s = edge ? settings(0, 1, -1, true) : settings(0, 2, 1, false);
    // The grid scan has its axis in slot 3 and its field range from slot 4; the edge scan runs
    // along y and its range follows the wavelength directly.
    const int at = edge ? 2 : 4;  // the first field value
    const int axis = edge ? 0 : (int_argument(3, 0) == 1 ? 1 : 0);
    double first = spot_real_argument(at, 0.0), last = spot_real_argument(at + 1, 0.0);
    if (last < first) std::swap(first, last);
    const int count = std::max(1, int_argument(at + 2, 1));
    if (count > max_rel_illum_points) return fail(msg_too_many_field_points, max_rel_illum_points);
    if (s.D > max_rel_illum_divisions) return msg_bad_divisions;
    std::vector<double> values, out;
    try {
        // The arrays are allocated before the heading, so running out of memory is reported
        // without a half-printed table.
        values.assign(static_cast<size_t>(count), 0.0);
        out.assign(static_cast<size_t>(count), 0.0);
    } catch (const std::bad_alloc&) {
        return msg_no_memory;
    }
    print_heading(edge ? msg_scan_edge_title : msg_scan_grid_title, s, edge);
    print_message(axis == 1 ? msg_scan_x : msg_scan_y);
    print_newline();
    if (rel_illum_scan(edge, s.D, s.poly, s.w, axis, first, last, count, values.data(),
                       out.data()) != 0)
        return 0;
    for (int i = 0; i < count; ++i) {
        print_int(i + 1);
        print_blanks(2);
        print_real(values[i]);
        print_blanks(2);
        print_real(out[i] * 100.0);
        print_newline();
    }
    return 0;
}

int rel_illum_dispatch()
{
    if (!dispatcher.arg_list) return 0;
    const int a = int_argument(0, -1), b = int_argument(1, -1);
    // The first switch chooses grid (1) or edge rays (0), the second a scan (1) or a single point
    // (0). Absent arguments read as -1 and end here without effect.
    if ((a != 0 && a != 1) || (b != 0 && b != 1)) return 0;
    if (a == 1 && b == 0)
        select_command_arguments({3, 5, 4}), dispatcher.current_command = cmd_rel_illum_grid;
    else if (a == 1)
        select_command_arguments({3, 5, 4, 2, 6, 7, 8}),
            dispatcher.current_command = cmd_rel_illum_grid_scan;
    else if (b == 0)
        select_command_arguments({3, 4}), dispatcher.current_command = cmd_rel_illum_edge;
    else
        select_command_arguments({3, 4, 6, 7, 8}),
            dispatcher.current_command = cmd_rel_illum_edge_scan;
    // Recorded after the command and its arguments have been replaced, so the history receives the
    // concrete command and not this dispatcher's call.
    history_record_current_command();
    return b == 0 ? rel_illum_cmd() : rel_illum_scan_cmd();
}

void relative_illumination_install()
{
    command_table_install(slot::rel_illum_cmd, rel_illum_cmd);
    command_table_install(slot::rel_illum_scan_cmd, rel_illum_scan_cmd);
    command_table_install(slot::rel_illum_dispatch, rel_illum_dispatch);
}
