// Gradient-index media as the paraxial trace and the system matrix see them.
#include "paraxial/gradient_media.h"

#include <algorithm>
#include <cmath>

#include "lens/grin_storage.h"
#include "lens/lens_data.h"
#include "lens/update.h"
#include "runtime/service_tables.h"

namespace {
// Reads the gradient-index terms stored with a surface and carries out the paraxial arithmetic on
// them. An axial index polynomial is reduced to a parabola, whose two coefficients suit the
// closed-form integral; a radial gradient moves a ray height and slope directly. The last function
// offers the same terms to the lens update, through a service table.
constexpr double tiny = 1e-40;
constexpr double two_pi = 6.283185307179586476925;
}  // namespace

int grin_terms_at(int s, int w, grin_paraxial_terms* out)
{
    *out = grin_paraxial_terms{};
    if (!surface_index_valid(s) || !surfaces[s].grin) return 0;
    const grin_record& g = *surfaces[s].grin;
    out->type = g.gdt;
    out->nrx = g.nrx;
    out->nry = g.nry;
    // Without tables, or with w out of range, the type is still returned and the coefficients stay
    // zero.
    if (g.wavelength_tables && w >= 0 && w < max_wavelengths()) {
        out->nr1 = g.wavelength_tables[0][w];
        for (int k = 0; k < 4; k++) out->nz[k] = g.wavelength_tables[4 + k][w];
    }
    return out->type;
}

bool grin_radial_type(int type)
{
    return type == grin_kind::axial_radial || type == grin_kind::wood_lens ||
           type == grin_kind::elliptical || type == grin_kind::sinusoidal ||
           type == grin_kind::tapered || type == grin_kind::selfoc;
}

bool grin_axial_type(int type)
{
    return type == grin_kind::axial_radial || type == grin_kind::elliptical ||
           type == grin_kind::sinusoidal || type == grin_kind::tapered || type == grin_kind::grid ||
           type == grin_kind::measured_profile;
}

// With n0 = 1.5, n_half = 1.52, n_end = 1.56 and t = 2, b = 0.02 / 2 = 0.01 and c = 0.04 / 4 =
// 0.01, which gives 1.52 at z = 1 again.
void grin_parabola(double n0, double n_half, double n_end, double t, double* b, double* c)
{
    if (std::fabs(t) < tiny) {
        *b = *c = 0.0;
        return;
    }
    *b = (4.0 * n_half - 3.0 * n0 - n_end) / t;
    *c = 2.0 * (n0 - 2.0 * n_half + n_end) / (t * t);
}

void grin_axial_fit(const grin_paraxial_terms& terms, double n0, double t, double* b, double* c,
                    double* n_end)
{
    if (std::fabs(terms.nz[2]) >= tiny || std::fabs(terms.nz[3]) >= tiny) {
        auto n_at = [&](double z) {
            return n0 + z * (terms.nz[0] + z * (terms.nz[1] + z * (terms.nz[2] + z * terms.nz[3])));
        };
        *n_end = n_at(t);
        grin_parabola(n0, n_at(0.5 * t), *n_end, t, b, c);
    } else {
        *b = terms.nz[0];
        *c = terms.nz[1];
        *n_end = n0 + *b * t + *c * t * t;
    }
}

// The sign of D picks the closed form: arctangent above zero, logarithm below, and a rational form
// near zero. The linear case divides by b, so b and c must not both be zero.
double grin_axial_integral(double n0, double b, double c, double t)
{
    if (std::fabs(c) < tiny) return (std::log(b * t + n0) - std::log(n0)) / b;
    const double D = 4.0 * n0 * c - b * b;
    const double v = 2.0 * c * t + b;
    if (std::fabs(D) >= tiny && D >= 0.0) {
        const double r = std::sqrt(D);
        return 2.0 * (std::atan(v / r) - std::atan(b / r)) / r;
    }
    if (D < 0.0 && std::fabs(D) >= tiny) {
        const double q = std::sqrt(-D);
        return (std::log(std::fabs((v - q) / (v + q))) - std::log(std::fabs((b - q) / (b + q)))) /
               q;
    }
    return -2.0 * (b / v - 1.0) / b;
}

void grin_radial_transfer(double a, double g, double t, double& y, double& u)
{
    // The slope formula needs the height from before the step, and y is overwritten first.
    const double y_old = y;
    if (a >= 0.0) {
        const double th = std::clamp(g * t, -500.0, 500.0);
        const double ch = std::cosh(th), sh = std::sinh(th);
        y = y * ch + u * sh / g;
        u = u * ch + y_old * g * sh;
    } else {
        // Whole turns are removed, which leaves the sine and cosine unchanged.
        const double th = std::fmod(g * t, two_pi);
        const double cs = std::cos(th), sn = std::sin(th);
        y = y * cs + u * sn / g;
        u = u * cs - y_old * g * sn;
    }
}

void grin_terms_for_update()
{
    fill_given(
        lens_update_service,
        {.grin_index_at_point = [](int s, double x, double y, double z,
                                   double* n) { return grin_index_at_point(s, 0, x, y, z, n); },
         .grin_paraxial_coefficients =
             [](int s, double* nr1, double nz[4], double* x_factor, double* y_factor) {
                 grin_paraxial_terms t;
                 // The result is reversed here: 1 means no gradient, 0 means the terms were
                 // filled.
                 if (grin_terms_at(s, 0, &t) == 0) return 1;
                 *nr1 = t.nr1;
                 for (int k = 0; k < 4; k++) nz[k] = t.nz[k];
                 *x_factor = t.nrx;
                 *y_factor = t.nry;
                 return 0;
             }});
}
