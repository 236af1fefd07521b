// The field-point sheet, its interferogram editors and the spot-diagram set sheet driven by
// the events the spreadsheet layer sends: what each event changes, the references that follow
// inserted and deleted rows, the refusals that change nothing, the records that copies and
// pastes give each row, and the lens checkpoint around the sheets.
#include "tests/editing/entry_fixture.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "lens/lens_file_services.h"
#include "lens/optimisation_services.h"
#include "lens/special_data.h"
#include "optim/ei_data.h"
#include "optim/field_point_sheet.h"
#include "optim/install.h"
#include "optim/opt_sheet_frame.h"
#include "optim/opt_tables.h"
#include "optim/spot_sets.h"
#include "runtime/preferences.h"
#include "messages/optimisation_sheets.h"

namespace {

// What the sheets asked of the layers above them.
struct sheet_calls {
    // The initial mode of -1 and the null callback show that begin has not run, since a test of a
    // sheet that opens expects a real callback, a row count and a mode.
    sheet_callback opened = nullptr;
    int rows = 0, mode = -1, closes = 0;
    std::vector<std::pair<char, int>> snapshots;  // 's' save (name), 'r' restore (mode)
};
// The service hooks set in SetUp are lambdas without captures, so they can report only through an
// object at namespace scope. SetUp assigns a fresh value before each test, so that closes and
// snapshots do not carry over.
sheet_calls calls;

class OptSheetTest : public EntryTest {
protected:
    std::filesystem::path saved_folder;
    // This hides the base class's static function of the same name, so the base must be called
    // explicitly, and before the optimiser is installed on top of what it sets up.
    static void SetUpTestSuite()
    {
        EntryTest::SetUpTestSuite();
        optimiser_install();
    }
    // The lens is built first, then the recorders are put in place, and the working folder changes
    // last. The sheets therefore run against a known singlet, without a spreadsheet window or real
    // checkpoint files.
    void SetUp() override
    {
        EntryTest::SetUp();
        singlet();
        calls = sheet_calls{};
        opt_sheet_service = opt_sheet_services{};
        // The hook only notes its arguments and answers 0 for success. No window follows, so each
        // test must send the fill, edit and close events itself, in the order the spreadsheet
        // layer would.
        opt_sheet_service.begin = [](sheet_callback cb, int rows, int mode) {
            calls.opened = cb;
            calls.rows = rows;
            calls.mode = mode;
            return 0;
        };
        opt_sheet_service.close = [] { ++calls.closes; };
        // Saves are noted by snapshot number and restores by mode, in one list, so that a test can
        // check the order of the two as well as their number.
        lens_file_service.snapshot_save = [](int n) { calls.snapshots.push_back({'s', n}); };
        lens_file_service.snapshot_restore = [](int, int mode) {
            calls.snapshots.push_back({'r', mode});
        };
        lens_file_service.snapshot_unchanged = [](int) { return 1; };
        field_point_clipboard_clear();
        // Test files are written and read relative to the working folder. The old folder is kept
        // so that TearDown can go back to it.
        saved_folder = std::filesystem::current_path();
        const std::filesystem::path own = test_process_dir("opt_sheets_files");
        std::filesystem::create_directories(own);
        std::filesystem::current_path(own);
    }
    void TearDown() override
    {
        // The working folder must be left before it is removed, because some systems refuse to
        // delete the current folder of a running process.
        std::filesystem::current_path(saved_folder);
        std::filesystem::remove_all(test_process_dir("opt_sheets_files"));
        field_point_clipboard_clear();
        // The hooks are global and would otherwise stay in place for tests outside this fixture.
        opt_sheet_service = opt_sheet_services{};
        lens_file_service.snapshot_save = nullptr;
        lens_file_service.snapshot_restore = nullptr;
        lens_file_service.snapshot_unchanged = nullptr;
        EntryTest::TearDown();
    }

    // Sends one event about a single cell and returns the callback's own result. The value is
    // always passed as a double; for VALUE_INT it is cast and put in the integer member, so the
    // member filled agrees with the kind announced.
    static int send(sheet_callback cb, int event, int item, int row, double value,
                    int kind = VALUE_DOUBLE, int sub = 0)
    {
        sheet_event e{};
        e.event_code = event;
        e.item_code = item;
        e.first_row = e.last_row = row;
        e.sub_code = sub;
        e.value_kind = kind;
        if (kind == VALUE_INT) e.value.i = static_cast<int>(value);
        else e.value.d = value;
        return cb(&e);
    }
    // Sends an event about the rows first to last, both included and counted from 0. row_count is
    // the difference of the two, so it is 0 for a single row and 2 for rows 0 to 2. For an insert,
    // sub set to 1 asks for the new row after the range instead of before it.
    static int rows_event(sheet_callback cb, int event, int first, int last, int sub = 0)
    {
        sheet_event e{};
        e.event_code = event;
        e.first_row = first;
        e.last_row = last;
        e.row_count = last - first;
        e.sub_code = sub;
        return cb(&e);
    }
    static int fill(sheet_callback cb) { return send(cb, SHEET_FILL, 0, 0, 0); }
    // The reason for closing travels in sub_code. A normal close is the default; the checkpoint
    // test also passes the covered and abandoned codes, which the callback must treat differently.
    static int close(sheet_callback cb, int code = SHEET_CLOSED)
    {
        return send(cb, SHEET_CLOSE, 0, 0, 0, VALUE_NONE, code);
    }
    // The callback writes the cell's text into the buffer that the event points to. The buffer
    // starts empty and the return value is dropped, so a callback that writes nothing shows up as
    // an empty string.
    static std::string cell(sheet_callback cb, int item, int row)
    {
        char text[256] = "";
        sheet_event e{};
        e.event_code = SHEET_CELL_CURRENT;
        e.item_code = item;
        e.first_row = row;
        e.value.text = text;
        cb(&e);
        return text;
    }
    // An interferogram file in the folder the readers look in.
    static void int_file(const std::string& name, const std::string& text)
    {
        // without a folder preference the readers take a name relative to the working folder
        const std::filesystem::path folder = std::filesystem::current_path();
        std::filesystem::create_directories(folder);
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before a reader opens it.
        std::ofstream(folder / (name + ".int")) << text;
    }
    // Wavefront data (nine fringe terms) and a 2 x 2 surface grid.
    static void data_files()
    {
        // The wavefront and surface grids below have the same samples and differ in WFR or SUR, so
        // a refusal of "surface" comes from the kind of data. Samples fill the grid row by row: 1
        // 2 3 4 puts 3 at [1][0] and 4 at [1][1].
        int_file("wave", "Wave\nZFR 9 WFR WVL 0.6328 SSZ 1\n0 0 0 0.5 0 0 0 0 0.25\n");
        int_file("grid", "Grid\nGRD 2 2 WFR WVL 0.6328 SSZ 1\n1 2 3 4\n");
        int_file("surface", "Surface\nGRD 2 2 SUR WVL 0.6328 SSZ 1\n1 2 3 4\n");
    }
    // Operand 0 with one component of kind k naming index `ref` (a field point for kind 5, a
    // spot-diagram set for kind 4).
    static void operand_naming(int kind, int ref)
    {
        // An ASSERT that fails in this helper ends only the helper, and the calling test goes on.
        // The reference `ref` counts from 0, while commands and messages count from 1: ref 1 is
        // reported as field point 2.
        ASSERT_EQ(alloc_opt_tables(opt_table_code::operands), 0);
        oprmax = 1;
        component_table[0] = operand_component{};
        component_table[1] = operand_component{};
        component_table[0].kind = static_cast<int16_t>(kind);
        component_table[0].field_point = static_cast<int16_t>(ref);
        component_table[0].configuration = 1;
    }
    // Appends one set behind the last, so repeated calls build a table in call order.
    // spot_set_last is the index of the last set, not a count: it is -1 for an empty table, and
    // the first insert therefore goes to row 0.
    static void spot_set_naming(int field_point)
    {
        ASSERT_EQ(alloc_opt_tables(opt_table_code::spot_sets), 0);
        ASSERT_EQ(spot_set_insert(spot_set_last + 1), 0);
        spot_set_table[spot_set_last].field_point = static_cast<int16_t>(field_point);
    }
    // Runs a line that must fail with a reported message containing text.
    static void refused(const char* line, const std::string& text)
    {
        // Earlier errors are cleared first, so that an old entry cannot satisfy the search. The
        // text is then looked for in both the message buffer and the collected errors, since a
        // message may be in either.
        entry_errors().clear();
        EXPECT_NE(run1(line), 0) << line;
        std::string all = message_buffer_text();
        for (const std::string& t : entry_errors()) all += t;
        EXPECT_NE(all.find(text), std::string::npos) << line << ": " << all;
    }
    static std::string errors()
    {
        std::string all = message_buffer_text();
        for (const std::string& t : entry_errors()) all += "\n" + t;
        return all;
    }
    // The fby values serve as row labels. The fixture's lens has field points at 0.0, 0.7 and 1.0,
    // so the column shows at once whether rows were moved, lost or added.
    static std::vector<double> fby_column()
    {
        std::vector<double> v;
        for (int i = 0; i < fptmax; i++) v.push_back(field_point_table[i].fby);
        return v;
    }
};

// ---- field-point sheet ----

TEST_F(OptSheetTest, AnEmptyTableOpensOneBlankRowWhichClosingRemoves)
{
    ASSERT_EQ(run1("rst_sheet 1"), 0) << errors();
    EXPECT_EQ(calls.opened, raysets_sheet_callback);
    EXPECT_EQ(calls.rows, 5);
    EXPECT_EQ(calls.mode, 1);
    // The command leaves the table empty; it is the first fill that adds the blank row, recognised
    // by undefined_value in fby. Tests must therefore fill before they look at rows.
    EXPECT_EQ(fptmax, 0);
    ASSERT_EQ(fill(raysets_sheet_callback), 0);
    ASSERT_EQ(fptmax, 1);
    EXPECT_EQ(field_point_table[0].fby, undefined_value);
    EXPECT_EQ(fptssopen, 1);
    EXPECT_TRUE(flag_test(fp_sheet_flag::open));
    // a blank row shows 0 for editing
    EXPECT_EQ(cell(raysets_sheet_callback, fp_cell::fby, 0), "0.0");
    ASSERT_EQ(close(raysets_sheet_callback), 0);
    EXPECT_EQ(fptmax, 0);
    EXPECT_EQ(fptssopen, 0);
    EXPECT_FALSE(flag_test(fp_sheet_flag::open));
    EXPECT_FALSE(flag_test(fp_sheet_flag::ray_set_entry));
}

TEST_F(OptSheetTest, ABlankRowAnOperandNamesSurvivesTheClose)
{
    ASSERT_EQ(run1("rst_sheet"), 0);
    ASSERT_EQ(fill(raysets_sheet_callback), 0);
    // The lens starts with three field points, so the blank row becomes index 1 of four. The
    // operand set up next names that same index, and this reference is the reason the close keeps
    // a row it would otherwise drop.
    ASSERT_EQ(rows_event(raysets_sheet_callback, opt_sheet_event::insert, 1, 1), 0);  // before 2
    ASSERT_EQ(fptmax, 4);
    operand_naming(component_kind::ray, 1);
    ASSERT_EQ(close(raysets_sheet_callback), 0);
    EXPECT_EQ(fptmax, 4);
    EXPECT_EQ(field_point_table[1].fby, undefined_value);
}

TEST_F(OptSheetTest, CellEditsStoreWhatTheFieldTakesAndIgnoreTheRest)
{
    ASSERT_EQ(run1("rst_sheet"), 0);
    ASSERT_EQ(fill(raysets_sheet_callback), 0);
    // The edits run in order on the same row, so an ignored edit is expected to leave the value of
    // the edit before it. Weight takes 2.5, then stays 2.5 through -1.0 and NaN.
    const struct {
        int code;
        double value;
        double field_point_record::*field;  // null: an integer field, checked below
        double expected;
    } reals[] = {
        {fp_cell::weight, 2.5, &field_point_record::weight, 2.5},
        {fp_cell::weight, -1.0, &field_point_record::weight, 2.5},  // negative: ignored
        {fp_cell::weight, NAN, &field_point_record::weight, 2.5},   // no NaN reaches the lens
        {fp_cell::fbx, 0.25, &field_point_record::fbx, 0.25},
        {fp_cell::fbz, -0.5, &field_point_record::fbz, -0.5},
        {fp_cell::fxrf, 0.1, &field_point_record::fxrf, 0.1},
        {fp_cell::fyrf, 0.2, &field_point_record::fyrf, 0.2},
        {fp_cell::pupil_x_min, -0.3, &field_point_record::pupil_x_min, -0.3},
        {fp_cell::pupil_x_max, 0.3, &field_point_record::pupil_x_max, 0.3},
        {fp_cell::pupil_y_min, -0.4, &field_point_record::pupil_y_min, -0.4},
        {fp_cell::pupil_y_max, 0.4, &field_point_record::pupil_y_max, 0.4},
    };
    for (const auto& c : reals) {
        ASSERT_EQ(send(raysets_sheet_callback, SHEET_VALUE_CHANGED, c.code, 1, c.value), 0);
        EXPECT_EQ(field_point_table[1].*c.field, c.expected) << c.code << " " << c.value;
    }
    const struct {
        int code;
        double value;
        int32_t field_point_record::*field;
        int expected;
    } integers[] = {
        {fp_cell::configuration, 2, &field_point_record::configuration, 2},
        {fp_cell::configuration, -1, &field_point_record::configuration, 2},
        {fp_cell::configuration, 2e9, &field_point_record::configuration, 2},  // capped
        {fp_cell::field_tag, 4, &field_point_record::field_tag, 4},
        {fp_cell::field_tag, -4, &field_point_record::field_tag, 4},
    };
    // These values arrive as doubles although the fields are integers, so the callback does the
    // conversion. A configuration of 2 is stored; the -1 and 2e9 that follow must leave it at 2.
    for (const auto& c : integers) {
        ASSERT_EQ(send(raysets_sheet_callback, SHEET_VALUE_CHANGED, c.code, 1, c.value), 0);
        EXPECT_EQ(field_point_table[1].*c.field, c.expected) << c.code << " " << c.value;
    }
    EXPECT_EQ(lens.maxcfg, 2);  // configuration 2 gave the lens a second configuration
    EXPECT_EQ(cell(raysets_sheet_callback, fp_cell::configuration, 1), "2");
    EXPECT_EQ(cell(raysets_sheet_callback, fp_cell::weight, 1), "2.5");
    // fby turns a blank row into a field point
    ASSERT_EQ(rows_event(raysets_sheet_callback, opt_sheet_event::insert, 3, 3), 0);
    // The row was inserted at index 3, behind the three field points. Giving it an fby is what
    // keeps it through the close, since no operand or set names it.
    ASSERT_EQ(send(raysets_sheet_callback, SHEET_VALUE_CHANGED, fp_cell::fby, 3, 0.85), 0);
    ASSERT_EQ(close(raysets_sheet_callback), 0);
    EXPECT_EQ(fby_column(), (std::vector<double>{0.0, 0.7, 1.0, 0.85}));
}

TEST_F(OptSheetTest, InsertedAndDeletedRowsMoveTheReferencesAndTheInterferogramData)
{
    data_files();
    ASSERT_EQ(run1("eif 2 \"wave\""), 0) << errors();
    // Commands count field points from 1, so the file went to index 1. The pointer is kept because
    // a move of rows must carry the same record along, not a copy or a fresh one.
    ei_data_record* const ei = field_point_table[1].ei_record;
    ASSERT_NE(ei, nullptr);
    // The operand names index 1 and the set index 2, so one insert at index 1 must move both: to 2
    // and 3. The data record moves from 1 to 2.
    operand_naming(component_kind::ray, 1);
    spot_set_naming(2);
    ASSERT_EQ(run1("rst_sheet"), 0);
    ASSERT_EQ(fill(raysets_sheet_callback), 0);
    // a row before field point 2: the data, the operand and the set move with their rows
    ASSERT_EQ(rows_event(raysets_sheet_callback, opt_sheet_event::insert, 1, 1), 0);
    EXPECT_EQ(field_point_table[1].ei_record, nullptr);
    EXPECT_EQ(field_point_table[2].ei_record, ei);
    EXPECT_EQ(component_table[0].field_point, 2);
    EXPECT_EQ(spot_set_table[0].field_point, 3);
    // the same after the upper end of a range when the insert-after argument is set
    ASSERT_EQ(rows_event(raysets_sheet_callback, opt_sheet_event::insert, 3, 3, 1), 0);
    // The new row went in at index 4, after the row the set names, so this reference must stay at
    // 3. An insert before row 3 would have made it 4.
    EXPECT_EQ(spot_set_table[0].field_point, 3);
    EXPECT_EQ(field_point_table[4].fby, undefined_value);
    // deleting the first row moves them back
    ASSERT_EQ(rows_event(raysets_sheet_callback, opt_sheet_event::remove, 0, 0), 0);
    // Every row came down by one: the operand goes from 2 to 1, the set from 3 to 2, and the
    // record is back at the index where it began.
    EXPECT_EQ(component_table[0].field_point, 1);
    EXPECT_EQ(spot_set_table[0].field_point, 2);
    EXPECT_EQ(field_point_table[1].ei_record, ei);
    // a row appended after a deletion in the middle starts without data
    ASSERT_EQ(rows_event(raysets_sheet_callback, opt_sheet_event::insert, fptmax, fptmax), 0);
    // Both record pointers must be null. A pointer left over from an earlier row would give the
    // new row data that nobody assigned to it, and perhaps a record that another row owns.
    EXPECT_EQ(field_point_table[fptmax - 1].ei_record, nullptr);
    EXPECT_EQ(field_point_table[fptmax - 1].xi_record, nullptr);
}

TEST_F(OptSheetTest, RefusalsChangeNeitherTheRowsNorTheReferences)
{
    // With the operand on index 1 and the set on index 2, only index 0 is free. This lets the
    // cases below tell the two kinds of user apart and mix a free row with a used one.
    operand_naming(component_kind::ray, 1);
    spot_set_naming(2);
    ASSERT_EQ(run1("rst_sheet"), 0);
    ASSERT_EQ(fill(raysets_sheet_callback), 0);
    const std::vector<double> before = fby_column();
    // Each case expects its own code. Rows 0 to 1 hold only the operand's field point and give
    // -2999 on a reverse; rows 1 to 2 hold the set's as well and give -3000. Removing and cutting
    // answer with the same code for the same user.
    const struct {
        int event, first, last, expected;
    } cases[] = {
        {opt_sheet_event::remove, 1, 1, -2943},  // an operand uses field point 2
        {opt_sheet_event::remove, 2, 2, -2998},  // a spot-diagram set uses field point 3
        {opt_sheet_event::remove, 0, 1, -2943},  // row 1 is free, but nothing goes
        {opt_sheet_event::cut, 2, 2, -2998},     {opt_sheet_event::reverse, 0, 1, -2999},
        {opt_sheet_event::reverse, 1, 2, -3000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rows_event(raysets_sheet_callback, c.event, c.first, c.last), c.expected)
            << c.event << " " << c.first << ".." << c.last;
        // The whole column is compared, so a range that is refused for one row must not have lost
        // its other rows first. The state is checked after every case, because the next one starts
        // from it.
        EXPECT_EQ(fby_column(), before) << c.event;
        EXPECT_EQ(component_table[0].field_point, 1);
        EXPECT_EQ(spot_set_table[0].field_point, 2);
    }
    EXPECT_EQ(field_point_clipboard_size(), 0);  // the refused cut copied nothing
    ASSERT_EQ(close(raysets_sheet_callback), 0);
    // dropping every field point is refused while they are used
    refused("rst_sheet 1", "operand uses field point 2");
    EXPECT_EQ(fby_column(), before);
}

TEST_F(OptSheetTest, DeletingEveryRowLeavesOneBlankRowAndAReverseMovesTheData)
{
    data_files();
    ASSERT_EQ(run1("xif 1 \"wave\""), 0) << errors();
    ASSERT_EQ(run1("rst_sheet"), 0);
    ASSERT_EQ(fill(raysets_sheet_callback), 0);
    ei_data_record* const xi = field_point_table[0].xi_record;
    // Reversing 0 to 2 swaps the outer rows and leaves the middle one. The exit record follows its
    // field point from row 0 to row 2 by pointer, and row 0 must end with null or two rows would
    // own one record.
    ASSERT_EQ(rows_event(raysets_sheet_callback, opt_sheet_event::reverse, 0, 2), 0);
    EXPECT_EQ(fby_column(), (std::vector<double>{1.0, 0.7, 0.0}));
    EXPECT_EQ(field_point_table[2].xi_record, xi);
    EXPECT_EQ(field_point_table[0].xi_record, nullptr);
    // The sheet never shows an empty table while open: with all three rows deleted one blank row
    // stands in, and it must not inherit a record from the rows that went.
    ASSERT_EQ(rows_event(raysets_sheet_callback, opt_sheet_event::remove, 0, 2), 0);
    ASSERT_EQ(fptmax, 1);
    EXPECT_EQ(field_point_table[0].fby, undefined_value);
    EXPECT_EQ(field_point_table[0].xi_record, nullptr);
}

TEST_F(OptSheetTest, AFieldPointWithDataPastedTwiceGivesIndependentRecords)
{
    data_files();
    // The entrance side gets a grid and a scale of 2, the exit side fringe terms, so the copy has
    // to duplicate both records, a setting and two different kinds of data buffer.
    ASSERT_EQ(run({"eif 2 \"grid\"", "eis 2 2", "xif 2 \"wave\""}), 0) << errors();
    ASSERT_EQ(run1("rst_sheet"), 0);
    ASSERT_EQ(fill(raysets_sheet_callback), 0);
    ASSERT_EQ(rows_event(raysets_sheet_callback, opt_sheet_event::copy, 1, 1), 0);
    EXPECT_TRUE(flag_test(fp_sheet_flag::clipboard));
    // Both pastes go to the end, at 3 and then 4, so the original stays at index 1 and the three
    // rows can be compared directly.
    ASSERT_EQ(rows_event(raysets_sheet_callback, opt_sheet_event::paste, 3, 3), 0);
    ASSERT_EQ(rows_event(raysets_sheet_callback, opt_sheet_event::paste, 4, 4), 0);
    ASSERT_EQ(fptmax, 5);
    const ei_data_record* records[3] = {field_point_table[1].ei_record,
                                        field_point_table[3].ei_record,
                                        field_point_table[4].ei_record};
    for (int a = 0; a < 3; a++) {
        ASSERT_NE(records[a], nullptr);
        ASSERT_NE(records[a]->grid, nullptr);
        EXPECT_EQ(records[a]->its, 2.0);
        EXPECT_EQ(records[a]->grid[1][1], 4);  // the last sample of the file
        // The index 3 + a % 2 gives 3, 4, 3 for a = 0, 1, 2, so both pasted rows are checked for
        // an exit record.
        EXPECT_NE(field_point_table[3 + (a % 2)].xi_record, nullptr);
        // Each pair is compared once, for the record and for its grid. Different records with one
        // shared grid would still let an edit in one row show in another, and freeing one row
        // would leave the other with a dangling pointer.
        for (int b = 0; b < a; b++) {
            EXPECT_NE(records[a], records[b]);
            EXPECT_NE(records[a]->grid, records[b]->grid);
        }
    }
    EXPECT_NE(field_point_table[3].xi_record->file_coefs,
              field_point_table[4].xi_record->file_coefs);
    // a change to one paste reaches neither the other nor the original
    ASSERT_EQ(run1("eis 4 3"), 0);
    // The sample is changed directly in memory, which would reach the other rows at once if they
    // shared the buffer.
    field_point_table[3].ei_record->grid[0][0] = 99;
    EXPECT_EQ(field_point_table[4].ei_record->its, 2.0);
    EXPECT_EQ(field_point_table[1].ei_record->grid[0][0], 1);
    EXPECT_EQ(field_point_table[4].ei_record->grid[0][0], 1);
    // deleting one paste leaves the other's data whole
    ASSERT_EQ(rows_event(raysets_sheet_callback, opt_sheet_event::remove, 3, 3), 0);
    // The second paste moved from row 4 to row 3. Reading a sample through it shows that the
    // deletion freed only the deleted row's buffers.
    EXPECT_EQ(field_point_table[3].ei_record->grid[1][0], 3);
    // the clipboard still holds the row after the pastes
    EXPECT_EQ(field_point_clipboard_size(), 1);
    ASSERT_EQ(close(raysets_sheet_callback), 0);
}

TEST_F(OptSheetTest, TheCheckpointIsRestoredOnAbandonAndKeptWhileCovered)
{
    ASSERT_EQ(run1("rst_sheet"), 0);
    ASSERT_EQ(fill(raysets_sheet_callback), 0);
    ASSERT_EQ(close(raysets_sheet_callback, SHEET_COVERED), 0);
    EXPECT_EQ(fptssopen, 1);  // only covered: the sheet stays open
    // Uncovering the sheet sends another fill. It must not take a second checkpoint, since that
    // one would already contain the edits an abandon has to undo; the list below therefore has a
    // single save.
    ASSERT_EQ(fill(raysets_sheet_callback), 0);
    ASSERT_EQ(close(raysets_sheet_callback, SHEET_CLOSE_ABANDONED), 0);
    // one checkpoint taken, read back on the abandon
    const std::vector<std::pair<char, int>> expected = {{'s', -1511}, {'r', 1}};
    EXPECT_EQ(calls.snapshots, expected);
    EXPECT_EQ(fptssopen, 0);
}

// ---- interferogram editors ----

TEST_F(OptSheetTest, TheEditorStoresItsCellsAndFreesARecordThatNeverGotAFile)
{
    data_files();
    // The aperture and the update must come before the editor is used, because a typed radius of 0
    // is later replaced by the entrance pupil radius of the current lens.
    ASSERT_EQ(run1("ebr 10"), 0);
    update();
    // The editor's events carry no field point; this global, counted from 0, selects the row, and
    // it must be set before the fill.
    edited_field_point = 1;
    ASSERT_EQ(fill(ei_data_sheet_callback), 0);
    ei_data_record* r = field_point_table[1].ei_record;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->its, 1.0);
    EXPECT_EQ(r->no_data, 32767);
    // surface data are refused and leave the record as it was
    sheet_event e{};
    // The event is built by hand because `send` carries only numbers. It is reused further down,
    // where only the text changes from "surface" to "wave".
    e.event_code = SHEET_VALUE_CHANGED;
    e.item_code = ei_code::file;
    e.value_kind = VALUE_TEXT;
    e.value.text = "surface";
    EXPECT_EQ(ei_data_sheet_callback(&e), msg_surface_data);
    EXPECT_EQ(field_point_table[1].ei_record, r);
    EXPECT_EQ(r->file_name[0], '\0');
    // A record made by the fill goes away at the close if no file was ever read into it, so merely
    // opening the editor leaves the lens without data. The pointer r is dead from here on and is
    // fetched again after the next fill.
    ASSERT_EQ(close(ei_data_sheet_callback), 0);
    EXPECT_EQ(field_point_table[1].ei_record, nullptr);

    // with a file: radius 0 takes the entrance pupil radius (the stop on surface 1, ebr 10),
    // a negative radius and a rotation beyond 180 degrees are ignored
    ASSERT_EQ(fill(ei_data_sheet_callback), 0);
    e.value.text = "wave";
    ASSERT_EQ(ei_data_sheet_callback(&e), 0) << errors();
    r = field_point_table[1].ei_record;
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->file_name, "wave");
    // The edits build on each other: the radius goes from 10 by default to 4, with -5 ignored in
    // between, and 4.0 is what the cell shows later. A rotation of exactly -180 is still accepted,
    // while 200 leaves the 0 it started with.
    const struct {
        int code;
        double value;
        double ei_data_record::*field;
        double expected;
    } cases[] = {
        {ei_code::radius, 0.0, &ei_data_record::itr, 10.0},
        {ei_code::radius, -5.0, &ei_data_record::itr, 10.0},
        {ei_code::radius, 4.0, &ei_data_record::itr, 4.0},
        {ei_code::rotation, 200.0, &ei_data_record::ita, 0.0},
        {ei_code::rotation, -180.0, &ei_data_record::ita, -180.0},
        {ei_code::scale, 0.5, &ei_data_record::its, 0.5},
        {ei_code::x_offset, 0.1, &ei_data_record::itx, 0.1},
        {ei_code::y_offset, -0.2, &ei_data_record::ity, -0.2},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(send(ei_data_sheet_callback, SHEET_VALUE_CHANGED, c.code, 0, c.value), 0);
        EXPECT_DOUBLE_EQ(r->*c.field, c.expected) << c.code << " " << c.value;
    }
    // The mirror choice arrives as a hand-back event with an integer, unlike the typed cells
    // above, which send a changed value as a double.
    ASSERT_EQ(send(ei_data_sheet_callback, SHEET_HAND_BACK, ei_code::mirror, 0, 2, VALUE_INT), 0);
    EXPECT_EQ(r->itm, 2);
    EXPECT_EQ(cell(ei_data_sheet_callback, ei_code::radius, 0), "4.0");
    ASSERT_EQ(close(ei_data_sheet_callback), 0);
    EXPECT_EQ(field_point_table[1].ei_record, r);  // a record with a file stays

    // the delete button frees it and closes the editor
    ASSERT_EQ(fill(ei_data_sheet_callback), 0);
    ASSERT_EQ(send(ei_data_sheet_callback, SHEET_HAND_BACK, ei_cell::remove, 0, 0, VALUE_NONE), 0);
    EXPECT_EQ(field_point_table[1].ei_record, nullptr);
    // The count is 1 because the delete button asks the sheet service to close. The earlier closes
    // in this test went straight to the callback and do not reach that hook.
    EXPECT_EQ(calls.closes, 1);
}

TEST_F(OptSheetTest, TheExitEditorTakesTheExitPupilRadius)
{
    data_files();
    ASSERT_EQ(run1("ebr 10"), 0);
    update();
    // The data are read by command before the editor opens, so the fill finds a record instead of
    // making one. Row 0 is the field point that the command calls 1.
    ASSERT_EQ(run1("xif 1 \"wave\""), 0);
    edited_field_point = 0;
    ASSERT_EQ(fill(xi_data_sheet_callback), 0);
    ASSERT_EQ(send(xi_data_sheet_callback, SHEET_VALUE_CHANGED, ei_code::radius, 0, 0.0), 0);
    // The exit pupil is the stop (surface 1) imaged by surface 2: from l = -5 in glass of
    // n = 1.5168 through the power (1 - n) / -50 = 0.010336, 1 / l' = -n / 5 + 0.010336 gives
    // l' = -3.412690 and the magnification n l' / l = 1.035267, so the radius is 10.35267.
    EXPECT_NEAR(field_point_table[0].xi_record->itr, 10.35267, 1e-4);
    ASSERT_EQ(close(xi_data_sheet_callback), 0);
    // The first entry must be the save taken when the editor was filled. Its number differs from
    // the field-point sheet's -1511, so the two checkpoints stay apart.
    EXPECT_EQ(calls.snapshots.front(), (std::pair<char, int>{'s', -1547}));
}

TEST(EiFileCell, LongNamesShowTheirLastPartCutTo77AndDots)
{
    // The lengths are chosen around the cell's 80 characters: 30 + 1 + 60 = 91 is too long, but
    // its last part of 60 fits; a last part of 90 does not fit and is cut to 77 characters plus
    // three dots, again 80.
    const std::string dir(30, 'd'), base60(60, 'b'), bare90(90, 'n');
    const struct {
        std::string name, shown;
    } cases[] = {
        {"wave", "wave"},
        {dir + "/" + base60, base60},  // 91 characters: the last part
        {bare90, bare90.substr(0, 77) + "..."},
        {dir + "/" + bare90, bare90.substr(0, 77) + "..."},
    };
    for (const auto& c : cases) {
        const std::string t = ei_file_cell_text(c.name.c_str());
        // The text is padded with spaces to exactly 80 characters, so "wave" is followed by 76 of
        // them. The last check finds nothing after the shown part but blanks; for the cut names
        // the shown part already fills the cell.
        EXPECT_EQ(t.size(), 80u);
        EXPECT_EQ(t.substr(0, c.shown.size()), c.shown);
        EXPECT_EQ(t.find_first_not_of(' ', c.shown.size()), std::string::npos) << t;
    }
}

// ---- spot-diagram set sheet ----

TEST_F(OptSheetTest, AnEmptySetRowIsUsedOnceItNamesAFieldPointAndRemovedOtherwise)
{
    ASSERT_EQ(run1("sds_sheet"), 0);
    EXPECT_EQ(calls.rows, 5);
    ASSERT_EQ(fill(spot_sets_sheet_callback), 0);
    // One row exists, at index 0. Its field_point of -10000 marks it as empty, though the cell
    // shows 0.
    ASSERT_EQ(spot_set_last, 0);
    EXPECT_EQ(cell(spot_sets_sheet_callback, spot_set_cell::field_point, 0), "0");
    // the other cells of an empty set are read-only
    ASSERT_EQ(send(spot_sets_sheet_callback, SHEET_VALUE_CHANGED, spot_set_cell::grid_size, 0, 9),
              0);
    // The edit returns 0 yet stores nothing: it is ignored rather than refused, and the size stays
    // at the 17.03 a new set starts with.
    EXPECT_EQ(spot_set_table[0].grid_size, 17.03);
    // a field point outside 1 .. 3 is refused
    for (double n : {0.0, 4.0, 1.5e9, double(NAN)}) {
        EXPECT_EQ(
            send(spot_sets_sheet_callback, SHEET_VALUE_CHANGED, spot_set_cell::field_point, 0, n),
            -9998)
            << n;
        // The empty mark must survive each refusal. A NaN has to be caught before any conversion
        // to an integer, because converting it is undefined in C++.
        EXPECT_EQ(spot_set_table[0].field_point, -10000);
    }
    ASSERT_EQ(close(spot_sets_sheet_callback), 0);
    EXPECT_EQ(spot_set_last, -1);

    ASSERT_EQ(run1("sds_sheet"), 0);
    ASSERT_EQ(fill(spot_sets_sheet_callback), 0);
    ASSERT_EQ(send(spot_sets_sheet_callback, SHEET_VALUE_CHANGED, spot_set_cell::field_point, 0, 2,
                   VALUE_INT),
              0);
    const spot_set_record& s = spot_set_table[0];
    // The typed 2 is stored as index 1. From here the set counts as used, so its other cells take
    // edits and the close keeps it.
    EXPECT_EQ(s.field_point, 1);
    EXPECT_EQ(s.grid_size, 17.03);
    EXPECT_EQ(s.wavelength, 0);
    EXPECT_EQ(s.wavelength_count, 1);
    ASSERT_EQ(send(spot_sets_sheet_callback, SHEET_VALUE_CHANGED, spot_set_cell::wavelength, 0, 2,
                   VALUE_INT),
              0);
    EXPECT_EQ(cell(spot_sets_sheet_callback, spot_set_cell::wavelength, 0), "2");
    EXPECT_EQ(cell(spot_sets_sheet_callback, spot_set_cell::grid_size, 0), "17.0300");
    ASSERT_EQ(close(spot_sets_sheet_callback), 0);
    EXPECT_EQ(spot_set_last, 0);
}

TEST_F(OptSheetTest, SetRowsKeepTheOperandsReferencesAndRefuseToMoveUsedSets)
{
    // Builds sets 0, 1 and 2 naming field points 0, 1 and 2, so a set's field_point also tells
    // which set it was after rows move. The operand names set 1.
    for (int fp : {0, 1, 2}) spot_set_naming(fp);
    operand_naming(component_kind::spot_set, 1);
    ASSERT_EQ(run1("sds_sheet"), 0);
    ASSERT_EQ(fill(spot_sets_sheet_callback), 0);
    // With E for the empty row, the sets go from 0 1 2 to 0 E 1 2, and the operand from index 1 to
    // 2. Removing row 0 leaves E 1 2 and brings the operand back to 1.
    ASSERT_EQ(rows_event(spot_sets_sheet_callback, opt_sheet_event::insert, 1, 1), 0);
    EXPECT_EQ(component_table[0].field_point, 2);
    ASSERT_EQ(rows_event(spot_sets_sheet_callback, opt_sheet_event::remove, 0, 0), 0);
    EXPECT_EQ(component_table[0].field_point, 1);
    // This is 2 here, for the rows E 1 2. Every range below takes in index 1, the set the operand
    // uses, so none of them may change the count, the reference or the set itself.
    const int before_last = spot_set_last;
    const struct {
        int event, first, last, expected;
    } refusals[] = {
        {opt_sheet_event::remove, 1, 1, -2962},
        {opt_sheet_event::remove, 0, 2, -2962},
        {opt_sheet_event::cut, 1, 2, -2962},
        {opt_sheet_event::reverse, 0, 1, -2997},
    };
    for (const auto& c : refusals) {
        EXPECT_EQ(rows_event(spot_sets_sheet_callback, c.event, c.first, c.last), c.expected);
        EXPECT_EQ(spot_set_last, before_last);
        EXPECT_EQ(component_table[0].field_point, 1);
        EXPECT_EQ(spot_set_table[1].field_point, 1);
    }
    // the empty row that the insert made is used by no operand: the close removes it, and
    // the operand follows its set
    ASSERT_EQ(close(spot_sets_sheet_callback), 0);
    EXPECT_EQ(spot_set_last, 1);
    // Dropping the empty row at index 0 moves the used set to index 0, which is why the message
    // checked next calls it set 1.
    EXPECT_EQ(component_table[0].field_point, 0);
    refused("sds_sheet 1", "spot-diagram set 1");
    EXPECT_EQ(spot_set_last, 1);
}

TEST_F(OptSheetTest, APasteCanBeRepeatedAndAnEmptySetAnOperandUsesSurvivesTheClose)
{
    spot_set_naming(2);
    ASSERT_EQ(run1("sds_sheet"), 0);
    ASSERT_EQ(fill(spot_sets_sheet_callback), 0);
    ASSERT_EQ(rows_event(spot_sets_sheet_callback, opt_sheet_event::copy, 0, 0), 0);
    ASSERT_EQ(rows_event(spot_sets_sheet_callback, opt_sheet_event::paste, 1, 1), 0);
    // The second paste goes to the same index as the first. It works only if the clipboard keeps
    // its row after a paste, and it gives three equal sets.
    ASSERT_EQ(rows_event(spot_sets_sheet_callback, opt_sheet_event::paste, 1, 1), 0);
    ASSERT_EQ(spot_set_last, 2);
    for (int i = 0; i <= 2; i++) EXPECT_EQ(spot_set_table[i].field_point, 2) << i;
    ASSERT_EQ(rows_event(spot_sets_sheet_callback, opt_sheet_event::insert, 0, 0), 0);
    // The operand is set up after the insert, so that its reference to index 0 means the new empty
    // row and is not moved on with the old sets.
    operand_naming(component_kind::spot_set, 0);
    ASSERT_EQ(close(spot_sets_sheet_callback), 0);
    EXPECT_EQ(spot_set_last, 3);
    EXPECT_EQ(spot_set_table[0].field_point, -10000);
}

// ---- interferogram commands ----

TEST_F(OptSheetTest, AFileReplacesTheRecordOnlyWhenItCanServe)
{
    data_files();
    ASSERT_EQ(run1("eif 1 \"wave\""), 0) << errors();
    ei_data_record* const kept = field_point_table[0].ei_record;
    ASSERT_NE(kept, nullptr);
    // A scale other than the starting 1.0 lets the checks below notice a record that was replaced
    // or reset by a failed read, even if the file name stayed the same.
    ASSERT_EQ(run1("eis 1 2"), 0);
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"eif 1 \"surface\"", "surface data"},
        {"eif 1 \"missing\"", "cannot be opened"},
        {"eif 4 \"wave\"", "Field point number out of range"},
        {"eis 4 2", "Field point number out of range"},
    };
    for (const auto& c : cases) {
        refused(c.line, c.message);
        // The pointer, scale and file name are all compared: a new file must be read completely
        // and accepted before the old record is given up.
        EXPECT_EQ(field_point_table[0].ei_record, kept) << c.line;
        EXPECT_EQ(kept->its, 2.0);
        EXPECT_STREQ(kept->file_name, "wave");
    }
    // a name that the lens file could not write back between its double quotes
    EXPECT_EQ(ei_file_read(0, false, "a\"b"), msg_file_name_quote);
    EXPECT_EQ(field_point_table[0].ei_record, kept);
    // settings of data that are not there
    refused("xis 1 2", "Field point 1 has no");
    ASSERT_EQ(run1("ei_delete 1"), 0);
    EXPECT_EQ(field_point_table[0].ei_record, nullptr);
}

TEST_F(OptSheetTest, TheLensFileLinesFollowTheirFieldPointInTheirOrder)
{
    // The rotation is given before the mirror, but the lines below have EIM before EIA: the order
    // of the output is fixed and does not follow the order of entry.
    data_files();
    ASSERT_EQ(run({"eif 2 \"wave\"", "eis 2 2", "eia 2 30", "eim 2 y", "eir 2 4", "eix 2 0.5",
                   "xif 2 \"grid\"", "xiy 2 -0.25"}),
              0)
        << errors();
    std::vector<std::string> lines;
    // The number 7 is passed in although the record belongs to field point 2, so the lines must
    // take their number from the caller and not from the row.
    ei_section_lines(field_point_table[1], 7, lines);
    // Settings that were never given have no line: there is no EIY, and the exit data show only
    // XIY. The entrance lines come before the exit lines, each group headed by its file.
    const std::vector<std::string> expected = {
        "EIF 7 \"wave\"", "EIS 7 2.0", "EIM 7 Y",        "EIA 7 30.0",
        "EIR 7 4.0",      "EIX 7 0.5", "XIF 7 \"grid\"", "XIY 7 -0.25",
    };
    EXPECT_EQ(lines, expected);
}

}  // namespace
