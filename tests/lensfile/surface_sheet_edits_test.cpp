// Edits of the surface data spreadsheet driven by the events its sheet sends: typed values
// (media, numerical aperture, title, field angle, wavelengths), the test-glass steps of a
// radius, and the row operations (copy and paste as lens-entry lines, insert at the end,
// refused deletions and pastes).
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "editing/lens_sheet.h"
#include "lens/lens_file_services.h"
#include "lens/surface_texts.h"
#include "lensfile/install.h"
#include "platform/clipboard.h"
#include "tests/lensfile/lens_file_fixture.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// Each test builds a lens by lens-entry commands, hands surface_spreadsheet_callback the event a
// sheet would send, and reads the outcome from the global lens, surfaces and wavelengths. Refusals
// show in the return code, in message_buffer or in entry_errors, depending on the edit.
class SurfaceSheetEdits : public LensFileTest {
protected:
    static void SetUpTestSuite()
    {
        LensFileTest::SetUpTestSuite();
        lens_sheet_install();
    }
    void SetUp() override
    {
        LensFileTest::SetUp();
        lensfile_install();
        // The services start empty for each test, with only the line preparation filled in, so a
        // test that needs another one, such as the test-glass radii, sets it itself after this
        // point.
        lens_sheet_service = lens_sheet_services{};
        lens_sheet_service.lens_entry_line_prepare = lens_file_line_prepare;
        srf_sheet = surface_sheet_state{};
        // The flag stays set through the whole test body. TearDown clears it before the base class
        // takes its own state down.
        flag_set(flag::editor_drives_entry);
    }
    void TearDown() override
    {
        flag_clear(flag::editor_drives_entry);
        lens_sheet_service = lens_sheet_services{};
        LensFileTest::TearDown();
    }
    // count is the number of rows after the first, not the number of rows: 0 means a single row,
    // and row 3 with count 2 covers rows 3 to 5.
    static int send(int code, int item, int row, double value, int sub = 0, int count = 0)
    {
        sheet_event e{};
        e.event_code = code;
        e.item_code = item;
        e.first_row = row;
        e.last_row = row + count;
        e.row_count = count;
        e.sub_code = sub;
        e.value_kind = VALUE_DOUBLE;
        e.value.d = value;
        return surface_spreadsheet_callback(&e);
    }
    // The event only points at the caller's text, so the text must outlive the call. Sub code and
    // row count stay 0 from the initialiser.
    static int type_text(int item, int row, const char* text)
    {
        sheet_event e{};
        e.event_code = SHEET_VALUE_CHANGED;
        e.item_code = item;
        e.first_row = row;
        e.last_row = row;
        e.value_kind = VALUE_TEXT;
        e.value.text = text;
        return surface_spreadsheet_callback(&e);
    }
    // Turns an inclusive row range into the count that send expects: rows 3 to 5 give 2, a single
    // row gives 0. In these tests code 1 inserts, 2 deletes, 14 copies and 15 pastes.
    static int rows(int code, int first, int last, int sub = 0)
    {
        return send(code, 0, first, 0.0, sub, last - first);
    }
    // Object, five surfaces in air and glass, the image (surface 6).
    static void five_surfaces()
    {
        // Each nxt moves on to the next surface, so the values before the first one belong to the
        // object and the sixth opens the image. Glass follows surfaces 1, 3 and 4; surfaces 2 and
        // 5 are followed by air. A failed ASSERT here leaves only this helper, not the test that
        // called it.
        ASSERT_EQ(run({"th 100",       "obh 5", "ebr 5",      "nxt",    "rd 50",  "th 5",
                       "gla X 1.5168", "sto 1", "nxt",        "rd -50", "th 10",  "nxt",
                       "rd 40",        "th 4",  "gla Y 1.62", "nxt",    "rd -60", "th 2",
                       "gla Z 1.70",   "nxt",   "rd -200",    "th 30",  "nxt"}),
                  0)
            << message_buffer;
        update();
    }
    static std::string lines(int first, int last) { return surface_lines_text(first, last); }
    // The list keeps growing over a test, so a test clears entry_errors before the edit whose
    // messages it wants to see.
    static std::string errors()
    {
        std::string s;
        for (const std::string& t : entry_errors()) s += t + "\n";
        return s;
    }
};

TEST_F(SurfaceSheetEdits, TypedMediaAreStoredOrRefused)
{
    five_surfaces();
    ASSERT_EQ(type_text(7, 3, "rfl"), 0) << message_buffer;
    // The stored name is padded with blanks to ten characters, and the comparison includes them.
    EXPECT_STREQ(surfaces[3].glass_name, "REFLECT   ");
    EXPECT_EQ(surfaces[3].gltyp, medium_kind::mirror);

    EXPECT_EQ(type_text(7, 0, "rfl"), -9998);
    EXPECT_NE(std::string(message_buffer).find("object surface"), std::string::npos)
        << message_buffer;
    EXPECT_NE(surfaces[0].gltyp, medium_kind::mirror);

    // a name in no catalog: refused, and the text never runs as a command ("th 7" would)
    const double th = surfaces[2].th;
    EXPECT_EQ(type_text(7, 2, "th 7"), -9998);
    EXPECT_NE(std::string(message_buffer).find("not in any glass catalog"), std::string::npos)
        << message_buffer;
    // Surface 2 has thickness 10 from five_surfaces; had the text run as a command, it would now
    // be 7.
    EXPECT_EQ(surfaces[2].th, th);

    ASSERT_EQ(type_text(7, 2, "air"), 0) << message_buffer;
    EXPECT_EQ(surfaces[2].gltyp, medium_kind::air);
}

TEST_F(SurfaceSheetEdits, TypedLensWideValues)
{
    five_surfaces();
    struct nao_case {
        double typed, stored;
    };
    // 0 takes the default 0.05; above the object-space index of air the value is ignored
    for (const nao_case c : {nao_case{0.0, 0.05}, nao_case{-0.3, 0.3}, nao_case{1.2, 0.3}}) {
        // The order of the cases matters: -0.3 loses its sign and is stored as 0.3, and the 1.2
        // after it is ignored, so that 0.3 is still there. The callback returns 0 even for the
        // ignored value.
        ASSERT_EQ(send(SHEET_VALUE_CHANGED, 614, 0, c.typed), 0) << message_buffer;
        EXPECT_DOUBLE_EQ(lens.nao, c.stored) << c.typed;
        EXPECT_EQ(lens.apspec, aperture_spec::nao);
    }

    const std::string title(40, 'Q');
    ASSERT_EQ(type_text(624, 0, title.c_str()), 0);
    EXPECT_EQ(std::string(lens.lens_title), title.substr(0, 32));

    // wavelength 0 refused with -514, 0.2 stored with the warning -888
    const double w1 = wavelengths[0].wavelength;
    entry_errors().clear();
    // The callback returns 0 for the refused wavelength too, so the refusal shows only in the
    // unchanged value and the entry error.
    ASSERT_EQ(send(SHEET_VALUE_CHANGED, 627, 0, 0.0), 0);
    EXPECT_EQ(wavelengths[0].wavelength, w1);
    EXPECT_NE(errors().find("must be above 0"), std::string::npos) << errors();
    entry_errors().clear();
    ASSERT_EQ(send(SHEET_VALUE_CHANGED, 627, 0, 0.2), 0) << message_buffer;
    EXPECT_DOUBLE_EQ(wavelengths[0].wavelength, 0.2);
    EXPECT_NE(errors().find("outside 0.24 to 2.4"), std::string::npos) << errors();
}

TEST_F(SurfaceSheetEdits, FieldAngleIsTakenAtTheEntrancePupil)
{
    // object 100 before a plane, the stop 10 behind it: the entrance pupil lies 10 behind
    // surface 1, so the object-side angle at surface 1 is atan(tan 10 deg * 110 / 100)
    ASSERT_EQ(run({"th 100", "ebr 5", "obh 5", "nxt", "th 10", "nxt", "th 5", "ap 5", "nxt",
                   "rd 50", "th 5", "gla X 1.5168", "nxt", "rd -50", "th 45", "nxt", "ast 2"}),
              0)
        << message_buffer;
    update();
    // The expected angle below rests on this pupil position, so the test stops here if it is not
    // 10.
    ASSERT_NEAR(lens.entrance_pupil_position, 10.0, 1e-9);
    ASSERT_EQ(send(SHEET_VALUE_CHANGED, 609, 0, 10.0), 0) << message_buffer;
    // tan 10 deg is 0.176327; times 1.1 it is 0.193960, whose arctangent is 10.97678 deg. The lens
    // keeps the angle in radians.
    const double stored = std::atan(std::tan(10.0 * pi / 180.0) * 1.1);
    EXPECT_NEAR(lens.ang * 180.0 / pi, 10.9767753, 1e-7);
    EXPECT_NEAR(lens.ang, stored, 1e-12);
    EXPECT_EQ(lens.fldspec, field_spec::ang);
    // The object height follows from the stored angle over the distance 100, with the opposite
    // sign: a positive field angle belongs to a point below the axis.
    EXPECT_NEAR(lens.obh, -100.0 * std::tan(stored), 1e-7);
    EXPECT_NEAR(lens.obh, -19.3959679, 1e-6);
    // Reading the cell goes the other way, from the stored angle at surface 1 back to the typed 10
    // deg at the pupil.
    EXPECT_NEAR(command_cell_map(609, 0), 10.0, 1e-9);
}

TEST_F(SurfaceSheetEdits, TestGlassStepsInLensUnits)
{
    // Radii are in units of 1/10000 mm. The array is static because the service hands out a
    // pointer to it, and the lambda can use it without a capture.
    static const int radii[] = {500000, 508000, 520000};  // 50.0, 50.8, 52.0 mm
    lens_sheet_service.test_glass_radii = [](const int** r) {
        *r = radii;
        return 3;
    };
    five_surfaces();
    lens.uni = 25.4;
    srf_sheet.radius_mode = 1;
    sheet_event e{};
    e.event_code = SHEET_LINE_UP;
    e.item_code = 1;
    e.first_row = 1;
    e.value_kind = VALUE_DOUBLE;
    e.value.d = 2.0;  // 50.8 mm: the next larger is 52.0 mm
    ASSERT_EQ(surface_spreadsheet_callback(&e), 0);
    // The step writes its result back into the event, which is why this test keeps its own event
    // instead of calling send.
    EXPECT_NEAR(e.value.d, 52.0 / 25.4, 1e-12);
    EXPECT_NEAR(e.value.d, 2.0472441, 1e-7);

    // In this mode the cell holds a curvature. 0.5 is a radius of 2.0 lens units, or 50.8 mm; the
    // step still goes to the next larger radius, 52.0 mm, so the curvature falls to 0.4885.
    srf_sheet.radius_mode = 0;
    e.item_code = 10;
    e.value.d = 0.5;
    ASSERT_EQ(surface_spreadsheet_callback(&e), 0);
    EXPECT_NEAR(e.value.d, 25.4 / 52.0, 1e-12);
    EXPECT_NEAR(e.value.d, 0.4884615, 1e-7);

    // committing a stepped radius marks it as taken from the test-glass list
    ASSERT_EQ(send(SHEET_VALUE_CHANGED, 1, 1, 52.0 / 25.4, 1), 0) << message_buffer;
    EXPECT_EQ(surfaces[1].cvtyp, curvature_kind::test_glass);
    EXPECT_NEAR(surfaces[1].cv, 25.4 / 52.0, 1e-12);
}

TEST_F(SurfaceSheetEdits, CopiedSurfacesPasteAsTheirLensEntryLines)
{
    five_surfaces();
    // Taken before the paste, because the paste renumbers the surfaces behind it.
    const std::string copied = lines(3, 5);
    ASSERT_NE(copied.find("NXT"), std::string::npos) << copied;
    const double w1 = wavelengths[0].wavelength;
    ASSERT_EQ(rows(14, 3, 5), 0) << message_buffer;
    EXPECT_EQ(lens.imsnbr, 6);
    ASSERT_EQ(rows(15, 2, 2), 0) << message_buffer;
    ASSERT_EQ(lens.imsnbr, 9);
    // the pasted surfaces 2-4 write the lines that were copied; the old 2 follows them
    EXPECT_EQ(lines(2, 4), copied);
    // Three surfaces went in at 2, so the old surface 2 is now surface 5.
    EXPECT_DOUBLE_EQ(surfaces[5].cv, -1.0 / 50.0);
    EXPECT_DOUBLE_EQ(surfaces[5].th, 10.0);
    EXPECT_EQ(wavelengths[0].wavelength, w1);
}

TEST_F(SurfaceSheetEdits, PastedWavelengthsAreUndoneAndOtherCommandsRefused)
{
    five_surfaces();
    const double w1 = wavelengths[0].wavelength;
    const int n = lens.numw;
    const std::string text = "NXT;RD 30;WV 0.5 0.6;TH 2";
    // The length passed includes the terminating null.
    clipboard_put_surface_data(text.c_str(), int(text.size()) + 1);
    ASSERT_EQ(rows(15, 2, 2), 0) << message_buffer;
    EXPECT_EQ(lens.imsnbr, 7);
    EXPECT_DOUBLE_EQ(surfaces[2].cv, 1.0 / 30.0);
    // TH 2 comes after the WV piece, so the wavelength command does not end the paste.
    EXPECT_DOUBLE_EQ(surfaces[2].th, 2.0);
    EXPECT_EQ(wavelengths[0].wavelength, w1);
    EXPECT_EQ(lens.numw, n);

    // a piece that is no lens-entry command ends the paste, naming the piece, and never runs
    const std::string bad = "NXT;RD 20;first_order;TH 9";
    clipboard_put_surface_data(bad.c_str(), int(bad.size()) + 1);
    entry_lines().clear();
    EXPECT_EQ(rows(15, 1, 1), -9998);
    EXPECT_NE(std::string(message_buffer).find("first_order"), std::string::npos) << message_buffer;
    EXPECT_EQ(all_lines().find("EFL"), std::string::npos);
    // The pieces before the bad one stay in the lens: RD 20 is kept on the new surface 1, while TH
    // 9 after it is not reached.
    EXPECT_DOUBLE_EQ(surfaces[1].cv, 1.0 / 20.0);
    EXPECT_NE(surfaces[1].th, 9.0);

    // an empty clipboard
    clipboard_put_surface_data("", 1);
    EXPECT_EQ(rows(15, 1, 1), -744);
}

TEST_F(SurfaceSheetEdits, InsertAndDeleteAtTheEnds)
{
    five_surfaces();
    const std::string before = lines(1, 5);
    // insert after the image surface: a new image surface, nothing renumbered
    ASSERT_EQ(rows(1, 6, 6, 1), 0) << message_buffer;
    EXPECT_EQ(lens.imsnbr, 7);
    EXPECT_EQ(lines(1, 5), before);
    EXPECT_EQ(surfaces[7].cv, 0.0);

    // deleting surface 0 or the image, or half of a spline pair, is refused
    struct refused {
        int first, last;
    };
    // The lens now has image surface 7, so the first range touches the object and the second the
    // image.
    for (const refused c : {refused{0, 2}, refused{5, 7}}) {
        EXPECT_EQ(rows(2, c.first, c.last), -9998) << c.first;
        EXPECT_NE(std::string(message_buffer).find("cannot be deleted"), std::string::npos);
    }
    surfaces[3].cvtyp = curvature_kind::spline_pair_first;
    surfaces[4].cvtyp = curvature_kind::spline_pair_second;
    // Each range holds just one surface of the pair 3 and 4: the first, the second, then the first
    // again.
    for (const refused c : {refused{3, 3}, refused{4, 5}, refused{2, 3}})
        EXPECT_EQ(rows(2, c.first, c.last), -9998) << c.first << "-" << c.last;
    EXPECT_EQ(lens.imsnbr, 7);
    surfaces[3].cvtyp = surfaces[4].cvtyp = 0;

    // a non-sequential exit without its entry
    surfaces[2].grptype = surfaces[3].grptype = group_kind::nonsequential;
    surfaces[2].grpcode = group_position::enters;
    surfaces[3].grpcode = group_position::leaves;
    // Rows 3 to 4 take the surface that leaves the group but keep surface 2, which enters it.
    EXPECT_EQ(rows(2, 3, 4), -972);
    surfaces[2].grptype = surfaces[3].grptype = 0;
    surfaces[2].grpcode = surfaces[3].grpcode = 0;

    ASSERT_EQ(rows(2, 2, 3), 0) << message_buffer;
    EXPECT_EQ(lens.imsnbr, 5);
}

TEST_F(SurfaceSheetEdits, InsertAndPasteStopAtMaxSurfaces)
{
    five_surfaces();
    const int max = preference_int(PREF_MAX_SURFACES);
    while (lens.imsnbr < max) ASSERT_EQ(rows(1, lens.imsnbr, lens.imsnbr, 1), 0);
    EXPECT_EQ(rows(1, 2, 2), -9998);
    EXPECT_NE(std::string(message_buffer).find("most surfaces allowed"), std::string::npos);
    const std::string text = "NXT;RD 30";
    clipboard_put_surface_data(text.c_str(), int(text.size()) + 1);
    entry_errors().clear();
    // The return code is not looked at; the unchanged surface count and the entry error show that
    // the paste stopped at the limit.
    rows(15, 2, 2);
    EXPECT_EQ(lens.imsnbr, max);
    EXPECT_NE(errors().find("most surfaces allowed"), std::string::npos) << errors();
}

TEST_F(SurfaceSheetEdits, ALensReplacingCommandKeepsTheSheetOnAFreshSnapshot)
{
    // Static so that the recording lambdas need no capture; it therefore has to be cleared at the
    // start of the test.
    static std::vector<std::pair<int, int>> snapshots;  // (name, mode); save is 9
    snapshots.clear();
    lens_file_service.snapshot_save = [](int n) { snapshots.emplace_back(n, 9); };
    lens_file_service.snapshot_restore = [](int n, int m) { snapshots.emplace_back(n, m); };
    auto typed = [](const std::string& text) {
        sheet_event e{};
        e.event_code = SHEET_COMMAND_LINE;
        e.first_row = 1;
        e.value_kind = VALUE_TEXT;
        e.value.text = text.c_str();
        return surface_spreadsheet_callback(&e);
    };
    five_surfaces();
    const std::string saved = (dir / "five.len").string();
    ASSERT_EQ(write_lens_file_named(saved.c_str(), ""), 0) << message_buffer;
    // A smaller lens of three surfaces takes the place of the saved one, so that the count of 6
    // after the load can only come from the file.
    lens_new();
    ASSERT_EQ(run({"nxt", "rd 20", "th 2", "nxt", "nxt"}), 0);

    // a failing load: the lens before the command is read back
    EXPECT_EQ(typed("open 1 2 missing \"\" 0"), 0);
    // The callback returns 0 for the failed load as well; the recorded pair, a save and then a
    // restore of the same name with mode 1, tells it from the load that works, which uses mode 0.
    ASSERT_EQ(snapshots.size(), 2u);
    EXPECT_EQ(snapshots[0], std::make_pair(-1531, 9));
    EXPECT_EQ(snapshots[1], std::make_pair(-1531, 1));
    EXPECT_TRUE(flag_test(flag::editor_drives_entry));

    // a load that works: its checkpoint goes and the sheet takes a new snapshot
    snapshots.clear();
    EXPECT_EQ(typed("open 1 2 \"" + saved + "\" \"\" 0"), 0) << message_buffer;
    EXPECT_EQ(lens.imsnbr, 6);
    ASSERT_EQ(snapshots.size(), 3u);
    EXPECT_EQ(snapshots[0], std::make_pair(-1531, 9));
    EXPECT_EQ(snapshots[1], std::make_pair(-1531, 0));
    EXPECT_EQ(snapshots[2], std::make_pair(-1471, 9));
    EXPECT_TRUE(flag_test(flag::editor_drives_entry));
    lensfile_install();
}

}  // namespace
