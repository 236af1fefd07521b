/*
 * Turns the dispersion data of a glass into refractive indices and transmittances at given
 * wavelengths. An index comes from a closed formula or from interpolating a definition's value
 * list, and is then corrected for temperature and pressure. Model glasses, given by an index and
 * one dispersion parameter, are completed to three indices with a basis of six numbers derived
 * from reference glasses. That basis is cached and the interpolation buffers are static, so calls
 * that use them must not run at the same time. The variants without explicit conditions take them
 * from the lens.
 */
#include "lens/glass_dispersion.h"

#include "lens/glass_catalog.h"
#include "lens/media_used_glass.h"
#include "numeric/interpolate.h"
#include "numeric/memory.h"
#include "messages/glass.h"
#include "messages/runtime_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

// Wavelengths at which the catalogs' n and V stand; catalog_recompute_nv overwrites the rows it
// has used.
double catalog_nv_wavelengths[3] = {0.58756, 0.48613, 0.65627};

namespace {

// Divisors and differences below this count as zero.
constexpr double numerical_zero = 1e-40;
constexpr double hartmann_lambda0 = 0.143;  // pole of the interpolation variable
// Just above the pole, so that lambda - hartmann_lambda0 is at least about 0.001 and never divides
// by zero.
constexpr double shortest_wavelength = 0.144;

// Square root of 1 plus three resonance terms. A negative sum would mean an index below 1 and is
// reported as failure. The flag is only ever set, not cleared, so a caller can loop over
// wavelengths and test it once at the end.
double sellmeier(double B1, double B2, double B3, double C1, double C2, double C3, double lambda,
                 bool* failed)
{
    double l2 = lambda * lambda;
    double sum = B1 * l2 / (l2 - C1) + B2 * l2 / (l2 - C2) + B3 * l2 / (l2 - C3);
    if (sum < 0.0) {
        *failed = true;
        return failure_index;
    }
    return std::sqrt(1.0 + sum);
}

// The model-glass basis cache, initially for the d, F and C lines.
double basis_wavelengths[3] = {0.58756, 0.48613, 0.65627};
// Must match basis_wavelengths, since a request for those wavelengths returns these numbers
// unchecked. Entries 0 and 1 give the partial dispersion as a linear function of the V-number, 2
// and 3 are the index and dispersion of a base glass, 4 and 5 two slopes of dispersion against
// index.
double basis_cache[6] = {0.724006757580147, -0.000478971605446, 1.48749006855839,
                         0.006924105143404, 0.079208499674583,  0.025283911063413};

struct reference_glass {
    double B1, B2, B3, C1, C2, C3;
};
// The order matters: model_glass_basis_at picks glasses by position, the first two for entries 0
// and 1 of the basis, the third as base glass and the last two for the slopes.
constexpr reference_glass reference_glasses[5] = {
    {1.1273555, 0.124412303, 0.827100531, 0.00720341707, 0.0269835916, 100.384588},
    {1.34533359, 0.209073176, 0.937357162, 0.00997743871, 0.0470450767, 111.886764},
    {0.844309338, 0.344147824, 0.910790213, 0.00475111955, 0.0149814849, 97.8600293},
    {1.73848403, 0.311168974, 1.17490871, 0.0136068604, 0.0615960463, 121.922711},
    {1.34317774, 0.241144399, 0.994317969, 0.00704687339, 0.0229005, 92.7508526},
};

void reference_indices_at(const reference_glass& g, const double* w, double out3[3])
{
    for (int k = 0; k < 3; ++k) {
        bool failed = false;
        double n = sellmeier(g.B1, g.B2, g.B3, g.C1, g.C2, g.C3, w[k], &failed);
        out3[k] = failed ? 1.0 : n;
    }
}

// True for an empty wavelength list.
bool all_at_least(const glass_conditions& c, double limit)
{
    for (int k = 0; k < c.count; ++k)
        if (c.wavelengths[k] < limit) return false;
    return true;
}

}  // namespace

double formula_index(int kind, const double* a, double lambda, bool* failed)
{
    switch (kind) {
    case formula_schott: {
        double l2 = lambda * lambda;
        double u = 1.0 / l2;
        // Horner form of a0 + a1*l2 + a2*u + a3*u^2 + a4*u^3 + a5*u^4. The a1 term grows with the
        // squared wavelength, hence the extra factor u inside and the division by u at the end.
        // lambda must not be 0.
        double n2 = (((((a[5] * u + a[4]) * u + a[3]) * u + a[2]) * u + a[0]) * u + a[1]) / u;
        if (n2 < 1.0) {
            *failed = true;
            return failure_index;
        }
        return std::sqrt(n2);
    }
    case formula_sellmeier: return sellmeier(a[0], a[1], a[2], a[3], a[4], a[5], lambda, failed);
    case formula_conrady: {
        double inv = 1.0 / lambda;
        // The root of the seventh power gives the exponent 3.5 of the last term.
        return a[0] + a[1] * inv + a[2] * std::sqrt(std::pow(inv, 7));
    }
    default: return 1.0;
    }
}

void air_indices(double lambda, double tem, double pre, double* n_air20, double* n_air_tp)
{
    double l2 = lambda * lambda;
    // The value the formula below tends to as the wavelength goes to 0 (1 + 6432.8e-8); it stands
    // when l2 is too small to divide by.
    double n_std = 1.000064328;
    if (l2 >= numerical_zero) {
        double s2 = 1.0 / l2;
        n_std = 1.0 + 1e-8 * (6432.8 + 2949810.0 / (146.0 - s2) + 25540.0 / (41.0 - s2));
    }
    // Scales the refractivity n - 1 from the standard state to tem and pre. At tem 20 and pre 1 it
    // comes to about 0.98288, the constant used for n_air20, so both results then agree; at pre 0
    // it is 0 and the index is exactly 1.
    double f =
        pre * (1.0 + pre * (0.00079724 - 1.1932e-05 * tem)) * 1.05426262 / (1.0 + 0.003661 * tem);
    *n_air20 = 1.0 + (n_std - 1.0) * 0.9828847124;
    *n_air_tp = 1.0 + (n_std - 1.0) * f;
}

int glass_indices_at(const used_glass_record& g, const glass_conditions& c, double* out)
{
    switch (g.formula_kind) {
    case formula_unit:
        for (int k = 0; k < c.count; ++k) out[k] = 1.0;
        break;
    case formula_schott:
    case formula_sellmeier:
    case formula_conrady: {
        bool failed = false;
        for (int k = 0; k < c.count; ++k)
            out[k] = formula_index(g.formula_kind, g.coefficients, c.wavelengths[k], &failed);
        // out is already filled here, with failure_index at the wavelengths that failed and no
        // correction applied.
        if (failed) return 1;
        break;
    }
    case formula_definition: {
        if (g.name[0] == ' ') return 0;
        // On failure out keeps its earlier values, because definition_indices_at writes it only
        // after the last wavelength has succeeded.
        if (definition_indices_at(g, c, out) != 0) return 0;
        break;
    }
    default:
        // No formula: the array keeps its values, and they are not corrected again (a
        // repeated recomputation would otherwise scale them once more each time).
        return 0;
    }

    // Formula results are relative to air at 20 degrees and pressure 1, so exactly these
    // conditions need no correction.
    if (c.tem == 20.0 && c.pre == 1.0) return 0;
    double dT = c.tem - 20.0;
    for (int k = 0; k < c.count; ++k) {
        double lambda = c.wavelengths[k];
        double n_air20, n_air_tp;
        air_indices(lambda, c.tem, c.pre, &n_air20, &n_air_tp);
        double n = out[k];
        if (g.thermal_kind == 1) {
            const double* d = g.thermal;
            // The thermal polynomial describes the absolute index: the relative index is
            // multiplied by that of air at 20 degrees, changed by dn, and divided by that of air
            // at the actual conditions.
            double n_abs = n_air20 * n;
            double dn = ((n_abs * n_abs - 1.0) / (2.0 * n_abs)) *
                        (d[0] * dT + d[1] * dT * dT + d[2] * dT * dT * dT +
                         (d[3] * dT + d[4] * dT * dT) / (lambda * lambda - d[5] * d[5]));
            n = (n_abs + dn) / n_air_tp;
        } else if (g.thermal_kind == 2) {
            // A single coefficient in units of 1e-6 per degree on the relative index: 3 over 10
            // degrees adds 0.00003.
            n += dT * g.thermal[0] * 1e-6;
            if (c.pre != 1.0) n = n * n_air20 / n_air_tp;
        } else if (c.pre != 1.0) {
            n = n * n_air20 / n_air_tp;
        }
        out[k] = n;
    }
    return 0;
}

int glass_indices(const used_glass_record& g, int count, double* out)
{
    return glass_indices_at(g, glass_lens_conditions(count), out);
}

int transmittance_interpolate_at(used_glass_record& g, const glass_conditions& c)
{
    if (g.transmission_kind != 1) return 0;
    if (!g.transmittance) {
        // Allocated once at the largest wavelength count and kept in the record for later calls,
        // so c.count must not exceed that size.
        g.transmittance = new (std::nothrow) double[glass_max_wavelengths()]();
        if (!g.transmittance) return msg_no_memory;
    }
    int m = std::min(g.pair_count, max_transmission_pairs);
    const double* wl = g.trans_wavelength;
    const double* tv = g.trans_value;
    for (int k = 0; k < c.count; ++k) {
        double lambda = c.wavelengths[k];
        if (m <= 0) {
            g.transmittance[k] = 1.0;  // a table without pairs absorbs nothing
            continue;
        }
        if (lambda <= wl[0]) {
            g.transmittance[k] = tv[0];
            continue;
        }
        if (lambda >= wl[m - 1]) {
            g.transmittance[k] = tv[m - 1];
            continue;
        }
        // Two or more pairs exist here, since a single one is caught by the end tests above.
        // Stopping at m - 2 keeps i + 1 inside the table.
        int i = 0;
        while (i < m - 2 && lambda > wl[i + 1]) ++i;
        double span = wl[i + 1] - wl[i];
        double slope = span < numerical_zero ? 0.0 : (tv[i + 1] - tv[i]) / span;
        double linear = tv[i] + slope * (lambda - wl[i]);
        double t = linear;
        if (m > 2) {
            int first = i - 1;
            // Takes the third point from the nearer side. With pairs at 0.4, 0.5, 0.6 and 0.7, a
            // wavelength of 0.58 lies 0.12 from 0.7 and 0.18 from 0.4, so 0.5 to 0.7 are used;
            // 0.52 uses 0.4 to 0.6. The first and last intervals have only one choice.
            if (i == 0 || (i != m - 2 && wl[i + 2] - lambda <= lambda - wl[i - 1])) first = i;
            if (poly_interpolate(wl + first, tv + first, 3, lambda, &t) != 0) t = linear;
        }
        // A parabola can dip below zero between positive samples.
        if (t < 0.0) t = 0.0;
        g.transmittance[k] = round_significant(t, 3);
    }
    return 0;
}

int transmittance_interpolate(used_glass_record& g)
{
    return transmittance_interpolate_at(g, glass_lens_conditions());
}

void model_glass_basis_at(const double* w, int count, double out6[6])
{
    // With fewer than three wavelengths no basis can be formed, and the one computed last is
    // returned.
    bool cached = count < 3 || (w[0] == basis_wavelengths[0] && w[1] == basis_wavelengths[1] &&
                                w[2] == basis_wavelengths[2]);
    if (!cached) {
        double n[3], m[3];
        // Equal second and third wavelengths would divide by zero here; entries 0 and 1 then keep
        // their former values.
        if (w[1] != w[2]) {
            reference_indices_at(reference_glasses[0], w, n);
            double nu1 = (n[0] - 1.0) / (n[1] - n[2]);
            double p1 = (n[1] - n[0]) / (n[1] - n[2]);
            reference_indices_at(reference_glasses[1], w, m);
            double p2 = (m[1] - m[0]) / (m[1] - m[2]);
            double nu2 = (m[1] - 1.0) / (m[1] - m[2]);
            double b1 = (p1 - p2) / (nu1 - nu2);
            basis_cache[1] = b1;
            basis_cache[0] = p1 - b1 * nu1;
        }
        reference_indices_at(reference_glasses[2], w, n);
        double b2 = n[0];
        double b3 = n[1] - n[2];
        reference_indices_at(reference_glasses[3], w, m);
        double b4 = ((m[1] - m[2]) - b3) / (m[0] - b2);
        reference_indices_at(reference_glasses[4], w, m);
        double b5 = ((m[1] - m[2]) - b3) / (m[0] - b2);
        basis_cache[2] = b2;
        basis_cache[3] = b3;
        basis_cache[4] = b4;
        basis_cache[5] = b5;
        for (int k = 0; k < 3; ++k) basis_wavelengths[k] = w[k];
    }
    for (int k = 0; k < 6; ++k) out6[k] = basis_cache[k];
}

void model_glass_basis(double out6[6])
{
    glass_conditions c = glass_lens_conditions();
    model_glass_basis_at(c.wavelengths, c.count, out6);
}

int model_glass_definition_basis(const double* values, double out6[6])
{
    for (int b = 0; b < used_glass_count; ++b) {
        const used_glass_record& g = used_glasses[b];
        // The owner is found by the address of its value array, not by its contents, so a copy of
        // the values falls through to the lens's wavelengths.
        if (g.formula_kind != formula_definition || g.definition.values != values ||
            !g.definition.wavelengths)
            continue;
        const double* wl = g.definition.wavelengths;
        int count = 0;
        while (count < 3 && wl[count] > hartmann_lambda0) ++count;
        model_glass_basis_at(wl, count, out6);
        return count;
    }
    model_glass_basis(out6);
    return std::min(glass_lens_conditions().count, 3);
}

// Chooses centre and scale so that the variable (lambda - centre) / ((lambda - 0.143) * scale)
// runs from -1 at the shortest wavelength to 1 at the longest. For 0.48613 to 0.65627 the centre
// is about 0.5543 and the scale about 0.1987. One wavelength, or a range under 1e-10, gives that
// wavelength and scale 1, which avoids a zero scale.
double hartmann_center(const glass_conditions& c, double* scale_out)
{
    *scale_out = 1.0;
    double first = c.count > 0 ? c.wavelengths[0] : 0.0;
    if (c.count < 2) return first;
    if (c.count == 2 && std::fabs(c.wavelengths[0] - c.wavelengths[1]) < 1e-10) return first;
    double lo = c.wavelengths[0], hi = c.wavelengths[0];
    for (int k = 1; k < c.count; ++k) {
        lo = std::min(lo, c.wavelengths[k]);
        hi = std::max(hi, c.wavelengths[k]);
    }
    if (hi - lo < 1e-10) return first;
    double a = 1.0 / (lo - hartmann_lambda0);
    double cw = 1.0 / (hi - hartmann_lambda0);
    double centre = (lo * a + hi * cw) / (a + cw);
    *scale_out = (hi - centre) / (hi - hartmann_lambda0);
    return centre;
}

int definition_indices_at(const used_glass_record& def, const glass_conditions& c, double* out)
{
    static std::vector<double> xs, ys, result;
    int max_w = glass_max_wavelengths();
    try {
        if ((int)xs.size() < max_w + 1) {
            xs.resize(max_w + 1);
            ys.resize(max_w + 1);
            result.resize(max_w);
        }
    } catch (const std::bad_alloc&) {
        return msg_no_memory;
    }
    bool long_enough = all_at_least(c, shortest_wavelength);
    // Stays -1 when a requested wavelength is below the limit, which switches to the row-by-row
    // values further down.
    double centre = -1.0, scale = 1.0;
    if (long_enough) centre = hartmann_center(c, &scale);
    auto x_of = [&](double lambda) {
        return (lambda - centre) / ((lambda - hartmann_lambda0) * scale);
    };

    const double* wl = def.definition.wavelengths;
    const double* val = def.definition.values;
    int points = 0;
    if (centre > 0.0 && wl && val) {
        int valid = 0;
        while (valid < max_w && wl[valid] > hartmann_lambda0) ++valid;
        for (int i = 0; i < valid; ++i) {
            bool repeated = false;
            for (int j = i + 1; j < valid; ++j)
                if (std::fabs(wl[j] - wl[i]) < numerical_zero) repeated = true;
            // Coinciding abscissas would break the interpolation; of equal wavelengths the last
            // entry counts.
            if (repeated) continue;
            xs[points] = x_of(wl[i]);
            ys[points] = val[i];
            ++points;
        }
        if (points == 1) {
            // One point defines a constant index: a second with the same value gives the
            // interpolation a horizontal line.
            xs[1] = xs[0] + 0.1;
            ys[1] = ys[0];
            points = 2;
        }
    }
    for (int k = 0; k < c.count; ++k) {
        if (centre >= 0.0 && long_enough) {
            double y = 0.0;
            if (poly_interpolate(xs.data(), ys.data(), points, x_of(c.wavelengths[k]), &y) != 0 ||
                y < 1e-20)
                return -1;
            result[k] = y;
        } else {
            double v = val ? val[k] : 1.0;
            // Without interpolation the value of the same row is taken, and an unset row falls
            // back to the first value.
            result[k] = (v < 1e-20 && val) ? val[0] : v;
        }
    }
    for (int k = 0; k < c.count; ++k) out[k] = result[k];
    return 0;
}

int table_glass_indices(int b)
{
    used_glass_record& def = used_glasses[b];
    int r = definition_indices_at(def, glass_lens_conditions(), def.rn);
    if (r == msg_no_memory) return glass_indices_no_memory;
    if (r != 0) {
        glass_error_box(msg_table_glass_cannot_interpolated_system, def.name);
        // Offset by one so that a failure of glass 0 (-1) differs from its success (0); glass 3
        // gives -4.
        return -1 - b;
    }
    return b;
}

void model_glass_complete(int b)
{
    used_glass_record& def = used_glasses[b];
    double* wl = def.definition.wavelengths;
    double* v = def.definition.values;
    if (!wl || !v || v[2] != 0.0) return;
    // The basis of the definition's own wavelengths (those in force when it was entered):
    // the values completed here stand at those wavelengths, whatever the lens's are now.
    double basis[6];
    model_glass_definition_basis(v, basis);
    // Both entries are copied first because v[1] is about to be overwritten with an index.
    double nd = v[0], x = v[1];
    // Above 2 the parameter is a V-number: 1.5168 with 64.17 gives 0.5168 / 64.17 = 0.00805.
    // Otherwise it blends the two slopes, 1 selecting basis[4] and 0 basis[5]: for the d, F and C
    // lines, 1.6 with 0.5 gives 0.00692 + 0.11251 * 0.05225 = 0.0128.
    double delta =
        x > 2.0 ? (nd - 1.0) / x
                : basis[3] + (std::fabs(nd) - basis[2]) * (basis[5] + x * (basis[4] - basis[5]));
    bool second = wl[0] > hartmann_lambda0 && wl[1] > 0.0;
    // The partial dispersion times delta, with V * delta replaced by nd - 1. The first example
    // above gives 1.52238 here and 1.51433 for the third value.
    if (second) v[1] = nd + basis[0] * delta + basis[1] * (nd - 1.0);
    // The third value marks the definition as completed; it is set even when the list ends
    // before a third wavelength, so that the index at wavelength 2 is not read as a
    // dispersion parameter the next time.
    if (second) v[2] = v[1] - delta;
}

bool model_glass_entry_values(int b, double out[2])
{
    const used_glass_record& def = used_glasses[b];
    const double* v = def.definition.values;
    if (!def.definition.wavelengths || !v || v[2] == 0.0) return false;
    double basis[6];
    model_glass_definition_basis(v, basis);
    // model_glass_complete solved for its parameter: the V-number form above 2, else the
    // parameter of the linear form
    const double nd = v[0], delta = v[1] - v[2];
    out[0] = nd;
    // A glass entered with the linear parameter also comes back as a V-number when that exceeds 2:
    // 1.6 with 0.5 has delta 0.0128 and returns about 46.9, which leads to the same delta.
    if (std::fabs(delta) > numerical_zero) {
        out[1] = (nd - 1.0) / delta;
        if (std::isfinite(out[1]) && out[1] > 2.0) return true;
    }
    const double slope = (std::fabs(nd) - basis[2]) * (basis[4] - basis[5]);
    // At the index of the base glass the parameter has no effect on delta and cannot be recovered.
    if (std::fabs(slope) <= numerical_zero) return false;
    out[1] = (delta - basis[3] - (std::fabs(nd) - basis[2]) * basis[5]) / slope;
    return std::isfinite(out[1]) && out[1] <= 2.0;
}

// Rereads each glass from its open catalog file and replaces n and V by values at the lens's first
// three wavelengths and its temperature and pressure. A glass whose details or indices fail gets 0
// for both.
int catalog_recompute_nv()
{
    const int in_use = std::min(glass_lens_conditions().count, 3);
    glass_conditions c = glass_lens_conditions(in_use);
    for (int cat = 0; cat < glass_catalog_count; ++cat) {
        glass_catalog_block& block = glass_catalogs[cat];
        for (int i = 0; i < block.count; ++i) {
            used_glass_record details{};
            const int read = read_glass_details(block.records[i].position, cat, details);
            double n[3] = {0.0, 0.0, 0.0};
            glass_record& rec = block.records[i];
            if (read == 0 && glass_indices_at(details, c, n) == 0) {
                rec.n = n[0];
                // Rows beyond those in use hold no wavelengths: no V-number then.
                double d = in_use >= 3 ? n[1] - n[2] : 0.0;
                // Equal indices, as for air, would divide by zero and get V 0.
                rec.V = std::fabs(d) <= numerical_zero ? 0.0 : (n[0] - 1.0) / d;
            } else {
                rec.n = 0.0;
                rec.V = 0.0;
            }
        }
    }
    for (int k = 0; k < in_use; ++k) catalog_nv_wavelengths[k] = c.wavelengths[k];
    return 0;
}

// Applies the formula alone, without temperature or pressure correction; an unknown formula or a
// failed wavelength gives 1.
void extraordinary_indices_at(int formula, const double* coefficients, const glass_conditions& c,
                              double* out)
{
    for (int k = 0; k < c.count; ++k) {
        bool failed = false;
        double n = formula >= 1 && formula <= 3
                       ? formula_index(formula, coefficients, c.wavelengths[k], &failed)
                       : 1.0;
        out[k] = failed ? 1.0 : n;
    }
}
