// Configuration data: the store and its swap rule, the entry and item commands, the listing
// lines and the weights, checked on a lens of two singlets whose focal lengths follow from
// paraxial matrices worked by hand.
#include "editing/config_items.h"
#include "entry_fixture.h"
#include "lens/condition_records.h"
#include "lens/config_select.h"
#include "lens/media_used_glass.h"
#include "optim/variable_record.h"
#include "runtime/preferences.h"

#include <cmath>

namespace {

// EFL and BFL of a system of thick elements in air by the product of refraction and
// transfer matrices [[A, B], [C, D]] acting on (y, nu).
struct gaussian {
    // bfl runs from the last vertex to the rear focus, so it shares the divisor C with efl and
    // differs from it by the factor A.
    double efl, bfl;
};
// Both singlets have radii r and -r and the same index n and thickness t. Each step multiplies its
// matrix from the left onto the product so far, so the calls have to follow the light.
gaussian two_singlets(double n, double r, double t, double gap)
{
    double A = 1, B = 0, C = 0, D = 1;
    // Refraction leaves y alone, so only C and D change. Both faces of a singlet add the same
    // power: 0.5168 / 50 and -0.5168 / -50 are each 0.010336.
    auto refract = [&](double n1, double n2, double radius) {
        const double power = (n2 - n1) / radius;
        C -= power * A;
        D -= power * B;
    };
    // The second component is nu, not u, so the distance is divided by the index: 5 mm of glass
    // counts as 5 / 1.5168 = 3.2964. Only A and B change.
    auto transfer = [&](double d, double index) {
        A += d / index * C;
        B += d / index * D;
    };
    for (int k = 0; k < 2; k++) {
        refract(1.0, n, r);
        transfer(t, n);
        refract(n, 1.0, -r);
        // The gap stands between the singlets only. A transfer after the last surface would move
        // the plane that bfl is measured from.
        if (k == 0) transfer(gap, 1.0);
    }
    // the matrix maps (y, nu) at the first vertex to the last: power = -C
    return {-1.0 / C, -A / C};
}

class ConfigTest : public EntryTest {
protected:
    static void SetUpTestSuite()
    {
        EntryTest::SetUpTestSuite();
        configuration_install();
    }
    void SetUp() override
    {
        EntryTest::SetUp();
        configuration_install();
        // Cleared for each test, so that a value left by an earlier test or by the set-up above
        // does not carry over.
        flag_clear(flag::editor_drives_entry);
    }
    // Surfaces 1 to 4 are the glass faces, and the thickness 10 of surface 2 is the air gap that
    // the tests vary. An ASSERT in here returns from this helper only; the calling test records
    // the failure and runs on.
    static void lens_two_singlets()
    {
        ASSERT_EQ(run({"nxt", "rd 50", "th 5", "gla X 1.5168", "nxt", "rd -50", "th 10", "nxt",
                       "rd 50", "th 5", "gla X 1.5168", "nxt", "rd -50", "th 20", "nxt"}),
                  0)
            << message_buffer_text();
    }
    // EFL of first_order in any configuration (above 1 the line starts with its number).
    static double efl_any()
    {
        // Without this an EFL line left by an earlier command could be found first and read as the
        // new result.
        entry_lines().clear();
        EXPECT_EQ(run1("first_order 0 1 1 0"), 0) << message_buffer_text();
        for (const std::string& l : entry_lines()) {
            const size_t at = l.find("EFL");
            // The 3 skips the letters EFL, and strtod skips the blanks before the number.
            if (at != std::string::npos) return std::strtod(l.c_str() + at + 3, nullptr);
        }
        // ADD_FAILURE does not leave the function, so the 0.0 below is still returned and the
        // caller's comparison fails as well.
        ADD_FAILURE() << all_lines();
        return 0.0;
    }
    // Gives the listing of one item, by its position in config_items, as text. The captured lines
    // are emptied first so that the result holds this item alone.
    static std::string line_of(int index)
    {
        entry_lines().clear();
        config_item_print(index);
        return all_lines();
    }
};

// Checks the reference calculation itself against fixed numbers, since the lens tests below
// compare the program with it. The tolerance 5e-5 is half a unit of the fourth decimal given.
TEST(ConfigMatrices, TwoSingletsGiveTheFocalLengthsWorkedByHand)
{
    const gaussian g10 = two_singlets(1.5168, 50, 5, 10);
    const gaussian g30 = two_singlets(1.5168, 50, 5, 30);
    EXPECT_NEAR(g10.efl, 28.4689, 5e-5);
    EXPECT_NEAR(g10.bfl, 19.0673, 5e-5);
    EXPECT_NEAR(g30.efl, 37.2188, 5e-5);
    EXPECT_NEAR(g30.bfl, 10.3174, 5e-5);
}

TEST_F(ConfigTest, SecondConfigurationChangesTheGapAndSelectionSwapsIt)
{
    lens_two_singlets();
    EXPECT_NEAR(efl(), two_singlets(1.5168, 50, 5, 10).efl, 1e-4);
    // The operands are surface, configuration and value: the gap after surface 2 becomes 30 in
    // configuration 2. Naming configuration 2 is what raises maxcfg, while the lens stays in
    // configuration 1.
    ASSERT_EQ(run({"configuration_edit new", "TH 2 2 30", "END"}), 0) << message_buffer_text();
    ASSERT_EQ(lens.config_item_count, 1);
    EXPECT_EQ(lens.maxcfg, 2);
    EXPECT_EQ(lens.cfg, 1);
    ASSERT_EQ(run1("configuration_select 2"), 0) << message_buffer_text();
    EXPECT_DOUBLE_EQ(surfaces[2].th, 30.0);
    EXPECT_NEAR(efl_any(), two_singlets(1.5168, 50, 5, 30).efl, 1e-4);
    ASSERT_EQ(run1("configuration_select 1"), 0) << message_buffer_text();
    EXPECT_DOUBLE_EQ(surfaces[2].th, 10.0);
    EXPECT_NEAR(efl(), two_singlets(1.5168, 50, 5, 10).efl, 1e-4);
    // the weight table has a row for each configuration
    EXPECT_GT(lens.config_weight_count, 2);
    // Rows are indexed by the configuration number itself, so row 2 exists only when the count is
    // at least 3.
    EXPECT_DOUBLE_EQ(lens.config_weights[2].cfwt, 1.0);
}

// The swap rule: the lens holds the values of the selected configuration, and the item holds the
// value it displaced. Selecting another configuration exchanges the two, so one item serves both
// directions.
TEST_F(ConfigTest, StoreKeepsTheReplacedValueOnceAndSelectingBackRestoresIt)
{
    lens_two_singlets();
    // Configuration 3 has to be current before the store, so that the new curvature goes into the
    // lens and the old one into the item.
    ASSERT_EQ(config_select(3, nullptr), 0);
    const double cv1 = surfaces[1].cv;
    ASSERT_EQ(store_config_item(config_code::curvature, 1, 3, 0, 0.03), 0);
    ASSERT_EQ(lens.config_item_count, 1);
    const config_item& it = config_items[0];
    EXPECT_EQ(it.item_code, config_code::curvature);
    EXPECT_EQ(it.configuration, 3);
    EXPECT_DOUBLE_EQ(it.value.d, cv1);
    EXPECT_DOUBLE_EQ(surfaces[1].cv, 0.03);
    // A second store must change the lens only. If it saved the lens value again, 0.03 would
    // replace cv1 in the item and configuration 1 could not be restored.
    ASSERT_EQ(store_config_item(config_code::curvature, 1, 3, 0, 0.04), 0);
    EXPECT_EQ(lens.config_item_count, 1);
    EXPECT_DOUBLE_EQ(config_items[0].value.d, cv1);
    ASSERT_EQ(config_select(1, nullptr), 0);
    EXPECT_DOUBLE_EQ(surfaces[1].cv, cv1);
    ASSERT_EQ(config_select(3, nullptr), 0);
    EXPECT_DOUBLE_EQ(surfaces[1].cv, 0.04);
}

// Codes 1243 and 1244 belong to one group: an item of either code takes the place of the other in
// the same configuration instead of standing beside it.
TEST_F(ConfigTest, FieldGroupKeepsOneItemPerConfiguration)
{
    lens_two_singlets();
    lens.fldspec = 7;  // an unknown field type keeps obh
    lens.obh = 12.5;
    // Set directly, without a selection, so no swap takes place and the stores below act on the
    // current configuration.
    lens.cfg = 2;
    ASSERT_EQ(store_config_item(1243, 0, 2, 0, 3.0), 0);
    ASSERT_EQ(lens.config_item_count, 1);
    EXPECT_DOUBLE_EQ(config_items[0].value.d, 12.5);
    // The displaced field type travels with the displaced value: the item keeps type 7 next to
    // 12.5, as both are needed to put the field back.
    EXPECT_EQ(config_items[0].sub_index, 7);
    ASSERT_EQ(store_config_item(1244, 0, 2, 1, 0.1), 0);
    ASSERT_EQ(lens.config_item_count, 1);
    EXPECT_EQ(config_items[0].item_code, 1244);
    // The item now carries the second code but still the first displaced value. The 3.0 of the
    // store in between belongs to configuration 2 and must not be kept.
    EXPECT_DOUBLE_EQ(config_items[0].value.d, 12.5);
    EXPECT_EQ(lens.fldspec, 1);
    EXPECT_DOUBLE_EQ(lens.ang, 0.1);
}

TEST_F(ConfigTest, FullTableRefusesAndLeavesTheLensAlone)
{
    lens_two_singlets();
    const int capacity = max_config_items();
    for (int k = 0; k < capacity; k++) {
        config_items[k] = config_item{};
        config_items[k].item_code = 1109;
        config_items[k].surface = 1;
        // Gives configurations 2 to 6 only, so the store for configuration 9 finds no item to
        // reuse and needs a free row.
        config_items[k].configuration = 2 + k % 5;
        config_items[k].value_kind = config_value_kind::real;
    }
    lens.config_item_count = capacity;
    // The store has to find the table full before it touches the lens; otherwise the thickness
    // would change with no item to undo it.
    const double th = surfaces[2].th;
    EXPECT_EQ(store_config_item(config_code::thickness, 2, 9, 0, 99.0), -990);
    EXPECT_DOUBLE_EQ(surfaces[2].th, th);
    EXPECT_EQ(lens.config_item_count, capacity);
    ASSERT_EQ(run1("configuration_edit edit"), 0);
    EXPECT_NE(run1("TH 2 9 99"), 0);
    EXPECT_EQ(lens.config_item_count, capacity);
    // The made-up items are dropped before END, so the entry closes on an empty table.
    lens.config_item_count = 0;
    ASSERT_EQ(run1("END"), 0);
    config_items_empty();
}

TEST_F(ConfigTest, ConfigurationNumbersAboveTheCapAreRefused)
{
    lens_two_singlets();
    // 2000000000 still fits a 32-bit int, so it is the limit on configuration numbers that refuses
    // it and not an overflow while reading.
    EXPECT_EQ(store_config_item(config_code::thickness, 2, 2000000000, 0, 1.0), -9998);
    EXPECT_EQ(lens.config_item_count, 0);
    // The weight table grows to reach the row asked for, so the number must be refused before any
    // growth.
    const int rows = lens.config_weight_count;
    EXPECT_NE(run1("config_weight 2000000000 1"), 0);
    EXPECT_EQ(lens.config_weight_count, rows);
}

TEST_F(ConfigTest, SortOrdersByConfigurationAndKeepsEachRun)
{
    const int configurations[] = {3, 2, 2, 3, 2};
    for (int k = 0; k < 5; k++) {
        config_items[k] = config_item{};
        config_items[k].item_code = 1109;
        config_items[k].surface = k;  // tells the items apart
        config_items[k].configuration = configurations[k];
        config_items[k].value_kind = config_value_kind::real;
    }
    lens.config_item_count = 5;
    sort_config_items();
    const int expected[] = {2, 2, 2, 3, 3};
    for (int k = 0; k < 5; k++) EXPECT_EQ(config_items[k].configuration, expected[k]) << k;
    // deleting configuration 2 leaves configuration 3's items in their order
    const int first3 = config_items[3].surface, second3 = config_items[4].surface;
    // Two equal surfaces would let an exchange of the items go unnoticed below.
    EXPECT_NE(first3, second3);
    config_delete_configuration(2);
    ASSERT_EQ(lens.config_item_count, 2);
    EXPECT_EQ(config_items[0].configuration, 3);
    EXPECT_EQ(config_items[1].configuration, 3);
    EXPECT_EQ(config_items[0].surface, first3);
    EXPECT_EQ(config_items[1].surface, second3);
    config_items_empty();
}

TEST_F(ConfigTest, ItemCommandsStoreTheNormalisedValue)
{
    lens_two_singlets();
    ASSERT_EQ(run({"configuration_edit new", "RD 1 2 0", "RAIM 2 7", "TELE 2 7", "GLA 1 3 reflect",
                   "END"}),
              0)
        << message_buffer_text();
    int index = 0;
    // Radius 0 stands for a flat surface. The radius command stores a curvature, and it must give
    // 0 here instead of dividing by zero.
    ASSERT_TRUE(config_item_find(config_code::curvature, 1, 2, 0, &index, 1));
    EXPECT_DOUBLE_EQ(config_items[index].value.d, 0.0);
    ASSERT_TRUE(config_item_find(config_code::raim, 0, 2, 0, &index, 1));
    EXPECT_EQ(config_items[index].value.i, 5);  // TELE on replaced RAIM 7
    ASSERT_TRUE(config_item_find(config_code::glass, 1, 3, 0, &index, 0));
    // The typed name is stored in upper case and blank-padded to 10 characters: 7 letters and 3
    // blanks.
    EXPECT_STREQ(config_items[index].value.text, "REFLECT   ");
    EXPECT_EQ(config_items[index].sub_index, 4);
    EXPECT_EQ(lens.maxcfg, 3);
}

// Both commands set the aperture of configuration 2, so they share one item. Configuration 1 is
// current here, so the item holds the value of configuration 2 itself and the last one typed wins,
// unlike the displaced value kept in the field group test.
TEST_F(ConfigTest, ApertureGroupTakesTheNewCodeAndType)
{
    lens_two_singlets();
    ASSERT_EQ(run({"configuration_edit new", "EBR 2 4", "PUK 2 0.1", "END"}), 0)
        << message_buffer_text();
    ASSERT_EQ(lens.config_item_count, 1);
    EXPECT_EQ(config_items[0].item_code, 1249);
    EXPECT_EQ(config_items[0].sub_index, 2);
    EXPECT_DOUBLE_EQ(config_items[0].value.d, 0.1);
}

TEST_F(ConfigTest, BadItemsAreRefused)
{
    lens_two_singlets();
    ASSERT_EQ(run1("configuration_edit new"), 0);
    EXPECT_NE(run1("GLA 1 2 NOSUCHGLASS"), 0);
    EXPECT_EQ(lens.config_item_count, 0);
    // Drops the message of the refused glass, so that the check below sees only what the thickness
    // command reports.
    entry_errors().clear();
    EXPECT_EQ(run1("TH 40 2 5"), 0);  // past the image: shown, nothing stored
    EXPECT_EQ(lens.config_item_count, 0);
    EXPECT_FALSE(entry_errors().empty());
    EXPECT_EQ(run1("TH DEL 2 2"), 0);  // nothing to delete
    ASSERT_EQ(run1("END"), 0);
}

TEST_F(ConfigTest, ListingLinesHaveTheirColumns)
{
    lens_two_singlets();
    // Words and numbers end in the same column, 14 characters after the sub-index: 9 blanks and
    // Focal, 8 and Afocal, 13 and the digit 4. RAIM 9 shows that a value other than 1 can also be
    // listed as CRR.
    struct {
        int code, surface, value;
        const char* line;
    } const cases[] = {
        {1256, 0, 0, "AFO    0    2     0         Focal\n"},
        {1256, 0, 3, "AFO    0    2     0        Afocal\n"},
        {1260, 0, 1, "RAIM   0    2     0           CRR\n"},
        {1260, 0, 9, "RAIM   0    2     0           CRR\n"},
        {1252, 0, 4, "RFS    0    2     0             4\n"},
    };
    for (const auto& c : cases) {
        config_items_empty();
        config_items[0] = config_item{};
        config_items[0].item_code = c.code;
        config_items[0].configuration = 2;
        config_items[0].value_kind = config_value_kind::integer;
        config_items[0].value.i = c.value;
        lens.config_item_count = 1;
        EXPECT_EQ(line_of(0), c.line) << c.code << " " << c.value;
    }
    config_items_empty();
    // a 5-character name, padded to 10, is listed right-aligned in its 10 columns
    ASSERT_EQ(run({"configuration_edit new", "GLA 1 2 \"N-BK7\"", "END"}), 0)
        << message_buffer_text();
    // The 5 is the padding of N-BK7 to 10 characters, moved in front of the name. With the 2 + 2
    // other blanks the name ends in the same column as the values above.
    EXPECT_EQ(line_of(0), "GLA    1    2     0  " + std::string(2 + 5, ' ') + "N-BK7\n");
    config_items_empty();
}

TEST_F(ConfigTest, DeletionLineOfAWavelengthIndexedItem)
{
    lens_two_singlets();
    config_items[0] = config_item{};
    config_items[0].item_code = 1172;
    config_items[0].surface = 1;
    config_items[0].configuration = 2;
    config_items[0].sub_index = 2;
    config_items[0].value_kind = config_value_kind::real;
    lens.config_item_count = 1;
    entry_lines().clear();
    config_item_delete(0);
    EXPECT_EQ(lens.config_item_count, 0);
    const std::string text = all_lines();
    // The sub-index counts wavelengths from 0 and the listing from 1, so sub-index 2 appears as
    // WV3.
    EXPECT_NE(text.find("  1    2    WV3  deleted"), std::string::npos) << text;
}

TEST_F(ConfigTest, WeightCommandGrowsAndClampsTheWeights)
{
    lens_two_singlets();
    ASSERT_EQ(run1("config_weight 25 -2"), 0) << message_buffer_text();
    // Row 25 needs 26 rows and the table grows to 30, so row 29 is one that no command has set. It
    // shows the initial values of a new row: weight 1 and active. The weight -2 typed for row 25
    // is raised to 0.
    EXPECT_EQ(lens.config_weight_count, 30);
    EXPECT_DOUBLE_EQ(lens.config_weights[25].cfwt, 0.0);
    EXPECT_DOUBLE_EQ(lens.config_weights[29].cfwt, 1.0);
    EXPECT_EQ(lens.config_weights[29].cfac, 1);
    ASSERT_EQ(run1("config_active 3 0"), 0);
    EXPECT_EQ(lens.config_weights[3].cfac, 0);
}

TEST_F(ConfigTest, LensItemCodesMapToConfigurationCodes)
{
    // Pairs of lens item code and configuration code; -1 means that the item has no configuration
    // code. 0 and 122 lie just outside the codes 1 and 121, which both map.
    const int cases[][2] = {{15, 1161}, {1, 1103}, {3, 1106}, {7, 1156}, {121, 1146}, {65, 1200},
                            {81, 1216}, {5, -1},   {6, -1},   {47, -1},  {0, -1},     {122, -1}};
    for (const auto& c : cases) EXPECT_EQ(item_to_config_code(c[0]), c[1]) << c[0];
    variable_record v{};
    v.item_code = 7;
    v.surface = 1;
    v.configuration = 3;
    v.value = 0.01;
    ASSERT_EQ(config_item_from_variable(v), 0);
    // The second call must find the item of the first, although it is held under the negated code:
    // 7 maps to 1156 and is stored as -1156.
    ASSERT_EQ(config_item_from_variable(v), 0);
    ASSERT_EQ(lens.config_item_count, 1);
    EXPECT_EQ(config_items[0].item_code, -1156);
    config_items_empty();
}

TEST_F(ConfigTest, WavelengthItemsUseTheZeroBasedRowBothWays)
{
    lens_two_singlets();
    ASSERT_EQ(run1("wv 0.5876 0.4861 0.6563"), 0) << message_buffer_text();
    lens.cfg = 2;
    // row 1 is the second wavelength: the store writes it and keeps 0.4861 as the item
    ASSERT_EQ(store_config_item(config_code::wavelength, 0, 2, 1, 0.55), 0);
    ASSERT_EQ(lens.config_item_count, 1);
    EXPECT_EQ(config_items[0].sub_index, 1);
    EXPECT_DOUBLE_EQ(config_items[0].value.d, 0.4861);
    EXPECT_DOUBLE_EQ(wavelengths[1].wavelength, 0.55);
    // selecting 1 gives row 1 back and leaves rows 0 and 2 alone; selecting 2 applies it
    ASSERT_EQ(config_select(1, nullptr), 0);
    EXPECT_DOUBLE_EQ(wavelengths[0].wavelength, 0.5876);
    EXPECT_DOUBLE_EQ(wavelengths[1].wavelength, 0.4861);
    EXPECT_DOUBLE_EQ(wavelengths[2].wavelength, 0.6563);
    ASSERT_EQ(config_select(2, nullptr), 0);
    EXPECT_DOUBLE_EQ(wavelengths[1].wavelength, 0.55);
    EXPECT_DOUBLE_EQ(wavelengths[0].wavelength, 0.5876);
    // Configuration 1 is put back before the items are dropped, because afterwards nothing would
    // hold its 0.4861 any more.
    ASSERT_EQ(config_select(1, nullptr), 0);
    config_items_empty();
}

TEST_F(ConfigTest, GlassItemsTakeUnquotedNamesThatAreAlsoCommands)
{
    lens_two_singlets();
    // AIR is also a command and N-BK7 reads like an expression: both are glass names here
    ASSERT_EQ(run({"configuration_edit new", "GLA 1 2 AIR", "GLA 3 2 N-BK7", "END"}), 0)
        << message_buffer_text();
    int index = 0;
    ASSERT_TRUE(config_item_find(config_code::glass, 1, 2, 0, &index, 0));
    EXPECT_STREQ(config_items[index].value.text, "AIR       ");
    // The padded text has the same form for both names; the sub-index is what tells the medium air
    // from a catalog glass.
    EXPECT_EQ(config_items[index].sub_index, medium_kind::air);
    ASSERT_TRUE(config_item_find(config_code::glass, 3, 2, 0, &index, 0));
    EXPECT_STREQ(config_items[index].value.text, "N-BK7     ");
    EXPECT_EQ(config_items[index].sub_index, medium_kind::catalog_glass);
    config_items_empty();
}

// Marginal-ray angle solve on the back of a singlet (R1 50, n 1.5168, beam radius 10): with
// u' = -0.2 after surface 2, c2 = (u' + y1 c1 (n - 1)) / (y2 (n - 1)), y2 = y1 - t y1 c1 (n - 1) / n.
double solved_back_curvature(double t)
{
    const double n = 1.5168, y1 = 10.0, c1 = 1.0 / 50.0;
    // The beam arrives parallel to the axis, so nu starts at 0 and nu1 is -0.10336. With t = 5, y2
    // is 9.65928 and the curvature is -0.09664 / 4.99192 = -0.0193593. A thicker lens lowers y2
    // and so needs a stronger curve.
    const double nu1 = -y1 * c1 * (n - 1.0);
    const double y2 = y1 + t * nu1 / n;
    return (-0.2 - nu1) / (y2 * (n - 1.0));
}

TEST_F(ConfigTest, RemovingASolveKeepsEachConfigurationsCurvature)
{
    EXPECT_NEAR(solved_back_curvature(5.0), -0.0193593, 5e-8);
    EXPECT_NEAR(solved_back_curvature(8.0), -0.0197779, 5e-8);
    ASSERT_EQ(run({"ebr 10", "CSLV On", "nxt", "rd 50", "th 5", "gla X 1.5168", "nxt", "pu -0.2",
                   "th 40", "nxt"}),
              0)
        << message_buffer_text();
    EXPECT_EQ(lens.cslv, 1);
    // one configuration: the solve goes and no item is made
    update();
    EXPECT_NEAR(surfaces[2].cv, solved_back_curvature(5.0), 1e-9);
    entry_clear_curvature_solve(2);
    EXPECT_EQ(lens.config_item_count, 0);
    EXPECT_EQ(surfaces[2].cvtyp, 0);
    // two configurations, the second with thickness 8: the solve gives each its own curvature
    surfaces[2].cvtyp = curvature_kind::marginal_angle_solve;
    surfaces[2].cvdat = -0.2;
    ASSERT_EQ(run({"configuration_edit new", "TH 1 2 8", "END"}), 0) << message_buffer_text();
    // Selecting configuration 2 brings in thickness 8 and solves the curvature again. No curvature
    // item exists yet; the difference comes from the solve alone.
    ASSERT_EQ(config_select(2, nullptr), 0);
    EXPECT_NEAR(surfaces[2].cv, solved_back_curvature(8.0), 1e-9);
    ASSERT_EQ(config_select(1, nullptr), 0);
    EXPECT_NEAR(surfaces[2].cv, solved_back_curvature(5.0), 1e-9);
    // Removed while configuration 1 is current: the lens keeps the curvature of configuration 1,
    // and that of configuration 2 has to be saved as an item, or both would end up with
    // -0.0193593.
    entry_clear_curvature_solve(2);
    EXPECT_EQ(surfaces[2].cvtyp, 0);
    EXPECT_NEAR(surfaces[2].cv, solved_back_curvature(5.0), 1e-9);
    int index = 0;
    ASSERT_TRUE(config_item_find(config_code::curvature, 2, 2, 0, &index, 0));
    EXPECT_NEAR(config_items[index].value.d, solved_back_curvature(8.0), 1e-9);
    EXPECT_EQ(lens.config_item_count, 2);  // the thickness and the kept curvature
    // configuration 2 keeps its curvature without the solve
    ASSERT_EQ(config_select(2, nullptr), 0);
    EXPECT_NEAR(surfaces[2].cv, solved_back_curvature(8.0), 1e-9);
    ASSERT_EQ(config_select(1, nullptr), 0);
    config_items_empty();
}

TEST_F(ConfigTest, AnItemCommandOfTheCurrentConfigurationKeepsTheSwapRule)
{
    lens_two_singlets();
    ASSERT_EQ(config_select(2, nullptr), 0);
    // an item line while configuration 2 is current (in the command context of entry, but
    // without its selection of configuration 1): the lens shows 30 at once
    push_call_context('C');
    // The item names the current configuration, so the command must swap: the lens takes 30 and
    // the item keeps 10. An item holding 30 would leave configuration 1 without its own thickness.
    ASSERT_EQ(run1("TH 2 2 30"), 0) << message_buffer_text();
    EXPECT_EQ(lens.cfg, 2);
    EXPECT_DOUBLE_EQ(surfaces[2].th, 30.0);
    ASSERT_EQ(config_select(1, nullptr), 0);
    EXPECT_DOUBLE_EQ(surfaces[2].th, 10.0);
    ASSERT_EQ(config_select(2, nullptr), 0);
    EXPECT_DOUBLE_EQ(surfaces[2].th, 30.0);
    // replacing it keeps configuration 1's value too
    ASSERT_EQ(run1("TH 2 2 25"), 0) << message_buffer_text();
    pop_call_context();
    EXPECT_DOUBLE_EQ(surfaces[2].th, 25.0);
    ASSERT_EQ(config_select(1, nullptr), 0);
    EXPECT_DOUBLE_EQ(surfaces[2].th, 10.0);
    config_items_empty();
}

TEST_F(ConfigTest, IndexItemsOfAUsedGlassKeepItsNumber)
{
    singlet();
    update();
    // -1 stays when no used glass matches surface 1, and the ASSERT then stops the test before g
    // is used as an index.
    int g = -1;
    for (int k = 0; k < used_glass_count; k++)
        if (used_glasses[size_t(k)].rn == surfaces[1].rn) g = k;
    ASSERT_GE(g, 1);  // a number that a row index alone would lose
    const double n2 = used_glasses[size_t(g)].rn[1];
    lens.cfg = 2;
    // The sub-index packs two numbers, 1000 x glass + wavelength row: glass 1 and row 1 give 1001.
    ASSERT_EQ(store_config_item(config_code::index, 1, 2, 1000 * g + 1, 1.6), 0);
    // If the item kept the row alone, this store would not find it and would add a second item
    // holding 1.6 instead of the original index.
    ASSERT_EQ(store_config_item(config_code::index, 1, 2, 1000 * g + 1, 1.61), 0);
    ASSERT_EQ(lens.config_item_count, 1);  // the second store found the first item
    EXPECT_EQ(config_items[0].sub_index, 1000 * g + 1);
    EXPECT_DOUBLE_EQ(config_items[0].value.d, n2);
    EXPECT_DOUBLE_EQ(used_glasses[size_t(g)].rn[1], 1.61);
    config_items_empty();
    lens.cfg = 1;
}

TEST_F(ConfigTest, OneItemWithoutTheSheetRunsInAnEntryOfItsOwn)
{
    lens_two_singlets();
    // The operands are configuration, code, 0 to set or 1 to delete, surface and value. The
    // command opens and closes the entry itself, which the flag below confirms.
    ASSERT_EQ(run1("configuration_item 2 1106 0 2 30"), 0) << message_buffer_text();
    int index = 0;
    ASSERT_TRUE(config_item_find(config_code::thickness, 2, 2, 0, &index, 0));
    EXPECT_DOUBLE_EQ(config_items[index].value.d, 30.0);
    EXPECT_EQ(lens.maxcfg, 2);
    EXPECT_EQ(lens.cfg, 1);
    EXPECT_EQ(flag_test(config_flag::entry_open), 0);
    EXPECT_EQ(flag_test(flag::config_items_exist), 1);
    // 1000 x code + sub-index: the second wavelength of configuration 3
    ASSERT_EQ(run1("configuration_item 3 1265001 0 0 0.55"), 0) << message_buffer_text();
    ASSERT_TRUE(config_item_find(config_code::wavelength, 0, 3, 1, &index, 1));
    EXPECT_DOUBLE_EQ(config_items[index].value.d, 0.55);
    EXPECT_EQ(lens.maxcfg, 3);
    // deleting both
    ASSERT_EQ(run1("configuration_item 2 1106 1 2"), 0) << message_buffer_text();
    ASSERT_EQ(run1("configuration_item 3 1265001 1 0"), 0) << message_buffer_text();
    EXPECT_EQ(lens.config_item_count, 0);
    // The flag follows the table: it was set with the first item and must be cleared when the last
    // one goes.
    EXPECT_EQ(flag_test(flag::config_items_exist), 0);
}

}  // namespace
