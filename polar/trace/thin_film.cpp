/*
 * Finds complex amplitude coefficients from admittances, which are n cos for s light and n / cos
 * for p light. The two public coefficient functions branch on f.coating: a loaded coating is
 * turned into a matrix, closed with the admittance of its substrate and solved for the amplitudes,
 * while a surface without one uses closed Fresnel or single-layer formulas. Nothing is kept
 * between calls. The matrix and the substrate must agree on the sign of N = n - i k, so both take
 * their complex cosines from film_tilted_index.
 */
#include "polar/trace/thin_film.h"

#include <algorithm>
#include <cmath>

#include "polar/trace/coating_record.h"

namespace {

constexpr double tiny = 1e-40;
constexpr double two_pi = 6.283185307179586;
const cplx i_unit{0.0, 1.0};

// Which layers form the stack, in the order the light meets them.
struct layer_run {
    // Once a substrate is split off, first and count already leave it out. With count 0, first may
    // lie outside the layers and must not be used as an index.
    int first = 0, step = 1, count = 0;
    int substrate = -1;  // index of a mirror's substrate layer, -1 none
};

layer_run stack_order(const coating_record& c, bool reverse, bool mirror)
{
    const int m = c.layer_count();
    layer_run run;
    run.count = m;
    const bool its = c.layer_order != layer_order::substrate_to_incidence;
    // On a mirror the layer farthest from the light serves as substrate when it is thicker than
    // the limit. In reverse the split is not made and that layer stays in the stack.
    if (!reverse && mirror && m > 0) {
        const int end = its ? m - 1 : 0;
        if (std::fabs(c.layers[end].thickness) > mirror_substrate_thickness) {
            run.substrate = end;
            run.count = m - 1;
        }
    }
    // Reversing the light flips the stored order. Example: four layers stored from the substrate,
    // a mirror with a thick layer 0, not reversed: substrate 0, count 3, first 3, step -1, so the
    // walk is 3, 2, 1.
    const bool forward = reverse ? !its : its;
    if (forward) {
        run.first = run.substrate == 0 ? 1 : 0;
        run.step = 1;
    } else {
        run.first = run.substrate == m - 1 ? m - 2 : m - 1;
        run.step = -1;
    }
    return run;
}

bool layer_has_data(const coating_layer& l, int w)
{
    // A true result also guarantees that w indexes both tables, which the callers rely on when
    // they read n and k.
    if (l.kind == coating_layer_kind::material && l.data_n.empty()) return false;
    return w >= 0 && w < static_cast<int>(l.n_at_wavelength.size()) &&
           w < static_cast<int>(l.k_at_wavelength.size());
}

// The substrate a coated surface reflects from, as admittance (p: N^2 / c).
cplx reflecting_substrate(int polarization, const film_surface& f, bool reverse, double n_i,
                          double n_t, double theta_i)
{
    // By Snell's law n sin(theta) is the same in every parallel layer, so this one number fixes
    // the cosine in any of them.
    const double s0 = n_i * std::sin(theta_i);
    if (!f.mirror) {
        const cplx c = film_tilted_index(s0, n_t, 0.0);
        return polarization == 0 ? c : film_p_admittance(c, n_t, 0.0);
    }
    if (!reverse && f.coating) {
        const layer_run run = stack_order(*f.coating, false, true);
        if (run.substrate >= 0) {
            const coating_layer& l = f.coating->layers[run.substrate];
            const double n = layer_has_data(l, f.w) ? l.n_at_wavelength[f.w] : 1.0;
            const double k = layer_has_data(l, f.w) ? l.k_at_wavelength[f.w] : 0.0;
            const cplx c = film_tilted_index(s0, n, k);
            return polarization == 0 ? c : film_p_admittance(c, n, k);
        }
    }
    // Snell's law into index 1.6 n_i gives a sine of sin(theta_i) / 1.6, hence 0.625, and n_i
    // cancels. At 30 degrees the sine is 0.3125 and q about 0.95, so the s admittance is about
    // 1.52 n_i.
    const double q = std::sqrt(std::max(0.0, 1.0 - std::pow(0.625 * std::sin(theta_i), 2)));
    if (polarization == 0) return 1.6 * n_i * q;
    return q < tiny ? cplx{1.0} : cplx{1.6 * n_i / q};
}

// A coated surface: transmission 2 eta0 / Y, reflection (eta0 B - C) / Y (s form).
cplx coated_coefficient(int polarization, double theta_i, double theta_t, double n_i, double n_t,
                        const film_surface& f, bool reflect, bool pass_through)
{
    const double ci = std::cos(theta_i), ct = std::cos(theta_t);
    // The p admittances divide by both cosines, so grazing rays get their result before that: full
    // reflection, no transmission.
    if (polarization == 1 && (std::fabs(ci) < tiny || std::fabs(ct) < tiny))
        return reflect ? 1.0 : 0.0;
    const bool reverse = n_i != 1.0 && n_t == 1.0;
    const jones_matrix M =
        pass_through ? jones_identity() : multilayer_matrix(polarization, reverse, theta_i, n_i, f);
    const cplx eta0 = polarization == 0 ? n_i * ci : n_i / ci;
    // Transmission uses the real theta_t of the caller. Reflection derives a complex cosine from
    // theta_i instead, so it still works beyond the critical angle, where no real theta_t exists.
    const cplx eta_sub = !reflect
                             ? (polarization == 0 ? cplx{n_t * ct} : cplx{n_t / ct})
                             : reflecting_substrate(polarization, f, reverse, n_i, n_t, theta_i);
    // Check with the identity matrix at normal incidence from 1 to 1.5: B = 1, C = 1.5, Y = 2.5,
    // so transmission is 0.8 and reflection -0.2.
    const cplx B = M.e[0][0] + M.e[0][1] * eta_sub, C = M.e[1][0] + M.e[1][1] * eta_sub;
    const cplx Y = eta0 * B + C;
    if (std::abs(Y) < tiny) return reflect ? 1.0 : 0.0;
    return reflect ? (eta0 * B - C) / Y : 2.0 * eta0 / Y;
}

// A bare interface, with the default coating where it applies (transmission only).
cplx bare_coefficient(int polarization, double theta_i, double theta_t, double n_i, double n_t,
                      const film_surface& f, bool reflect)
{
    const double ci = std::cos(theta_i), ct = std::cos(theta_t), si = std::sin(theta_i);
    if (reflect) {
        if (f.mirror) return -1.0;
        if (polarization == 1 && std::fabs(ci) < tiny) return 1.0;
        // Beyond the critical angle c is purely imaginary, which makes the reflection below a
        // number of modulus 1.
        const cplx c = film_tilted_index(n_i * si, n_t, 0.0);
        const cplx eta_i = polarization == 0 ? n_i * ci : n_i / ci;
        const cplx eta_t = polarization == 0 ? c : film_p_admittance(c, n_t, 0.0);
        if (std::abs(eta_i + eta_t) < tiny) return 1.0;
        return (eta_i - eta_t) / (eta_i + eta_t);
    }
    // Exactly one side must have index 1; an interface between two glasses takes the plain Fresnel
    // form at the end.
    const bool coated = f.default_coating && ((n_i == 1.0) != (n_t == 1.0));
    if (coated) {
        if (polarization == 1 && (std::fabs(ci) < tiny || std::fabs(ct) < tiny)) return 0.0;
        const double nc = default_coating_index(f.wavelength);
        const double sc = n_i * si / nc, q = 1.0 - sc * sc;
        // When the wave cannot propagate in the film, cc, delta and both film terms become 0, and
        // the result falls back to the uncoated 2 eta_i / (eta_i + eta_t).
        const double cc = q < 0 ? 0.0 : std::sqrt(q);
        const double eta_i = polarization == 0 ? n_i * ci : n_i / ci;
        const double eta_t = polarization == 0 ? n_t * ct : n_t / ct;
        double eta_c = 0, inverse_c = 0;
        if (polarization == 0 && q >= 0) eta_c = nc * cc, inverse_c = eta_c > 0 ? 1 / eta_c : 0;
        if (polarization == 1 && std::fabs(cc) >= tiny) eta_c = nc / cc, inverse_c = cc / nc;
        const double delta =
            std::fmod(two_pi / f.wavelength * nc * cc * f.quarter_wave_thickness, two_pi);
        // For a quarter wave the cosine vanishes. With indices 1, 1.25 and 1.5 at normal incidence
        // the denominator is i (1.25 + 1.5 / 1.25) = 2.45 i, so the modulus is 0.816 against 0.8
        // uncoated.
        const cplx denominator = (eta_i + eta_t) * std::cos(delta) +
                                 i_unit * (eta_c + eta_i * eta_t * inverse_c) * std::sin(delta);
        return std::abs(denominator) < tiny ? cplx{0.0} : 2.0 * eta_i / denominator;
    }
    // 2 eta_i / (eta_i + eta_t), the p form multiplied through by both cosines so that a
    // grazing ray on either side has its limit and never divides by zero.
    const double num = polarization == 0 ? 2 * n_i * ci : 2 * n_i * ct;
    const double den = polarization == 0 ? n_i * ci + n_t * ct : n_i * ct + n_t * ci;
    return std::fabs(den) < tiny ? cplx{0.0} : cplx{num / den};
}

}  // namespace

cplx film_substrate_admittance(int polarization, const film_surface& f, bool reverse, double n_i,
                               double n_t, double theta_i)
{
    return reflecting_substrate(polarization, f, reverse, n_i, n_t, theta_i);
}

cplx film_tilted_index(double s0, double n, double k)
{
    cplx c = std::sqrt(cplx{n * n - k * k - s0 * s0, -2 * n * k});
    if (c.real() < 0) c = {-c.real(), c.imag()};
    // A positive imaginary part would make the wave grow with depth. Example: n = 1, k = 0, s0 =
    // 1.25 gives the root of -0.5625, which must be -0.75 i.
    if (c.imag() > 0) c = {c.real(), -c.imag()};
    return c;
}

cplx film_p_admittance(cplx c, double n, double k)
{
    if (std::abs(c) < tiny) return 1.0;
    const cplx N{n, -k};
    return N * N / c;
}

jones_matrix multilayer_matrix(int polarization, bool reverse, double theta_i, double n_i,
                               const film_surface& f)
{
    jones_matrix M = jones_identity();
    if (!f.coating || f.wavelength <= 0) return M;
    const coating_record& c = *f.coating;
    double k0 = two_pi / f.wavelength;
    if (f.has_factor) k0 *= f.factor;
    // Optical and wave-count thicknesses include the index, so they are divided by reference_index
    // below; the default case takes the thickness as geometric.
    bool by_reference_index = true;
    switch (c.thickness_convention) {
    case thickness_convention::optical: break;
    case thickness_convention::quarter_waves: k0 *= c.reference_wavelength * 0.25; break;
    case thickness_convention::full_waves: k0 *= c.reference_wavelength; break;
    default: by_reference_index = false; break;
    }
    const layer_run run = stack_order(c, reverse, f.mirror);
    const double s0 = n_i * std::sin(theta_i);
    for (int j = 0, i = run.first; j < run.count; ++j, i += run.step) {
        const coating_layer& l = c.layers[i];
        if (!layer_has_data(l, f.w)) continue;  // no optical effect
        double phi = k0 * l.thickness;
        // Example: one quarter wave at reference index 1.5 and at the reference wavelength gives
        // phi = (pi / 2) / 1.5; times the cosine term 1.5 at normal incidence the phase is pi / 2.
        // A zero reference index gives phi 0, an identity layer.
        if (by_reference_index) phi = l.reference_index != 0 ? phi / l.reference_index : 0.0;
        const double n = l.n_at_wavelength[f.w], k = l.k_at_wavelength[f.w];
        const cplx ct = film_tilted_index(s0, n, k);
        const double br = std::fmod(phi * ct.real(), two_pi);
        // cosh and sinh overflow a double near 710; the clamp keeps one strongly absorbing layer
        // finite.
        const double bi = std::clamp(phi * ct.imag(), -500.0, 500.0);
        // Real and imaginary parts of cos(br + i bi) and i sin(br + i bi), written out so that
        // each part can be limited on its own.
        const cplx cos_b{std::cos(br) * std::cosh(bi), -std::sin(br) * std::sinh(bi)};
        const cplx i_sin_b{-std::cos(br) * std::sinh(bi), std::sin(br) * std::cosh(bi)};
        const cplx eta = polarization == 0 ? ct : film_p_admittance(ct, n, k);
        jones_matrix L;
        L.e[0][0] = cos_b;
        L.e[1][1] = cos_b;
        L.e[0][1] = std::abs(eta) < tiny ? cplx{0.0} : i_sin_b / eta;
        L.e[1][0] = i_sin_b * eta;
        // Matrices do not commute: the layer nearest the light must stand leftmost, which is why
        // run starts there.
        M = jones_multiply(M, L);
    }
    return M;
}

cplx multilayer_coefficients(double theta_i, double theta_t, double n_i, double n_t,
                             const film_surface& f, bool reflect, bool pass_through)
{
    if (f.coating)
        return coated_coefficient(0, theta_i, theta_t, n_i, n_t, f, reflect, pass_through);
    return bare_coefficient(0, theta_i, theta_t, n_i, n_t, f, reflect);
}

cplx multilayer_coefficients_p(double theta_i, double theta_t, double n_i, double n_t,
                               const film_surface& f, bool reflect, bool pass_through)
{
    const cplx r = f.coating
                       ? coated_coefficient(1, theta_i, theta_t, n_i, n_t, f, reflect, pass_through)
                       : bare_coefficient(1, theta_i, theta_t, n_i, n_t, f, reflect);
    // Admittances give the p reflection with the sign of the tangential field. Negated, it is
    // opposite to s at normal incidence: from 1 to 1.5, s gives -0.2 and p gives 0.2.
    return reflect ? -r : r;
}
