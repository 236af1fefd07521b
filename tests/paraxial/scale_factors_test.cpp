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
            lens.numw = 1;
            lens.imsnbr = 2;
            lens.ebr = 10.0;
            lens.ast = 1;
            surfaces[0].th = 1e20;
            surfaces[1].cv = -1.0 / 200.0;
            surfaces[1].gltyp = 4;
            surfaces[1].th = -100.0;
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
