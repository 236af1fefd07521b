// The lens-wide sheets through their callbacks with a stand-in framework: the wavelength
// sheet's rows and refusals, the notes, the operating conditions, the configuration weights
// and the spline pair's dependent values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "editing/config_items.h"
#include "editing/lens_begin_end.h"
#include "editing/beside_surfaces_entry.h"
#include "editing/lens_sheet.h"
#include "lens/condition_records.h"
#include "lens/lens_file_services.h"
#include "runtime/arguments.h"
#include "runtime/preferences.h"
#include "runtime/result_codes.h"
#include "tests/editing/entry_fixture.h"

namespace {

// Records the calls that the service lambdas of SetUp receive. The members are static because
// those lambdas capture nothing, so values outlive a test and SetUp has to reset them.
struct framework {
    static inline sheet_callback opened = nullptr;
    // -1 means no sheet has been begun since SetUp.
    static inline int rows = -1;
    // Saves and restores share one list so that their order can be checked. A save brings no mode
    // of its own and is entered as 9, while the abandoned closes below restore with mode 1.
    static inline std::vector<std::pair<int, int>> snapshots;  // (name, mode), 9 a save
};

// Runs the sheet commands without an interactive sheet: the begin service only notes which
// callback and row count a command asked for, and the tests then hand events to that callback
// directly and look at the lens, the messages and the recorded snapshots.
class LensWideSheetsTest : public EntryTest {
protected:
    static void SetUpTestSuite()
    {
        // This static function hides the one of the base class, which therefore runs only because
        // it is called here.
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
        // Starting from an empty table leaves nothing installed by an earlier test; only begin is
        // filled in.
        lens_sheet_service = lens_sheet_services{};
        // Returning 0 at once makes the opening command finish, so no event reaches the callback
        // until a test sends one.
        lens_sheet_service.begin = [](sheet_callback c, int r, int) {
            framework::opened = c;
            framework::rows = r;
            return 0;
        };
        lens_file_service = lens_file_services{};
        // Nothing is really saved or read back. After a cancelled close a test can check the
        // request, but the lens keeps its edited values.
        lens_file_service.snapshot_save = [](int n) { framework::snapshots.emplace_back(n, 9); };
        lens_file_service.snapshot_restore = [](int n, int m) {
            framework::snapshots.emplace_back(n, m);
        };
        // The sheet's state is global; a count of index media left by one test would otherwise
        // reach the next.
        wl_sheet = wavelength_sheet_state{};
        output_slot = OUTPUT_SPREADSHEET;
        // Object distance 100, then surface 1 (radius 40, thickness 6, index 1.5168) and surface 2
        // (radius -40, thickness 40). The last nxt leaves surface 3 current.
        ASSERT_EQ(run({"th 100", "obh 5", "ebr 10", "nxt", "rd 40", "th 6", "gla X 1.5168", "nxt",
                       "rd -40", "th 40", "nxt"}),
                  0)
            << message_buffer_text();
        update();
    }
    void TearDown() override
    {
        lens_sheet_service = lens_sheet_services{};
        lens_file_service = lens_file_services{};
        output_slot = OUTPUT_TEXT_1;
    }
    // The sign of count gives the direction of the selection, and last_row is always row +
    // |count|. A count of 2 from row 1 thus covers three rows, 1 to 3, and a count of 0 covers one
    // row.
    static int send(sheet_callback cb, int code, int item = 0, int row = 0, int count = 0)
    {
        sheet_event e{};
        e.event_code = code;
        e.item_code = item;
        e.first_row = row;
        e.last_row = row + std::abs(count);
        e.row_count = count;
        return cb(&e);
    }
    // Imitates a number typed into one cell; value_kind has to agree with the member of value that
    // is filled.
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
    static int type_text(sheet_callback cb, int item, int row, const char* text)
    {
        sheet_event e{};
        e.event_code = SHEET_VALUE_CHANGED;
        e.item_code = item;
        e.first_row = e.last_row = row;
        e.value_kind = VALUE_TEXT;
        e.value.text = text;
        return cb(&e);
    }
    // Searches every message collected so far, so a test that expects the same message again must
    // clear entry_errors() first.
    static bool error_shown(const char* part)
    {
        for (const std::string& e : entry_errors())
            if (e.find(part) != std::string::npos) return true;
        return false;
    }
};

TEST_F(LensWideSheetsTest, WavelengthSheetRowsAndRefusals)
{
    ASSERT_EQ(run1("wavelength_sheet"), 0);
    ASSERT_EQ(framework::opened, &wavelength_sheet_callback);
    EXPECT_EQ(framework::rows, lens.numw + 3);
    // The fill takes the snapshot that a cancelled close asks for, so the name -1477 must be the
    // same in both places.
    send(wavelength_sheet_callback, SHEET_FILL);
    ASSERT_EQ(framework::snapshots.size(), 1u);
    EXPECT_EQ(framework::snapshots[0], std::make_pair(-1477, 9));
    ASSERT_EQ(lens.numw, 3);

    // a wavelength outside 0.24-2.4 is kept with a warning; 0 or less is refused
    type_double(wavelength_sheet_callback, 627, 0, 0.2);
    EXPECT_DOUBLE_EQ(wavelengths[0].wavelength, 0.2);
    EXPECT_TRUE(error_shown("outside 0.24 to 2.4"));
    type_double(wavelength_sheet_callback, 627, 1, -0.5);
    EXPECT_DOUBLE_EQ(wavelengths[1].wavelength, 0.48613);
    type_double(wavelength_sheet_callback, 628, 1, -1.0);
    EXPECT_DOUBLE_EQ(wavelengths[1].weight, 1.0);

    // an inserted row takes the default wavelength unless it lies beyond 100
    const preference_services kept = preference_service;
    // Preference 2 supplies the wavelength for new rows. 150 lies beyond 100, so the insertion
    // falls back to 0.58756.
    preference_service.double_value = [](int n, int) { return n == 2 ? 150.0 : 0.0; };
    // Code 1 inserts at the given row: the new wavelength becomes row 1 and 0.48613 moves down to
    // row 2.
    send(wavelength_sheet_callback, 1, 0, 1);
    preference_service = kept;
    ASSERT_EQ(lens.numw, 4);
    EXPECT_DOUBLE_EQ(wavelengths[1].wavelength, 0.58756);
    EXPECT_DOUBLE_EQ(wavelengths[2].wavelength, 0.48613);

    // every row selected, whichever way: refused
    entry_errors().clear();
    // Row 0 with a count of -3 covers rows 0 to 3, which are all four wavelengths.
    send(wavelength_sheet_callback, 2, 0, 0, -3);
    EXPECT_EQ(lens.numw, 4);
    EXPECT_TRUE(error_shown("At least one wavelength"));
    send(wavelength_sheet_callback, 2, 0, 1, 2);  // rows 1-3
    EXPECT_EQ(lens.numw, 1);
    EXPECT_DOUBLE_EQ(wavelengths[0].wavelength, 0.2);
    entry_errors().clear();
    // Only one row is left, so deleting a single row is now refused as well.
    send(wavelength_sheet_callback, 2, 0, 0, 0);
    EXPECT_EQ(lens.numw, 1);
    EXPECT_TRUE(error_shown("At least one wavelength"));

    // copy and paste
    send(wavelength_sheet_callback, 14, 0, 0, 0);
    EXPECT_EQ(send(wavelength_sheet_callback, 15, 0, 0, 0), 0);
    EXPECT_EQ(lens.numw, 2);

    // a cancelled close reads the lens back
    sheet_event close{};
    close.event_code = SHEET_CLOSE;
    close.sub_code = SHEET_CLOSE_ABANDONED;
    wavelength_sheet_callback(&close);
    EXPECT_EQ(framework::snapshots.back(), std::make_pair(-1477, 1));
}

TEST_F(LensWideSheetsTest, IndicesTypedForTheWavelengthsHoldThem)
{
    // a medium given by indices for the present wavelengths: no wavelength may change
    surfaces[1].gltyp = medium_kind::table_glass;
    // SetUp cleared the sheet state, so the count of index media becomes 1 only through this fill,
    // which must come after the change of gltyp.
    send(wavelength_sheet_callback, SHEET_FILL);
    EXPECT_EQ(wl_sheet.index_media, 1);
    entry_errors().clear();
    type_double(wavelength_sheet_callback, 627, 0, 0.55);
    EXPECT_DOUBLE_EQ(wavelengths[0].wavelength, 0.58756);
    EXPECT_TRUE(error_shown("Indices are typed"));
    send(wavelength_sheet_callback, 1, 0, 0);
    EXPECT_EQ(lens.numw, 3);
    // weights stay free
    type_double(wavelength_sheet_callback, 628, 0, 2.0);
    EXPECT_DOUBLE_EQ(wavelengths[0].weight, 2.0);
}

// With configuration 2 current, a typed wavelength also creates a configuration item for it, which
// the lookup must find.
TEST_F(LensWideSheetsTest, WavelengthInConfigurationTwoIsAnItem)
{
    lens.maxcfg = 2;
    lens.cfg = 2;
    type_double(wavelength_sheet_callback, 627, 0, 0.55);
    int index = -1;
    EXPECT_TRUE(config_item_find(config_code::wavelength, 0, 2, 0, &index, 1));
    // TearDown of this fixture leaves the configuration numbers alone, so the test sets them back
    // itself.
    lens.cfg = 1;
    lens.maxcfg = 1;
}

TEST_F(LensWideSheetsTest, NotesAreCutTo80Characters)
{
    ASSERT_EQ(run1("lens_sheet 7"), 0);
    ASSERT_EQ(framework::opened, &notes_sheet_callback);
    EXPECT_EQ(framework::rows, 6);
    const std::string hundred(100, 'n');
    type_text(notes_sheet_callback, 626, 1, hundred.c_str());
    EXPECT_EQ(std::string(lens.system_notes[1]), hundred.substr(0, 80));
    type_text(notes_sheet_callback, 626, 2, "short");
    EXPECT_STREQ(lens.system_notes[2], "short");
    // "short" fills positions 0 to 4 and its terminator position 5, so position 6 is the first one
    // that shows the blank padding.
    EXPECT_EQ(lens.system_notes[2][6], ' ');  // the rest of the line is blank
}

TEST_F(LensWideSheetsTest, OperatingConditions)
{
    ASSERT_EQ(run1("lens_sheet 6"), 0);
    ASSERT_EQ(framework::opened, &conditions_sheet_callback);
    // Clears the collected lines before each fill; otherwise text from the previous unit could
    // satisfy the next search.
    auto unit_cells = [] {
        entry_lines().clear();
        sheet_event e{};
        e.event_code = SHEET_FILL;
        conditions_sheet_callback(&e);
        return all_lines();
    };
    // 25.4 is shown by a unit name, whereas 2.0 has none and appears as a number.
    lens.uni = 25.4;
    EXPECT_NE(unit_cells().find(" in "), std::string::npos);
    lens.uni = 2.0;
    EXPECT_NE(unit_cells().find("2.000000"), std::string::npos);
    lens.uni = 1.0;

    // afocal on with amo 0 sets amo 1; off again sets it back
    lens.afo = 0;
    lens.amo = 0;
    send(conditions_sheet_callback, SHEET_HAND_BACK, 622);
    EXPECT_EQ(lens.afo, 1);
    EXPECT_EQ(lens.amo, 1);
    send(conditions_sheet_callback, SHEET_HAND_BACK, 622);
    EXPECT_EQ(lens.afo, 0);
    EXPECT_EQ(lens.amo, 0);

    // values out of range are ignored
    lens.xaba = 30.0;
    type_double(conditions_sheet_callback, 733, 0, 200.0);
    EXPECT_DOUBLE_EQ(lens.xaba, 30.0);
    type_double(conditions_sheet_callback, 733, 0, 60.0);
    EXPECT_DOUBLE_EQ(lens.xaba, 60.0);
    // The pressure is compared with its value before the edit, so the test does not depend on the
    // default.
    const double pressure = lens.pre;
    type_double(conditions_sheet_callback, 612, 0, -1.0);
    EXPECT_DOUBLE_EQ(lens.pre, pressure);
    type_double(conditions_sheet_callback, 611, 0, 35.0);
    EXPECT_DOUBLE_EQ(lens.tem, 35.0);
}

TEST_F(LensWideSheetsTest, WeightsNeedTwoConfigurations)
{
    entry_errors().clear();
    // The command returns 0 even though it opens nothing; only the message and the untouched
    // callback show the refusal.
    EXPECT_EQ(run1("lens_sheet 9"), 0);
    EXPECT_EQ(framework::opened, nullptr);
    EXPECT_TRUE(error_shown("only one configuration"));
}

TEST_F(LensWideSheetsTest, SplinePairDependentValues)
{
    // The lens points at this record while the test runs; the pointer it had before is put back
    // near the end.
    static spline_pair_record pair{};
    pair = spline_pair_record{};
    spline_pair_record* saved = lens.spline_pair;
    lens.spline_pair = &pair;
    surfaces[0].th = 100.0;
    // object side: height 5 at distance 100 in air gives 5 / sqrt(100^2 + 5^2)
    pair.beam_radius = 5.0;
    // finite_object chooses which value is the given one: 0 derives the aperture from the beam
    // radius, 1 derives the beam radius from the aperture.
    pair.finite_object = 0;
    spline_pair_dependents();
    EXPECT_NEAR(pair.numerical_aperture, 0.0499376169, 1e-10);
    // aperture 0.1 gives 100 x 0.1 / sqrt(1 - 0.01)
    pair.numerical_aperture = 0.1;
    pair.finite_object = 1;
    spline_pair_dependents();
    EXPECT_NEAR(pair.beam_radius, 10.0503781526, 1e-9);

    // the object at infinity greys the object-side aperture cell
    surfaces[0].th = 1e10;
    sheet_event e{};
    e.event_code = SHEET_FILL;
    surfaces[1].cvtyp = curvature_kind::spline_pair_first;
    cursnbr = 1;
    lens_sheet_services kept = lens_sheet_service;
    lens_file_service.snapshot_save = nullptr;
    static std::vector<int> codes;
    codes.clear();
    static output_sink sink{};
    // Each cell has six attribute bytes, the first two being its item code with the high byte
    // first: 3 and 99 give 3 x 256 + 99 = 867. The loop condition skips an incomplete last group.
    sink.add_line = [](int, int bytes, const char*, const unsigned char* a) {
        for (int i = 0; i + 5 < bytes; i += 6) codes.push_back((a[i] << 8) | a[i + 1]);
    };
    sink.line_width = [](int) { return 250; };
    output_set_sink(&sink);
    spline_pair_sheet_callback(&e);
    // Puts back a sink that collects text, since later tests read entry_lines(). It is static
    // because the output keeps its address after this test has returned.
    static output_sink lines_sink{};
    lines_sink.add_line = [](int, int, const char* line, const unsigned char*) {
        entry_lines().push_back(line);
    };
    lines_sink.line_width = [](int) { return 250; };
    output_set_sink(&lines_sink);
    lens_sheet_service = kept;
    surfaces[1].cvtyp = 0;
    lens.spline_pair = saved;
    // Greying sets a flag in the item code, so 868 must occur with the flag and never without it,
    // while 867 stays plain.
    EXPECT_NE(std::find(codes.begin(), codes.end(), 868 | SHEET_GREYED), codes.end());
    EXPECT_EQ(std::find(codes.begin(), codes.end(), 868), codes.end());
    EXPECT_NE(std::find(codes.begin(), codes.end(), 867), codes.end());
}

TEST_F(LensWideSheetsTest, SplinePairSheetAsksBeforeDissolvingThePair)
{
    ASSERT_EQ(run({"nxt", "th 10", "nxt", "th 10", "nxt"}), 0) << message_buffer_text();
    update();
    // Surface 3 has to lie before the image surface, as it is made current below.
    ASSERT_GE(lens.imsnbr, 4);
    cursnbr = 1;
    sheet_event open{};
    open.event_code = SHEET_FILL;
    // No pair exists yet, so this fill makes one from the current surface and the next.
    ASSERT_EQ(spline_pair_sheet_callback(&open), 0) << message_buffer_text();
    EXPECT_EQ(surfaces[1].cvtyp, curvature_kind::spline_pair_first);
    EXPECT_EQ(surfaces[2].cvtyp, curvature_kind::spline_pair_second);

    // opened on another surface: the question is answered no, the pair stays
    static int asked = 0;
    asked = 0;
    // The comma expression counts the question and then answers it with -9999, which the callback
    // passes on as its own result.
    message_output_service.question_box = [](int, const char*) { return ++asked, -9999; };
    cursnbr = 3;
    EXPECT_EQ(spline_pair_sheet_callback(&open), -9999);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(surfaces[1].cvtyp, curvature_kind::spline_pair_first);
    EXPECT_NE(surfaces[3].cvtyp, curvature_kind::spline_pair_first);
    message_output_service.question_box = nullptr;

    // the remove button takes the pair and both profiles away
    cursnbr = 1;
    sheet_event remove{};
    remove.event_code = SHEET_HAND_BACK;
    remove.item_code = 971;
    spline_pair_sheet_callback(&remove);
    EXPECT_NE(surfaces[1].cvtyp, curvature_kind::spline_pair_first);
    EXPECT_EQ(surfaces[1].spline, nullptr);
    EXPECT_EQ(surfaces[2].spline, nullptr);
}

TEST_F(LensWideSheetsTest, WeightsOfTwoConfigurations)
{
    lens.maxcfg = 2;
    ensure_config_weights();
    // Weights are indexed by configuration number from 1, so two configurations need at least
    // three records.
    ASSERT_GE(lens.config_weight_count, 3);
    ASSERT_EQ(run1("lens_sheet 9"), 0);
    ASSERT_EQ(framework::opened, &config_weights_sheet_callback);
    EXPECT_EQ(framework::rows, 5);
    const double w = lens.config_weights[2].cfwt;
    type_double(config_weights_sheet_callback, 788, 2, -3.0);  // ignored
    EXPECT_EQ(lens.config_weights[2].cfwt, w);
    type_double(config_weights_sheet_callback, 788, 2, 0.25);
    EXPECT_EQ(lens.config_weights[2].cfwt, 0.25);
    // The button toggles the flag, so the expected value is worked out from the state found here.
    const int active = lens.config_weights[1].cfac;
    send(config_weights_sheet_callback, SHEET_HAND_BACK, 789, 1);
    EXPECT_EQ(lens.config_weights[1].cfac, active == 1 ? 0 : 1);
    // a cancelled close reads the lens back and marks image-quality tolerancing stale
    lens.tolerance_change_marks[2] = 0;
    sheet_event close{};
    close.event_code = SHEET_CLOSE;
    close.sub_code = SHEET_CLOSE_ABANDONED;
    config_weights_sheet_callback(&close);
    EXPECT_EQ(framework::snapshots.back(), std::make_pair(-1541, 1));
    EXPECT_EQ(lens.tolerance_change_marks[2], 1);
    lens.maxcfg = 1;
}

TEST_F(LensWideSheetsTest, LauncherOpensTheSheetsItHas)
{
    EXPECT_EQ(run1("lens_sheet 5"), 0);  // opens nothing
    EXPECT_EQ(framework::opened, nullptr);
    EXPECT_EQ(run1("lens_sheet 6"), 0);
    EXPECT_EQ(framework::opened, &conditions_sheet_callback);
    EXPECT_EQ(framework::rows, 10);
    // the sheets of subsystems not built here are not available
    EXPECT_NE(run1("lens_sheet 0"), 0);
}

}  // namespace

namespace {

// The prompts' answers in order, and the default text each prompt showed.
std::vector<std::string> typed_answers;
std::vector<std::string> shown_defaults;

// Notes the default text before looking for an answer, so a cancelled prompt is recorded too. An
// empty answer list stands for cancelling; otherwise the first answer is copied, cut to
// ARGUMENT_TEXT_SIZE, and removed.
int scripted_prompt(const char*, char* answer, const char* default_text, int)
{
    shown_defaults.push_back(default_text ? default_text : "");
    if (typed_answers.empty()) return result_silent_abort;
    std::snprintf(answer, ARGUMENT_TEXT_SIZE, "%s", typed_answers.front().c_str());
    typed_answers.erase(typed_answers.begin());
    return 0;
}

class SheetPromptsTest : public LensWideSheetsTest {
protected:
    void SetUp() override
    {
        LensWideSheetsTest::SetUp();
        typed_answers.clear();
        shown_defaults.clear();
        // Installed after the base SetUp, so the lens is built before any prompt is scripted.
        argument_prompt_service.prompt = scripted_prompt;
    }
    void TearDown() override
    {
        argument_prompt_service.prompt = nullptr;
        lens.cfg = lens.maxcfg = 1;
        LensWideSheetsTest::TearDown();
    }
    // Replaces whatever answers were left over; passing an empty list cancels the prompt.
    static int press(sheet_callback cb, int item, int row, std::vector<std::string> answers)
    {
        typed_answers = std::move(answers);
        return send(cb, SHEET_HAND_BACK, item, row);
    }
};

}  // namespace

TEST_F(SheetPromptsTest, WavelengthCellOffersTheSpectralLines)
{
    // the row's own line is the default; a wavelength that is no line defaults to the e line
    wavelengths[0].wavelength = 0.48613;
    ASSERT_EQ(press(wavelength_sheet_callback, 627, 0, {"d_helium"}), 0);
    EXPECT_DOUBLE_EQ(wavelengths[0].wavelength, 0.58756);
    wavelengths[1].wavelength = 0.5;
    ASSERT_EQ(press(wavelength_sheet_callback, 627, 1, {"0.7"}), 0);
    EXPECT_DOUBLE_EQ(wavelengths[1].wavelength, 0.7);
    // Both presses added a default, in order: 0.48613 is the F line, and 0.5 matches no line.
    ASSERT_EQ(shown_defaults.size(), 2u);
    EXPECT_NE(shown_defaults[0].find("F"), std::string::npos) << shown_defaults[0];
    EXPECT_NE(shown_defaults[1].find("e"), std::string::npos) << shown_defaults[1];
    // beyond 0.24-2.4 kept with the warning; a cancelled prompt changes nothing
    entry_errors().clear();
    ASSERT_EQ(press(wavelength_sheet_callback, 627, 1, {"3"}), 0);
    EXPECT_DOUBLE_EQ(wavelengths[1].wavelength, 3.0);
    EXPECT_TRUE(error_shown("outside 0.24 to 2.4"));
    press(wavelength_sheet_callback, 627, 1, {});
    EXPECT_DOUBLE_EQ(wavelengths[1].wavelength, 3.0);
}

TEST_F(SheetPromptsTest, SurfaceSheetWavelengthHoldsInEveryConfiguration)
{
    lens.maxcfg = 2;
    lens.cfg = 2;
    type_double(wavelength_sheet_callback, 627, 0, 0.55);  // configuration 2 has its own
    int index = -1;
    ASSERT_TRUE(config_item_find(config_code::wavelength, 0, 2, 0, &index, 1));
    lens.cfg = 1;
    // Typed in the surface sheet with configuration 1 current, the wavelength must also overwrite
    // the item that configuration 2 holds, not just the present value.
    ASSERT_EQ(press(surface_spreadsheet_callback, 627, 0, {"g_mercury"}), 0);
    EXPECT_DOUBLE_EQ(wavelengths[0].wavelength, 0.43584);
    EXPECT_DOUBLE_EQ(config_items[index].value.d, 0.43584);
}

TEST_F(SheetPromptsTest, SurfaceSheetConfigurationNumberSteps)
{
    lens.maxcfg = 3;
    lens.cfg = 1;
    ASSERT_EQ(press(surface_spreadsheet_callback, 20, 0, {"-1"}), 0);
    EXPECT_EQ(lens.cfg, 3);  // before the first comes the last
    ASSERT_EQ(press(surface_spreadsheet_callback, 20, 0, {"1"}), 0);
    EXPECT_EQ(lens.cfg, 1);  // after the last comes the first
    // A typed 5 moves from configuration 1 to 2. Counting five steps with wrapping would end at 3
    // instead.
    ASSERT_EQ(press(surface_spreadsheet_callback, 20, 0, {"5"}), 0);
    EXPECT_EQ(lens.cfg, 2);
    // a cancelled prompt changes nothing
    EXPECT_NE(press(surface_spreadsheet_callback, 20, 0, {}), 0);
    EXPECT_EQ(lens.cfg, 2);
}
