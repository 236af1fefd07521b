/*
 * Computes and prints the s and p reflection and transmission of one lens surface, sampled over
 * incidence angles or over wavelengths. coating_performance_cmd checks its arguments, picks the
 * point on the surface and has evaluate fill parallel sample arrays, which print_tables turns into
 * powers, phases and diattenuations. Both polarizations go through listing_coefficients, which
 * joins a film matrix to the admittances of the two media. A wavelength run rewrites the second
 * row of the global wavelength table and updates the lens for each sample, so that row and the
 * wavelength count have to be restored before the command returns.
 */
#include "polar/coating_performance.h"

#include <cmath>
#include <new>
#include <vector>

#include "lens/command_echo.h"
#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "lens/update.h"
#include "numeric/memory.h"
#include "polar/trace/coating_record.h"
#include "polar/trace/layer_uniformity.h"
#include "polar/trace/thin_film.h"
#include "runtime/command_args.h"
#include "raytrace/evaluation/ray_commands.h"
#include "raytrace/geometry/global_coords.h"
#include "raytrace/geometry/sag_normal.h"
#include "raytrace/media/grin_model.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/result_codes.h"
#include "runtime/text_output.h"
#include "messages/coating_library.h"
#include "messages/runtime_tables.h"

namespace {

constexpr double tiny = 1e-40;
constexpr double small = 1e-10;
constexpr double degree = 0.017453292519943295;
constexpr int pref_positive_phases = 132;  // "Pos_phase_change_ang"

bool mirror(int s) { return surfaces[s].gltyp == medium_kind::mirror; }

// The sign of a stored index is dropped, and a surface without an index table counts as index 1.
double index_at(int s, int w) { return surfaces[s].rn ? std::fabs(surfaces[s].rn[w]) : 1.0; }

double wavelength_at(int w) { return wavelengths ? wavelengths[w].wavelength : 0.58756; }

// The single default layer of an uncoated air/glass surface as a coating of one fixed-index
// layer in micrometres: a quarter wave at the first system wavelength.
coating_record default_layer(int w)
{
    coating_record c;
    c.thickness_convention = thickness_convention::micrometres;
    coating_layer l;
    l.kind = coating_layer_kind::fixed_index;
    // The thickness comes from row 0 whatever w is. A wavelength run changes only row 1, so the
    // layer keeps one physical thickness over all samples. With a first wavelength of 0.55 and an
    // index of 1.375 it is 0.55 / 5.5 = 0.1 micrometres.
    const double first = wavelength_at(0);
    l.thickness = first / (4 * default_coating_index(first));
    l.data_n = {default_coating_index(wavelength_at(w))};
    l.data_k = {0.0};
    // Filled up to and including w so that a lookup at w is in range; each entry holds the index
    // for w, so the entries below w do not describe their own wavelengths.
    l.n_at_wavelength.assign(w + 1, l.data_n[0]);
    l.k_at_wavelength.assign(w + 1, 0.0);
    c.layers = {l};
    return c;
}

int listing_coefficients(int polarization, int s, int w, double a, double n_i, double n_t, cplx* r,
                         cplx* t, double* f, int has_factor, double factor)
{
    const surface_record& sr = surfaces[s];
    const coating_record* coating = sr.coating;
    const polarization_params_record* pp = lens.polarization_params;
    // The default layer needs exactly one side with an index of exactly 1.0: 1.0 to 1.5 qualifies,
    // 1.5 to 1.7 and 1.0 to 1.0 do not.
    const bool default_applies = !coating && pp && pp->pzmf && ((n_i == 1.0) != (n_t == 1.0));
    // An uncoated mirror is settled here, before any admittance is formed; a coated one goes on
    // through the film matrix.
    if (!coating && mirror(s)) {
        *r = -1.0, *t = 0.0, *f = 1.0;
        return 0;
    }
    // Declared at function scope because coating may point to it until the matrix has been
    // computed.
    coating_record single;
    if (default_applies) {
        single = default_layer(w);
        coating = &single;
    }
    film_surface fs;
    fs.coating = coating;
    fs.wavelength = wavelength_at(w);
    fs.w = w;
    fs.mirror = mirror(s);
    // The factor applies only to a coating stored on the surface, so the default layer is computed
    // at its plain thickness.
    fs.has_factor = has_factor != 0 && sr.coating;
    fs.factor = fs.has_factor ? factor : 1.0;
    // Set when light leaves glass into an index of exactly 1.0 through a stored coating; the
    // matrix and the substrate admittance must be given the same value.
    const bool reverse = sr.coating && n_i != 1.0 && n_t == 1.0;
    const double s0 = n_i * std::sin(a), c0 = std::cos(a);
    const jones_matrix M =
        coating ? multilayer_matrix(polarization, reverse, a, n_i, fs) : jones_identity();
    cplx eta_sub;
    if (sr.coating) {
        eta_sub = film_substrate_admittance(polarization, fs, reverse, n_i, n_t, a);
    } else {
        const cplx c = film_tilted_index(s0, n_t, 0.0);
        eta_sub = polarization == 0 ? c : film_p_admittance(c, n_t, 0.0);
    }
    // The admittance of the incident medium: n cos a for s and n / cos a for p, with 1 in place of
    // a division by a vanishing cosine.
    const cplx eta0 = polarization == 0      ? cplx{n_i * c0}
                      : std::fabs(c0) < tiny ? cplx{1.0}
                                             : cplx{n_i / c0};
    // The film matrix applied to the substrate admittance; with no film it is the identity, so B =
    // 1 and C = eta_sub. For eta0 = 1 and eta_sub = 1.5 this gives r = -0.5 / 2.5 = -0.2, t = 0.8
    // and f = 1.5, hence R = 0.04 and T = 0.64 * 1.5 = 0.96, which add up to 1.
    const cplx B = M.e[0][0] + M.e[0][1] * eta_sub, C = M.e[1][0] + M.e[1][1] * eta_sub;
    const cplx Y = eta0 * B + C;
    if (std::abs(Y) < tiny) {
        *r = polarization == 0 && sr.coating ? 1.0 : -1.0;
        *t = 0.0;
    } else {
        *r = (eta0 * B - C) / Y;
        *t = 2.0 * eta0 / Y;
    }
    *f = std::abs(eta0) < tiny ? 1.0 : eta_sub.real() / eta0.real();
    return 0;
}

// The phase of a coefficient in degrees, 0 where it vanishes.
double reflection_phase(cplx r)
{
    // The test is on the squared modulus, so amplitudes below 1e-5 have no listed phase.
    return std::norm(r) < small ? 0.0 : std::atan2(r.imag(), r.real()) / degree;
}
double transmission_phase(cplx t)
{
    // Here each component is compared by itself, so the cut is at 1e-10 in amplitude, far lower
    // than for reflection.
    if (std::fabs(t.real()) < small && std::fabs(t.imag()) < small) return 0.0;
    return std::atan2(t.imag(), t.real()) / degree;
}

// A phase as listed: from 0 to 360 with positive phases, else from -180 to 180 with -180
// shown as 180.
double shown_phase(double p, bool positive)
{
    if (std::fabs(p) < small) return 0.0;
    // For example -30 is listed as 330 with positive phases and stays -30 without.
    if (positive) return p < 0 ? p + 360 : p;
    return p == -180.0 ? 180.0 : p;
}
// Takes the raw phases, not the shown ones, and wraps their difference. Without positive phases
// 170 and -170 differ by 340, listed as -20; with them 10 and 40 give -30, listed as 330. A
// difference of -180 turns into 180 only when the first phase is itself -180.
double shown_difference(double first, double second, bool positive)
{
    double d = first - second;
    if (std::fabs(d) < small) return 0.0;
    if (positive) return d < 0 ? d + 360 : d;
    if (d == -180.0 && std::fabs(first + 180.0) <= small) return 180.0;
    if (d < -180) d += 360;
    else if (d > 180) d -= 360;
    return d;
}

// A vanishing denominator gives 0, which covers the diattenuation of a sample that reflects or
// transmits nothing.
double ratio(double a, double b) { return std::fabs(b) < tiny ? 0.0 : a / b; }

// Starts a row with the sample number from 1 and the angle or wavelength. The wavelength loses
// decimals as it grows to stay five characters wide: 0.58756 prints as 0.588 and 10.6 as 10.60.
// outbuf_record is given the unrounded value.
void print_abscissa(int i, double v, bool wavelength)
{
    print_formatted("%3d", i + 1);
    print_blanks(1);
    outbuf_record(v);
    if (wavelength) {
        print_formatted(v >= 100 ? "%5.1f" : v >= 10 ? "%5.2f" : "%5.3f", v);
    } else if (v == 0.0 && !output_prefs.print_zero) {
        print_text("  -- ");
    } else {
        print_formatted("%5.2f", v);
    }
}

// Powers below 1e-10, negative rounding residue included, are printed as 0.
void print_value(double v) { echo_double(v < small ? 0.0 : v); }

void print_phase_value(double v, const char* format)
{
    print_blanks(1);
    outbuf_record(v);
    if (v == 0.0 && !output_prefs.print_zero) print_text("    --  ");
    else print_formatted(format, v);
}

// Parallel arrays indexed by sample number; all six must have the same length before evaluate
// writes into them.
struct samples {
    std::vector<cplx> rs, ts, rp, tp;
    std::vector<double> fs, fp;
};

// The incident and transmitted indices at the point, the gradient media evaluated there.
struct point_media {
    // When grin is false the points are not used. Otherwise before is in the coordinates of
    // surface s - 1 and at in those of surface s, because each gradient medium is evaluated in the
    // frame of its own surface.
    bool grin = false;
    double before[3] = {0, 0, 0}, at[3] = {0, 0, 0};
};

// Needs s of at least 1, since it reads surface s - 1. A point outside the surface has no sag: at
// keeps z = 0, and before takes the same x and y at the thickness of the preceding surface.
point_media media_at_point(int s, double x, double y)
{
    point_media m;
    m.grin = surfaces[s].grin || surfaces[s - 1].grin;
    if (!m.grin) return m;
    sag_normal_result r{};
    surface_sag_normal(&surfaces[s], x, y, &r);
    m.at[0] = x, m.at[1] = y;
    if (!r.outside) {
        m.at[2] = r.z;
        double p[3] = {x, y, r.z};
        transform_point_between_surfaces(p, s, s - 1, 1);
        m.before[0] = p[0], m.before[1] = p[1], m.before[2] = p[2];
    } else {
        m.before[0] = x, m.before[1] = y, m.before[2] = surfaces[s - 1].th;
    }
    return m;
}

void indices(int s, int w, const point_media& m, double* n_i, double* n_t)
{
    *n_i = index_at(s - 1, w);
    *n_t = index_at(s, w);
    // The table indices set above stay in force unless a gradient evaluation succeeds with a
    // positive index, so a failed evaluation falls back to them.
    if (!m.grin) return;
    double n = 0;
    if (surfaces[s - 1].grin &&
        grin_index_at_point(s - 1, w, m.before[0], m.before[1], m.before[2], &n) == 0 && n > 0)
        *n_i = n;
    if (surfaces[s].grin && grin_index_at_point(s, w, m.at[0], m.at[1], m.at[2], &n) == 0 && n > 0)
        *n_t = n;
}

// Fills entry i of every array. The angle a is in degrees here and is converted to radians for
// both polarizations, which share the same pair of indices.
void evaluate(samples& out, int i, int s, int w, double a, const point_media& m, int has_factor,
              double factor)
{
    double n_i, n_t;
    indices(s, w, m, &n_i, &n_t);
    coating_listing_coefficients_s(s, w, a * degree, n_i, n_t, &out.rs[i], &out.ts[i], &out.fs[i],
                                   has_factor, factor);
    coating_listing_coefficients_p(s, w, a * degree, n_i, n_t, &out.rp[i], &out.tp[i], &out.fp[i],
                                   has_factor, factor);
}

void print_heading(int s, double y, double x, double factor)
{
    print_message(msg_coating_performance_title);
    print_message(msg_coating_performance_surface);
    print_formatted("%3d", s);
    // A mirror's medium is that of the space before it, so the search steps back over mirrors: for
    // surface 3 behind a mirror at 2 the glass of surface 1 is named. It stops at surface 0.
    int before = s - 1;
    while (before > 0 && mirror(before)) --before;
    print_message(msg_incident);
    print_formatted("%s", surfaces[before].glass_name);
    print_message(msg_coating_performance_medium);
    print_formatted("%s", mirror(s) ? "  --" : surfaces[s].glass_name);
    print_newline();
    if (surfaces[s].coating) {
        print_message(msg_coating);
        print_formatted("%s", surfaces[s].coating->name);
        print_newline();
    }
    print_message(msg_point_y);
    print_real(y);
    print_message(msg_point_x);
    print_real(x);
    print_message(msg_factor);
    print_real(factor);
    print_newline();
}

// Goes over the samples twice, powers first and phases second, recomputing the powers for the
// diattenuations. The wavelengths parameter is a flag that hides the global table of the same
// name.
void print_tables(const samples& v, int n, double first, double step, bool wavelengths)
{
    for (int i = 0; i < n; ++i) {
        print_abscissa(i, first + i * step, wavelengths);
        const double Rs = std::norm(v.rs[i]), Rp = std::norm(v.rp[i]);
        // The squared amplitude alone is not a power ratio between different media; f supplies the
        // ratio of the admittances.
        const double Ts = std::norm(v.ts[i]) * v.fs[i], Tp = std::norm(v.tp[i]) * v.fp[i];
        for (double x : {Rs, Rp, (Rs + Rp) / 2, Ts, Tp}) print_value(x);
        const double Tm = (Ts + Tp) / 2;
        echo_double_end(Tm < small ? 0.0 : Tm);
    }
    print_message(wavelengths ? msg_phases_wavelengths : msg_phases_angles);
    const bool positive = preference_flag(pref_positive_phases) != 0;
    const char* phase_format = positive ? "%8.4f" : "% 8.3f";
    for (int i = 0; i < n; ++i) {
        print_abscissa(i, first + i * step, wavelengths);
        const double Rs = std::norm(v.rs[i]), Rp = std::norm(v.rp[i]);
        const double Ts = std::norm(v.ts[i]) * v.fs[i], Tp = std::norm(v.tp[i]) * v.fp[i];
        const double prs = reflection_phase(v.rs[i]), prp = reflection_phase(v.rp[i]);
        const double pts = transmission_phase(v.ts[i]), ptp = transmission_phase(v.tp[i]);
        print_phase_value(shown_phase(prs, positive), phase_format);
        print_phase_value(shown_phase(prp, positive), phase_format);
        print_phase_value(shown_difference(prs, prp, positive), phase_format);
        // Formed from the unrounded powers: Rs = 0.09 and Rp = 0.01 give 0.08 / 0.10 = 0.8.
        print_phase_value(ratio(Rs - Rp, Rs + Rp), "% 8.5f");
        print_phase_value(shown_phase(pts, positive), phase_format);
        print_phase_value(shown_phase(ptp, positive), phase_format);
        print_phase_value(shown_difference(pts, ptp, positive), phase_format);
        print_phase_value(ratio(Ts - Tp, Ts + Tp), "% 8.5f");
        print_newline();
    }
}

// The wavelength run works on the second wavelength: the lens update then holds media and
// coating tables at the sample wavelength.
int update_wavelengths()
{
    // Both flags are raised again for each update, because the wavelength table is written
    // directly and the indices must follow it.
    lens.indices_changed = 1;
    lens.lens_changed = 1;
    return lens_update(nullptr);
}

}  // namespace

int coating_listing_coefficients_s(int s, int w, double a, double n_i, double n_t, cplx* r, cplx* t,
                                   double* f, int has_factor, double factor)
{
    return listing_coefficients(0, s, w, a, n_i, n_t, r, t, f, has_factor, factor);
}

int coating_listing_coefficients_p(int s, int w, double a, double n_i, double n_t, cplx* r, cplx* t,
                                   double* f, int has_factor, double factor)
{
    return listing_coefficients(1, s, w, a, n_i, n_t, r, t, f, has_factor, factor);
}

int coating_performance_cmd()
{
    // The lens has to exist and be up to date before surfaces, indices and coatings are read.
    if (const int empty = lens_surfaces_check(); empty != 0) return empty;
    if (const int r = ray_commands_update_lens(); r != 0) return r;
    const int s = arg_int(0);
    // Surface 0 is excluded because the calculation needs a medium in front of the surface.
    if (s < 1 || s > lens.imsnbr) return fail(msg_coating_performance_surface_range, lens.imsnbr);
    const bool by_wavelength = arg_int(1) == 1;
    int n = arg_int(by_wavelength ? 9 : 5);
    if (n > coating_performance_sample_limit)
        return fail(msg_coating_performance_too_many_samples, coating_performance_sample_limit);
    if (n < 1) n = 1;
    double first = arg_real(by_wavelength ? 7 : 3), last = arg_real(by_wavelength ? 8 : 4);
    if (by_wavelength && (first <= 0 || last <= 0)) return fail(msg_wavelength_not_positive);
    // The listing against the wavelength borrows the second row of the wavelength table.
    if (by_wavelength && (!wavelengths || max_wavelengths() < 2))
        return msg_coating_performance_two_wavelengths;
    // Reversed limits are swapped, so 60 to 0 is listed from 0 to 60. Seven samples then give a
    // step of 60 / 6 = 10; a single sample takes step 0, which avoids dividing by zero, and lies
    // at the smaller limit.
    if (last < first) std::swap(first, last);
    const double step = n < 2 ? 0.0 : (last - first) / (n - 1);
    const double y = arg_real(10), x = arg_real(11);
    samples v;
    try {
        for (auto* a : {&v.rs, &v.ts, &v.rp, &v.tp}) a->resize(n);
        v.fs.resize(n);
        v.fp.resize(n);
    } catch (const std::bad_alloc&) {
        return msg_no_memory;
    }
    double factor = 1.0;
    // Without a usable uniformity record the factor is put back to 1, and that value also appears
    // in the heading.
    const int has_factor = layer_uniformity_factor(surfaces[s].luf_record, x, y, &factor) ? 1 : 0;
    if (!has_factor) factor = 1.0;
    const point_media media = media_at_point(s, x, y);
    print_heading(s, y, x, factor);
    int result = 0;
    if (!by_wavelength) {
        int w = arg_int(2) - 1;
        // A wavelength number outside the system's range falls back to the current wavelength,
        // lens.wav.
        if (w < 0 || w >= lens.numw) w = lens.wav;
        print_message(msg_at_wavelength, format_real(wavelength_at(w), 2, 0));
        print_newline();
        print_message(msg_heading_angles);
        for (int i = 0; i < n; ++i)
            evaluate(v, i, s, w, first + i * step, media, has_factor, factor);
    } else {
        const double a = arg_real(6);
        print_message(msg_at_angle, format_real(a, 2, 0));
        print_newline();
        print_message(msg_heading_wavelengths);
        // The second wavelength and the count are put back, and the lens brought up to date,
        // however the run ends.
        const wavelength_row kept = wavelengths[1];
        const int32_t kept_count = lens.numw;
        // With a count of 2 each update covers the untouched first row and the sample row, which
        // evaluate reads as index 1.
        lens.numw = 2;
        for (int i = 0; i < n && result == 0; ++i) {
            wavelengths[1].wavelength = first + i * step;
            result = update_wavelengths();
            if (result == 0) evaluate(v, i, s, 1, a, media, has_factor, factor);
        }
        wavelengths[1] = kept;
        lens.numw = kept_count;
        // Runs after a failed sample too, because the media and coating tables still belong to the
        // last sample wavelength. The first error is the one reported; a failure to restore counts
        // only if the samples succeeded.
        const int restored = update_wavelengths();
        if (result == 0) result = restored;
        if (result != 0) return result;
    }
    // The samples hold finished amplitudes, so printing them after the lens has been restored does
    // not affect the values.
    print_tables(v, n, first, step, by_wavelength);
    return result;
}
