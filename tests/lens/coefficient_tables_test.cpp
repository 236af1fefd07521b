// The Zernike tables against the polynomials generated from the radial formula, the
// conversions against direct evaluation, and the expansion of user coefficients.
#include <cmath>
#include <map>
#include <random>

#include "lens/coefficient_tables.h"
#include "lens_test_support.h"

namespace {

// n is the radial degree and m the angular order; n - m is even and not negative, which the
// halvings below rely on. Terms with m = 0 have no sine partner.
struct FringeTerm {
    int n, m;
    bool sine;
};

// The fringe numbering: (n, m) and cos/sin of terms 1 .. 37.
const FringeTerm fringe_terms[37] = {
    {0, 0, false}, {1, 1, false}, {1, 1, true},  {2, 0, false}, {2, 2, false}, {2, 2, true},
    {3, 1, false}, {3, 1, true},  {4, 0, false}, {3, 3, false}, {3, 3, true},  {4, 2, false},
    {4, 2, true},  {5, 1, false}, {5, 1, true},  {6, 0, false}, {4, 4, false}, {4, 4, true},
    {5, 3, false}, {5, 3, true},  {6, 2, false}, {6, 2, true},  {7, 1, false}, {7, 1, true},
    {8, 0, false}, {5, 5, false}, {5, 5, true},  {6, 4, false}, {6, 4, true},  {7, 3, false},
    {7, 3, true},  {8, 2, false}, {8, 2, true},  {9, 1, false}, {9, 1, true},  {10, 0, false},
    {12, 0, false}};

double fact(int n) { return std::tgamma(n + 1.0); }
// After step i, r equals C(n-k+i, i), a whole number, so the integer division leaves no remainder.
// C(5, 2) runs 1 * 4 / 1 = 4, then 4 * 5 / 2 = 10.
long long choose(int n, int k)
{
    long long r = 1;
    for (int i = 1; i <= k; i++) r = r * (n - k + i) / i;
    return r;
}

// Coefficient of rho^(n-2s) in R_n^m.
double radial_coefficient(int n, int m, int s)
{
    // Needs s <= (n - m) / 2, or a factorial gets a negative argument. R_4^0 gives 24/4 = 6, -6/1
    // = -6 and 2/2 = 1, that is 6 rho^4 - 6 rho^2 + 1.
    return ((s % 2) ? -1.0 : 1.0) * fact(n - s) /
           (fact(s) * fact((n + m) / 2 - s) * fact((n - m) / 2 - s));
}

// The exponents fall from n to m, so none is negative. At rho = 0 std::pow(0, 0) is 1, which keeps
// the constant term of m = 0.
double radial(int n, int m, double rho)
{
    double r = 0.0;
    for (int s = 0; s <= (n - m) / 2; s++)
        r += radial_coefficient(n, m, s) * std::pow(rho, n - 2 * s);
    return r;
}

// Monomials are ordered by total degree, then by rising y power: 1, x, y, x^2, xy, y^2. The
// d(d+1)/2 monomials of lower degree come first, so x^5 y has index 21 + 1 = 22.
int monomial(int xpow, int ypow)
{
    const int d = xpow + ypow;
    return d * (d + 1) / 2 + ypow;
}

// Expands a fringe term into {monomial index: factor}: R_n^m / rho^m times the real or
// imaginary part of (x + iy)^m, with (x^2 + y^2) powers multiplied out.
std::map<int, long long> expand_term(const FringeTerm& t, bool exchange)
{
    // The map keeps the indices in rising order, the order in which the table test walks the rows
    // of a term. Whole-number factors make cancelled terms exactly zero.
    std::map<int, long long> poly;
    for (int k = 0; k <= t.m; k++) {
        const int ik = k % 4;  // i^k
        long long part = 0;
        if (!t.sine) part = ik == 0 ? 1 : ik == 2 ? -1 : 0;
        else part = ik == 1 ? 1 : ik == 3 ? -1 : 0;
        if (part == 0) continue;
        for (int s = 0; s <= (t.n - t.m) / 2; s++) {
            // The radial coefficients are whole numbers; rounding removes any error left by the
            // gamma function.
            const long long c = std::llround(radial_coefficient(t.n, t.m, s));
            // Dividing by rho^m leaves rho^(2p), which is (x^2 + y^2)^p.
            const int p = (t.n - t.m) / 2 - s;
            for (int j = 0; j <= p; j++) {
                // x^(m-k) y^k from the angular part times x^(2(p-j)) y^(2j) from the radial part;
                // the total degree is n - 2s.
                int xp = t.m - k + 2 * (p - j), yp = k + 2 * j;
                if (exchange) std::swap(xp, yp);
                // Different k and j can reach the same monomial, so the factors add up. For n = 4,
                // m = 2, cosine, x^2 y^2 is reached once with +1 and once with -1.
                poly[monomial(xp, yp)] += c * choose(t.m, k) * part * choose(p, j);
            }
        }
    }
    // Cancelled monomials have no row in the tables. In that example x^4, y^4, x^2 and y^2 remain,
    // hence the expected count 4 of term 12.
    for (auto it = poly.begin(); it != poly.end();)
        it = it->second == 0 ? poly.erase(it) : std::next(it);
    return poly;
}

// Walks the coefficients in the order of monomial(), with q as the y power. The size is tested in
// both loops, so a vector ending inside a degree block is not read past.
double eval_poly(const std::vector<double>& coefs, double x, double y)
{
    double sum = 0.0;
    int i = 0;
    for (int d = 0; i < static_cast<int>(coefs.size()); d++)
        for (int q = 0; q <= d && i < static_cast<int>(coefs.size()); q++, i++)
            sum += coefs[i] * std::pow(x, d - q) * std::pow(y, q);
    return sum;
}

TEST(ZernikeTables, FringeTablesMatchThePolynomials)
{
    // Nonzero monomials per term. Term 9, 6 rho^4 - 6 rho^2 + 1, has 3 + 2 + 1 = 6. The counts add
    // up to 254, which must equal fringe_zernike_entries.
    const int expected_counts[37] = {1, 1, 1,  3, 2, 1,  3,  3,  6,  2,  2,  4,  3,
                                     6, 6, 10, 3, 2, 5,  5,  8,  6,  10, 10, 15, 3,
                                     3, 7, 4,  9, 9, 12, 10, 15, 15, 21, 28};
    for (int form = 0; form < 2; form++) {
        const fringe_zernike_entry* table =
            form == 0 ? fringe_zernike_table_x : fringe_zernike_table_y;
        int at = 0;
        for (int t = 0; t < 37; t++) {
            SCOPED_TRACE(testing::Message() << "form " << form << " term " << t + 1);
            const auto poly = expand_term(fringe_terms[t], form == 1);
            EXPECT_EQ(static_cast<int>(poly.size()), expected_counts[t]);
            for (const auto& [index, factor] : poly) {
                // Fatal on purpose: the lines below would otherwise read beyond the table.
                ASSERT_LT(at, fringe_zernike_entries);
                EXPECT_EQ(table[at].term, t);
                EXPECT_EQ(table[at].monomial, index);
                EXPECT_EQ(table[at].factor, factor);
                at++;
            }
        }
        // Finds surplus rows at the end of the table, which the walk above would not visit.
        EXPECT_EQ(at, fringe_zernike_entries);
    }
}

TEST(ZernikeTables, RadialTableMatchesTheFormula)
{
    // Rows run by order and then by power, where power k stands for rho^(2k). Order 2 gives 1,
    // -C(3,2) C(2,1) = -6 and C(4,4) C(4,2) = 6. The products stay below 2^53, so the cast to
    // double is exact.
    int at = 0;
    for (int n = 0; n <= 20; n++)
        for (int k = 0; k <= n; k++, at++) {
            // (-1)^(n-k) (n+k)! / (k!^2 (n-k)!) = (-1)^(n-k) C(n+k, 2k) C(2k, k), exactly.
            const double expected = ((n - k) % 2 ? -1.0 : 1.0) *
                                    static_cast<double>(choose(n + k, 2 * k) * choose(2 * k, k));
            EXPECT_EQ(radial_zernike_table[at].order, n);
            EXPECT_EQ(radial_zernike_table[at].power, k);
            EXPECT_DOUBLE_EQ(radial_zernike_table[at].coefficient, expected) << n << " " << k;
        }
    EXPECT_EQ(at, radial_zernike_entries);
}

TEST(ZernikeTables, FringeWorkingCountsCoverWholeDegreeBlocks)
{
    for (int n = 0; n <= 36; n++) {
        int top = 0;
        for (int t = 0; t <= n; t++) top = std::max(top, fringe_terms[t].n);
        // The function returns the last working index, hence the + 1. For n = 3 the highest degree
        // is 2, so 3 * 4 / 2 = 6 monomials are needed and the result is 5.
        EXPECT_EQ(fringe_term_count(n) + 1, (top + 1) * (top + 2) / 2) << n;
    }
}

TEST(ZernikeConversion, MatchesDirectEvaluationAtRandomPoints)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int N : {0, 1, 2, 4, 7, 10}) {
        // The same number counts the (n, m) terms up to degree N and the monomials up to that
        // degree, so both vectors have equal length.
        const int T = (N + 1) * (N + 2) / 2;
        std::vector<double> in(T), out(T);
        for (double& c : in) c = u(rng);
        ASSERT_EQ(zernike_to_xy_poly(N, in.data(), out.data()), 0);
        for (int trial = 0; trial < 50; trial++) {
            // The square root spreads the points evenly over the area of the unit disc; without it
            // they would crowd at the centre.
            const double rho = std::sqrt(std::fabs(u(rng))), theta = 3.14159265358979 * u(rng);
            const double x = rho * std::cos(theta), y = rho * std::sin(theta);
            double direct = 0.0;
            for (int n = 0; n <= N; n++)
                for (int m = -n; m <= n; m += 2) {
                    const int am = std::abs(m);
                    // In this numbering negative m is the cosine term and positive m the sine
                    // term.
                    const double angular = m <= 0 ? std::cos(am * theta) : std::sin(am * theta);
                    // Within a degree m rises in steps of 2, so Z(2,-2), Z(2,0) and Z(2,2) sit at
                    // 3, 4 and 5.
                    direct += in[n * (n + 1) / 2 + (n + m) / 2] * radial(n, am, rho) * angular;
                }
            EXPECT_NEAR(eval_poly(out, x, y), direct, 1e-12 * std::max(1.0, std::fabs(direct)))
                << "N " << N;
        }
    }
}

TEST(ZernikeConversion, SecondOrderTerms)
{
    // Z(0,0), Z(1,-1), Z(1,1), Z(2,-2), Z(2,0), Z(2,2): 1; x; y; x^2 - y^2; -1 + 2x^2 + 2y^2; 2xy.
    const double expected[6][6] = {{1, 0, 0, 0, 0, 0},  {0, 1, 0, 0, 0, 0},  {0, 0, 1, 0, 0, 0},
                                   {0, 0, 0, 1, 0, -1}, {-1, 0, 0, 2, 0, 2}, {0, 0, 0, 0, 2, 0}};
    for (int z = 0; z < 6; z++) {
        double in[6] = {}, out[6];
        // A single unit coefficient makes the output one row of the conversion matrix, with
        // columns in monomial() order.
        in[z] = 1.0;
        ASSERT_EQ(zernike_to_xy_poly(2, in, out), 0);
        for (int i = 0; i < 6; i++) EXPECT_DOUBLE_EQ(out[i], expected[z][i]) << z << " " << i;
    }
}

TEST(ZernikeConversion, FringeTermsMatchDirectEvaluation)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // Term 37 has degree 12, and 13 * 14 / 2 = 91 monomials reach that degree.
    std::vector<double> in(37), out(91);
    for (double& c : in) c = u(rng);
    zernike_fringe_to_xy_poly(37, 91, in.data(), out.data());
    for (int trial = 0; trial < 50; trial++) {
        const double rho = std::sqrt(std::fabs(u(rng))), theta = 3.14159265358979 * u(rng);
        double direct = 0.0;
        for (int t = 0; t < 37; t++) {
            const FringeTerm& f = fringe_terms[t];
            direct += in[t] * radial(f.n, f.m, rho) *
                      (f.sine ? std::sin(f.m * theta) : std::cos(f.m * theta));
        }
        EXPECT_NEAR(eval_poly(out, rho * std::cos(theta), rho * std::sin(theta)), direct,
                    1e-10 * std::max(1.0, std::fabs(direct)));
    }
}

class CoefficientExpansion : public LensTest {};

TEST_F(CoefficientExpansion, FringeAsphereNormalisedByTheAperture)
{
    make_lens(2);
    surfaces[1].ap = 2.0;
    ASSERT_EQ(surface_make_asphere(1, 10, 3), 0);  // 4 user terms, 6 working
    asphere_record* a = surfaces[1].asphere;
    ASSERT_EQ(a->working_count, 6);
    a->user[3] = 1.0;  // Z4 = 2 rho^2 - 1
    asphere_coefficients_expand(a, 1);
    // With aperture 2, rho^2 is (x^2 + y^2) / 4; slots 3 and 5 hold x^2 and y^2.
    const double expected[6] = {-1, 0, 0, 2 / 4.0, 0, 2 / 4.0};
    for (int i = 0; i < 6; i++) EXPECT_DOUBLE_EQ(a->working[i], expected[i]) << i;
    EXPECT_EQ(a->refresh, 0);

    // Term 2 (rho cos) lands on y with the default form and on x with zrxr.
    a->user[3] = 0.0;
    a->user[1] = 1.0;
    asphere_coefficients_expand(a, 1);
    EXPECT_DOUBLE_EQ(a->working[2], 0.5);
    EXPECT_DOUBLE_EQ(a->working[1], 0.0);
    // The flag is read at expansion time, so the asphere need not be rebuilt. Slot 2 returning to
    // 0 shows that old working values are not kept.
    lens.zrxr = 1;
    asphere_coefficients_expand(a, 1);
    EXPECT_DOUBLE_EQ(a->working[1], 0.5);
    EXPECT_DOUBLE_EQ(a->working[2], 0.0);
}

TEST_F(CoefficientExpansion, Term33InTheXForm)
{
    make_lens(2);
    surfaces[1].ap = 1.0;
    lens.zrxr = 1;
    ASSERT_EQ(surface_make_asphere(1, 10, 32), 0);
    asphere_record* a = surfaces[1].asphere;
    a->user[32] = 1.0;
    asphere_coefficients_expand(a, 1);
    // 2xy (56 rho^6 - 105 rho^4 + 60 rho^2 - 10): the degree-6 block.
    EXPECT_DOUBLE_EQ(a->working[monomial(5, 1)], -210.0);
    EXPECT_DOUBLE_EQ(a->working[monomial(3, 3)], -420.0);
    EXPECT_DOUBLE_EQ(a->working[monomial(1, 5)], -210.0);
    EXPECT_DOUBLE_EQ(a->working[monomial(1, 1)], -20.0);
    EXPECT_DOUBLE_EQ(a->working[monomial(7, 1)], 112.0);
}

TEST_F(CoefficientExpansion, RadialZernikeAndZeroAperture)
{
    make_lens(2);
    surfaces[1].ap = 0.0;
    surfaces[1].aptyp = 0;
    ASSERT_EQ(surface_make_asphere(1, 9, 1), 0);
    asphere_record* a = surfaces[1].asphere;
    a->user[1] = 1.0;
    asphere_coefficients_expand(a, 1);
    EXPECT_EQ(surfaces[1].ap, 1.0);  // the aperture becomes a fixed radius 1
    EXPECT_EQ(surfaces[1].aptyp, 1);
    EXPECT_FALSE(reported_texts().empty());
    EXPECT_DOUBLE_EQ(a->working[0], -1.0);
    EXPECT_DOUBLE_EQ(a->working[1], 2.0);
    surfaces[1].ap = 3.0;
    asphere_coefficients_expand(a, 1);
    // The normalisation follows the new aperture on the next expansion: 2 rho^2 becomes 2 r^2 / 9.
    EXPECT_DOUBLE_EQ(a->working[1], 2.0 / 9.0);
}

TEST_F(CoefficientExpansion, PlainKindsCopyAndDiffractiveZernikeScalesByWavelength)
{
    make_lens(2);
    ASSERT_EQ(surface_make_asphere(1, 2, 2), 0);
    asphere_record* a = surfaces[1].asphere;
    for (int i = 0; i < a->user_count; i++) a->user[i] = 0.5 * i;
    asphere_coefficients_expand(a, 1);
    for (int i = 0; i < a->user_count; i++) EXPECT_EQ(a->working[i], 0.5 * i);

    surfaces[1].ap = 1.0;
    lens.uni = 10.0;  // centimetre lens units
    ASSERT_EQ(surface_make_diffractive(1, 4, 2), 0);
    diffractive_record* d = surfaces[1].diffractive;
    d->dwv = 0.5;
    d->user[1] = 1.0;
    diffractive_coefficients_expand(1);
    // The factor 1e-3 turns 0.5 into 0.5e-3, and dividing by uni gives 5e-5 lens units.
    // Coefficient 1 stands for 2 rho^2 - 1, hence -w and 2w below.
    const double w = 0.5e-3 / 10.0;
    EXPECT_DOUBLE_EQ(d->working[0], -w);
    EXPECT_DOUBLE_EQ(d->working[1], 2.0 * w);
    EXPECT_EQ(d->refresh, 0);
}

}  // namespace
