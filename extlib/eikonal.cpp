// Library of ready-made eikonal functions: a refracting sphere, ideal systems (perfect, axially
// perfect, concentric, concentric aplanatic, Fourier-transforming), a thin lens, and the angle
// eikonal as a power series to third and to fifth order. Each reads its argument block and
// writes the optical path W, or sets the error word and leaves W as it was: for direction
// cosines outside the unit circle and for a block holding fewer coefficients than it reads.
#include <cmath>

#include "extlib/extlib.h"

namespace {

template <class T>
T& slot(void** block, int n)
{
    return *static_cast<T*>(block[n]);
}

// The four direction cosines and their shorthands.
struct angles {
    double K, L, Kp, Lp;
    double A, B, C, S, Sp, a, b;
};

void fail(void** block) { slot<int32_t>(block, eik_slot::err) = 1; }

// The coefficients, or null (the error word set) when the block holds fewer than need.
const double* coefficients(void** block, int need)
{
    const double* c = static_cast<const double*>(block[eik_slot::cof]);
    if (!c || slot<int32_t>(block, eik_slot::ncf) < need) {
        fail(block);
        return nullptr;
    }
    return c;
}

// Reads the cosines; false (the error word set) when either pair lies outside the unit circle.
bool read_angles(void** block, angles& g)
{
    g.K = slot<double>(block, eik_slot::k);
    g.L = slot<double>(block, eik_slot::l);
    g.Kp = slot<double>(block, eik_slot::kp);
    g.Lp = slot<double>(block, eik_slot::lp);
    g.A = g.K * g.K + g.L * g.L;
    g.B = g.Kp * g.Kp + g.Lp * g.Lp;
    g.C = g.K * g.Kp + g.L * g.Lp;
    if (1.0 - g.A < 0.0 || 1.0 - g.B < 0.0) {
        fail(block);
        return false;
    }
    g.S = std::sqrt(1.0 - g.A);
    g.Sp = std::sqrt(1.0 - g.B);
    g.a = g.A / 2;
    g.b = g.B / 2;
    return true;
}

void set_path(void** block, double W) { slot<double>(block, eik_slot::path) = W; }

// The concentric measure shared by concent and concapl.
double concentric_measure(const angles& g)
{
    return ((g.B + g.A) - g.B * g.A) / (std::sqrt((1.0 - g.B) * (1.0 - g.A)) + 1.0) - g.C;
}

}  // namespace

// Angle eikonal of a refracting sphere of radius c0 between the media of the surfaces before
// and at the eikonal surface.
EXT_EXPORT void spheric(void** block)
{
    const int sfc = slot<int32_t>(block, eik_slot::sfc), wvn = slot<int32_t>(block, eik_slot::wvn);
    const double n = ext_get_double(ext_item::rn, sfc - 1, wvn + 1);
    const double np = ext_get_double(ext_item::rn, sfc, wvn + 1);
    const double* c = coefficients(block, 1);
    if (!c) return;
    const double K = slot<double>(block, eik_slot::k), L = slot<double>(block, eik_slot::l);
    const double Kp = slot<double>(block, eik_slot::kp), Lp = slot<double>(block, eik_slot::lp);
    const double q = (1.0 - K * K) - L * L, qp = (1.0 - Kp * Kp) - Lp * Lp;
    if (q < 0.0 || qp < 0.0) {
        fail(block);
        return;
    }
    const double P = np * Kp - n * K, Q = np * Lp - n * L;
    const double R = np * std::sqrt(qp) - n * std::sqrt(q);
    const double u = (P * P + Q * Q) / (R * R);
    set_path(block, (R * u * c[0]) / (std::sqrt(u + 1.0) + 1.0));
}

// Axially perfect system.
EXT_EXPORT void axperf(void** block)
{
    const double* c = coefficients(block, 5);
    angles g;
    if (!c || !read_angles(block, g)) return;
    const double W =
        (g.A * g.B - g.C * g.C) *
            ((g.B * c[4] + g.C * c[3] + g.A * c[2]) - c[0] * c[0] * c[1] * 0.16666666666666666) +
        c[0] * ((-2.0 * g.C) / (std::sqrt(g.Sp + 1.0) * std::sqrt(g.S + 1.0)) - (g.Sp + g.S));
    set_path(block, W);
}

// Fourier-transforming system.
EXT_EXPORT void Fourier(void** block)
{
    const double* c = coefficients(block, 1);
    angles g;
    if (!c || !read_angles(block, g)) return;
    set_path(block, -(g.Sp + g.S + g.C - 2.0) * c[0]);
}

// Point-angle eikonal of a perfect lens.
EXT_EXPORT void ptangpf(void** block)
{
    const double* c = coefficients(block, 2);
    if (!c) return;
    const double X = slot<double>(block, eik_slot::x), Y = slot<double>(block, eik_slot::y);
    const double Kp = slot<double>(block, eik_slot::kp), Lp = slot<double>(block, eik_slot::lp);
    const double g = (1.0 - c[1]) * (1.0 - c[1]) * c[0] / c[1];
    set_path(block, -g * std::sqrt((X * X + Y * Y) * (c[1] / (g * c[0])) + 1.0) -
                        c[1] * (Kp * X + Lp * Y));
}

// Angle eikonal of a perfect lens.
EXT_EXPORT void angperf(void** block)
{
    const double* c = coefficients(block, 2);
    angles g;
    if (!c || !read_angles(block, g)) return;
    const double m = 1.0 - c[1];
    const double inner = 1.0 - (c[1] * c[1] * g.B + (g.A - 2.0 * c[1] * g.C)) / (m * m);
    set_path(
        block,
        c[0] * m * (((2.0 - c[1]) - 2.0 * g.C + c[1] * g.B) / (g.S + m * std::sqrt(inner)) - g.Sp));
}

// Concentric system: a polynomial of degree 6 in the concentric measure.
EXT_EXPORT void concent(void** block)
{
    const double* c = coefficients(block, 6);
    angles g;
    if (!c || !read_angles(block, g)) return;
    const double D = concentric_measure(g);
    set_path(block, D * (c[0] + D * (c[1] + D * (c[2] + D * (c[3] + D * (c[4] + D * c[5]))))));
}

// Concentric aplanatic system.
EXT_EXPORT void concapl(void** block)
{
    const double* c = coefficients(block, 2);
    angles g;
    if (!c || !read_angles(block, g)) return;
    const double D = concentric_measure(g);
    set_path(block,
             (2.0 * c[0] * D) / (std::sqrt((2.0 * D) / (1.0 / c[1] + c[1] - 2.0) + 1.0) + 1.0));
}

// Thin lens.
EXT_EXPORT void angthin(void** block)
{
    const double* c = coefficients(block, 4);
    angles g;
    if (!c || !read_angles(block, g)) return;
    const double P = (g.B + g.A) / 2, E = P - g.C;
    set_path(block, c[0] * (E + E * E * 0.125 +
                            c[0] * ((g.B - g.A) * 0.5 * E * c[2] * 0.5 -
                                    (E * E * c[3] * 0.125 + (P + g.C) * E * c[1] * 0.25))));
}

// Angle eikonal to third order.
EXT_EXPORT void angthrd(void** block)
{
    const double* c = coefficients(block, 7);
    angles g;
    if (!c || !read_angles(block, g)) return;
    const double a = g.a, b = g.b, C = g.C;
    set_path(block, b * b * c[6] + (b * c[3] + C * c[2] + a * c[1]) * a +
                        (b * c[5] + C * c[4]) * C + (a - C + b) * c[0]);
}

// Angle eikonal to third and fifth order.
EXT_EXPORT void ang35(void** block)
{
    const double* c = coefficients(block, 17);
    angles g;
    if (!c || !read_angles(block, g)) return;
    const double a = g.a, b = g.b, C = g.C;
    const double W = b * (b * (b * c[16] + C * c[15] + a * c[12] + c[6]) +
                          C * (C * c[14] + a * c[11] + c[5]) + a * (a * c[9] + c[3]) + c[0]) +
                     C * (C * (C * c[13] + a * c[10] + c[4]) + a * (a * c[8] + c[2]) - c[0]) +
                     a * (a * (a * c[7] + c[1]) + c[0]);
    set_path(block, W);
}
