// Singular value decomposition: Householder reduction to bidiagonal form, then implicitly
// shifted QR on the bidiagonal (the Golub-Reinsch scheme). A = U W V^T with U overwriting the
// factored matrix; the singular values are left unsorted.
#include <cmath>

#include "numeric/linalg.h"
#include "numeric/linalg_work.h"
#include "numeric/memory.h"
#include "numeric/work_state.h"

namespace {

// Sweeps allowed for one singular value: the convergence test comes before this limit, so a value
// may still be accepted after its thirtieth sweep.
constexpr int kMaxPasses = 30;

// sqrt(a^2 + b^2) without overflow or destructive underflow.
double hypotenuse(double a, double b)
{
    // Only the ratio of the smaller to the larger is squared, so nothing overflows: 3e200 and
    // 4e200 give 4e200 * sqrt(1 + 0.5625) = 5e200.
    double fa = std::fabs(a), fb = std::fabs(b);
    if (fa > fb) return fa * std::sqrt(1.0 + (fb / fa) * (fb / fa));
    // Equal values also arrive here, so a zero fb means both are zero and 0 / 0 is avoided.
    return fb == 0.0 ? 0.0 : fb * std::sqrt(1.0 + (fa / fb) * (fa / fb));
}

// A zero sign_of counts as positive, so a reflection whose leading element is zero still gets a
// nonzero g.
double with_sign(double magnitude, double sign_of)
{
    return sign_of >= 0.0 ? std::fabs(magnitude) : -std::fabs(magnitude);
}

// True when x added to the norm estimate does not change it: x is negligible.
bool negligible(double x, double norm)
{
    volatile double sum = std::fabs(x) + norm;  // keep the comparison in double precision
    return sum == norm;
}

// Decomposes the r x n matrix a (r >= n) in place: a becomes U, w the singular values, v the
// n x n matrix V, rv1 n work values. false when a value does not converge.
bool golub_reinsch(double* const* a, int r, int n, double* w, double* const* v, double* rv1)
{
    // g and scale outlive each pass of the loop below: the row step leaves the next superdiagonal
    // element in them.
    double g = 0.0, scale = 0.0, anorm = 0.0;
    int l = 0;

    // Householder reduction to bidiagonal form.
    for (int i = 0; i < n; ++i) {
        l = i + 1;
        // Stores the superdiagonal element made by the previous pass. In the first pass it is
        // zero, which later stops the split search at l = 0.
        rv1[i] = scale * g;
        g = scale = 0.0;
        double s = 0.0;
        if (i < r) {
            for (int k = i; k < r; ++k) scale += std::fabs(a[k][i]);
            // A column that is already zero needs no reflection; g stays 0 and so does w[i].
            if (scale != 0.0) {
                for (int k = i; k < r; ++k) {
                    a[k][i] /= scale;
                    s += a[k][i] * a[k][i];
                }
                double f = a[i][i];
                // The sign opposite to f makes f - g a sum of magnitudes, without cancellation. A
                // column (3, 4) has scale 7, f = 3/7 and g = -5/7, so w[i] becomes -5.
                g = -with_sign(std::sqrt(s), f);
                // h is minus half the squared length of the reflection vector, so adding (t / h)
                // times that vector reflects a column.
                double h = f * g - s;
                a[i][i] = f - g;
                for (int j = l; j < n; ++j) {
                    double t = 0.0;
                    for (int k = i; k < r; ++k) t += a[k][i] * a[k][j];
                    double fj = t / h;
                    for (int k = i; k < r; ++k) a[k][j] += fj * a[k][i];
                }
                for (int k = i; k < r; ++k) a[k][i] *= scale;
            }
        }
        w[i] = scale * g;
        g = scale = 0.0;
        s = 0.0;
        if (i < r && i != n - 1) {
            for (int k = l; k < n; ++k) scale += std::fabs(a[i][k]);
            if (scale != 0.0) {
                for (int k = l; k < n; ++k) {
                    a[i][k] /= scale;
                    s += a[i][k] * a[i][k];
                }
                double f = a[i][l];
                g = -with_sign(std::sqrt(s), f);
                double h = f * g - s;
                a[i][l] = f - g;
                // The part of rv1 from l on is scratch here; each element is overwritten with its
                // superdiagonal value when its own pass begins.
                for (int k = l; k < n; ++k) rv1[k] = a[i][k] / h;
                for (int j = l; j < r; ++j) {
                    double t = 0.0;
                    for (int k = l; k < n; ++k) t += a[j][k] * a[i][k];
                    for (int k = l; k < n; ++k) a[j][k] += t * rv1[k];
                }
                for (int k = l; k < n; ++k) a[i][k] *= scale;
            }
        }
        // The largest column sum of the bidiagonal matrix, the yardstick against which
        // negligible() drops elements.
        anorm = std::fmax(anorm, std::fabs(w[i]) + std::fabs(rv1[i]));
    }

    // Accumulation of the right-hand transformations into V.
    for (int i = n - 1; i >= 0; --i) {
        if (i < n - 1) {
            if (g != 0.0) {
                // Double division avoids a possible underflow.
                for (int j = l; j < n; ++j) v[j][i] = (a[i][j] / a[i][l]) / g;
                for (int j = l; j < n; ++j) {
                    double s = 0.0;
                    for (int k = l; k < n; ++k) s += a[i][k] * v[k][j];
                    for (int k = l; k < n; ++k) v[k][j] += s * v[k][i];
                }
            }
            for (int j = l; j < n; ++j) v[i][j] = v[j][i] = 0.0;
        }
        v[i][i] = 1.0;
        g = rv1[i];
        l = i;
    }

    // Accumulation of the left-hand transformations into U.
    for (int i = n - 1; i >= 0; --i) {
        // U is built in place: column i still holds its reflection vector, which must update the
        // columns to its right before it is overwritten.
        l = i + 1;
        g = w[i];
        for (int j = l; j < n; ++j) a[i][j] = 0.0;
        if (g != 0.0) {
            g = 1.0 / g;
            for (int j = l; j < n; ++j) {
                double s = 0.0;
                for (int k = l; k < r; ++k) s += a[k][i] * a[k][j];
                double f = (s / a[i][i]) * g;
                for (int k = i; k < r; ++k) a[k][j] += f * a[k][i];
            }
            for (int j = i; j < r; ++j) a[j][i] *= g;
        } else {
            // A zero diagonal element has no reflection to apply, so the column becomes a unit
            // vector once 1 is added below.
            for (int j = i; j < r; ++j) a[j][i] = 0.0;
        }
        a[i][i] += 1.0;
    }

    // Diagonalisation of the bidiagonal form.
    for (int k = n - 1; k >= 0; --k) {
        // Each pass looks for a place to split the matrix, then either accepts w[k] or makes one
        // more sweep over the block l to k.
        for (int pass = 1;; ++pass) {
            bool cancel = true;
            int nm = 0;
            for (l = k; l >= 0; --l) {
                // At l = 0 the zero in rv1[0] ends the search before w[-1] can be read.
                nm = l - 1;
                if (negligible(rv1[l], anorm)) {  // rv1[0] is always 0
                    cancel = false;
                    break;
                }
                if (negligible(w[nm], anorm)) break;
            }
            if (cancel) {
                // w[l - 1] is negligible, so rotations can remove rv1[l] and detach the block.
                // They mix rows only, hence U changes and V does not.
                double c = 0.0, s = 1.0;
                for (int i = l; i <= k; ++i) {
                    double f = s * rv1[i];
                    rv1[i] = c * rv1[i];
                    if (negligible(f, anorm)) break;
                    g = w[i];
                    double h = hypotenuse(f, g);
                    w[i] = h;
                    h = 1.0 / h;
                    c = g * h;
                    s = -f * h;
                    for (int j = 0; j < r; ++j) {
                        double y = a[j][nm], z = a[j][i];
                        a[j][nm] = y * c + z * s;
                        a[j][i] = z * c - y * s;
                    }
                }
            }
            double z = w[k];
            if (l == k) {  // converged
                // Singular values are delivered nonnegative; the sign moves into the matching
                // column of V, which leaves the product unchanged.
                if (z < 0.0) {
                    w[k] = -z;
                    for (int j = 0; j < n; ++j) v[j][k] = -v[j][k];
                }
                break;
            }
            if (pass > kMaxPasses) return false;

            // Shift from the bottom 2 x 2 minor, then one QR sweep.
            double x = w[l];
            nm = k - 1;
            double y = w[nm];
            g = rv1[nm];
            double h = rv1[k];
            // The search passed rv1[k] and w[k - 1] as not negligible, so the divisors h and y are
            // not zero here.
            double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
            g = hypotenuse(f, 1.0);
            f = ((x - z) * (x + z) + h * ((y / (f + with_sign(g, f))) - h)) / x;
            double c = 1.0, s = 1.0;
            // Each step rotates two columns, recorded in V, then two rows, recorded in U, and so
            // moves the unwanted element one place down until it leaves at k.
            for (int j = l; j <= nm; ++j) {
                int i = j + 1;
                g = rv1[i];
                y = w[i];
                h = s * g;
                g = c * g;
                z = hypotenuse(f, h);
                rv1[j] = z;
                c = f / z;
                s = h / z;
                f = x * c + g * s;
                g = g * c - x * s;
                h = y * s;
                y *= c;
                for (int jj = 0; jj < n; ++jj) {
                    double xv = v[jj][j], zv = v[jj][i];
                    v[jj][j] = xv * c + zv * s;
                    v[jj][i] = zv * c - xv * s;
                }
                z = hypotenuse(f, h);
                w[j] = z;
                // With z zero, any rotation would do, so c and s keep their values and the
                // division is skipped.
                if (z != 0.0) {
                    z = 1.0 / z;
                    c = f * z;
                    s = h * z;
                }
                f = c * g + s * y;
                x = c * y - s * g;
                for (int jj = 0; jj < r; ++jj) {
                    double ya = a[jj][j], za = a[jj][i];
                    a[jj][j] = ya * c + za * s;
                    a[jj][i] = za * c - ya * s;
                }
            }
            rv1[l] = 0.0;
            rv1[k] = f;
            w[k] = x;
        }
    }
    return true;
}

}  // namespace

// Returns 0 on success, 1 for an empty matrix or a value that does not converge, and -1 when
// memory runs out.
int svd_decompose(double** A, int m, int n, int copy)
{
    numeric_work_record& st = numeric_work_state;
    // Both sizes are cleared first because the two factorisations share factor_matrix; after a
    // failure svd_solve then finds nothing to use.
    st.svd_size = 0;
    st.lu_size = 0;
    if (m < 1 || n < 1) return 1;
    st.svd_rows = m;
    // A wide matrix is padded with zero rows, as the reduction needs r >= n: 2 x 3 is factored as
    // 3 x 3.
    const int r = m > n ? m : n;

    // The work arrays only grow. If one allocation fails all are dropped and the capacity returns
    // to 0, so a later call starts afresh.
    if (n > st.svd_capacity) {
        mem_free(st.svd_w);
        mem_free(st.svd_work);
        mem_free_2d(st.svd_v);
        st.svd_w = static_cast<double*>(mem_alloc_array(n, sizeof(double)));
        st.svd_work = static_cast<double*>(mem_alloc_array(n, sizeof(double)));
        st.svd_v = reinterpret_cast<double**>(mem_alloc_2d(n, n, sizeof(double)));
        if (!st.svd_w || !st.svd_work || !st.svd_v) {
            mem_free(st.svd_w);
            mem_free(st.svd_work);
            mem_free_2d(st.svd_v);
            st.svd_w = st.svd_work = nullptr;
            st.svd_v = nullptr;
            st.svd_capacity = 0;
            return -1;
        }
        st.svd_capacity = n;
    }

    if (copy) {
        if (!linalg_ensure_own_copy(r, n)) return -1;
        mat_copy(A, st.factor_matrix, m, n);
        for (int i = m; i < r; ++i)
            for (int j = 0; j < n; ++j) st.factor_matrix[i][j] = 0.0;
    } else {
        // The caller's matrix has r rows; the rows below m take part in the reduction as
        // zeros (they end up holding U), so stale contents must not leak into the result.
        linalg_free_own_copy();
        // The caller's matrix now holds U, so it must stay allocated and unchanged for as long as
        // svd_solve is used.
        st.factor_matrix = A;
        for (int i = m; i < r; ++i)
            for (int j = 0; j < n; ++j) A[i][j] = 0.0;
    }

    if (!golub_reinsch(st.factor_matrix, r, n, st.svd_w, st.svd_v, st.svd_work)) return 1;

    st.svd_wmax = 0.0;
    for (int j = 0; j < n; ++j) st.svd_wmax = std::fmax(st.svd_wmax, st.svd_w[j]);
    st.svd_size = n;
    return 0;
}

// Computes x = V diag(1/w) U^T b and returns the smallest singular value used, or 0 without a
// factorisation.
double svd_solve(double threshold, const double* b, double* x)
{
    numeric_work_record& st = numeric_work_state;
    const int n = st.svd_size;
    if (n == 0) return 0.0;
    const int m = st.svd_rows;
    double* const* u = st.factor_matrix;
    // A zero threshold selects a relative one: with a largest value of 50, those up to 5e-5 are
    // dropped.
    const double t = threshold != 0.0 ? threshold : st.svd_wmax * 1e-6;

    double smallest = st.svd_wmax;
    for (int j = 0; j < n; ++j) {
        double wj = st.svd_w[j];
        // The strict comparison also keeps a zero matrix from dividing by zero, since t and wj are
        // then both 0.
        if (wj > t) {
            smallest = std::fmin(smallest, wj);
            double s = 0.0;
            // The sum stops at the original m rows, as b has no entries for the padding.
            for (int i = 0; i < m; ++i) s += u[i][j] * b[i];
            st.svd_work[j] = s / wj;
        } else {
            // Dropping the term, rather than dividing by a tiny value, gives the least-squares
            // solution of smallest length.
            st.svd_work[j] = 0.0;
        }
    }
    for (int j = 0; j < n; ++j) x[j] = vec_dot(st.svd_v[j], st.svd_work, n);
    return smallest;
}
