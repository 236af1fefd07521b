// Astigmatic Gaussian beam algebra: the object beam, its propagation by the parabasal transfer
// matrix, and footprints, wavefront radii and waists.
#include "paraxial/gaussian_beam_algebra.h"

#include <cmath>

#include "lens/lens_data.h"
#include "numeric/linalg.h"
#include "numeric/memory.h"

// Builds the complex beam matrix Q of an astigmatic beam from its two input sections, carries it
// along a ray with the transfer matrix, and reads ellipse sizes, wavefront radii and waists off
// the result. beam_set_medium comes first, then beam_from_input, which fills the object state and
// both saved states in st. After that beam_footprint (mode 0) and beam_waist_and_curvature (mode
// 1) each propagate and save their own state. beam_propagate starts from the object and falls back
// on the step since the saved state when the cumulative matrix cannot be used, so
// beam_transfer.saved has to match those saved states.
beam_matrices beam_transfer;

namespace {

constexpr double tiny = 1e-40;
constexpr double pi = 3.14159265358979323846;
constexpr double unbounded = 1e10;
constexpr double half_angle_degrees = 28.64788975654116;

complex operator+(complex a, complex b) { return cplx_add(a, b); }
complex operator-(complex a, complex b) { return cplx_sub(a, b); }
complex operator*(complex a, complex b) { return cplx_mul(a, b); }
complex operator*(double x, complex a) { return cplx_scale(x, a); }
complex operator/(complex a, complex b) { return cplx_div(a, b); }
complex real(double x) { return cplx_make(x, 0.0); }
double modulus(complex a) { return cplx_abs(a); }

struct module_state {
    double lambda_um = 0.5876;
    double n0 = 1.0;
    beam_state object;
    // Read in place of t when t is at the 1e10 mark, because there t times (qyy - qxx) multiplies
    // a huge number by a difference near zero. It is 0 for other orientations.
    complex x{0, 0};                     // 2 Qxy of the object beam at +-45 degrees
    beam_state saved[2];                 // footprint (0) and outgoing (1) states
    // Read back only for a saved state whose t is at the 1e10 mark, where it supplies the
    // off-diagonal element; otherwise that element follows from t.
    complex difference[2];               // Z and Y: mu2 - mu1, or Qyy - Qxx at +-45 degrees
    double saved_index[2] = {1.0, 1.0};  // medium of each saved state
} st;

double with_m2(double v, double m2) { return std::fabs(m2 - 1.0) > tiny ? v * m2 : v; }
// Wavelength in lens units in a medium of index n.
double lambda_r(double n, double m2) { return with_m2(st.lambda_um * 0.001 / (lens.uni * n), m2); }

// The two principal values and their difference for a state off the 45-degree marks.
void principal_values(const beam_state& s, complex* mu1, complex* mu2)
{
    const complex one_t2 = real(1.0) + s.t * s.t;
    const complex sigma = modulus(one_t2) <= tiny ? real(1.0) : cplx_sqrt(one_t2);
    const complex sum = s.qxx + s.qyy, diff = s.qxx - s.qyy;
    *mu1 = 0.5 * (sum + diff * sigma);
    *mu2 = 0.5 * (sum - diff * sigma);
}

// Q' from the starting matrix (Pxx, Pyy, S = 2 Pxy) and the matrix W of the step.
void propagate_with(double* const* W, complex pxx, complex pyy, complex s, double n, complex* qxx,
                    complex* qyy, complex* t, double det)
{
    // B^-1 A and D B^-1 with B^-1 = [[W13, -W03], [-W12, W02]] / det.
    const double bi[2][2] = {{W[1][3] / det, -W[0][3] / det}, {-W[1][2] / det, W[0][2] / det}};
    double bia[2][2], dbi[2][2];
    // The result is Q' = (D B^-1 - B^-T (P + B^-1 A)^-1 B^-1) / n, so B must be invertible; both
    // callers test det first. In one dimension, a gap of 20 in air takes P = -1/100 to 0.05 -
    // 0.0025 / 0.04 = -1/80.
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < 2; j++) {
            bia[i][j] = bi[i][0] * W[0][j] + bi[i][1] * W[1][j];
            dbi[i][j] = W[2 + i][2] * bi[0][j] + W[2 + i][3] * bi[1][j];
        }
    // P and Q are symmetric and carried as twice their off-diagonal element, so only the sums t4
    // and t8 of the mixed elements are needed.
    const double t1 = bia[0][0], t2 = bia[1][1], t4 = bia[0][1] + bia[1][0];
    const double t5 = dbi[0][0], t6 = dbi[1][1], t8 = dbi[0][1] + dbi[1][0];
    const double b1 = W[1][3] / det, b2 = W[0][2] / det, b3 = W[0][3] / det, b4 = W[1][2] / det;
    pxx = pxx + real(t1);
    pyy = pyy + real(t2);
    s = s + real(t4);
    // Four times the determinant of P + B^-1 A, since s is twice the off-diagonal element; the
    // factors of 2 in u, v, u2 and v2 make up for the 4.
    const complex K = 4.0 * (pxx * pyy) - s * s;
    const double u = 2.0 * b4, v = -2.0 * b1;
    const double u2 = -2.0 * b2, v2 = 2.0 * b3;
    complex ax = (real(t5) - (u * u * pxx + v * v * pyy - (u * v) * s) / K);
    complex ay = (real(t6) - (u2 * u2 * pxx + v2 * v2 * pyy - (u2 * v2) * s) / K);
    ax = (1.0 / n) * ax;
    ay = (1.0 / n) * ay;
    // N is K (Qyy - Qxx) and E is K times 2 Qxy, both before the division by n. Their ratio is T,
    // with K and the index cancelled.
    const complex N =
        (t6 - t5) * K + (u * u - u2 * u2) * pxx + (v2 * u2 - u * v) * s + (v * v - v2 * v2) * pyy;
    const complex E = t8 * K - (2.0 * u * u2) * pxx + (u * v2 + u2 * v) * s - (2.0 * v2 * v) * pyy;
    if (modulus(N) > 1e-20) {
        complex r = E / N;
        // Small parts count as zero: a real T of 0.004, an axis turned by about 0.11 degrees,
        // becomes 0.
        if (std::fabs(r.re) < 0.005) r.re = 0.0;
        if (std::fabs(r.im) < 0.005) r.im = 0.0;
        *t = r;
    } else if (modulus(E) < 1e-20) {
        *t = real(0.0);
    } else {
        // Equal diagonal elements with a nonzero off-diagonal one have no finite T. Here h is Qxy,
        // and the principal values q + h and q - h replace the diagonal elements, so a reader of
        // the state must test T before using qxx and qyy.
        const complex h = (0.5 / n) * (E / K);
        const complex q = ax;
        if (E.re < 0.0) {
            *t = real(-unbounded);
            ay = q + h;
            ax = q - h;
        } else {
            *t = real(unbounded);
            ax = q + h;
            ay = q - h;
        }
    }
    *qxx = ax;
    *qyy = ay;
}

// Determinant of the block B, which maps starting slopes to heights. Near zero the starting point
// is imaged, in at least one direction, and propagate_with cannot divide by it.
double b_determinant(double* const* W) { return W[0][2] * W[1][3] - W[0][3] * W[1][2]; }

}  // namespace

void beam_set_medium(double lambda_um, double n_object)
{
    st.lambda_um = lambda_um;
    st.n0 = n_object;
}

// The waists are found from the input as given, before any shift over D, which moves only the
// object beam. w1 and w2 must not be 0, because both are divided by.
int beam_from_input(double w1, double R1, double w2, double R2, double theta, double m2,
                    double* w01, double* z1, double* w02, double* z2, int at_infinity, double D)
{
    const double lambda0 = with_m2(st.lambda_um * 0.001 / (lens.uni * st.n0 * pi), m2);
    const double th = theta * 0.017453292519943295;
    const double c = std::cos(th), s = std::sin(th), c2 = c * c, s2 = s * s;
    auto rho = [](double R) { return std::fabs(R) <= tiny ? 0.0 : -1.0 / R; };
    const double rho1 = rho(R1), rho2 = rho(R2);
    const double a1 = lambda0 / (w1 * w1), a2 = lambda0 / (w2 * w2);
    // Solves a = lambda0 / w² and r = -1/R for the waist: w0² = lambda0 a / (a² + r²) and z = -r /
    // (a² + r²). With lambda0 = 1, w = 1 and R = 1, a = 1 and r = -1, which gives w0² = 0.5 and z
    // = 0.5, a waist ahead of the input.
    auto waist = [&](double a, double r, double* w0, double* z) {
        const double sum = a * a + r * r;
        const double g = sum <= 0.0 ? 0.0 : 1.0 / sum;
        *w0 = g * a * lambda0 < 0.0 ? 0.0 : std::sqrt(g * a * lambda0);
        *z = -g * r;
    };
    waist(a1, rho1, w01, z1);
    waist(a2, rho2, w02, z2);

    complex p1 = cplx_make(rho1, -a1), p2 = cplx_make(rho2, -a2);
    if (at_infinity) {
        double k = lens.uni * st.n0 * 3141.592653589793 / st.lambda_um;
        if (std::fabs(m2 - 1.0) > tiny) k /= m2;
        const double l2 = with_m2(st.lambda_um * 0.001 / (lens.uni * st.n0), m2);
        // Goes back to the waist of one section, changes the distance by D and rebuilds curvature
        // and radius there; k is 1 / lambda0 and l2 is pi lambda0. With l2 = pi, w = 1, r = 0 and
        // D = 1: w0sq = 1, z = -1, v = -1, wz2 = 2 and Rz = -2, so the result is -0.5 - 0.5i.
        auto shift = [&](double w, double r) {
            const double w2s = w * w;
            const double w0sq = w2s / ((k * w2s * r) * (k * w2s * r) + 1.0);
            const double pw = pi * w2s;
            const double z = pw * pw * r / (pw * pw * r * r + l2 * l2) - D;
            const double v = z * l2 / (pi * w0sq);
            const double wz2 = (v * v + 1.0) * w0sq;
            const double vp = std::fabs(v) < tiny ? 0.0 : 1.0 / v;
            const double Rz = z * (vp * vp + 1.0);
            const double rp = std::fabs(Rz) <= tiny ? 0.0 : 1.0 / Rz;
            return cplx_make(rp, -l2 / (pi * wz2));
        };
        p1 = shift(w1, rho1);
        p2 = shift(w2, rho2);
    }
    beam_state& o = st.object;
    o.qyy = c2 * p1 + s2 * p2;
    o.qxx = s2 * p1 + c2 * p2;
    // Principal axes at 45 degrees to the frame (also 135 degrees and the like, where tan 2
    // theta is unbounded): the ratio T is unbounded and 2 Qxy is kept in X instead.
    const double two = 2.0 * th;
    const bool diagonal = std::fabs(std::fabs(two) - 1.5707963267948966) <= tiny ||
                          std::fabs(std::tan(two)) >= unbounded;
    if (diagonal) {
        const double sign = std::sin(two) >= 0.0 ? 1.0 : -1.0;
        o.t = real(-unbounded * sign);
        st.x = sign * (p2 - p1);
    } else {
        o.t = real(-std::tan(two));
        st.x = real(0.0);
    }
    // Both modes start from the object beam, so an incremental step taken before the first saved
    // one begins there.
    for (int mode = 0; mode < 2; mode++) {
        st.saved[mode] = o;
        st.saved_index[mode] = st.n0;
        if (diagonal) {
            st.difference[mode] = cplx_scale(-1.0, st.x);
        } else {
            complex mu1, mu2;
            principal_values(o, &mu1, &mu2);
            st.difference[mode] = mu2 - mu1;
        }
    }
    return 0;
}

const beam_state& beam_object() { return st.object; }

int beam_propagate(int mode, double n, complex* qxx, complex* qyy, complex* t)
{
    double* const* M = beam_transfer.m;
    const double det = b_determinant(M);
    if (std::fabs(det) < 1e-10) return beam_propagate_incremental(mode, n, qxx, qyy, t);
    const beam_state& o = st.object;
    const double n0 = st.n0;
    // The transfer matrix works on index times slope, so Q enters multiplied by the index of its
    // medium; propagate_with divides by the new index at the end.
    const complex pxx = n0 * o.qxx, pyy = n0 * o.qyy;
    const complex s = modulus(o.t) >= unbounded ? n0 * st.x : n0 * (o.t * (o.qyy - o.qxx));
    propagate_with(M, pxx, pyy, s, n, qxx, qyy, t, det);
    return 0;
}

int beam_propagate_incremental(int mode, double n, complex* qxx, complex* qyy, complex* t)
{
    double** saved = beam_transfer.saved[mode];
    const int f = lu_decompose(saved, 4, 1);
    if (f != 0) {
        linalg_free_work();
        return f;
    }
    double** inverse = reinterpret_cast<double**>(mem_alloc_2d(4, 4, sizeof(double)));
    double** W = reinterpret_cast<double**>(mem_alloc_2d(4, 4, sizeof(double)));
    if (!inverse || !W) {
        mem_free_2d(inverse);
        mem_free_2d(W);
        linalg_free_work();
        return -1;
    }
    // Works from the factors lu_decompose left behind, so linalg_free_work may only follow it.
    lu_inverse(inverse);
    // M = W saved, hence W = M saved^-1 is the transfer since the matrix of this mode was saved.
    mat_mul(beam_transfer.m, inverse, W, 4, 4, 4);
    linalg_free_work();
    const double det = b_determinant(W);
    int result = 1;
    if (std::fabs(det) >= 1e-10) {
        // The saved state lies in the medium of the step it came from.
        const beam_state& p = st.saved[mode];
        const double np = st.saved_index[mode];
        complex pxx, pyy, s;
        if (modulus(p.t) < unbounded) {
            pxx = np * p.qxx;
            pyy = np * p.qyy;
            s = np * (p.t * (p.qyy - p.qxx));
        } else {
            // Both diagonal slots of a marked state may hold principal values; their mean is the
            // common diagonal element, and the stored difference gives the off-diagonal one.
            const complex m = 0.5 * (p.qxx + p.qyy);
            pxx = pyy = np * m;
            s = -np * st.difference[mode];
        }
        propagate_with(W, pxx, pyy, s, n, qxx, qyy, t, det);
        result = 0;
    }
    mem_free_2d(inverse);
    mem_free_2d(W);
    return result;
}

int beam_footprint(double n, double m2, double* size_x, double* size_y, double* phi)
{
    beam_state s;
    const int r = beam_propagate(0, n, &s.qxx, &s.qyy, &s.t);
    // Leaving before the save keeps the previous state and index intact when the step fails.
    if (r != 0) return r;
    st.saved[0] = s;
    st.saved_index[0] = n;
    const complex a = s.qxx, b = s.qyy, T = s.t;
    const double lr = lambda_r(n, m2);
    auto size = [&](double e) { return e < 0.0 ? 0.0 : std::sqrt(lr / (pi * e)); };
    double e1, e2;
    if (std::fabs(T.re) >= unbounded) {
        *phi = T.re > 0.0 ? 45.0 : -45.0;
        e1 = -a.im;
        e2 = -b.im;
        st.difference[0] = b - a;
    } else {
        complex mu1, mu2;
        principal_values(s, &mu1, &mu2);
        st.difference[0] = mu2 - mu1;
        const double dI = b.im - a.im, dR = b.re - a.re;
        // G is minus twice the imaginary part of Qxy. Together with dI it fixes the axes of the
        // intensity ellipse alone, which differ from the wavefront axes when T is complex.
        const double G = -(dI * T.re) - dR * T.im;
        if (std::fabs(dI) >= 1e-10 || std::fabs(G) <= 1e-10) {
            double r0 = 0.0;
            *phi = 0.0;
            if (std::fabs(G) > 1e-10) {
                r0 = G / dI;
                *phi = std::atan(r0) * half_angle_degrees;
            }
            const double q = std::sqrt(r0 * r0 + 1.0);
            // With r0 = 0, q is 1 and e1 and e2 reduce to -a.im and -b.im, which ties e1 to the x
            // axis.
            e1 = (q * dI - mu2.im - mu1.im) / 2.0;
            e2 = (-mu2.im - mu1.im - q * dI) / 2.0;
        } else {
            // dI is practically 0 here while G is not, so G / dI is avoided and the axes are set
            // at 45 degrees, the sign taken from G.
            const double sg = G < 0.0 ? 1.0 : -1.0;
            *phi = G < 0.0 ? 45.0 : -45.0;
            e1 = -(dR * sg * T.im + b.im + a.im) / 2.0;
            e2 = -(b.im + a.im - dR * sg * T.im) / 2.0;
        }
    }
    *size_x = size(e1);
    *size_y = size(e2);
    return 0;
}

int beam_waist_and_curvature(double n, double m2, double* R_x, double* R_y, double* psi,
                             double* w0_x, double* z_x, double* w0_y, double* z_y)
{
    beam_state s;
    const int r = beam_propagate(1, n, &s.qxx, &s.qyy, &s.t);
    if (r != 0) return r;
    st.saved[1] = s;
    st.saved_index[1] = n;
    const complex a = s.qxx, b = s.qyy, T = s.t;
    auto radius = [](double h) { return std::fabs(h) <= tiny ? 0.0 : -1.0 / h; };
    complex mu1, mu2;
    if (std::fabs(T.re) >= unbounded) {
        *psi = T.re > 0.0 ? 45.0 : -45.0;
        *R_x = radius(a.re);
        *R_y = radius(b.re);
        mu1 = a;
        mu2 = b;
        st.difference[1] = b - a;
    } else {
        principal_values(s, &mu1, &mu2);
        st.difference[1] = mu2 - mu1;
        const double dI = b.im - a.im, dR = b.re - a.re;
        // The same as G in beam_footprint but for the real parts: minus twice the real part of
        // Qxy, giving the wavefront axes.
        const double F = dI * T.im - dR * T.re;
        double h1, h2;
        if (std::fabs(dR) >= 1e-10 || std::fabs(F) <= 1e-10) {
            double r0 = 0.0;
            *psi = 0.0;
            if (std::fabs(F) > 1e-10) {
                r0 = F / dR;
                *psi = std::atan(r0) * half_angle_degrees;
            }
            const double q = std::sqrt(r0 * r0 + 1.0);
            h1 = (-q * dR + mu2.re + mu1.re) / 2.0;
            h2 = (mu2.re + mu1.re + q * dR) / 2.0;
        } else {
            const double sg = F < 0.0 ? 1.0 : -1.0;
            *psi = F < 0.0 ? 45.0 : -45.0;
            h1 = ((b.re + a.re) - dI * sg * T.im) / 2.0;
            h2 = (dI * sg * T.im + (b.re + a.re)) / 2.0;
        }
        *R_x = radius(h1);
        *R_y = radius(h2);
    }
    // An imaginary part of T turns the intensity and wavefront ellipses against each other, so no
    // common principal sections exist to have a waist. z_x and z_y are then not written; test the
    // radii for -1 before reading them.
    if (std::fabs(T.im) < 0.01) {
        const double lr = lambda_r(n, m2);
        auto waist = [&](complex mu, double* w0, double* z) {
            const double m = mu.re * mu.re + mu.im * mu.im;
            const double g = m <= 0.0 ? 0.0 : 1.0 / m;
            const double v = -g * mu.im;
            *w0 = v < 0.0 ? 0.0 : std::sqrt(lr * v / pi);
            *z = -g * mu.re;
        };
        waist(mu1, w0_x, z_x);
        waist(mu2, w0_y, z_y);
    } else {
        *w0_x = *w0_y = -1.0;
    }
    return 0;
}
