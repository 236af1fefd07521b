// The values behind the surface sheet's cells: test-glass radius stepping, the command texts
// that pickup cells give for editing, the stores of typed values, the variable command texts
// with their bounds, and the glass list's rows, Abbe numbers and sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "editing/config_items.h"
#include "editing/lens_begin_end.h"
#include "editing/beside_surfaces_entry.h"
#include "editing/lens_sheet.h"
#include "lens/condition_records.h"
#include "tests/editing/entry_fixture.h"

namespace {

TEST(TestGlassStep, ListOfThreeRadii)
{
    const int list[] = {100, 200, 300};
    const struct {
        double value;
        int code;
        double expected;
    } cases[] = {
        {0.0149, SHEET_LINE_EDIT, 0.01}, {0.015, SHEET_LINE_EDIT, 0.01},  // a tie keeps the lower
        {0.0151, SHEET_LINE_EDIT, 0.02}, {0.02, SHEET_LINE_UP, 0.03},
        {0.03, SHEET_LINE_UP, 0.0},      {0.0, SHEET_LINE_DOWN, 0.01},
        {0.0, SHEET_LINE_UP, 0.02},      {0.01, SHEET_LINE_DOWN, 0.01},
        {-0.02, SHEET_LINE_DOWN, -0.03}, {-0.03, SHEET_LINE_DOWN, 0.0},
        {-0.01, SHEET_LINE_UP, -0.01},   {0.04, SHEET_LINE_DOWN, 0.03},
        {0.04, SHEET_LINE_UP, 0.0},      {0.04, SHEET_LINE_EDIT, 0.0},
        {0.0399, SHEET_LINE_EDIT, 0.03},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(test_glass_step(c.value, c.code, list, 3), c.expected, 1e-12)
            << c.value << " code " << c.code;
}

TEST(TestGlassStep, UnevenListAndItsEnd)
{
    const int list[] = {250, 400, 1000, 1600};
    const struct {
        double value;
        int code;
        double expected;
    } cases[] = {
        {0.07, SHEET_LINE_EDIT, 0.04},  // 0.04 and 0.1 are equally far: the lower
        {0.07, SHEET_LINE_UP, 0.1},    {0.07, SHEET_LINE_DOWN, 0.025},
        {0.2, SHEET_LINE_UP, 0.0},     // past the largest radius: flat
        {0.23, SHEET_LINE_EDIT, 0.0},  // beyond 0.16 + 0.06
        {0.23, SHEET_LINE_DOWN, 0.16},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(test_glass_step(c.value, c.code, list, 4), c.expected, 1e-12)
            << c.value << " code " << c.code;
    // one listed radius: nothing changes
    EXPECT_EQ(test_glass_step(0.07, SHEET_LINE_UP, list, 1), 0.07);
}

TEST(GlassList, RowsAbbeNumberAndSort)
{
    EXPECT_EQ(glass_list_rows(15), 4);
    EXPECT_EQ(glass_list_rows(14), 3);
    EXPECT_EQ(glass_list_rows(1), 2);
    EXPECT_EQ(glass_list_rows(100), 16);
    EXPECT_NEAR(abbe_from_indices(1.6, 1.61, 1.595), 40.0, 1e-9);
    EXPECT_EQ(abbe_from_indices(1.6, 1.5, 1.5), 0.0);

    // keys with ties: sorted ascending, every index once
    const std::vector<double> key = {1.7, 1.5, 1.6, 1.5, 1.9, 1.6, 1.52, 1.5, 1.8};
    std::vector<int16_t> order(key.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = int16_t(i);
    heap_sort_glass_order(order, key);
    for (std::size_t i = 1; i < order.size(); ++i)
        EXPECT_LE(key[std::size_t(order[i - 1])], key[std::size_t(order[i])]) << i;
    std::vector<int16_t> seen = order;
    std::sort(seen.begin(), seen.end());
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], int16_t(i));
}

class SheetCellsTest : public EntryTest {
protected:
    static void SetUpTestSuite()
    {
        EntryTest::SetUpTestSuite();
        lens_editing_commands_install();
        lens_sheet_install();
    }
    void SetUp() override
    {
        EntryTest::SetUp();
        srf_sheet = surface_sheet_state{};
        ASSERT_EQ(run({"th 100", "obh 5", "ebr 10", "nxt", "rd 40", "th 6", "gla X 1.5168", "nxt",
                       "rd -40", "th 10", "nxt", "rd 100", "th 20", "rfl", "nxt", "th -30", "nxt"}),
                  0)
            << message_buffer_text();
        update();
    }
};

TEST_F(SheetCellsTest, PickupAndSolveEditTexts)
{
    surface_record& r = surfaces[3];
    r.cvtyp = curvature_kind::pickup_plus;
    r.cvpksn = 1;
    r.cvdat = 0.0;
    EXPECT_EQ(curvature_edit_text(3), "pk cv 1");
    r.cvdat = 0.01;
    EXPECT_EQ(curvature_edit_text(3), "pk cv 1 0  0.01");
    r.cvtyp = curvature_kind::pickup_minus;
    EXPECT_EQ(curvature_edit_text(3), "pk cvm 1 0  0.01");
    r.cvtyp = curvature_kind::marginal_angle_solve;
    r.cvdat = -0.25;
    EXPECT_EQ(curvature_edit_text(3), "pu  -0.25");
    r.cvtyp = curvature_kind::marginal_aplanatic_solve;
    EXPECT_EQ(curvature_edit_text(3), "al");
    r.cvtyp = 0;
    EXPECT_EQ(curvature_edit_text(3), "");

    r.thtyp = thickness_kind::distance_pickup_minus;
    r.thpksn1 = 1;
    r.thpksn2 = 2;
    r.thdat = 0.0;
    EXPECT_EQ(thickness_edit_text(3), "pk lnm 1 2");
    r.thtyp = thickness_kind::edge_solve;
    r.thdat = 5.0;
    r.thdat2 = 1.5;
    EXPECT_EQ(thickness_edit_text(3), "et  5.0 1.5");
    r.thtyp = 0;
    r.aptyp = aperture_kind::pickup;
    r.appksn = 2;
    EXPECT_EQ(aperture_edit_text(3), "pk  ap  2");
    r.aptyp = aperture_kind::given;
    surfaces[2].gltyp = medium_kind::pickup;
    surfaces[2].glpksn = 1;
    EXPECT_EQ(medium_edit_text(2), "pk gla 1");
}

// The edit text of a pickup cell, run again as a typed line, gives the same pickup and
// constant back (the constant of a typed pickup is its fourth word).
TEST_F(SheetCellsTest, PickupEditTextRunsBackToItsConstant)
{
    const struct {
        const char* set;
        bool thickness;
        int kind;
        double constant;
    } cases[] = {
        {"pk cv 1 0 0.01", false, curvature_kind::pickup_plus, 0.01},
        {"pk cvm 1 0 -0.02", false, curvature_kind::pickup_minus, -0.02},
        {"pk th 2 0 0.5", true, thickness_kind::pickup_plus, 0.5},
        {"pk ln 1 2 0.25", true, thickness_kind::distance_pickup_plus, 0.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        set_current_surface(3);
        ASSERT_EQ(run1(c.set), 0) << message_buffer_text();
        const std::string text = c.thickness ? thickness_edit_text(3) : curvature_edit_text(3);
        ASSERT_EQ(run1(c.thickness ? "th 7" : "rd 55"), 0) << message_buffer_text();
        ASSERT_EQ(run1(text.c_str()), 0) << text << ": " << message_buffer_text();
        const surface_record& r = surfaces[3];
        EXPECT_EQ(c.thickness ? r.thtyp : r.cvtyp, c.kind) << text;
        EXPECT_DOUBLE_EQ(c.thickness ? r.thdat : r.cvdat, c.constant) << text;
    }
}

TEST_F(SheetCellsTest, ThicknessVariableAfterAMirrorHasMirroredBounds)
{
    ASSERT_NE(lens.opt_conditions, nullptr);
    opt_conditions_record& oc = *lens.opt_conditions;
    oc.omna = 0.1;
    oc.omxa = 50.0;
    oc.omng = 1.0;
    oc.omxg = 20.0;
    // surface 3 reflects, the space after it is air
    EXPECT_EQ(variable_command_text(3, 20, 3, 1),
              "Add_variable_in_spreadsheet 0 set 3 0 TH -5.00000000e+01 -1.00000000e-01");
    // before the mirror: the glass bounds as they are
    EXPECT_EQ(variable_command_text(3, 22, 1, 1),
              "Add_variable_in_spreadsheet 0 set 1 1 TH 1.00000000e+00 2.00000000e+01");
    EXPECT_EQ(variable_command_text(1, 21, 2, 1), "Add_variable_in_spreadsheet 0 set 2 0 CV");
    // the image surface has no bounds
    EXPECT_EQ(variable_command_text(3, 20, lens.imsnbr, 1),
              "Add_variable_in_spreadsheet 0 set 5 0 TH 0.00000000e+00 0.00000000e+00");
}

TEST_F(SheetCellsTest, TypedValuesAreStored)
{
    ASSERT_EQ(surface_cell_store(1, 1, 25.0), 0);
    EXPECT_DOUBLE_EQ(surfaces[1].cv, 0.04);
    surface_cell_store(10, 2, -0.05);
    EXPECT_DOUBLE_EQ(surfaces[2].cv, -0.05);
    EXPECT_DOUBLE_EQ(command_cell_map(1, 2), -20.0);
    surface_cell_store(3, 2, 12.5);
    EXPECT_DOUBLE_EQ(surfaces[2].th, 12.5);
    // 0 without aperture checking: the aperture is solved again
    surface_cell_store(5, 2, 0.0);
    EXPECT_EQ(surfaces[2].aptyp, aperture_kind::solved);
    surface_cell_store(5, 2, 7.0);
    EXPECT_EQ(surfaces[2].aptyp, aperture_kind::given);
    EXPECT_DOUBLE_EQ(surfaces[2].ap, 7.0);

    // configuration 2: a radius of 0 becomes curvature item 1103 with 0, the lens keeps
    // configuration 1's curvature as the item of its own configuration
    lens.maxcfg = 2;
    lens.cfg = 2;
    surface_cell_store(1, 1, 0.0);
    int index = -1;
    ASSERT_TRUE(config_item_find(config_code::curvature, 1, 2, 0, &index, 0));
    lens.cfg = 1;
    lens.maxcfg = 1;
}

TEST_F(SheetCellsTest, CellMapReadsTheLens)
{
    EXPECT_DOUBLE_EQ(command_cell_map(3, 1), 6.0);
    EXPECT_DOUBLE_EQ(command_cell_map(1, 1), 40.0);
    EXPECT_DOUBLE_EQ(command_cell_map(1, 0), 0.0);  // a plane: radius 0
    EXPECT_DOUBLE_EQ(command_cell_map(608, 0), 5.0);
    EXPECT_DOUBLE_EQ(command_cell_map(613, 0), 10.0);
    EXPECT_DOUBLE_EQ(command_cell_map(627, 0), wavelengths[0].wavelength);
    EXPECT_DOUBLE_EQ(command_cell_map(627, lens.numw), 0.0);  // outside the table
    EXPECT_DOUBLE_EQ(command_cell_map(999, 1), 0.0);
}

}  // namespace
