// One Monte Carlo trial: every tolerance of every surface of the prepared lens replaced by a
// random deviation within its limits (or within a circle for two equal tolerances of a pair)
// and added to the datum it governs. The same walk over the surfaces draws the deviates (on
// the command thread, before the trials) and applies them (in a trial), so both see the
// draws in one order: surface by surface, and in each surface radius, conic, displacement,
// thickness, medium, then the decentres and tilts.
#include <cmath>
#include <cstring>
#include <vector>

#include "lens/condition_records.h"
#include "lens/config_select.h"
#include "lens/lens_data.h"
#include "lens/media_used_glass.h"
#include "lens/optimisation_services.h"
#include "lens/special_data.h"
#include "lens/update.h"
#include "numeric/random.h"
#include "optim/lens_items.h"
#include "optim/variable_record.h"
#include "tolerance/montecarlo/monte_carlo.h"
#include "tolerance/montecarlo/monte_carlo_statistics.h"
#include "tolerance/perturbation.h"
#include "tolerance/data/tolerance_records.h"

namespace {

constexpr double tiny = 1e-40;
constexpr double two_pi = 6.283185307179586;
namespace tf = tol_field;
namespace row = tol_default_row;

// Draws from the generator and keeps every value.
struct recording {
    // Values are appended and the vector is never cleared here, so whoever passes it decides
    // whether trials are laid end to end.
    std::vector<double>& out;
    double deviate(int code) { return keep(mc_random_deviate(code)); }
    double radius(int code) { return keep(mc_random_radius(code)); }
    double angle() { return keep(random_uniform(0) * two_pi); }
    double keep(double v)
    {
        out.push_back(v);
        return v;
    }
};

// Hands out the values a recording kept, in order.
struct replaying {
    // Moves on by one for each value asked for, without a length check. The array must hold what a
    // recording kept for the same code, tolerances and number of wavelengths.
    const double* next;
    double deviate(int) { return *next++; }
    double radius(int) { return *next++; }
    double angle() { return *next++; }
};

// The code a tolerance kind draws under distribution 10: its row's flag of the default block
// (a signed byte), else the fallback; other codes are used as they are.
int kind_code(int code, int r, int fallback)
{
    // Under code 10 a row flag of 2 gives end points. A flag byte of 255 reads as -1, which is no
    // known code and so draws as uniform.
    if (code != mc_code::per_kind) return code;
    if (!lens.tol_default_block) return fallback;
    return static_cast<int8_t>(lens.tol_default_block->rows[r].distribution);
}

// A radius of 0 stands for a plane here, and curvature_of turns it back into curvature 0.
double radius_of(double c) { return std::fabs(c) > tiny ? 1.0 / c : 0.0; }
double curvature_of(double r) { return std::fabs(r) < tiny ? 0.0 : 1.0 / r; }

// The radius change of deviate r over the fringe changes (plus, minus): mapped linearly onto
// the curvature interval when both lengthen or both shorten the radius (or the surface is
// flat), else the side the deviate's sign takes.
double fringe_increment(double r, double plus, double minus, double R, double c)
{
    // With R = 100, plus = 1 and minus = 2, a deviate of 0 takes the middle of 1/101 and 1/102, a
    // radius of 101.4975, and returns 1.4975. The middle is taken in curvature, so a plane with
    // changes of +1e5 and -1e5 passes through curvature 0 instead of jumping between distant
    // radii.
    const bool flat = std::fabs(c) <= tiny;
    if (plus * minus > 0.0 || flat) {
        const double x1 = c >= 0.0 ? R + plus : R - plus, x2 = c >= 0.0 ? R + minus : R - minus;
        const double k1 = std::fabs(x1) < tiny ? 0.0 : 1.0 / x1;
        const double k2 = std::fabs(x2) < tiny ? 0.0 : 1.0 / x2;
        const double lo = std::fmin(k1, k2), hi = std::fmax(k1, k2);
        const double k = lo + (r + 1.0) * (hi - lo) / 2.0;
        // Returning -R makes the caller's sum 0, which curvature_of reads as a plane.
        return std::fabs(k) < tiny ? -R : 1.0 / k - R;
    }
    // The changes count along the length of the radius, so a negative radius mirrors their sign.
    // With R = -50, plus = 0.2 and minus = -0.3, a deviate of 0.5 gives -0.1 (radius -50.1) and
    // -0.5 gives 0.15 (radius -49.85).
    if (c < 0.0) return r <= 0.0 ? r * minus : -r * plus;
    return r <= 0.0 ? -r * minus : r * plus;
}

// Radius, fringe and irregularity tolerances each take one draw, in that order, and their changes
// are summed on the radius before one conversion back to curvature.
template <class D>
void perturb_radius(int s, int code, D& d, bool apply)
{
    surface_record& sr = surfaces[s];
    const tolerance_record& t = *sr.tolerances;
    const double tr = std::fabs(t.values[tf::rdt]), tp = std::fabs(t.values[tf::spt]),
                 ti = std::fabs(t.values[tf::irt]);
    const double c = sr.cv, R = radius_of(c);
    double D_test = 2.0 * sr.ap;
    // One diameter serves both fringe counts: the clear aperture when both modes are nonzero,
    // otherwise the default one of the size class.
    if ((tp > tiny || ti > tiny) && !(t.modes[tf::spt] && t.modes[tf::irt]))
        D_test = tol_fringe_test_diameter(s, tol_mode::by_default);
    double pp = 0, pm = 0, ip = 0, im = 0;
    // The conversion takes no draw, so it is left out while recording. The changes then stay 0 and
    // the increments computed from them are discarded.
    if (apply && tp > tiny) fringes_to_radius_change(tp, R, D_test, &pp, &pm);
    if (apply && ti > tiny) fringes_to_radius_change(ti * 0.7071067811865476, R, D_test, &ip, &im);
    double delta = 0.0;
    if (tr > tiny) delta = d.deviate(kind_code(code, row::rd, 0)) * tr;
    if (tp > tiny) {
        const double r = d.deviate(kind_code(code, row::sp, 0));
        delta += fringe_increment(r, pp, pm, R, c);
    }
    if (ti <= tiny) {
        if (apply) sr.cv = curvature_of(R + delta);
        return;
    }
    // Drawn before the test of apply, so that recording and replaying take the same number of
    // values. The result splits the two sections: R = 100, delta = 0.5 and q = 0.2 give radii of
    // 100.7 and 100.3.
    const double q = fringe_increment(d.deviate(kind_code(code, row::ir, 0)), ip, im, R, c);
    if (!apply) return;
    sr.cv = curvature_of(R + delta + q);
    sr.cvx = curvature_of(R + delta - q);
}

// The first definition entry with the surface's glass name, or -1. Surfaces that share a name get
// the same entry, so the changes of each add up in it.
int own_glass(int s)
{
    for (int i = 0; i < used_glass_count; ++i)
        if (used_glasses[i].formula_kind == formula_definition &&
            std::strcmp(used_glasses[i].name, surfaces[s].glass_name) == 0)
            return i;
    return -1;
}

// Here x is already the distance from the first wavelength: 0.1 gives 0.1 / 1.25 = 0.08. The pole
// at x = -0.4 yields 0.
double buchdahl(double x)
{
    const double q = 2.5 * x + 1.0;
    return std::fabs(q) < tiny ? 0.0 : x / q;
}

template <class D>
void perturb_medium(int s, int code, double tn, double tv, D& d, bool apply)
{
    // Without an entry to change, n stays null but the draws below are still taken. Skipping them
    // would shift every later value of the replay.
    const int g = apply ? own_glass(s) : -1;
    double* n = g >= 0 ? used_glasses[g].definition.values : nullptr;
    const int nw = lens.numw;
    if (tv > tiny && nw >= 3) {
        const double r = d.deviate(kind_code(code, row::vn, 0));
        if (n) {
            const double l1 = wavelengths[0].wavelength, l2 = wavelengths[1].wavelength,
                         l3 = wavelengths[2].wavelength;
            const double df = buchdahl(l3 - l1) - buchdahl(l2 - l1);
            // The index difference of the second and third wavelengths per unit of Buchdahl
            // coordinate; 0 when the two coincide, which leaves the dispersion alone.
            const double k =
                std::fabs(l2 - l3) >= tiny && std::fabs(df) >= tiny ? (n[1] - n[2]) / df : 0.0;
            const double p = r * tv * 0.01;
            // A relative change p of the V-number divides the dispersion by 1 + p. For tv = 1 and
            // r = 1, p is 0.01 and f is 0.0099, so n[1] - n[2] = 0.00800 becomes 0.00792. The
            // first wavelength has coordinate 0, hence the loop from 1.
            const double f = std::fabs(p + 1.0) < tiny ? 0.0 : p / (p + 1.0);
            for (int w = 1; w < nw; ++w) n[w] += buchdahl(wavelengths[w].wavelength - l1) * f * k;
        }
    }
    if (tn > tiny) {
        const double r = d.deviate(kind_code(code, row::rn, 0));
        // The same shift at each wavelength moves the index level and leaves the dispersion just
        // set unchanged.
        for (int w = 0; n && w < nw; ++w) n[w] += r * tn;
    }
    if (n) lens.media_changed = 1;
}

// Two tolerances (a, b) acting on two fields: a circular zone for equal tolerances, else two
// independent axes.
template <class D>
void perturb_pair(int code, double a, double b, double* f1, double* f2, D& d, bool apply)
{
    // Both branches take exactly two draws, even when there is no record to write to or one of the
    // tolerances is 0.
    if (std::fabs(a - b) < tiny) {
        // Separate declarators are evaluated left to right, so the radius is drawn before the
        // angle. As arguments of one call their order would not be fixed.
        const double rho = d.radius(code) * a, theta = d.angle();
        if (apply && f1) {
            *f1 += rho * std::cos(theta);
            *f2 += rho * std::sin(theta);
        }
        return;
    }
    const double r1 = d.deviate(code), r2 = d.deviate(code);
    if (apply && f1) {
        *f1 += r1 * a;
        *f2 += r2 * b;
    }
}

// The conditions that lead to a draw depend on tolerances and lens settings, never on apply. Any
// new draw must keep to this, or the replay hands values to the wrong tolerances.
template <class D>
void perturb_trial(int code, D& d, bool apply)
{
    for (int s = 0; s <= lens.imsnbr; ++s) {
        surface_record& sr = surfaces[s];
        if (!sr.tolerances) continue;
        const double* v = sr.tolerances->values;
        auto t = [&](int f) { return std::fabs(v[f]); };
        auto on = [&](int f) { return t(f) > tiny; };
        // A surface without an index array counts as air. This only chooses the row whose
        // distribution is drawn under code 10.
        const bool air = std::fabs((sr.rn ? sr.rn[0] : 1.0) - 1.0) < tiny;
        const int thickness_row = air ? row::as : row::et;
        if (on(tf::rdt) || on(tf::spt) || on(tf::irt)) perturb_radius(s, code, d, apply);
        if (on(tf::cct)) {
            const double r = d.deviate(kind_code(code, row::cc, 0)) * t(tf::cct);
            if (apply) {
                sr.cc += r;
                sr.ccx += r;
            }
        }
        if (on(tf::dzt)) {
            if (sr.kco == 10) {
                const double r = d.deviate(kind_code(code, row::cd, 1)) * t(tf::dzt);
                if (apply && sr.decenter) sr.decenter->dcz += r;
            } else {
                const double r = d.deviate(kind_code(code, thickness_row, 0)) * t(tf::dzt);
                if (apply && s < lens.imsnbr) {
                    // The surface moves while the ones behind it stay: thicknesses 5 and 3 with r
                    // = 0.1 become 5.1 and 2.9, still 8 in sum. The last surface has no successor
                    // and only uses up its draw.
                    sr.th += r;
                    surfaces[s + 1].th -= r;
                }
            }
        }
        if (on(tf::tht)) {
            const double r = d.deviate(kind_code(code, thickness_row, 0)) * t(tf::tht);
            // No thickness compensates this one, so everything behind the surface moves along.
            if (apply) sr.th += r;
        }
        if (on(tf::rnt) || on(tf::vnt)) perturb_medium(s, code, t(tf::rnt), t(tf::vnt), d, apply);
        decenter_record* c = sr.decenter;
        auto pair = [&](int f1, int f2, int r, bool angles, double decenter_record::*a,
                        double decenter_record::*b) {
            if (!on(f1) && !on(f2)) return;
            // The tolerances are scaled to degrees before they are compared, drawn and added.
            const double k = angles ? tol_angle_degrees(1.0) : 1.0;
            perturb_pair(kind_code(code, r, 1), t(f1) * k, t(f2) * k, c ? &(c->*a) : nullptr,
                         c ? &(c->*b) : nullptr, d, apply);
        };
        using R = decenter_record;
        // This pair and the later ones add to the same decentre and tilt fields, so a surface with
        // several kinds of tolerance gets the sum of their deviations.
        pair(tf::dxt, tf::dct, row::sd, false, &R::dcx, &R::dcy);
        pair(tf::tlt, tf::tbt, row::st, true, &R::tla, &R::tlb);
        if (on(tf::tct)) {
            const int r = sr.kco == 10 ? row::st : row::ct;
            const double x = d.deviate(kind_code(code, r, 1)) * tol_angle_degrees(t(tf::tct));
            if (apply && c) c->tlc += x;
        }
        pair(tf::cdx, tf::cdy, row::cd, false, &R::dcx, &R::dcy);
        pair(tf::cca, tf::ccb, row::ct, true, &R::tla, &R::tlb);
        pair(tf::caa, tf::cab, row::ct, true, &R::tla, &R::tlb);
    }
    if (apply) lens.lens_changed = 1;
}

}  // namespace

// Leaves the lens as it is; only the generator and the vector change.
void mc_draw_trial(int code, std::vector<double>& out)
{
    recording d{out};
    perturb_trial(code, d, false);
}

// Adds to the current data, so the nominal values must be put back between trials or the
// deviations accumulate. The caller still has to update the lens.
void mc_apply_trial(int code, const double* deviates)
{
    replaying d{deviates};
    perturb_trial(code, d, true);
}

// ---- The nominal values a trial changes ----

struct mc_nominal_lens {
    struct surface_values {
        double cv, cvx, cc, ccx, th, ap;
        double coordinates[6];
    };
    std::vector<surface_values> surfaces_;
    // Index of the used glass and its nominal indices. Two surfaces of one glass store equal
    // copies, since both are taken before a trial changes it.
    std::vector<std::pair<int, std::vector<double>>> glasses;
    std::vector<double> variables;
};

namespace {
double* coordinate_field(decenter_record& d, int k)
{
    // Taking and putting back share this order, so a stored array fits only records read through
    // it.
    double* f[6] = {&d.dcx, &d.dcy, &d.dcz, &d.tla, &d.tlb, &d.tlc};
    return f[k];
}
}  // namespace

// Must run on the unperturbed lens. The caller owns the result and releases it with
// mc_nominal_free; null means there was no memory for it.
mc_nominal_lens* mc_nominal_take()
{
    auto* m = new (std::nothrow) mc_nominal_lens;
    if (!m) return nullptr;
    for (int s = 0; s <= lens.imsnbr; ++s) {
        surface_record& sr = surfaces[s];
        mc_nominal_lens::surface_values v{sr.cv, sr.cvx, sr.cc, sr.ccx, sr.th, sr.ap, {}};
        if (sr.decenter)
            for (int k = 0; k < 6; ++k) v.coordinates[k] = *coordinate_field(*sr.decenter, k);
        m->surfaces_.push_back(v);
        if (sr.tolerances && (std::fabs(sr.tolerances->values[tf::rnt]) > tiny ||
                              std::fabs(sr.tolerances->values[tf::vnt]) > tiny)) {
            const int g = own_glass(s);
            if (g >= 0) {
                const double* n = used_glasses[g].definition.values;
                m->glasses.emplace_back(g, std::vector<double>(n, n + lens.numw));
            }
        }
    }
    for (int i = 0; variable_table && i <= variable_last; ++i) {
        const variable_record& var = variable_table[i];
        // An item is read in the configuration it belongs to. Configuration 1 is selected again
        // after the loop, if the loop selected any.
        config_select(var.configuration, nullptr);
        m->variables.push_back(lens_item_get(var.item_code, var.surface, var.sub_index));
    }
    if (variable_table && variable_last >= 0) config_select(1, nullptr);
    return m;
}

// The same snapshot can be put back any number of times, as it is only read.
void mc_nominal_put_back(const mc_nominal_lens* m)
{
    for (int s = 0; s <= lens.imsnbr && s < static_cast<int>(m->surfaces_.size()); ++s) {
        surface_record& sr = surfaces[s];
        const mc_nominal_lens::surface_values& v = m->surfaces_[static_cast<size_t>(s)];
        sr.cv = v.cv;
        sr.cvx = v.cvx;
        sr.cc = v.cc;
        sr.ccx = v.ccx;
        sr.th = v.th;
        sr.ap = v.ap;
        if (sr.decenter)
            for (int k = 0; k < 6; ++k) *coordinate_field(*sr.decenter, k) = v.coordinates[k];
    }
    for (const auto& [g, n] : m->glasses) {
        std::copy(n.begin(), n.end(), used_glasses[g].definition.values);
        lens.media_changed = 1;
    }
    for (int i = 0; variable_table && i <= variable_last; ++i) {
        variable_record& var = variable_table[i];
        config_select(var.configuration, nullptr);
        // Entries are matched by position, so the variable table must not grow or be reordered
        // between taking and putting back.
        lens_item_set(&var, m->variables[static_cast<size_t>(i)]);
    }
    if (variable_table && variable_last >= 0) config_select(1, nullptr);
    // What the update derives (indices, solved apertures) is the nominal lens's again before
    // the next trial reads it, whichever trial came before.
    lens.lens_changed = 1;
    lens_update(nullptr);
}

void mc_nominal_free(mc_nominal_lens* m) { delete m; }
