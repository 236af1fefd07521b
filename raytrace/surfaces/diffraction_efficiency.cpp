/*
 * Multiplies a ray's eff by the share of light a blazed facet sends into the traced order. The
 * incoming direction is reduced to one plane, t along the grating and w along the normal; facet
 * slope and refracted direction then select one of eight shadowing cases. That case gives the lit
 * interval L to U of the period and the optical paths O1 and O2 at its ends, which form a squared
 * sinc. The caller must not have turned the ray yet.
 */
#include "raytrace/surfaces/diffraction_efficiency.h"

#include <cmath>

#include "lens/surface_record.h"
#include "numeric/rotation.h"
#include "raytrace/ray_record.h"

uint8_t spot_efficiency_switch = 0;

namespace {

constexpr double tiny = 1e-40;
constexpr double pi = 3.141592653589793;

// Quotient, or 0 for a vanishing divisor.
double ratio(double a, double b) { return std::fabs(b) < tiny ? 0.0 : a / b; }

}  // namespace

bool efficiency_wanted(const ray_record* ray)
{
    if (reverse_trace_active) return false;
    if (ray->mode == trace_mode::printed) return true;
    return spot_efficiency_switch &&
           (ray->mode == trace_mode::reference || ray->mode == trace_mode::spot);
}

void diffraction_efficiency(ray_record* ray, double P, double na, double nb, double lambda0,
                            const double G[3], double depth, int m, int kc)
{
    // The rotation and w0 below need a unit normal; a squared length of 4 halves the normal and
    // cosi, and nn = 1 keeps a later step from scaling again.
    if (ray->nn != 1.0) {
        const double r = std::sqrt(ray->nn);
        ray->nx /= r;
        ray->ny /= r;
        ray->nz /= r;
        ray->cosi /= r;
        ray->nn = 1.0;
    }
    // Equal indices would make the depth below divide by zero, so the pair 1.5 and 1.0 is used
    // instead.
    if (std::fabs(nb - na) < tiny) {
        na = 1.5;
        nb = 1.0;
    }
    // Profile depth: given, or the one that blazes order kc at lambda0.
    double h = std::fabs(depth);
    // With na 1.5, nb 1, kc 1, lambda0 0.0005 and P 0.01, lp / P is 0.05, the root is 0.99875 and
    // h is 0.0005 / 0.50125, about 0.000998.
    if (h < tiny) {
        if (std::fabs(P) >= tiny) {
            const double lp = kc * lambda0;
            double s = nb * nb - (lp / P) * (lp / P);
            if (s < 0) s = nb * nb;
            const double delta = na - std::sqrt(s);
            h = std::fabs(delta) < tiny ? lp / (nb - na) : lp / delta;
        } else {
            h = lambda0 / std::fabs(nb - na);
        }
        h = std::fabs(h);
    }

    // Incidence in the plane of the grating vector, in the frame whose third axis is N.
    double R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    rotation_from_direction(ray->nx, ray->ny, ray->nz, R);
    const double K[3] = {ray->k, ray->l, ray->m};
    auto row = [&](int r, const double* v) {
        return R[3 * r] * v[0] + R[3 * r + 1] * v[1] + R[3 * r + 2] * v[2];
    };
    const double t0 = row(0, K) * row(0, G) + row(1, K) * row(1, G);
    const double w0 = ray->nx * K[0] + ray->ny * K[1] + ray->nz * K[2];
    double theta;
    // The arctangent keeps theta within a quarter turn, so a ray running against the normal is
    // folded onto the side where w is positive.
    if (std::fabs(w0) >= tiny) theta = std::atan(t0 / w0);
    else theta = t0 <= 0 ? -pi / 2 : pi / 2;
    const double t = std::sin(theta), w = std::cos(theta);

    // Facet normal and the refracted in-plane direction.
    const double p = std::fabs(P);
    const double root = std::sqrt(P * P + h * h);
    const double c = root < tiny ? 1.0 : 1.0 / root;
    double rho = na / nb;
    double sigma = rho >= 1 ? 1.0 : -1.0;
    if (kc < 0) sigma = -sigma;
    const double a = sigma * h * c, b = p * c;
    const double cos_i = a * t + b * w;
    if (std::fabs(rho - 1) < tiny) rho = 1.5;
    const double gf = std::sqrt(std::fmax(0.0, (cos_i * cos_i - 1) * rho * rho + 1)) - rho * cos_i;
    const double tp = a * gf + rho * t, wp = b * gf + rho * w;
    const double e = std::fabs(cos_i) < tiny ? 1.0 : 1.0 / cos_i;

    // At normal incidence with na 1.5, nb 1, p 0.01, h 0.001 and kc 1, sigma is 1, t is 0 and tp
    // is about -0.050, which selects case 1.
    int kase;
    if (sigma > 0) kase = t <= 0 ? (tp <= 0 ? 1 : 2) : (tp >= 0 ? 3 : 4);
    else kase = t >= 0 ? (tp >= 0 ? 7 : 8) : (tp <= 0 ? 5 : 6);

    const double Q = std::fabs(wp * b) < tiny ? 1.0 : (tp * a) / (wp * b) + 1.0;
    const double F = std::fabs(Q) < tiny ? 1.0 : 1.0 / Q;
    const double F_case8_lower = std::fabs(Q) < tiny ? 0.0 : 1.0 / Q;

    double L = 0, U = 0, O1 = 0, O2 = 0;
    bool scaled = true;
    double y1 = 0, z1 = 0, d1 = 0, y2 = 0, z2 = 0, d2 = 0;
    // These helpers follow the ray at one end of the lit interval: y is its length in na and z its
    // length in nb, so they must run before O1 or O2 weights them.
    auto lower_34 = [&] {
        y1 = b * e * h;
        d1 = y1 * w - h;
        z1 = -ratio(d1, wp);
        L = y1 * t + z1 * tp;
    };
    auto upper_14 = [&] {
        y2 = (b * h - a * p) * e;
        d2 = y2 * w - h;
        z2 = -ratio(d2, wp);
        U = y2 * t + p + z2 * tp;
    };
    auto upper_56 = [&] {
        y2 = -a * p * e;
        d2 = y2 * w;
        z2 = ratio(h - d2, wp);
        U = y2 * t + p + z2 * tp;
    };
    auto lower_67 = [&] {
        z1 = ratio(h, wp);
        L = z1 * tp;
    };
    switch (kase) {
    case 1:
        L = 0;
        upper_14();
        O1 = ratio(h * na, w);
        O2 = z2 * nb;
        break;
    case 2: {
        L = 0;
        U = F * p;
        const double dd = -ratio(U * a, b);
        const double zz = -ratio(dd, wp);
        O1 = ratio(h * na, w);
        O2 = ratio(dd + h, w) * na + zz * nb;
        scaled = false;
        break;
    }
    case 3: {
        lower_34();
        U = p;
        const double d = -ratio(p * F * a, b);
        O2 = -ratio(d, wp) * nb + ratio(d + h, w) * na;
        O1 = z1 * nb + y1 * na;
        break;
    }
    case 4:
        lower_34();
        upper_14();
        O1 = z1 * nb + y1 * na;
        O2 = z2 * nb + y2 * na;
        break;
    case 5: {
        L = 0;
        upper_56();
        const double u = -(ratio(tp, wp) * h * F);
        const double d = -ratio(u * a, b);
        O1 = ratio(h - d, wp) * nb + ratio(d, w) * na;
        O2 = z2 * nb + y2 * na;
        break;
    }
    case 6:
        lower_67();
        upper_56();
        O1 = z1 * nb;
        O2 = z2 * nb + y2 * na;
        break;
    case 7:
        lower_67();
        U = p;
        O1 = z1 * nb;
        O2 = ratio(h, w) * na;
        break;
    default:  // case 8
        L = -ratio(tp * h * F_case8_lower, wp);
        d1 = -ratio(L * a, b);
        z1 = ratio(h - d1, wp);
        U = p;
        O1 = ratio(d1, w) * na + z1 * nb;
        O2 = ratio(h * na, w);
        scaled = false;
        break;
    }

    double frac = p < tiny ? 1.0 : std::fabs(U - L) / p;
    if (frac > 1.0) frac = 1.0;
    // With half the period lit, order 1 counts as 0.5 waves between the ends; cases 2 and 8 keep
    // the full order.
    const double mm = scaled ? m * frac : m;
    const double lambda_um = wavelengths[ray->wvn].wavelength;
    // The factor uni * 1000 turns lens units into micrometres. A path half a wave off the order
    // gives x = pi / 2, S = 0.637 and, fully lit, a factor of 0.405.
    const double x = pi * ((O1 - O2) * lens.uni * 1000.0 / lambda_um - mm);
    const double S = std::fabs(x) >= 1e-5 ? std::sin(x) / x : 1.0 - x * x / 6.0;
    ray->eff *= frac * frac * S * S;
}
