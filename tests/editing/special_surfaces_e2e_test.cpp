// Special surfaces typed into the built program, traced through the extension libraries it
// ships (a user ray trace and a user diffractive phase), checked against the built-in
// surfaces and closed forms.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class TypedLens : public ProgramRun {
protected:
    // The numbers of the ray listing line of surface s (the last one printed); the listing
    // prints a zero as "--".
    std::vector<double> ray_line(int s, size_t skip = 0) const
    {
        std::vector<double> v;
        std::istringstream in(out);
        size_t seen = 0;
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string w;
            words >> w;
            if (w != std::to_string(s)) continue;
            if (seen++ < skip) continue;
            v.clear();
            for (std::string x; words >> x;)
                v.push_back(x == "--" ? 0.0 : std::strtod(x.c_str(), nullptr));
        }
        return v;
    }
    // The numbers of the "Value:" lines (the program writes them to its error stream), in
    // order.
    std::vector<double> values() const
    {
        std::vector<double> v;
        std::istringstream in(err);
        for (std::string line; std::getline(in, line);) {
            const size_t at = line.find("Value: ");
            if (at != std::string::npos) v.push_back(std::strtod(line.c_str() + at + 7, nullptr));
        }
        return v;
    }
};

// Surface 1: a conic of radius 20 with a fourth-order term, traced either as the built-in
// asphere or by the user ray trace of the library, which reads the same coefficients.
std::string conic(const std::string& extra)
{
    return "ebr 4\nnxt\nrd 20\ncc -1\nad 1e-5\n" + extra +
           "th 10\ngla N-BK7\nnxt\nrd -50\nth 30\nnxt\n";
}

}  // namespace

TEST_F(TypedLens, UserRayTraceLibraryMatchesTheBuiltInAsphere)
{
    const std::string rays = "trace_ray 0 0 0 0 1 0\n";
    ASSERT_EQ(run(conic("") + rays), 0) << err;
    const std::vector<double> built_in = ray_line(3);
    ASSERT_GE(built_in.size(), 6u) << out << err;
    const std::string user = conic("usr 0\nunm \"utrace[traceext]\"\n");
    ASSERT_EQ(run(user + rays), 0) << err;
    EXPECT_EQ(err.find("cannot"), std::string::npos) << err;
    const std::vector<double> traced = ray_line(3);
    ASSERT_EQ(traced.size(), built_in.size()) << out << err;
    // Equal to the listing's last digit.
    for (size_t k = 0; k < traced.size(); ++k) EXPECT_NEAR(traced[k], built_in[k], 1e-9) << out;
    // The marginal ray is bent: the surface is not traced as a plane.
    EXPECT_GT(std::fabs(built_in[0]), 1e-3);
    // The name goes to the library loader: a library that does not exist is reported.
    ASSERT_EQ(run(conic("usr 0\nunm \"utrace[nosuchlib]\"\n")), 0) << err;
    EXPECT_NE((out + err).find("cannot be bound"), std::string::npos) << out << err;
}

// The on-axis hologram phase of the library images the point 50 before the surface onto the
// point 80 behind it: every ray from the object point meets the axis at the image.
TEST_F(TypedLens, UserPhaseLibraryImagesItsPointPair)
{
    const std::string lens =
        "th 50\nebr 5\nnxt\ndoe udf 2\nudn \"onax_hoe[diffrext]\"\nudf0 -50\nudf1 80\n"
        "th 80\nnxt\n";
    for (const char* ray : {"trace_ray 0 0 0 0 1 0\n", "trace_ray 0 0 0 0 0.5 0\n"}) {
        ASSERT_EQ(run(lens + ray), 0) << err;
        const std::vector<double> image = ray_line(2);
        ASSERT_GE(image.size(), 1u) << out << err;
        ASSERT_GE(image.size(), 4u) << out << err;
        // Y on the axis to the listing's six decimals, reached by a bent ray.
        EXPECT_NEAR(image[0], 0.0, 1e-6) << ray << out;
        EXPECT_GT(std::fabs(image[3]), 1.0) << ray << out;
    }
}

// A library name that could reach outside the library folders is refused before anything
// is opened, and the record keeps no name.
TEST_F(TypedLens, LibraryPathsAreRefused)
{
    ASSERT_EQ(run("nxt\nusr 2\nunm \"x[../evil]\"\nunm \"x[/abs/evil]\"\nnxt\n"), 0) << err;
    EXPECT_NE((out + err).find("may not hold a path"), std::string::npos) << out << err;
}

// A grating of 600 lines per mm at normal incidence, 0.5876 um: the direction sine after it is
// order x wavelength x frequency / n'; the third order has no real direction.
TEST_F(TypedLens, GratingDiffractsIntoItsOrders)
{
    struct {
        int order;
        const char* medium;
        double sine;  // L' = m lambda / (d n')
    } const cases[] = {{1, "", 0.35256}, {2, "", 0.70512}, {1, "gla X 1.5168\n", 0.232437}};
    for (const auto& c : cases) {
        const std::string lens = "wv 0.5876\nnxt\ngsp 0.0016666666666666667\ngor " +
                                 std::to_string(c.order) + "\nth 10\n" + c.medium +
                                 "nxt\ntrace_ray 0 0 0 0 0 0\n";
        ASSERT_EQ(run(lens), 0) << err;
        const std::vector<double> image = ray_line(2);
        ASSERT_GE(image.size(), 4u) << out << err;
        EXPECT_NEAR(std::sin(image[3] * M_PI / 180.0), c.sine, 1e-6) << c.order << out;
        // The height 10 behind the grating: 10 tan of the angle (the least field angle of a
        // zero field, 1e-6 rad, moves it by a few 1e-6).
        EXPECT_NEAR(image[0], 10.0 * std::tan(std::asin(c.sine)), 1e-5) << out;
    }
    ASSERT_EQ(run("wv 0.5876\nnxt\ngsp 0.0016666666666666667\ngor 3\nth 10\nnxt\n"
                  "trace_ray 0 0 0 0 0 0\n"),
              0)
        << err;
    EXPECT_TRUE(ray_line(2).empty()) << out;
    EXPECT_NE((out + err).find("Error in trace_ray"), std::string::npos) << out << err;
}

// A diffractive surface of path -0.005 r^2 (DF1) designed for 0.5876 um focuses at
// f = 1 / (2 x 0.005) = 100 at its design wavelength and at 100 x 0.5876 / 0.4861 = 120.880 at
// 0.4861 um. A ray at height h = 0.01 leaves with the direction sine 0.01 h (lambda / dwv).
TEST_F(TypedLens, DiffractiveSurfaceFocusesByItsPhase)
{
    struct {
        double wavelength, thickness;
    } const cases[] = {{0.5876, 100.0}, {0.4861, 120.880}, {0.4861, 100.0}};
    for (const auto& c : cases) {
        std::ostringstream lens;
        lens << "wv " << c.wavelength << "\nebr 1\nnxt\ndoe dfr 4\ndf1 -0.005\ndwv 0.5876\nth "
             << c.thickness << "\nnxt\ntrace_ray 0 0 0 0 0.01 0\n";
        ASSERT_EQ(run(lens.str()), 0) << err;
        const std::vector<double> image = ray_line(2);
        ASSERT_GE(image.size(), 1u) << out << err;
        const double sine = 0.01 * 0.01 * c.wavelength / 0.5876;
        const double expected = 0.01 - c.thickness * std::tan(std::asin(sine));
        EXPECT_NEAR(image[0], expected, 1e-6) << c.wavelength << " " << c.thickness << out;
    }
}

// The even radial phase holds even orders only: an odd order is kept as the even order below
// it, and the console says so.
TEST_F(TypedLens, OddRadialPhaseOrderIsReportedAsTheEvenOrderKept)
{
    ASSERT_EQ(run("nxt\ndoe dfr 3\ndoe dfr 5\ndoe dfr 4\ndoe dfx 3\n"), 0) << err;
    EXPECT_NE(out.find("the order 3 was taken as 2."), std::string::npos) << out;
    EXPECT_NE(out.find("the order 5 was taken as 4."), std::string::npos) << out;
    EXPECT_EQ(out.find("the order 4 was taken"), std::string::npos) << out;
    EXPECT_EQ(out.find("the order 3 was taken as 2.", out.find("DOE DFX")), std::string::npos)
        << out;
}

// A ruled sphere (radius 20, 600 lines/mm into glass 1.5168) and a diffractive surface of
// the same phase, y dwv / gsp, bend a ray off both meridians alike: the ray along the axis at
// x = y = 8 leaves with L, K, M = 0.074613, -0.157824, 0.984644 and meets the plane 50 behind
// at Y, X = 11.523042, 0.547968 (n' Kt' = n Kt + (lambda / gsp) (y - (y.N) N) solved apart).
TEST_F(TypedLens, RuledSphereTracesTheRayOfTheDiffractiveSurfaceOfItsPhase)
{
    const std::string rulings = "gsp 0.0016666666666666668\ngor 1\n";
    const std::string phase = "doe dfx 3\ndf2 0.35255999999999998\ndwv 0.5876\ndor 1\n";
    std::string listing[2];
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(run("wv 0.5876\nth 10\nebr 10\nnxt\nrd 20\n" + (k ? phase : rulings) +
                      "th 50\ngla X 1.5168\nnxt\ntrace_ray_start 1 0 8 8 0 0 0 1 1 1 2 1\n"),
                  0)
            << err;
        listing[k] = out.substr(out.find("Ray trace from a start point"));
    }
    std::istringstream in(listing[0]);
    std::vector<double> numbers;
    for (std::string w; in >> w;)
        if (char* end; std::strtod(w.c_str(), &end), *end == '\0' && w != "--")
            numbers.push_back(std::strtod(w.c_str(), nullptr));
    const double expected[] = {0.074613, -0.157824, 0.984644, 11.523042, 0.547968};
    for (double v : expected) {
        bool listed = false;
        for (double n : numbers) listed = listed || std::fabs(n - v) < 5e-7;
        EXPECT_TRUE(listed) << v << "\n" << listing[0];
    }
    EXPECT_EQ(listing[0], listing[1]);
}

// Transmittances and the extra glass read back through their variables; the extra glass
// given with two indices on a lens of three wavelengths takes the third from the surface's
// own medium (N-BK7 at C, 0.65627 um: 1.514322).
TEST_F(TypedLens, MediaDataReadBackByName)
{
    const std::string input =
        "nxt\nrd 50\nth 5\ngla N-BK7\ntn5 0.99 0.98 0.97\nnxt\nrd -50\npy 0\nnxt\n"
        "first_order 0 1 1 1\ngle_s 1 X 1.6 1.61\n"
        "itn[1][1]\nitn[1][2]\nitn[1][3]\nrne[1][1]\nrne[1][2]\nrne[1][3]\n";
    ASSERT_EQ(run(input), 0) << err;
    const std::vector<double> v = values();
    ASSERT_EQ(v.size(), 6u) << out << err;
    const double expected[] = {0.99, 0.98, 0.97, 1.6, 1.61};
    for (size_t k = 0; k < 5; ++k) EXPECT_EQ(v[k], expected[k]) << k;
    EXPECT_NEAR(v[5], 1.514322, 1e-6) << out;
}
