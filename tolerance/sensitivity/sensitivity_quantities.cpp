// The eighteen quantities of a sensitivity run on the current lens: real rays from the axis,
// the +y, -y and +x full fields, a spot diagram with its best-fit reference point per field,
// and the first-order data; and the unvignetted pupil range of each object point.
#include <cmath>

#include "analysis/opd_fit.h"
#include "analysis/spot_compute.h"
#include "analysis/spot_data.h"
#include "analysis/spot_points.h"
#include "lens/lens_data.h"
#include "paraxial/first_order.h"
#include "raytrace/evaluation/ray_commands.h"
#include "raytrace/image_eval.h"
#include "raytrace/ray_record.h"
#include "raytrace/trace_drivers.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/preferences.h"
#include "runtime/running_command.h"
#include "tolerance/sensitivity/sensitivity.h"

namespace {

constexpr double tiny = 1e-40;

// Object points in the order of tol_sens.pupil_limit.
enum : int { axis = 0, field_plus_y = 1, field_minus_y = 2, field_plus_x = 3 };

// A test ray of the current object point, traced to the image.
ray_record trace_test_ray(double fx, double fy, uint8_t mode)
{
    // The object point and wavelength come from the current reference ray, so a
    // tol_sens_reference_call for the wanted field must come first. A failed trace shows only in
    // r.err.
    ray_record r{};
    r.fbx = reference_ray.fbx;
    r.fby = reference_ray.fby;
    r.fbz = reference_ray.fbz;
    r.wvn = reference_ray.wvn;
    r.fx = r.fx_req = fx;
    r.fy = r.fy_req = fy;
    r.mode = mode;
    trace_ray_to_image(&r);
    return r;
}

// The tangent of a ray's image-space direction in the y-z plane, finite for M = 0.
double direction_tangent(const ray_record& r)
{
    // At M = 0 the angle is the double nearest to pi / 2, which lies just off the pole, so the
    // tangent is huge but not infinite.
    return std::tan(tol_sens_direction_angle(r.l, r.m));
}

// The centre of the open part of the pupil, not its zero: limits of -0.8 and 1 give 0.1.
double midpoint(int k) { return (tol_sens.pupil_limit[k][0] + tol_sens.pupil_limit[k][1]) / 2; }

// One evaluation's values with the quantities whose rays, spot or fit failed.
struct evaluation {
    double q[sens_q::count] = {};
    bool bad[sens_q::count] = {};
    int first_failure = 0;
    void fail(std::initializer_list<int> which, int r)
    {
        // The caller may still compute a value for a marked quantity; the mark decides what is
        // stored. Only the first failure code is kept, and callers pass -1 when the reference ray
        // succeeded but a test ray did not.
        for (const int k : which) bad[k] = true;
        if (first_failure == 0) first_failure = r;
    }
};

// The spot diagram of the current object point at wavelength 1, printing nothing that shows.
int spot_of_object_point()
{
    value_record** frame = args_scratch_frame();
    for (int i = 0; i < 6; ++i) *frame[i] = value_record{};
    frame[0]->kind = value_kind::integer;
    frame[0]->given = 1;
    frame[1]->kind = value_kind::integer;
    frame[2]->kind = value_kind::real;
    frame[3]->kind = value_kind::integer;
    frame[3]->int_value = 1;
    frame[3]->given = 1;
    frame[4]->kind = frame[5]->kind = value_kind::real;
    running_command_kept kept;
    dispatcher.arg_list = frame;
    dispatcher.arg_count = 6;
    dispatcher.current_command = cmd_spot_diagram;
    const int r = spot_diagram_cmd();
    // The output switch is forced off again after the spot command, since the rest of the run
    // relies on it; tol_sensitivity restores the user's setting at the end.
    preference_set_flag(PREF_OUTPUT_SWITCH, 0);
    return r;
}

// The best-fit reference shift of the current spot (zero for an afocal lens).
void best_fit_shift(double* dx, double* dy, double* dz)
{
    *dx = *dy = *dz = 0.0;
    if (lens.afo) return;
    // The y shift comes before the x shift in this argument list. If a frame is applied, dz is
    // then divided by its matrix[8], unless that element is too small to divide by.
    opd_fit_reference_xyz(0, dy, dx, dz);
    if (const image_frame_record* f = spot_applied_frame())
        if (std::fabs(f->matrix[8]) > tiny) *dz /= f->matrix[8];
}

bool good(const ray_record& r) { return r.err == 0; }

}  // namespace

int tol_sens_reference_call(int command, double fby, double fbx)
{
    value_record** frame = args_scratch_frame();
    for (int i = 0; i < 7; ++i) {
        *frame[i] = value_record{};
        frame[i]->kind = i == 0 || i == 6 ? value_kind::integer : value_kind::real;
        frame[i]->given = 1;
    }
    // Arguments 1 and 2 carry the object point and the other five are given as zero. The
    // dispatcher is left pointing at this list, so the caller must hold a running_command_kept.
    frame[1]->real_value = fby;
    frame[2]->real_value = fbx;
    dispatcher.arg_list = frame;
    dispatcher.arg_count = 7;
    dispatcher.current_command = command;
    return ref_ray_cmd();
}

double tol_sens_direction_angle(double l, double m)
{
    constexpr double pi = 3.141592653589793;
    const double a = std::fabs(l), b = std::fabs(m);
    double theta;
    // The smaller component is divided by the larger, so the ratio never exceeds 1 and neither
    // zero component divides. The angle runs from +z and takes the sign of l: (0.6, -0.8) gives pi
    // - atan(0.75), about 2.498, (-0.6, 0.8) gives about -0.644, and (0, 0) gives 0.
    if (a <= b) {
        theta = a == 0.0 ? 0.0 : std::atan(a / b);
        if (m < 0) theta = pi - theta;
    } else {
        theta = m < 0 ? pi / 2 + std::atan(b / a) : pi / 2 - std::atan(b / a);
    }
    return l < 0 ? -theta : theta;
}

double tol_sens_rms_wavefront(double dx, double dy, double dz)
{
    const int count = spot.ray_count;
    const bool mirrored = spot.symmetric != 0;
    // A symmetric spot stores one half of its rays. Each is added a second time with the x term
    // reversed, so the divisor doubles too.
    const double N = mirrored ? 2.0 * count : count;
    if (N < 1 || !spot.rays) return 0.0;
    const double* rn = surfaces[lens.imsnbr - 1].rn;
    const double n = rn ? rn[0] : 1.0;
    const double lambda = wavelengths ? wavelengths[0].wavelength : 0.58756;
    // Converts path differences from lens units to waves: uni = 1 and a wavelength of 0.5 give a
    // factor of 2000.
    const double w = lens.uni * 1000.0 / lambda;
    // The path differences move with the reference point as the spot's own rates say (on the
    // reference sphere when there is one): the form the best-fit point minimises.
    double s1 = 0.0, s2 = 0.0;
    auto add = [&](const spot_ray_record& r, double x_sign) {
        const double v = lens.afo
                             ? r.opd + n * (x_sign * r.sphere_x * dx + r.sphere_y * dy)
                             : r.opd + n * (x_sign * r.opd_dx * dx + r.opd_dy * dy + r.opd_dz * dz);
        s1 += v;
        s2 += v * v;
    };
    for (int i = 0; i < count; ++i) {
        add(spot.rays[i], 1.0);
        if (mirrored) add(spot.rays[i], -1.0);
    }
    // Mean square less squared mean, so a constant path offset does not count. Differences of 1
    // and 3 give s1 = 4, s2 = 10 and a variance of (10 - 8) / 2 = 1 before the conversion to
    // waves.
    const double variance = (s2 - s1 * s1 / N) / N * w * w;
    // Rounding can leave a nearly perfect wavefront slightly below zero, where the square root
    // would be NaN.
    return variance < 0 ? 0.0 : std::sqrt(variance);
}

void tol_sens_pupil_limits()
{
    running_command_kept kept;
    const int command = kept.command;
    for (int k = axis; k <= field_plus_x; ++k) {
        // A symmetric lens needs no tracing here: +y limits of (-0.8, 1) become (-1, 0.8). This
        // relies on +y having been handled earlier in the loop.
        if (k == field_minus_y && lens.lensym) {
            tol_sens.pupil_limit[k][0] = -tol_sens.pupil_limit[field_plus_y][1];
            tol_sens.pupil_limit[k][1] = -tol_sens.pupil_limit[field_plus_y][0];
            continue;
        }
        const double fby = k == field_plus_y ? 1.0 : k == field_minus_y ? -1.0 : 0.0;
        tol_sens_reference_call(command, fby, k == field_plus_x ? 1.0 : 0.0);
        auto passes = [&](double p) {
            const ray_record r = k == field_plus_x ? trace_test_ray(p, 0.0, trace_mode::spot)
                                                   : trace_test_ray(0.0, p, trace_mode::spot);
            return r.err == 0;
        };
        // The values of one million mean that no edge has been found yet.
        double lower = -1e6, upper = 1e6;
        bool passed = false;
        for (int j = 0; j <= 20; ++j) {
            const double p = 0.1 * j - 1.0;
            if (passes(p)) {
                if (lower <= -1e6) lower = p;
                // A ray that passes after a failure cancels the upper edge, so a central
                // obstruction does not end the range. Passing at -0.6..-0.1 and 0.1..0.7 but
                // failing at 0 and 0.8 leaves -0.6 and 0.8.
                upper = 1e6;
                passed = true;
            } else if (passed && upper >= 1e6) {
                upper = p;
            }
        }
        if (lower > -1e6 && std::fabs(lower + 1.0) > tiny) {
            // Steps inwards by 0.01 from the last failing coarse point. For an edge at -0.655 the
            // coarse value is -0.6, the search starts at -0.7 and stops at -0.65. Twelve probes
            // cover slightly more than one coarse step.
            double p = lower - 0.1;
            int probes = 0;
            while (probes < 12 && !passes(p)) {
                p += 0.01;
                ++probes;
            }
            lower = p;
        } else {
            // Reached when the pupil is open down to -1, and also when no ray passed at all; the
            // range is then the full -1 to 1.
            lower = -1.0;
        }
        if (upper < 1e6) {
            // The coarse upper value is the first failing point itself, so this search starts
            // there without an offset.
            double p = upper;
            int probes = 0;
            while (probes < 12 && !passes(p)) {
                p -= 0.01;
                ++probes;
            }
            upper = p;
        } else {
            upper = 1.0;
        }
        tol_sens.pupil_limit[k][0] = lower;
        tol_sens.pupil_limit[k][1] = upper;
    }
}

// Works through the object points in turn, each opened by its own reference call, because the test
// rays and the spot take their field from it. The pupil limits are read and never recomputed here,
// so a run compares the nominal and the moved lens over the same pupil coordinates. A failure
// marks the quantities that depend on it and the rest go on.
int tol_sens_evaluate(int index)
{
    running_command_kept kept;
    evaluation v;
    double* q = v.q;
    using namespace sens_q;
    const double lambda = wavelengths ? wavelengths[0].wavelength : 0.58756;
    const double w = lens.uni * 1000.0 / lambda;
    const double wave = lens.opdw ? 1.0 : w;  // path differences in waves
    const bool afocal = lens.afo != 0;

    // Axis: the reference ray with its derivatives.
    double g = 0, y0 = 0, slope = 0, t0 = 0;
    int r = tol_sens_reference_call(1308, 0.0, 0.0);
    if (r != 0) v.fail({distortion, cross_field_shift}, r);
    {
        const ray_record& ref = reference_ray;
        const ray_differential& f = ray_differentials[diff_fby];
        if (!afocal) {
            // The image height per unit of field and the axial height are copied now, because the
            // next reference call overwrites both records.
            g = f.dy;
            y0 = ref.y;
        } else if (std::fabs(ref.m) >= tiny) {
            slope = (f.dl * ref.m - f.dm * ref.l) / (ref.m * ref.m);
            t0 = ref.l / ref.m;
        }
    }
    const double* ax = tol_sens.pupil_limit[axis];
    ray_record up = trace_test_ray(0.0, ax[1], trace_mode::operand);
    ray_record lo = trace_test_ray(0.0, ax[0], trace_mode::operand);
    ray_record ce = trace_test_ray(0.0, midpoint(axis), trace_mode::reference_aimed);
    if (r != 0 || !good(up) || !good(lo) || !good(ce)) v.fail({axial_spherical}, r ? r : -1);
    if (!afocal) {
        const double ft = ce.daux;
        double yu = up.y, yl = lo.y;
        if (std::fabs(up.m) > tiny && std::fabs(lo.m) > tiny) {
            // Carries both marginal heights along their slopes to the focus of the centre ray.
            // Heights of 0.02 and -0.02 with slopes of -0.1 and 0.1 and a focus distance of 0.1
            // become 0.01 and -0.01, giving 0.01.
            yu += up.l / up.m * ft;
            yl += lo.l / lo.m * ft;
        }
        q[axial_spherical] = (yu - yl) / 2;
    } else {
        q[axial_spherical] = (direction_tangent(up) - direction_tangent(lo)) / 2;
    }
    // The centre ray is traced again in the mode of the two marginal rays, so that its height and
    // cpth compare with theirs.
    ce = trace_test_ray(0.0, midpoint(axis), trace_mode::operand);
    if (r != 0 || !good(up) || !good(lo) || !good(ce))
        v.fail({axial_colour, axial_image_shift, axial_coma, cross_field_shift}, r ? r : -1);
    q[axial_colour] = lens.numw > 2 ? ((up.cpth + lo.cpth) / 2 - ce.cpth) * wave : 0.0;
    const double c0 = afocal ? direction_tangent(ce) : ce.y;
    q[axial_image_shift] = c0;
    // The mean of the marginal heights less the centre height: 0.012 and -0.008 with a centre of
    // 0.001 give 0.001.
    q[axial_coma] =
        afocal ? (direction_tangent(up) + direction_tangent(lo)) / 2 - c0 : (up.y + lo.y) / 2 - c0;
    double dx = 0, dy = 0, dz = 0, dz0 = 0;
    r = r != 0 ? r : spot_of_object_point();
    if (r != 0) {
        v.fail({axial_rms_wavefront, best_focus_shift}, r);
    } else {
        best_fit_shift(&dx, &dy, &dz);
        // Kept for the best focus shift, which compares the field's best focus with this one; the
        // +y section overwrites dz.
        dz0 = dz;
        q[axial_rms_wavefront] = tol_sens_rms_wavefront(dx, dy, dz);
    }

    // +y field.
    r = tol_sens_reference_call(1307, 1.0, 0.0);
    const double* py = tol_sens.pupil_limit[field_plus_y];
    up = trace_test_ray(0.0, py[1], trace_mode::operand);
    lo = trace_test_ray(0.0, py[0], trace_mode::operand);
    ce = trace_test_ray(0.0, midpoint(field_plus_y), trace_mode::operand);
    if (r != 0 || !good(up) || !good(lo) || !good(ce))
        v.fail({field_coma, lateral_colour, distortion}, r ? r : -1);
    if (!afocal) {
        q[field_coma] = (up.y + lo.y) / 2 - ce.y;
        // Percentage departure from the height the axial derivative predicts: g = 10, y0 = 0 and a
        // centre height of 9.8 give -2. A vanishing g would divide by zero and yields 0.
        q[distortion] = std::fabs(g) <= tiny ? 0.0 : (ce.y - y0 - g) * 100 / g;
    } else {
        const double tc = direction_tangent(ce);
        q[field_coma] = (direction_tangent(up) + direction_tangent(lo)) / 2 - tc;
        q[distortion] = std::fabs(slope) <= tiny ? 0.0 : (tc - t0 - slope) * 100 / slope;
    }
    q[lateral_colour] = lens.numw > 2 ? (lo.cpth - up.cpth) * wave : 0.0;
    ce = trace_test_ray(0.0, midpoint(field_plus_y), trace_mode::reference_aimed);
    if (r != 0 || !good(ce))
        v.fail({tangential_focus, sagittal_focus, tangential_field_tilt, sagittal_field_tilt},
               r ? r : -1);
    // Held in locals because the -y section reuses ce and subtracts its own foci from these.
    const double ft_plus = ce.daux, fs_plus = ce.dyt;
    q[tangential_focus] = ft_plus;
    q[sagittal_focus] = fs_plus;
    const int rs = r != 0 ? r : spot_of_object_point();
    // The shift needs both spots, so a failed axial spot spoils it even when the field spot
    // succeeded.
    if (rs != 0 || v.bad[axial_rms_wavefront]) v.fail({best_focus_shift}, rs ? rs : -1);
    if (rs != 0) {
        v.fail({field_rms_wavefront}, rs);
    } else {
        best_fit_shift(&dx, &dy, &dz);
        q[best_focus_shift] = afocal ? 0.0 : dz - dz0;
        q[field_rms_wavefront] = tol_sens_rms_wavefront(dx, dy, dz);
    }

    // -y field.
    r = tol_sens_reference_call(1307, -1.0, 0.0);
    ce = trace_test_ray(0.0, midpoint(field_minus_y), trace_mode::reference_aimed);
    if (r != 0 || !good(ce)) v.fail({tangential_field_tilt, sagittal_field_tilt}, r ? r : -1);
    // Equal foci at +y and -y cancel, so only the part of the focus that differs between the two
    // sides remains.
    q[tangential_field_tilt] = ft_plus - ce.daux;
    q[sagittal_field_tilt] = fs_plus - ce.dyt;

    // +x field: the centre ray at the image surface without image evaluation.
    r = tol_sens_reference_call(1307, 0.0, 1.0);
    ce = trace_test_ray(midpoint(field_plus_x), 0.0, trace_mode::auxiliary);
    if (r != 0 || !good(ce)) v.fail({cross_field_shift}, r ? r : -1);
    if (!afocal) {
        q[cross_field_shift] = std::fabs(g) <= tiny ? 0.0 : (ce.y - c0) * 100 / g;
    } else {
        const double theta = tol_sens_direction_angle(ce.l, ce.m);
        q[cross_field_shift] = std::fabs(slope) <= tiny ? 0.0 : std::tan(theta - c0) * 100 / slope;
    }

    // First-order data.
    const int ims = lens.imsnbr;
    q[image_distance] = surfaces[ims].vertex_z - surfaces[ims - 1].vertex_z + surfaces[ims].th;
    first_order_record fo{};
    first_order_data(0, 0, &fo);
    q[efl] = afocal ? 0.0 : fo.v[0];
    // For an afocal lens the first entry of the record is taken as the magnification, and the
    // focal length is set to 0.
    q[magnification] = afocal ? fo.v[0] : fo.v[3];

    for (int k = 0; k < count; ++k) {
        tol_sens_record& rec = tol_sens.records[k];
        if (index < 0) {
            rec.nominal = q[k];
            rec.nominal_bad = v.bad[k];
        } else if (index < tol_sens.count) {
            // A nominal focal length of 50 and a moved one of 50.03 store 0.03. A failed quantity
            // stores 0 with its mark, so that zero must not be read as no change.
            rec.deltas[index] = v.bad[k] ? 0.0 : q[k] - rec.nominal;
            rec.failed[index] = v.bad[k];
        }
    }
    // A failure code does not mean that nothing was stored. tol_sensitivity gives up on it for the
    // nominal lens, while the item routine ignores it and relies on the failed marks.
    return v.first_failure;
}
