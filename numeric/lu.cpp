// Crout LU decomposition with partial pivoting and implicit row scaling.
#include <cmath>

#include "numeric/linalg.h"
#include "numeric/linalg_work.h"
#include "numeric/memory.h"
#include "numeric/work_state.h"

namespace {

// Forward substitution with the pivots (skipping the leading zeros of the right-hand side)
// and back substitution on the current factors, in place in x.
void lu_substitute(double* x)
{
    const numeric_work_record& st = numeric_work_state;
    const int n = st.lu_size;
    double* const* a = st.factor_matrix;
    int first = -1;
    for (int i = 0; i < n; ++i) {
        int p = st.lu_pivots[i];
        double s = x[p];
        x[p] = x[i];
        if (first >= 0) {
            for (int j = first; j < i; ++j) s -= a[i][j] * x[j];
        } else if (s != 0.0) {
            first = i;
        }
        x[i] = s;
    }
    for (int i = n - 1; i >= 0; --i) {
        double s = x[i];
        for (int j = i + 1; j < n; ++j) s -= a[i][j] * x[j];
        x[i] = s / a[i][i];
    }
}

}  // namespace

int lu_decompose(double** A, int n, int copy)
{
    numeric_work_record& st = numeric_work_state;
    st.lu_size = 0;
    st.svd_size = 0;
    if (n < 1) return 1;

    if (n > st.lu_capacity) {
        mem_free(st.lu_pivots);
        mem_free(st.lu_scales);
        st.lu_pivots = static_cast<int32_t*>(mem_alloc_array(n, sizeof(int32_t)));
        st.lu_scales = static_cast<double*>(mem_alloc_array(n, sizeof(double)));
        if (!st.lu_pivots || !st.lu_scales) {
            mem_free(st.lu_pivots);
            mem_free(st.lu_scales);
            st.lu_pivots = nullptr;
            st.lu_scales = nullptr;
            st.lu_capacity = 0;
            return -1;
        }
        st.lu_capacity = n;
    }

    if (copy) {
        if (!linalg_ensure_own_copy(n, n)) return -1;
        mat_copy(A, st.factor_matrix, n, n);
    } else {
        linalg_free_own_copy();
        st.factor_matrix = A;
    }
    double* const* a = st.factor_matrix;
    double* scale = st.lu_scales;

    for (int i = 0; i < n; ++i) {
        double big = 0.0;
        for (int j = 0; j < n; ++j) big = std::fmax(big, std::fabs(a[i][j]));
        if (big == 0.0) return 1;
        scale[i] = 1.0 / big;
    }

    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < j; ++i) {
            double s = a[i][j];
            for (int k = 0; k < i; ++k) s -= a[i][k] * a[k][j];
            a[i][j] = s;
        }
        double big = 0.0;
        int r = j;
        for (int i = j; i < n; ++i) {
            double s = a[i][j];
            for (int k = 0; k < j; ++k) s -= a[i][k] * a[k][j];
            a[i][j] = s;
            double merit = scale[i] * std::fabs(s);
            if (merit >= big) {
                big = merit;
                r = i;
            }
        }
        if (r != j) {
            // Swap the elements, not the row pointers: the caller's pointer block (and its
            // row 0, the handle of the data block) must stay as it is.
            for (int k = 0; k < n; ++k) {
                double t = a[r][k];
                a[r][k] = a[j][k];
                a[j][k] = t;
            }
            scale[r] = scale[j];
        }
        st.lu_pivots[j] = r;
        if (a[j][j] == 0.0) return 1;
        if (j < n - 1) {
            for (int i = j + 1; i < n; ++i) a[i][j] /= a[j][j];
        }
    }
    st.lu_size = n;
    return 0;
}

void lu_solve(const double* b, double* x)
{
    const int n = numeric_work_state.lu_size;
    if (n < 1) return;
    if (x != b)
        for (int i = 0; i < n; ++i) x[i] = b[i];
    lu_substitute(x);
}

void lu_inverse(double* const* Y)
{
    numeric_work_record& st = numeric_work_state;
    const int n = st.lu_size;
    if (n < 1) return;
    // Inverting in place over factors held in the caller's matrix: the columns written first
    // would overwrite factors still needed, so move the factors to the library's own copy.
    if (Y[0] == st.factor_matrix[0]) {
        double** factors = st.factor_matrix;
        if (!linalg_ensure_own_copy(n, n)) {
            st.factor_matrix = factors;
            return;
        }
        mat_copy(factors, st.factor_matrix, n, n);
    }
    // The scaling vector is not needed after the decomposition; it serves as the work column.
    double* col = st.lu_scales;
    for (int c = 0; c < n; ++c) {
        for (int i = 0; i < n; ++i) col[i] = 0.0;
        col[c] = 1.0;
        lu_substitute(col);
        for (int i = 0; i < n; ++i) Y[i][c] = col[i];
    }
}
