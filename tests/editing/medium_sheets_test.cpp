// The medium choices and the per-wavelength medium sheets of the current surface through
// their callbacks with a stand-in framework, and the special aperture sheet's entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "editing/lens_begin_end.h"
#include "editing/beside_surfaces_entry.h"
#include "editing/lens_sheet.h"
#include "lens/glass_catalog.h"
#include "lens/lens_file_services.h"
#include "tests/editing/entry_fixture.h"

namespace {

struct framework {
    static inline sheet_callback opened = nullptr;
    static inline int rows = -1;
    static inline std::vector<std::pair<int, int>> snapshots;
};

class MediumSheetsTest : public EntryTest {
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
        framework::opened = nullptr;
        framework::rows = -1;
        framework::snapshots.clear();
        lens_sheet_service = lens_sheet_services{};
        lens_sheet_service.begin = [](sheet_callback c, int r, int) {
            framework::opened = c;
            framework::rows = r;
            return 0;
        };
        lens_file_service = lens_file_services{};
        lens_file_service.snapshot_save = [](int n) { framework::snapshots.emplace_back(n, 9); };
        lens_file_service.snapshot_restore = [](int n, int m) {
            framework::snapshots.emplace_back(n, m);
        };
        medium_sheets = medium_sheet_state{};
        output_slot = OUTPUT_SPREADSHEET;
        ASSERT_EQ(
            run({"th 100", "obh 5", "ebr 10", "nxt", "th 5", "nxt", "rd 40", "th 6", "gla X 1.5168",
                 "nxt", "rd 25", "th 4", "gla N-BK7", "nxt", "rd -40", "th 40", "nxt"}),
            0)
            << message_buffer_text();
        update();
        ASSERT_EQ(set_current_surface(3), 0);
    }
    void TearDown() override
    {
        lens_sheet_service = lens_sheet_services{};
        lens_file_service = lens_file_services{};
        output_slot = OUTPUT_TEXT_1;
    }
    static int send(sheet_callback cb, int code, int item = 0, int row = 0, int sub = 0)
    {
        sheet_event e{};
        e.event_code = code;
        e.item_code = item;
        e.first_row = e.last_row = row;
        e.sub_code = sub;
        return cb(&e);
    }
    static int type_double(sheet_callback cb, int item, int row, double v)
    {
        sheet_event e{};
        e.event_code = SHEET_VALUE_CHANGED;
        e.item_code = item;
        e.first_row = e.last_row = row;
        e.value_kind = VALUE_DOUBLE;
        e.value.d = v;
        return cb(&e);
    }
    static std::string edit_text(sheet_callback cb, int item, int row)
    {
        char buffer[256] = {};
        sheet_event e{};
        e.event_code = SHEET_CELL_CURRENT;
        e.item_code = item;
        e.first_row = e.last_row = row;
        e.value.text = buffer;
        cb(&e);
        return buffer;
    }
};

TEST_F(MediumSheetsTest, IndexSheetTurnsACatalogGlassIntoIndices)
{
    ASSERT_EQ(surfaces[3].gltyp, medium_kind::catalog_glass);
    const double n1 = surfaces[3].rn[0];
    EXPECT_GT(n1, 1.5);
    ASSERT_EQ(medium_options(3, 0), 0);
    ASSERT_EQ(framework::opened, &surface_index_sheet_callback);
    EXPECT_EQ(framework::rows, lens.numw + 4);
    EXPECT_EQ(send(surface_index_sheet_callback, SHEET_FILL), 0) << message_buffer_text();
    EXPECT_EQ(framework::snapshots.at(0), std::make_pair(-1482, 9));
    EXPECT_EQ(std::string(surfaces[3].glass_name), "GLASS3    ");
    // a medium given by indices (the update marks them as matching the wavelengths)
    EXPECT_TRUE(surfaces[3].gltyp == medium_kind::table_glass ||
                surfaces[3].gltyp == medium_kind::table_glass_matched);
    // the sheet shows the glass's indices
    EXPECT_EQ(edit_text(surface_index_sheet_callback, 907, 0), format_real(n1, 2, 0));

    // an index below 1e-20 is refused and the old one stays
    entry_errors().clear();
    type_double(surface_index_sheet_callback, 907, 0, 0.0);
    EXPECT_EQ(edit_text(surface_index_sheet_callback, 907, 0), format_real(n1, 2, 0));
    ASSERT_FALSE(entry_errors().empty());
    type_double(surface_index_sheet_callback, 907, 1, 1.6);
    EXPECT_EQ(edit_text(surface_index_sheet_callback, 907, 1), "1.6");
    EXPECT_NEAR(surfaces[3].rn[1], 1.6, 1e-12);

    // cancelled: the definition is kept for the close, the lens is read back
    send(surface_index_sheet_callback, SHEET_CLOSE, 0, 0, SHEET_CLOSE_ABANDONED);
    EXPECT_EQ(framework::snapshots.back(), std::make_pair(-1482, 1));
}

TEST_F(MediumSheetsTest, UneditedTransmittancesLeaveNoTable)
{
    ASSERT_EQ(medium_options(3, 300), 0);
    ASSERT_EQ(framework::opened, &surface_option_sheet_callback_a);
    surfaces[3].itn = nullptr;
    surfaces[3].catalog_transmittance = nullptr;
    send(surface_option_sheet_callback_a, SHEET_FILL);
    ASSERT_NE(surfaces[3].itn, nullptr);
    for (int i = 0; i < lens.numw; ++i)
        EXPECT_EQ(edit_text(surface_option_sheet_callback_a, 815, i), "1.0") << i;
    send(surface_option_sheet_callback_a, SHEET_CLOSE, 0, 0, SHEET_CLOSED);
    EXPECT_EQ(surfaces[3].itn, nullptr);

    // a value typed keeps the table; a negative one is ignored
    medium_sheets = medium_sheet_state{};
    send(surface_option_sheet_callback_a, SHEET_FILL);
    type_double(surface_option_sheet_callback_a, 815, 1, -0.5);
    EXPECT_EQ(surfaces[3].itn[1], 1.0);
    type_double(surface_option_sheet_callback_a, 815, 1, 0.9);
    send(surface_option_sheet_callback_a, SHEET_CLOSE, 0, 0, SHEET_CLOSED);
    ASSERT_NE(surfaces[3].itn, nullptr);
    EXPECT_EQ(surfaces[3].itn[1], 0.9);
}

TEST_F(MediumSheetsTest, NewExtraGlassRecordIsZeroedAndDroppedUnlessNamed)
{
    ASSERT_EQ(medium_options(3, 301), 0);
    ASSERT_EQ(framework::opened, &surface_option_sheet_callback_b);
    ASSERT_EQ(surfaces[3].birefringence, nullptr);
    send(surface_option_sheet_callback_b, SHEET_FILL);
    const birefringence_record* x = surfaces[3].birefringence;
    ASSERT_NE(x, nullptr);
    for (double c : x->coefficients) EXPECT_EQ(c, 0.0);
    EXPECT_EQ(x->cak, 0.0);
    EXPECT_EQ(x->cal, 1.0);
    EXPECT_EQ(x->cam, 0.0);
    EXPECT_EQ(x->kind, 2);
    for (int i = 0; i < lens.numw; ++i) EXPECT_EQ(x->rne[i], 0.0);
    send(surface_option_sheet_callback_b, SHEET_CLOSE, 0, 0, SHEET_CLOSED);
    EXPECT_EQ(surfaces[3].birefringence, nullptr);

    // indices given: a lower-case name is stored upper-case and takes the surface's indices
    medium_sheets = medium_sheet_state{};
    send(surface_option_sheet_callback_b, SHEET_FILL);
    send(surface_option_sheet_callback_b, SHEET_HAND_BACK, 590, 0);
    sheet_event e{};
    e.event_code = SHEET_VALUE_CHANGED;
    e.item_code = 817;
    e.value_kind = VALUE_TEXT;
    e.value.text = "calcite_extraordinary";
    surface_option_sheet_callback_b(&e);
    ASSERT_NE(surfaces[3].birefringence, nullptr);
    EXPECT_EQ(std::string(surfaces[3].birefringence->name), "CALCITE_EX");
    EXPECT_EQ(surfaces[3].birefringence->rne[0], surfaces[3].rn[0]);
    send(surface_option_sheet_callback_b, SHEET_CLOSE, 0, 0, SHEET_CLOSED);
    EXPECT_NE(surfaces[3].birefringence, nullptr);
}

TEST_F(MediumSheetsTest, ChoicesWithoutACatalogChangeNothing)
{
    const std::string name = surfaces[3].glass_name;
    for (int n : {2, 8}) {
        EXPECT_EQ(medium_options(3, n), 0);
        EXPECT_EQ(framework::opened, nullptr);
        EXPECT_EQ(std::string(surfaces[3].glass_name), name);
    }
    // a reflection on the object surface is refused
    EXPECT_EQ(medium_options(0, 4), -9998);
    ASSERT_EQ(medium_options(3, 4), 0);
    EXPECT_EQ(std::string(surfaces[3].glass_name), "REFLECT   ");
    EXPECT_EQ(surfaces[3].gltyp, medium_kind::mirror);
    ASSERT_EQ(medium_options(3, 1), 0);
    EXPECT_EQ(surfaces[3].gltyp, medium_kind::air);
}

TEST_F(MediumSheetsTest, GlassListOfACatalog)
{
    const int count = glass_catalogs[0].count;
    ASSERT_GT(count, 0);
    ASSERT_EQ(medium_options(3, 100), 0);
    ASSERT_EQ(framework::opened, &glass_list_sheet_callback);
    EXPECT_EQ(framework::rows, (count - 1) / 7 + 2);
    glass_list.sort = 1;
    send(glass_list_sheet_callback, SHEET_FILL);
    ASSERT_EQ(glass_list.count, count);
    double previous = 0.0;
    for (int i = 0; i < count; ++i) {
        const double n = glass_sort_value(glass_list.order[std::size_t(i)], 0, 1);
        EXPECT_GE(n, previous) << i;
        previous = n;
    }
    // closing on a glass makes it the medium of the surface
    sheet_event e{};
    e.event_code = SHEET_CLOSE;
    e.sub_code = SHEET_CLOSED;
    e.value.i = glass_list.order[0];
    EXPECT_EQ(glass_list_sheet_callback(&e), 0) << message_buffer_text();
    char expected[11];
    glass_name_store(expected, glass_catalogs[0].records[e.value.i].name);
    EXPECT_STREQ(surfaces[3].glass_name, expected);
    EXPECT_EQ(surfaces[3].gltyp, medium_kind::catalog_glass);
    glass_list.sort = 0;
}

TEST_F(MediumSheetsTest, SpecialApertureEntries)
{
    special_aperture_entry e{};
    e.ax1 = 0, e.ay1 = 0, e.ax2 = 1, e.ay2 = 0, e.avx3 = 0, e.avy3 = 1;
    EXPECT_EQ(special_aperture_orientation(e), 0);
    std::swap(e.ax2, e.avx3);
    std::swap(e.ay2, e.avy3);
    EXPECT_EQ(special_aperture_orientation(e), 1);

    ASSERT_EQ(run1("apn 2"), 0) << message_buffer_text();
    ASSERT_EQ(surfaces[3].numsap, 2);
    surfaces[3].special_apertures[0].ax1 = 2.0;
    // an entry count whose table cannot be allocated: -10, the entries stay
    sheet_event n{};
    n.event_code = SHEET_VALUE_CHANGED;
    n.item_code = 1005;
    n.value_kind = VALUE_INT;
    n.value.i = 2000000000;
    EXPECT_EQ(aperture_sheet_callback(&n), -10);
    EXPECT_EQ(surfaces[3].numsap, 2);
    EXPECT_EQ(surfaces[3].special_apertures[0].ax1, 2.0);
    // entries that hold nothing are removed at the close
    surfaces[3].special_apertures[0].ax1 = 0.0;
    surfaces[3].special_apertures[0].aan = 30.0;  // an angle alone holds nothing
    send(aperture_sheet_callback, SHEET_CLOSE, 0, 0, SHEET_CLOSED);
    EXPECT_EQ(surfaces[3].numsap, 0);
    EXPECT_EQ(surfaces[3].special_apertures, nullptr);
}

TEST_F(MediumSheetsTest, AbbeSortNeedsDispersion)
{
    static std::vector<int> codes;
    static output_sink sink{};
    sink.add_line = [](int, int bytes, const char*, const unsigned char* a) {
        for (int i = 0; i + 5 < bytes; i += 6) codes.push_back((a[i] << 8) | a[i + 1]);
    };
    sink.line_width = [](int) { return 250; };
    output_set_sink(&sink);
    auto shown = [](int code) {
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    };
    glass_list.catalog = 0;
    glass_list.for_extra = 0;
    // the standard three wavelengths: Abbe sort offered, no recompute button
    glass_list.sort = 2;
    codes.clear();
    send(glass_list_sheet_callback, SHEET_FILL);
    EXPECT_EQ(glass_list.sort, 2);
    EXPECT_FALSE(shown(0x6331));
    EXPECT_TRUE(shown(0x2000 | 816) || shown(0x3000 | 816));
    // the third wavelength moved: the recompute button shows
    wavelengths[2].wavelength = 0.6563;
    codes.clear();
    send(glass_list_sheet_callback, SHEET_FILL);
    EXPECT_TRUE(shown(0x6331));
    // two wavelengths: the remembered Abbe sort falls back to catalog order, greyed
    const int numw = lens.numw;
    lens.numw = 2;
    codes.clear();
    send(glass_list_sheet_callback, SHEET_FILL);
    EXPECT_EQ(glass_list.sort, 0);
    EXPECT_TRUE(shown(0x2000 | 816 | SHEET_GREYED));
    lens.numw = numw;
    wavelengths[2].wavelength = 0.65627;
    static output_sink lines_sink{};
    lines_sink.add_line = [](int, int, const char* line, const unsigned char*) {
        entry_lines().push_back(line);
    };
    lines_sink.line_width = [](int) { return 250; };
    output_set_sink(&lines_sink);
}

TEST_F(MediumSheetsTest, GlassVariablesNeedAModelGlass)
{
    ASSERT_EQ(surfaces[3].gltyp, medium_kind::catalog_glass);
    for (int n = 20; n <= 25; ++n) EXPECT_EQ(medium_options(3, n), 0) << n;
    EXPECT_EQ(surfaces[3].gltyp, medium_kind::catalog_glass);
}

}  // namespace
