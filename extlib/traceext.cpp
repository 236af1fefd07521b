// Sample library of user ray traces: a conic with polynomial terms of orders 4 to 10,
// intersected by Newton's method and refracted.
#include <cmath>

#include "extlib/extlib.h"

EXT_EXPORT void utrace(ext_ray_record* ray, int32_t, double*, int32_t pftyp, int32_t npcf,
                       double* pcf)
{
    const double cv = ext_get_double(ext_item::cv, ray->sfc, 0);
    const double cc = ext_get_double(ext_item::cc, ray->sfc, 0);
    const double n = ray->rnl[ray->wvn], np = ray->rnr[ray->wvn];

    // Optical direction (length n), kept in the ray at once.
    const double K = n * ray->k, L = n * ray->l, M = n * ray->m;
    ray->k = K;
    ray->l = L;
    ray->m = M;

    // To the vertex plane, then onto the vertex sphere.
    const double t0 = -(ray->z / M);
    const double x1 = K * t0 + ray->x, y1 = L * t0 + ray->y;
    const double s1 = x1 * x1 + y1 * y1;
    const double D = M - cv * (K * x1 + L * y1);
    const double disc = D * D / (n * n) - cv * (cv * s1);
    if (disc < 0) {
        ray->err = -1;
        return;
    }
    const double u = cv * s1 / (D + n * std::sqrt(disc));
    ray->x = x1 + u * K;
    ray->y = y1 + u * L;
    ray->z = u * M;
    ray->step = n * (t0 + u);

    double a4 = 0, a6 = 0, a8 = 0, a10 = 0;
    if (pftyp == 0 && npcf > 4 && pcf) {
        auto term = [&](int e) { return e < npcf ? pcf[e] : 0.0; };
        a4 = term(2);
        a6 = term(3);
        a8 = term(4);
        a10 = term(5);
    }

    // Newton on z = sag(x^2 + y^2) along the optical direction.
    double B = 1.0, Nx = 0, Ny = 0, w = 1;
    for (int it = 0; it <= 10 && std::fabs(B) > 1e-10; ++it) {
        const double s = ray->x * ray->x + ray->y * ray->y;
        const double q = 1.0 - cv * cv * (cc + 1.0) * s;
        if (q < 0) {
            ray->err = -1;
            return;
        }
        w = std::sqrt(q);
        const double v = cv + s * (w * (s * (s * (s * a10 * 10 + a8 * 8) + a6 * 6) + a4 * 4));
        Nx = -v * ray->x;
        Ny = -v * ray->y;
        const double sag = cv * s / (w + 1) + s * (s * (a4 + s * (a6 + s * (s * a10 + a8))));
        B = (ray->z - sag) * w / (Nx * K + Ny * L + w * M);
        ray->step -= B * n;
        ray->x -= B * K;
        ray->y -= B * L;
        ray->z -= B * M;
    }

    // Refraction with the last (unnormalised) normal.
    const double Nz = w;
    const double G = Nx * Nx + Ny * Ny + Nz * Nz;
    const double H = K * Nx + L * Ny + M * Nz;
    const double I = G + (H * H - n * n * G) / (np * np);
    if (I < 0) {
        ray->err = -1;
        return;
    }
    const double g = (np * std::sqrt(I) - H) / G;
    ray->wgt = 1.0;
    ray->err = 0;
    ray->k = (g * Nx + K) / np;
    ray->l = (g * Ny + L) / np;
    ray->m = (g * Nz + M) / np;
}
