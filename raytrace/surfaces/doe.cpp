/*
 * Computes the phase of a diffractive surface with its gradient and bends rays by it. doe_phase
 * picks a polynomial helper or the user procedure, then adds the constant term and divides by the
 * construction order. doe_trace takes indices from diffracting_media, turns the gradient into a
 * grating vector in the tangent plane, has the efficiency computed while the ray still holds its
 * incoming direction, and then solves for the new unit direction and adds the path. A user phase
 * passes through the shared udf block.
 */
#include "raytrace/surfaces/doe.h"

#include <cmath>

#include "lens/surface_record.h"
#include "raytrace/ray_record.h"
#include "raytrace/refraction_inline.h"
#include "raytrace/surfaces/diffracting_media.h"
#include "raytrace/surfaces/diffraction_efficiency.h"
#include "raytrace/surfaces/udf_call.h"
#include "raytrace/trace_state.h"
#include "messages/raytrace.h"

namespace {

// Even powers of the radius: sum of c_k r^(2k) and the factor of (x, y) in the gradient.
void even_radial(const double* c, int n, double x, double y, double* phi, double* gx, double* gy)
{
    // Horner's scheme in u leaves out c[0], which doe_phase adds. With c[1] = 0.1, c[2] = 0.01, x
    // = 2 and y = 0, u is 4, phi is 0.14 * 4 = 0.56 and gx is 0.36 * 2 = 0.72.
    const double u = x * x + y * y;
    double sum = 0.0, f = 0.0;
    for (int k = n - 1; k >= 1; --k) {
        sum = sum * u + c[k];
        f = f * u + 2.0 * k * c[k];
    }
    *phi = sum * u;
    *gx = f * x;
    *gy = f * y;
}

// Polynomial in x and y: c1 x + c2 y and the monomials x^i y^j of index
// k = (i + j)(i + j + 1)/2 + j, 3 <= k < n.
void xy_polynomial(const double* c, int n, double x, double y, double* phi, double* gx, double* gy)
{
    double p = 0.0, dx = 0.0, dy = 0.0;
    if (n > 1) {
        p += c[1] * x;
        dx += c[1];
    }
    if (n > 2) {
        p += c[2] * y;
        dy += c[2];
    }
    const int N = static_cast<int>(std::sqrt(8.0 * n + 1.0) / 2.0 - 0.5);
    for (int d = 2; d < 2 * N; ++d) {
        for (int j = 0; j <= d; ++j) {
            const int i = d - j;
            if (i >= N || j >= N) continue;
            // The index runs by degree, then by the power of y: x^2 is 3, xy is 4 and y^2 is 5.
            const int k = d * (d + 1) / 2 + j;
            if (k < 3 || k >= n || c[k] == 0.0) continue;
            const double xi = std::pow(x, i), yj = std::pow(y, j);
            p += c[k] * xi * yj;
            // Testing the power first keeps pow from raising 0 to -1 on an axis, which would turn
            // the sum into NaN.
            if (i > 0) dx += i * c[k] * std::pow(x, i - 1) * yj;
            if (j > 0) dy += j * c[k] * xi * std::pow(y, j - 1);
        }
    }
    *phi = p;
    *gx = dx;
    *gy = dy;
}

// Every power of the radius.
void radial_all_powers(const double* c, int n, double x, double y, double* phi, double* gx,
                       double* gy)
{
    const double rho = std::sqrt(x * x + y * y);
    // The gradient divides by rho, and a term linear in rho has no slope direction at the centre,
    // so the centre returns zeros.
    if (rho < 1e-40) {
        *phi = *gx = *gy = 0.0;
        return;
    }
    double p = 0.0, dp = 0.0;
    for (int k = n - 1; k >= 1; --k) {
        p = p * rho + c[k];
        dp = dp * rho + k * c[k];
    }
    p *= rho;
    *phi = p;
    *gx = dp / rho * x;
    *gy = dp / rho * y;
}

}  // namespace

int doe_phase(const surface_record* s, int sfc, double x, double y, double z, double* phase,
              double* gx, double* gy)
{
    const diffractive_record* d = s->diffractive;
    *phase = *gx = *gy = 0.0;
    if (!d) return 0;
    const double* c = d->working;
    const int n = c ? d->working_count : 0;
    switch (d->doe) {
    case diffractive_kind::even_radial:
    case diffractive_kind::radial_zernike: even_radial(c, n, x, y, phase, gx, gy); break;
    case diffractive_kind::xy_polynomial:
    case diffractive_kind::fringe_zernike: xy_polynomial(c, n, x, y, phase, gx, gy); break;
    case diffractive_kind::radial_all_powers: radial_all_powers(c, n, x, y, phase, gx, gy); break;
    case diffractive_kind::xy_polynomial_abs:
        xy_polynomial(c, n, std::fabs(x), std::fabs(y), phase, gx, gy);
        // The polynomial saw |x|, so by the chain rule its slope changes sign on the negative
        // side; y is treated alike.
        if (x < 0) *gx = -*gx;
        if (y < 0) *gy = -*gy;
        break;
    case diffractive_kind::user_phase: {
        // The user procedure reads its point from udf and leaves phase and gradient there, so
        // these fields must be set before the call.
        udf.x = x;
        udf.y = y;
        udf.z = z;
        udf.sfc = sfc;
        udf.dwv = d->dwv;
        if (call_user_phase(d) != 0) return -1;
        double scale = 1.0;
        const double lambda0 = d->dwv * 0.001 / lens.uni;
        // Phase and gradient become lengths at the design wavelength: 2 waves at lambda0 = 0.0005
        // give 0.001. Radians are first divided by 2 pi, and another unit code is taken as a
        // length already.
        if (udf.phfntyp == phase_unit::waves) scale = lambda0;
        else if (udf.phfntyp == phase_unit::radians) scale = lambda0 * 0.15915494309189535;
        *phase = udf.phasefn * scale;
        *gx = udf.dphfndx * scale;
        *gy = udf.dphfndy * scale;
        break;
    }
    default: break;
    }
    // The constant shifts the path but not the gradient, so it never bends a ray.
    if (d->doe != diffractive_kind::user_phase && n > 0) *phase += c[0];
    if (s->kco > 1) {
        *phase /= s->kco;
        *gx /= s->kco;
        *gy /= s->kco;
    }
    return 0;
}

void doe_trace(const surface_record* s, ray_record* ray)
{
    const diffractive_record* d = s->diffractive;
    // While the reference ray is aimed, a Zernike surface without its option acts in order 0.
    // The order is a local copy: the surface record is never written.
    int m = s->dor;
    // Order 0 removes the added path as well as the bending.
    if (tracing_reference &&
        (ray->mode == trace_mode::reference || ray->mode == trace_mode::reference_derivatives) &&
        (d->doe == diffractive_kind::radial_zernike ||
         d->doe == diffractive_kind::fringe_zernike) &&
        d->zrt == 0)
        m = 0;

    // B and the root below hold only for a unit normal.
    if (ray->nn != 1.0) {
        const double r = std::sqrt(ray->nn);
        ray->nx /= r;
        ray->ny /= r;
        ray->nz /= r;
        ray->cosi /= r;
        ray->nn = 1.0;
    }
    const side_media sm = diffracting_media(s, ray);
    const double n = sm.n_in, np = sm.n_out;
    ray->rnr = sm.index;
    ray->medr = sm.medium;
    const double mu = n / np;

    double phi, gx, gy;
    if (doe_phase(s, ray->sfc, ray->x, ray->y, ray->z, &phi, &gx, &gy) != 0) {
        set_ray_error(ray, msg_ray_diffraction_failed);
        return;
    }
    const double Nx = ray->nx, Ny = ray->ny, Nz = ray->nz;
    const double lambda_um = wavelengths[ray->wvn].wavelength;
    double G[3] = {0, 0, 0}, q = 0.0, Gg = 0.0;
    if (gx * gx + gy * gy != 0.0) {
        // Dividing by the design wavelength turns the slope into waves per micrometre.
        const double g[3] = {gx / d->dwv, gy / d->dwv, 0.0};
        // B = N x (N x g) = N (N.g) - g for the unit normal.
        const double Ng = Nx * g[0] + Ny * g[1] + Nz * g[2];
        const double B[3] = {Nx * Ng - g[0], Ny * Ng - g[1], Nz * Ng - g[2]};
        const double B2 = B[0] * B[0] + B[1] * B[1] + B[2] * B[2];
        // No direction is left in the tangent plane when g lies along the normal; written this
        // way, the test also catches NaN.
        if (!(B2 > 0.0)) {
            set_ray_error(ray, msg_ray_diffraction_failed);
            return;
        }
        const double b = std::sqrt(B2);
        G[0] = B[0] / b;
        G[1] = B[1] / b;
        G[2] = B[2] / b;
        Gg = G[0] * g[0] + G[1] * g[1] + G[2] * g[2];
        // G points against the slope, so Gg is negative. For a y slope of 0.05, design and ray
        // wavelengths of 0.5, order 1, np 1 and the normal along z, q is -0.05 and q * G adds
        // +0.05 to l, towards growing phase.
        q = m * lambda_um * Gg / np;
    }

    // This must come before the direction changes, because diffraction_efficiency reads the ray's
    // incoming k, l and m.
    if (efficiency_wanted(ray)) {
        double P;
        double Ge[3] = {G[0], G[1], G[2]};
        if (Gg == 0.0) {
            // Without a slope there is no grating, so a huge period and an arbitrary y direction
            // stand for it.
            P = 1e37 / (lens.uni * np);
            Ge[0] = 0.0;
            Ge[1] = 1.0;
            Ge[2] = 0.0;
        } else {
            P = (np / Gg) * 0.001 / (lens.uni * np);
        }
        // For a mirror the difference na - np becomes 2 * np, matching a path that crosses the
        // facet depth twice.
        const double na = s->gltyp == medium_kind::mirror ? 3.0 * np : n;
        diffraction_efficiency(ray, P, na, np, d->dwv * 0.001 / lens.uni, Ge, s->kdp, m, s->kco);
    }

    const double K0[3] = {ray->k, ray->l, ray->m};
    const double NK = Nx * K0[0] + Ny * K0[1] + Nz * K0[2];
    const double GK = G[0] * K0[0] + G[1] * K0[1] + G[2] * K0[2];
    const double A = 2.0 * mu * GK;
    // Requiring unit length for q * G + gamma * N + mu * K0 gives a quadratic in gamma; a negative
    // Bd means that the order does not propagate.
    const double Bd = (NK * NK - 1.0) * mu * mu + 1.0 - (A + q) * q;
    if (Bd < 0) {
        set_ray_error(ray, msg_ray_diffraction_failed);
        return;
    }
    double gamma = std::sqrt(Bd);
    // The root is the new normal component and takes the sign of the old one, so the ray goes on
    // through the surface.
    if (mu * NK < 0) gamma = -gamma;
    gamma -= mu * NK;
    ray->k = q * G[0] + gamma * Nx + mu * K0[0];
    ray->l = q * G[1] + gamma * Ny + mu * K0[1];
    ray->m = q * G[2] + gamma * Nz + mu * K0[2];
    ray->gamma = gamma;
    if (s->gltyp == medium_kind::mirror) {
        // A mirror reverses the normal component of the transmitted direction; gamma is then taken
        // again from the full change.
        const double kn = ray->k * Nx + ray->l * Ny + ray->m * Nz;
        ray->k -= 2.0 * kn * Nx;
        ray->l -= 2.0 * kn * Ny;
        ray->m -= 2.0 * kn * Nz;
        if (ray->in_group == 0) toggle_ray_reversal(ray);
        ray->gamma = (ray->k - K0[0]) * Nx + (ray->l - K0[1]) * Ny + (ray->m - K0[2]) * Nz;
    }

    // The path grows with wavelength: phi 0.001 in order 1, designed for 0.5 and traced at 0.6,
    // adds 0.0012.
    const double added = (m / d->dwv) * phi * lambda_um;
    ray->pth += added;
    if (lens.numw > 2)
        ray->cpth += (wavelengths[1].wavelength - wavelengths[2].wavelength) * (m / d->dwv) * phi;
    renormalise_direction(ray);
}
