/*
 * Builds 3x3 rotations from tilt angles or a direction, turns directions back into angles, and
 * composes and inverts 3x4 frames. The two rotation builders return 0, 1 or 2 and write only the
 * elements that this code covers, so a caller that reads the whole matrix must have filled in the
 * rest beforehand. Near-zero components are snapped to exact zeros first where a branch depends on
 * them.
 */
#include "numeric/rotation.h"

#include <cmath>

namespace {

constexpr double deg_to_rad = 0.017453292519943295;
constexpr double rad_to_deg = 57.29577951308232;

// x rounded to ten significant digits, so that angles rebuilt from matrices read back cleanly.
double round_ten_digits(double x)
{
    if (x == 0.0 || !std::isfinite(x)) return x;
    // The decimal exponent sets the scale: 123.456789012 has e = 2, is scaled by 1e7, rounded to
    // 1234567890 and returned as 123.456789. Zero has no logarithm, hence the early return.
    const int e = static_cast<int>(std::floor(std::log10(std::fabs(x))));
    const double scale = std::pow(10.0, 9 - e);
    return std::round(x * scale) / scale;
}

double zero_small(double v) { return std::fabs(v) < 1e-10 ? 0.0 : v; }

}  // namespace

double angle_from_sin_cos(double s, double c)
{
    double t;
    // The arcsine is taken of the smaller component, where it is least sensitive to rounding, and
    // fmin keeps a value slightly above 1 in its domain. The signs then choose the quadrant: s =
    // 0.5 with c = -0.866 gives 30, then 150; a negative s makes it -150.
    if (std::fabs(s) <= std::fabs(c)) t = std::asin(std::fmin(std::fabs(s), 1.0)) * rad_to_deg;
    else t = 90.0 - std::asin(std::fmin(std::fabs(c), 1.0)) * rad_to_deg;
    if (c < 0) t = 180.0 - t;
    if (s < 0) t = -t;
    if (std::fabs(t) < 1e-10) return 0.0;
    return round_ten_digits(t);
}

int rotation_from_tilt_angles(double a, double b, double* cp, double* m, int mode)
{
    double c = *cp;
    if (mode == 0) {
        c = 0.0;
        *cp = 0.0;
    }
    const double sa = std::sin(a * deg_to_rad), ca = std::cos(a * deg_to_rad);
    // With b and c both zero the two composition orders agree, so this shortcut serves every mode.
    if (b == 0.0 && c == 0.0) {
        if (a == 0.0) return 0;
        m[4] = ca;
        m[5] = -sa;
        m[7] = sa;
        m[8] = ca;
        return 1;
    }
    const double sb = std::sin(b * deg_to_rad), cb = std::cos(b * deg_to_rad);
    if (mode == 0) {
        // The twist that keeps the tilted y axis in the plane of the old y axis and the new z.
        if (a == 0.0) {
            // The general formula would divide by zero here at b = 180, where den vanishes.
            c = 0.0;
        } else {
            const double den = 1.0 + cb * ca;
            // The squares of the two numerators add up to den squared, so this is a true
            // sine/cosine pair. The resulting twist makes m[1] and m[3] equal. For a = b = 90 the
            // pair is (-1, 0) and c becomes -90.
            c = angle_from_sin_cos(-(sb * sa) / den, (cb + ca) / den);
        }
        *cp = c;
    }
    const double sc = std::sin(c * deg_to_rad), cc = std::cos(c * deg_to_rad);
    // The branches are tied together: the second one, given all three angles negated, yields the
    // transpose of the first, which is its inverse. A sign changed in one must be matched in the
    // other.
    if (mode >= 0) {
        // Rz(-c) * Ry(b) * Rx(a)
        m[0] = cc * cb;
        m[1] = sc * ca + cc * sb * sa;
        m[2] = cc * sb * ca - sc * sa;
        m[3] = -sc * cb;
        m[4] = cc * ca - sc * sb * sa;
        m[5] = -cc * sa - sc * sb * ca;
        m[6] = -sb;
        m[7] = cb * sa;
        m[8] = cb * ca;
    } else {
        // Rx(a) * Ry(b) * Rz(-c)
        m[0] = cc * cb;
        m[1] = sc * cb;
        m[2] = sb;
        m[3] = cc * sb * sa - sc * ca;
        m[4] = cc * ca + sc * sb * sa;
        m[5] = -cb * sa;
        m[6] = -cc * sb * ca - sc * sa;
        m[7] = cc * sa - sc * sb * ca;
        m[8] = cb * ca;
    }
    return 2;
}

int rotation_from_direction(double k, double l, double md, double* m)
{
    k = zero_small(k);
    l = zero_small(l);
    md = zero_small(md);
    if (k != 0.0) {
        // A direction along x has no y-z projection, so d below would be zero; the y axis is kept
        // instead.
        if (l == 0.0 && md == 0.0) {
            m[0] = 0;
            m[1] = 0;
            m[2] = -k;
            m[3] = 0;
            m[4] = 1;
            m[5] = 0;
            m[6] = k;
            m[7] = 0;
            m[8] = 0;
            return 2;
        }
        // d is the length of the y-z projection. The second row gets no x component, and the first
        // completes the right-handed set: (0.6, 0, 0.8) gives d = 0.8 and the rows (0.8, 0, -0.6),
        // (0, 1, 0), (0.6, 0, 0.8).
        const double d = std::sqrt(l * l + md * md);
        m[0] = d;
        m[1] = -k * l / d;
        m[2] = -k * md / d;
        m[3] = 0;
        m[4] = md / d;
        m[5] = -l / d;
        m[6] = k;
        m[7] = l;
        m[8] = md;
        return 2;
    }
    if (l != 0.0) {
        m[4] = md;
        m[5] = -l;
        m[7] = l;
        m[8] = md;
        return 1;
    }
    return 0;
}

void tilt_angles_from_direction(double k, double l, double md, double* a, double* b)
{
    k = zero_small(k);
    l = zero_small(l);
    md = zero_small(md);
    if (k != 0.0) {
        if (l == 0.0 && md == 0.0) {
            *a = 0.0;
            *b = k < 0 ? 90.0 : -90.0;
            return;
        }
        // Inverts the third row (-sb, cb * sa, cb * ca) that rotation_from_tilt_angles builds in
        // its forward order. As d is positive, b stays within -90 .. 90 and a takes the full
        // circle.
        const double d = std::sqrt(l * l + md * md);
        *a = angle_from_sin_cos(l / d, md / d);
        *b = angle_from_sin_cos(-k, d);
        return;
    }
    if (l != 0.0) {
        *a = angle_from_sin_cos(l, md);
        *b = 0.0;
        return;
    }
    *a = *b = 0.0;
}

void frame_set_identity_raw(double* f)
{
    for (int i = 0; i < 12; ++i) f[i] = 0.0;
    f[0] = f[5] = f[10] = 1.0;
}

void frame_advance_z(double t, const double* src, double* dst)
{
    for (int i = 0; i < 12; ++i) dst[i] = src[i];
    // The third column of R is the frame's z axis in the parent, so the origin moves t along it.
    // Only the translation column changes, so src and dst may be the same frame.
    for (int i = 0; i < 3; ++i) dst[4 * i + 3] += t * src[4 * i + 2];
}

void frame_multiply(const double* a, const double* b, double* c)
{
    // The product is collected locally so that c may be the same array as a or b.
    double r[12];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            r[4 * i + j] = a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j];
        r[4 * i + 3] = a[4 * i] * b[3] + a[4 * i + 1] * b[7] + a[4 * i + 2] * b[11] + a[4 * i + 3];
    }
    for (int i = 0; i < 12; ++i) c[i] = r[i];
}

void frame_relative(const double* a, const double* b, double* c)
{
    // The inverse is [R^T | -R^T T], which holds only while R is a pure rotation without scaling.
    double inv[12];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) inv[4 * i + j] = a[4 * j + i];
    for (int i = 0; i < 3; ++i)
        inv[4 * i + 3] = -(inv[4 * i] * a[3] + inv[4 * i + 1] * a[7] + inv[4 * i + 2] * a[11]);
    frame_multiply(inv, b, c);
}

void mat3_mul_vec(const double* v, const double* m, double* out)
{
    const double x = v[0], y = v[1], z = v[2];
    out[0] = m[0] * x + m[1] * y + m[2] * z;
    out[1] = m[3] * x + m[4] * y + m[5] * z;
    out[2] = m[6] * x + m[7] * y + m[8] * z;
}

int frame_rotation_flag_raw(const double* f)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const double v = f[4 * i + j];
            // In a rotation with vanishing off-diagonal elements the diagonal is +1 or -1, so
            // testing its sign is enough.
            if (i == j ? !(v > 0.0) : std::fabs(v) >= 1e-10) return 1;
        }
    return 0;
}

void view_matrix_from_angles(int a_deg, int b_deg, double* v)
{
    const double a = (a_deg % 360) * deg_to_rad, b = (b_deg % 360) * deg_to_rad;
    // Snapping makes right angles exact: the cosine of 90 degrees becomes 0 instead of about
    // 6e-17.
    const double sa = zero_small(std::sin(a)), ca = zero_small(std::cos(a));
    const double sb = zero_small(std::sin(b)), cb = zero_small(std::cos(b));
    v[0] = cb;
    v[1] = 0;
    v[2] = -sb;
    v[3] = -sb * sa;
    v[4] = ca;
    v[5] = -cb * sa;
    v[6] = sb * ca;
    v[7] = sa;
    v[8] = cb * ca;
}
