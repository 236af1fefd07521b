// Curvature, conic, asphere and diffractive coefficient derivatives of the grid wavefront.
// Each shape item is the derivative T of the surface's sag at the ray's (x, y) with respect to
// the datum, turned into optical path by D = -g aux_z T step. Toric surfaces sweep a profile
// zp along the other axis with the sweep curvature cs: cs (u^2 + z^2 - zp^2) - 2 z + 2 zp = 0,
// so a change of the profile reaches the sag as (1 - cs zp) / (1 - cs z) times itself; zp is
// recovered from the point, which keeps every asphere series of the profile in it.
#include <algorithm>
#include <cmath>

#include "diffops/grid_derivative.h"
#include "diffops/grid_derivative_forms.h"
#include "lens/lens_data.h"
#include "lens/special_data.h"
#include "lens/surface_record.h"
#include "optim/lens_items.h"

namespace {

constexpr double tiny = 1e-40;

// d(sag)/d(curvature) and d(sag)/d(conic) of the conic c, K = 1 + k at radius squared r2;
// 0 outside the conic.
double conic_by_curvature(double c, double K, double r2)
{
    const double q = 1.0 - K * c * c * r2;
    if (q <= 0.0) return 0.0;
    const double s = std::sqrt(q);
    return r2 / (s * (1.0 + s));
}

double conic_by_conic(double c, double K, double r2)
{
    const double q = 1.0 - K * c * c * r2;
    if (q <= 0.0) return 0.0;
    const double s = std::sqrt(q);
    return c * c * c * r2 * r2 / (2.0 * s * (1.0 + s) * (1.0 + s));
}

// Triangular numbering: coefficient k is the term x^p y^q.
void triangular(int k, int& p, int& q)
{
    const int R = static_cast<int>(std::floor((std::sqrt(8.0 * k + 1.0) - 1.0) / 2.0));
    q = k - R * (R + 1) / 2;
    p = R - q;
}

double power(double b, int e) { return std::pow(b, static_cast<double>(e)); }

// The surface seen by the shape forms.
struct shape_surface {
    const surface_record* s;
    int kind = -1;           // asphere kind, -1 without a record
    bool whole_sag = false;  // the polynomial is the whole sag (kinds 2, 12)
    bool based = false;      // an asphere with its own base (kinds 6, 7, 8, 101)
    bool biconic = false;    // of these, the biconic base
    int toric = 0;           // 1 y profile swept along x, 2 x profile swept along y
    double cs = 0.0;         // sweep curvature
};

shape_surface classify(const surface_record& s)
{
    shape_surface f;
    f.s = &s;
    if (s.asphere) f.kind = s.asphere->asp;
    f.whole_sag =
        f.kind == asphere_kind::xy_polynomial || f.kind == asphere_kind::xy_polynomial_abs;
    f.based = s.srftyp == surface_type::based_asphere;
    f.biconic = f.based && (f.kind == asphere_kind::biconic || f.kind == asphere_kind::numbered);
    if (!f.based && !f.whole_sag && s.toric != toric_kind::none) {
        f.toric = s.toric == toric_kind::x_profile ? 2 : 1;
        f.cs = f.toric == 1 ? s.cvx : s.cv;
    }
    return f;
}

// Per point: the profile coordinate and, on a toric, the profile sag and the factor that
// carries a profile change into the sag.
struct point_geometry {
    double x, y, z;
    double p = 0.0;         // profile coordinate on a toric
    bool profiled = false;  // p set; else the profile coordinate is the radius, taken when needed
    double r2;              // radius squared of the radial terms
    double zp = 0.0;        // profile sag (toric)
    double carry = 1.0;     // (1 - cs zp) / (1 - cs z)
    double sweep = 0.0;     // d(sag)/d(cs)
};

point_geometry geometry(const shape_surface& f, const grid_ray_state& st)
{
    point_geometry g;
    g.x = st.position[0];
    g.y = st.position[1];
    g.z = st.position[2];
    g.r2 = g.x * g.x + g.y * g.y;
    if (f.toric) {
        const double u = f.toric == 1 ? g.x : g.y;
        g.p = f.toric == 1 ? g.y : g.x;
        g.profiled = true;
        g.r2 = g.p * g.p;
        const double cs = f.cs, Q = 2.0 * g.z - cs * (u * u + g.z * g.z);
        const double disc = 1.0 - cs * Q;
        g.zp = disc > 0.0 ? Q / (1.0 + std::sqrt(disc)) : 0.0;
        const double den = 1.0 - cs * g.z;
        if (std::fabs(den) < tiny) {
            g.carry = g.sweep = 0.0;
        } else {
            g.carry = (1.0 - cs * g.zp) / den;
            g.sweep = (u * u + g.z * g.z - g.zp * g.zp) / (2.0 * den);
        }
    }
    return g;
}

// The sag's change per unit step of the irregularity of the conic c, K = 1 + k: the biconic
// of x curvature c + e and y curvature c - e, z = (cx x^2 + cy y^2) / (1 + sqrt(1 - K (cx^2 x^2
// + cy^2 y^2))), differentiated in e at 0: (x^2 - y^2) / (q + sqrt q), q = 1 - K c^2 r^2 (the
// terms of the root's change fold into the first). 0 outside the conic.
double irregularity_term(double c, double K, const point_geometry& g)
{
    const double q = 1.0 - K * c * c * g.r2;
    if (q <= 0.0) return 0.0;
    return (g.x * g.x - g.y * g.y) / (q + std::sqrt(q));
}

// d(sag)/d(datum) of items 1, 2, 7, 8 and the irregularity.
double base_term(const shape_surface& f, const point_geometry& g, int item)
{
    const surface_record& s = *f.s;
    // a surface with an x section of its own: the irregularity changes that section
    if (item == grid_item::irregularity && (f.whole_sag || f.based || f.toric)) item = 7;
    if (f.whole_sag) return 0.0;
    if (f.biconic) {
        const double K = 1.0 + s.cc, Kx = 1.0 + s.ccx, c = s.cv, cx = s.cvx;
        const double x2 = g.x * g.x, y2 = g.y * g.y;
        const double A = Kx * cx * cx * x2 + K * c * c * y2, B = cx * x2 + c * y2;
        if (1.0 - A <= 0.0) return 0.0;
        const double r = std::sqrt(1.0 - A), w = r * (1.0 + r) * (1.0 + r);
        switch (item) {
        case 1: return y2 / (1.0 + r) + K * c * y2 * B / w;
        case 7: return x2 / (1.0 + r) + Kx * cx * x2 * B / w;
        case 2: return c * c * y2 * B / (2.0 * w);
        case 8: return cx * cx * x2 * B / (2.0 * w);
        default: return 0.0;
        }
    }
    if (f.based) return 0.0;  // the base curvatures and conics are not part of the sag
    if (!f.toric) {
        const double K = 1.0 + s.cc;
        if (item == 1) return conic_by_curvature(s.cv, K, g.r2);
        if (item == 2) return conic_by_conic(s.cv, K, g.r2);
        if (item == grid_item::irregularity) return irregularity_term(s.cv, K, g);
        return 0.0;  // the x section data do not enter a rotational sag
    }
    // the profile's own curvature and conic, and the sweep curvature
    const bool y_profile = f.toric == 1;
    const double c = y_profile ? s.cv : s.cvx, K = 1.0 + (y_profile ? s.cc : s.ccx);
    const int profile_curvature = y_profile ? 1 : 7, profile_conic = y_profile ? 2 : 8;
    const int sweep_curvature = y_profile ? 7 : 1;
    if (item == profile_curvature) return g.carry * conic_by_curvature(c, K, g.r2);
    if (item == profile_conic) return g.carry * conic_by_conic(c, K, g.r2);
    if (item == sweep_curvature) return g.sweep;
    return 0.0;
}

// The basis of asphere coefficient index k of a radial kind (0, 1, 11) on the profile.
double radial_basis(int kind, int k, const point_geometry& g)
{
    if (kind == asphere_kind::radial_all_powers)
        return power(g.profiled ? g.p : std::sqrt(g.r2), k);
    return power(g.r2, k);
}

// d(sag)/d(datum) of the coefficient items; retrace_short for the Zernike kinds.
shape_form coefficient_term(const shape_surface& f, const point_geometry& g, int item, int sub,
                            double& T)
{
    T = 0.0;
    const int kind = f.kind;
    const double ax = std::fabs(g.x), ay = std::fabs(g.y);
    if (item >= 9 && item <= 12) {
        const int e = item - 7;
        if (kind < 0 || kind == asphere_kind::plain || kind == asphere_kind::even_radial) {
            T = g.carry * power(g.r2, e);
            return shape_form::done;
        }
        item = 20;  // the same coefficient number of the other kinds
        sub = e;
    }
    if (item == 20) {
        switch (kind) {
        case asphere_kind::plain:
        case asphere_kind::even_radial:
        case asphere_kind::radial_all_powers:
            T = g.carry * radial_basis(kind, sub, g);
            return shape_form::done;
        case asphere_kind::xy_polynomial:
        case asphere_kind::xy_polynomial_abs: {
            int p, q;
            triangular(sub, p, q);
            const bool abs = kind == asphere_kind::xy_polynomial_abs;
            T = power(abs ? ax : g.x, p) * power(abs ? ay : g.y, q);
            return shape_form::done;
        }
        case asphere_kind::radial_zernike:
        case asphere_kind::fringe_zernike: return shape_form::retrace_short;
        default: return shape_form::done;
        }
    }
    if (item >= 24 && item <= 27) {
        if (kind < 0 || family_element(item, kind, sub) < 0) return shape_form::done;
        const double r = std::sqrt(g.x * g.x + g.y * g.y);
        switch (kind) {
        case asphere_kind::radial_series:
        case asphere_kind::radial_series_no_base: T = power(r, sub); break;
        case asphere_kind::toric_x: T = g.carry * power(ax, sub); break;
        case asphere_kind::toric_y: T = g.carry * power(ay, sub); break;
        case asphere_kind::biconic:
        case asphere_kind::xy_series_no_base:
            T = power(item == 24 || item == 26 ? ax : ay, sub);
            break;
        default: break;
        }
        return shape_form::done;
    }
    if (item >= 28 && item <= 30 && f.s->asphere) {
        const asphere_record& a = *f.s->asphere;
        if (kind == asphere_kind::radial_series_no_base && item == 28) {
            T = std::sqrt(g.x * g.x + g.y * g.y);
        } else if (kind == asphere_kind::xy_series_no_base && a.user && a.user_count >= 3) {
            const double u0 = a.user[0], Rx = a.user[1], Ry = a.user[2];
            if (std::fabs(Rx) <= tiny || std::fabs(Ry) <= tiny) return shape_form::done;
            const double rho = std::sqrt(g.x * g.x / (Rx * Rx) + g.y * g.y / (Ry * Ry));
            if (item == 28) T = rho;
            else if (rho > tiny && item == 29) T = -(g.x * g.x / (Rx * Rx)) * u0 / (rho * Rx);
            else if (rho > tiny) T = -(g.y * g.y / (Ry * Ry)) * u0 / (rho * Ry);
        }
    }
    return shape_form::done;
}

// Item 21: the added path of a diffractive surface, M lambda_w / lambda_0 times the phase term.
shape_form diffractive_term(const grid_pass& p, int sub)
{
    const surface_record& s = surfaces[p.surface];
    const diffractive_record* d = s.diffractive;
    if (!d || d->doe > diffractive_kind::xy_polynomial_abs || std::fabs(d->dwv) <= tiny)
        return shape_form::retrace_full;
    int px = 0, qy = 0;
    if (d->doe == diffractive_kind::xy_polynomial || d->doe == diffractive_kind::xy_polynomial_abs)
        triangular(sub, px, qy);
    for_each_wavelength_points(*p.row, lens.numw, [&](int w, int first, int count) {
        const double F = s.dor * wavelengths[w].wavelength / d->dwv;
        for (int i = first; i < first + count; i++) {
            const double x = p.states[i].position[0], y = p.states[i].position[1];
            const double r2 = x * x + y * y;
            double b = 0.0;
            switch (d->doe) {
            case diffractive_kind::even_radial: b = power(r2, sub); break;
            case diffractive_kind::xy_polynomial: b = power(x, px) * power(y, qy); break;
            case diffractive_kind::radial_all_powers: b = power(std::sqrt(r2), sub); break;
            default: b = power(std::fabs(x), px) * power(std::fabs(y), qy); break;
            }
            p.D[i] = -F * b * p.step;
        }
    });
    return shape_form::done;
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VK_CONIC_CLONES \
    __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define VK_CONIC_CLONES
#endif

// Items 1 and 2 of a rotational conic over points in columns, g the path factor -g aux_z of
// each: the general loop's values (the same expressions in the same order) in a loop without
// a branch, which the compiler turns into vector code. One copy per instruction set; the file
// is compiled without contraction into fused multiply-adds, so every copy rounds alike.
template <bool by_curvature>
VK_CONIC_CLONES void conic_base_columns(const double* __restrict x, const double* __restrict y,
                                        const double* __restrict g, double* __restrict D, int n,
                                        double kcc, double c3, double step)
{
    for (int i = 0; i < n; i++) {
        const double r2 = x[i] * x[i] + y[i] * y[i];
        const double q = 1.0 - kcc * r2;
        const bool inside = q > 0.0;
        const double root = std::sqrt(inside ? q : 1.0);
        double T;
        if constexpr (by_curvature) T = r2 / (root * (1.0 + root));
        else T = c3 * r2 * r2 / (2.0 * root * (1.0 + root) * (1.0 + root));
        T = inside ? T : 0.0;
        const double d = g[i] * T * step;
        D[i] = T == 0.0 || !(std::fabs(d) <= 1.7976931348623157e308) ? 0.0 : d;
    }
}

// Items 1 and 2 of a rotational conic, the common case of an optimisation: the states taken
// into columns a chunk at a time.
void rotational_base_pass(const grid_pass& p, const surface_record& s, int item)
{
    const double c = s.cv, K = 1.0 + s.cc, kcc = K * c * c, c3 = c * c * c;
    constexpr int chunk = 256;
    double x[chunk], y[chunk], g[chunk];
    for (int first = 0; first < p.total; first += chunk) {
        const int n = std::min(chunk, p.total - first);
        const grid_ray_state* st = p.states + first;
        for (int i = 0; i < n; i++) {
            x[i] = st[i].position[0];
            y[i] = st[i].position[1];
            g[i] = -st[i].path_term * st[i].aux[2];
        }
        if (item == 1) conic_base_columns<true>(x, y, g, p.D + first, n, kcc, c3, p.step);
        else conic_base_columns<false>(x, y, g, p.D + first, n, kcc, c3, p.step);
    }
}

}  // namespace

shape_form grid_shape_derivative(const grid_pass& p, int item, int sub_index)
{
    if (item == 21) return diffractive_term(p, sub_index);
    const shape_surface f = classify(surfaces[p.surface]);
    const bool base =
        item == 1 || item == 2 || item == 7 || item == 8 || item == grid_item::irregularity;
    if ((item == 1 || item == 2) && !f.whole_sag && !f.based && !f.toric) {
        rotational_base_pass(p, *f.s, item);
        return shape_form::done;
    }
    for (int i = 0; i < p.total; i++) {
        const grid_ray_state& st = p.states[i];
        const point_geometry g = geometry(f, st);
        double T = 0.0;
        if (base) {
            T = base_term(f, g, item);
        } else {
            const shape_form form = coefficient_term(f, g, item, sub_index, T);
            if (form != shape_form::done) return form;
        }
        const double D = T == 0.0 ? 0.0 : -st.path_term * st.aux[2] * T * p.step;
        p.D[i] = std::isfinite(D) ? D : 0.0;
    }
    return shape_form::done;
}
