/*
 * Evaluates the light near focus from tables of lines, intervals and sample rays held in one
 * shared state, and serves the command that prints one point. The samples must be in place first;
 * with polarization pupil_integration_field_terms then turns their exit fields into moduli and
 * phases, and pupil_integration_prepare computes the reference distances and I0. After that a
 * point's amplitude is built up from sample terms to panels, intervals and weighted lines, once
 * for the scalar field or once per field component. The intensity is the squared modulus, which
 * the public entry points divide by I0.
 */
#include "analysis/pupil_integration.h"

#include "analysis/intensity_scan.h"
#include "analysis/panel_integrals.h"
#include "lens/command_echo.h"
#include "lens/surface_record.h"
#include "raytrace/geometry/sag_normal.h"
#include "raytrace/ray_record.h"
#include "runtime/command_args.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"
#include "runtime/text_output.h"
#include "messages/pupil_integration.h"
#include "defs/pupil_integration.h"

#include <algorithm>
#include <cmath>

// The evaluating functions here only read this state, which is what lets points run on several
// threads; pupil_integration_field_terms and pupil_integration_prepare write to it, so neither may
// overlap an evaluation.
pupil_integration_state pupil_integration;

namespace {

constexpr double two_pi = 2.0 * M_PI;

// Legendre polynomials P(n-1) and P(n) at x by the three-term recurrence.
void legendre_values(double x, int n, double* p_prev, double* p_n)
{
    // Starts from P(0) = 1 and P(1) = x, so n must be at least 1.
    double a = 1.0, b = x;
    for (int k = 2; k <= n; ++k) {
        // The usual recurrence rearranged to need one division: for x = 0.5 and k = 2 it gives
        // (0.5 - 1) - (0.25 - 1) / 2 = -0.125, which is P(2) at 0.5.
        const double c = (2.0 * x * b - a) - (x * b - a) / k;
        a = b;
        b = c;
    }
    *p_prev = a;
    *p_n = b;
}

// Newton's method on P(n) from the guess x: ends one step after the relative change falls
// below 1e-6 (that step brings the root to rounding, which the weights need), after 12 steps,
// or at a root within 1e-6 of 0 (odd n).
double legendre_root_newton(double x, int n)
{
    bool polish = false;
    for (int step = 0; step < 12; ++step) {
        double p_prev = 0, p_n = 0;
        legendre_values(x, n, &p_prev, &p_n);
        // The divisor is the derivative P'(n) = n (P(n-1) - x P(n)) / (1 - x^2), so x must stay
        // off -1 and 1.
        const double next = x - p_n / (n * (p_prev - x * p_n) / (1.0 - x * x));
        const double change = std::fabs(next) >= 1e-20 ? std::fabs((x - next) / next) : 0.0;
        x = next;
        // Tested before polish is updated, so the step that first meets the tolerance is followed
        // by exactly one more.
        if (std::fabs(x) < 1e-6 || polish) break;
        polish = change < 1e-6;
    }
    return x;
}

// What one sample gives to the panel fits: its amplitude and phase at the point.
struct sample_term {
    double amplitude, phase;
};

// The point being evaluated and the distance R of it from the pupil centre on the plane;
// the field component the samples enter with (-1: none, the scalar field).
struct evaluation_point {
    double X, Y, Z, R;
    int with_phase;
    int component = -1;
};

// The factor Z^2 / D^2 here and the 1 / Z in amplitude_sum together give Z / D^2, the 1 / D decay
// times the obliquity Z / D. A mirrored line reads its partner's samples and only changes the sign
// of x.
sample_term term_of(const pupil_sample_record& s, bool mirrored, const evaluation_point& p)
{
    const pupil_integration_state& st = pupil_integration;
    const double xs = mirrored ? -s.x : s.x, ys = s.y;
    const double dx = p.X - xs, dy = p.Y - ys;
    const double D2 = p.Z * p.Z + dx * dx + dy * dy;
    double a = s.amplitude, phase = 0.0;
    if (p.with_phase) {
        // D^2 - R^2 without the cancellation of two nearly equal squares.
        const double x0 = st.x0, y0 = st.y0;
        const double diff = (x0 + xs) * (xs - x0) + (y0 + ys) * (ys - y0) +
                            2.0 * ((x0 - xs) * p.X + (y0 - ys) * p.Y);
        // D - R is formed as (D^2 - R^2) / (D + R), so the phase is relative to the path from the
        // pupil centre; amplitude_sum puts the common part k (R - R0) back.
        phase = st.k * (st.n_image * diff / (std::sqrt(D2) + p.R) + s.opd);
        if (st.efficiency) a *= s.efficiency;
    }
    if (p.component >= 0) {
        // The sample's exit field in that component: its modulus and its phase.
        const auto& t = st.field_terms[static_cast<size_t>(&s - st.samples.data())];
        a *= t.modulus[p.component];
        phase += t.phase[p.component];
    }
    return {a * p.Z * p.Z / D2, phase};
}

// The integral along one interval, panel by panel: two half cells at the ends, fitted
// through the quarter points, and the interior cells about the nodes a + h .. b - h.
complex interval_integral(const pupil_interval_record& v, const pupil_sample_record* s,
                          bool mirrored, const evaluation_point& p)
{
    const int n = v.n;
    // Fewer than two steps give no interior cell and contribute zero; the caller still moves past
    // the interval's n + 5 samples.
    if (n < 2) return {0.0, 0.0};
    const double h = (v.b - v.a) / n;
    int next = 0;
    // Reads the samples strictly in stored order. Each call is its own initialiser because the
    // order of evaluation of function arguments is not fixed.
    const auto take = [&] { return term_of(s[next++], mirrored, p); };
    sample_term prev = take(), centre = take();
    complex E1{0, 0}, E2{0, 0}, T{0, 0};
    for (int k = 2; k <= n; ++k) {
        if (k == 2) {
            // The quarter points a + h/4 and a + h/2 are stored between the nodes a + h and a +
            // 2h, so they must be taken before the next node.
            const sample_term q1 = take(), q2 = take();
            // In a local coordinate running from -0.5 to 0.5 over the half cell, the three samples
            // lie at -0.5, 0 and 0.5. The quadratic through them has the slope q2 - prev and the
            // curvature term 2 (prev + q2 - 2 q1).
            E1 = quadratic_segment_integral(
                q1.amplitude, q2.amplitude - prev.amplitude,
                2.0 * (prev.amplitude + q2.amplitude - 2.0 * q1.amplitude), q1.phase,
                q2.phase - prev.phase, 2.0 * (prev.phase + q2.phase - 2.0 * q1.phase), -0.5, 0.5);
        }
        const sample_term x = take();
        // Here the samples lie at -1, 0 and 1 and only the middle cell is integrated, so the cells
        // for k = 2 .. n join up from a + h/2 to b - h/2 without overlap.
        const complex cell = quadratic_segment_integral(
            centre.amplitude, (x.amplitude - prev.amplitude) / 2.0,
            (x.amplitude + prev.amplitude) / 2.0 - centre.amplitude, centre.phase,
            (x.phase - prev.phase) / 2.0, (x.phase + prev.phase) / 2.0 - centre.phase, -0.5, 0.5);
        T.re += cell.re;
        T.im += cell.im;
        if (k == n) {
            // The last two samples run inwards, b - h/4 and then b - h/2, so r2 is the left end of
            // this half cell and x, the node b, its right end.
            const sample_term r1 = take(), r2 = take();
            E2 = quadratic_segment_integral(r1.amplitude, x.amplitude - r2.amplitude,
                                            2.0 * (r2.amplitude + x.amplitude - 2.0 * r1.amplitude),
                                            r1.phase, x.phase - r2.phase,
                                            2.0 * (r2.phase + x.phase - 2.0 * r1.phase), -0.5, 0.5);
        }
        prev = centre;
        centre = x;
    }
    // Each panel was integrated over a unit length: an interior cell is h wide and an end panel
    // h/2, hence the factor 2 on T alone.
    return {(2.0 * T.re + E1.re + E2.re) * h / 2.0, (2.0 * T.im + E1.im + E2.im) * h / 2.0};
}

}  // namespace

int gauss_legendre_nodes(int n, int limit, double* nodes, double* weights)
{
    if (n < 2 || n >= limit) return fail(msg_line_count, n);
    // The roots are symmetric about 0, so only the non-negative half is solved and mirrored; for n
    // = 5 that is three roots, the last being the middle one.
    const int m = (n + 1) / 2;
    for (int i = 1; i <= m; ++i) {
        // A close first guess that leads Newton to the i-th largest root: for n = 2 it is cos(0.3
        // pi) = 0.588, and the root is 0.577.
        double x = std::cos(M_PI * (4.0 * i - 1.0) / (4.0 * n + 2.0));
        x = legendre_root_newton(x, n);
        double p_prev = 0, p_n = 0;
        legendre_values(x, n, &p_prev, &p_n);
        // Holds only at a root of P(n), hence the polishing step. For n = 2, x^2 = 1/3 and P(1) =
        // x, so w = (2/3)(2/4) / (1/3) = 1. The cast keeps n * n from overflowing an int.
        const double w = (1.0 - x * x) * (2.0 / (double(n) * n)) / (p_prev * p_prev);
        nodes[i - 1] = -x;
        weights[i - 1] = w;
        nodes[n - i] = x;
        weights[n - i] = w;
    }
    // With odd n both assignments of the last pass hit this same element, leaving a rounding-sized
    // value that is set to exactly 0.
    if (n % 2 == 1) nodes[m - 1] = std::fabs(nodes[m - 1]) < 1e-6 ? 0.0 : nodes[m - 1];
    return 0;
}

namespace {

// Needs Z other than 0, since the prefactor divides by it. The sampled point is fixed in p, and
// everything that changes is local to the call.
complex amplitude_sum(double X, double Y, double Z, int with_phase, int component)
{
    const pupil_integration_state& st = pupil_integration;
    const double ex = X - st.x0, ey = Y - st.y0;
    const evaluation_point p{X, Y, Z, std::sqrt(Z * Z + ex * ex + ey * ey), with_phase, component};
    double Sre = 0.0, Sim = 0.0;
    for (const pupil_line_record& line : st.lines) {
        double Lre = 0.0, Lim = 0.0;
        const pupil_sample_record* s = st.samples.data() + line.first_sample;
        for (int i = 0; i < line.interval_count; ++i) {
            const pupil_interval_record& v =
                st.intervals[static_cast<size_t>(line.first_interval + i)];
            const complex z = interval_integral(v, s, line.mirrored != 0, p);
            Lre += z.re;
            Lim += z.im;
            // Samples of a line's intervals follow each other without gaps, so this step must
            // match the number of samples an interval owns.
            s += v.n + 5;
        }
        Sre += line.weight * Lre;
        Sim += line.weight * Lim;
    }
    // A0 scales the line weights, which are for [-1, 1], to the half width of the line range.
    const double d = -(st.A0 * st.k) / (two_pi * Z);
    // k (R - R0) with the large terms reduced separately.
    const double phi = std::fmod(st.k * p.R * p.R / (st.R0 + p.R), two_pi) -
                       std::fmod(st.k * st.R0sq / (st.R0 + p.R), two_pi);
    const double c = std::cos(phi), s = std::sin(phi);
    // This is i d exp(i phi) (Sre + i Sim) written out. The factor exp(i phi) has modulus 1, so it
    // affects the reported phase but not the intensity.
    return {-d * (s * Sre + c * Sim), d * (c * Sre - s * Sim)};
}

double squared(complex z) { return z.re * z.re + z.im * z.im; }

// The intensity at a point of the tables as they stand, not normalised.
double intensity_at(double X, double Y, double Z, int with_phase)
{
    if (pupil_integration.polarized) {
        complex out[6];
        return polarized_point_intensity(X, Y, Z, with_phase, out);
    }
    return squared(pupil_amplitude_sum(X, Y, Z, with_phase));
}

}  // namespace

complex pupil_amplitude_sum(double X, double Y, double Z, int with_phase)
{
    return amplitude_sum(X, Y, Z, with_phase, -1);
}

// Components 0 to 2 belong to the first state and the rest to the second. With three components
// the plain sum I1 is returned and neither weight is applied.
double polarized_point_intensity(double X, double Y, double Z, int with_phase, complex out[6])
{
    const polarization_weights& w = pupil_integration.weights;
    double I1 = 0.0, I2 = 0.0;
    for (int c = 0; c < w.components; ++c) {
        out[c] = amplitude_sum(X, Y, Z, with_phase, c);
        (c < 3 ? I1 : I2) += squared(out[c]);
    }
    // fully polarized light has no second state: its amplitudes are zero, never left unset
    for (int c = w.components; c < 6; ++c) out[c] = complex{0.0, 0.0};
    return w.components == 3 ? I1 : w.first * I1 + w.second * I2;
}

// Must run after the samples' fields are stored and before any polarized evaluation, including the
// one for I0 in pupil_integration_prepare, because term_of reads field_terms.
void pupil_integration_field_terms()
{
    pupil_integration_state& st = pupil_integration;
    st.field_terms.assign(st.fields.size(), {});
    for (const pupil_line_record& line : st.lines) {
        // A mirrored line points at its partner's samples, whose terms are made when the partner
        // is visited.
        if (line.mirrored) continue;
        size_t i = static_cast<size_t>(line.first_sample);
        for (int v = 0; v < line.interval_count; ++v) {
            const int n = st.intervals[static_cast<size_t>(line.first_interval + v)].n;
            const size_t end = std::min(i + static_cast<size_t>(n + 5), st.fields.size());
            for (int c = 0; c < 6; ++c) {
                // A phase near pi would jump by 2 pi between samples where atan2 changes
                // branch: each is taken within pi of the interval's first nonzero field.
                bool first = true;
                double reference = 0.0;
                for (size_t k = i; k < end; ++k) {
                    const complex E = st.fields[k].e[c];
                    auto& t = st.field_terms[k];
                    t.modulus[c] = cplx_abs(E);
                    t.phase[c] = 0.0;
                    // A vanishing field has no meaningful angle, so it keeps phase 0 and cannot
                    // become the reference.
                    if (!(std::fabs(E.re) > 1e-40 || std::fabs(E.im) > 1e-40)) continue;
                    const double phi = std::atan2(E.im, E.re);
                    if (first) reference = phi, first = false;
                    // The remainder lies within pi of zero: with a reference of 3.1 and phi =
                    // -3.1, the difference -6.2 becomes 0.083 and the stored phase 3.183, next to
                    // its neighbour.
                    t.phase[c] = reference + std::remainder(phi - reference, two_pi);
                }
            }
            i = end;
        }
    }
}

// R0sq and R0 come first because amplitude_sum uses them in its common phase, even for the
// evaluation that yields I0.
void pupil_integration_prepare()
{
    pupil_integration_state& st = pupil_integration;
    const double ex = st.xr_focus - st.x0, ey = st.yr_focus - st.y0;
    st.R0sq = st.Zr * st.Zr + ex * ex + ey * ey;
    st.R0 = std::sqrt(st.R0sq);
    st.I0 = intensity_at(st.xr_focus, st.yr_focus, st.Zr, 0);
}

double integration_point_z(double X, double Y, double focus)
{
    // The sag stays 0, a flat image surface, when there are no surfaces, when the point is outside
    // the surface or when the result is not finite.
    double sag = 0.0;
    if (surfaces) {
        sag_normal_result r{};
        surface_sag_normal(&surfaces[lens.imsnbr], X, Y, &r);
        if (!r.outside && std::isfinite(r.z)) sag = r.z;
    }
    return sag + pupil_integration.image_distance + focus;
}

double image_point_intensity(double x, double y, double focus)
{
    const pupil_integration_state& st = pupil_integration;
    // Written as a negated comparison so that a NaN in I0 is refused as well as a zero or tiny
    // one; the test on Z below works the same way.
    if (!flag_test(flag::spot_results_valid) || !(st.I0 >= 1e-300)) return 0.0;
    const double X = st.xr + x, Y = st.yr + y, Z = integration_point_z(X, Y, focus);
    if (!(Z > 0.0)) return 0.0;
    return intensity_at(X, Y, Z, 1) / st.I0;
}

namespace {

constexpr double degrees_per_radian = 57.29577951308232;

}  // namespace

namespace {

// The amplitude and phase (degrees; 0 for a zero field) of three components in the order y, x,
// z, each amplitude scaled by root; the last phase ends the line.
void echo_components(const complex* out, double root)
{
    for (const int c : {1, 0, 2}) {
        const complex z = out[c];
        echo_double(root * cplx_abs(z));
        const bool zero = std::fabs(z.re) < 1e-40 && std::fabs(z.im) < 1e-40;
        const double phase = zero ? 0.0 : std::atan2(z.im, z.re) * degrees_per_radian;
        if (c == 2) echo_double_end(phase);
        else echo_double(phase);
    }
}

}  // namespace

// The arguments are the long-form switch, the choice of origin, then dy, dx and the focus shift,
// with y before x. Both checks come before any output, so a failing call prints no partial table.
int image_point_intensity_cmd()
{
    const pupil_integration_state& st = pupil_integration;
    if (!flag_test(flag::spot_results_valid) || !(st.I0 >= 1e-300)) return fail(msg_no_tables);
    const bool long_form = int_argument(0, 0) != 0;
    const bool from_ray = int_argument(1, 0) != 0;
    const double dy = arg_double(2), dx = arg_double(3), focus = arg_double(4);
    // The offsets count from the reference ray's point or from the stored reference point (xr,
    // yr); the sag is then taken at the resulting absolute position.
    const double ox = from_ray ? reference_ray.x : st.xr, oy = from_ray ? reference_ray.y : st.yr;
    const double X = ox + dx, Y = oy + dy, Z = integration_point_z(X, Y, focus);
    if (!(Z > 0.0)) return fail(msg_point_before_plane);
    complex out[6] = {};
    complex U{0.0, 0.0};
    double I = 0.0;
    if (st.polarized) {
        I = polarized_point_intensity(X, Y, Z, 1, out) / st.I0;
    } else {
        U = pupil_amplitude_sum(X, Y, Z, 1);
        I = (U.re * U.re + U.im * U.im) / st.I0;
    }
    print_message(from_ray ? msg_about_reference_ray : msg_about_reference_point);
    print_newline();
    echo_message_n(st.wavelength + 1);
    print_newline();
    echo_config_number();
    print_message(long_form && !st.polarized ? msg_head_long : msg_head_short);
    print_newline();
    echo_double(dy);
    echo_double(dx);
    echo_double(focus);
    // echo_double_end closes the line, so each form must use it for its last value only.
    if (!long_form) {
        echo_double_end(I);
        return 0;
    }
    if (st.polarized) {
        echo_double_end(I);
        const polarization_weights& w = st.weights;
        print_message(msg_components);
        print_newline();
        echo_components(out, std::sqrt(w.first / st.I0));
        // Only partially polarized light has a second state, held in out[3 .. 6).
        if (w.components > 3) {
            print_message(msg_second_state);
            print_newline();
            print_message(msg_components);
            print_newline();
            echo_components(out + 3, std::sqrt(w.second / st.I0));
        }
        return 0;
    }
    echo_double(I);
    echo_double(std::sqrt(I));
    // Scaling by the root of I0 makes the modulus equal to the printed root of I; it leaves the
    // phase alone but sets the scale on which the zero test works.
    const double ure = U.re / std::sqrt(st.I0), uim = U.im / std::sqrt(st.I0);
    const bool zero = std::fabs(ure) < 1e-40 && std::fabs(uim) < 1e-40;
    echo_double_end(zero ? 0.0 : std::atan2(uim, ure) * degrees_per_radian);
    return 0;
}

// Connects the three commands to their slots; the set-up and scan handlers share the tables
// evaluated here.
void pupil_integration_install()
{
    command_table_install(slot::pupil_integration_setup_cmd, pupil_integration_setup_cmd);
    command_table_install(slot::image_point_intensity_cmd, image_point_intensity_cmd);
    command_table_install(slot::intensity_scan_cmd, intensity_scan_cmd);
}
