// The paraxial values the status bar shows, for the singlet of the paraxial tests, against the
// thick-lens formulas and the stop imaged through the second surface.
#include <cmath>

#include "paraxial/status_values.h"
#include "paraxial_fixture.h"

namespace {

TEST_F(ParaxialTest, StatusValuesOfTheSingletMatchTheThickLensFormulas)
{
    // the singlet with a field of 0.1 radians
    build()
        .wavelengths(1)
        .beam_radius(10.0)
        .aperture_kind(0)
        .object_at_infinity()
        .field_angle(0.1)
        .surfaces({
            {.radius = 50.0, .th = 5.0, .n = 1.5, .stop = true},
            {.radius = -50.0, .th = 40.0, .marginal_height = 0.0},
        });
    update();
    ASSERT_EQ(lens.ang, 0.1);
    const double n = 1.5, c1 = 0.02, c2 = -0.02, d = 5.0;
    const double power = (n - 1.0) * (c1 - c2) + (n - 1.0) * (n - 1.0) * d * c1 * c2 / n;
    // the stop at surface 1 seen through surface 2: n'/l' = n/l + (n' - n) c2, l = -d
    const double exit_l = 1.0 / (n / -d + (1.0 - n) * c2);  // -3.44828
    const double exit_m = n * exit_l / -d;                  // 1.03448
    const struct {
        int kind;
        double value, tolerance;
    } cases[] = {
        {13, 1.0 / power, 1e-9},            // focal length 50.8475
        {13, 50.8475, 1e-4},                //
        {14, 0.5 / (10.0 * power), 1e-9},   // F-number 2.5424
        {14, 2.5424, 1e-4},                 //
        {15, 10.0 * power, 1e-12},          // numerical aperture 0.19667
        {16, 0.0, 1e-12},                   // an infinite conjugate
        {18, std::tan(0.1) / power, 1e-9},  // f tan(w)
        {19, -75.0, 1e-9},                  // 1 / (n f) summed
        {20, 10.0 * std::tan(0.1), 1e-9},   // |n y ubar| at the pupil
        {25, 10.0, 1e-12},                  // the stop is surface 1
        {26, 0.0, 1e-12},
        {27, 10.0 * exit_m, 1e-6},  // 10.3448
        {28, exit_l, 1e-6},         // -3.4483
    };
    for (const auto& c : cases) {
        double v = 0;
        ASSERT_TRUE(paraxial_status_value(c.kind, &v)) << c.kind;
        EXPECT_NEAR(c.kind == 20 ? std::fabs(v) : v, c.value, c.tolerance) << c.kind;
    }
    EXPECT_EQ(paraxial_status_last_surface(), 2);
    double v = 0;
    EXPECT_FALSE(paraxial_status_value(21, &v));
    EXPECT_FALSE(paraxial_status_value(12, &v));
}

}  // namespace
