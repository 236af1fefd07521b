/*
 * Computes the height and unit normal of a lens surface at a transverse point, for conic, toric,
 * polynomial, spline, Fresnel and user-coded shapes. surface_sag_normal looks up the interferogram
 * deformation, gets the bare shape from surface_shape_eval, normalises the normal and applies the
 * deformation last. surface_shape_eval adds an asphere term to a base surface; both carry negated
 * slopes, which serve directly as normal components beside nz = 1. A rim status still yields a
 * usable height, and only sag_outside raises the outside flag. User functions exchange arguments
 * and results through the shared uds block.
 */
#include "raytrace/geometry/sag_normal.h"

#include <cmath>

#include "lens/spline_surface.h"
#include "lens/surface_record.h"
#include "raytrace/user_surface_call.h"
#include "raytrace/geometry/sag_internal.h"

namespace {

constexpr int max_poly_order = 64;

double sign_of(double v) { return v < 0 ? -1.0 : 1.0; }

// sum c[k] t^(k+first_power) for k = 0..n-1 and its derivative by t, t >= 0.
void power_series(const double* c, int n, int first_power, double t, double& value, double& deriv)
{
    double v = 0, dv = 0;
    // Horner's scheme from the highest power down. With c = {2, 3}, first_power = 3 and t = 2 it
    // leaves v = 8 and dv = 30, so value = 8 * 8 = 64 and deriv = 30 * 4 = 120. With n = 0 the
    // loop does not run and c is not read, so it may be null.
    for (int k = n - 1; k >= 0; --k) {
        v = v * t + c[k];
        dv = dv * t + (k + first_power) * c[k];
    }
    // v = sum c[k] t^k, dv = sum (k+p) c[k] t^k
    const double tp = std::pow(t, first_power);
    value = v * tp;
    deriv = first_power >= 1 ? dv * std::pow(t, first_power - 1) : 0.0;
}

}  // namespace

// x-y polynomial: coefficient of X^i Y^j at (i+j)(i+j+1)/2 + j; out.nx, out.ny are the
// negated derivatives.
void xy_polynomial(const double* c, int n, double X, double Y, asphere_part& out)
{
    // Number of complete degrees held by n coefficients: n = 6 gives 3, for degrees 0 to 2. The
    // loop below skips a term whose X or Y power reaches p.
    int p = static_cast<int>(std::floor((std::sqrt(8.0 * n + 1.0) - 1.0) / 2.0));
    // Keeps the tables of powers inside their fixed arrays.
    if (p > max_poly_order - 1) p = max_poly_order - 1;
    double px[max_poly_order + 1], py[max_poly_order + 1];
    px[0] = py[0] = 1.0;
    for (int i = 1; i <= p; ++i) {
        px[i] = px[i - 1] * X;
        py[i] = py[i - 1] * Y;
    }
    // The constant and linear terms stand apart from the loop: with n = 2, p is 1 and the loop's
    // test on i would drop the X term.
    double z = n > 0 ? c[0] : 0.0, dzdx = 0, dzdy = 0;
    if (n > 1) {
        z += c[1] * X;
        dzdx += c[1];
    }
    if (n > 2) {
        z += c[2] * Y;
        dzdy += c[2];
    }
    for (int deg = 2;; ++deg) {
        const int base = deg * (deg + 1) / 2;
        if (base >= n) break;
        for (int j = 0; j <= deg; ++j) {
            const int idx = base + j;
            if (idx >= n) break;
            // Within a degree the power moves from X to Y: c[4] has deg = 2, base = 3 and j = 1,
            // so it multiplies X Y.
            const int i = deg - j;
            if (i >= p || j >= p || c[idx] == 0.0) continue;
            z += c[idx] * px[i] * py[j];
            // The tests on i and j keep the index of the lowered power from going below 0.
            if (i > 0) dzdx += i * c[idx] * px[i - 1] * py[j];
            if (j > 0) dzdy += j * c[idx] * px[i] * py[j - 1];
        }
    }
    out.za = z;
    out.nx = -dzdx;
    out.ny = -dzdy;
}

namespace {

// Pairs c[first + 2i] |x|^(i+3) and c[first + 2i + 1] |y|^(i+3), i = 0..pairs-1.
void xy_pair_series(const double* c, int pairs, double x, double y, asphere_part& out)
{
    const double ax = std::fabs(x), ay = std::fabs(y);
    double vx = 0, vy = 0, dx = 0, dy = 0;
    // Sums both series with |x|^3 and |y|^3 taken out, or the squares for the derivatives; those
    // factors are multiplied in afterwards.
    for (int i = pairs - 1; i >= 0; --i) {
        vx = vx * ax + c[2 * i];
        vy = vy * ay + c[2 * i + 1];
        dx = dx * ax + (i + 3) * c[2 * i];
        dy = dy * ay + (i + 3) * c[2 * i + 1];
    }
    out.za = vx * ax * ax * ax + vy * ay * ay * ay;
    // The derivative of |x| brings in the sign of x. A single coefficient 2 at x = -3 gives a
    // height of 54, a slope of -54 and so nx = 54.
    out.nx = -dx * ax * ax * sign_of(x);
    out.ny = -dy * ay * ay * sign_of(y);
}

// The asphere term; returns true for the kinds whose polynomial is the whole sag.
bool asphere_term(const surface_record& s, const asphere_record& a, double x, double y, double r2,
                  asphere_part& out)
{
    const double* c = a.working;
    // A missing coefficient array counts as empty, which keeps every case below from reading
    // through a null pointer.
    const int n = c ? a.working_count : 0;
    // Profile coordinate of cylinders and torics: the radial kinds act along it only.
    const bool profile_only = s.srftyp == surface_type::cylinder || s.srftyp == surface_type::toric;
    const bool profile_is_x = s.toric == toric_kind::x_profile;
    // Takes d = (dz/dr)/r, so that multiplying by x or y gives the slope without dividing by r
    // again. It also stores d, which the toric sweep in surface_shape_eval needs.
    auto radial_slopes = [&](double d) {
        out.d = d;
        if (profile_only) {
            out.nx = profile_is_x ? -d * x : 0.0;
            out.ny = profile_is_x ? 0.0 : -d * y;
        } else {
            out.nx = -d * x;
            out.ny = -d * y;
        }
    };
    switch (a.asp) {
    case asphere_kind::plain:
    case asphere_kind::even_radial:
    case asphere_kind::radial_zernike: {
        if (n < 1) return false;
        double v = 0, dv = 0;
        // Sums value and (dz/dr)/r together in powers of r2, so nothing is divided by r at the
        // vertex. With c = {0, 2, 3} and r2 = 4 the result is v = 56 and dv = 52.
        for (int k = n - 1; k >= 1; --k) {
            v = (v + c[k]) * r2;
            dv = dv * r2 + 2.0 * k * c[k];
        }
        out.za = c[0] + v;
        radial_slopes(dv);
        return false;
    }
    case asphere_kind::radial_all_powers: {
        if (n < 1) return false;
        const double r = std::sqrt(r2);
        // Leaves before the division by r; at the centre only the constant counts and the slopes
        // stay 0.
        if (r < 1e-40) {
            out.za = c[0];
            return false;
        }
        double value, deriv;
        power_series(c + 1, n - 1, 1, r, value, deriv);
        out.za = c[0] + value;
        radial_slopes(deriv / r);
        return false;
    }
    case asphere_kind::radial_series: {
        // Uses the full radius, not r2, because r2 holds only the profile coordinate on cylinders
        // and torics.
        const double r = std::sqrt(x * x + y * y);
        double value, deriv;
        power_series(c, n, 3, r, value, deriv);
        out.za = value;
        out.d = r > 0 ? deriv / r : 0.0;
        out.nx = -out.d * x;
        out.ny = -out.d * y;
        return false;
    }
    case asphere_kind::toric_x:
    case asphere_kind::toric_y: {
        // The series runs along one axis as an even function of it; the slope across that axis is
        // 0.
        const bool along_x = a.asp == asphere_kind::toric_x;
        const double t = along_x ? x : y;
        const double at = std::fabs(t);
        double value, deriv;
        power_series(c, n, 3, at, value, deriv);
        out.za = value;
        out.d = at > 0 ? deriv / at : 0.0;
        out.nx = along_x ? -out.d * x : 0.0;
        out.ny = along_x ? 0.0 : -out.d * y;
        return false;
    }
    case asphere_kind::xy_polynomial:
    case asphere_kind::fringe_zernike:
        xy_polynomial(c, n, x, y, out);
        // The polynomial kind is the whole sag, while the fringe kind shares the evaluation but is
        // still added to a base surface.
        return a.asp == asphere_kind::xy_polynomial;
    case asphere_kind::xy_polynomial_abs:
        // Evaluates in the first quadrant and mirrors the result, so a slope changes sign on the
        // negative side of its axis.
        xy_polynomial(c, n, std::fabs(x), std::fabs(y), out);
        if (x < 0) out.nx = -out.nx;
        if (y < 0) out.ny = -out.ny;
        return true;
    case asphere_kind::biconic:
    case asphere_kind::numbered:
        // Coefficients come in x, y pairs; an odd one left at the end is not used.
        if (n >= 2) xy_pair_series(c, n / 2, x, y, out);
        return false;
    case asphere_kind::radial_series_no_base: {
        if (n < 2) return false;
        const double r = std::sqrt(x * x + y * y);
        double value, deriv;
        // c[0] is the slope of the cone that surface_shape_eval adds as the base.
        power_series(c + 1, n - 1, 3, r, value, deriv);  // c[k] r^(k+2), k from 1
        out.za = value;
        out.d = r > 0 ? deriv / r : 0.0;
        out.nx = -out.d * x;
        out.ny = -out.d * y;
        return false;
    }
    case asphere_kind::xy_series_no_base:
        // c[0] to c[2] describe the elliptical cone of the base in surface_shape_eval, so the
        // pairs start at c[3].
        if (n >= 4) xy_pair_series(c + 3, (n - 3) / 2, x, y, out);
        return false;
    default: return false;
    }
}

// Radial cubic spline of a solved surface pair at r; returns sag_outside beyond the nodes.
int spline_pair_sag(const spline_record& sp, double x, double y, double& zb, double& nx, double& ny)
{
    const int n = sp.point_count;
    const double* h = sp.sh;
    const double* P = sp.ss;
    const double* M = sp.curvature;
    const double* Q = sp.sag;
    if (n < 1 || !h || !P || !M || !Q) {
        zb = 0;
        return sag_outside;
    }
    double r = std::sqrt(x * x + y * y);
    int status = sag_ok;
    int i = -1;
    // The search does not stop at the first hit: at a node shared by two intervals the outer one
    // is used.
    for (int j = 1; j < n; ++j)
        if (h[j - 1] <= r && r <= h[j]) i = j;
    // Off the nodes the height at the last node is held, with zero slopes, and the point is
    // reported as outside.
    if (i < 0) {
        r = h[n - 1];
        i = n - 1;
        status = sag_outside;
        if (i < 1) {
            zb = Q[0];
            return status;
        }
    }
    const double A = h[i] - r, B = r - h[i - 1], H = h[i] - h[i - 1];
    // Two nodes at the same radius would make the divisions by H fail.
    if (H <= 0) {
        zb = 0;
        return sag_outside;
    }
    // Cubic between two nodes from second derivatives M, slopes P and heights Q. At the lower node
    // B = 0 and A = H, and it reduces to Q[i - 1]; at the upper node its derivative reduces to
    // P[i].
    zb = (M[i - 1] * A * A * A + M[i] * B * B * B) / (6 * H) + (P[i] - H * M[i] / 2) * B +
         Q[i - 1] - H * H * M[i - 1] / 6;
    if (status == sag_ok && r > 1e-40) {
        const double d = ((M[i] * B * B - M[i - 1] * A * A) / (2 * H) + P[i] - H * M[i] / 2) / r;
        nx = -d * x;
        ny = -d * y;
    } else {
        nx = ny = 0;
    }
    return status;
}

// Solve F(x, y, z) = 0 for z with the user's function; false on failure.
bool user_sag(const surface_record* s, double x, double y, double& z, double& nx, double& ny,
              double& nz, bool& degenerate)
{
    const user_surface_record* rec = s->user_surface;
    degenerate = false;
    if (!rec) return false;
    uds.x = x;
    uds.y = y;
    uds.err = 0;
    uds.z = 0;
    // The surface number is found by comparing addresses; a record that is not in the table keeps
    // number 1.
    int number = 1;
    if (surfaces)
        for (int i = 0; i <= lens.imsnbr && i <= max_surfaces(); ++i)
            if (&surfaces[i] == s) {
                number = i;
                break;
            }
    uds.sfc = number;
    uds.cv = s->cv;
    uds.cc = s->cc;
    uds.toric = s->toric;
    uds.cvtor = s->cvx;
    uds.cctor = s->ccx;
    double zz = 0;
    // Newton's iteration from z = 0, with at most 100 calls. For F = z - 5 the first step lands on
    // 5, and the second call finds a step of 0 and returns.
    for (int k = 0; k < 100; ++k) {
        call_user_surface_function(rec);
        if (uds.err != 0) return false;
        // F is not yet zero but does not change with z, so no step can be formed.
        if (std::fabs(uds.f) > 1e-9 && std::fabs(uds.dfdz) < 1e-40) return false;
        const double step = std::fabs(uds.dfdz) > 1e-40 ? uds.f / uds.dfdz : uds.f;
        zz -= step;
        uds.z = zz;
        if (std::fabs(step) < 1e-9) {
            z = zz;
            // The gradient of F is the normal direction. It comes from the last call, taken less
            // than 1e-9 in z before the returned point.
            nx = uds.dfdx;
            ny = uds.dfdy;
            nz = uds.dfdz;
            // A gradient this short gives no direction, so the caller is told not to normalise it.
            degenerate = nx * nx + ny * ny + nz * nz < 1e-40;
            return true;
        }
    }
    return false;
}

// Conic height of the base on which the Fresnel facets sit. Beyond the rim it stays at the height
// where the root vanishes: with fcv = 0.1 and fcc = 0 that is 10, the same value the formula gives
// at radius 10.
double fresnel_substrate_sag(const surface_record& s, double x, double y)
{
    if (s.fcv == 0.0) return 0.0;
    const double r2 = x * x + y * y;
    const double q = 1.0 - (1.0 + s.fcc) * s.fcv * s.fcv * r2;
    if (q >= 0) return r2 * s.fcv / (1.0 + std::sqrt(q));
    const double den = (1.0 + s.fcc) * s.fcv;
    return std::fabs(den) < 1e-40 ? 0.0 : 1.0 / den;
}

}  // namespace

int surface_shape_eval(const surface_record* sp, double x, double y, double* zo, double* nxo,
                       double* nyo, double* nzo)
{
    const surface_record& s = *sp;
    const int type = s.srftyp;
    *nzo = 1.0;
    if (type == surface_type::user_sag) {
        double z, nx, ny, nz;
        bool degenerate;
        if (!user_sag(sp, x, y, z, nx, ny, nz, degenerate)) {
            *zo = 0;
            *nxo = *nyo = 0;
            return sag_outside;
        }
        // For a Fresnel surface the user's function supplies the facet normal, while the height
        // comes from the substrate.
        if (s.frn) z = fresnel_substrate_sag(s, x, y);
        *zo = z;
        *nxo = nx;
        *nyo = ny;
        *nzo = nz;
        return degenerate ? sag_outside : sag_ok;
    }
    if (type == surface_type::plane && !s.frn) {
        *zo = 0;
        *nxo = *nyo = 0;
        return sag_ok;
    }
    // Cylinders and torics measure only along their profile; the other coordinate is dealt with
    // later or has no effect.
    const double r2 = (type == surface_type::cylinder || type == surface_type::toric)
                          ? (s.toric == toric_kind::x_profile ? x * x : y * y)
                          : x * x + y * y;
    if (type == surface_type::sphere && !s.frn) {
        const double cv = s.cv;
        const double q = 1.0 - r2 * cv * cv;
        if (q >= 0) {
            // This form needs no division by cv, so it holds for a flat surface and loses no
            // digits for weak curvature. With cv = 0.1 and x = 6, q = 0.64, z = 2 and nx = -0.75.
            const double z = r2 * cv / (1.0 + std::sqrt(q));
            *zo = z;
            // (-cv x, -cv y, 1 - z cv) is the unit normal; scale it to nz = 1.
            const double nz = 1.0 - z * cv;
            *nxo = -cv * x / nz;
            *nyo = -cv * y / nz;
            return sag_ok;
        }
        *zo = std::fabs(cv) <= 1e-40 ? 0.0 : 1.0 / cv;
        *nxo = *nyo = 0;
        return sag_outside;
    }

    int status = sag_ok;
    asphere_part a;
    if (s.asphere && type >= 2) {
        // Shapes that are complete in themselves skip the base. A Fresnel surface goes on, since
        // its height must come from the substrate.
        if (asphere_term(s, *s.asphere, x, y, r2, a) && !s.frn) {
            *zo = a.za;
            *nxo = a.nx;
            *nyo = a.ny;
            return sag_ok;
        }
    }
    double nx = a.nx, ny = a.ny, d = a.d, zb = 0;
    if (type < surface_type::based_asphere) {
        const bool x_profile = s.toric == toric_kind::x_profile;
        const double c = x_profile ? s.cvx : s.cv, k = x_profile ? s.ccx : s.cc;
        const double q = 1.0 - (1.0 + k) * r2 * c * c;
        if (q > 0) {
            const double sq = std::sqrt(q);
            zb = r2 * c / (1.0 + sq);
            // d gathers the conic's part on top of the asphere's, so that the toric sweep sees the
            // slope of the full profile.
            d += c / sq;
            // A cylinder has no slope across its profile, so that component is cleared.
            if (type == surface_type::cylinder) {
                if (s.toric == toric_kind::y_profile) {
                    nx = 0;
                    ny -= c * y / sq;
                } else {
                    ny = 0;
                    nx -= c * x / sq;
                }
            } else if (c != 0.0) {
                nx -= c * x / sq;
                ny -= c * y / sq;
            }
        } else {
            // Past the rim the conic's height is held where its root vanishes, and only the
            // asphere term contributes slopes.
            const double den = (1.0 + k) * c;
            zb = std::fabs(den) < 1e-40 ? 0.0 : 1.0 / den;
            if (c != 0.0) status = sag_rim;
        }
    } else if (type == surface_type::based_asphere) {
        const int kind = s.asphere ? s.asphere->asp : -1;
        const double* c = s.asphere ? s.asphere->working : nullptr;
        const int n = s.asphere ? s.asphere->working_count : 0;
        if (kind == asphere_kind::biconic || kind == asphere_kind::numbered) {
            const double cy = s.cv, ky = s.cc, cx = s.cvx, kx = s.ccx;
            const double q = 1.0 - (1.0 + kx) * cx * cx * x * x - (1.0 + ky) * cy * cy * y * y;
            if (q > 0) {
                const double u = cy * y * y + cx * x * x, sq = std::sqrt(q), p1 = 1.0 + sq;
                zb = u / p1;
                // Quotient rule on u / p1, where p1 also depends on x through the root.
                nx -= ((1.0 + kx) * cx * u / sq + 2.0 * p1) * cx * x / (p1 * p1);
                ny -= ((1.0 + ky) * cy * u / sq + 2.0 * p1) * cy * y / (p1 * p1);
            } else {
                const double m = std::fmax((1.0 + ky) * cy, (1.0 + kx) * cx);
                zb = std::fabs(m) < 1e-40 ? 0.0 : 1.0 / m;
                status = sag_rim;
            }
        } else if (kind == asphere_kind::radial_series_no_base && n >= 1) {
            const double r = std::sqrt(x * x + y * y);
            // The tip of the cone has no defined slope, so height and base slopes stay 0 there.
            if (r >= 1e-40) {
                zb = c[0] * r;
                nx -= c[0] * x / r;
                ny -= c[0] * y / r;
            }
        } else if (kind == asphere_kind::xy_series_no_base && n >= 3) {
            if (std::fabs(c[1]) >= 1e-40 && std::fabs(c[2]) >= 1e-40) {
                zb = c[0] * std::sqrt(x * x / (c[1] * c[1]) + y * y / (c[2] * c[2]));
                // The slopes divide by the cone's height, which vanishes at its tip.
                if (std::fabs(zb) > 1e-40) {
                    nx -= c[0] * c[0] * x / (c[1] * c[1] * zb);
                    ny -= c[0] * c[0] * y / (c[2] * c[2] * zb);
                }
            }
        }
    } else if (type == surface_type::spline) {
        const spline_record* sp2 = s.spline;
        if (!sp2) {
            status = sag_outside;
        } else if (sp2->kind == spline_kind::solved_profile) {
            double snx = 0, sny = 0;
            status = spline_pair_sag(*sp2, x, y, zb, snx, sny);
            nx += snx;
            ny += sny;
        } else {
            // Point surfaces are evaluated by the lens data model's spline code, then the sphere
            // of cv is added.
            double sy = 0, sx = 0;
            // The point spline supplies its own slopes, so those gathered so far are dropped.
            nx = ny = 0;
            zb = 0;
            // The call hands back the y component before the x component.
            if (spline_surface_sag(const_cast<spline_record*>(sp2), x, y, &zb, &sy, &sx) != 0) {
                status = sag_outside;
            } else {
                nx = sx;
                ny = sy;
                if (s.cv != 0.0) {
                    const double q = 1.0 - r2 * s.cv * s.cv;
                    if (q >= 0) {
                        const double sq = std::sqrt(q);
                        zb += r2 * s.cv / (1.0 + sq);
                        nx -= s.cv * x / sq;
                        ny -= s.cv * y / sq;
                    } else {
                        status = sag_outside;
                        if (std::fabs(s.cv) > 1e-40) zb += 1.0 / s.cv;
                    }
                }
            }
        }
    }

    double z;
    if (!s.frn) {
        z = a.za + zb;
        if (type == surface_type::toric) {
            const bool sweep_y = s.toric == toric_kind::x_profile;
            const double c = sweep_y ? s.cv : s.cvx;
            const double t = sweep_y ? y : x, u = sweep_y ? x : y;
            const double zp = z;
            // Swings the profile height zp around a circle of curvature c in the other direction;
            // z is the root of c z^2 - 2 z + w = 0 nearer the vertex. With c = 0, w = 2 zp and z =
            // zp. With c = 0.1, zp = 0 and t = 6, w = 3.6 and z = 2.
            const double w = 2.0 * zp + (t * t - zp * zp) * c;
            const double q = 1.0 - w * c;
            double nt, nu;
            if (q > 0) {
                const double sq = std::sqrt(q);
                z = w / (1.0 + sq);
                nt = -c * t / sq;
                // Chain rule through zp: the profile's slope d * u is scaled by the change of z
                // with zp.
                nu = -(1.0 - c * zp) * d * u / sq;
            } else {
                z = std::fabs(c) < 1e-40 ? 0.0 : 1.0 / c;
                nt = nu = 0;
                status = sag_rim;
            }
            nx = sweep_y ? nu : nt;
            ny = sweep_y ? nt : nu;
        }
    } else {
        // Only the height is replaced; nx and ny keep the slopes of the facets found above.
        z = fresnel_substrate_sag(s, x, y);
    }
    *zo = z;
    *nxo = nx;
    *nyo = ny;
    return status;
}

void surface_sag_normal(const surface_record* s, double x, double y, sag_normal_result* r)
{
    r->x = x;
    r->y = y;
    r->outside = 0;
    double d = 0, gx = 0, gy = 0;
    // Data with another meaning, or a point without data, leaves the bare shape in place and
    // raises no flag.
    const bool deform = s->interferogram && s->interferogram->data_meaning == 0 &&
                        interferogram_deformation(s, x, y, &d, &gx, &gy) == 0;
    double z, nx, ny, nz;
    const int status = surface_shape_eval(s, x, y, &z, &nx, &ny, &nz);
    // Of the outside cases, only a user sag and a plain sphere return early. The others raise the
    // flag but are still normalised and deformed below.
    if (status == sag_outside) {
        r->outside = 1;
        if (s->srftyp == surface_type::user_sag) {
            // A converged point with a vanishing gradient keeps the gradient as it is.
            r->z = z;
            r->nx = nx;
            r->ny = ny;
            r->nz = nz;
            return;
        }
        if (s->srftyp == surface_type::sphere && !s->frn) {
            r->z = z;
            r->nx = r->ny = 0;
            r->nz = 1;
            // Even beyond its rim a sphere takes the deformation, along (0, 0, 1).
            if (deform) apply_surface_deformation(r, d, gx, gy, 0);
            return;
        }
    }
    const double len2 = nx * nx + ny * ny + nz * nz;
    // Turns (-0.75, 0, 1) into (-0.6, 0, 0.8); a zero vector is left as it is.
    const double inv = len2 > 0 ? 1.0 / std::sqrt(len2) : 1.0;
    r->z = z;
    r->nx = nx * inv;
    r->ny = ny * inv;
    r->nz = nz * inv;
    // On a Fresnel user sag the deformation only tilts the normal, and the point stays on the
    // substrate.
    if (deform)
        apply_surface_deformation(r, d, gx, gy, s->srftyp == surface_type::user_sag && s->frn);
}

void apply_surface_deformation(sag_normal_result* r, double d, double gx, double gy, int keep_point)
{
    // The point moves along the undeformed normal, so this must come before the normal is tilted.
    // It also shifts x and y away from the point asked for.
    if (!keep_point) {
        r->x += d * r->nx;
        r->y += d * r->ny;
        r->z += d * r->nz;
    }
    // The slopes are subtracted from the unit normal, which is then brought back to unit length
    // unless almost nothing is left of it.
    r->nx -= gx;
    r->ny -= gy;
    const double len2 = r->nx * r->nx + r->ny * r->ny + r->nz * r->nz;
    if (len2 > 1e-40) {
        const double inv = 1.0 / std::sqrt(len2);
        r->nx *= inv;
        r->ny *= inv;
        r->nz *= inv;
    }
}
