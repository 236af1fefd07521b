/*
 * Computes a thickness factor at a point (x, y) from one of three models, chosen by the record's
 * kind. Each model sets the factor to 1 before or instead of a failed result, so the output is
 * usable even when the return value reports failure.
 */
#include "polar/trace/layer_uniformity.h"

#include <cmath>

#include "lens/surface_extras.h"
#include "numeric/special.h"

namespace {
constexpr double tiny = 1e-40;
constexpr double two_over_pi = 0.6366197723675814;
}  // namespace

int layer_uniformity_pts(const luf_record& u, double x, double y, double* out)
{
    *out = 1.0;
    const double h = std::fabs(u.sbd);
    if (h < tiny) return 1;
    const double r = std::hypot(x, y), a = std::fabs(u.sad), s = r + a;
    // On the axis r = 0 gives m = 0 and the final factor is 1; r = a = h = 1 gives m = 4 / 5.
    const double m = 4 * r * a / (s * s + h * h);
    // The integral over 0..pi/2 of (1 - m sin^2 t)^(-3/2).
    const double E = elliptic_pi(M_PI / 2, -m, std::sqrt(m));
    if (!(E >= 0)) return 1;
    *out = two_over_pi * E * std::pow(std::sqrt((a / h) * (a / h) + 1), 3) /
           std::pow(std::sqrt((s / h) * (s / h) + 1), 3);
    return 0;
}

int layer_uniformity_dss(const luf_record& u, double x, double y, double* out)
{
    *out = 1.0;
    const double h = std::fabs(u.sbd);
    if (h < tiny) return 1;
    const double q = std::fabs(u.sad) / h, rho = std::hypot(x, y) / h;
    // Dm equals (rho - q)^2 + 1. With q = rho = 1, D = 3, Dp = 5 and Dm = 1, so the factor is
    // about 1.073.
    const double D = rho * rho + q * q + 1, Dp = D + 2 * q * rho, Dm = D - 2 * q * rho;
    if (Dm <= 0 || Dp <= 0) return 1;
    *out = (q * q + 1) * (q * q + 1) * D / std::pow(std::sqrt(Dm) * std::sqrt(Dp), 3);
    return 0;
}

int layer_uniformity_pol(const luf_record& u, double x, double y, double* out)
{
    const double r2 = x * x + y * y;
    double v = 0.0;
    // Horner's scheme in r squared: lt[0] is the constant and lt[15] multiplies r^30.
    for (int i = 15; i >= 0; --i) v = v * r2 + u.lt[i];
    // A negative or NaN sum fails this test and falls back to 1.
    if (v >= 0) {
        *out = v;
        return 0;
    }
    *out = 1.0;
    return 1;
}

bool layer_uniformity_factor(const luf_record* u, double x, double y, double* out)
{
    *out = 1.0;
    if (!u) return false;
    switch (u->luf) {
    case layer_uniformity_kind::point_source: return layer_uniformity_pts(*u, x, y, out) == 0;
    case layer_uniformity_kind::second_source: return layer_uniformity_dss(*u, x, y, out) == 0;
    case layer_uniformity_kind::polynomial: return layer_uniformity_pol(*u, x, y, out) == 0;
    default: return false;
    }
}
