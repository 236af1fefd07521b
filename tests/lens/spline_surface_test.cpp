// Spline surfaces: the point surface laid through samples of a known surface, the checks
// of both kinds, the integrated profile, and the tridiagonal solve.
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "lens/spline_surface.h"
#include "lens_test_support.h"

namespace {

// Builds spline records from known shapes and compares what the library computes with closed
// formulas or an independent solution. The point tests turn a list of samples into a record, run
// the check, then the fit, and only then ask for sag and normal components; the check can refuse a
// set, so its result is asserted first. The profile test fills heights and slopes by hand and
// reads back curvatures and sags from the fit. The last test needs no record: it compares the
// tridiagonal solver with a plain elimination.
struct Point {
    double x, y, z;
};

// A kind-14 record holding the points in the given order.
spline_record* point_surface(const std::vector<Point>& points)
{
    // The argument is the last index, not the count: 9 points pass 8 and fill entries 0 to 8.
    spline_record* r = spline_record_alloc(static_cast<int>(points.size()) - 1);
    r->kind = 14;
    for (size_t i = 0; i < points.size(); i++) {
        r->abcx[i] = points[i].x;
        r->abcy[i] = points[i].y;
        r->abcz[i] = points[i].z;
    }
    return r;
}

// Samples f over the square from -1 to 1, one row per x with y rising along it. Both counts must
// be at least 2, since the steps divide by count minus one.
std::vector<Point> grid(int rows, int per_row, double (*f)(double, double))
{
    std::vector<Point> p;
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < per_row; j++) {
            // x depends on i alone, so the points of a row share exactly the same x. With 3 rows,
            // x is -1, 0 and 1.
            const double x = -1.0 + 2.0 * i / (rows - 1), y = -1.0 + 2.0 * j / (per_row - 1);
            p.push_back({x, y, f(x, y)});
        }
    return p;
}

double paraboloid(double x, double y) { return x * x + y * y; }

TEST(PointSurface, ParaboloidGivesItsSagAndSlopesInside)
{
    std::vector<Point> points = grid(41, 41, paraboloid);  // the natural ends fade within the grid
    std::shuffle(points.begin(), points.end(), std::mt19937(5));  // the check sorts them
    spline_record* r = point_surface(points);
    ASSERT_EQ(spline_profile_check(r), 0);
    // The row count comes out of the check: the 1681 shuffled points fall into 41 rows of equal x.
    EXPECT_EQ(r->row_count, 41);
    ASSERT_EQ(spline_profile_fit(r), 0);
    EXPECT_EQ(r->refit, 0);
    // The grid step is 0.05, so the outermost probe coordinate, 0.4, still lies 12 steps from the
    // edge, where the natural end condition disagrees with the paraboloid's second derivative of
    // 2.
    const double probes[][2] = {
        {0.0, 0.0}, {0.13, -0.27}, {-0.31, 0.22}, {0.05, 0.4}, {-0.4, -0.35}};
    for (const auto& q : probes) {
        const double x = q[0], y = q[1];
        double z = 0, ny = 0, nx = 0;
        ASSERT_EQ(spline_surface_sag(r, x, y, &z, &ny, &nx), 0);
        EXPECT_NEAR(z, x * x + y * y, 1e-6) << x << " " << y;
        // The components are the negated slopes, and ny comes before nx in the argument list.
        EXPECT_NEAR(nx, -2.0 * x, 1e-5);
        EXPECT_NEAR(ny, -2.0 * y, 1e-5);
    }
    double z = 0, ny = 0, nx = 0;
    EXPECT_EQ(spline_surface_sag(r, -1.0, -1.0, &z, &ny, &nx), 0);  // first row, first point
    EXPECT_NEAR(z, 2.0, 1e-12);
    // A point beyond the samples in y or on either side in x returns 1 instead of being
    // extrapolated.
    EXPECT_EQ(spline_surface_sag(r, 0.0, 1.2, &z, &ny, &nx), 1);
    EXPECT_EQ(spline_surface_sag(r, -1.1, 0.0, &z, &ny, &nx), 1);
    EXPECT_EQ(spline_surface_sag(r, 1.1, 0.0, &z, &ny, &nx), 1);
    spline_record_free(r);
}

TEST(PointSurface, PlaneIsReproducedExactly)
{
    // A plane has zero second derivatives: the natural splines reproduce it everywhere.
    spline_record* r =
        point_surface(grid(3, 3, [](double x, double y) { return 0.5 * x - 0.25 * y + 1.0; }));
    ASSERT_EQ(spline_profile_check(r), 0);
    ASSERT_EQ(spline_profile_fit(r), 0);
    double z, ny, nx;
    ASSERT_EQ(spline_surface_sag(r, 0.7, -0.9, &z, &ny, &nx), 0);
    // At (0.7, -0.9) the sag is 0.35 + 0.225 + 1 = 1.575.
    EXPECT_NEAR(z, 0.5 * 0.7 + 0.25 * 0.9 + 1.0, 1e-14);
    EXPECT_NEAR(nx, -0.5, 1e-14);
    EXPECT_NEAR(ny, 0.25, 1e-14);
    spline_record_free(r);
}

TEST(PointSurface, ChecksRefuseBadPointSets)
{
    struct Case {
        std::vector<Point> points;
        int result;
    };
    // After the two-row set come a last row of only two points, a repeated point within a row, and
    // three points at one place, which gives -488 rather than the duplicate code. The 3 by 3 grid
    // passes.
    const Case cases[] = {
        {{{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {1, 0, 0}, {1, 1, 0}, {1, 2, 0}}, -486},  // two rows
        {{{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {1, 0, 0}, {1, 1, 0}, {1, 2, 0}, {2, 0, 0}, {2, 1, 0}},
         -487},
        {{{0, 0, 0},
          {0, 1, 0},
          {0, 1, 0},
          {1, 0, 0},
          {1, 1, 0},
          {1, 2, 0},
          {2, 0, 0},
          {2, 1, 0},
          {2, 2, 0}},
         -443},
        {{{0, 0, 1}, {0, 0, 2}, {0, 0, 3}}, -488},
        {{{0, 0, 0},
          {0, 1, 0},
          {0, 2, 0},
          {1, 0, 0},
          {1, 1, 0},
          {1, 2, 0},
          {2, 0, 0},
          {2, 1, 0},
          {2, 2, 0}},
         0},
    };
    for (const Case& c : cases) {
        spline_record* r = point_surface(c.points);
        EXPECT_EQ(spline_profile_check(r), c.result) << c.points.size();
        spline_record_free(r);
    }
}

TEST(SolvedProfile, ChecksAndIntegration)
{
    spline_record* r = spline_record_alloc(4);  // kind 13, five heights
    for (int i = 0; i < 5; i++) r->sh[i] = 2.0;
    EXPECT_EQ(spline_profile_check(r), 1);  // nothing to fit
    // Heights 2 and 3 are equal, giving a step of zero length; the fit reports the same code
    // itself.
    const double heights[5] = {0.0, 1.0, 2.0, 2.0, 3.0};
    for (int i = 0; i < 5; i++) r->sh[i] = heights[i];
    EXPECT_EQ(spline_profile_check(r), -443);
    EXPECT_EQ(spline_profile_fit(r), -443);

    // Constant slope s: the curvatures alternate c, -c, c ...; with c = 0 each sag step is s h.
    const double s = 0.3, c = 0.02;
    for (int i = 0; i < 5; i++) {
        // Heights 0, 0.5, 2, 4.5 and 8 make the steps uneven, so a solve that assumed equal
        // spacing would fail.
        r->sh[i] = 0.5 * i * i;
        r->ss[i] = s;
    }
    // The first curvature is an input to the fit; the later ones are results.
    r->curvature[0] = c;
    ASSERT_EQ(spline_profile_fit(r), 0);
    for (int i = 1; i < 5; i++) EXPECT_DOUBLE_EQ(r->curvature[i], i % 2 ? -c : c);
    r->curvature[0] = 0.0;
    ASSERT_EQ(spline_profile_fit(r), 0);
    for (int i = 1; i < 5; i++)
        EXPECT_NEAR(r->sag[i] - r->sag[i - 1], s * (r->sh[i] - r->sh[i - 1]), 1e-15);
    spline_record_free(r);

    // Slopes of a parabola z = r^2 / 2R with its vertex curvature: the sags are exact.
    spline_record* p = spline_record_alloc(10);
    const double R = 40.0;
    for (int i = 0; i <= 10; i++) {
        p->sh[i] = 0.7 * i;
        p->ss[i] = p->sh[i] / R;
    }
    p->curvature[0] = 1.0 / R;
    ASSERT_EQ(spline_profile_fit(p), 0);
    // Compares the sags themselves, so the profile must start at zero; the last height, 7, gives
    // 49 / 80 = 0.6125.
    for (int i = 0; i <= 10; i++) EXPECT_NEAR(p->sag[i], p->sh[i] * p->sh[i] / (2 * R), 1e-13) << i;
    spline_record_free(p);
}

TEST(Tridiagonal, AgreesWithGaussianElimination)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(0.05, 0.45);
    for (int m : {1, 2, 5, 12}) {
        std::vector<double> c(m), r(m);
        for (int i = 0; i < m; i++) {
            c[i] = u(rng);
            r[i] = u(rng) - 0.25;
        }
        // Dense copy of the system, solved independently.
        std::vector<std::vector<double>> A(m, std::vector<double>(m + 1, 0.0));
        for (int i = 0; i < m; i++) {
            A[i][i] = 1.0;
            if (i + 1 < m) A[i][i + 1] = c[i];
            // The off-diagonal entries of an inner row sum to 0.5 against a diagonal of 1, so the
            // elimination below needs no pivoting.
            if (i > 0) A[i][i - 1] = 0.5 - c[i];
            A[i][m] = r[i];
        }
        for (int k = 0; k < m; k++)
            for (int i = k + 1; i < m; i++) {
                const double f = A[i][k] / A[k][k];
                for (int j = k; j <= m; j++) A[i][j] -= f * A[k][j];
            }
        std::vector<double> x(m);
        for (int i = m - 1; i >= 0; i--) {
            double sum = A[i][m];
            for (int j = i + 1; j < m; j++) sum -= A[i][j] * x[j];
            x[i] = sum / A[i][i];
        }
        // The solution overwrites r, which is why the dense copy takes the right-hand side
        // beforehand.
        ASSERT_EQ(tridiagonal_solve(m, c.data(), r.data()), 0);
        for (int i = 0; i < m; i++) EXPECT_NEAR(r[i], x[i], 1e-14) << m << " " << i;
    }
}

}  // namespace
