// The automatic derivative increments of the coefficient items: the change of a term of order
// j that makes a path difference of 1e-4 waves at the aperture radius, T / (A^j dn) with
// T = lambda 1e-4 / uni, rounded to two significant digits. Here lambda 0.5, uni 1, A 10 and
// dn = 1.6 - 1 on surface 1, so T / dn = 8.3333e-5; the image surface takes dn 0.5.
#include <gtest/gtest.h>

#include "lens/condition_records.h"
#include "lens/special_data.h"
#include "optim/opt_blocks.h"
#include "tests/lens/lens_test_support.h"

namespace {

class AutoIncrement : public LensTest {};

TEST_F(AutoIncrement, CoefficientItemsFollowTheirOrderAndTheAperture)
{
    make_lens(2);
    lens.uni = 1.0;
    wavelengths[0].wavelength = 0.5;
    opt_conditions_record conditions{};
    conditions.opdi = 1e-7;
    opt_conditions_record* const own = lens.opt_conditions;  // the lens's record, put back below
    lens.opt_conditions = &conditions;
    for (int s = 0; s <= lens.imsnbr; ++s) surfaces[s].ap = 12.0;
    asphere_record* a = asphere_record_alloc(10, 10);
    ASSERT_NE(a, nullptr);
    surfaces[1].asphere = a;
    diffractive_record* d = new_record<diffractive_record>();
    d->doe = 0;
    d->dwv = 0.6;
    surfaces[2].diffractive = d;
    const struct {
        int code, surface, sub_index, asphere_kind;
        double increment;
    } cases[] = {
        {9, 1, 0, 0, 4.8e-9},    // order 4: 1e-4 / 12^4 = 4.82e-9
        {12, 1, 0, 0, 1.6e-15},  // order 10
        {20, 1, 3, 1, 3.3e-11},  // kind 1: order 2k = 6
        {20, 1, 5, 2, 6.9e-7},   // kind 2: k = 5 lies in order 2 of the triangle
        {20, 1, 4, 11, 4.8e-9},  // kind 11: order k = 4
        {20, 1, 4, 5, 1e-7},     // another kind: opdi
        {24, 1, 3, 0, 5.8e-8},   // order k = 3
        {21, 2, 2, 0, 2.9e-9},   // diffractive kind 0: 0.6e-4 / 12^4, no dn
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " " << c.sub_index << " " << c.asphere_kind);
        a->asp = static_cast<uint8_t>(c.asphere_kind);
        variable_record v{};
        v.item_code = static_cast<int16_t>(c.code);
        v.surface = static_cast<int16_t>(c.surface);
        v.sub_index = static_cast<int16_t>(c.sub_index);
        variable_auto_increment(v);
        EXPECT_NEAR(v.increment, c.increment, c.increment * 1e-9);
    }
    lens.opt_conditions = own;
}

}  // namespace
