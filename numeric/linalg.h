// Dense double-precision linear algebra on row-pointer matrices (mem_alloc_2d): products,
// the normal-equation products, Crout LU with implicit scaling, and a Golub-Reinsch singular
// value decomposition with a thresholded least-squares solve.
//
// The decompositions keep their factors in numeric_work_state: decompose once, then solve for
// any number of right-hand sides. At most one factorisation (LU or SVD) is current.
#pragma once

double vec_dot(const double* a, const double* b, int n);                             // 0 for n < 1
void mat_mul_vec(const double* const* A, const double* x, double* y, int n, int m);  // y = A x
void mat_transpose_mul_vec(const double* const* A, const double* x, double* y, int n,
                           int m);  // y = A^T x (y has m elements)
void mat_copy(const double* const* source, double* const* destination, int rows, int cols);
// C = A B with A n x p, B p x m, C n x m; C must not be A or B.
void mat_mul(const double* const* A, const double* const* B, double* const* C, int n, int p, int m);
void mat_ata(const double* const* A, double* const* C, int n, int m);  // C = A^T A (m x m)
void mat_aat(const double* const* A, double* const* C, int n, int m);  // C = A A^T (n x n)

// LU factors of the n x n matrix A. copy nonzero: A is untouched; 0: A is overwritten with
// the factors and must stay alive while they are used. 0 success, 1 singular or n < 1,
// -1 out of memory.
int lu_decompose(double** A, int n, int copy);
// Solves A x = b with the current LU factors; b and x may be the same array.
void lu_solve(const double* b, double* x);
// Y = A^-1 (n x n) from the current LU factors.
void lu_inverse(double* const* Y);

// A = U W V^T of the m x n matrix A. With copy 0, A itself is overwritten with U and must have
// max(m, n) rows. 0 success, 1 bad size or no convergence, -1 out of memory.
int svd_decompose(double** A, int m, int n, int copy);
// Least-squares x from the singular values above the threshold (0: largest x 1e-6); returns
// the smallest singular value used, or 0.0 when no SVD is current.
double svd_solve(double threshold, const double* b, double* x);

// Forgets both factorisations and frees all their arrays.
void linalg_free_work();
