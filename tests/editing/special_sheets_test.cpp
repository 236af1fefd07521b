// The special-data sheets of a surface: the types that open nothing, the row counts that
// follow the data, the snapshot protocol (no record and no snapshot left by an opening
// without an edit, one snapshot across a nested level), the note sheet and the conic sheet.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "editing/grin_commands.h"
#include "editing/lens_begin_end.h"
#include "editing/lens_sheet.h"
#include "editing/special_sheets.h"
#include "lens/lens_file_services.h"
#include "lens/special_data.h"
#include "lens/surface_extras.h"
#include "numeric/memory.h"
#include "tests/editing/entry_fixture.h"

namespace {

// Opens the special-data sheets by command and plays their events by hand, checking the surface
// records afterwards. The hooks set in SetUp catch the callback, the row count and the snapshot
// calls; the send helpers feed that callback, and printed lines gather in a static list. Opening
// does not fill the sheet here, so a test sends SHEET_FILL itself before its edits and ends with
// SHEET_CLOSE where the fate of the record matters. Other tests skip the sheets and call the row
// count, label or name functions directly.
std::vector<std::string>& printed()
{
    static std::vector<std::string> lines;
    return lines;
}

struct framework {
    // The count of openings shows directly that a command opened nothing, even when it returned 0.
    static inline int begun = 0, rows = -1;
    static inline sheet_callback callback = nullptr;
    static inline std::vector<std::pair<int, int>> snapshots;  // (name, mode); save is 9
};

// Builds the same small lens for each test: surfaces 1 and 2 enclose the glass, 3 is a plain
// surface and 4 the image, so limits such as the last surface number are known. The cursor is put
// on surface 1, which the sheets then edit.
class SpecialSheets : public EntryTest {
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
        framework::begun = 0;
        framework::rows = -1;
        framework::callback = nullptr;
        framework::snapshots.clear();
        lens_sheet_service = lens_sheet_services{};
        lens_sheet_service.begin = [](sheet_callback c, int r, int) {
            ++framework::begun;
            framework::callback = c;
            framework::rows = r;
            return 0;
        };
        lens_file_service = lens_file_services{};
        lens_file_service.snapshot_save = [](int n) { framework::snapshots.emplace_back(n, 9); };
        lens_file_service.snapshot_restore = [](int n, int m) {
            framework::snapshots.emplace_back(n, m);
        };
        // These words keep sheet state between events, such as the suspended mark, so a sheet left
        // open by one test would affect the next without this reset.
        note_sheet = special_sheet_words{};
        conic_sheet = special_sheet_words{};
        // The sink must outlive SetUp because its address is handed over.
        static output_sink sink{};
        sink.add_line = [](int, int, const char* line, const unsigned char*) {
            printed().push_back(line);
        };
        sink.line_width = [](int) { return 250; };
        output_set_sink(&sink);
        output_slot = OUTPUT_SPREADSHEET;
        ASSERT_EQ(run({"th 100", "ebr 5", "nxt", "rd 50", "th 5", "gla X 1.5168", "nxt", "rd -50",
                       "th 40", "nxt", "th 10", "nxt"}),
                  0)
            << message_buffer;
        update();
        cursnbr = 1;
    }
    void TearDown() override
    {
        output_slot = OUTPUT_TEXT_1;
        lens_sheet_service = lens_sheet_services{};
        lens_file_service = lens_file_services{};
    }
    static int open(int type)
    {
        const std::string line = "special_data_sheet " + std::to_string(type);
        return execute_command_string(line.c_str(), 0);
    }
    // Sends any event, not just text: for SHEET_CLOSE the reason goes in sub, and the text stays
    // null.
    static int send(int code, int item = 0, const char* text = nullptr, int sub = 0)
    {
        sheet_event e{};
        e.event_code = code;
        e.item_code = item;
        e.first_row = cursnbr;
        e.sub_code = sub;
        e.value_kind = VALUE_TEXT;
        e.value.text = text;
        return framework::callback(&e);
    }
    static int send_real(int item, double v)
    {
        sheet_event e{};
        e.event_code = SHEET_VALUE_CHANGED;
        e.item_code = item;
        e.first_row = cursnbr;
        e.value_kind = VALUE_DOUBLE;
        e.value.d = v;
        return framework::callback(&e);
    }
    static std::string shown()
    {
        std::string s;
        for (const std::string& l : printed()) s += l + "\n";
        return s;
    }
};

TEST_F(SpecialSheets, TypesWithoutASheetOpenNothing)
{
    for (int type : {1, 8, 23, 26, 36, 54, 58, 100}) {
        // Having no sheet is not an error: the command still returns 0, and only the begin hook
        // shows that nothing opened.
        EXPECT_EQ(open(type), 0) << type;
        EXPECT_EQ(framework::begun, 0) << type;
    }
    EXPECT_TRUE(framework::snapshots.empty());
}

TEST_F(SpecialSheets, RowCountsFollowTheData)
{
    struct row_case {
        const char* what;
        int type;
        void (*make)(int s);
        int rows;
    };
    // Each entry makes a record on a surface and gives the rows its sheet must then have. The
    // spline maker takes one less than the number of points: 4 makes the 5 points of the first
    // spline case and 8 the 9 points of the second.
    static const row_case cases[] = {
        {"ASR order 10", 11, [](int s) { surface_make_asphere(s, 1, 10); }, 10},
        {"ZSX order 15", 22, [](int s) { surface_make_asphere(s, 10, 15); }, 16},
        {"SPL of 5 points", 24, [](int s) { surface_make_spline(s, 4); }, 15},
        {"ABC of 9 points", 25, [](int s) { surface_make_spline(s, 8); }, 14},
        {"DFR order 10", 29, [](int s) { surface_make_diffractive(s, 0, 10); }, 11},
        {"ZRR order 5", 33, [](int s) { surface_make_diffractive(s, 4, 5); }, 12},
        {"ZRX order 15", 34, [](int s) { surface_make_diffractive(s, 5, 15); }, 18},
        {"user surface of 10", 55, [](int s) { surface_make_user_record(s, 10, 1); }, 11},
    };
    for (const row_case& c : cases) {
        // A new lens for each case keeps the record of the case before from influencing the row
        // count.
        lens_new();
        ASSERT_EQ(run({"nxt", "rd 50", "th 5", "nxt", "nxt"}), 0);
        c.make(1);
        EXPECT_EQ(special_sheet_rows(c.type, 1), c.rows) << c.what;
    }

    // gradient kind 1 with three wavelengths: 2w + 8 rows and 4 more
    lens_new();
    ASSERT_EQ(run({"nxt", "rd 50", "th 5", "nxt", "nxt"}), 0);
    // The row count depends on the number of wavelengths, so it is pinned first: 2 x 3 + 8 = 14,
    // and 4 more make 18.
    ASSERT_EQ(lens.numw, 3);
    surface_make_grin(1, 1, 0);
    ASSERT_NE(surfaces[1].grin, nullptr);
    EXPECT_EQ(special_sheet_rows(37, 1), 18);

    // an eikonal of 10 coefficients, a tabular array of 5 channels
    eikonal_record eik{};
    eik.count = 10;
    // The record lives on the stack, so the pointer is set back to null before the surface can
    // outlast it. The same holds for the array below.
    surfaces[2].eikonal_data = &eik;
    // 10 coefficients and 2 further rows.
    EXPECT_EQ(special_sheet_rows(52, 2), 12);
    surfaces[2].eikonal_data = nullptr;
    lens_array_record array{};
    array.ary_typ = 2;
    array.ary_numchn = 5;
    surfaces[2].lens_array = &array;
    EXPECT_EQ(special_sheet_rows(4, 2), 10);
    array.ary_typ = 1;
    // For kind 1 the channel count plays no part: it is still 5, yet 7 rows are expected.
    EXPECT_EQ(special_sheet_rows(3, 2), 7);
    array.ary_typ = 2;
    array.ary_numchn = 40;
    // The rows stop growing with the channels: 5 channels gave 5 + 5 = 10, but 40 give 24 and not
    // 45.
    EXPECT_EQ(special_sheet_rows(4, 2), 24);
    surfaces[2].lens_array = nullptr;
    EXPECT_EQ(special_sheet_rows(58, 2), 0);
}

TEST_F(SpecialSheets, NoteSheetKeepsEightyCharactersAndFreesAnEmptyNote)
{
    ASSERT_EQ(open(0), 0) << message_buffer;
    ASSERT_EQ(framework::callback, &note_sheet_callback);
    EXPECT_EQ(framework::rows, 4);
    ASSERT_EQ(send(SHEET_FILL), 0);
    const std::string hundred(100, 'n');
    ASSERT_EQ(send(SHEET_VALUE_CHANGED, 871, hundred.c_str()), 0);
    ASSERT_NE(surfaces[1].note_text, nullptr);
    // The text of 100 characters is cut to its first 80, not refused.
    EXPECT_EQ(std::string(surfaces[1].note_text), hundred.substr(0, 80));
    ASSERT_EQ(send(SHEET_VALUE_CHANGED, 871, ""), 0);
    // An emptied note keeps its storage while the sheet is open; it is freed on closing, as the
    // check after SHEET_CLOSE shows.
    ASSERT_NE(surfaces[1].note_text, nullptr);
    send(SHEET_CLOSE, 0, nullptr, SHEET_CLOSED);
    EXPECT_EQ(surfaces[1].note_text, nullptr);
    ASSERT_EQ(framework::snapshots.size(), 2u);
    EXPECT_EQ(framework::snapshots[0], std::make_pair(-1510, 9));
    // Mode 0 ends the snapshot when an edited sheet is closed normally; an abandoned sheet passes
    // 1 instead.
    EXPECT_EQ(framework::snapshots[1], std::make_pair(-1510, 0));
}

TEST_F(SpecialSheets, ANestedLevelTakesNoSecondSnapshot)
{
    ASSERT_EQ(open(0), 0);
    send(SHEET_FILL);
    // SHEET_COVERED means another level was laid over the sheet, not that it ended. It is marked
    // as suspended, and the next fill resumes it under the snapshot already taken.
    send(SHEET_CLOSE, 0, nullptr, SHEET_COVERED);
    EXPECT_EQ(note_sheet.suspended, 1);
    send(SHEET_FILL);
    send(SHEET_CLOSE, 0, nullptr, SHEET_CLOSE_ABANDONED);
    // One save and one restore for two fills and two closes: a second save would replace the state
    // to which abandoning must return.
    ASSERT_EQ(framework::snapshots.size(), 2u);
    EXPECT_EQ(framework::snapshots[0], std::make_pair(-1510, 9));
    EXPECT_EQ(framework::snapshots[1], std::make_pair(-1510, 1));
    EXPECT_EQ(surfaces[1].note_text, nullptr);
}

TEST_F(SpecialSheets, ConicSheetNamesTheShapeAndStoresTheConstant)
{
    ASSERT_EQ(open(9), 0);
    ASSERT_EQ(framework::callback, &conic_sheet_callback);
    EXPECT_EQ(framework::rows, 7);
    ASSERT_EQ(send(SHEET_FILL), 0);
    struct shape {
        double cc;
        const char* name;
    };
    // The values sit on and beside the limits. Exactly -1 is a paraboloid while -0.9999 is already
    // a prolate ellipsoid, so any tolerance in the comparison must stay below 1e-4.
    for (const shape c :
         {shape{-1.0, "paraboloid"}, shape{-0.9999, "prolate ellipsoid"},
          shape{-2.0, "hyperboloid"}, shape{0.0, "sphere"}, shape{0.5, "oblate ellipsoid"}}) {
        // Printed lines pile up, so without this a name printed for an earlier constant could
        // satisfy the search.
        printed().clear();
        ASSERT_EQ(send_real(835, c.cc), 0) << message_buffer;
        EXPECT_EQ(surfaces[1].cc, c.cc);
        EXPECT_NE(shown().find(c.name), std::string::npos) << c.cc << "\n" << shown();
    }
    // a toric curvature makes the surface toric; the symmetric choice clears it again
    ASSERT_EQ(send_real(872, 0.01), 0);
    EXPECT_NE(surfaces[1].toric, 0);
    EXPECT_DOUBLE_EQ(surfaces[1].cvx, 0.01);
    ASSERT_EQ(send(SHEET_HAND_BACK, 932), 0);
    EXPECT_EQ(surfaces[1].toric, 0);
}

TEST_F(SpecialSheets, AsphericCoefficientLabels)
{
    // BIC of order 10: 16 coefficients labelled 3, 3, 4, 4 ... 10, 10
    ASSERT_EQ(surface_make_asphere(1, 6, 10), 0);
    // Orders 3 to 10 are 8 orders with two coefficients each, which makes 16.
    ASSERT_EQ(surfaces[1].asphere->user_count, 16);
    EXPECT_EQ(asphere_order_shown(*surfaces[1].asphere), 10);
    for (int i = 0; i < 16; ++i) {
        const coefficient_label l = asphere_coefficient_label(6, i);
        // Integer division gives neighbours the same order: i = 4 and i = 5 both give 3 + 2 = 5.
        EXPECT_EQ(l.a, 3 + i / 2) << i;
        EXPECT_EQ(l.b, l.a) << i;
    }
    // x-y kinds: coefficient i of total degree k has x^(k-j) y^j; coefficient 7 is x^2 y
    struct xy {
        int i, x, y;
    };
    // The terms of degree k start at index k(k + 1) / 2. Degree 3 starts at 6, so index 7 has j =
    // 1, which is x^2 y, and index 9 has j = 3, which is y^3.
    for (const xy c : {xy{0, 0, 0}, xy{1, 1, 0}, xy{2, 0, 1}, xy{7, 2, 1}, xy{9, 0, 3}}) {
        const coefficient_label l = asphere_coefficient_label(2, c.i);
        EXPECT_EQ(l.message, -557);
        EXPECT_EQ(l.b, c.x) << c.i;
        EXPECT_EQ(l.c, c.y) << c.i;
    }
    // ASR: coefficient i of r^2i
    EXPECT_EQ(asphere_coefficient_label(1, 4).b, 8);
}

TEST_F(SpecialSheets, AsphericSheetResizesKeepingCoefficients)
{
    ASSERT_EQ(open(11), 0) << message_buffer;
    ASSERT_EQ(framework::callback, &asphere_sheet_callback);
    ASSERT_NE(surfaces[1].asphere, nullptr);
    EXPECT_EQ(surfaces[1].asphere->asp, 1);
    // The sheet has 10 rows although the record holds only 6 coefficients, so rows and
    // coefficients must not be taken for the same count.
    EXPECT_EQ(framework::rows, 10);
    ASSERT_EQ(framework::snapshots.size(), 1u);
    // The snapshot is saved on opening, before the fill, so that it precedes the edits.
    EXPECT_EQ(framework::snapshots[0], std::make_pair(-1478, 9));
    send(SHEET_FILL);
    for (int i = 0; i < 6; ++i) {
        sheet_event e{};
        e.event_code = SHEET_VALUE_CHANGED;
        e.item_code = 970;
        e.first_row = i;
        e.value_kind = VALUE_DOUBLE;
        // Each coefficient gets a value of its own, so a shifted or swapped copy after the resize
        // would show.
        e.value.d = (i + 1) * 1e-6;
        ASSERT_EQ(asphere_sheet_callback(&e), 0) << message_buffer;
    }
    // a coefficient outside the record is refused
    sheet_event outside{};
    outside.event_code = SHEET_VALUE_CHANGED;
    outside.item_code = 970;
    // The valid indices are 0 to 5, so 6 is the first one past the end. A write there must neither
    // land nor enlarge the record.
    outside.first_row = 6;
    outside.value_kind = VALUE_DOUBLE;
    outside.value.d = 1.0;
    asphere_sheet_callback(&outside);
    ASSERT_EQ(surfaces[1].asphere->user_count, 6);

    sheet_event order{};
    order.event_code = SHEET_VALUE_CHANGED;
    order.item_code = 969;
    order.first_row = 1;
    order.value_kind = VALUE_INT;
    order.value.i = 12;
    ASSERT_EQ(asphere_sheet_callback(&order), 0) << message_buffer;
    // Taken only after the order was changed, since a resize may replace the record and leave an
    // older reference dangling.
    const asphere_record& a = *surfaces[1].asphere;
    // Coefficient i belongs to r^2i, so order 12 needs i = 0 to 6: 12 / 2 + 1 = 7, one more than
    // for order 10.
    ASSERT_EQ(a.user_count, 7);
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(a.user[i], (i + 1) * 1e-6) << i;
    // The added coefficient starts at zero, so raising the order alone does not alter the shape.
    EXPECT_EQ(a.user[6], 0.0);
    EXPECT_EQ(asphere_order_shown(a), 12);
}

TEST_F(SpecialSheets, AnUntouchedNewAsphericRecordIsRemovedAndAnOtherKindKept)
{
    ASSERT_EQ(open(22), 0) << message_buffer;
    ASSERT_NE(surfaces[1].asphere, nullptr);
    EXPECT_EQ(surfaces[1].asphere->asp, 10);
    EXPECT_EQ(asphere_order_shown(*surfaces[1].asphere), 15);
    EXPECT_EQ(framework::rows, 16);
    send(SHEET_FILL);
    // No edit came between fill and close, so the record made for the sheet is taken away and the
    // surface is as it was before the opening.
    send(SHEET_CLOSE, 0, nullptr, SHEET_CLOSED);
    EXPECT_EQ(surfaces[1].asphere, nullptr);

    // a record of another kind stays as it is, whatever type was asked for
    ASSERT_EQ(surface_make_asphere(1, 3, 10), 0);
    ASSERT_EQ(open(11), 0);
    // Type 11 made kind 1 on a bare surface above, but here kind 3 is already present and must not
    // be converted or replaced.
    EXPECT_EQ(surfaces[1].asphere->asp, 3);
}

TEST_F(SpecialSheets, ParaxialLensDropsTheCurvatureSolveOnlyForANonzeroValue)
{
    surfaces[1].cvtyp = curvature_kind::marginal_angle_solve;
    ASSERT_EQ(open(7), 0);
    ASSERT_EQ(framework::callback, &paraxial_lens_sheet_callback);
    send(SHEET_FILL);
    ASSERT_NE(surfaces[1].profile, nullptr);
    // Opening makes the profile record but must not yet touch the solve, or just looking at the
    // sheet would change the lens.
    EXPECT_EQ(surfaces[1].cvtyp, curvature_kind::marginal_angle_solve);
    // Zero is accepted as an entry but does not count as a lens, so the solve keeps control of the
    // curvature.
    send_real(1037, 0.0);
    EXPECT_EQ(surfaces[1].cvtyp, curvature_kind::marginal_angle_solve);
    const double cv = surfaces[1].cv;  // as the solve left it; dropping the solve keeps it
    send_real(1037, 100.0);
    // A nonzero value takes over from the solve. Only the solve is removed: the curvature it last
    // produced stays, as compared below.
    EXPECT_EQ(surfaces[1].cvtyp, curvature_kind::none);
    EXPECT_DOUBLE_EQ(surfaces[1].profile->pfl, 100.0);
    EXPECT_DOUBLE_EQ(surfaces[1].cv, cv);

    // opened and closed without an edit: the record made for the sheet goes again
    mem_free(surfaces[1].profile);
    // Nulled as well as freed, because the next opening must find no record in order to make a new
    // one.
    surfaces[1].profile = nullptr;
    ASSERT_EQ(open(7), 0);
    send(SHEET_FILL);
    ASSERT_NE(surfaces[1].profile, nullptr);
    send(SHEET_CLOSE, 0, nullptr, SHEET_CLOSED);
    EXPECT_EQ(surfaces[1].profile, nullptr);
}

TEST_F(SpecialSheets, JonesAmplitudesAreNotNegative)
{
    ASSERT_EQ(open(51), 0);
    ASSERT_EQ(framework::callback, &jones_sheet_callback);
    EXPECT_EQ(framework::rows, 7);
    send(SHEET_FILL);
    ASSERT_NE(surfaces[1].jones, nullptr);
    // A new record starts with 1 in jaa and jad and 0 in jab, so zero is not the neutral value for
    // all its fields.
    EXPECT_EQ(surfaces[1].jones->jaa, 1.0);
    EXPECT_EQ(surfaces[1].jones->jad, 1.0);
    // -0.5 as an amplitude is ignored, yet the edit keeps the record; a phase may be negative
    send_real(1080, -0.5);
    EXPECT_EQ(surfaces[1].jones->jab, 0.0);
    send_real(1081, -0.5);
    EXPECT_EQ(surfaces[1].jones->jpb, -0.5);
    // With the phase back at 0 the edited fields hold their starting values again. The record must
    // still survive the close: an edit keeps it, not a difference in its contents.
    send_real(1081, 0.0);
    send(SHEET_CLOSE, 0, nullptr, SHEET_CLOSED);
    EXPECT_NE(surfaces[1].jones, nullptr);

    // untouched: removed on closing
    mem_free(surfaces[1].jones);
    surfaces[1].jones = nullptr;
    ASSERT_EQ(open(51), 0);
    send(SHEET_FILL);
    send(SHEET_CLOSE, 0, nullptr, SHEET_CLOSED);
    EXPECT_EQ(surfaces[1].jones, nullptr);
}

TEST_F(SpecialSheets, SurfaceControlsCheckTheSkipTargetAndLdp)
{
    ASSERT_EQ(open(2), 0);
    ASSERT_EQ(framework::callback, &surface_controls_callback);
    EXPECT_EQ(framework::rows, 11);
    send(SHEET_FILL);
    auto type_int = [](int item, int v) {
        sheet_event e{};
        e.event_code = SHEET_VALUE_CHANGED;
        e.item_code = item;
        e.first_row = cursnbr;
        e.value_kind = VALUE_INT;
        e.value.i = v;
        return framework::callback(&e);
    };
    // the lens has the image at surface 4; the sheet edits surface 1
    struct skip_case {
        int typed, stored;
    };
    // Starting from a nonzero target makes a refused entry, which leaves 3, distinct from one that
    // clears the target to 0.
    surfaces[1].skp = 3;
    // The cases run in order, each from the value the last one left. 5 lies beyond the image at 4
    // and is refused, so 3 stays; 1 is the surface itself and clears the target to 0; 4, the
    // image, is still allowed.
    for (const skip_case c :
         {skip_case{5, 3}, skip_case{1, 0}, skip_case{3, 3}, skip_case{0, 0}, skip_case{4, 4}}) {
        type_int(830, c.typed);
        EXPECT_EQ(surfaces[1].skp, c.stored) << c.typed;
    }
    type_int(830, 0);
    struct ldp_case {
        int typed, stored;
    };
    // The accepted range is 0 to 255 with both ends included. 256 and -1 leave the 7 typed before
    // them, so entries out of range are dropped, not clamped.
    for (const ldp_case c :
         {ldp_case{7, 7}, ldp_case{256, 7}, ldp_case{-1, 7}, ldp_case{255, 255}, ldp_case{0, 0}}) {
        type_int(903, c.typed);
        EXPECT_EQ(surfaces[1].ldp, c.stored) << c.typed;
    }
    EXPECT_EQ(special_int_value(903, 1), 0);
    EXPECT_EQ(special_int_value(619, 1), lens.imsnbr);

    // the Fresnel switch flips; its base values are cells only while it is on
    ASSERT_EQ(send(SHEET_HAND_BACK, 951), 0);
    EXPECT_EQ(surfaces[1].frn, 1);
    ASSERT_EQ(send(SHEET_HAND_BACK, 951), 0);
    EXPECT_EQ(surfaces[1].frn, 0);
}

TEST_F(SpecialSheets, InterferogramNamesAreShortenedToTheirField)
{
    struct name_case {
        std::string name, shown;
    };
    const std::string long_part(90, 'p');
    // The field is 80 wide and short names are padded with blanks. A name that is too long first
    // loses its folders, at either kind of slash: 90 + 10 characters become the 9 of short.int and
    // 71 blanks. If the last part alone is still too long, as with 90 letters, its first 77 are
    // kept and three dots fill the field.
    const name_case cases[] = {
        {"", std::string(80, ' ')},
        {"fringe.int", "fringe.int" + std::string(70, ' ')},
        {std::string(100, 'a'), std::string(77, 'a') + "..."},
        {std::string(90, 'd') + "/short.int", "short.int" + std::string(71, ' ')},
        {std::string(90, 'd') + "\\short.int", "short.int" + std::string(71, ' ')},
        {"dir/" + long_part, long_part.substr(0, 77) + "..."},
    };
    for (const name_case& c : cases) {
        const std::string shown = interferogram_name_shown(c.name.c_str());
        EXPECT_EQ(shown.size(), 80u);
        EXPECT_EQ(shown, c.shown) << c.name;
    }
}

TEST_F(SpecialSheets, InterferogramValuesAreCheckedAndAnUnreadRecordRemoved)
{
    ASSERT_EQ(open(57), 0);
    ASSERT_EQ(framework::callback, &interferogram_sheet_callback);
    EXPECT_EQ(framework::rows, 10);
    send(SHEET_FILL);
    ASSERT_NE(surfaces[1].interferogram, nullptr);
    // Held across the edits below, which change the record in place. It must not be used after the
    // close, which frees the record.
    interferogram_record& r = *surfaces[1].interferogram;
    send_real(1098, 4.0);
    EXPECT_EQ(r.itr, 4.0);
    send_real(1098, -2.0);  // a negative radius is ignored
    EXPECT_EQ(r.itr, 4.0);
    // The aperture is negative here to show that the radius taken from it is its magnitude, 6.
    surfaces[1].ap = -6.0;
    send_real(1098, 0.0);  // 0: the aperture radius of the surface
    EXPECT_EQ(r.itr, 6.0);
    send_real(1097, 200.0);
    // 200 is outside the range and leaves the starting 0, while -180, the lower end, is accepted
    // below.
    EXPECT_EQ(r.ita, 0.0);
    send_real(1097, -180.0);
    EXPECT_EQ(r.ita, -180.0);
    // no file was read: the record goes on closing, edits or not
    send(SHEET_CLOSE, 0, nullptr, SHEET_CLOSED);
    EXPECT_EQ(surfaces[1].interferogram, nullptr);
}

TEST_F(SpecialSheets, NonSequentialTargetsAreRelativeAndHitNumbersChecked)
{
    // surfaces 1-3 form a non-sequential group; the sheet edits its member 2
    for (int k = 1; k <= 3; ++k) surfaces[k].grptype = group_kind::nonsequential;
    surfaces[1].grpcode = group_position::enters;
    surfaces[2].grpcode = group_position::member;
    surfaces[3].grpcode = group_position::leaves;
    cursnbr = 2;
    ASSERT_EQ(open(53), 0);
    ASSERT_EQ(framework::callback, &nonsequential_sheet_callback);
    send(SHEET_FILL);
    // For this sheet first_row carries the number of a word within the item, not a surface or a
    // table row.
    auto type_int = [](int item, int word, int v) {
        sheet_event e{};
        e.event_code = SHEET_VALUE_CHANGED;
        e.item_code = item;
        e.first_row = word;
        e.value_kind = VALUE_INT;
        e.value.i = v;
        return framework::callback(&e);
    };
    // -1 is the surface before 2, stored relative to the group's first surface 1
    ASSERT_EQ(type_int(2, 3, -1), 0);
    // Surface 1 less the first surface 1 gives 0. A positive entry is an absolute number: 3 is
    // stored below as 3 - 1 = 2.
    EXPECT_EQ(surfaces[2].nsq_gsn_ord, 0);
    ASSERT_EQ(type_int(2, 3, 3), 0);
    EXPECT_EQ(surfaces[2].nsq_gsn_ord, 2);
    // The refusal returns an error code and leaves the stored target alone, as the next check
    // shows.
    EXPECT_EQ(type_int(2, 3, 4), -9998);  // outside the group
    EXPECT_EQ(surfaces[2].nsq_gsn_ord, 2);

    // The lowest hit number depends on this condition: with 3 set here the range starts at 2, so 1
    // is refused and 2 accepted.
    surfaces[2].nsq_con_ref = 3;
    EXPECT_EQ(type_int(1, 4, 1), -9998);
    EXPECT_NE(std::string(message_buffer).find("from 2 to 99"), std::string::npos)
        << message_buffer;
    EXPECT_EQ(surfaces[2].nsq_hnb_ref, 0);
    ASSERT_EQ(type_int(1, 4, 2), 0);
    EXPECT_EQ(surfaces[2].nsq_hnb_ref, 2);
    // This upper limit has an error code of its own, -780, unlike the -9998 of the checks above.
    EXPECT_EQ(type_int(63, 0, 100), -780);
    ASSERT_EQ(type_int(63, 0, 99), 0);
    EXPECT_EQ(surfaces[2].eli, 99);

    // closing drops an action without a condition
    surfaces[2].nsq_act_ord = 1;
    surfaces[2].nsq_con_ord = 0;
    surfaces[2].nsq_act_ref = 2;
    send(SHEET_CLOSE, 0, nullptr, SHEET_CLOSED);
    EXPECT_EQ(surfaces[2].nsq_act_ord, 0);
    EXPECT_EQ(surfaces[2].nsq_act_ref, 2);
    // Takes the group marks off again, so that later work on these surfaces does not see a
    // non-sequential group.
    for (int k = 1; k <= 3; ++k) surfaces[k].grptype = surfaces[k].grpcode = 0;
}

TEST_F(SpecialSheets, ArrayChannelsKeepTheirValuesWhenTheCountChanges)
{
    // no array starts at surface 1: nothing opens
    ASSERT_EQ(open(4), 0);
    // The command succeeds without reaching the begin hook, as for a type that has no sheet.
    EXPECT_EQ(framework::begun, 0);

    auto* a = static_cast<lens_array_record*>(mem_alloc_array(1, sizeof(lens_array_record)));
    ASSERT_NE(a, nullptr);
    *a = lens_array_record{};
    a->ary_typ = 2;
    a->ary_numchn = 5;
    // The table comes from the program's own allocator, like the record, because the surface takes
    // it over and the sheet resizes it.
    a->channels =
        static_cast<lens_array_channel*>(mem_alloc_array(5, int(sizeof(lens_array_channel))));
    for (int i = 0; i < 5; ++i) {
        a->channels[i] = lens_array_channel{};
        // The channels get 1 to 5, so it can be seen which of them survive each change of the
        // count.
        a->channels[i].ary_xc = i + 1.0;
        a->channels[i].on = 1;
    }
    surfaces[1].lens_array = a;
    surfaces[1].array_mark = 1;
    ASSERT_EQ(open(4), 0);
    ASSERT_EQ(framework::callback, &lens_array_sheet_callback);
    EXPECT_EQ(framework::rows, 10);
    send(SHEET_FILL);
    auto type_count = [](int n) {
        sheet_event e{};
        e.event_code = SHEET_VALUE_CHANGED;
        e.item_code = 941;
        e.value_kind = VALUE_INT;
        e.value.i = n;
        return framework::callback(&e);
    };
    type_count(2);
    // The checks go through the record and read the channels pointer afresh each time, since
    // changing the count may move the table.
    lens_array_record& r = *surfaces[1].lens_array;
    ASSERT_EQ(r.ary_numchn, 2);
    EXPECT_EQ(r.channels[0].ary_xc, 1.0);
    EXPECT_EQ(r.channels[1].ary_xc, 2.0);
    type_count(-3);  // refused: the table stays
    ASSERT_EQ(r.ary_numchn, 2);
    EXPECT_EQ(r.channels[1].ary_xc, 2.0);
    type_count(4);
    ASSERT_EQ(r.ary_numchn, 4);
    EXPECT_EQ(r.channels[1].ary_xc, 2.0);
    // Channel 3 held 4.0 before the cut to 2. Growing again gives a zeroed channel that is off;
    // the dropped values do not come back.
    EXPECT_EQ(r.channels[3].ary_xc, 0.0);
    EXPECT_EQ(r.channels[3].on, 0);
    // a channel that is off takes no value
    sheet_event e{};
    e.event_code = SHEET_VALUE_CHANGED;
    e.item_code = 947;
    e.first_row = 3;
    e.value_kind = VALUE_DOUBLE;
    e.value.d = 7.0;
    framework::callback(&e);
    EXPECT_EQ(r.channels[3].ary_xc, 0.0);
    // The same event aimed at channel 1, which was kept and is still on, is stored, so it was the
    // off state that blocked the value.
    e.first_row = 1;
    framework::callback(&e);
    EXPECT_EQ(r.channels[1].ary_xc, 7.0);
}

TEST_F(SpecialSheets, PolynomialAsphereAsksBeforeReplacingAnotherKind)
{
    ASSERT_EQ(surface_make_asphere(1, 1, 10), 0);
    // Static so that the hooks below can count without a capture, and set to 0 apart from its
    // initializer because that runs only once per program.
    static int asked = 0;
    asked = 0;
    // declined: nothing opens and the ASR record stays
    message_output_service.question_box = [](int, const char*) { return ++asked, -9999; };
    ASSERT_EQ(open(10), 0);
    // Removed at once, so that a question raised by a later step is not answered and counted here.
    message_output_service.question_box = nullptr;
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(framework::begun, 0);
    ASSERT_NE(surfaces[1].asphere, nullptr);
    EXPECT_EQ(surfaces[1].asphere->asp, 1);

    // agreed: the sheet opens on a polynomial record of six zero coefficients
    message_output_service.question_box = [](int, const char*) { return ++asked, 0; };
    ASSERT_EQ(open(10), 0);
    message_output_service.question_box = nullptr;
    EXPECT_EQ(asked, 2);
    ASSERT_EQ(framework::callback, &polynomial_sheet_callback);
    send(SHEET_FILL);
    ASSERT_NE(surfaces[1].asphere, nullptr);
    EXPECT_EQ(surfaces[1].asphere->asp, 0);
    EXPECT_EQ(surfaces[1].asphere->user_count, 6);
    send_real(910, 2e-7);  // the 6th order coefficient
    // The coefficients stand for even orders from 0, so the 6th order is at index 6 / 2 = 3.
    EXPECT_DOUBLE_EQ(surfaces[1].asphere->user[3], 2e-7);
    send(SHEET_CLOSE, 0, nullptr, SHEET_CLOSED);
    // A nonzero coefficient was typed, so closing keeps the record.
    EXPECT_NE(surfaces[1].asphere, nullptr);

    // untouched and all zero: the record made on opening goes again
    mem_free(surfaces[1].asphere);
    surfaces[1].asphere = nullptr;
    ASSERT_EQ(open(10), 0);
    send(SHEET_FILL);
    send(SHEET_CLOSE, 0, nullptr, SHEET_CLOSED);
    EXPECT_EQ(surfaces[1].asphere, nullptr);
}

}  // namespace
