// The diffractive surface, hologram and grating sheets driven by synthetic sheet events: the
// records the launcher and the sheets make and remove, the orders and labels shown, the
// edits stored and the values refused.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "editing/diffractive_sheets.h"
#include "editing/lens_begin_end.h"
#include "editing/lens_sheet.h"
#include "lens/lens_file_services.h"
#include "lens/procedure_binding.h"
#include "lens/special_data.h"
#include "tests/editing/entry_fixture.h"

namespace {

// The function-local static lives for the whole run, so the captureless add_line lambda can append
// to it. Tests clear it just before the action whose output they want to inspect.
std::vector<std::string>& printed()
{
    static std::vector<std::string> lines;
    return lines;
}

// All members are static because the service hooks are lambdas without captures and can only reach
// state of static duration. The values outlast a test, so SetUp resets each one.
struct framework {
    static inline int begun = 0, rows = -1, closed = 0;
    static inline sheet_callback callback = nullptr;
    // A save is logged with the fixed mode 9, a restore with the mode it was called with. Thus
    // {-1480, 9} followed by {-1480, 0} reads as a save on opening and a restore with mode 0 on
    // closing.
    static inline std::vector<std::pair<int, int>> snapshots;  // (name, mode); save is 9
};

// Replaces the sheet window with recording hooks. open() runs the launcher command, the begin hook
// keeps the callback it is given, and the send helpers then call that callback directly. A test
// must therefore open a sheet before sending, since SetUp leaves the callback null. The usual
// order is open, SHEET_FILL, edits, SHEET_CLOSE.
class DiffractiveSheets : public EntryTest {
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
        framework::begun = framework::closed = 0;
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
        // Closing is only counted. No SHEET_CLOSE event follows from it, so a test that expects
        // the sheet to close itself checks the counter.
        lens_sheet_service.close = [] { ++framework::closed; };
        lens_file_service = lens_file_services{};
        lens_file_service.snapshot_save = [](int n) { framework::snapshots.emplace_back(n, 9); };
        // The restore hook logs the call and puts nothing back. When a test finds a record gone
        // after closing, the sheet's own code removed it.
        lens_file_service.snapshot_restore = [](int n, int m) {
            framework::snapshots.emplace_back(n, m);
        };
        // The state words of the three sheets are global. Without this reset, what one test left
        // in them would carry over into the next.
        diffractive_sheet = hologram_sheet = grating_sheet = special_sheet_words{};
        saved_binding = procedure_binding_service;
        // The sink is installed by address and is still installed after SetUp returns, so it needs
        // static storage; an automatic variable would leave a dangling pointer.
        static output_sink sink{};
        sink.add_line = [](int, int, const char* line, const unsigned char*) {
            printed().push_back(line);
        };
        sink.line_width = [](int) { return 250; };
        output_set_sink(&sink);
        output_slot = OUTPUT_SPREADSHEET;
        printed().clear();
        ASSERT_EQ(run({"th 100", "ebr 5", "nxt", "rd 50", "th 5", "gla X 1.5168", "nxt", "rd -50",
                       "th 40", "nxt", "th 10", "nxt"}),
                  0)
            << message_buffer;
        update();
        // The send helpers use cursnbr as the default row, and most checks read surfaces[1], so
        // both must mean the same surface.
        cursnbr = 1;
    }
    void TearDown() override
    {
        // Tests overwrite bind_doe. Restoring it here rather than in the test bodies also covers a
        // test that a failed ASSERT ends early.
        procedure_binding_service = saved_binding;
        output_slot = OUTPUT_TEXT_1;
        lens_sheet_service = lens_sheet_services{};
        lens_file_service = lens_file_services{};
    }
    static int open(int type)
    {
        const std::string line = "special_data_sheet " + std::to_string(type);
        return execute_command_string(line.c_str(), 0);
    }
    static sheet_event event(int code, int item, int row)
    {
        sheet_event e{};
        e.event_code = code;
        e.item_code = item;
        e.first_row = row;
        return e;
    }
    static int send(int code, int item = 0, int sub = 0)
    {
        sheet_event e = event(code, item, cursnbr);
        e.sub_code = sub;
        return framework::callback(&e);
    }
    // The meaning of row depends on the item: for 984 it is the coefficient index, for the other
    // items used here the surface number. A negative row, the default, is replaced by cursnbr.
    static int send_real(int item, double v, int row = -1)
    {
        sheet_event e = event(SHEET_VALUE_CHANGED, item, row < 0 ? cursnbr : row);
        e.value_kind = VALUE_DOUBLE;
        e.value.d = v;
        return framework::callback(&e);
    }
    static int send_int(int item, int v)
    {
        sheet_event e = event(SHEET_VALUE_CHANGED, item, cursnbr);
        e.value_kind = VALUE_INT;
        e.value.i = v;
        return framework::callback(&e);
    }
    // The event carries only the pointer, so the text has to stay alive until the callback
    // returns.
    static int send_text(int item, const char* text)
    {
        sheet_event e = event(SHEET_VALUE_CHANGED, item, cursnbr);
        e.value_kind = VALUE_TEXT;
        e.value.text = text;
        return framework::callback(&e);
    }
    // Asks for a cell's edit text by handing the callback a buffer to write into. The buffer
    // starts as "untouched", so getting that word back means the callback supplied no text for
    // this item and row.
    static std::string edit_text(int item, int row)
    {
        char buffer[256] = "untouched";
        sheet_event e = event(SHEET_CELL_CURRENT, item, row);
        e.value_kind = VALUE_TEXT;
        e.value.text = buffer;
        framework::callback(&e);
        return buffer;
    }
    // Joins the captured lines for searching. The newline after each keeps a match from running
    // across two rows.
    static std::string shown()
    {
        std::string s;
        for (const std::string& l : printed()) s += l + "\n";
        return s;
    }
    procedure_binding_services saved_binding{};
};

TEST_F(DiffractiveSheets, TheLauncherMakesTheRecordOfItsTypeAndAnUntouchedOneIsRemoved)
{
    // The divisions in the row counts are integer divisions of the last coefficient's index. For
    // DRA that index is 10, giving (10/5)*3 + 8 = 14, and the note row makes 15.
    struct type_case {
        int type, kind, user, order, rows;
    };
    // DFR order 10: 10/2 + 1 = 6 coefficients, rows (5/5)*3 + 8; DRA: 11 and one note row;
    // ZRR order 5: 6 terms, rows (5/5 + 3)*3; ZRX order 15: 16 terms, rows (15/5 + 3)*3
    for (const type_case c : {type_case{29, 0, 6, 10, 11}, type_case{31, 2, 11, 10, 15},
                              type_case{33, 4, 6, 5, 12}, type_case{34, 5, 16, 15, 18}}) {
        // Cleared in each pass so that the size check below counts one opening and one closing
        // only.
        framework::snapshots.clear();
        ASSERT_EQ(open(c.type), 0) << message_buffer;
        ASSERT_EQ(framework::callback, &diffractive_sheet_callback);
        const diffractive_record* r = surfaces[1].diffractive;
        ASSERT_NE(r, nullptr) << c.type;
        EXPECT_EQ(r->doe, c.kind);
        EXPECT_EQ(r->user_count, c.user) << c.type;
        EXPECT_EQ(diffractive_order_shown(*r), c.order) << c.type;
        EXPECT_EQ(framework::rows, c.rows) << c.type;
        EXPECT_EQ(surfaces[1].dor, 1);
        ASSERT_EQ(send(SHEET_FILL), 0);
        ASSERT_EQ(send(SHEET_CLOSE, 0, SHEET_CLOSED), 0);
        EXPECT_EQ(surfaces[1].diffractive, nullptr) << c.type;
        EXPECT_EQ(surfaces[1].dor, 0);
        ASSERT_EQ(framework::snapshots.size(), 2u);
        EXPECT_EQ(framework::snapshots[0], std::make_pair(-1480, 9));
        EXPECT_EQ(framework::snapshots[1], std::make_pair(-1480, 0));
    }
}

TEST_F(DiffractiveSheets, ADoeTypeReplacesAZoeRecordAndKeepsItsOwnKind)
{
    // The record is made directly, without a sheet, so the launcher meets a kind 5 record that it
    // has to replace with kind 0.
    ASSERT_EQ(surface_make_diffractive(1, 5, 15), 0);
    ASSERT_EQ(open(29), 0);
    ASSERT_NE(surfaces[1].diffractive, nullptr);
    EXPECT_EQ(surfaces[1].diffractive->doe, 0);
    send(SHEET_FILL);
    // The edit is what lets the record outlast SHEET_CLOSE, so open(30) finds an existing record
    // rather than an empty surface.
    ASSERT_EQ(send_real(984, 2.5, 1), 0);
    send(SHEET_CLOSE, 0, SHEET_CLOSED);
    // another DOE type keeps the edited record as it is
    ASSERT_EQ(open(30), 0);
    ASSERT_NE(surfaces[1].diffractive, nullptr);
    EXPECT_EQ(surfaces[1].diffractive->doe, 0);
    EXPECT_EQ(surfaces[1].diffractive->user[1], 2.5);
}

TEST_F(DiffractiveSheets, EditsAreStoredAndOutOfRangeValuesRefused)
{
    ASSERT_EQ(open(29), 0);
    ASSERT_EQ(send(SHEET_FILL), 0);
    surface_record& sr = surfaces[1];
    // A positive starting value matters: if it were 0, a refused 0 could not be told from a stored
    // one.
    const double first_wavelength = sr.diffractive->dwv;
    EXPECT_GT(first_wavelength, 0.0);
    struct value_case {
        const char* what;
        int item;
        double value;
        bool stored;
    };
    for (const value_case c :
         {value_case{"design wavelength 0", 985, 0.0, false},
          value_case{"design wavelength -0.5", 985, -0.5, false},
          value_case{"design wavelength 0.6328", 985, 0.6328, true},
          value_case{"depth -1", 987, -1.0, false}, value_case{"depth 0", 987, 0.0, true},
          value_case{"depth 0.002", 987, 0.002, true}}) {
        // The callback returns 0 for refused values too, so a refusal shows only as an unchanged
        // field. The old value is read afresh in each pass because an accepted case changes it.
        // The limits differ: a wavelength must exceed 0, while a depth of 0 is stored.
        const double before = c.item == 985 ? sr.diffractive->dwv : sr.kdp;
        ASSERT_EQ(send_real(c.item, c.value), 0) << c.what;
        const double after = c.item == 985 ? sr.diffractive->dwv : sr.kdp;
        EXPECT_EQ(after, c.stored ? c.value : before) << c.what;
    }
    ASSERT_EQ(send_int(988, 0), 0);
    EXPECT_EQ(sr.kco, 1);
    ASSERT_EQ(send_int(988, 3), 0);
    EXPECT_EQ(sr.kco, 3);
    ASSERT_EQ(send_int(957, -2), 0);
    EXPECT_EQ(sr.dor, -2);
    // a real typed into an integer cell and a coefficient beyond the record change nothing
    ASSERT_EQ(send_real(957, 5.0), 0);
    EXPECT_EQ(sr.dor, -2);
    ASSERT_EQ(send_real(984, 7.0, 6), 0);
    ASSERT_EQ(send_real(984, 7.0, -1), 0);
    // Six coefficients occupy rows 0 to 5, so row 6 has no text to give.
    EXPECT_EQ(edit_text(984, 6), "untouched");
    EXPECT_EQ(edit_text(957, 1), "-2");
    EXPECT_EQ(edit_text(985, 1), "0.6328");
    EXPECT_EQ(edit_text(983, 1), "10");
}

TEST_F(DiffractiveSheets, ANewOrderKeepsTheCoefficientsThatFit)
{
    ASSERT_EQ(open(29), 0);
    send(SHEET_FILL);
    // Stores 1 to 6, all different, so the check after the order change shows which coefficients
    // survived and in which places.
    for (int i = 0; i < 6; ++i) ASSERT_EQ(send_real(984, 1.0 + i, i), 0);
    // DFR 10 -> 4: 4/2 + 1 = 3 coefficients, the first three kept
    ASSERT_EQ(send_int(983, 4), 0) << message_buffer;
    // The pointer is taken only after the order change, so the checks hold whether the record was
    // resized in place or replaced by a new one.
    const diffractive_record* r = surfaces[1].diffractive;
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->user_count, 3);
    EXPECT_EQ(diffractive_order_shown(*r), 4);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r->user[i], 1.0 + i);
    // a negative order changes nothing
    ASSERT_EQ(send_int(983, -2), 0);
    EXPECT_EQ(surfaces[1].diffractive->user_count, 3);
    // an edited record stays on closing
    send(SHEET_CLOSE, 0, SHEET_CLOSED);
    EXPECT_NE(surfaces[1].diffractive, nullptr);
}

TEST_F(DiffractiveSheets, FringeZernikeOrderIsClampedToItsLimit)
{
    ASSERT_EQ(open(34), 0);
    send(SHEET_FILL);
    ASSERT_EQ(send_int(983, 40), 0) << message_buffer;
    ASSERT_NE(surfaces[1].diffractive, nullptr);
    // Order 40 would need 41 terms but is held to 37. The order shown is the last term's index, 37
    // - 1 = 36, just as 16 terms show as order 15.
    EXPECT_EQ(surfaces[1].diffractive->user_count, 37);
    EXPECT_EQ(diffractive_order_shown(*surfaces[1].diffractive), 36);
    // the on/off toggle flips
    EXPECT_EQ(surfaces[1].diffractive->zrt, 0);
    ASSERT_EQ(send(SHEET_HAND_BACK, 992), 0);
    EXPECT_EQ(surfaces[1].diffractive->zrt, 1);
}

TEST_F(DiffractiveSheets, TheDeleteButtonClearsTheDiffractiveSurfaceData)
{
    ASSERT_EQ(open(29), 0);
    send(SHEET_FILL);
    // Order and depth are given nonzero values first, so the zeros found after the delete prove
    // that surface fields are cleared along with the record.
    ASSERT_EQ(send_int(988, 2), 0);
    ASSERT_EQ(send_real(987, 0.001), 0);
    ASSERT_EQ(send(SHEET_HAND_BACK, 908), 0);
    EXPECT_EQ(surfaces[1].diffractive, nullptr);
    EXPECT_EQ(surfaces[1].dor, 0);
    EXPECT_EQ(surfaces[1].kco, 0);
    EXPECT_EQ(surfaces[1].kdp, 0.0);
    EXPECT_EQ(framework::closed, 1);
}

TEST_F(DiffractiveSheets, CoefficientLabelsNameTheirPowers)
{
    // In the x-y kinds the terms of degree k start at index k(k+1)/2. Index 7 is 6 + 1, so k = 3,
    // j = 1 and the powers are 2 and 1; index 9 is 6 + 3, giving 0 and 3.
    struct label_case {
        int kind, i, message, a, b, c;
    };
    // DFR: coefficient i of r^2i; DRA: r^i; x-y kinds: i of degree k has x^(k-j) y^j, so
    // coefficient 7 (k = 3, j = 1) is x^2 y and coefficient 9 is y^3
    for (const label_case c : {label_case{0, 3, -577, 3, 6, 0}, label_case{2, 4, -1046, 4, 4, 0},
                               label_case{1, 7, -578, 7, 2, 1}, label_case{3, 9, -1047, 9, 0, 3},
                               label_case{1, 2, -578, 2, 0, 1}, label_case{5, 8, -811, 8, 0, 0},
                               label_case{6, 2, -1231, 2, 0, 0}}) {
        const coefficient_label l = diffractive_coefficient_label(c.kind, c.i);
        EXPECT_EQ(l.message, c.message) << c.kind << " " << c.i;
        EXPECT_EQ(l.a, c.a) << c.kind << " " << c.i;
        // A label fills only its first count numbers. The zeros in the table for shorter labels
        // are padding and are not compared.
        if (l.count > 1) {
            EXPECT_EQ(l.b, c.b) << c.kind << " " << c.i;
        }
        if (l.count > 2) {
            EXPECT_EQ(l.c, c.c) << c.kind << " " << c.i;
        }
    }
}

TEST_F(DiffractiveSheets, AProcedureThatCannotBeBoundLeavesNoName)
{
    // The nonzero result stands for a failed binding. The sheet must then return -9998 and leave
    // the name empty, so that no record names a procedure it is not bound to.
    procedure_binding_service.bind_doe = [](diffractive_record*) { return 1; };
    ASSERT_EQ(open(35), 0);
    send(SHEET_FILL);
    ASSERT_EQ(surfaces[1].diffractive->doe, 6);
    EXPECT_EQ(send_text(993, "phase[nowhere]"), -9998);
    EXPECT_EQ(surfaces[1].diffractive->proc_name[0], '\0');
    procedure_binding_service.bind_doe = [](diffractive_record*) { return 0; };
    // With binding succeeding, a 40-character name is accepted with result 0 but cut to its first
    // 26 characters.
    const std::string long_name(40, 'p');
    ASSERT_EQ(send_text(993, long_name.c_str()), 0);
    EXPECT_EQ(std::string(surfaces[1].diffractive->proc_name), long_name.substr(0, 26));
}

TEST_F(DiffractiveSheets, HologramRecordMadeOnOpeningAndRemovedWhenLeftEmpty)
{
    ASSERT_EQ(open(28), 0);
    ASSERT_EQ(framework::callback, &hologram_sheet_callback);
    EXPECT_EQ(framework::rows, 14);
    ASSERT_EQ(send(SHEET_FILL), 0);
    ASSERT_NE(surfaces[1].hologram, nullptr);
    // A new hologram record takes the lens's first wavelength as its construction wavelength.
    EXPECT_EQ(surfaces[1].hologram->hwv, wavelengths[0].wavelength);
    send(SHEET_CLOSE, 0, SHEET_CLOSED);
    EXPECT_EQ(surfaces[1].hologram, nullptr);
    ASSERT_EQ(framework::snapshots.size(), 2u);
    EXPECT_EQ(framework::snapshots[0], std::make_pair(-1476, 9));

    ASSERT_EQ(open(28), 0);
    ASSERT_EQ(send(SHEET_FILL), 0);
    ASSERT_EQ(send_real(964, -250.0), 0);
    ASSERT_EQ(send_real(965, 3.5), 0);
    ASSERT_EQ(send_int(960, 2), 0);
    ASSERT_EQ(send(SHEET_HAND_BACK, 959), 0);
    // a real typed into the order cell changes nothing
    ASSERT_EQ(send_real(960, 7.0), 0);
    // This reference is good only while the record exists. The delete button frees it, so the
    // checks after that read surfaces[1].hologram again.
    const hologram_record& h = *surfaces[1].hologram;
    EXPECT_EQ(h.hz1, -250.0);
    EXPECT_EQ(h.hx2, 3.5);
    EXPECT_EQ(h.hor, 2);
    EXPECT_EQ(h.hv1, 0);
    EXPECT_EQ(h.hv2, 1);
    EXPECT_EQ(edit_text(964, 1), "-250.0");
    EXPECT_EQ(edit_text(960, 1), "2");
    send(SHEET_CLOSE, 0, SHEET_CLOSED);
    EXPECT_NE(surfaces[1].hologram, nullptr);
    // the delete button frees it
    ASSERT_EQ(open(28), 0);
    ASSERT_EQ(send(SHEET_FILL), 0);
    ASSERT_EQ(send(SHEET_HAND_BACK, 901), 0);
    EXPECT_EQ(surfaces[1].hologram, nullptr);
    // Of the three openings only the last adds to the counter: the delete button calls the close
    // service, while the SHEET_CLOSE events sent by the test do not.
    EXPECT_EQ(framework::closed, 1);
}

TEST_F(DiffractiveSheets, GratingEditsNeedASpacingAndNeverTouchTheImageSurface)
{
    ASSERT_EQ(open(27), 0);
    ASSERT_EQ(framework::callback, &grating_sheet_callback);
    EXPECT_EQ(framework::rows, 6);
    ASSERT_EQ(send(SHEET_FILL), 0);
    surface_record& sr = surfaces[1];
    // no spacing: blaze order and groove depth refused
    ASSERT_EQ(send_int(950, 2), 0);
    ASSERT_EQ(send_real(949, 0.5), 0);
    EXPECT_EQ(sr.gbo, 0);
    EXPECT_EQ(sr.gdp, 0.0);
    // The order is sent before any spacing and is still stored. Only blaze order and groove depth
    // depend on the spacing, and the same two values refused above go in once 948 is set.
    ASSERT_EQ(send_int(947, -1), 0);
    ASSERT_EQ(send_real(948, 0.001), 0);
    ASSERT_EQ(send_int(950, 2), 0);
    ASSERT_EQ(send_real(949, 0.5), 0);
    EXPECT_EQ(sr.gor, -1);
    EXPECT_EQ(sr.gsp, 0.001);
    EXPECT_EQ(sr.gbo, 2);
    EXPECT_EQ(sr.gdp, 0.5);
    EXPECT_EQ(edit_text(947, 1), "-1");
    // The sheet serves the current surface only, so asking for row 2 while cursnbr is 1 leaves the
    // buffer alone.
    EXPECT_EQ(edit_text(947, 2), "untouched");
    EXPECT_EQ(edit_text(948, 1), "0.001");
    send(SHEET_CLOSE, 0, SHEET_CLOSED);
    EXPECT_EQ(framework::snapshots.front(), std::make_pair(-1533, 9));

    // on the image surface nothing is stored
    cursnbr = lens.imsnbr;
    // The sheet still opens on the image surface and each edit still returns 0; the refusal shows
    // only in the fields staying 0.
    ASSERT_EQ(open(27), 0);
    ASSERT_EQ(send(SHEET_FILL), 0);
    ASSERT_EQ(send_int(947, 3), 0);
    ASSERT_EQ(send_real(948, 0.002), 0);
    EXPECT_EQ(surfaces[lens.imsnbr].gor, 0);
    EXPECT_EQ(surfaces[lens.imsnbr].gsp, 0.0);
}

TEST_F(DiffractiveSheets, TheRowsShowKindOrderNameAndSourceKind)
{
    procedure_binding_service.bind_doe = [](diffractive_record*) { return 0; };
    ASSERT_EQ(open(35), 0);
    send(SHEET_FILL);
    const std::string name(30, 'q');
    // Drops the rows drawn by SHEET_FILL, so the text searched below comes from the redraw that
    // the edit itself causes.
    printed().clear();
    ASSERT_EQ(send_text(993, name.c_str()), 0);
    const std::string udf = shown();
    EXPECT_NE(udf.find("DOE UDF"), std::string::npos) << udf;
    // the name is shown in 23 characters
    EXPECT_NE(udf.find(std::string(23, 'q')), std::string::npos) << udf;
    EXPECT_EQ(udf.find(std::string(24, 'q')), std::string::npos) << udf;
    send(SHEET_CLOSE, 0, SHEET_CLOSED);

    ASSERT_EQ(open(28), 0);
    send(SHEET_FILL);
    printed().clear();
    // One toggle makes the two sources differ, so both words must appear in the redrawn rows.
    ASSERT_EQ(send(SHEET_HAND_BACK, 958), 0);
    const std::string hologram = shown();
    EXPECT_NE(hologram.find(" Virtual "), std::string::npos) << hologram;
    EXPECT_NE(hologram.find("   Real  "), std::string::npos) << hologram;
}

}  // namespace
