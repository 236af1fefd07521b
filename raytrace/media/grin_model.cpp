/*
 * Evaluates the refractive index n of a gradient-index medium at a point and the vector h n grad n
 * there. The entry points that take a surface number look up its record, then either call the user
 * procedure in the surface frame or move the point into the medium frame and evaluate a built-in
 * formula. grin_model_index and grin_model_gradient do no move themselves, so their callers must
 * do it first. Both switches hold the same index formulas and have to change together. The base
 * index n0 is the usual fallback when data is absent or a formula degenerates.
 */
#include "raytrace/media/grin_model.h"

#include <cmath>

#include "lens/grin_storage.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "raytrace/ray_record.h"
#include "raytrace/media/grin_user.h"

// Set to -1 when the user procedure reports a failure; the functions here do not clear it after a
// later success.
int32_t grin_user_error = 0;

namespace {

// An absolute threshold, far below the spacing of doubles near 1, so comparing two ordinary
// wavelengths with it amounts to a test for equality.
constexpr double tiny = 1e-40;

// Coefficient row r at wavelength row w; 0 where the record has no table.
inline double row(const grin_record& g, int r, int w)
{
    // Absent tables read as zero, which drops their polynomial term. The wavelength w is not
    // range-checked here, so callers must pass a valid one.
    return g.wavelength_tables && g.wavelength_tables[r] ? g.wavelength_tables[r][w] : 0.0;
}

inline double list(const grin_record& g, int i)
{
    // A list shorter than the model expects acts as if padded with zeros, giving a polynomial of
    // lower degree.
    return g.coefficients && i >= 0 && i < g.coefficient_count ? g.coefficients[i] : 0.0;
}

// p(x) = c0 + c1 x + .. (Horner) and its derivative.
inline void horner4(double c1, double c2, double c3, double c4, double x, double* p, double* dp)
{
    *p = x * (c1 + x * (c2 + x * (c3 + x * c4)));
    *dp = c1 + x * (2.0 * c2 + x * (3.0 * c3 + x * 4.0 * c4));
}

double wavelength_of(int w)
{
    return wavelengths && w >= 0 && w < max_wavelengths() ? wavelengths[w].wavelength : 0.0;
}

// The axial coordinate of types 11 and 13 and the axial polynomial with its derivative by z.
void axial_polynomial(const grin_record& g, int first, double z, double* nz, double* dnz)
{
    double zeta = z + g.goz;
    double scale = 1.0;
    // A zero gmz means no scaling of the axis; otherwise the chain rule puts the same 1/gmz on the
    // derivative.
    if (std::fabs(g.gmz) > tiny) {
        zeta /= g.gmz;
        scale = 1.0 / g.gmz;
    }
    double p = 0.0, dp = 0.0;
    for (int k = grin_list::axial_terms - 1; k >= 0; --k) {
        // The derivative must be updated before p, since it needs the previous p. With
        // coefficients 1.5 and 0.1 at zeta = 2, p goes 0.1, 1.7 and dp goes 0, 0.1.
        dp = dp * zeta + p;
        p = p * zeta + list(g, first + k);
    }
    *nz = p;
    *dnz = dp * scale;
}

// Type 11: index and, when dn is given, dn/dz.
double axial_dispersion_index(const grin_record& g, int w, double z, double* dn)
{
    double nz, dnz;
    axial_polynomial(g, grin_list::axial_type11, z, &nz, &dnz);
    const double lam = wavelength_of(w), lam0 = g.gwv;
    // At the reference wavelength gwv the axial polynomial is itself the index, so no dispersion
    // terms are needed.
    if (std::fabs(lam - lam0) <= tiny) {
        if (dn) *dn = dnz;
        return nz;
    }
    const double c = std::fabs(lam0 - 0.187) >= tiny ? 1.0 / (lam0 - 0.187) : 1.0;
    const double d = lam - lam0;
    // With lam0 = 0.587 and lam = 0.687, c is 2.5, d is 0.1 and omega is 0.1 / 1.25 = 0.08. A
    // vanishing denominator falls back to the plain difference.
    const double omega = std::fabs(1.0 + c * d) >= tiny ? d / (1.0 + c * d) : d;
    double sum = 0.0, dsum = 0.0;
    for (int j = 3; j >= 0; --j) {
        const double a = list(g, j), b = list(g, 4 + j), cc = list(g, 8 + j), dd = list(g, 12 + j);
        const double P = ((a * nz + b) * nz + cc) * nz + dd;
        const double dP = (3.0 * a * nz + 2.0 * b) * nz + cc;
        // Nested from j = 3 down, this gives omega P0 + omega^2 P1 + omega^3 P2 + omega^4 P3.
        // There is no constant term, so the correction vanishes with omega.
        sum = omega * (P + sum);
        dsum = omega * (dP + dsum);
    }
    // The correction depends on z through nz alone, hence dn/dz = dnz (1 + dsum/dnz).
    if (dn) *dn = dnz * (1.0 + dsum);
    return nz + sum;
}

// Sum of coefficients c[k] n^k over count terms of table row r, with its derivative by n.
void term_polynomial(const grin_record& g, int r, int count, double n, double* p, double* dp)
{
    *p = *dp = 0.0;
    // Without a table both results stay zero: a missing K removes its Sellmeier term, a missing L
    // leaves q = l2.
    if (!g.wavelength_tables || !g.wavelength_tables[r]) return;
    const double* c = g.wavelength_tables[r];
    for (int k = count - 1; k >= 0; --k) {
        *dp = *dp * n + *p;
        *p = *p * n + c[k];
    }
}

// Type 13: the squared index S and H = n dn/dn_z, with n_z and dn_z/dz.
void axial_sellmeier_terms(const grin_record& g, int w, double z, double* S, double* H, double* nz,
                           double* dnz)
{
    axial_polynomial(g, grin_list::axial_type13, z, nz, dnz);
    const double lam = wavelength_of(w), lam0 = g.gwv;
    *S = *nz * *nz;
    *H = *nz;
    // The factor d2 is zero at the reference wavelength, where S reduces to nz^2 and H to nz.
    const double l2 = lam * lam, d2 = l2 - lam0 * lam0;
    for (int i = 0; i < 3; ++i) {
        double K, dK, L, dL;
        term_polynomial(g, i, g.term_counts[0], *nz, &K, &dK);
        term_polynomial(g, 3 + i, g.term_counts[1], *nz, &L, &dL);
        // Since q falls as L grows, the derivative of K/q is (K' q + L' K) / q^2. H takes half of
        // it because n dn/dn_z is half the derivative of n^2.
        const double q = l2 - L;
        // A term at its pole is left out of both S and H, which keeps the two consistent and
        // avoids the division.
        if (std::fabs(q) <= tiny) continue;
        *S += K * d2 / q;
        *H += (dK * q + dL * K) * d2 * 0.5 / (q * q);
    }
}

bool at_reference_wavelength(const grin_record& g, int w)
{
    return std::fabs(wavelength_of(w) - g.gwv) <= tiny;
}

// The radial measure of types 1, 3, 8 and 9 and the factor that scales x^2 + y^2 in it.
inline double radial_factor(const grin_record& g, double z)
{
    switch (g.gdt) {
    case grin_kind::sinusoidal: return 1.0 + g.sva * std::sin(g.svp * z + g.svf);
    case grin_kind::tapered: return 1.0 + g.tas * z + g.tao;
    default: return 1.0;
    }
}

inline double radial_measure(const grin_record& g, double x, double y, double z)
{
    if (g.gdt == grin_kind::elliptical) return g.nrx * x * x + g.nry * y * y;
    return (x * x + y * y) * radial_factor(g, z);
}

}  // namespace

void grin_point_to_medium(const grin_record& g, double* x, double* y, double* z, bool rotate)
{
    if (!g.placed) return;
    // The sign of gt sets the order: positive shifts before rotating, negative shifts afterwards,
    // zero does not shift. The order matters: with gdy = 1 and a quarter turn taking (y, z) to (z,
    // -y), the point (3, 0) becomes (0, -2) when shifted first but (-1, -3) when rotated first.
    if (g.gt > 0) {
        *x -= g.gdx;
        *y -= g.gdy;
        *z -= g.gdz;
    }
    if (rotate && g.rotation_kind != 0) {
        const double* m = g.rotation;
        // The coordinates are copied because the rows below overwrite them. Rotation kinds below 2
        // leave x alone and use just the y-z block of the matrix.
        const double px = *x, py = *y, pz = *z;
        if (g.rotation_kind >= 2) {
            *x = m[0] * px + m[1] * py + m[2] * pz;
            *y = m[3] * px + m[4] * py + m[5] * pz;
            *z = m[6] * px + m[7] * py + m[8] * pz;
        } else {
            *y = m[4] * py + m[5] * pz;
            *z = m[7] * py + m[8] * pz;
        }
    }
    if (g.gt < 0) {
        *x -= g.gdx;
        *y -= g.gdy;
        *z -= g.gdz;
    }
}

double grin_model_index(const grin_record& g, int w, double n0, double x, double y, double z)
{
    switch (g.gdt) {
    case grin_kind::axial_radial:
    case grin_kind::elliptical:
    case grin_kind::sinusoidal:
    case grin_kind::tapered: {
        const double rho = radial_measure(g, x, y, z);
        double pr, dpr, pz, dpz;
        // horner4 has no constant term, so n0 is the index where both rho and z are zero.
        horner4(row(g, 0, w), row(g, 1, w), row(g, 2, w), row(g, 3, w), rho, &pr, &dpr);
        horner4(row(g, 4, w), row(g, 5, w), row(g, 6, w), row(g, 7, w), z, &pz, &dpz);
        return n0 + pr + pz;
    }
    case grin_kind::wood_lens: return n0 + row(g, 0, w) * (x * x + y * y);
    case grin_kind::spherical: {
        const double dz = z - g.sgc;
        // rho is zero on the sphere through the origin centred at z = sgc and grows towards the
        // centre: for sgc = 10, the axial point z = 2 gives 10 - 8 = 2.
        const double rho = std::fabs(g.sgc) - std::sqrt(x * x + y * y + dz * dz);
        double p, dp;
        horner4(row(g, 0, w), row(g, 1, w), row(g, 2, w), row(g, 3, w), rho, &p, &dp);
        return n0 + p;
    }
    case grin_kind::maxwell_fisheye: {
        const double a = row(g, 0, w);
        if (std::fabs(a) <= tiny) return n0;
        const double dz = z - g.sgc;
        return n0 / (1.0 + (x * x + y * y + dz * dz) / (a * a));
    }
    case grin_kind::luneburg: {
        const double a = row(g, 0, w);
        if (std::fabs(a) <= tiny) return n0;
        const double dz = z - g.sgc;
        // The index is n0 sqrt(2) at the centre and n0 at radius a. Beyond a sqrt(2) the root
        // would be imaginary, so n0 is returned.
        const double q = 2.0 - (x * x + y * y + dz * dz) / (a * a);
        return q < 0.0 ? n0 : n0 * std::sqrt(q);
    }
    case grin_kind::selfoc: {
        const double a = row(g, 0, w);
        const double u = (x * x + y * y) * a * a;
        double p, dp;
        // Row 0 serves as the radial scale here, and the first coefficient is fixed at -1. With
        // rows 1 to 3 zero and a r = 0.6, u is 0.36 and n is 0.8 n0.
        horner4(-1.0, row(g, 1, w), row(g, 2, w), row(g, 3, w), u, &p, &dp);
        const double n2 = (1.0 + p) * n0 * n0;
        return n2 >= tiny ? std::sqrt(n2) : n0;
    }
    case grin_kind::grid: {
        const double n = axial_dispersion_index(g, w, z, nullptr);
        return n < tiny ? n0 : n;
    }
    case grin_kind::measured_profile: {
        double S, H, nz, dnz;
        axial_sellmeier_terms(g, w, z, &S, &H, &nz, &dnz);
        if (at_reference_wavelength(g, w)) return nz < tiny ? n0 : nz;
        const double n = S > 0.0 ? std::sqrt(S) : n0;
        return n < tiny ? n0 : n;
    }
    default: return n0;
    }
}

// Returns the index and fills out with h n grad n, in the medium frame. The early zeroing matters,
// as several cases leave components untouched or return before setting them.
double grin_model_gradient(const grin_record& g, int w, double n0, double h, double x, double y,
                           double z, double out[3])
{
    out[0] = out[1] = out[2] = 0.0;
    switch (g.gdt) {
    case grin_kind::axial_radial:
    case grin_kind::elliptical:
    case grin_kind::sinusoidal:
    case grin_kind::tapered: {
        const double rho = radial_measure(g, x, y, z);
        double pr, dpr, pz, dpz;
        horner4(row(g, 0, w), row(g, 1, w), row(g, 2, w), row(g, 3, w), rho, &pr, &dpr);
        horner4(row(g, 4, w), row(g, 5, w), row(g, 6, w), row(g, 7, w), z, &pz, &dpz);
        const double n = n0 + pr + pz;
        double fx = 1.0, fy = 1.0;
        if (g.gdt == grin_kind::elliptical) {
            fx = g.nrx;
            fy = g.nry;
        } else {
            fx = fy = radial_factor(g, z);
        }
        out[0] = 2.0 * dpr * n * h * x * fx;
        out[1] = 2.0 * dpr * n * h * y * fy;
        out[2] = dpz * n * h;
        const double r2 = x * x + y * y;
        // The radial factor varies with z in these two kinds, so rho adds its own z derivative to
        // that of the axial polynomial.
        if (g.gdt == grin_kind::sinusoidal)
            out[2] += r2 * g.sva * g.svp * std::cos(g.svp * z + g.svf) * n * dpr * h;
        else if (g.gdt == grin_kind::tapered) out[2] += r2 * g.tas * n * dpr * h;
        return n;
    }
    case grin_kind::wood_lens: {
        const double a = row(g, 0, w);
        const double n = n0 + a * (x * x + y * y);
        out[0] = 2.0 * a * n * h * x;
        out[1] = 2.0 * a * n * h * y;
        return n;
    }
    case grin_kind::spherical: {
        const double dz = z - g.sgc;
        const double r2 = x * x + y * y + dz * dz;
        const double r = std::sqrt(r2);
        double p, dp;
        horner4(row(g, 0, w), row(g, 1, w), row(g, 2, w), row(g, 3, w), std::fabs(g.sgc) - r, &p,
                &dp);
        const double n = n0 + p;
        // At the centre the radial direction is undefined; returning here leaves a zero vector and
        // avoids dividing by r.
        if (r2 <= tiny) return n;
        const double a = -n * dp * h / r;
        out[0] = a * x;
        out[1] = a * y;
        out[2] = a * dz;
        return n;
    }
    case grin_kind::maxwell_fisheye: {
        const double c = row(g, 0, w);
        if (std::fabs(c) <= tiny) return n0;
        const double dz = z - g.sgc;
        const double q = 1.0 + (x * x + y * y + dz * dz) / (c * c);
        const double n = n0 / q;
        const double a = -2.0 * n0 / (c * c * q * q) * n * h;
        out[0] = a * x;
        out[1] = a * y;
        out[2] = a * dz;
        return n;
    }
    case grin_kind::luneburg: {
        const double c = row(g, 0, w);
        if (std::fabs(c) <= tiny) return n0;
        const double dz = z - g.sgc;
        const double q = 2.0 - (x * x + y * y + dz * dz) / (c * c);
        const double s = q < 0.0 ? 1.0 : std::sqrt(q);
        const double n = s * n0;
        const double a = -n0 / (c * c * s) * n * h;
        out[0] = a * x;
        out[1] = a * y;
        out[2] = a * dz;
        return n;
    }
    case grin_kind::selfoc: {
        const double c = row(g, 0, w);
        const double u = (x * x + y * y) * c * c;
        double p, dp;
        horner4(-1.0, row(g, 1, w), row(g, 2, w), row(g, 3, w), u, &p, &dp);
        const double n2 = (1.0 + p) * n0 * n0;
        const double n = n2 >= tiny ? std::sqrt(n2) : n0;
        // Differentiating n^2 gives n grad n directly, so unlike the other radial cases no factor
        // n appears.
        const double a = dp * c * c * n0 * n0 * h;
        out[0] = a * x;
        out[1] = a * y;
        return n;
    }
    case grin_kind::grid: {
        double dn;
        double n = axial_dispersion_index(g, w, z, &dn);
        if (n < tiny) n = n0;
        // dn is the plain derivative dn/dz and needs the factor n; in the next case H already
        // contains it.
        out[2] = dn * n * h;
        return n;
    }
    case grin_kind::measured_profile: {
        double S, H, nz, dnz;
        axial_sellmeier_terms(g, w, z, &S, &H, &nz, &dnz);
        double n;
        if (at_reference_wavelength(g, w)) {
            n = nz;
            H = nz;
        } else {
            n = S > 0.0 ? std::sqrt(S) : n0;
        }
        if (n < tiny) n = n0;
        out[2] = H * dnz * h;
        return n;
    }
    default: return n0;
    }
}

namespace {

bool user_type(int t) { return t == grin_kind::user_per_wavelength || t == grin_kind::user; }

// The user procedure: n and h n grad n at a point of the surface frame; n0 and a zero vector
// when it fails.
double user_evaluate(const grin_record& record, int sfc, int w, double n0, double h, double x,
                     double y, double z, int first, double out[3])
{
    double n = n0, grad[3] = {0.0, 0.0, 0.0};
    out[0] = out[1] = out[2] = 0.0;
    // The binding made at the first use is kept in the record.
    grin_record& g = const_cast<grin_record&>(record);
    // On failure the return comes before out is filled, so whatever the procedure left in grad is
    // discarded.
    if (grin_user_evaluate(g, sfc, w, n0, x, y, z, first, &n, grad) != 0) {
        grin_user_error = -1;
        return n0;
    }
    for (int i = 0; i < 3; ++i) out[i] = grad[i] * n * h;
    return n;
}

}  // namespace

double grin_index_for_ray(int s, const ray_record* ray, double n0, double x, double y, double z,
                          int first)
{
    if (!surface_index_valid(s) || !surfaces[s].grin) return n0;
    const grin_record& g = *surfaces[s].grin;
    // User types branch off before the frame change because their procedure works in surface
    // coordinates. An h of 0 serves here since the vector is thrown away.
    if (user_type(g.gdt)) {
        double v[3];
        return user_evaluate(g, ray->sfc, ray->wvn, n0, 0.0, x, y, z, first, v);
    }
    grin_point_to_medium(g, &x, &y, &z, true);
    return grin_model_index(g, ray->wvn, n0, x, y, z);
}

int grin_index_at_point(int s, int w, double x, double y, double z, double* n)
{
    if (!surface_index_valid(s)) {
        *n = 1.0;
        return 0;
    }
    const surface_record& r = surfaces[s];
    const double n0 = r.rn && w >= 0 && w < max_wavelengths() ? r.rn[w] : 1.0;
    // The wavelength has to be checked before the model runs, because row indexes its tables with
    // w unchecked. Bad input shows up as a fallback index, while the return value is 0 on every
    // path.
    if (!r.grin || w < 0 || w >= max_wavelengths()) {
        *n = n0;
        return 0;
    }
    const grin_record& g = *r.grin;
    if (user_type(g.gdt)) {
        double v[3];
        *n = user_evaluate(g, s, w, n0, 0.0, x, y, z, 1, v);
        return 0;
    }
    grin_point_to_medium(g, &x, &y, &z, true);
    *n = grin_model_index(g, w, n0, x, y, z);
    return 0;
}

// Besides filling out, this stores the local index in ray->nloc on every path, including the
// fallback to n0. The medium is that of ray->medium_entry.
void grin_gradient(double h, double x, double y, double z, double out[3], ray_record* ray)
{
    const double n0 = ray->rnr ? ray->rnr[ray->wvn] : 1.0;
    const int s = ray->medium_entry;
    out[0] = out[1] = out[2] = 0.0;
    if (!surface_index_valid(s) || !surfaces[s].grin) {
        ray->nloc = n0;
        return;
    }
    const grin_record& g = *surfaces[s].grin;
    if (user_type(g.gdt)) {
        ray->nloc = user_evaluate(g, s, ray->wvn, n0, h, x, y, z, 0, out);
        return;
    }
    grin_point_to_medium(g, &x, &y, &z, true);
    ray->nloc = grin_model_gradient(g, ray->wvn, n0, h, x, y, z, out);
    // This mirrors the condition under which grin_point_to_medium rotates. The shift needs no
    // undoing, as a gradient does not depend on the origin; the transpose is the inverse provided
    // the matrix is orthonormal.
    if (g.placed && g.rotation_kind != 0) {
        // The vector back into the surface frame: the transposed rotation.
        const double* m = g.rotation;
        // Copies are needed because out is overwritten while its old components are still being
        // read.
        const double a = out[0], b = out[1], c = out[2];
        if (g.rotation_kind >= 2) {
            out[0] = m[0] * a + m[3] * b + m[6] * c;
            out[1] = m[1] * a + m[4] * b + m[7] * c;
            out[2] = m[2] * a + m[5] * b + m[8] * c;
        } else {
            out[1] = m[4] * b + m[7] * c;
            out[2] = m[5] * b + m[8] * c;
        }
    }
}
