// Measured deformation of a surface from its interferogram record: grid, line or radial samples
// interpolated, or an x-y polynomial, converted from waves to lens units.
#include <cmath>

#include "lens/surface_record.h"
#include "raytrace/geometry/sag_internal.h"
#include "raytrace/geometry/sag_normal.h"

namespace {

constexpr double deg_to_rad = 0.017453292519943295;

// Split a fractional sample index into the two neighbouring samples and the fraction; the last
// sample interpolates within the last cell.
void split_index(double t, int count, int& i0, int& i1, double& f)
{
    const int last = count - 1;
    i0 = static_cast<int>(std::floor(t));
    // Stops one short of the last sample, so t = 4 of 5 samples gives i0 = 3, i1 = 4 and f = 1
    // instead of reading past the end.
    if (i0 >= last) i0 = last - 1;
    // With a single sample the clamp above leaves -1; this brings it back to 0, and i1 then equals
    // i0.
    if (i0 < 0) i0 = 0;
    i1 = count > 1 ? i0 + 1 : i0;
    f = t - i0;
}

}  // namespace

// Evaluates in waves through interferogram_value and rescales. No unset_radius is passed on, so a
// record without its own radius yields 1. On failure the outputs are still 0, because
// interferogram_value clears them first and writes them only when it succeeds.
int interferogram_deformation(const surface_record* s, double x, double y, double* d, double* gx,
                              double* gy)
{
    *d = *gx = *gy = 0.0;
    const interferogram_record* ir = s->interferogram;
    if (!ir || interferogram_value(ir, x, y, d, gx, gy) != 0) return 1;
    // Micrometres to millimetres, then to lens units: a wavelength of 0.5 with lens.uni = 1 makes
    // one wave 0.0005 lens units. The slopes are already per lens unit of x or y, so they take the
    // same factor.
    const double conv = ir->data_wavelength * 0.001 / lens.uni;
    *d *= conv;
    *gx *= conv;
    *gy *= conv;
    return 0;
}

int interferogram_value(const interferogram_record* ir, double x, double y, double* d, double* gx,
                        double* gy, double unset_radius)
{
    *d = *gx = *gy = 0.0;
    if (!ir) return 1;
    const double xscale = ir->data_scale;    // half-width in x relative to the half-height
    const double per_wave = ir->scale_size;  // data units per wave
    const double R = std::fabs(ir->itr) >= 1e-40 ? ir->itr : unset_radius;
    // R, W = xscale * R and per_wave all become divisors below, so a zero in them is refused here.
    if (std::fabs(R) < 1e-40 || std::fabs(xscale) < 1e-40 || per_wave == 0.0) return 1;
    const double dx = x - ir->itx, dy = y - ir->ity;
    double c = 1.0, sn = 0.0;
    if (ir->ita != 0.0) {
        c = std::cos(ir->ita * deg_to_rad);
        sn = std::sin(ir->ita * deg_to_rad);
    }
    // Turns the point into the frame of the samples. The slopes gxr and gyr found there are turned
    // back by the opposite rotation at the end.
    const double xr = c * dx + sn * dy, yr = c * dy - sn * dx;
    const double W = xscale * R;
    const int cols = ir->counts[0], rows = ir->counts[1];
    const bool scaled = std::fabs(ir->its - 1.0) > 1e-40;

    double value = 0, gxr = 0, gyr = 0;  // in the rotated frame, data units
    const int kind = ir->data_kind;
    if (kind == 3 || kind == 4) {
        if (!ir->poly_coefs) return 1;
        // The polynomial is normalised first and rotated afterwards, while the sampled kinds
        // rotate in lens units. The two orders differ when xscale is not 1.
        double u = dx / W, w = dy / R;
        if (ir->ita != 0.0) {
            const double u2 = c * u + sn * w, w2 = c * w - sn * u;
            u = u2;
            w = w2;
        }
        if (ir->itm == 1) u = -u;
        if (ir->itm == 2) w = -w;
        asphere_part p;
        // For the polynomial kinds counts[1] is the number of coefficients, not a number of rows.
        xy_polynomial(ir->poly_coefs, rows, u, w, p);
        // xy_polynomial returns negated derivatives; the sign is undone here. A mirrored axis then
        // flips its own derivative once more.
        double du = -p.nx, dw = -p.ny;
        if (ir->itm == 1) du = -du;
        if (ir->itm == 2) dw = -dw;
        value = p.za;
        // Chain rule backwards through the steps above: undo the rotation, then divide by W for x
        // and by R for y.
        double sx = (c * du - sn * dw) / W, sy = (c * dw + sn * du) / R;
        if (scaled) {
            value *= ir->its;
            sx *= ir->its;
            sy *= ir->its;
        }
        *d = value / per_wave;
        *gx = sx / per_wave;
        *gy = sy / per_wave;
        return 0;
    }
    if (kind < 0 || kind > 2 || !ir->grid || cols < 1 || rows < 1) return 1;
    // A grid interpolates between two rows and two columns: it needs both.
    if (kind == 0 && (cols < 2 || rows < 2)) return 1;

    // Reads one sample, mirrored by reversing its index: with 5 columns, column 1 reads column 3.
    // Differences between mirrored samples already have the right sign, so the slopes need no
    // flip. Radial data (kind 2) is not mirrored.
    auto sample = [&](int row, int col, double& v) {
        if (ir->itm == 1 && kind != 2) col = cols - 1 - col;
        if (ir->itm == 2 && kind != 2) row = rows - 1 - row;
        const int32_t raw = ir->grid[row][col];
        // Compared before scaling, since the marker is a raw value.
        if (raw == ir->no_data) return false;
        v = scaled ? raw * ir->its : static_cast<double>(raw);
        return true;
    };

    if (kind == 0 || (kind == 1 && rows == 1)) {
        // Maps -W..W onto 0..cols-1: W = 10, 5 columns and xr = 5 give u = 3.
        const double u = (xr + W) * (cols - 1) / (2 * W);
        // Written as a negated test so that a NaN is refused too, before split_index converts it
        // to an integer.
        if (!(u >= 0 && u <= cols - 1)) return 1;
        int c0, c1;
        double fu;
        split_index(u, cols, c0, c1, fu);
        const double du_dx = (cols - 1) / (2 * W);
        if (kind == 1) {
            double s0, s1;
            if (!sample(0, c0, s0) || !sample(0, c1, s1)) return 1;
            // Nearest-sample mode is piecewise constant, so the slopes stay 0. Both neighbours
            // must still be present.
            if (ir->nnb) {
                value = fu <= 0.5 ? s0 : s1;
            } else {
                value = s0 + fu * (s1 - s0);
                gxr = (s1 - s0) * du_dx;
            }
        } else {
            // Row 0 lies at yr = +R and rows run downwards, hence the minus sign in the y slope
            // below.
            const double v = (R - yr) * (rows - 1) / (2 * R);
            if (!(v >= 0 && v <= rows - 1)) return 1;
            int r0, r1;
            double fv;
            split_index(v, rows, r0, r1, fv);
            double s00, s01, s10, s11;
            if (!sample(r0, c0, s00) || !sample(r0, c1, s01) || !sample(r1, c0, s10) ||
                !sample(r1, c1, s11))
                return 1;
            if (ir->nnb) {
                const int cc = fu <= 0.5 ? 0 : 1, rr = fv >= 0.5 ? 1 : 0;
                value = rr ? (cc ? s11 : s10) : (cc ? s01 : s00);
            } else {
                const double top = s00 + fu * (s01 - s00), bottom = s10 + fu * (s11 - s10);
                value = top + fv * (bottom - top);
                const double dval_du = (1 - fv) * (s01 - s00) + fv * (s11 - s10);
                const double dval_dv = bottom - top;
                gxr = dval_du * du_dx;
                gyr = dval_dv * (-(rows - 1) / (2 * R));
            }
        }
    } else if (kind == 1) {
        // A line along y: only column 0 is read.
        const double v = (R - yr) * (rows - 1) / (2 * R);
        if (!(v >= 0 && v <= rows - 1)) return 1;
        int r0, r1;
        double fv;
        split_index(v, rows, r0, r1, fv);
        double s0, s1;
        if (!sample(r0, 0, s0) || !sample(r1, 0, s1)) return 1;
        if (ir->nnb) {
            value = fv >= 0.5 ? s1 : s0;
        } else {
            value = s0 + fv * (s1 - s0);
            gyr = (s1 - s0) * (-(rows - 1) / (2 * R));
        }
    } else {
        // Elliptical radius that reaches W both at xr = W and at yr = R, because W = xscale * R.
        const double rad2 = xr * xr + (xscale * yr) * (xscale * yr);
        const double rho = rad2 > 0 ? std::sqrt(rad2) : 0.0;
        const double t = rho * (cols - 1) / W;
        if (!(t >= 0 && t <= cols - 1)) return 1;
        int c0, c1;
        double ft;
        split_index(t, cols, c0, c1, ft);
        double s0, s1;
        if (!sample(0, c0, s0) || !sample(0, c1, s1)) return 1;
        if (ir->nnb) {
            value = ft <= 0.5 ? s0 : s1;
        } else {
            value = s0 + ft * (s1 - s0);
            // At the centre the radial direction is undefined, so the slopes stay 0.
            if (rho >= 1e-40) {
                const double dval_drho = (s1 - s0) * (cols - 1) / W;
                gxr = dval_drho * xr / rho;
                gyr = dval_drho * xscale * xscale * yr / rho;
            }
        }
    }
    *d = value / per_wave;
    *gx = (c * gxr - sn * gyr) / per_wave;
    *gy = (sn * gxr + c * gyr) / per_wave;
    return 0;
}
