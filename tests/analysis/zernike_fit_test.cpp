// The Zernike fit on synthetic wavefronts laid over the spot's pupil grid, whose coefficients
// follow from the polynomials themselves, and on the spherical mirror against an
// independent exact trace and least-squares fit of the same grid.
#include "tests/analysis/spot_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/zernike_fit.h"
#include "lens/surface_record.h"

namespace {

struct printed_fit {
    std::vector<double> c;
    double rms = -1.0, residual = -1.0;
};

double word_value(const std::string& w) { return std::atof(w.c_str()); }  // "--" is 0

printed_fit parse_fit(const std::string& text)
{
    printed_fit f;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string first, second;
        words >> first >> second;
        if (!second.empty() && second[0] == 'Z') f.c.push_back(word_value(first));
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        if (line.find("RMS of the fitted") != std::string::npos)
            f.rms = std::atof(line.c_str() + colon + 1);
        if (line.find("RMS of the residual") != std::string::npos)
            f.residual = std::atof(line.c_str() + colon + 1);
    }
    return f;
}

class ZernikeTest : public SpotTest {
protected:
    // The mirror's spot with every path difference replaced by w(a, b) in lens units, on the
    // fractional pupil coordinates of the grid (a = y, b = x); opdw off so that the
    // coefficients come out in lens units.
    static void synthetic(const std::function<double(double, double)>& w)
    {
        mirror();
        ASSERT_EQ(run1("spd"), 0) << message_buffer_text();
        lens.opdw = 0;
        for (int i = 0; i < spot.ray_count; ++i) {
            spot_ray_record& r = spot.rays[i];
            const double a = r.grid_y * spot.grid_unit, b = r.grid_x * spot.grid_unit;
            r.sphere_y = a;
            r.sphere_x = b;
            r.sphere_z = 0.0;
            r.opd = w(a, b);
        }
    }
    static printed_fit fit(const char* line)
    {
        entry_lines().clear();
        EXPECT_EQ(run1(line), 0) << line << message_buffer_text();
        return parse_fit(all_lines());
    }
};

}  // namespace

// Pure defocus A (2 rho^2 - 1) is term 3 alone; its rms over the disc is A / sqrt(3).
TEST_F(ZernikeTest, DefocusIsTermThree)
{
    const double A = 0.37;
    synthetic([&](double a, double b) { return A * (2.0 * (a * a + b * b) - 1.0); });
    zernike_sums sums(37);
    std::vector<double> z(38);
    for (int i = 0; i < spot.ray_count; ++i) {
        const spot_ray_record& r = spot.rays[i];
        for (const double side : {1.0, -1.0}) {
            zernike_terms(r.sphere_y, side * r.sphere_x, 36, z.data());
            sums.add(z.data(), r.opd);
        }
    }
    const zernike_result f = zernike_solve(sums);
    ASSERT_EQ(f.c.size(), 37u);
    EXPECT_EQ(f.zero_pivots, 0);
    for (int i = 0; i < 37; ++i) EXPECT_NEAR(f.c[i], i == 3 ? A : 0.0, 1e-12) << i;
    EXPECT_NEAR(zernike_fitted_rms(f.c), A / std::sqrt(3.0), 1e-12);
    EXPECT_NEAR(f.residual, 0.0, 1e-7);
}

// rho^4 = 1/3 + Z3 / 2 + Z8 / 6; the fitted rms is sqrt(1/12 + 1/180) = sqrt(4/45). The
// order request decides how many coefficients are printed.
TEST_F(ZernikeTest, RhoToTheFourthThroughTheCommand)
{
    synthetic([](double a, double b) { return std::pow(a * a + b * b, 2); });
    for (const char* line : {"zfit 12 0 0 0 0 8", "zfit 12 0 0 0 0 0"}) {
        const printed_fit f = fit(line);
        ASSERT_EQ(f.c.size(), std::string(line).back() == '8' ? 9u : 37u) << line;
        EXPECT_NEAR(f.c[0], 1.0 / 3.0, 1e-6) << line;
        EXPECT_NEAR(f.c[3], 0.5, 1e-6) << line;
        EXPECT_NEAR(f.c[8], 1.0 / 6.0, 1e-6) << line;
        for (size_t i = 1; i < f.c.size(); ++i) {
            if (i == 3 || i == 8) continue;
            EXPECT_EQ(f.c[i], 0.0) << line << " term " << i;
        }
        EXPECT_NEAR(f.rms, std::sqrt(4.0 / 45.0), 1e-6) << line;
        EXPECT_NEAR(f.residual, 0.0, 1e-9) << line;
    }
}

// A tilt along y is term 1; with zrxr the axes exchange and it becomes term 2.
TEST_F(ZernikeTest, ExchangedAxesSwapTheTilts)
{
    synthetic([](double a, double) { return 0.25 * a; });
    const printed_fit plain = fit("zfit 12 0 0 0 0 8");
    ASSERT_EQ(plain.c.size(), 9u);
    EXPECT_NEAR(plain.c[1], 0.25, 1e-9);
    EXPECT_EQ(plain.c[2], 0.0);
    lens.zrxr = 1;
    const printed_fit swapped = fit("zfit 12 0 0 0 0 8");
    ASSERT_EQ(swapped.c.size(), 9u);
    EXPECT_EQ(swapped.c[1], 0.0);
    EXPECT_NEAR(swapped.c[2], 0.25, 1e-9);
}

// The half pupil with its mirror images gives the coefficients of the full pupil traced.
TEST_F(ZernikeTest, HalfPupilEqualsFullPupil)
{
    synthetic([](double a, double b) {
        const double r2 = a * a + b * b;
        return 0.3 * a + 0.1 * (3.0 * r2 - 2.0) * a + 0.05 * (a * a - b * b) + 0.2 * r2 * r2;
    });
    const printed_fit half = fit("zfit 12 0 0 0 0 0");
    const int n = spot.ray_count;
    ASSERT_LE(2 * n, spot.capacity);
    for (int i = 0; i < n; ++i) {
        spot_ray_record& m = spot.rays[n + i];
        m = spot.rays[i];
        m.sphere_x = -m.sphere_x;
        m.grid_x = -m.grid_x;
    }
    spot.ray_count = 2 * n;
    spot.rays_per_wavelength[0] = 2 * n;
    spot.symmetric = 0;
    const printed_fit full = fit("zfit 12 0 0 0 0 0");
    ASSERT_EQ(half.c.size(), 37u);
    ASSERT_EQ(full.c.size(), 37u);
    for (size_t i = 0; i < 37; ++i) EXPECT_NEAR(half.c[i], full.c[i], 1e-6) << i;
    EXPECT_NEAR(half.rms, full.rms, 1e-6);
}

// The mirror at its paraxial focus, in waves. Independent values: an exact trace of the
// 17.03-division grid and a least-squares fit on it done apart from the program.
TEST_F(ZernikeTest, SphericalMirrorEndToEnd)
{
    mirror();
    ASSERT_EQ(run1("spd"), 0) << message_buffer_text();
    const printed_fit low = fit("zfit 13 0 0 0 0 8");
    ASSERT_EQ(low.c.size(), 9u);
    EXPECT_NEAR(low.c[0], 0.883424, 1e-5);
    EXPECT_NEAR(low.c[3], 1.326924, 1e-5);
    EXPECT_NEAR(low.c[8], 0.444777, 1e-5);
    EXPECT_NEAR(low.rms, 0.791501, 1e-5);
    EXPECT_NEAR(low.residual, 4.87e-4, 1e-5);
    const printed_fit all = fit("zfit 13 0 0 0 0 0");
    ASSERT_EQ(all.c.size(), 37u);
    EXPECT_NEAR(all.c[8], 0.444599, 1e-5);
    EXPECT_NEAR(all.c[15], 0.001166, 1e-5);
    EXPECT_LT(all.residual, 1e-6);
    // One wavelength: the polychromatic fit is the same fit.
    const printed_fit poly = fit("zfitp 13 0 0 0 8");
    ASSERT_EQ(poly.c.size(), 9u);
    for (size_t i = 0; i < 9; ++i) EXPECT_NEAR(poly.c[i], low.c[i], 1e-9) << i;
}

TEST_F(ZernikeTest, OrderRequestsAndDegenerateFits)
{
    EXPECT_EQ(zernike_fit_size(-1), -1);
    EXPECT_EQ(zernike_fit_size(37), -1);
    const int sizes[][2] = {{0, 37}, {1, 3},   {2, 3},   {3, 4},   {4, 9},   {8, 9},
                            {9, 16}, {15, 16}, {16, 25}, {24, 25}, {25, 37}, {36, 37}};
    for (const auto& s : sizes) EXPECT_EQ(zernike_fit_size(s[0]), s[1]) << s[0];

    mirror();
    ASSERT_EQ(run1("spd"), 0) << message_buffer_text();
    entry_errors().clear();
    EXPECT_NE(run1("zfit 13 0 0 0 0 37"), 0);
    ASSERT_EQ(entry_errors().size(), 1u);
    EXPECT_NE(entry_errors()[0].find("0 to 36"), std::string::npos) << entry_errors()[0];
    entry_errors().clear();
    EXPECT_NE(run1("zfit 13 2"), 0);  // a wavelength without rays
    EXPECT_NE(entry_errors().at(0).find("Wavelength 2 holds no ray"), std::string::npos);

    // Four rays (two traced, mirrored) cannot carry 36 terms: those they cannot tell apart
    // are given 0 with a note, and nothing is undefined.
    ASSERT_EQ(run1("spd 0 0 3"), 0) << message_buffer_text();
    entry_lines().clear();
    ASSERT_EQ(run1("zfit 12 0 0 0 0 0"), 0) << message_buffer_text();
    const std::string text = all_lines();
    EXPECT_NE(text.find("cannot be told apart"), std::string::npos) << text;
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;
    EXPECT_EQ(text.find("inf"), std::string::npos) << text;
}

// A wavelength without rays has nothing to fit: the polychromatic fit is that of the other.
TEST_F(ZernikeTest, PolychromaticFitSkipsWavelengthsWithoutRays)
{
    ASSERT_EQ(run({"wv 0.58756 0.5", "ebr 50", "nxt", "rd -1000", "rfl", "py 0", "nxt"}), 0)
        << message_buffer_text();
    ASSERT_EQ(run1("spd 1"), 0) << message_buffer_text();
    spot.ray_count -= spot.rays_per_wavelength[1];
    spot.rays_per_wavelength[1] = 0;
    const printed_fit one = fit("zfit 12 1 0 0 0 8");
    const printed_fit all = fit("zfitp 12 0 0 0 8");
    ASSERT_EQ(one.c.size(), 9u);
    ASSERT_EQ(all.c.size(), 9u);
    for (size_t i = 0; i < 9; ++i) EXPECT_NEAR(all.c[i], one.c[i], 1e-9) << i;
    EXPECT_NEAR(all.rms, one.rms, 1e-9);
    EXPECT_EQ(all_lines().find("nan"), std::string::npos) << all_lines();
}

// The sums taken a block of rows at a time (the upper triangle, eight sums at once) are those of
// the plain loop over every pair of slots, sample after sample: the coefficients agree to
// 1e-12 of the largest, for every fit size.
TEST(ZernikeSums, BlocksOfRowsEqualThePlainSums)
{
    for (const int n : {3, 9, 16, 25, 37}) {
        zernike_sums blocked(n), plain(n);
        std::vector<double> rows;
        int count = 0;
        unsigned seed = 12345;
        auto uniform = [&] {
            seed = seed * 1103515245u + 12345u;
            return static_cast<double>((seed >> 8) & 0xFFFF) / 65535.0 * 2.0 - 1.0;
        };
        for (int k = 0; k < 1000; ++k) {
            const double a = uniform(), b = uniform();
            if (a * a + b * b > 1.0) continue;
            std::vector<double> z(static_cast<size_t>(blocked.stride), 0.0);
            zernike_terms(a, b, n - 1, z.data());
            z[static_cast<size_t>(n)] = 0.3 * a - 0.2 * b * b * b + 0.05 * (a * a + b * b);
            rows.insert(rows.end(), z.begin(), z.end());
            ++count;
            plain.samples += 1.0;
            for (int i = 1; i <= n; ++i) {
                plain.s[static_cast<size_t>(i)] += z[static_cast<size_t>(i)];
                for (int j = i; j <= n; ++j)
                    plain.m[static_cast<size_t>(i * plain.stride + j)] +=
                        z[static_cast<size_t>(i)] * z[static_cast<size_t>(j)];
            }
        }
        // blocks of uneven sizes, and one row alone
        int done = 0;
        for (const int size : {1, 64, 7, 200}) {
            const int take = std::min(size, count - done);
            blocked.add_rows(rows.data() + static_cast<size_t>(done) * blocked.stride, take,
                             blocked.stride);
            done += take;
        }
        blocked.add_rows(rows.data() + static_cast<size_t>(done) * blocked.stride, count - done,
                         blocked.stride);
        const zernike_result want = zernike_solve(plain), got = zernike_solve(blocked);
        double largest = 0.0;
        for (double c : want.c) largest = std::max(largest, std::fabs(c));
        ASSERT_EQ(got.c.size(), want.c.size());
        for (size_t i = 0; i < want.c.size(); ++i)
            EXPECT_NEAR(got.c[i], want.c[i], 1e-12 * largest) << n << " " << i;
        EXPECT_NEAR(got.residual, want.residual, 1e-12 * largest) << n;
    }
}
