// The status bar: the texts of the field kinds, the "--" of paraxial values that are not
// available, the fields placed by the commands and the parts sized to the texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/prefs_access.h"
#include "app/prefs_store.h"
#include "app/status_bar.h"
#include "lens/surface_record.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/preferences.h"

namespace {

// Runs the command handlers as the dispatcher would: they take no parameters and read their values
// from dispatcher.arg_list, which call() points at the fixture's records. The fields they store
// are read back through fields() or turned into texts in rows.
struct StatusBar : ::testing::Test {
    value_record records[16];
    value_record* pointers[16];
    char storage[status_field_count][status_text_size];
    char* rows[status_field_count];
    void SetUp() override
    {
        ASSERT_EQ(prefs_layout(), 0);
        // One loop serves both arrays, since there are 16 fields as well as 16 records. Every
        // field starts at kind 0, so a test sees only what it places.
        for (int k = 0; k < 16; ++k) {
            pointers[k] = &records[k];
            rows[k] = storage[k];
            pref_set_int(PREF_STATUS_BAR_FIELD, 0, k);
        }
        lens.uni = 1;
        flag_clear(flag::lens_entry);
        // With no callbacks connected, paraxial values count as not available until a test
        // supplies them.
        status_bar_service = {};
    }
    void TearDown() override
    {
        // The list points into this fixture object, which gtest destroys after the test, while the
        // dispatcher is global and lives on.
        dispatcher.arg_list = nullptr;
        dispatcher.arg_count = 0;
        status_bar_service = {};
        prefs_release();
    }
    // Takes at most 16 values, one for each record, and expects the handler to return 0.
    void call(int (*handler)(), const std::vector<int>& values)
    {
        for (size_t k = 0; k < values.size(); ++k) {
            records[k].int_value = values[k];
            records[k].kind = 1;
            records[k].given = 1;
        }
        dispatcher.arg_list = pointers;
        dispatcher.arg_count = int(values.size());
        EXPECT_EQ(handler(), 0);
    }
    std::vector<int> fields()
    {
        std::vector<int> out;
        for (int k = 0; k < status_field_count; ++k)
            out.push_back(pref_int(PREF_STATUS_BAR_FIELD, k));
        return out;
    }
};

TEST_F(StatusBar, EmptyFieldsBeforeAKindAreSkippedButCounted)
{
    call(set_status_fields_cmd, {0, 0, 5});
    // The count reaches up to the last field with a text: field 2 has one, so the result is 3
    // although fields 0 and 1 are empty.
    EXPECT_EQ(status_bar_fill(rows), 3);
    EXPECT_STREQ(rows[0], "");
    EXPECT_STREQ(rows[1], "");
    EXPECT_STREQ(rows[2], "Mouse wheel: Fast");
    // a negative kind keeps the field; kinds without a text count for nothing
    call(set_status_fields_cmd, {-1, 55, -1, 200});
    // Of {-1, 55, -1, 200} only fields 1 and 3 are stored, and field 2 keeps its 5 from the first
    // call. Neither 55 nor 200 has a text, so the count stays at 3.
    EXPECT_EQ(fields()[1], 55);
    EXPECT_EQ(fields()[2], 5);
    EXPECT_EQ(status_bar_fill(rows), 3);
    EXPECT_STREQ(rows[1], "");
    EXPECT_STREQ(rows[3], "");
}

TEST_F(StatusBar, TheDialogsTwoColumnsGoBackIntoFieldOrder)
{
    std::vector<int> values;
    for (int k = 0; k < 15; ++k) values.push_back(k);
    call(status_fields_dialog_cmd, values);
    // The values arrive row by row from two columns: those at even positions go to fields 0 to 7,
    // those at odd positions to fields 8 to 14. Value 2 thus lands in field 1 and value 1 in field
    // 8. Fifteen values leave field 15 at 0.
    const std::vector<int> expected = {0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 0};
    EXPECT_EQ(fields(), expected);
}

TEST_F(StatusBar, UnitsNameTheirLengthOrGiveMillimetresPerUnit)
{
    const std::pair<double, const char*> cases[] = {
        {1, "Units: mm"},
        {10, "Units: cm"},
        {25.4, "Units: in"},
        {0.001, "Units: mu"},
        {1000, "Units: m"},
        {2, "Units: 2 mm/unit"},
        {25.41, "Units: 25.41 mm/unit"},
    };
    // lens.uni is the number of millimetres in a unit. A near miss gets no name: 25.4 is inches,
    // 25.41 is shown as a number.
    for (const auto& [units, text] : cases) {
        lens.uni = units;
        EXPECT_EQ(status_field_text(11, 0), text) << units;
    }
}

TEST_F(StatusBar, ParaxialValuesShowDashesWhileTheyAreNotAvailable)
{
    EXPECT_EQ(status_field_text(14, 0), "F-number: --");  // no paraxial values connected
    status_bar_service.paraxial_value = [](int kind, double* v) {
        *v = kind == 14 ? 2.5 : 0.2;
        return true;
    };
    EXPECT_EQ(status_field_text(14, 0), "F-number: 2.5");
    EXPECT_EQ(status_field_text(15, 0), "Num aperture: 0.2");
    // The callback is still connected and would return true, but lens entry takes precedence and
    // both fields go back to dashes.
    flag_set(flag::lens_entry);
    EXPECT_EQ(status_field_text(14, 0), "F-number: --");
    EXPECT_EQ(status_field_text(15, 0), "Num aperture: --");
    // The surface number belongs to the label, so it appears even while the value itself is
    // dashes.
    status_bar_service.last_surface = [] { return 4; };
    EXPECT_EQ(status_field_text(28, 0), "Srf 4 to exit pup: --");
    flag_clear(flag::lens_entry);
}

TEST(StatusParts, EachEdgeAddsMarginWidthAndBorderAndAWideTextTakesTheRest)
{
    // margin 6, border 2: 6 + 50; 56 + 6 + 30 + 2; 94 + 6 + 40 + 2
    EXPECT_EQ(status_part_edges({50, 30, 40}, 200, 2, 6), (std::vector<int>{56, 94, 142}));
    EXPECT_EQ(status_part_edges({50, 30, 40}, 100, 2, 6), (std::vector<int>{56, 94, -1}));
    // An edge equal to the bar width still fits, so 94 stays; only the next one, 142, goes beyond
    // it and becomes -1.
    EXPECT_EQ(status_part_edges({50, 30, 40}, 94, 2, 6), (std::vector<int>{56, 94, -1}));
    // The first edge would be 6 + 300 = 306, past 100, so it becomes -1 and ends the list; the
    // part of width 30 gets no edge.
    EXPECT_EQ(status_part_edges({300, 30}, 100, 2, 6), (std::vector<int>{-1}));
    EXPECT_TRUE(status_part_edges({}, 100, 2, 6).empty());
}

}  // namespace
