/*
 * Finds the shift of the reference point that gives a spot's path differences the least variance
 * over the rays. opd_fit_normal_equations turns the averaged ray sums in spot into one linear
 * system per wavelength, kept in spot.fit_matrices, and has to run before either fit, because the
 * fits just read those matrices. A fit takes the system of one wavelength, or the weighted sum
 * over the wavelengths with rays, and solves it by determinants. choose_reference_point maps a
 * report mode to one of the fits or to none.
 */
#include "analysis/opd_fit.h"

#include "analysis/spot_data.h"
#include "lens/command_echo.h"
#include "lens/surface_record.h"
#include "raytrace/image_eval.h"
#include "raytrace/ray_record.h"
#include "runtime/messages.h"
#include "messages/spot.h"

#include <algorithm>
#include <cmath>

namespace {

}  // namespace

double spot_image_index(int w) { return reference_ray.rnl ? reference_ray.rnl[w] : 1.0; }

namespace {

int defined_wavelengths() { return std::min(lens.numw, spot.wavelength_capacity); }

// An index outside the capacity, negative ones included, sends the fits to the weighted sum, so
// this test also guards the indexing of spot.fit_matrices.
bool single_wavelength(int w) { return w >= 0 && w < spot.wavelength_capacity; }

// The weighted system of all wavelengths with rays.
void polychromatic_system(double A[3][3], double b[3])
{
    // The zeros stand if no wavelength contributes; the determinant is then 0 and the fits take
    // their singular branch.
    for (int i = 0; i < 3; ++i) {
        b[i] = 0.0;
        for (int j = 0; j < 3; ++j) A[i][j] = 0.0;
    }
    for (int k = 0; k < defined_wavelengths(); ++k) {
        if (spot.rays_per_wavelength[k] < 1 || !wavelengths) continue;
        const double lambda = wavelengths[k].wavelength;
        if (!(lambda > 0.0)) continue;
        // The variance is weighted by the inverse square of the wavelength: with lens.uni 1 and a
        // wavelength of 0.5, f is 2000 and c is 4e6 times the weight.
        const double f = lens.uni / (0.001 * lambda);
        const double c = f * f * wavelengths[k].weight;
        const double n = spot_image_index(k);
        const double(*M)[4] = spot.fit_matrices[k];
        for (int i = 0; i < 3; ++i) {
            // A shift changes the path difference by n times its product with the ray's direction
            // terms, hence n squared on the matrix and n on the right side.
            for (int j = 0; j < 3; ++j) A[i][j] += c * n * n * M[i][j];
            b[i] += c * n * M[i][3];
        }
    }
}

double det3(const double A[3][3])
{
    return A[0][0] * (A[1][1] * A[2][2] - A[1][2] * A[2][1]) -
           A[0][1] * (A[1][0] * A[2][2] - A[1][2] * A[2][0]) +
           A[0][2] * (A[1][0] * A[2][1] - A[1][1] * A[2][0]);
}

double zero_tiny(double v) { return std::fabs(v) < 1e-10 ? 0.0 : v; }

}  // namespace

void opd_fit_normal_equations()
{
    for (int k = 0; k < defined_wavelengths(); ++k) {
        const spot_wavelength_sums& s = spot.wavelength_sums[k];
        double(*M)[4] = spot.fit_matrices[k];
        // Variance as mean square less squared mean, so the sums must already be divided by the
        // ray count: dx of 1 and 3 give 5 - 4 = 1.
        M[0][0] = s.mean_dx2 - s.mean_dx * s.mean_dx;
        M[1][1] = s.mean_dy2 - s.mean_dy * s.mean_dy;
        M[2][2] = s.mean_dz2 - s.mean_dz * s.mean_dz;
        M[0][1] = M[1][0] = s.mean_dxdy - s.mean_dy * s.mean_dx;
        M[0][2] = M[2][0] = s.mean_dxdz - s.mean_dz * s.mean_dx;
        M[1][2] = M[2][1] = s.mean_dydz - s.mean_dz * s.mean_dy;
        // The right side is the negative covariance with the path difference. For dx 1, 3 and path
        // differences 2, 6 it is 4 * 2 - 10 = -2; with variance 1 and index 1 the shift along x
        // alone is -2, which cancels both.
        M[0][3] = s.mean_opd * s.mean_dx - s.mean_dx_opd;
        M[1][3] = s.mean_opd * s.mean_dy - s.mean_dy_opd;
        M[2][3] = s.mean_opd * s.mean_dz - s.mean_dz_opd;
    }
}

void opd_fit_reference_xy(int w, double* dy, double* dx, double dz)
{
    const image_frame_record* frame = reference_ray.image_frame;
    // dz is a copy, so this scaling does not reach the caller.
    if (lens.curved_image_eval && frame && frame->form != 0) dz *= frame->matrix[8];
    double A[3][3], b[3], D;
    if (single_wavelength(w)) {
        const double(*M)[4] = spot.fit_matrices[w];
        for (int i = 0; i < 3; ++i) {
            b[i] = M[i][3];
            for (int j = 0; j < 3; ++j) A[i][j] = M[i][j];
        }
        D = (A[1][1] * A[0][0] - A[0][1] * A[1][0]) * spot_image_index(w);
    } else {
        polychromatic_system(A, b);
        D = A[1][1] * A[0][0] - A[0][1] * A[1][0];
    }
    // If the rays share one dx, the first row vanishes and dy is set to 0 too, without a message.
    if (std::fabs(D) <= 1e-40) {
        *dx = *dy = 0.0;
        return;
    }
    const double r0 = b[0] - A[0][2] * dz, r1 = b[1] - A[1][2] * dz;
    *dx = zero_tiny((r0 * A[1][1] - r1 * A[0][1]) / D);
    *dy = zero_tiny((r1 * A[0][0] - r0 * A[1][0]) / D);
}

void opd_fit_reference_xyz(int w, double* dy, double* dx, double* dz)
{
    double A[3][3], b[3], D;
    if (single_wavelength(w)) {
        const double(*M)[4] = spot.fit_matrices[w];
        for (int i = 0; i < 3; ++i) {
            b[i] = M[i][3];
            for (int j = 0; j < 3; ++j) A[i][j] = M[i][j];
        }
        // The matrix of a single wavelength carries no index, so its n enters through the divisor.
        D = det3(A) * spot_image_index(w);
    } else {
        polychromatic_system(A, b);
        D = det3(A);
    }
    if (std::fabs(D) <= 1e-40) {
        *dx = *dy = *dz = 0.0;
        show_error(msg_fit_singular);
        return;
    }
    double out[3];
    for (int c = 0; c < 3; ++c) {
        double R[3][3];
        // Cramer's rule: column c gives way to the right side, and the ratio of determinants is
        // component c.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) R[i][j] = j == c ? b[i] : A[i][j];
        out[c] = zero_tiny(det3(R) / D);
    }
    *dx = out[0];
    *dy = out[1];
    *dz = out[2];
}

void choose_reference_point(int mode, int w, double* dy, double* dx, double* dz)
{
    switch (mode) {
    case 0: print_message(msg_reference_point_fitted_y); break;
    case 1: print_message(msg_reference_point_fitted_y_2); break;
    case 2: print_message(msg_reference_point_fitted_y_3); break;
    case 3: print_message(msg_reference_point_as_given); break;
    default: break;
    }
    // The fit runs after the heading, so a singular message from the three-way fit appears below
    // it.
    switch (mode) {
    case 0:
    case 1:
    case 10:
    case 13: opd_fit_reference_xy(w, dy, dx, *dz); break;
    case 2:
    case 11: opd_fit_reference_xyz(w, dy, dx, dz); break;
    default: break;
    }
    echo_config_number();
}
