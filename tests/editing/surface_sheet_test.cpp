// The surface data spreadsheet as printed: the heading's focal length against the paraxial
// first-order data, the surface lines of a lens with an element folded and unfolded, the
// lines of a higher configuration, surface labels, and the description of a surface's
// special data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "editing/lens_begin_end.h"
#include "editing/beside_surfaces_entry.h"
#include "editing/lens_sheet.h"
#include "lens/lens_file_services.h"
#include "paraxial/first_order.h"
#include "runtime/preferences.h"
#include "tests/editing/entry_fixture.h"
#include "messages/lens_sheet.h"

namespace {

// One line as handed to the output sink, with its attribute bytes already decoded, so tests can
// check both what is shown and which cells the line carries.
struct sheet_line {
    std::string text;
    std::vector<std::pair<int, int>> cells;  // item code with kind bits, value word
};

// The capture buffer sits in a function-local static because the sink callback captures nothing
// and still has to reach it. sheet() empties it before each display; a test that calls the
// spreadsheet callback directly has to clear it itself.
std::vector<sheet_line>& sheet_lines()
{
    static std::vector<sheet_line> lines;
    return lines;
}

// Replaces the output sink with one that records lines, so the sheet can be compared as text and
// cells without a window. Tests type a lens through run(), display it through sheet() and look at
// the captured result.
class SurfaceSheetTest : public EntryTest {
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
        // Tests change the radius mode and the open, active and suspended states, so each one
        // starts from a default sheet state.
        srf_sheet = surface_sheet_state{};
        // Static because output_set_sink receives its address and TearDown does not take the sink
        // out again; a local would be gone once SetUp returns.
        static output_sink sink{};
        sink.add_line = [](int, int bytes, const char* line, const unsigned char* a) {
            sheet_line l{line, {}};
            // Attributes come in records of six bytes: a two-byte code, a two-byte value, both
            // high byte first, and two bytes that are not kept. The bytes 10 01 00 03 followed by
            // two more become the pair (0x1001, 3). The condition i + 5 < bytes leaves out an
            // incomplete record at the end.
            for (int i = 0; i + 5 < bytes; i += 6)
                l.cells.emplace_back((a[i] << 8) | a[i + 1], (a[i + 2] << 8) | a[i + 3]);
            sheet_lines().push_back(l);
        };
        // A fixed width keeps the expected lines the same on every run; the layout depends on it.
        sink.line_width = [](int) { return 250; };
        output_set_sink(&sink);
        output_slot = OUTPUT_SPREADSHEET;
        preference_set_flag(sheet_pref::surface_labels, 0);
    }
    void TearDown() override
    {
        output_slot = OUTPUT_TEXT_1;
        preference_set_flag(sheet_pref::surface_labels, 0);
        // The folding switch is put back here, so a test may leave the groups unfolded even when
        // one of its assertions ends it early.
        lens.gprt = 0;
    }
    // Displays the sheet and returns the shared buffer by reference. The next call, including one
    // made inside surface_texts(), empties and refills that same buffer, so look at a kept
    // reference before displaying again, or copy it.
    static const std::vector<sheet_line>& sheet()
    {
        sheet_lines().clear();
        surface_spreadsheet_display();
        return sheet_lines();
    }
    // The printed lines of the surfaces (after the column headings).
    static std::vector<std::string> surface_texts()
    {
        std::vector<std::string> out;
        bool after_heading = false;
        for (const sheet_line& l : sheet()) {
            // The push comes before the test for the heading, so the heading line with "@@" is
            // itself left out and element 0 of the result is the line of surface 0.
            if (after_heading) out.push_back(l.text);
            if (l.text.find("@@") != std::string::npos) after_heading = true;
        }
        return out;
    }
    // The code has to match exactly, kind bits included. The default value of -1 accepts any
    // value; real values are two unsigned bytes and so cannot be negative themselves.
    static bool has_cell(const std::vector<sheet_line>& lines, int code, int value = -1)
    {
        for (const sheet_line& l : lines)
            for (const auto& c : l.cells)
                if (c.first == code && (value < 0 || c.second == value)) return true;
        return false;
    }
    // A symmetric lens of R 50 and -50 with the stop on surface 1 and the image at 3; only the
    // object distance varies. A failed ASSERT here leaves this helper only, and the calling test
    // goes on.
    static void singlet(const char* object_distance)
    {
        ASSERT_EQ(run({object_distance, "obh 2", "ebr 10", "nxt", "rd 50", "th 5", "gla X 1.5168",
                       "sto 1", "nxt", "rd -50", "th 45", "nxt"}),
                  0)
            << message_buffer_text();
        update();
    }
    // Object, a stop in air, an element of surfaces 2-4 (two glasses), a plane and the image.
    static void six_surfaces()
    {
        ASSERT_EQ(run({"th 100",     "obh 5", "nxt",          "th 5",   "ap 10", "sto 1",  "nxt",
                       "rd 40",      "th 6",  "gla X 1.5168", "ap 10",  "nxt",   "rd -25", "th 3",
                       "gla Y 1.62", "ap 10", "nxt",          "rd -80", "th 40", "ap 10",  "nxt",
                       "th 10",      "ap 12", "nxt",          "ap 3"}),
                  0)
            << message_buffer_text();
        // The group has to cover surfaces 2 to 4 for the folding tests: 2 becomes the entry, 3 the
        // member inside and 4 the exit.
        ASSERT_EQ(run1("group_create 2 4 2"), 0) << message_buffer_text();
        update();
    }
};

TEST_F(SurfaceSheetTest, HeadingFocalLengthIsTheFirstOrderFocalLength)
{
    // thick lens: 1/f = (n-1)(2/R - (n-1)t/(n R^2)) with n 1.5168, R 50, t 5: f 49.2129990
    const double expected = 1.0 / (0.5168 * (2.0 / 50.0 - 0.5168 * 5.0 / (1.5168 * 2500.0)));
    // The focal length belongs to the lens alone, so a very distant object and one at 200 must
    // give the same value.
    for (const char* object : {"th 1e10", "th 200"}) {
        lens_new();
        singlet(object);
        first_order_record fo{};
        first_order_data(0, 0, &fo);
        // The heading's value has to agree with the first-order routine to 1e-9, and separately
        // with the hand formula, so an error common to both routines would still show.
        EXPECT_NEAR(surface_sheet_efl(), fo.v[0], 1e-9) << object;
        EXPECT_NEAR(surface_sheet_efl(), expected, 1e-6) << object;
        bool shown = false;
        for (const sheet_line& l : sheet())
            if (l.text.find(" EFL   49.212999") != std::string::npos) shown = true;
        EXPECT_TRUE(shown) << object;
    }
}

TEST_F(SurfaceSheetTest, FocalLengthIsGreyedWhenTheParaxialModelLeavesDataOut)
{
    singlet("th 200");
    EXPECT_FALSE(surface_sheet_not_paraxial());
    EXPECT_FALSE(has_cell(sheet(), SHEET_GREYED));
    // Each switch is set and cleared on its own, so a greyed focal length can be put down to that
    // one cause.
    surfaces[2].asi = 1;
    EXPECT_TRUE(surface_sheet_not_paraxial());
    EXPECT_TRUE(has_cell(sheet(), SHEET_GREYED));
    surfaces[2].asi = 0;
    static asphere_record asphere{};
    asphere.asp = 1;  // even radial terms: still paraxial
    surfaces[2].asphere = &asphere;
    EXPECT_FALSE(surface_sheet_not_paraxial());
    asphere.asp = 2;
    EXPECT_TRUE(surface_sheet_not_paraxial());
    // The record is a static of this test, not one the lens owns, so it is detached before other
    // code can treat it as part of the lens.
    surfaces[2].asphere = nullptr;
}

TEST_F(SurfaceSheetTest, ElementFoldedAndUnfolded)
{
    six_surfaces();
    lens.gprt = 0;
    // Folded, the line of surface 2 shows the summed thickness 6 + 3 = 9 in place of its own 6.
    // Surface 3 has no line, and surface 4 shows no radius but keeps the 40 that follows the
    // element. Lines are compared whole, so blanks count.
    const std::vector<std::string> folded = {
        "   0 |   0.000000    | 100.000000    |   5.000000     |       AIR    |       @",
        "   1 |   0.000000    |   5.000000    |  10.000000   A |       AIR    |       @",
        "   2 |    ELEMENT    |   9.000000    |  10.000000     |         X    |       ",
        "   4 |               |  40.000000    |  10.000000     |       AIR    |       @",
        "   5 |   0.000000    |  10.000000    |  12.000000     |       AIR    |       @",
        "   6 |   0.000000    |   0.000000    |   3.000000     |              |       @",
    };
    EXPECT_EQ(surface_texts(), folded);
    // the entry line is the group's label button, the member has no line
    EXPECT_TRUE(has_cell(sheet(), 0x600E, 2));
    EXPECT_FALSE(has_cell(sheet(), 0x1001, 3));

    lens.gprt = 1;
    // Lines outside the group must not change with folding, so they are taken from the first list.
    // Because surface 3 had no line there, folded[4] and folded[5] are surfaces 5 and 6.
    const std::vector<std::string> unfolded = {
        folded[0],
        folded[1],
        "   2 |  40.000000    |   6.000000    |  10.000000     |         X    |       ",
        "   3 | -25.000000    |   3.000000    |  10.000000     |         Y    |       ",
        "   4 | -80.000000    |  40.000000    |  10.000000     |       AIR    |       @",
        folded[4],
        folded[5],
    };
    EXPECT_EQ(surface_texts(), unfolded);
    EXPECT_TRUE(has_cell(sheet(), 0x1001, 3));
    EXPECT_TRUE(has_cell(sheet(), 0x6800, 2));   // the entry line selects the group
    EXPECT_FALSE(has_cell(sheet(), 0x6800, 3));  // a member line has no row mark
}

TEST_F(SurfaceSheetTest, HigherConfigurationHasNoRowMarksNorSpecialData)
{
    six_surfaces();
    lens.gprt = 1;
    // These two checks show that the cells exist in configuration 1; without them their absence
    // below would prove nothing.
    EXPECT_TRUE(has_cell(sheet(), 0x6800));
    EXPECT_TRUE(has_cell(sheet(), 0x6009));
    // The number of configurations is raised before the current one and lowered after it at the
    // end, so cfg never exceeds maxcfg.
    lens.maxcfg = 2;
    lens.cfg = 2;
    // This reference shows the display made here; the cell checks have to come before
    // surface_texts(), which refills the buffer.
    const std::vector<sheet_line>& lines = sheet();
    EXPECT_FALSE(has_cell(lines, 0x6800));
    EXPECT_FALSE(has_cell(lines, 0x6009));
    EXPECT_TRUE(has_cell(lines, 0x4014));  // the configuration number takes a click
    EXPECT_EQ(surface_texts()[1],
              "   1 |   0.000000    |   5.000000    |  10.000000   A |       AIR    |   @");
    lens.cfg = 1;
    lens.maxcfg = 1;
}

TEST_F(SurfaceSheetTest, FixedKindsShowTextAndLabelsNameTheSurfaces)
{
    six_surfaces();
    lens.gprt = 1;
    // With both kinds bound to the element, the numbers are still printed but followed by F, and
    // the cells checked below disappear from the line of surface 5.
    surfaces[5].cvtyp = curvature_kind::element_bound;
    surfaces[5].thtyp = thickness_kind::element_bound;
    const std::vector<sheet_line>& lines = sheet();
    EXPECT_FALSE(has_cell(lines, 0x1001, 5));
    EXPECT_FALSE(has_cell(lines, 0x6002, 5));
    EXPECT_FALSE(has_cell(lines, 0x0003, 5));
    EXPECT_EQ(surface_texts()[5],
              "   5 |   0.000000  F |  10.000000  F |  12.000000     |       AIR    |       @");
    surfaces[5].cvtyp = 0;
    surfaces[5].thtyp = 0;

    // surface 1 skips to 3: surface 2 is jumped over
    surfaces[1].skp = 3;
    preference_set_flag(sheet_pref::surface_labels, 1);
    const std::vector<std::string> t = surface_texts();
    // Unfolded, there is one line for each of the surfaces 0 to 6. The ASSERT also guards the
    // indexing up to t[6].
    ASSERT_EQ(t.size(), 7u);
    // Labels replace the number only where a surface has a special role: object, stop, skipped and
    // image. Surface 3, where the skip lands, keeps its number.
    EXPECT_EQ(t[0].substr(0, 6), " OBJ |");
    EXPECT_EQ(t[1].substr(0, 6), " AST |");
    EXPECT_EQ(t[2].substr(0, 6), " SKP |");
    EXPECT_EQ(t[3].substr(0, 6), "   3 |");
    EXPECT_EQ(t[6].substr(0, 6), " IMS |");
    surfaces[1].skp = 0;
}

TEST_F(SurfaceSheetTest, SpecialDataTextKeepsWithinItsBuffer)
{
    six_surfaces();
    char text[256];
    // The result tells whether there is any text: 0 with an empty string for a plain surface, 1
    // once something is named.
    EXPECT_EQ(special_data_text(5, text), 0);
    EXPECT_STREQ(text, "");
    surface_record& r = surfaces[5];
    r.cc = -1.0;
    r.toric = 1;
    EXPECT_EQ(special_data_text(5, text), 1);
    EXPECT_STREQ(text, "Conic; Toric");
    // every byte and switch that has a name (records are not needed for these)
    r.frn = r.asi = r.tir = r.rod = r.drw = 1;
    r.ldp = 1;
    r.skp = 6;
    r.gsp = 0.001;
    r.gor = 1;
    r.eli = 1;
    r.grptype = group_kind::nonsequential;
    char note[] = "x";
    char coating[] = "MGF2";
    r.coating_name = coating;
    r.note_text = note;
    // fake records: only their presence is looked at
    static hologram_record holo{};
    static decenter_record dec{};
    static profile_record perfect{};
    static eikonal_record eik{};
    static jones_record jones{};
    static lens_array_record array{};
    static interferogram_record itf{};
    static element_drawing_record drawing{};
    static grin_record grin{};
    r.hologram = &holo;
    r.return_coords = &dec;
    r.global_coords = &dec;
    r.profile = &perfect;
    r.eikonal_data = &eik;
    r.jones = &jones;
    r.lens_array = &array;
    r.interferogram = &itf;
    r.element_drawing = &drawing;
    r.grin = &grin;
    EXPECT_EQ(special_data_text(5, text), 1);
    const std::string s = text;
    // At most 255 characters leave room for the terminating null. The next check makes sure that
    // the cut does not leave a separator hanging at the end.
    EXPECT_LE(s.size(), 255u);
    EXPECT_NE(s.substr(s.size() - 2), "; ");
    // Searching backwards from position 0 matches only at the start. The order of names is the
    // function's own: global coordinates come before the grating, although the grating spacing was
    // set first.
    EXPECT_EQ(s.rfind("Conic; Toric; Global coordinates; Grating; Fresnel", 0), 0u) << s;
    // the names that fit are all there, the last ones are left out whole
    EXPECT_NE(s.find("Multilayer coating"), std::string::npos) << s;
    // The records are statics and the two texts are local arrays that end with this test, so no
    // pointer to them may stay in the surface.
    r.hologram = nullptr;
    r.return_coords = r.global_coords = nullptr;
    r.profile = nullptr;
    r.eikonal_data = nullptr;
    r.jones = nullptr;
    r.lens_array = nullptr;
    r.interferogram = nullptr;
    r.element_drawing = nullptr;
    r.grin = nullptr;
    r.coating_name = nullptr;
    r.note_text = nullptr;
    r.grptype = 0;
}

// Stands in for the sheet window and the lens snapshots and records what the code asks of them.
// The members are static because the callbacks capture nothing. Tests that install it set both
// service tables back to default at their end.
struct fake_framework {
    static inline int rows = -1, mode = -1, cursor = -1;
    static inline sheet_callback callback = nullptr;
    static inline std::vector<std::pair<int, int>> snapshots;  // (name, mode); save is mode 9
    static void install()
    {
        rows = mode = cursor = -1;
        callback = nullptr;
        snapshots.clear();
        lens_sheet_service = lens_sheet_services{};
        lens_sheet_service.begin = [](sheet_callback c, int r, int m) {
            callback = c, rows = r, mode = m;
            return 0;
        };
        lens_sheet_service.set_cursor = [](int cell, int, int) { cursor = cell; };
        lens_file_service = lens_file_services{};
        // Saves and restores go into one list, so their order can be checked as well as their
        // number; the 9 sets a save apart from the modes passed to a restore.
        lens_file_service.snapshot_save = [](int n) { snapshots.emplace_back(n, 9); };
        lens_file_service.snapshot_restore = [](int n, int m) { snapshots.emplace_back(n, m); };
    }
};

TEST_F(SurfaceSheetTest, CommandStartsANewLensWithinMaxSurfaces)
{
    fake_framework::install();
    const std::string title(40, 'T');
    const std::string line = "lse 1 1 4 " + title;
    ASSERT_EQ(run1(line.c_str()), 0) << message_buffer_text();
    // Four surfaces were asked for, so the image comes after them as number 5. The title of 40
    // letters is cut to its first 32.
    EXPECT_EQ(lens.imsnbr, 5);
    EXPECT_EQ(std::string(lens.lens_title), title.substr(0, 32));
    EXPECT_EQ(fake_framework::callback, &surface_spreadsheet_callback);
    EXPECT_EQ(fake_framework::rows, 9);
    EXPECT_EQ(fake_framework::mode, 1);
    EXPECT_EQ(srf_sheet.radius_mode, 1);

    // a lens above Max_surfaces is refused whole
    const int max = preference_int(PREF_MAX_SURFACES);
    // A count equal to the maximum is already refused: as 4 surfaces put the image at 5, this one
    // would put it at max + 1.
    const std::string big = "lse 1 0 " + std::to_string(max) + " Big";
    EXPECT_NE(run1(big.c_str()), 0);
    EXPECT_NE(message_buffer_text().find("most surfaces allowed"), std::string::npos)
        << message_buffer_text();
    // The refusal has to come before anything is cleared, so the lens and title of the first
    // command are still there.
    EXPECT_EQ(lens.imsnbr, 5);
    EXPECT_EQ(std::string(lens.lens_title), title.substr(0, 32));

    // the lens in memory: rows for every surface, the cursor on the aperture cell
    ASSERT_EQ(run1("lse 0 0"), 0) << message_buffer_text();
    EXPECT_EQ(fake_framework::rows, 10);
    EXPECT_EQ(srf_sheet.radius_mode, 0);
    // The aperture cell depends on the object distance: 613, the entrance beam radius, when it
    // exceeds 9.9e7 in either direction, otherwise 614.
    EXPECT_EQ(fake_framework::cursor, std::fabs(surfaces[0].th) > 9.9e7 ? 613 : 614);
    lens_sheet_service = lens_sheet_services{};
    lens_file_service = lens_file_services{};
}

TEST_F(SurfaceSheetTest, OpenTakesASnapshotThatCancelRestoresAndANestedSheetKeeps)
{
    six_surfaces();
    fake_framework::install();
    sheet_event e{};
    e.event_code = SHEET_FILL;
    // Emptied here because the callback is called directly and not through sheet(); lines found
    // afterwards come from this fill.
    sheet_lines().clear();
    EXPECT_EQ(surface_spreadsheet_callback(&e), 0);
    EXPECT_EQ(srf_sheet.open, 1);
    EXPECT_FALSE(sheet_lines().empty());
    ASSERT_EQ(fake_framework::snapshots.size(), 1u);
    EXPECT_EQ(fake_framework::snapshots[0], std::make_pair(-1471, 9));

    // a nested sheet: the snapshot stays, the next open takes none
    e.event_code = SHEET_CLOSE;
    // Being covered by another sheet is reported as a close too. Only the sub code tells it from a
    // real one, so the sheet stays active and is marked suspended.
    e.sub_code = SHEET_COVERED;
    EXPECT_EQ(surface_spreadsheet_callback(&e), 0);
    EXPECT_EQ(srf_sheet.suspended, 1);
    EXPECT_EQ(srf_sheet.active, 1);
    e.event_code = SHEET_FILL;
    surface_spreadsheet_callback(&e);
    // Still one entry: a second snapshot here would overwrite the lens as it was at the first
    // opening, and cancelling could no longer bring that back.
    EXPECT_EQ(fake_framework::snapshots.size(), 1u);

    // cancelled: the lens is read back
    e.event_code = SHEET_CLOSE;
    e.sub_code = SHEET_CLOSE_ABANDONED;
    surface_spreadsheet_callback(&e);
    ASSERT_EQ(fake_framework::snapshots.size(), 2u);
    // The restore has to name the same snapshot as the save, -1471.
    EXPECT_EQ(fake_framework::snapshots[1], std::make_pair(-1471, 1));
    EXPECT_EQ(srf_sheet.open, 0);
    EXPECT_EQ(srf_sheet.active, 0);
    EXPECT_FALSE(flag_test(flag::editor_drives_entry));
    lens_sheet_service = lens_sheet_services{};
    lens_file_service = lens_file_services{};
}

// A line typed in the sheet works on the current cell's row, and the prompt names that row:
// over the thickness of surface 3 "th 7" sets surface 3, after "lens" and "go_l 1" too; over
// a lens-wide cell of the heading it works on surface 0, the object.
TEST_F(SurfaceSheetTest, TypedLineActsOnTheCellsRowAndThePromptNamesIt)
{
    six_surfaces();
    fake_framework::install();
    static std::vector<std::string> prompts;
    prompts.clear();
    // The services in place are kept and put back at the end, because the recorder below writes to
    // a list that belongs to this test.
    const message_line_services saved = message_line_service;
    message_line_service.prompt_text_set = [](const char* t) { prompts.push_back(t ? t : ""); };
    sheet_event e{};
    e.event_code = SHEET_FILL;
    ASSERT_EQ(surface_spreadsheet_callback(&e), 0);
    const double object_distance = surfaces[0].th;
    const auto names = [](int row) {
        return message_string(msg_surface_data_command_for_surface, row);
    };
    // Makes a cell current as the sheet would, with a one-row range. The event carries a writable
    // buffer of full text length for the callback to use.
    auto cell = [&](int item, int row) {
        sheet_event c{};
        c.event_code = SHEET_CELL_CURRENT;
        c.item_code = item;
        c.first_row = c.last_row = row;
        char buffer[SHEET_TEXT_MAX + 1] = {};
        c.value.text = buffer;
        EXPECT_EQ(surface_spreadsheet_callback(&c), 0);
    };
    // Sends a typed line together with the row it was typed on. The item stays 3 in every call, so
    // only the row tells the cases apart.
    auto typed = [&](const char* text, int row) {
        sheet_event t{};
        t.event_code = SHEET_COMMAND_LINE;
        t.item_code = 3;
        t.first_row = t.last_row = row;
        t.value.text = text;
        return surface_spreadsheet_callback(&t);
    };
    cell(3, 3);
    ASSERT_FALSE(prompts.empty());
    EXPECT_EQ(prompts.back(), names(3));
    // Both commands could move the entry to another surface; afterwards the prompt must name row 3
    // again.
    for (const char* line : {"lens", "go_l 1"}) {
        typed(line, 3);
        EXPECT_EQ(prompts.back(), names(3)) << line;
    }
    // The line before this was "go_l 1", so a thickness of 7 on surface 3 shows that the row of
    // the cell decides, not the surface last made current.
    EXPECT_EQ(typed("th 7", 3), 0) << message_buffer_text();
    EXPECT_DOUBLE_EQ(surfaces[3].th, 7.0);
    EXPECT_EQ(prompts.back(), names(3));
    // the entrance beam radius of the heading: row 0
    cell(613, 0);
    EXPECT_EQ(prompts.back(), names(0));
    EXPECT_EQ(typed("th 120", 0), 0) << message_buffer_text();
    EXPECT_DOUBLE_EQ(surfaces[0].th, 120.0);
    // The object distance was 100 before, which proves that the 120 came from the typed line.
    EXPECT_NE(object_distance, 120.0);
    EXPECT_EQ(prompts.back(), names(0));
    message_line_service = saved;
    lens_sheet_service = lens_sheet_services{};
    lens_file_service = lens_file_services{};
}

}  // namespace
