// Reversing and inverting runs of surfaces: the focal length of a reversed lens is its own,
// the back focus is that of the lens turned round (paraxial hand calculations in the
// comments), references follow the surfaces, and refused runs leave the lens as it was.
#include "tests/editing/entry_fixture.h"

#include <cstring>

#include "editing/lens_begin_end.h"
#include "editing/beside_surfaces_entry.h"
#include "numeric/memory.h"

namespace {

class OrderTest : public EntryTest {
protected:
    static void SetUpTestSuite()
    {
        EntryTest::SetUpTestSuite();
        lens_editing_commands_install();  // go_l makes a surface current again
    }
    static void doublet_fixed()
    {
        ASSERT_EQ(run({"nxt", "rd 60", "th 6", "gla N-BK7", "nxt", "rd -45", "th 3", "gla N-SF5",
                       "nxt", "rd -143", "th 97.9", "nxt"}),
                  0)
            << message_buffer_text();
        update();
    }
    // Five air spaces of distinct thickness, image at 6.
    static void five_surfaces()
    {
        ASSERT_EQ(
            run({"nxt", "th 1", "nxt", "th 2", "nxt", "th 3", "nxt", "th 4", "nxt", "th 5", "nxt"}),
            0);
    }
};

}  // namespace

TEST_F(OrderTest, ReversedLensKeepsItsFocalLengthAndTurnsItsBackFocus)
{
    const struct {
        std::vector<const char*> lens;
        int last;  // the surface before the image
        double efl, back_before, back_after;
    } cases[] = {
        // Plano-convex N-BK7, R 50, TH 5: f = 50 / 0.5168 = 96.7492; convex side first the
        // back focus is f (1 - 5 x 0.5168 / (1.5168 x 50)) = 93.4528, flat side first f.
        {{"nxt", "rd 50", "th 5", "gla N-BK7", "nxt", "py 0", "nxt"},
         2,
         96.749205,
         93.452792,
         96.749205},
        {{"nxt", "rd 60", "th 6", "gla N-BK7", "nxt", "rd -45", "th 3", "gla N-SF5", "nxt",
          "rd -143", "py 0", "nxt"},
         3,
         102.392860,
         97.936958,
         101.015026},
    };
    for (const auto& c : cases) {
        lens_new();
        for (const char* line : c.lens) ASSERT_EQ(run1(line), 0) << line << message_buffer_text();
        EXPECT_NEAR(efl(), c.efl, 1e-6);
        update();
        EXPECT_NEAR(surfaces[c.last].th, c.back_before, 1e-6);
        const std::string reverse = "reverse 1 " + std::to_string(c.last);
        ASSERT_EQ(run1(reverse.c_str()), 0) << message_buffer_text();
        EXPECT_EQ(surfaces[c.last].thtyp, thickness_kind::none);  // the solve is dropped
        const std::string go = "go_l " + std::to_string(c.last);
        ASSERT_EQ(run({go.c_str(), "py 0"}), 0) << message_buffer_text();
        EXPECT_NEAR(efl(), c.efl, 1e-6);
        update();
        EXPECT_NEAR(surfaces[c.last].th, c.back_after, 1e-6);
    }
}

TEST_F(OrderTest, ReversingTwiceGivesTheLensBack)
{
    doublet_fixed();
    struct saved {
        double cv, th;
        char glass[11];
    };
    std::vector<saved> before;
    for (int s = 0; s <= lens.imsnbr; ++s) {
        saved v{surfaces[s].cv, surfaces[s].th, {}};
        std::memcpy(v.glass, surfaces[s].glass_name, sizeof v.glass);
        before.push_back(v);
    }
    ASSERT_EQ(run1("reverse 3 1"), 0) << message_buffer_text();
    EXPECT_EQ(surfaces[1].cv, 1.0 / 143);
    EXPECT_STREQ(surfaces[1].glass_name, "N-SF5     ");
    EXPECT_EQ(surfaces[1].th, 3.0);
    EXPECT_EQ(surfaces[3].th, 97.9);  // the space after the run stays
    ASSERT_EQ(run1("reverse 1 3"), 0) << message_buffer_text();
    for (int s = 0; s <= lens.imsnbr; ++s) {
        EXPECT_EQ(surfaces[s].cv, before[s].cv) << s;
        EXPECT_EQ(surfaces[s].th, before[s].th) << s;
        EXPECT_STREQ(surfaces[s].glass_name, before[s].glass) << s;
    }
}

TEST_F(OrderTest, ConfigurationItemsFollowTheirSurfaceOrSpace)
{
    five_surfaces();
    ASSERT_NE(config_items, nullptr);
    const struct {
        int code, surface;
        double value;
        int surface_after;
        double value_after;
    } cases[] = {
        {1106, 2, 7.0, 4, 7.0},     // thickness of the space after 2: that space is now after 4
        {1106, 5, 7.0, 5, 7.0},     // the space after the last surface of the run
        {1103, 2, 0.01, 5, -0.01},  // a curvature follows its surface, negated
        {1106, 1, 7.0, 1, 7.0},     // outside the run
    };
    lens.config_item_count = 0;
    for (const auto& c : cases) {
        config_item& it = config_items[lens.config_item_count++];
        it = config_item{};
        it.item_code = c.code;
        it.surface = c.surface;
        it.configuration = 2;
        it.value_kind = config_value_kind::real;
        it.value.d = c.value;
    }
    surfaces_reverse(2, 5);
    for (size_t k = 0; k < std::size(cases); ++k) {
        EXPECT_EQ(config_items[k].surface, cases[k].surface_after) << k;
        EXPECT_EQ(config_items[k].value.d, cases[k].value_after) << k;
    }
    // The spaces inside the run turn round: 2 3 4 becomes 4 3 2.
    EXPECT_EQ(surfaces[2].th, 4.0);
    EXPECT_EQ(surfaces[3].th, 3.0);
    EXPECT_EQ(surfaces[4].th, 2.0);
    EXPECT_EQ(surfaces[5].th, 5.0);
    lens.config_item_count = 0;
}

TEST_F(OrderTest, RefusedRunsNameTheirCause)
{
    five_surfaces();
    surfaces[2].grptype = surfaces[3].grptype = surfaces[4].grptype = group_kind::element;
    surfaces[2].grpcode = group_position::enters;
    surfaces[3].grpcode = group_position::member;
    surfaces[4].grpcode = group_position::leaves;
    int s = 0;
    EXPECT_EQ(reverse_range_check(2, 3, &s), -1201);
    EXPECT_EQ(s, -1);
    EXPECT_EQ(reverse_range_check(3, 4, &s), -1201);
    EXPECT_EQ(reverse_range_check(1, 4, &s), 0);
    surfaces[5].cvtyp = curvature_kind::pickup_plus;
    surfaces[5].cvpksn = 1;
    EXPECT_EQ(reverse_range_check(1, 4, &s), -1203);
    EXPECT_EQ(s, 5);
    const double cv1 = surfaces[1].cv, th1 = surfaces[1].th;
    EXPECT_NE(failure_of("reverse 1 4"), "");
    EXPECT_EQ(surfaces[1].th, th1);
    EXPECT_EQ(surfaces[1].cv, cv1);
    EXPECT_EQ(surfaces[4].grpcode, group_position::leaves);
}

TEST_F(OrderTest, BadRunsChangeNothing)
{
    singlet();
    const double cv1 = surfaces[1].cv, th1 = surfaces[1].th, cv2 = surfaces[2].cv;
    for (const char* line : {"reverse 0 3", "reverse 1 3", "invert 1 99", "invert -1 1"}) {
        for (uint8_t& m : lens.tolerance_change_marks) m = 0;
        EXPECT_NE(failure_of(line), "") << line;
        EXPECT_EQ(surfaces[1].cv, cv1) << line;
        EXPECT_EQ(surfaces[1].th, th1) << line;
        EXPECT_EQ(surfaces[2].cv, cv2) << line;
        EXPECT_EQ(lens.tolerance_change_marks[2], 1) << line;  // marked on refusals too
    }
}

TEST_F(OrderTest, InvertNegatesCurvaturesAndThicknesses)
{
    singlet();
    ASSERT_EQ(run1("invert 1 2"), 0) << message_buffer_text();
    EXPECT_EQ(surfaces[1].cv, -0.02);
    EXPECT_EQ(surfaces[1].th, -5.0);
    EXPECT_EQ(surfaces[2].cv, 0.02);
    EXPECT_EQ(surfaces[2].thtyp, thickness_kind::none);  // the PY solve is dropped
    EXPECT_STREQ(surfaces[1].glass_name, "N-BK7     ");
}

TEST_F(OrderTest, SingleSurfaceRunNegatesItsCurvatureOnly)
{
    singlet();
    ASSERT_EQ(run1("reverse 2 2"), 0) << message_buffer_text();
    EXPECT_EQ(surfaces[2].cv, 0.02);
    EXPECT_EQ(surfaces[1].cv, 0.02);
    EXPECT_STREQ(surfaces[1].glass_name, "N-BK7     ");
}

TEST_F(OrderTest, AxialGradientIsExpressedFromItsOtherEnd)
{
    // N-BK7 base, c1 = 0.01 per unit length over th 10: the far end has nb + 0.1, and seen
    // from there the gradient runs the other way.
    ASSERT_EQ(run({"nxt", "th 10", "gla N-BK7", "nxt", "th 20", "nxt"}), 0);
    update();
    ASSERT_GE(lens.numw, 3);
    const int count = lens.numw;
    std::vector<double> nb(surfaces[1].rn, surfaces[1].rn + count);
    grin_record* g = static_cast<grin_record*>(mem_alloc_array(1, sizeof(grin_record)));
    ASSERT_NE(g, nullptr);
    *g = grin_record{};
    g->gdt = 1;
    g->wavelength_tables =
        reinterpret_cast<double**>(mem_alloc_2d(8, max_wavelengths(), sizeof(double)));
    for (int slot = 0; slot < 8; ++slot)
        for (int w = 0; w < max_wavelengths(); ++w) g->wavelength_tables[slot][w] = 0.0;
    for (int w = 0; w < count; ++w) g->wavelength_tables[4][w] = 0.01;
    surfaces[1].grin = g;
    surfaces_reverse(1, 2);
    EXPECT_STREQ(surfaces[1].glass_name, "GLASS1    ");
    EXPECT_EQ(surfaces[1].gltyp, medium_kind::table_glass);
    for (int w = 0; w < count; ++w) EXPECT_NEAR(g->wavelength_tables[4][w], -0.01, 1e-15) << w;
    surfaces[1].grin = nullptr;  // resolve the far-end medium alone
    lens.lens_changed = 1;
    update();
    for (int w = 0; w < count; ++w) EXPECT_NEAR(surfaces[1].rn[w], nb[w] + 0.1, 1e-12) << w;
    surfaces[1].grin = g;
}

TEST_F(OrderTest, ConfigurationCopiesMoveWithTheirRecords)
{
    five_surfaces();
    ASSERT_NE(surface_side_table[side_asphere], nullptr);
    int asphere_copy = 0, grin_copy = 0;
    surface_side_table[side_asphere][2].copy = &asphere_copy;
    surface_side_table[side_grin][2].copy = &grin_copy;
    surfaces_reverse(2, 5);
    // The surface data of 2 are now on 5, the space after 2 is now after 4.
    EXPECT_EQ(surface_side_table[side_asphere][5].copy, &asphere_copy);
    EXPECT_EQ(surface_side_table[side_asphere][2].copy, nullptr);
    EXPECT_EQ(surface_side_table[side_grin][4].copy, &grin_copy);
    EXPECT_EQ(surface_side_table[side_grin][2].copy, nullptr);
    // The markers are no records: none may stay for the next new lens to free.
    for (const int t : {int(side_asphere), int(side_grin)})
        for (int k = 0; k <= lens.imsnbr; ++k) surface_side_table[t][k].copy = nullptr;
}
