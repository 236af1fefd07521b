// The lens-catalog window run through its events: opening over the shipped catalog, the
// criteria, choosing an element by its part name and inserting it when the window closes,
// against the focal lengths of the catalog's elements from their own data.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/catalog_view.h"
#include "app/command_line.h"
#include "app/graphic_window_services.h"
#include "app/lens_catalog_window.h"
#include "app/main_loop.h"
#include "app/prefs_store.h"
#include "app/window_framework.h"
#include "app/window_show.h"
#include "app/spreadsheet_levels.h"
#include "lens/editing_services.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "lensfile/lens_catalog.h"
#include "output/graphic_windows.h"
#include "output/graphics_context.h"
#include "output/text_selection.h"
#include "output/text_window.h"
#include "output/window_slots.h"
#include "paraxial/first_order.h"
#include "runtime/flags.h"
#include "runtime/table_files.h"
#include "runtime/result_codes.h"
#include "tests/lensfile/lens_file_fixture.h"
#include "tests/support/fifo_watch.h"
#include "tests/app/preview_frame_setup.h"
#include "messages/lens_catalogs.h"

namespace {

class LensCatalogWindow : public LensFileTest {
protected:
    static void SetUpTestSuite()
    {
        LensFileTest::SetUpTestSuite();
        lens_catalog_commands_install();
        lens_catalog_window_install();
    }
    void SetUp() override
    {
        LensFileTest::SetUp();
        spreadsheet_levels_reset();
        lens_catalog.insertion_mode = false;
        lens_catalog.new_lens_pending = false;
        lens_catalog.lens_type = 1;
        lens_catalog.sort_order = catalog_sort_focal_length;
        ASSERT_EQ(read_lens_catalog("mg_pos"), 0);
    }
    void TearDown() override
    {
        spreadsheet_levels_reset();
        lens_catalog.insertion_mode = false;
        lens_catalog.new_lens_pending = false;
        lens_catalog_free();
        LensFileTest::TearDown();
    }
    static int send(int code, int item = 0, int group = -1, int row = 0, int sub = 0)
    {
        sheet_event e{};
        e.event_code = code;
        e.item_code = item;
        e.argument_index = group;
        e.first_row = row;
        e.sub_code = sub;
        return lens_catalog_sheet_event(&e);
    }
    static int type_part_name(const char* name)
    {
        sheet_event e{};
        e.event_code = SHEET_VALUE_CHANGED;
        e.item_code = field_part_name;
        e.argument_index = -1;
        e.value_kind = VALUE_TEXT;
        e.value.text = name;
        return lens_catalog_sheet_event(&e);
    }
    static double efl()
    {
        first_order_record fo{};
        first_order_data(0, 0, &fo);
        return fo.v[0];
    }
    // A new lens of type 1 waiting for its element, the window open and filled.
    void open_for_new_lens(double v)
    {
        ASSERT_EQ(run1(("new_lens \"" + path("stock") + "\" 1 0 0 " + std::to_string(v)).c_str()),
                  0)
            << message_buffer;
        ASSERT_EQ(lens_catalog_window_open(), 0);
        ASSERT_EQ(send(SHEET_FILL), 0);
        ASSERT_TRUE(lens_catalog.insertion_mode);
    }
};

TEST_F(LensCatalogWindow, ChosenElementsHaveTheirCatalogFocalLengths)
{
    const struct {
        const char* part;
        double efl;
        int surfaces;
    } cases[] = {
        {"pcx-25-50", 49.99998938275247, 2},
        {"BCC-25-N50", -49.0146410897321, 2},
        {"ach-25-100", 99.9971813538607, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part);
        open_for_new_lens(0.0);
        ASSERT_EQ(type_part_name(c.part), 0) << message_buffer;
        ASSERT_GE(lens_catalog.selected, 0);
        ASSERT_EQ(send(SHEET_CLOSE, 0, -1, 0, SHEET_CLOSED), 0) << message_buffer;
        EXPECT_FALSE(lens_catalog.insertion_mode);
        EXPECT_FALSE(lens_catalog.new_lens_pending);
        ASSERT_EQ(lens.imsnbr, c.surfaces + 1);
        EXPECT_NEAR(efl(), c.efl, 1e-9);
        // the element's surfaces are held by it; the object is at infinity
        for (int n = 1; n <= c.surfaces; ++n) {
            EXPECT_EQ(surfaces[n].cvtyp, curvature_kind::element_bound) << n;
            EXPECT_EQ(surfaces[n].aptyp, aperture_kind::element_bound) << n;
        }
        EXPECT_EQ(surfaces[1].thtyp, thickness_kind::element_bound);
        EXPECT_DOUBLE_EQ(surfaces[0].th, 1e20);
        EXPECT_DOUBLE_EQ(lens.ebr, 12.5);  // the aperture of surface 1: half the diameter 25
        EXPECT_EQ(surfaces[c.surfaces].thtyp, thickness_kind::marginal_height_solve);
    }
}

TEST_F(LensCatalogWindow, CriteriaFilterAndSort)
{
    open_for_new_lens(0.0);
    // singlets within 50 +- 5000: the three of type 1, by focal length
    EXPECT_EQ(lens_catalog.listed.size(), 3u);
    // a range typed as -3 is 3: only PCX-25-50 stays
    sheet_event e{};
    e.event_code = SHEET_VALUE_CHANGED;
    e.item_code = field_focal_length_range;
    e.argument_index = -1;
    e.value_kind = VALUE_DOUBLE;
    e.value.d = -3.0;
    ASSERT_EQ(lens_catalog_sheet_event(&e), 0);
    EXPECT_DOUBLE_EQ(lens_catalog.focal_length_range.value, 3.0);
    ASSERT_EQ(lens_catalog.listed.size(), 1u);
    EXPECT_STREQ(lens_catalog.entries[size_t(lens_catalog.listed[0])].part_name, "PCX-25-50");
    // the doublets: the achromat
    ASSERT_EQ(send(SHEET_HAND_BACK, catalog_group_lens_type, catalog_group_lens_type, 2), 0);
    EXPECT_EQ(lens_catalog.lens_type, 2);
    e.value.d = 5000.0;
    ASSERT_EQ(lens_catalog_sheet_event(&e), 0);
    ASSERT_EQ(lens_catalog.listed.size(), 1u);
    EXPECT_STREQ(lens_catalog.entries[size_t(lens_catalog.listed[0])].part_name, "ACH-25-100");
    // by part name among the singlets; a row click selects its element
    ASSERT_EQ(send(SHEET_HAND_BACK, catalog_group_lens_type, catalog_group_lens_type, 1), 0);
    ASSERT_EQ(send(SHEET_HAND_BACK, catalog_group_sort, catalog_group_sort, catalog_sort_name), 0);
    ASSERT_EQ(lens_catalog.listed.size(), 3u);
    EXPECT_STREQ(lens_catalog.entries[size_t(lens_catalog.listed[0])].part_name, "BCC-25-N50");
    ASSERT_EQ(send(SHEET_HAND_BACK, catalog_item_rows, catalog_group_rows, 2), 0);
    EXPECT_STREQ(lens_catalog.entries[size_t(lens_catalog.selected)].part_name, "PCX-25-50");
    // an unknown part name is refused and changes nothing
    const int selected = lens_catalog.selected;
    EXPECT_EQ(type_part_name("nothing-1"), -9998);
    EXPECT_NE(std::string(message_buffer).find("NOTHING-1"), std::string::npos);
    EXPECT_EQ(lens_catalog.selected, selected);
    // a cancelled window inserts nothing and ends the choosing
    const int surfaces_before = lens.imsnbr;
    ASSERT_EQ(send(SHEET_CLOSE, 0, -1, 0, SHEET_CLOSE_ABANDONED), 0);
    EXPECT_EQ(lens.imsnbr, surfaces_before);
    EXPECT_FALSE(lens_catalog.insertion_mode);
}

// A catalog of two singlets of 10 mm diameter whose records name older glasses: an element
// whose part name begins with "E" or "e" takes their present names.
class SubstitutionCatalog : public LensCatalogWindow {
protected:
    std::string saved_root;
    void SetUp() override
    {
        LensCatalogWindow::SetUp();
        saved_root = root_directory;
        root_directory = dir.string();
        const auto lmo = dir / "bin" / "lmo";
        std::filesystem::create_directories(lmo);
        const std::string e = "RD 20;TH 3;GLA FD5;NXT;RD -20",
                          x = "RD 20;TH 3;GLA BAF10;NXT;RD -20";
        std::ofstream(lmo / "subst.dat", std::ios::binary) << e << x;
        std::ofstream(lmo / "subst.dir") << "3\n0," << e.size() << ",1,e-1,20,10,3\n"
                                         << e.size() << "," << x.size() << ",1,X-1,20.5,10,3\n"
                                         << e.size() << "," << x.size() << ",1,E-2,21,10,3\n";
        ASSERT_EQ(read_lens_catalog("subst"), 0);
    }
    void TearDown() override
    {
        root_directory = saved_root;
        LensCatalogWindow::TearDown();
    }
    static std::string glass(int n)
    {
        std::string g = surfaces[n].glass_name;
        return g.substr(0, g.find_last_not_of(' ') + 1);
    }
};

// The catalog's data file become a FIFO (whose open would wait for a writer): the window is
// not opened, and the file is named.
TEST_F(SubstitutionCatalog, AWindowOverDataThatIsNoRegularFileIsNotOpened)
{
    const std::filesystem::path data = dir / "bin" / "lmo" / "subst.dat";
    fifo_watch fifos({data});
    ASSERT_TRUE(fifos.made());
    EXPECT_EQ(lens_catalog_window_open(), result_message_in_buffer);
    EXPECT_FALSE(fifos.reader_waited()) << "the open waited for a FIFO's writer";
    std::filesystem::remove(data);
}

TEST_F(SubstitutionCatalog, OlderGlassesOfEElementsTakeTheirPresentNames)
{
    const struct {
        const char* part;
        const char* glass;
    } cases[] = {{"E-1", "SF5"}, {"X-1", "BAF10"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part);
        open_for_new_lens(0.0);
        ASSERT_EQ(type_part_name(c.part), 0) << message_buffer;
        ASSERT_EQ(send(SHEET_CLOSE, 0, -1, 0, SHEET_CLOSED), 0) << message_buffer;
        EXPECT_EQ(glass(1), c.glass);
    }
    // the replaced glass is noted on its surface
    open_for_new_lens(0.0);
    ASSERT_EQ(type_part_name("e-1"), 0);
    ASSERT_EQ(send(SHEET_CLOSE, 0, -1, 0, SHEET_CLOSED), 0);
    ASSERT_NE(surfaces[1].note_text, nullptr);
    EXPECT_NE(std::string(surfaces[1].note_text).find("Glass in catalog: FD5"), std::string::npos);
    // BAF10 of an "E" element is asked for as BAFN10 (the replacement is printed), which our
    // catalogs do not hold: the insertion fails, and the choosing ends
    open_for_new_lens(0.0);
    ASSERT_EQ(type_part_name("E-2"), 0);
    entry_lines().clear();
    EXPECT_NE(send(SHEET_CLOSE, 0, -1, 0, SHEET_CLOSED), 0);
    std::string printed;
    for (const std::string& t : entry_lines()) printed += t + "\n";
    EXPECT_NE(printed.find("BAF10 is taken as BAFN10"), std::string::npos) << printed;
    EXPECT_FALSE(lens_catalog.insertion_mode);
}

TEST_F(SubstitutionCatalog, ElementsInAnInchLensAreConverted)
{
    open_for_new_lens(0.0);
    lens.uni = 25.4;
    ASSERT_EQ(type_part_name("X-1"), 0);
    ASSERT_EQ(send(SHEET_CLOSE, 0, -1, 0, SHEET_CLOSED), 0) << message_buffer;
    EXPECT_NEAR(surfaces[1].cv, 25.4 / 20.0, 1e-12);
    EXPECT_NEAR(surfaces[2].cv, -25.4 / 20.0, 1e-12);
    EXPECT_NEAR(surfaces[1].th, 3.0 / 25.4, 1e-12);
    EXPECT_NEAR(surfaces[1].ap, 5.0 / 25.4, 1e-12);
    EXPECT_NEAR(surfaces[2].ap, 5.0 / 25.4, 1e-12);
    EXPECT_EQ(surfaces[1].gltyp, medium_kind::element_catalog_glass);
}

TEST_F(SubstitutionCatalog, TypedCentresAreLimited)
{
    open_for_new_lens(0.0);
    sheet_event e{};
    e.event_code = SHEET_VALUE_CHANGED;
    e.item_code = field_focal_length;
    e.argument_index = -1;
    e.value_kind = VALUE_INT;
    e.value.i = 20000;
    ASSERT_EQ(lens_catalog_sheet_event(&e), 0);
    EXPECT_DOUBLE_EQ(lens_catalog.focal_length.value, 10000.0);
    EXPECT_EQ(lens_catalog.focal_length.scaled, 10000000);
    EXPECT_TRUE(lens_catalog.listed.empty());
    EXPECT_EQ(lens_catalog.selected, -1);
}

// With the catalog preview built, the window is the preview: the criteria are a sheet of its
// sheet area, the elements its list, a click on a row chooses and a double click inserts.
class CatalogInPreview : public LensCatalogWindow {
protected:
    output_sink sink{};
    void SetUp() override
    {
        LensCatalogWindow::SetUp();
        plat_window_reset();
        window_framework_reset();
        catalog_view_reset();
        ASSERT_TRUE(preview_frame_set_up());
        catalog_view_install();
        spreadsheet_levels_install();
        text_window_fill_sink(sink);
        spreadsheet_fill_sink(sink);
        output_set_sink(&sink);
        pending_action = 0;
    }
    void TearDown() override
    {
        graphic_window_service.context_create = nullptr;
        lens_catalog_window_service.show_list = nullptr;
        frame_alive = 0;
        list_window_callback = nullptr;
        sheet_window_type = OUTPUT_SPREADSHEET;
        input_mode = 0;
        prefs_release();
        output_set_sink(nullptr);
        LensCatalogWindow::TearDown();
        graphics_reset_all();
        plat_window_reset();
    }
    static void settle()
    {
        for (int turns = 0; pending_action != 0 && turns < 40; ++turns) run_pending_action();
        EXPECT_EQ(pending_action, 0);
    }
    static std::string sheet_text()
    {
        std::string out;
        for (int k = 0; const char* line = text_window_line(OUTPUT_CATALOG_SHEET, k); ++k)
            out += std::string(line) + "\n";
        return out;
    }
};

TEST_F(CatalogInPreview, CriteriaInTheSheetAreaElementsInTheListAndADoubleClickInserts)
{
    ASSERT_EQ(run1(("new_lens \"" + path("stock") + "\" 1 0 0 0").c_str()), 0) << message_buffer;
    ASSERT_EQ(lens_catalog_window_open(), 0);
    EXPECT_TRUE(plat_is_window_visible(window_slots[SLOT_CATALOG].window));
    EXPECT_EQ(plat_get_window_text(window_slots[SLOT_CATALOG].window), "Lens Catalog");
    EXPECT_FALSE(catalog_view_redirected());
    // the three singlets by focal length in the list
    ASSERT_EQ(lens_catalog.listed.size(), 3u);
    EXPECT_EQ(text_windows[OUTPUT_CATALOG_LIST].line_count, 3);
    settle();
    ASSERT_EQ(sheet_depth, 1);
    EXPECT_TRUE(spreadsheet_in_preview());
    EXPECT_TRUE(lens_catalog.insertion_mode);
    const std::string panel = sheet_text();
    // the five lines of the criteria fill the sheet area: no rows, nothing dropped
    EXPECT_EQ(text_windows[OUTPUT_CATALOG_SHEET].line_count, 5) << panel;
    EXPECT_EQ(panel.rfind("Lens Types:", 0), 0u) << panel;
    EXPECT_NE(panel.find("Part Name:"), std::string::npos) << panel;
    EXPECT_FALSE(flag_test(flag::spreadsheet_shown));

    // a click on the last row chooses its element, whose part name the panel shows
    ASSERT_NE(list_window_callback, nullptr);
    list_event click{};
    click.event_code = 3;
    click.line = 2;
    ASSERT_EQ(list_window_callback(&click), 0) << message_buffer;
    const lens_catalog_entry& chosen = lens_catalog.entries[size_t(lens_catalog.listed[2])];
    EXPECT_EQ(lens_catalog.selected, lens_catalog.listed[2]);
    EXPECT_NE(sheet_text().find(chosen.part_name), std::string::npos) << sheet_text();
    const std::string part = chosen.part_name;
    const double focal_length = chosen.focal_length / 1000.0;

    // a double click inserts it as the window closes; the preview goes and its list is idle
    click.event_code = 4;
    ASSERT_EQ(list_window_callback(&click), 0);
    settle();
    EXPECT_EQ(sheet_depth, 0);
    EXPECT_FALSE(lens_catalog.insertion_mode);
    EXPECT_GT(lens.imsnbr, 1);
    EXPECT_FALSE(plat_is_window_visible(window_slots[SLOT_CATALOG].window));
    EXPECT_EQ(list_window_callback, nullptr);
    EXPECT_EQ(sheet_window_type, OUTPUT_SPREADSHEET);
    // the element inserted is the one chosen: its focal length is the catalog's
    EXPECT_NEAR(efl(), focal_length, 1e-3 * std::fabs(focal_length)) << part;
}

TEST_F(LensCatalogWindow, NoCatalogNoWindow)
{
    lens_catalog_free();
    EXPECT_EQ(lens_catalog_window_open(), msg_catalog_data_missing);
    EXPECT_EQ(sheet_depth, 0);
}

TEST(NewLensObject, PlacedForTheValueFromTheParaxialRays)
{
    // the surfaces of the lens library are not needed: a small table of our own
    static surface_record table[3] = {};
    surface_record* saved = surfaces;
    const double saved_obh = lens.obh;
    surfaces = table;
    const struct {
        double v, distance;
    } cases[] = {
        // a = 0.1, b = 5: M = 0.02; t = 10 / 100 = 0.1, c = -0.05: q = -0.5; n = 1
        {0.5, (2.0 + 0.5) / 0.02},
        // 1/v - q = 0: the other sign
        {-2.0, -(-0.5 - 0.5) / 0.02},
        {0.0, 1e20},
    };
    for (const auto& c : cases) {
        table[0].par_ua = 0.1;
        table[1].par_ya = 5.0;
        table[0].par_ub = -0.05;
        table[0].th = 100.0;
        table[0].rn = nullptr;
        lens.obh = -10.0;
        place_object_for_new_lens(c.v);
        EXPECT_DOUBLE_EQ(table[0].th, c.distance) << c.v;
        EXPECT_DOUBLE_EQ(lens.obh, -1e-6 * c.distance) << c.v;
    }
    surfaces = saved;
    lens.obh = saved_obh;
}

}  // namespace
