// The scale factors of the aberration sums: the same whether the trace computes them before its
// surfaces (sums or operands wanted) or after them (bare rays), with the sign of the image
// space set by the number of mirrors.
#include "paraxial_fixture.h"

namespace {

using ScaleFactors = ParaxialTest;

TEST_F(ScaleFactors, BareRaysAndSumsAgreeWithTheMirrorSign)
{
    for (const bool mirror : {false, true}) {
        SCOPED_TRACE(mirror ? "concave mirror" : "singlet");
        lens_new();
        if (mirror) {
            // A concave mirror of radius 200 in air: the image lies 100 in front of it.
            build().wavelengths(1).beam_radius(10.0).object_at_infinity().surfaces({
                {.radius = -200.0, .th = -100.0, .mirror = true, .stop = true},
            });
        } else {
            singlet();
        }
        update();
        trace(0, 0);
        const double bare = paraxial_state.aberration_scale;
        const double bare_pupil = paraxial_state.pupil_scale;
        const double bare_chromatic = paraxial_state.chromatic_scale;
        trace(0, 3);
        EXPECT_EQ(bare, paraxial_state.aberration_scale);
        EXPECT_EQ(bare_pupil, paraxial_state.pupil_scale);
        EXPECT_EQ(bare_chromatic, paraxial_state.chromatic_scale);
        // -1 / (2 sigma n' u') with sigma = -1 behind one mirror.
        const double sigma = mirror ? -1.0 : 1.0;
        const double nk = surfaces[lens.imsnbr - 1].rn ? surfaces[lens.imsnbr - 1].rn[0] : 1.0;
        ASSERT_NE(pass_ua, 0.0);
        EXPECT_DOUBLE_EQ(bare, -0.5 / (sigma * nk * pass_ua));
        EXPECT_DOUBLE_EQ(bare_chromatic, 2.0 * bare);
    }
}

}  // namespace
