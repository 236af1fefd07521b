/*
 * Computes dot products, matrix-vector and matrix-matrix products and copies on row-pointer
 * matrices supplied by the caller. Nothing is allocated and sizes are not checked. Outputs are
 * written while inputs are still being read, so a product's output must not overlap its inputs.
 */
#include "numeric/linalg.h"

double vec_dot(const double* a, const double* b, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}

void mat_mul_vec(const double* const* A, const double* x, double* y, int n, int m)
{
    for (int i = 0; i < n; ++i) y[i] = vec_dot(A[i], x, m);
}

void mat_transpose_mul_vec(const double* const* A, const double* x, double* y, int n, int m)
{
    for (int j = 0; j < m; ++j) {
        double s = 0.0;
        for (int i = 0; i < n; ++i) s += A[i][j] * x[i];
        y[j] = s;
    }
}

void mat_copy(const double* const* source, double* const* destination, int rows, int cols)
{
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) destination[i][j] = source[i][j];
}

void mat_mul(const double* const* A, const double* const* B, double* const* C, int n, int p, int m)
{
    for (int i = 0; i < n; ++i) {
        double* c = C[i];
        // The row is cleared first because the loop below adds to it; with p = 0 it stays zero.
        for (int j = 0; j < m; ++j) c[j] = 0.0;
        // Row-wise accumulation walks B and C along rows (contiguous) instead of columns.
        for (int k = 0; k < p; ++k) {
            const double a = A[i][k];
            const double* b = B[k];
            for (int j = 0; j < m; ++j) c[j] += a * b[j];
        }
    }
}

void mat_ata(const double* const* A, double* const* C, int n, int m)
{
    // The product is symmetric, so only the lower triangle is summed and then mirrored: for m = 3
    // that is 6 sums instead of 9.
    for (int i = 0; i < m; ++i)
        for (int j = 0; j <= i; ++j) {
            double s = 0.0;
            for (int k = 0; k < n; ++k) s += A[k][i] * A[k][j];
            C[i][j] = s;
            C[j][i] = s;
        }
}

void mat_aat(const double* const* A, double* const* C, int n, int m)
{
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
            double s = vec_dot(A[i], A[j], m);
            C[i][j] = s;
            C[j][i] = s;
        }
}
