// The set-up and field-point sheets driven by the events the spreadsheet layer sends: what
// each event changes, which changes keep the spot diagram, and the checkpoint around them.
#include "tests/analysis/spot_fixture.h"

#include <array>
#include <cstring>
#include <vector>

#include "analysis/spot_sheets.h"
#include "lens/condition_records.h"
#include "lens/lens_file_services.h"
#include "lens/optimisation_services.h"
#include "raytrace/evaluation/aiming.h"
#include "runtime/flags.h"

namespace {

// What the sheets asked of the layers above them.
struct sheet_calls {
    // The callback a command handed to begin, kept so that a test can check which sheet was
    // opened.
    sheet_callback opened = nullptr;
    int rows = 0, refills = 0;
    // The number beside 's' and 'u' is the checkpoint's, the one beside 'r' the restore mode.
    std::vector<std::pair<char, int>> snapshots;  // 's' save, 'r' restore mode, 'u' asked
    // What the stub answers when asked whether the lens still equals the checkpoint; a test sets 0
    // to play a changed lens.
    int unchanged_answer = 1;
};
// Global because the service stubs are lambdas without captures; SetUp resets it for each test.
sheet_calls calls;

// Puts recording stubs in place of the sheet and checkpoint services, so no sheet is shown and no
// lens restored: a test plays the spreadsheet layer by sending events straight to a sheet's
// callback.
class SheetTest : public SpotTest {
protected:
    field_point_record* saved_points = nullptr;
    int saved_count = 0;
    void SetUp() override
    {
        SpotTest::SetUp();
        saved_points = field_points;
        saved_count = fptmax;
        calls = sheet_calls{};
        // Opening sends no events here, so a test that needs the sheet filled sends SHEET_FILL
        // itself.
        analysis_sheet_service.begin = [](sheet_callback cb, int rows, int) {
            calls.opened = cb;
            calls.rows = rows;
            return 0;
        };
        analysis_sheet_service.clear = [] { ++calls.refills; };
        analysis_sheet_service.end_block = [] { return 0; };
        lens_file_service.snapshot_save = [](int n) { calls.snapshots.push_back({'s', n}); };
        lens_file_service.snapshot_restore = [](int n, int mode) {
            calls.snapshots.push_back({'r', mode});
            (void)n;
        };
        lens_file_service.snapshot_unchanged = [](int n) {
            calls.snapshots.push_back({'u', n});
            return calls.unchanged_answer;
        };
        // The reference-ray values are globals that outlive a test; the field-point test counts on
        // their starting at zero.
        trr_fby = trr_fbx = trr_fbz = trr_fxrf = trr_fyrf = 0.0;
        trr_fds = trr_fpt = 0;
    }
    void TearDown() override
    {
        analysis_sheet_service = analysis_sheet_services{};
        lens_file_service.snapshot_save = nullptr;
        lens_file_service.snapshot_restore = nullptr;
        lens_file_service.snapshot_unchanged = nullptr;
        // A test may have pointed field_points at a vector of its own, which is gone by now, so
        // the saved pointer and count go back before the base class tears down.
        field_points = saved_points;
        fptmax = saved_count;
        SpotTest::TearDown();
    }
    // Sends one event and returns the callback's result. The kind decides which member of the
    // value union is filled: VALUE_INT truncates the number to an int, any other kind stores the
    // double.
    static int send(int (*cb)(sheet_event*), int event, int item, double value,
                    int kind = VALUE_DOUBLE, int sub = 0)
    {
        sheet_event e{};
        e.event_code = event;
        e.item_code = item;
        e.sub_code = sub;
        e.value_kind = kind;
        if (kind == VALUE_INT) e.value.i = static_cast<int>(value);
        else e.value.d = value;
        return cb(&e);
    }
    // Picks an option of a choice cell; options count from 0, so option 2 of the point list is
    // point 3.
    static int choose(int (*cb)(sheet_event*), int item, int option)
    {
        return send(cb, SHEET_HAND_BACK, item, option, VALUE_INT);
    }
    // Asks the callback for a cell's current text, which it writes into the buffer lent through
    // the event; a callback that writes nothing gives an empty string.
    static std::string cell(int (*cb)(sheet_event*), int item)
    {
        char text[256] = "";
        sheet_event e{};
        e.event_code = SHEET_CELL_CURRENT;
        e.item_code = item;
        e.value.text = text;
        cb(&e);
        return text;
    }
    static spot_setup_block& su() { return *lens.spot_setup_record; }
};

}  // namespace

TEST_F(SheetTest, NewLensDefaults)
{
    const spot_setup_block& s = su();
    EXPECT_EQ(s.sdad, 17.03);
    EXPECT_EQ(s.sdgx, 1.0);
    EXPECT_EQ(s.sdgy, 1.0);
    EXPECT_EQ(s.sdms, 1000.0);
    EXPECT_EQ(s.sdtf, 25.0);
    EXPECT_EQ(s.sdpc, 1);
    EXPECT_EQ(s.sdaz + s.sdis + s.sdde + s.sdsa, 0);
    EXPECT_EQ(cell(spot_setup_sheet, spot_row::sdad), "17.03");
}

TEST_F(SheetTest, SetUpValuesAndWhichChangesKeepTheSpot)
{
    mirror();
    const struct {
        int event, item;
        double value;
        bool keeps_spot;
        // A pointer to member, so that one loop can check a different setting in each row.
        double spot_setup_block::*field;
        double expected;
    } cases[] = {
        {SHEET_VALUE_CHANGED, spot_row::sdad, 0.0, false, &spot_setup_block::sdad, 17.03},
        {SHEET_VALUE_CHANGED, spot_row::sdad, -5.0, false, &spot_setup_block::sdad, 17.03},
        {SHEET_VALUE_CHANGED, spot_row::sdad, 4096.0, false, &spot_setup_block::sdad, 17.03},
        {SHEET_VALUE_CHANGED, spot_row::sdad, 21.0, false, &spot_setup_block::sdad, 21.0},
        {SHEET_VALUE_CHANGED, spot_row::sdgx, 0.5, false, &spot_setup_block::sdgx, 0.5},
        {SHEET_VALUE_CHANGED, spot_row::sdms, 12.0, true, &spot_setup_block::sdms, 12.0},
        {SHEET_VALUE_CHANGED, spot_row::sdtf, 40.0, true, &spot_setup_block::sdtf, 40.0},
    };
    // The spot is computed anew for each row, so its flag starts set. Settings carry over from row
    // to row, which is why the refused divisions 0, -5 and 4096, expected to leave the default
    // 17.03, come before the accepted 21. Even a refused value drops the spot.
    for (const auto& c : cases) {
        ASSERT_EQ(run1("spd"), 0) << message_buffer_text();
        ASSERT_TRUE(flag_test(flag::spot_diagram_valid));
        EXPECT_EQ(send(spot_setup_sheet, c.event, c.item, c.value), 0);
        EXPECT_EQ(su().*c.field, c.expected) << c.item << " " << c.value;
        EXPECT_EQ(flag_test(flag::spot_diagram_valid) != 0, c.keeps_spot) << c.item;
    }
    // Switches: "on" stores 1, also over the numerical-aperture kind 2; the plot option
    // keeps the spot.
    su().sdaz = 2;
    // The row is named sdas but the setting it writes is sdaz.
    EXPECT_EQ(choose(spot_setup_sheet, spot_row::sdas, 1), 0);
    EXPECT_EQ(su().sdaz, 1);
    EXPECT_EQ(choose(spot_setup_sheet, spot_row::sdpc, 0), 0);
    EXPECT_EQ(su().sdpc, 0);
    // The switches above may have dropped the spot; without a fresh one the check of the flag
    // below would say nothing about sdsa.
    ASSERT_EQ(run1("spd"), 0);
    EXPECT_EQ(choose(spot_setup_sheet, spot_row::sdsa, 1), 0);
    EXPECT_EQ(su().sdsa, 1);
    EXPECT_TRUE(flag_test(flag::spot_diagram_valid));
    EXPECT_GT(calls.refills, 0);
}

TEST_F(SheetTest, OkAfterTheCommandRecomputesTheSpot)
{
    mirror();
    ASSERT_EQ(run1("spot_setup"), 0) << message_buffer_text();
    ASSERT_EQ(calls.opened, &spot_setup_sheet);
    EXPECT_EQ(calls.rows, 10);
    EXPECT_EQ(send(spot_setup_sheet, SHEET_FILL, 0, 0), 0);
    EXPECT_TRUE(flag_test(flag::settings_sheet_checkpoint));
    send(spot_setup_sheet, SHEET_VALUE_CHANGED, spot_row::sdad, 17.0);
    EXPECT_FALSE(flag_test(flag::spot_diagram_valid));
    // This close follows the spot_setup command, so it also runs the spot again, now on the 17
    // divisions typed above instead of 17.03.
    EXPECT_EQ(send(spot_setup_sheet, SHEET_CLOSE, 0, 0, VALUE_INT, SHEET_CLOSED), 0);
    EXPECT_TRUE(flag_test(flag::spot_diagram_valid));
    EXPECT_EQ(spot.aperture_divisions, 17.0);
    EXPECT_EQ(spot.ray_count, 108);
    EXPECT_FALSE(flag_test(flag::settings_sheet_checkpoint));
    // The fill saves the checkpoint and OK ends it with restore mode 0; this path never asks
    // whether the lens is unchanged.
    const std::vector<std::pair<char, int>> expected = {{'s', spot_setup_checkpoint}, {'r', 0}};
    EXPECT_EQ(calls.snapshots, expected);

    // Opened another way, OK only closes; a cancel reads the checkpoint back.
    flag_clear(flag::spot_diagram_valid);
    calls.snapshots.clear();
    // No command precedes this fill, so the cleared flag must still be clear after OK.
    send(spot_setup_sheet, SHEET_FILL, 0, 0);
    EXPECT_EQ(send(spot_setup_sheet, SHEET_CLOSE, 0, 0, VALUE_INT, SHEET_CLOSED), 0);
    EXPECT_FALSE(flag_test(flag::spot_diagram_valid));
    send(spot_setup_sheet, SHEET_FILL, 0, 0);
    // The lens now counts as changed when the sheet is asked to close, and abandoning it must end
    // in restore mode 1.
    calls.unchanged_answer = 0;
    EXPECT_EQ(send(spot_setup_sheet, SHEET_CLOSE_REQUEST, 0, 0), 0);
    EXPECT_EQ(send(spot_setup_sheet, SHEET_CLOSE, 0, 0, VALUE_INT, SHEET_CLOSE_ABANDONED), 0);
    EXPECT_EQ(calls.snapshots.back(), (std::pair<char, int>{'r', 1}));
}

TEST_F(SheetTest, FieldPointSheetTypedAndPicked)
{
    std::vector<field_point_record> points(4);
    for (int i = 0; i < 4; ++i) {
        field_point_record& p = points[i];
        double* values[5] = {&p.fby, &p.fbx, &p.fbz, &p.fxrf, &p.fyrf};
        // Point i + 1 holds 0.1 (i + 1) + 0.01 k, so each value tells its point and column: point
        // 3 has 0.30 to 0.34.
        for (int k = 0; k < 5; ++k) *values[k] = 0.1 * (i + 1) + 0.01 * k;
    }
    field_points = points.data();
    fptmax = 4;
    ASSERT_EQ(run1("field_point_sheet"), 0) << message_buffer_text();
    EXPECT_EQ(calls.rows, 9);
    send(field_point_sheet, SHEET_FILL, 0, 0);
    EXPECT_TRUE(flag_test(flag::field_point_sheet_open));

    // Set by hand, so that the typed coordinate can be seen to clear it.
    flag_set(flag::reference_ray_valid);
    EXPECT_EQ(send(field_point_sheet, SHEET_VALUE_CHANGED, field_cell::fby, 0.7), 0);
    EXPECT_EQ(trr_fby, 0.7);
    EXPECT_FALSE(flag_test(flag::reference_ray_valid));
    // The ray-set choice with no point chosen yet changes nothing.
    EXPECT_EQ(choose(field_point_sheet, field_cell::source, 1), 0);
    EXPECT_EQ(trr_fds, 0);
    // Picking point 3 copies its five values.
    EXPECT_EQ(choose(field_point_sheet, field_cell::point, 2), 0);
    EXPECT_EQ(trr_fpt, 3);
    EXPECT_EQ(choose(field_point_sheet, field_cell::source, 1), 0);
    EXPECT_EQ(trr_fds, 1);
    const double expected[5] = {0.3, 0.31, 0.32, 0.33, 0.34};
    const double got[5] = {trr_fby, trr_fbx, trr_fbz, trr_fxrf, trr_fyrf};
    // Compared to within a few units in the last place, since 0.1 * 3 is not exactly 0.3 in
    // binary.
    for (int k = 0; k < 5; ++k) EXPECT_DOUBLE_EQ(got[k], expected[k]) << k;
    // Back to typed coordinates: the object point stays, the pupil offsets go.
    EXPECT_EQ(choose(field_point_sheet, field_cell::source, 0), 0);
    EXPECT_EQ(trr_fds, 0);
    EXPECT_DOUBLE_EQ(trr_fby, 0.3);
    EXPECT_EQ(trr_fxrf, 0.0);
    EXPECT_EQ(trr_fyrf, 0.0);
    // Wavelength numbers outside the table change nothing.
    lens.numw = 3;
    EXPECT_EQ(send(field_point_sheet, SHEET_VALUE_CHANGED, field_cell::wavelength, 4, VALUE_INT),
              0);
    EXPECT_EQ(lens.wav, 0);
    // The sheet counts wavelengths from 1 and lens.wav from 0: a typed 2 is stored as 1 and shown
    // as 2 again.
    EXPECT_EQ(send(field_point_sheet, SHEET_VALUE_CHANGED, field_cell::wavelength, 2, VALUE_INT),
              0);
    EXPECT_EQ(lens.wav, 1);
    EXPECT_EQ(cell(field_point_sheet, field_cell::wavelength), "2");
    // Put back by hand, because the restore stub only records the call and the abandoned close
    // below undoes nothing.
    lens.wav = 0;
    send(field_point_sheet, SHEET_CLOSE, 0, 0, VALUE_INT, SHEET_CLOSE_ABANDONED);
    EXPECT_FALSE(flag_test(flag::field_point_sheet_open));
    EXPECT_EQ(calls.snapshots.back(), (std::pair<char, int>{'r', 1}));
}

// The same command opens nine rows when there are points to pick from.
TEST_F(SheetTest, WithoutRaySetPointsTheSheetHasFourRows)
{
    fptmax = 0;
    ASSERT_EQ(run1("field_point_sheet"), 0) << message_buffer_text();
    EXPECT_EQ(calls.rows, 4);
}

TEST_F(SheetTest, DivisionsOutsideTheirRangeAreRefusedByTheCommand)
{
    // Both ends of the range are tried: 2048 is the largest count taken and 2049 is refused, and a
    // refused command leaves the default in place.
    for (const char* line : {"sdad 0", "sdad -1", "sdad 2049"}) {
        EXPECT_NE(run1(line), 0) << line;
        EXPECT_EQ(su().sdad, 17.03) << line;
    }
    EXPECT_EQ(run1("sdad 2048"), 0);
    EXPECT_EQ(su().sdad, 2048.0);
}
