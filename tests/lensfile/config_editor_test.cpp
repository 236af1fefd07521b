// The configuration editor driven by the events its sheet sends: the rows it shows for the
// items, the row operations, the cells it refuses, and closing, which writes the rows back
// (accept) or gives the lens of the snapshot back (cancel).
#include "editing/config_items.h"
#include "lens/config_select.h"
#include "lensfile/install.h"
#include "tests/lensfile/config_items_text.h"
#include "tests/lensfile/lens_file_fixture.h"
#include "messages/configurations.h"

namespace {

class ConfigEditor : public LensFileTest {
protected:
    static void SetUpTestSuite()
    {
        LensFileTest::SetUpTestSuite();
        configuration_install();
        lensfile_install();
    }
    void SetUp() override
    {
        LensFileTest::SetUp();
        configuration_install();
        lensfile_install();
        config_editor_sheet_service = config_editor_sheet_services{};
        flag_clear(flag::editor_drives_entry);
        ASSERT_EQ(run({"nxt", "rd 50", "th 5", "gla X 1.5168", "nxt", "rd -50", "th 10", "nxt",
                       "rd 50", "th 5", "gla X 1.5168", "nxt", "rd -50", "th 20", "nxt"}),
                  0)
            << message_buffer;
    }
    void TearDown() override
    {
        config_items_empty();
        config_shadows_release_all();
        LensFileTest::TearDown();
    }
    static int send(int code, int row = 0, int count = 0, int sub = 0)
    {
        sheet_event e{};
        e.event_code = code;
        e.first_row = row;
        e.row_count = count;
        e.sub_code = sub;
        return config_editor_callback(&e);
    }
    static int edit(int cell, int row, double value)
    {
        sheet_event e{};
        e.event_code = SHEET_VALUE_CHANGED;
        e.item_code = cell;
        e.first_row = row;
        e.value_kind = VALUE_DOUBLE;
        e.value.d = value;
        return config_editor_callback(&e);
    }
    static int edit_text(int cell, int row, const char* text)
    {
        sheet_event e{};
        e.event_code = SHEET_VALUE_CHANGED;
        e.item_code = cell;
        e.first_row = row;
        e.value_kind = VALUE_TEXT;
        e.value.text = text;
        return config_editor_callback(&e);
    }
    static void open()
    {
        ASSERT_EQ(config_editor_open(0), 0);
        ASSERT_EQ(send(SHEET_FILL), 0);
    }
};

TEST_F(ConfigEditor, AcceptingWritesTheSameTableBack)
{
    ASSERT_EQ(
        run({"wv 0.5876 0.4861 0.6563", "configuration_edit new", "TH 2 2 30", "AD 1 2 0.001",
             "WV2 3 0.55", "ASP 3 3 ISR 6", "GLA 1 3 AIR", "EBR 2 4", "NR1 1 3 WV2 1.6", "END"}),
        0)
        << message_buffer;
    const std::string before = config_items_text();
    open();
    EXPECT_EQ(config_editor_rows().size(), static_cast<size_t>(lens.config_item_count));
    EXPECT_EQ(flag_test(config_flag::entry_open), 1);
    ASSERT_EQ(send(SHEET_CLOSE, 0, 0, SHEET_CLOSED), 0);
    EXPECT_EQ(config_items_text(), before);
    EXPECT_EQ(flag_test(config_flag::entry_open), 0);
    EXPECT_EQ(flag_test(config_flag::editor_replay), 0);
    EXPECT_EQ(lens.cfg, 1);
}

TEST_F(ConfigEditor, EditedRowsBecomeItemsAndCancelGivesTheSnapshotBack)
{
    ASSERT_EQ(run({"configuration_edit new", "TH 2 2 30", "END"}), 0) << message_buffer;
    const std::string before = config_items_text();
    update();
    const std::string file_before = written();
    open();
    // a new row after the first: the gap of configuration 3
    ASSERT_EQ(send(config_editor_event::insert, 0, 0, 1), 0);
    ASSERT_EQ(config_editor_rows().size(), 2u);
    EXPECT_EQ(edit_text(config_editor_cell::item, 1, "th"), 0);
    EXPECT_EQ(edit(config_editor_cell::surface, 1, 2), 0);
    // configuration 1 is the lens itself: refused, the row keeps configuration 2
    EXPECT_EQ(edit(config_editor_cell::configuration, 1, 1), msg_config_editor_configuration);
    EXPECT_EQ(config_editor_rows()[1].configuration, 2);
    EXPECT_EQ(edit(config_editor_cell::configuration, 1, 3), 0);
    EXPECT_EQ(edit(config_editor_cell::value, 1, 50), 0);
    // the close request writes the rows back before it compares the lens with the snapshot
    send(SHEET_CLOSE_REQUEST);
    int index = 0;
    ASSERT_TRUE(config_item_find(config_code::thickness, 2, 3, 0, &index, 0))
        << config_items_text();
    EXPECT_DOUBLE_EQ(config_items[index].value.d, 50.0);
    EXPECT_EQ(flag_test(config_flag::entry_open), 1);  // the sheet stays open
    ASSERT_EQ(send(SHEET_CLOSE, 0, 0, SHEET_CLOSE_ABANDONED), 0);
    EXPECT_EQ(config_items_text(), before);
    EXPECT_DOUBLE_EQ(surfaces[2].th, 10.0);
    // the lens as the snapshot held it, from surface 1 on (the object surface's aperture at
    // infinity is recomputed after a read and differs in its last digits)
    const auto from_surface_1 = [](const std::string& t) {
        return t.substr(t.find("NXT  // SRF 1"));
    };
    EXPECT_EQ(from_surface_1(written()), from_surface_1(file_before));
}

TEST_F(ConfigEditor, RowOperationsAndAnEmptyTable)
{
    // no items: one default row, surface 1, configuration 2, no item yet
    open();
    ASSERT_EQ(config_editor_rows().size(), 1u);
    EXPECT_EQ(config_editor_rows()[0].code, 0);
    EXPECT_EQ(config_editor_rows()[0].surface, 1);
    EXPECT_EQ(config_editor_rows()[0].configuration, 2);
    EXPECT_EQ(send(config_editor_event::paste), -744);  // nothing copied yet
    for (int k = 0; k < 4; k++) ASSERT_EQ(send(config_editor_event::insert, k, 0, 1), 0);
    for (int k = 0; k < 5; k++) ASSERT_EQ(edit(config_editor_cell::surface, k, k), 0);
    // reversing rows 2 to 5 (indices 1 to 4) swaps 2 with 5 and 3 with 4
    ASSERT_EQ(send(config_editor_event::reverse, 1, 4), 0);
    const int expected[] = {0, 4, 3, 2, 1};
    for (int k = 0; k < 5; k++) EXPECT_EQ(config_editor_rows()[k].surface, expected[k]) << k;
    ASSERT_EQ(send(config_editor_event::copy, 0, 2), 0);
    ASSERT_EQ(send(config_editor_event::paste, 5), 0);
    EXPECT_EQ(config_editor_rows().size(), 7u);
    EXPECT_EQ(config_editor_rows()[6].surface, 4);
    // deleting every row leaves one default row; accepting it leaves no items
    ASSERT_EQ(send(config_editor_event::remove, 0, 7), 0);
    ASSERT_EQ(config_editor_rows().size(), 1u);
    ASSERT_EQ(send(SHEET_CLOSE, 0, 0, SHEET_CLOSED), 0);
    EXPECT_EQ(lens.config_item_count, 0);
    EXPECT_EQ(flag_test(flag::config_items_exist), 0);
}

TEST_F(ConfigEditor, IntegerItemsWithWordsAreShownAndTypedAsWords)
{
    ASSERT_EQ(run({"configuration_edit new", "AFO 2 0", "RAIM 3 4", "END"}), 0) << message_buffer;
    entry_lines().clear();
    open();
    const std::string shown = [] {
        std::string t;
        for (const std::string& l : entry_lines()) t += l + "\n";
        return t;
    }();
    EXPECT_NE(shown.find("FOC"), std::string::npos) << shown;
    EXPECT_NE(shown.find("XRM"), std::string::npos) << shown;
    // typing the word of another value: afocal
    int row = config_editor_rows()[0].code == config_code::afo ? 0 : 1;
    ASSERT_EQ(edit_text(config_editor_cell::value, row, "afo"), 0);
    EXPECT_EQ(config_editor_rows()[size_t(row)].i, 1);
    ASSERT_EQ(send(SHEET_CLOSE, 0, 0, SHEET_CLOSED), 0);
    int index = 0;
    ASSERT_TRUE(config_item_find(config_code::afo, 0, 2, 0, &index, 0));
    EXPECT_EQ(config_items[index].value.i, 1);
}

}  // namespace
