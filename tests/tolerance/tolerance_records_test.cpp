// Surface tolerance records: the size classes, the defaults of unset tolerances and of whole
// elements, the element marks, the preparation of a tolerancing run and the fringe
// conversion, on typed lenses; expected values are worked out by hand in the comments.
#include "tests/editing/entry_fixture.h"

#include <cmath>

#include "lens/condition_records.h"
#include "lens/global_access.h"
#include "lens/global_table.h"
#include "lens/tolerance_services.h"
#include "numeric/memory.h"
#include "tolerance/data/tolerance_records.h"

namespace {

class TolTest : public EntryTest {
protected:
    void SetUp() override
    {
        EntryTest::SetUp();
        tolerance_records_install();
    }
    void TearDown() override { tolerance_service.element_default = nullptr; }
    // N-BK7 singlet RD 50 / -50, TH 5, AP 10 on both surfaces: D = 20 mm, class 1.
    static void singlet_ap10()
    {
        ASSERT_EQ(run({"nxt", "rd 50", "th 5", "gla N-BK7", "ap 10", "nxt", "rd -50", "ap 10",
                       "py 0", "nxt"}),
                  0)
            << message_buffer_text();
        update();
    }
    static double var(int n, int i)
    {
        const void* p = globaldata_address_hook(n, i, 0);
        EXPECT_NE(p, nullptr);
        return p ? *static_cast<const double*>(p) : -1.0;
    }
    static double tol(int s, int f) { return surfaces[s].tolerances->values[f]; }
};

}  // namespace

TEST(TolSizeClass, BoundsBelongToTheLowerClass)
{
    const struct {
        double radius_mm;
        int cls;
    } cases[] = {{0, 0},       {5, 0},  {5.000001, 1}, {15, 1},  {-15, 1},
                 {15.0001, 2}, {50, 2}, {50.0001, 3},  {-400, 3}};
    for (const auto& c : cases) EXPECT_EQ(tol_size_class(c.radius_mm), c.cls) << c.radius_mm;
}

TEST(TolRecord, ResetGivesModeOneToItemsWithoutDefault)
{
    tolerance_record r{};
    for (double& v : r.values) v = 7.0;
    for (uint8_t& m : r.modes) m = 2;
    tol_record_reset(r);
    for (int f = 0; f < tol_field::count; ++f) {
        EXPECT_EQ(r.values[f], 0.0) << f;
        const bool fixed = f == tol_field::rdt || f == tol_field::cct || f == tol_field::dzt ||
                           f == tol_field::tct || f == tol_field::caa || f == tol_field::cab;
        EXPECT_EQ(r.modes[f], fixed ? 1 : 0) << f;
    }
}

TEST(TolItems, CodesAndGroups)
{
    EXPECT_EQ(tol_item_field(tol_item::tht_air), tol_field::tht);
    EXPECT_EQ(tol_item_field(tol_item::tht_glass), tol_field::tht);
    EXPECT_EQ(tol_item_field(tol_item::cdy), tol_field::cdy);  // y before x
    EXPECT_EQ(tol_item_field(tol_item::cdx), tol_field::cdx);
    EXPECT_EQ(tol_item_field(21), -1);
    EXPECT_EQ(tol_item_group(27), (std::vector<int>{1, 2, 4, 5, 6, 7, 8, 9, 23}));
    EXPECT_EQ(tol_item_group(28).size(), 17u);
    EXPECT_EQ(tol_item_group(29).size(), 26u);
    EXPECT_TRUE(tol_item_group(30).empty());
}

// The changed radius is the exact circle whose sag over h = D/2 differs from the surface's by
// s = N twl / 2: the sag of R + plus is smaller by s, that of R + minus larger by s.
TEST(TolFringes, RadiusChangesFitTheFringeSagExactly)
{
    lens.uni = 1.0;
    lens.twl = 0.5461;
    double plus = 0, minus = 0;
    const double h = 15, s = 5 * 0.5461e-3 / 2;
    auto sag = [&](double r) { return r - std::sqrt(r * r - h * h); };
    fringes_to_radius_change(5, 100, 30, &plus, &minus);
    // Independent (python3, the circle through the changed sag): +0.119448758, -0.119159185.
    EXPECT_NEAR(plus, 0.11944875837, 1e-10);
    EXPECT_NEAR(minus, -0.11915918501, 1e-10);
    EXPECT_NEAR(sag(100) - sag(100 + plus), s, 1e-14);
    EXPECT_NEAR(sag(100 + minus) - sag(100), s, 1e-14);
    fringes_to_radius_change(0, 100, 30, &plus, &minus);
    EXPECT_EQ(plus, 0.0);
    EXPECT_EQ(minus, 0.0);
    // Flat: the circle of sag s over h, (h^2 + s^2) / (2 s).
    fringes_to_radius_change(5, 0, 30, &plus, &minus);
    EXPECT_NEAR(plus, (225.0 + s * s) / (2 * s), 1e-8);
    EXPECT_EQ(minus, -plus);
    // The singlet's cases at twl 0.54607: R 50 over D 25 and D 30, and flat over D 30.
    lens.twl = 0.54607;
    fringes_to_radius_change(10, 50, 25, &plus, &minus);
    EXPECT_NEAR(plus, 0.083399418, 1e-9);
    EXPECT_NEAR(minus, -0.083108383, 1e-9);
    fringes_to_radius_change(10, 50, 30, &plus, &minus);
    EXPECT_NEAR(plus, 0.056615476, 1e-9);
    EXPECT_NEAR(minus, -0.056478162, 1e-9);
    fringes_to_radius_change(10, 0, 30, &plus, &minus);
    EXPECT_NEAR(plus, 41203.510073, 1e-6);
}

TEST_F(TolTest, SingletDefaultsByClassAndElement)
{
    singlet_ap10();
    ASSERT_EQ(tol_prepare_surfaces(0), 0);
    EXPECT_EQ(tol(1, tol_field::spt), 10);
    EXPECT_EQ(tol(1, tol_field::irt), 2);
    EXPECT_DOUBLE_EQ(tol(1, tol_field::tht), 0.2);
    EXPECT_DOUBLE_EQ(tol(1, tol_field::rnt), 0.001);
    EXPECT_DOUBLE_EQ(tol(1, tol_field::vnt), 0.8);
    EXPECT_NEAR(tol(1, tol_field::tlt), 20.0 / 60.0, 1e-12);  // 20 arc minutes in degrees
    EXPECT_EQ(tol(2, tol_field::rnt), 0.0);                   // air behind
    EXPECT_EQ(tol(2, tol_field::vnt), 0.0);
    // M = (2 x 20 x 2.908882e-4) x 0.5 / |0.02 + 0.02| = 0.1454441, in steps of 0.01: 0.15;
    // tilt M x 0.02 rad = 0.1666667 degrees: 0.17.
    EXPECT_NEAR(tol(1, tol_field::cdx), 0.15, 1e-12);
    EXPECT_NEAR(tol(1, tol_field::cdy), 0.15, 1e-12);
    EXPECT_NEAR(tol(1, tol_field::cca), 0.17, 1e-12);
    EXPECT_NEAR(tol(1, tol_field::ccb), 0.17, 1e-12);
    EXPECT_EQ(tol(2, tol_field::cca), 0.0);  // last surface of the element
    EXPECT_EQ(tol(2, tol_field::cdx), 0.0);
    // The PY solve of surface 2 fixes its thickness tolerances at 0.
    EXPECT_EQ(tol(2, tol_field::tht), 0.0);
    EXPECT_EQ(surfaces[2].tolerances->modes[tol_field::tht], tol_mode::set);
    EXPECT_EQ(surfaces[2].thtyp, thickness_kind::marginal_height_solve);  // kept
}

TEST_F(TolTest, CommandLanguageReadsTheElementDefaults)
{
    singlet_ap10();
    EXPECT_NEAR(var(gv_cdx, 1), 0.15, 1e-12);
    EXPECT_NEAR(var(gv_cca, 1), 0.17, 1e-12);
    EXPECT_EQ(globaldata_address_hook(gv_cdx, 2, 0), nullptr);  // not a first surface
    // Inch lens: the limit 0.5 x 0.04 = 0.02 inch caps M = 0.0727 inch.
    lens.uni = 25.4;
    EXPECT_NEAR(var(gv_cdx, 1), 0.02, 1e-12);
    // Degrees to arc minutes: 0.1454441 x 0.02 x 57.29578 x 60 = 10.0 minutes.
    lens.uni = 1.0;
    lens.ttun = 2;
    EXPECT_NEAR(var(gv_cca, 1), 10.0, 1e-12);
}

TEST_F(TolTest, ElementMarks)
{
    const struct {
        std::vector<const char*> lens;
        std::vector<int> marks;
        int count;
    } cases[] = {
        {{"nxt", "rd 50", "th 5", "gla N-BK7", "nxt", "rd -50", "th 50", "nxt"}, {0, 1, 3}, 1},
        {{"nxt", "rd 60", "th 6", "gla N-BK7", "nxt", "rd -45", "th 3", "gla N-SF5", "nxt",
          "rd -143", "th 90", "nxt"},
         {0, 1, 2, 3},
         1},
        // The last glass reaches the image: the open element is left unmarked.
        {{"nxt", "rd 50", "th 5", "gla N-BK7", "nxt", "rd -50", "th 50", "gla N-BK7", "nxt"},
         {0, 0, 0},
         0},
    };
    for (const auto& c : cases) {
        lens_new();
        for (const char* line : c.lens) ASSERT_EQ(run1(line), 0) << line;
        update();
        std::vector<int> marks(static_cast<size_t>(lens.imsnbr));
        EXPECT_EQ(mark_lens_elements(marks.data(), lens.imsnbr), c.count);
        EXPECT_EQ(marks, c.marks);
    }
}

TEST_F(TolTest, FlatElementTakesTheMinimumAndEdgeTiltsFixTheCentreTilts)
{
    ASSERT_EQ(run({"nxt", "th 5", "gla N-BK7", "ap 10", "nxt", "ap 10", "th 50", "nxt"}), 0);
    update();
    EXPECT_DOUBLE_EQ(tol_default_element_decentre(1, 2), 0.01);
    ASSERT_EQ(tol_default_block_init(), 0);
    lens.tol_default_block->rows[tol_default_row::cd].limits[0] = 0.03;
    EXPECT_DOUBLE_EQ(tol_default_element_decentre(1, 2), 0.03);

    lens_new();
    singlet_ap10();
    ASSERT_NE(tol_record_ensure(2), nullptr);
    surfaces[2].tolerances->values[tol_field::caa] = 0.05;
    ASSERT_EQ(tol_prepare_surfaces(0), 0);
    EXPECT_EQ(surfaces[1].tolerances->modes[tol_field::cca], tol_mode::set);
    EXPECT_EQ(tol(1, tol_field::cca), 0.0);
    EXPECT_NEAR(tol(1, tol_field::cdx), 0.15, 1e-12);  // the decentre default stays
}

TEST_F(TolTest, DummySurfaceKeepsOnlyTheThicknessDefault)
{
    ASSERT_EQ(run({"nxt", "th 10", "ap 10", "nxt", "rd 50", "th 5", "gla N-BK7", "nxt", "rd -50",
                   "th 50", "nxt"}),
              0);
    update();
    ASSERT_EQ(tol_prepare_surfaces(0), 0);
    for (const int f : {tol_field::spt, tol_field::irt, tol_field::tlt, tol_field::tbt,
                        tol_field::dct, tol_field::dxt, tol_field::rnt, tol_field::vnt})
        EXPECT_EQ(tol(1, f), 0.0) << f;
    EXPECT_DOUBLE_EQ(tol(1, tol_field::tht), 0.2);  // D 20 mm: class 1
}

TEST_F(TolTest, PreparationRemovesSolvesAndTheBackupPutsThemBack)
{
    singlet_ap10();
    set_current_surface(2);
    ASSERT_EQ(run1("pu -0.01"), 0) << message_buffer_text();
    update();
    ASSERT_EQ(surfaces[2].cvtyp, curvature_kind::marginal_angle_solve);
    const double th2 = surfaces[2].th;
    std::vector<tol_solve_backup> backup;
    ASSERT_EQ(tol_prepare_surfaces(1, &backup), 0);
    EXPECT_EQ(surfaces[2].cvtyp, curvature_kind::none);
    EXPECT_EQ(surfaces[2].thtyp, thickness_kind::none);
    EXPECT_EQ(surfaces[2].th, th2);  // the thickness the solve gave stays
    ASSERT_EQ(backup.size(), 1u);
    tol_prepare_restore(backup);
    EXPECT_EQ(surfaces[2].cvtyp, curvature_kind::marginal_angle_solve);
    EXPECT_DOUBLE_EQ(surfaces[2].cvdat, -0.01);
    EXPECT_EQ(surfaces[2].thtyp, thickness_kind::marginal_height_solve);
}

TEST_F(TolTest, UserGroupSurfacesAreOrderedAndClamped)
{
    singlet_ap10();
    // The table as the lens owns it, so that the next new lens frees it.
    auto* items =
        static_cast<user_tolerance_record*>(mem_alloc_array(3, sizeof(user_tolerance_record)));
    ASSERT_NE(items, nullptr);
    user_tolerance_table = items;
    user_tolerance_capacity = 3;
    items[0] = {1, 1, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    items[1] = {3, 1, 0, 9, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    items[2] = {4, 1, 2, 2, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    numugt = 3;
    tol_items_normalise();
    EXPECT_EQ(items[0].ugt_fsn, 1);
    EXPECT_EQ(items[0].ugt_lsn, 3);
    EXPECT_EQ(items[1].ugt_fsn, 1);
    EXPECT_EQ(items[1].ugt_lsn, 3);
    EXPECT_EQ(items[1].ugt_tosn, 1);  // pivot outside 1..imsnbr: the first surface
    EXPECT_EQ(items[2].ugt_tosn, 7);  // kind 4 keeps its pivot
}

TEST_F(TolTest, InnerSurfacesCarryNoElementTolerancesAndRotatedElementsNoDefault)
{
    ASSERT_EQ(run({"nxt", "rd 60", "th 6", "gla N-BK7", "ap 10", "nxt", "rd -45", "th 3",
                   "gla N-SF5", "ap 10", "nxt", "rd -143", "ap 10", "th 90", "nxt"}),
              0)
        << message_buffer_text();
    update();
    ASSERT_EQ(tol_prepare_surfaces(0), 0);
    EXPECT_EQ(tol(2, tol_field::cdx), 0.0);
    EXPECT_EQ(tol(2, tol_field::cca), 0.0);
    // Class 1 on all three surfaces: w = 20 x 2.908882e-4 on each, M is the mean over the
    // pairs (1, 2) and (2, 3): (5.817764e-3 / |1/60 + 1/45| + 5.817764e-3 / |-1/45 + 1/143|) / 2
    // = (0.149600 + 0.382013) / 2 = 0.265807, in steps of 0.01: 0.27.
    EXPECT_NEAR(tol(1, tol_field::cdx), 0.27, 1e-12);
    EXPECT_NEAR(tol_default_element_decentre(1, 3), 0.27, 1e-12);
    ASSERT_EQ(surface_ensure_coordinates(2), 0);
    surfaces[2].decenter->rotation_kind = 1;
    EXPECT_EQ(tol_default_element_decentre(1, 3), 0.0);
    EXPECT_EQ(tol_default_element_tilt(1, 3), 0.0);
}

TEST_F(TolTest, CommandLanguageReadsSetAndHeldValuesAsTyped)
{
    singlet_ap10();
    set_current_surface(1);
    ASSERT_EQ(run({"cdx 0.3", "spt hld 3"}), 0) << message_buffer_text();
    EXPECT_DOUBLE_EQ(var(gv_cdx, 1), 0.3);
    EXPECT_DOUBLE_EQ(var(gv_spt, 1), 3.0);
    EXPECT_DOUBLE_EQ(var(gv_cdy, 1), 0.15);  // still the element default
    EXPECT_DOUBLE_EQ(var(gv_irt, 1), 2.0);   // the class default
}
