// The image-evaluation sheet through its callback with a stand-in framework: the checkpoint of
// the opening (one for a close-to-reopen and the reopening), the restore of a cancel, the cell
// texts, the edits and the option cells.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "editing/image_eval_sheet.h"
#include "editing/lens_sheet.h"
#include "lens/condition_records.h"
#include "lens/image_eval_record.h"
#include "lens/lens_file_services.h"
#include "runtime/arguments.h"
#include "runtime/flags.h"
#include "tests/editing/entry_fixture.h"

namespace {

std::vector<std::pair<int, int>> snapshots;  // (name, mode), 9 a save

class ImageEvalSheetTest : public EntryTest {
protected:
    void SetUp() override
    {
        EntryTest::SetUp();
        snapshots.clear();
        lens_sheet_service = lens_sheet_services{};
        lens_sheet_service.begin = [](sheet_callback, int, int) { return 0; };
        lens_file_service = lens_file_services{};
        lens_file_service.snapshot_save = [](int n) { snapshots.emplace_back(n, 9); };
        lens_file_service.snapshot_restore = [](int n, int m) { snapshots.emplace_back(n, m); };
        output_slot = OUTPUT_SPREADSHEET;
    }
    void TearDown() override
    {
        lens_sheet_service = lens_sheet_services{};
        lens_file_service = lens_file_services{};
        output_slot = OUTPUT_TEXT_1;
        // The sheet remembers a close-to-reopen; end it as accepted for the next test.
        send(SHEET_CLOSE, 0, SHEET_CLOSED);
    }
    static int send(int code, int item = 0, int sub = 0)
    {
        sheet_event e{};
        e.event_code = code;
        e.item_code = item;
        e.sub_code = sub;
        return image_eval_sheet(&e);
    }
    static int choose(int item, int value)
    {
        sheet_event e{};
        e.event_code = SHEET_HAND_BACK;
        e.item_code = item;
        e.value_kind = VALUE_INT;
        e.value.i = value;
        return image_eval_sheet(&e);
    }
    template <class T>
    static int edit(int item, T value)
    {
        sheet_event e{};
        e.event_code = SHEET_VALUE_CHANGED;
        e.item_code = item;
        if constexpr (std::is_same_v<T, int>) {
            e.value_kind = VALUE_INT;
            e.value.i = value;
        } else {
            e.value_kind = VALUE_DOUBLE;
            e.value.d = value;
        }
        return image_eval_sheet(&e);
    }
    static std::string cell_text(int item)
    {
        char text[SHEET_TEXT_MAX + 1] = "";
        sheet_event e{};
        e.event_code = SHEET_CELL_CURRENT;
        e.item_code = item;
        e.value.text = text;
        image_eval_sheet(&e);
        return text;
    }
    static image_eval_params_record& params() { return *image_eval_params_ensure(); }
};

}  // namespace

// Opening takes the checkpoint and sets flag 55; a close to reopen keeps both, and the
// reopening takes no second one; a cancel then reads the lens back from the first and
// clears the flag.
TEST_F(ImageEvalSheetTest, CheckpointOfOpenReopenAndCancel)
{
    ASSERT_EQ(send(SHEET_FILL), 0);
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0], std::make_pair(-1492, 9));
    EXPECT_TRUE(flag_test(flag::settings_sheet_checkpoint));
    EXPECT_EQ(send(SHEET_CLOSE, 0, SHEET_COVERED), 0);
    EXPECT_TRUE(flag_test(flag::settings_sheet_checkpoint));
    EXPECT_EQ(snapshots.size(), 1u);
    ASSERT_EQ(send(SHEET_FILL), 0);
    EXPECT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(send(SHEET_CLOSE, 0, SHEET_CLOSE_ABANDONED), 0);
    ASSERT_EQ(snapshots.size(), 2u);
    EXPECT_EQ(snapshots[1], std::make_pair(-1492, 1));
    EXPECT_FALSE(flag_test(flag::settings_sheet_checkpoint));
    // An accepted close only deletes the checkpoint.
    ASSERT_EQ(send(SHEET_FILL), 0);
    EXPECT_EQ(send(SHEET_CLOSE, 0, SHEET_CLOSED), 0);
    ASSERT_EQ(snapshots.size(), 4u);
    EXPECT_EQ(snapshots[3], std::make_pair(-1492, 0));
}

// Cells show the record: the doubles in the table format, the integers as they are; edits
// store the typed values unchanged (a grid request of 100 stays 100); the option cells set
// their flags.
TEST_F(ImageEvalSheetTest, CellsEditsAndOptions)
{
    ASSERT_EQ(send(SHEET_FILL), 0);
    EXPECT_EQ(cell_text(675), "0.01");
    EXPECT_EQ(cell_text(676), "0.02");
    EXPECT_EQ(cell_text(680), "64");
    EXPECT_EQ(cell_text(681), "3");
    struct number_cell {
        int item;
        double image_eval_params_record::*field;
    };
    const number_cell cells[] = {
        {669, &image_eval_params_record::pcsg}, {670, &image_eval_params_record::pcxs},
        {671, &image_eval_params_record::pcys}, {672, &image_eval_params_record::pcia},
        {675, &image_eval_params_record::pcbw}, {676, &image_eval_params_record::pcbp},
        {679, &image_eval_params_record::pcbg}};
    for (const number_cell& c : cells) {
        SCOPED_TRACE(c.item);
        ASSERT_EQ(edit(c.item, 0.375), 0);
        EXPECT_EQ(params().*c.field, 0.375);
    }
    ASSERT_EQ(edit(680, 100), 0);
    EXPECT_EQ(params().pcip, 100);
    ASSERT_EQ(edit(681, 5), 0);
    EXPECT_EQ(params().pcnb, 5);
    ASSERT_EQ(choose(683, 1), 0);
    EXPECT_EQ(params().pcis, 1);
    ASSERT_EQ(choose(682, 1), 0);
    EXPECT_EQ(params().pcen, 1);
    ASSERT_EQ(choose(683, 0), 0);
    EXPECT_EQ(params().pcis, 0);
}

// The list cell of the grid request prompts with the offered sizes and the request as the
// default: a chosen size is stored, a cancel keeps the request and returns its result.
TEST_F(ImageEvalSheetTest, GridRequestFromTheList)
{
    ASSERT_EQ(send(SHEET_FILL), 0);
    static const char* answer = "256";
    static std::string shown;
    argument_prompt_service.prompt = [](const char*, char* out, const char* default_text, int) {
        shown = default_text ? default_text : "";
        std::strcpy(out, answer);
        return 0;
    };
    ASSERT_EQ(choose(680, 1), 0);
    EXPECT_EQ(params().pcip, 256);
    EXPECT_EQ(shown, "64");
    answer = "2048";
    ASSERT_EQ(choose(680, 1), 0);
    EXPECT_EQ(params().pcip, 2048);
    argument_prompt_service.prompt = [](const char*, char*, const char*, int) { return -9999; };
    EXPECT_EQ(choose(680, 1), -9999);
    EXPECT_EQ(params().pcip, 2048);
    argument_prompt_service.prompt = nullptr;
}
