// Bare rays through a lens of plain surfaces take a short road that writes the trace state
// once at the end. Whatever the lens, that road must leave the state bit for bit as the full
// road leaves it; the full road runs whenever the aberration sums are wanted.
#include "paraxial_fixture.h"

namespace {

using PlainSequence = ParaxialTest;

// The 21 doubles stand first and without a break because expect_same_bits walks them from y. A new
// double belongs before the integers, and read_state, the name list and the loop count must
// follow.
struct final_state {
    double y, u, u_out, i, i_out, ybar, ubar, ubar_out, ibar, ibar_out;
    double n_before, n_after, n_ratio, n_ratio_m1, n_diff, curvature;
    double lagrange, pupil_height, aberration_scale, pupil_scale, chromatic_scale;
    int dir_sign, image_sign, surface;
};

final_state read_state()
{
    // The values are matched to the fields by position only; two doubles swapped here would still
    // compile and be reported under the wrong names. The result is a copy, so the next trace
    // cannot alter it.
    const paraxial_state_record& s = paraxial_state;
    return {s.y,
            s.u,
            s.u_out,
            s.i,
            s.i_out,
            s.ybar,
            s.ubar,
            s.ubar_out,
            s.ibar,
            s.ibar_out,
            s.n_before,
            s.n_after,
            s.n_ratio,
            s.n_ratio_m1,
            s.n_diff,
            s.curvature,
            s.lagrange,
            s.pupil_height,
            s.aberration_scale,
            s.pupil_scale,
            s.chromatic_scale,
            s.dir_sign,
            s.image_sign,
            s.surface};
}

void expect_same_bits(const final_state& a, const final_state& b)
{
    const double* pa = &a.y;
    const double* pb = &b.y;
    const char* names[] = {"y",
                           "u",
                           "u_out",
                           "i",
                           "i_out",
                           "ybar",
                           "ubar",
                           "ubar_out",
                           "ibar",
                           "ibar_out",
                           "n_before",
                           "n_after",
                           "n_ratio",
                           "n_ratio_m1",
                           "n_diff",
                           "curvature",
                           "lagrange",
                           "pupil_height",
                           "aberration_scale",
                           "pupil_scale",
                           "chromatic_scale"};
    // Comparing bytes is stricter than ==: 0.0 and -0.0 count as different, while two NaNs with
    // the same bits count as equal.
    for (int k = 0; k < 21; k++) {
        SCOPED_TRACE(names[k]);
        EXPECT_EQ(std::memcmp(pa + k, pb + k, sizeof(double)), 0) << pa[k] << " vs " << pb[k];
    }
    EXPECT_EQ(a.dir_sign, b.dir_sign);
    EXPECT_EQ(a.image_sign, b.image_sign);
    EXPECT_EQ(a.surface, b.surface);
}

TEST_F(PlainSequence, BareRaysEqualTheFullTraceBitForBit)
{
    // The lambdas capture nothing, so they convert to plain function pointers, and each lens can
    // be built afresh for each section.
    struct lens_case {
        const char* name;
        void (*make)();
    };
    const lens_case cases[] = {
        {"singlet", [] { singlet(); }},
        {"doublet with a plane and a finite object",
         [] {
             build()
                 .wavelengths(1)
                 .beam_radius(4.0)
                 .aperture_kind(0)
                 .object_distance(300.0)
                 .field_angle(5.0)
                 .surfaces({
                     {.radius = 60.0, .th = 6.0, .n = 1.62, .stop = true},
                     {.radius = -40.0, .th = 2.5, .n = 1.72},
                     {.radius = 0.0, .th = 1.0},
                     {.radius = -200.0, .th = 55.0},
                 });
         }},
        {"concave mirror, the image in front of it",
         [] {
             // After one reflection the light runs backwards, so the thickness is negative. The
             // image surface lies at half the radius, -200 / 2 = -100, which is the mirror's
             // focus.
             build()
                 .wavelengths(1)
                 .beam_radius(10.0)
                 .aperture_kind(0)
                 .object_at_infinity()
                 .field_angle(0.5)
                 .surfaces({{.radius = -200.0, .th = -100.0, .mirror = true, .stop = true}});
         }},
        {"two mirrors, the image behind the second",
         [] {
             // The second reflection turns the light forward again, hence the positive last
             // thickness. The first mirror aims at a focus 50 beyond the second, which moves it to
             // 150 behind that mirror. The image surface at 200 is therefore out of focus, and the
             // marginal ray arrives at 5 (1 - 200 / 150) = -1.67 instead of 0.
             build()
                 .wavelengths(1)
                 .beam_radius(20.0)
                 .aperture_kind(0)
                 .object_at_infinity()
                 .field_angle(0.2)
                 .surfaces({
                     {.radius = -400.0, .th = -150.0, .mirror = true, .stop = true},
                     {.radius = -150.0, .th = 200.0, .mirror = true},
                 });
         }},
    };
    for (const lens_case& c : cases) {
        for (const uint8_t section : {uint8_t{0}, uint8_t{1}}) {
            SCOPED_TRACE(std::string(c.name) + (section ? ", x section" : ", y section"));
            lens_new();
            c.make();
            update();
            trace(0, 0, section);
            const final_state bare = read_state();
            // A trace that stopped early could leave equal but incomplete states on both roads, so
            // the bare one must first be seen to reach the image surface.
            ASSERT_EQ(bare.surface, lens.imsnbr);
            // Only the level differs from the first trace. The lens is not rebuilt or updated in
            // between, so a differing bit comes from the road taken.
            trace(0, 3, section);
            expect_same_bits(bare, read_state());
        }
    }
}

// The short road still gives the closed-form result: the singlet's marginal ray, started at
// height 10 parallel to the axis, reaches the solved back focus at height 0 with the slope
// -10 / f' (f' from the thick-lens formula, n = 1.5, R = +-50, t = 5: f' = 50.8474576...).
TEST_F(PlainSequence, SingletMarginalRayMeetsTheAxisWithTheThickLensSlope)
{
    singlet();
    update();
    trace(0, 0);
    const double n = 1.5, c1 = 1.0 / 50.0, c2 = -1.0 / 50.0, t = 5.0;
    // The second curvature is negative, so the thickness term lowers the power: 0.5 * 0.04 - 0.25
    // * 5 * 0.0004 / 1.5 = 0.0196667. The expected slope is then -0.196667.
    const double power = (n - 1.0) * (c1 - c2) + (n - 1.0) * (n - 1.0) * t * c1 * c2 / n;
    EXPECT_NEAR(paraxial_state.y, 0.0, 1e-12);
    EXPECT_NEAR(paraxial_state.u, -10.0 * power, 1e-13);
}

}  // namespace
