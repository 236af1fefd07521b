#include "numeric/linalg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "numeric/memory.h"
#include "numeric/work_state.h"

namespace {

// A row-pointer matrix of doubles for the tests.
struct matrix {
    double** a;
    int rows, cols;
    matrix(int r, int c) : a(reinterpret_cast<double**>(mem_alloc_2d(r, c, 8))), rows(r), cols(c)
    {
        for (int i = 0; i < r * c; ++i) a[0][i] = 0.0;
    }
    matrix(std::initializer_list<std::initializer_list<double>> v)
        : matrix(static_cast<int>(v.size()), static_cast<int>(v.begin()->size()))
    {
        int i = 0;
        for (auto& row : v) {
            int j = 0;
            for (double x : row) a[i][j++] = x;
            ++i;
        }
    }
    ~matrix() { mem_free_2d(a); }
    matrix(const matrix&) = delete;
    matrix& operator=(const matrix&) = delete;
    double* operator[](int i) const { return a[i]; }
};

// Householder reflection I - 2 v v^T / v^T v: an exactly constructed orthogonal matrix.
void householder(const std::vector<double>& v, matrix& q)
{
    double vv = 0.0;
    for (double x : v) vv += x * x;
    for (int i = 0; i < q.rows; ++i)
        for (int j = 0; j < q.cols; ++j) q[i][j] = (i == j ? 1.0 : 0.0) - 2.0 * v[i] * v[j] / vv;
}

TEST(MatrixProducts, SmallProductsAgainstHandValues)
{
    matrix A{{1, 2, 3}, {4, 5, 6}};
    matrix B{{1, 0}, {0, 1}, {2, -1}};
    matrix C(2, 2);
    mat_mul(A.a, B.a, C.a, 2, 3, 2);
    EXPECT_EQ(C[0][0], 7.0);
    EXPECT_EQ(C[0][1], -1.0);
    EXPECT_EQ(C[1][0], 16.0);
    EXPECT_EQ(C[1][1], -1.0);

    double x[3] = {1, -1, 2}, y[3];
    mat_mul_vec(A.a, x, y, 2, 3);
    EXPECT_EQ(y[0], 5.0);
    EXPECT_EQ(y[1], 11.0);
    double u[2] = {1, 2};
    mat_transpose_mul_vec(A.a, u, y, 2, 3);
    EXPECT_EQ(y[0], 9.0);
    EXPECT_EQ(y[1], 12.0);
    EXPECT_EQ(y[2], 15.0);

    matrix AtA(3, 3), AAt(2, 2);
    mat_ata(A.a, AtA.a, 2, 3);
    mat_aat(A.a, AAt.a, 2, 3);
    EXPECT_EQ(AtA[0][0], 17.0);
    EXPECT_EQ(AtA[2][1], 36.0);  // 3*2 + 6*5
    EXPECT_EQ(AtA[1][2], 36.0);
    EXPECT_EQ(AAt[0][0], 14.0);
    EXPECT_EQ(AAt[0][1], 32.0);
    EXPECT_EQ(AAt[1][0], 32.0);
    EXPECT_EQ(AAt[1][1], 77.0);

    matrix col{{1}, {2}, {3}};
    matrix s(1, 1);
    mat_ata(col.a, s.a, 3, 1);
    EXPECT_EQ(s[0][0], 14.0);
    EXPECT_EQ(vec_dot(x, x, 0), 0.0);
    EXPECT_EQ(vec_dot(x, x, 3), 6.0);

    matrix D(2, 3);
    mat_copy(A.a, D.a, 2, 3);
    EXPECT_EQ(D[1][2], 6.0);
}

// A well-conditioned system with a known solution: b = A x_true.
struct constructed_system {
    matrix A{{2, -1, 0, 3, 1},
             {1, 4, -2, 0, 0.5},
             {0, 3, 5, -1, 2},
             {-2, 0.5, 1, 6, -1},
             {1, 1, 1, 1, 7}};
    double x_true[5] = {1.5, -2.0, 0.25, 3.0, -1.0};
    double b[5];
    constructed_system() { mat_mul_vec(A.a, x_true, b, 5, 5); }
};

TEST(LuDecomposition, SolvesConstructedSystemsInBothModes)
{
    for (int copy : {1, 0}) {
        constructed_system s;
        matrix keep(5, 5);
        mat_copy(s.A.a, keep.a, 5, 5);
        ASSERT_EQ(lu_decompose(s.A.a, 5, copy), 0);
        if (copy) {
            for (int i = 0; i < 25; ++i) EXPECT_EQ(s.A[0][i], keep[0][i]);
        }
        double x[5];
        lu_solve(s.b, x);
        for (int i = 0; i < 5; ++i) EXPECT_NEAR(x[i], s.x_true[i], 1e-12) << copy;
        // Solving in place (b and x the same array) and a second right-hand side.
        double y[5];
        for (int i = 0; i < 5; ++i) y[i] = s.b[i];
        lu_solve(y, y);
        for (int i = 0; i < 5; ++i) EXPECT_NEAR(y[i], s.x_true[i], 1e-12);
    }
}

TEST(LuDecomposition, PivotingAndLeadingZeroRightHandSides)
{
    // A zero leading element needs a row exchange; right-hand sides with leading zeros take
    // the shortened forward substitution.
    matrix A{{0, 1, 2}, {1, 0, 3}, {4, -3, 8}};
    ASSERT_EQ(lu_decompose(A.a, 3, 1), 0);
    const double cases[][3] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 2, -1}};
    for (const auto& xt : cases) {
        double b[3], x[3];
        mat_mul_vec(A.a, xt, b, 3, 3);
        lu_solve(b, x);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[i], xt[i], 1e-14);
    }
}

TEST(LuDecomposition, InverseTimesMatrixIsIdentity)
{
    constructed_system s;
    ASSERT_EQ(lu_decompose(s.A.a, 5, 1), 0);
    matrix inv(5, 5), prod(5, 5);
    lu_inverse(inv.a);
    mat_mul(s.A.a, inv.a, prod.a, 5, 5, 5);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) EXPECT_NEAR(prod[i][j], i == j ? 1.0 : 0.0, 1e-13);
}

TEST(LuDecomposition, InverseInPlaceOverFactorsInTheCallersMatrix)
{
    for (int copy : {0, 1}) {
        constructed_system s;
        matrix keep(5, 5), prod(5, 5);
        mat_copy(s.A.a, keep.a, 5, 5);
        ASSERT_EQ(lu_decompose(s.A.a, 5, copy), 0);
        lu_inverse(s.A.a);
        mat_mul(keep.a, s.A.a, prod.a, 5, 5, 5);
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j) EXPECT_NEAR(prod[i][j], i == j ? 1.0 : 0.0, 1e-13) << copy;
    }
}

TEST(LuDecomposition, SingularMatricesAndBadSizes)
{
    matrix zero_row{{1, 2, 3}, {0, 0, 0}, {4, 5, 6}};
    matrix dependent{{1, 2, 3}, {2, 4, 6}, {1, 0, 1}};  // singular only after elimination
    matrix ok{{2, 0}, {0, 2}};
    EXPECT_EQ(lu_decompose(zero_row.a, 3, 1), 1);
    EXPECT_EQ(lu_decompose(dependent.a, 3, 1), 1);
    EXPECT_EQ(lu_decompose(dependent.a, 3, 0), 1);
    EXPECT_EQ(lu_decompose(ok.a, 0, 1), 1);
    // No factorisation is current after a failure: solve and inverse leave their outputs.
    double b[3] = {1, 2, 3}, x[3] = {7, 7, 7};
    lu_solve(b, x);
    EXPECT_EQ(x[0], 7.0);
    matrix y{{9, 9}, {9, 9}};
    lu_inverse(y.a);
    EXPECT_EQ(y[0][0], 9.0);
}

TEST(SingularValueDecomposition, ThresholdDropsTheTinyValue)
{
    // A = U diag(10, 1e-3, 1e-8) V^T with U, V orthogonal Householder matrices (U 5 x 5,
    // its first three columns used).
    matrix U(5, 5), V(3, 3);
    householder({1, 2, -1, 0.5, 3}, U);
    householder({2, -1, 1}, V);
    const double w[3] = {10.0, 1e-3, 1e-8};
    matrix A(5, 3);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) A[i][j] += U[i][k] * w[k] * V[j][k];
    const double b[5] = {1.0, -0.5, 2.0, 0.25, -1.0};

    ASSERT_EQ(svd_decompose(A.a, 5, 3, 1), 0);
    std::vector<double> got(numeric_work_state.svd_w, numeric_work_state.svd_w + 3);
    std::sort(got.begin(), got.end());
    EXPECT_NEAR(got[2], 10.0, 1e-13);
    EXPECT_NEAR(got[1], 1e-3, 1e-13);
    EXPECT_NEAR(got[0], 1e-8, 1e-13);

    // Expected: sum over the kept values of v_k (u_k . b) / w_k.
    auto expected = [&](int kept) {
        std::vector<double> x(3, 0.0);
        for (int k = 0; k < kept; ++k) {
            double ub = 0.0;
            for (int i = 0; i < 5; ++i) ub += U[i][k] * b[i];
            for (int j = 0; j < 3; ++j) x[j] += V[j][k] * ub / w[k];
        }
        return x;
    };
    double x[3];
    EXPECT_NEAR(svd_solve(0.0, b, x), 1e-3, 1e-13);  // limit 10 x 1e-6 = 1e-5
    auto e2 = expected(2);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(x[j], e2[j], 1e-12 * std::fabs(e2[j]) + 1e-12);

    EXPECT_NEAR(svd_solve(1e-2, b, x), 10.0, 1e-12);
    auto e1 = expected(1);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(x[j], e1[j], 1e-12);

    // A threshold above every value keeps none: x = 0, result the largest value.
    EXPECT_NEAR(svd_solve(100.0, b, x), 10.0, 1e-12);
    for (double v : x) EXPECT_EQ(v, 0.0);
}

TEST(SingularValueDecomposition, LeastSquaresOfOverdeterminedSystems)
{
    // Consistent 6 x 3 system: exact solution to 1e-12, also when factored in place.
    matrix A{{1, 2, 0}, {0, 1, 1}, {2, 0, 1}, {1, 1, 1}, {3, -1, 2}, {0, 0, 4}};
    const double xt[3] = {0.5, -1.25, 2.0};
    double b[6];
    mat_mul_vec(A.a, xt, b, 6, 3);
    for (int copy : {1, 0}) {
        matrix B(6, 3);
        mat_copy(A.a, B.a, 6, 3);
        ASSERT_EQ(svd_decompose(B.a, 6, 3, copy), 0);
        double x[3];
        svd_solve(0.0, b, x);
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(x[j], xt[j], 1e-12);
    }
    // Fitting a line y = p + q t through (0, 1), (1, 3), (2, 4): by hand p = 7/6, q = 3/2.
    matrix L{{1, 0}, {1, 1}, {1, 2}};
    const double y[3] = {1, 3, 4};
    ASSERT_EQ(svd_decompose(L.a, 3, 2, 1), 0);
    double pq[2];
    svd_solve(0.0, y, pq);
    EXPECT_NEAR(pq[0], 7.0 / 6.0, 1e-14);
    EXPECT_NEAR(pq[1], 1.5, 1e-14);
}

TEST(SingularValueDecomposition, WideMatrixGivesTheMinimumNormSolution)
{
    // x1 + x2 = 2, x3 = 3: the shortest solution is (1, 1, 3). The copy is padded with a
    // zero third row.
    matrix A{{1, 1, 0}, {0, 0, 1}};
    ASSERT_EQ(svd_decompose(A.a, 2, 3, 1), 0);
    EXPECT_EQ(A[0][0], 1.0);  // caller's matrix untouched
    const double b[2] = {2, 3};
    double x[3];
    svd_solve(0.0, b, x);
    EXPECT_NEAR(x[0], 1.0, 1e-14);
    EXPECT_NEAR(x[1], 1.0, 1e-14);
    EXPECT_NEAR(x[2], 3.0, 1e-14);

    // In place the caller supplies the third row; whatever it held does not matter.
    matrix B{{1, 1, 0}, {0, 0, 1}, {5, -7, 9}};
    ASSERT_EQ(svd_decompose(B.a, 2, 3, 0), 0);
    double y[3];
    svd_solve(0.0, b, y);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(y[j], x[j], 1e-14);
}

TEST(Factorisations, OnlyOneIsCurrentAtATime)
{
    matrix A{{4, 1}, {1, 3}};
    const double b[2] = {1, 2};
    double x[2] = {5, 5};
    ASSERT_EQ(lu_decompose(A.a, 2, 1), 0);
    EXPECT_EQ(svd_solve(0.0, b, x), 0.0);
    EXPECT_EQ(x[0], 5.0);
    ASSERT_EQ(svd_decompose(A.a, 2, 2, 1), 0);
    lu_solve(b, x);
    EXPECT_EQ(x[0], 5.0);
    EXPECT_EQ(svd_decompose(A.a, 0, 2, 1), 1);
    EXPECT_EQ(svd_solve(0.0, b, x), 0.0);

    // Work arrays grow and are reused; freeing forgets the factorisation.
    matrix big(40, 40);
    for (int i = 0; i < 40; ++i) big[i][i] = i + 1.0;
    ASSERT_EQ(lu_decompose(big.a, 40, 1), 0);
    ASSERT_EQ(lu_decompose(A.a, 2, 1), 0);
    lu_solve(b, x);
    EXPECT_NEAR(x[0], 1.0 / 11.0, 1e-15);
    EXPECT_NEAR(x[1], 7.0 / 11.0, 1e-15);
    linalg_free_work();
    double z[2] = {5, 5};
    lu_solve(b, z);
    EXPECT_EQ(z[0], 5.0);
    EXPECT_EQ(numeric_work_state.lu_capacity, 0);
}

}  // namespace
