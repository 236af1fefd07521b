// The tolerance sheets driven by their events, with a framework that records the level it
// is given and the checkpoints taken and read back: the checkpoint pattern (cancel, accept,
// keep), the records an opening makes and a close drops, the x/y coupling, rows outside the
// lens, the item editor's rows and kinds, and the defaults sheet's row rules.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "editing/lens_sheet.h"
#include "editing/tolerance_sheets.h"
#include "lens/condition_records.h"
#include "lens/lens_file_services.h"
#include "lens/tolerance_services.h"
#include "output/sheet_cells.h"
#include "runtime/arguments.h"
#include "runtime/flags.h"
#include "tests/editing/entry_fixture.h"
#include "tolerance/install.h"
#include "tolerance/data/tolerance_items.h"
#include "tolerance/data/tolerance_records.h"
#include "messages/tolerance.h"

extern int cursnbr;

namespace {

struct framework {
    static inline sheet_callback callback = nullptr;
    static inline int rows = -1, mode = -1;
    static inline std::vector<std::pair<int, int>> snapshots;  // (name, mode); a save is 9
    static inline std::vector<std::string> answers;            // the prompts' answers in turn
};

class TolSheets : public EntryTest {
protected:
    void SetUp() override
    {
        EntryTest::SetUp();
        tolerance_install();
        framework::callback = nullptr;
        framework::rows = framework::mode = -1;
        framework::snapshots.clear();
        framework::answers.clear();
        lens_sheet_service = lens_sheet_services{};
        lens_sheet_service.begin = [](sheet_callback c, int r, int m) {
            framework::callback = c;
            framework::rows = r;
            framework::mode = m;
            return 0;
        };
        lens_file_service = lens_file_services{};
        lens_file_service.snapshot_save = [](int n) { framework::snapshots.emplace_back(n, 9); };
        lens_file_service.snapshot_restore = [](int n, int m) {
            framework::snapshots.emplace_back(n, m);
        };
        argument_prompt_service.prompt = [](const char*, char* out, const char*, int) {
            if (framework::answers.empty()) return -9999;
            std::snprintf(out, ARGUMENT_TEXT_SIZE, "%s", framework::answers.front().c_str());
            framework::answers.erase(framework::answers.begin());
            return 0;
        };
        // the singlet with clear apertures of class 1 and the angle unit degrees
        singlet();
        for (const int s : {1, 2}) {
            cursnbr = s;
            ASSERT_EQ(run1("ap 12.5"), 0) << message_buffer_text();
        }
        update();
        cursnbr = 1;
    }
    void TearDown() override
    {
        argument_prompt_service.prompt = nullptr;
        lens_sheet_service = lens_sheet_services{};
        lens_file_service = lens_file_services{};
        tolerance_service = tolerance_services{};
        tol_sheets = tol_sheet_states{};
    }
    static int open(const char* command)
    {
        framework::callback = nullptr;
        const int r = execute_command_string(command, 0);
        if (r == 0 && framework::callback) return send(SHEET_FILL);
        return r;
    }
    static int send(int code, int item = 0, int row = 0, int sub = 0, int last = -2)
    {
        sheet_event e{};
        e.event_code = code;
        e.item_code = item;
        e.first_row = row;
        e.last_row = last == -2 ? row : last;
        e.sub_code = sub;
        e.argument_index = -1;
        return framework::callback(&e);
    }
    static int send_real(int item, int row, double v)
    {
        sheet_event e{};
        e.event_code = SHEET_VALUE_CHANGED;
        e.item_code = item;
        e.first_row = e.last_row = row;
        e.value_kind = VALUE_DOUBLE;
        e.value.d = v;
        return framework::callback(&e);
    }
    static int send_int(int item, int row, int v)
    {
        sheet_event e{};
        e.event_code = SHEET_VALUE_CHANGED;
        e.item_code = item;
        e.first_row = e.last_row = row;
        e.value_kind = VALUE_INT;
        e.value.i = v;
        return framework::callback(&e);
    }
    static int saves(int name)
    {
        int n = 0;
        for (const auto& [s, m] : framework::snapshots) n += s == name && m == 9;
        return n;
    }
};

TEST_F(TolSheets, SurfaceSheetOpeningGivesRecordsAndClosingDropsTheDefaultOnes)
{
    ASSERT_EQ(surfaces[1].tolerances, nullptr);
    ASSERT_EQ(open("tolerance_sheet"), 0) << message_buffer_text();
    EXPECT_EQ(framework::rows, lens.imsnbr + 7);
    EXPECT_EQ(framework::mode, 1);
    EXPECT_EQ(saves(msg_tolerance_sheet), 1);
    for (int s = 1; s <= lens.imsnbr; ++s) EXPECT_NE(surfaces[s].tolerances, nullptr) << s;
    EXPECT_TRUE(flag_test(flag::tolerance_sheet_open));
    EXPECT_TRUE(flag_test(flag::sheet_rows_fixed));
    // Independent: class 1 (25 mm) gives 10 power fringes; the sheet's record shows them
    EXPECT_EQ(surfaces[1].tolerances->values[tol_field::spt], 10.0);
    EXPECT_EQ(send(SHEET_ROW_INSERT, 1022, 1), msg_tol_rows_fixed);
    EXPECT_EQ(send(SHEET_ROW_DELETE, 1022, 1), msg_tol_rows_fixed);
    ASSERT_EQ(send_real(1022, 1, 0.1), 0);  // rdt of surface 1
    EXPECT_EQ(send(SHEET_CLOSE, 0, 0, SHEET_CLOSED), 0);
    // accepted: the checkpoint is dropped, the edited record stays, the others go
    EXPECT_EQ(framework::snapshots.back(), std::make_pair(int(msg_tolerance_sheet), 0));
    ASSERT_NE(surfaces[1].tolerances, nullptr);
    EXPECT_EQ(surfaces[1].tolerances->values[tol_field::rdt], 0.1);
    EXPECT_EQ(surfaces[2].tolerances, nullptr);
    EXPECT_FALSE(flag_test(flag::tolerance_sheet_open));
    EXPECT_FALSE(flag_test(flag::sheet_rows_fixed));
}

TEST_F(TolSheets, CancelReadsTheCheckpointBackAndKeepTakesNoNewOne)
{
    ASSERT_EQ(open("tolerance_sheet"), 0);
    EXPECT_EQ(send(SHEET_CLOSE, 0, 0, SHEET_CLOSE_ABANDONED), 0);
    EXPECT_EQ(framework::snapshots.back(), std::make_pair(int(msg_tolerance_sheet), 1));
    for (int s = 1; s <= lens.imsnbr; ++s) EXPECT_EQ(surfaces[s].tolerances, nullptr) << s;

    framework::snapshots.clear();
    ASSERT_EQ(open("tolerance_sheet"), 0);
    EXPECT_EQ(send(SHEET_CLOSE, 0, 0, SHEET_COVERED), 0);
    // kept: nothing read back or dropped, the records stay for the next opening
    EXPECT_EQ(framework::snapshots.size(), 1u);
    EXPECT_NE(surfaces[1].tolerances, nullptr);
    EXPECT_TRUE(flag_test(flag::tolerance_sheet_open));
    ASSERT_EQ(send(SHEET_FILL), 0);
    EXPECT_EQ(saves(msg_tolerance_sheet), 1);
    EXPECT_EQ(send(SHEET_CLOSE, 0, 0, SHEET_CLOSED), 0);
    ASSERT_EQ(open("tolerance_sheet"), 0);
    EXPECT_EQ(saves(msg_tolerance_sheet), 2);
    send(SHEET_CLOSE, 0, 0, SHEET_CLOSED);
}

TEST_F(TolSheets, CouplingSetsThePartnerAndAStrayRowChangesNothing)
{
    lens.txyc = 1;
    ASSERT_EQ(open("tolerance_sheet"), 0);
    const struct {
        int cell, field, partner;
        double value;
    } cases[] = {
        {1019, tol_field::dct, tol_field::dxt, 0.05},
        {1024, tol_field::tlt, tol_field::tbt, 0.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        ASSERT_EQ(send_real(c.cell, 1, c.value), 0);
        const tolerance_record& r = *surfaces[1].tolerances;
        EXPECT_EQ(r.values[c.field], c.value);
        EXPECT_EQ(r.values[c.partner], c.value);
        EXPECT_EQ(r.modes[c.field], tol_mode::set);
        EXPECT_EQ(r.modes[c.partner], tol_mode::set);
    }
    const tolerance_record before = *surfaces[1].tolerances;
    for (const int row : {0, -1, lens.imsnbr + 1, 1000}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(send_real(1018, row, 7.0), 0);
        EXPECT_EQ(std::memcmp(&before, surfaces[1].tolerances, sizeof before), 0);
    }
    // a mode chosen for dct goes to dxt too; a cancelled prompt changes nothing
    framework::answers = {"2"};
    ASSERT_EQ(send(SHEET_HAND_BACK, 1019, 1), 0);
    EXPECT_EQ(surfaces[1].tolerances->modes[tol_field::dct], tol_mode::held);
    EXPECT_EQ(surfaces[1].tolerances->modes[tol_field::dxt], tol_mode::held);
    EXPECT_EQ(send(SHEET_HAND_BACK, 1019, 1), 0);
    EXPECT_EQ(surfaces[1].tolerances->modes[tol_field::dct], tol_mode::held);
    send(SHEET_CLOSE, 0, 0, SHEET_CLOSED);
}

TEST_F(TolSheets, ElementSheetNeedsAnElementAndTakesItsOwnCheckpoint)
{
    ASSERT_EQ(open("element_tolerance_sheet"), 0) << message_buffer_text();
    EXPECT_EQ(framework::rows, lens.imsnbr + 2);
    EXPECT_EQ(saves(msg_element_tolerance_sheet), 1);
    EXPECT_TRUE(flag_test(flag::element_tolerance_sheet_open));
    lens.txyc = 1;
    ASSERT_EQ(send_real(1032, 1, 0.02), 0);  // cdy, coupled to cdx
    EXPECT_EQ(surfaces[1].tolerances->values[tol_field::cdx], 0.02);
    EXPECT_EQ(surfaces[1].tolerances->modes[tol_field::cdx], tol_mode::set);
    ASSERT_EQ(send_real(1035, 1, 0.01), 0);  // caa keeps its mode
    EXPECT_EQ(surfaces[1].tolerances->modes[tol_field::caa], tol_mode::set);
    send(SHEET_CLOSE, 0, 0, SHEET_CLOSE_ABANDONED);
    EXPECT_EQ(framework::snapshots.back(), std::make_pair(int(msg_element_tolerance_sheet), 1));

    // with air behind surface 1 the lens has no element
    cursnbr = 1;
    ASSERT_EQ(run1("air"), 0) << message_buffer_text();
    update();
    framework::callback = nullptr;
    EXPECT_NE(failure_of("element_tolerance_sheet").find("no complete element"), std::string::npos);
    EXPECT_EQ(framework::callback, nullptr);
}

// A cemented doublet is one element: its sheet has rows for its first and last surfaces,
// none for the cemented one.
TEST_F(TolSheets, ElementSheetOfACementedDoubletShowsItsOuterSurfaces)
{
    lens_new();
    ASSERT_EQ(run({"nxt", "rd 50", "th 5", "gla A 1.6", "ap 10", "nxt", "rd -30", "th 2",
                   "gla B 1.7", "ap 10", "nxt", "rd -100", "th 40", "ap 10", "nxt"}),
              0)
        << message_buffer_text();
    update();
    entry_lines().clear();
    ASSERT_EQ(open("element_tolerance_sheet"), 0) << message_buffer_text();
    std::vector<int> rows;
    for (const std::string& line : entry_lines())
        if (line.size() > 7 && line.compare(5, 2, "||") == 0 && std::isdigit(line[3]))
            rows.push_back(std::stoi(line));
    EXPECT_EQ(rows, (std::vector<int>{1, 3})) << all_lines();
    send(SHEET_CLOSE, 0, 0, SHEET_CLOSED);
}

TEST_F(TolSheets, CutOfTheOnlyRowLeavesOneResetRow)
{
    ASSERT_EQ(run1("udc 1 2 0.01 0.02"), 0) << message_buffer_text();
    ASSERT_EQ(open("tolerance_item_sheet"), 0);
    ASSERT_EQ(numugt, 1);
    ASSERT_EQ(send(SHEET_ROW_CUT, 1, 0), 0);
    EXPECT_EQ(numugt, 1);
    EXPECT_EQ(user_tolerance_table[0].ugt_type, 0);
    EXPECT_EQ(user_tolerance_table[0].ugt_dcy, 0.0);
    EXPECT_EQ(tol_sheets.item_clipboard.size(), 1u);
    EXPECT_TRUE(flag_test(flag::row_clipboard_filled));
    send(SHEET_CLOSE, 0, 0, SHEET_CLOSED);
    EXPECT_EQ(numugt, 0);
}

TEST_F(TolSheets, ItemEditorRowsAndKinds)
{
    ASSERT_EQ(open("tolerance_item_sheet"), 0) << message_buffer_text();
    EXPECT_EQ(framework::rows, 3);
    EXPECT_EQ(saves(msg_tolerance_item_sheet), 1);
    EXPECT_EQ(numugt, 1);  // one empty row to choose a kind in
    // closing without a kind leaves the table empty
    send(SHEET_CLOSE, 0, 0, SHEET_CLOSED);
    EXPECT_EQ(numugt, 0);

    ASSERT_EQ(open("tolerance_item_sheet"), 0);
    framework::answers = {"-3"};
    ASSERT_EQ(send(SHEET_HAND_BACK, 1, 0), 0);
    EXPECT_EQ(user_tolerance_table[0].ugt_type, 3);
    EXPECT_EQ(user_tolerance_table[0].mode, 2);
    // with txyc, the first tilt sets both
    lens.txyc = 1;
    ASSERT_EQ(send_real(7, 0, 0.5), 0);
    EXPECT_EQ(user_tolerance_table[0].ugt_tlb, 0.5);
    // insert after it, then cut both: one reset row is left
    ASSERT_EQ(send(SHEET_ROW_INSERT, 1, 0, 1), 0);
    EXPECT_EQ(numugt, 2);
    EXPECT_EQ(user_tolerance_table[1].ugt_type, 0);
    ASSERT_EQ(send(SHEET_ROW_CUT, 1, 0, 0, 1), 0);
    EXPECT_EQ(numugt, 1);
    EXPECT_EQ(user_tolerance_table[0].ugt_type, 0);
    EXPECT_EQ(user_tolerance_table[0].mode, 1);
    EXPECT_EQ(tol_sheets.item_clipboard.size(), 2u);
    // paste puts the held tilt back in front of the empty row
    ASSERT_EQ(send(SHEET_ROW_PASTE, 1, 0), 0);
    ASSERT_EQ(numugt, 3);
    EXPECT_EQ(user_tolerance_table[0].ugt_type, 3);
    // reverse the three rows
    ASSERT_EQ(send(SHEET_ROW_REVERSE, 1, 0, 0, 2), 0);
    EXPECT_EQ(user_tolerance_table[2].ugt_type, 3);
    send(SHEET_CLOSE, 0, 0, SHEET_CLOSED);
    // the rows of no kind are gone, the tilt's pivot 0 became its first surface
    ASSERT_EQ(numugt, 1);
    EXPECT_EQ(user_tolerance_table[0].ugt_type, 3);
    EXPECT_EQ(user_tolerance_table[0].ugt_fsn, 1);
    EXPECT_EQ(user_tolerance_table[0].ugt_tosn, 1);
}

TEST_F(TolSheets, DefaultsSheetKeepsRowsInOrder)
{
    ASSERT_EQ(lens.tol_default_block, nullptr);
    // the launcher of lens sheet 8
    ASSERT_EQ(tol_defaults_sheet_cmd(), 0) << message_buffer_text();
    ASSERT_NE(framework::callback, nullptr);
    ASSERT_EQ(send(SHEET_FILL), 0);
    ASSERT_NE(lens.tol_default_block, nullptr);
    EXPECT_EQ(framework::rows, 18);
    EXPECT_EQ(framework::mode, 0);
    EXPECT_EQ(saves(msg_tolerance_defaults_sheet), 1);
    double* rd = lens.tol_default_block->rows[tol_default_row::rd].limits;
    // Independent: a minimum of 2 above the maximum 1 is exchanged, the step 0.02 stays
    ASSERT_EQ(send_real(759, 0, 2.0), 0);
    EXPECT_EQ(rd[0], 1.0);
    EXPECT_EQ(rd[1], 2.0);
    EXPECT_EQ(rd[2], 0.02);
    // a step larger than the range shrinks to it
    ASSERT_EQ(send_real(759, 2, 5.0), 0);
    EXPECT_EQ(rd[2], 1.0);
    // a distribution outside 0..2 stores 0
    framework::answers = {"5"};
    ASSERT_EQ(send(SHEET_HAND_BACK, 771 + tol_default_row::sd, 10), 0);
    EXPECT_EQ(lens.tol_default_block->rows[tol_default_row::sd].distribution, 0);
    framework::answers = {"2"};
    ASSERT_EQ(send(SHEET_HAND_BACK, 771 + tol_default_row::sd, 10), 0);
    EXPECT_EQ(lens.tol_default_block->rows[tol_default_row::sd].distribution, 2);
    // degrees to seconds: the untouched tilt values take the presets, a typed one stays
    ASSERT_EQ(send_real(759 + tol_default_row::st, 1, 0.4), 0);
    framework::answers = {"3"};
    ASSERT_EQ(send(SHEET_HAND_BACK, 633, 0), 0);
    EXPECT_EQ(lens.ttun, 3);
    const double* st = lens.tol_default_block->rows[tol_default_row::st].limits;
    EXPECT_EQ(st[0], 60.0);
    EXPECT_EQ(st[1], 0.4);  // typed in degrees, kept as typed
    EXPECT_EQ(st[2], 60.0);
    EXPECT_EQ(st[3], 180.0);
    EXPECT_EQ(st[4], 1200.0);
    // a value cell reset on yes takes its built-in value in the current units
    framework::answers = {"1"};
    ASSERT_EQ(send(SHEET_HAND_BACK, 759 + tol_default_row::st, 1), 0);
    EXPECT_EQ(st[1], 1800.0);
    EXPECT_EQ(send(SHEET_CLOSE, 0, 0, SHEET_CLOSE_ABANDONED), 0);
    EXPECT_EQ(framework::snapshots.back(), std::make_pair(int(msg_tolerance_defaults_sheet), 1));
}

}  // namespace
