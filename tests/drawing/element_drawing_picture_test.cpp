// The element drawing of the singlet: the sheets' events (defaults by size, refusals, delete,
// Cancel through the snapshots), the section's proportions, and the texts of the picture and
// its ISO 10110 table read back from the window's display list.
#include <cstring>
#include <map>
#include <utility>

#include "drawing/element_picture.h"
#include "editing/element_sheets.h"
#include "editing/lens_sheet.h"
#include "lens/lens_file_services.h"
#include "lens/surface_extras.h"
#include "lens/special_data.h"
#include "runtime/arguments.h"
#include "runtime/lists.h"
#include "runtime/messages.h"
#include "output/graphic_mouse.h"
#include "output/picture_export.h"
#include "platform/raster.h"
#include "runtime/preferences.h"
#include "tests/drawing/drawing_fixture.h"
#include "tests/support/outside_reader.h"
#include "messages/element_drawing.h"

extern int cursnbr;

namespace {

namespace framework {
sheet_callback opened = nullptr;
int rows = -1;
std::vector<std::pair<int, int>> snapshots;  // (snapshot, 9 saved / restore mode)
int closed = 0;
}  // namespace framework

// One text of the display list with the height of its text attributes (tenths).
struct drawn_text {
    std::string text;
    int height;
};

std::vector<drawn_text> texts_of_window(int n)
{
    std::vector<drawn_text> out;
    const graphic_context& c = graphics.contexts[n];
    int height = 0;
    for (std::size_t k = 0; k < c.list_write && k < c.list.size();) {
        const std::uint16_t w = c.list[k];
        const int op = w & GR_OP_MASK, m = w & GR_OPERAND_MASK;
        if (op == GR_OP_TEXT_ATTR) height = m ? 0 : c.list[k + 4] & 0xFF;
        if (op == GR_OP_TEXT || op == GR_OP_TEXT_OFFSET) {
            const std::size_t head = op == GR_OP_TEXT ? 3 : 5;
            std::string t(reinterpret_cast<const char*>(&c.list[k + head]), std::size_t(m) * 2);
            t.resize(std::strlen(t.c_str()));
            out.push_back({t, height});
        }
        const std::size_t len = gr_record_length(w);
        if (len == 0) break;
        k += len;
    }
    return out;
}

class ElementDrawingTest : public DrawingTest {
protected:
    plat_hwnd area = 0;
    void SetUp() override
    {
        DrawingTest::SetUp();
        framework::opened = nullptr;
        framework::rows = -1;
        framework::snapshots.clear();
        framework::closed = 0;
        saved_sheets = lens_sheet_service;
        saved_files = lens_file_service;
        lens_sheet_service.begin = [](sheet_callback c, int r, int) {
            framework::opened = c;
            framework::rows = r;
            return 0;
        };
        lens_sheet_service.close = [] { ++framework::closed; };
        lens_sheet_service.end_spreadsheet = nullptr;
        lens_sheet_service.end_output_block = nullptr;
        lens_file_service.snapshot_save = [](int n) { framework::snapshots.emplace_back(n, 9); };
        lens_file_service.snapshot_restore = [](int n, int m) {
            framework::snapshots.emplace_back(n, m);
        };
        element_sheet = element_sheet_state{};
        // the singlet of the lens drawing, its glass given by its indices
        ASSERT_EQ(run({"wv 0.58756 0.48613 0.65627", "ebr 10", "nxt", "rd 50", "th 5",
                       "gla N-BK7 1.516800110 1.522376485 1.514322425", "ap 12.5", "ast", "nxt",
                       "rd -50", "ap 12.5", "py 0", "nxt"}),
                  0)
            << message_buffer_text();
        ASSERT_EQ(lens_update(nullptr), 0);
    }
    void TearDown() override
    {
        lens_sheet_service = saved_sheets;
        lens_file_service = saved_files;
        argument_prompt_service.prompt = nullptr;
        message_output_service.question_box = nullptr;
        if (area) {
            const int slot = element_drawing_window + 6;
            window_slots[slot].client_area = window_slots[slot].window = 0;
            window_slots[slot].state = 0;
            gr_output_window = 0;
        }
        graphics_reset_all();
        DrawingTest::TearDown();
    }
    static int send(int code, int item = 0, int sub = 0)
    {
        sheet_event e{};
        e.event_code = code;
        e.item_code = item;
        e.sub_code = sub;
        return framework::opened(&e);
    }
    static int type(int item, double v)
    {
        sheet_event e{};
        e.event_code = SHEET_VALUE_CHANGED;
        e.item_code = item;
        e.value_kind = VALUE_DOUBLE;
        e.value.d = v;
        return framework::opened(&e);
    }
    // The graphic window of the element drawings, drawn into an in-memory raster.
    void open_window()
    {
        plat_wndclass c;
        c.proc = plat_def_window_proc;
        c.style = PLAT_CS_OWNDC;
        c.class_name = "ElementArea";
        plat_register_class(c);
        area = plat_create_window(0, "ElementArea", "", PLAT_WS_POPUP | PLAT_WS_VISIBLE, 0, 0, 800,
                                  500, 0, 0, 0, nullptr);
        const int slot = element_drawing_window + 6;
        window_slots[slot].client_area = area;
        window_slots[slot].window = area;
        window_slots[slot].state = 1;
        ASSERT_EQ(gr_context_create(slot, 800, 500), 0);
        gr_select_window(element_drawing_window);
        gr_output_window = element_drawing_window;
    }
    static element_drawing_record& record() { return *surfaces[1].element_drawing; }
    std::vector<drawn_text> drawn() { return texts_of_window(element_drawing_window); }
    bool has_text(const std::string& t)
    {
        for (const drawn_text& d : drawn())
            if (d.text == t) return true;
        return false;
    }
    std::string all_texts()
    {
        std::string s;
        for (const drawn_text& d : drawn()) s += "[" + d.text + "]";
        return s;
    }

private:
    lens_sheet_services saved_sheets;
    lens_file_services saved_files;
};

}  // namespace

// Independent: the 10.210 table for an element of 25 mm (half 12.5 lies in class 1 of the
// limits 10 / 30 / 100 mm on the diameter 2 x 12.5 = 25).
TEST_F(ElementDrawingTest, AnElementSheetGivesTheSizeClassDefaults)
{
    ASSERT_EQ(run1("element_drawing 1"), 0) << message_buffer_text();
    ASSERT_EQ(framework::opened, &drawing_sheet_callback);
    EXPECT_EQ(framework::rows, 12);
    ASSERT_EQ(framework::snapshots.size(), 1u);
    EXPECT_EQ(framework::snapshots[0], std::make_pair(snapshot_element_sheet, 9));
    const element_drawing_record& r = record();
    EXPECT_DOUBLE_EQ(r.diameter, 25);
    EXPECT_DOUBLE_EQ(r.diameter_tol_plus, 0.5);
    EXPECT_DOUBLE_EQ(r.diameter_tol_minus, 0.5);
    EXPECT_EQ(r.bubble_count, 5);
    EXPECT_DOUBLE_EQ(r.bubble_size, 0.25);
    EXPECT_EQ(r.stress_birefringence, 20);
    EXPECT_EQ(r.inhomogeneity_class, 1);
    EXPECT_EQ(r.striae_class, 1);
    for (const element_drawing_side* s : {r.first_side, r.second_side}) {
        EXPECT_DOUBLE_EQ(s->chamfer_min, 0.2);
        EXPECT_DOUBLE_EQ(s->chamfer_max, 0.4);
        EXPECT_EQ(s->imperfection_count, 5);
        EXPECT_DOUBLE_EQ(s->imperfection_size, 0.25);
    }
    EXPECT_EQ(send(SHEET_FILL), 0);
    EXPECT_EQ(flag_test(flag::element_sheet), 1);
    // a diameter below a clear diameter is refused and kept
    EXPECT_EQ(type(4, 20), msg_diameter_below_clear);
    EXPECT_DOUBLE_EQ(record().diameter, 25);
    EXPECT_EQ(type(4, 30), 0);
    EXPECT_DOUBLE_EQ(record().diameter, 30);
    // Cancel restores the lens from the sheet's snapshot and draws nothing
    EXPECT_EQ(send(SHEET_CLOSE, 0, SHEET_CLOSE_ABANDONED), 0);
    EXPECT_EQ(framework::snapshots.back(), std::make_pair(snapshot_element_sheet, 1));
    EXPECT_EQ(flag_test(flag::element_sheet), 0);
}

// A record made by the record command keeps the class-0 defaults (diameter 0); the sheet then
// only raises its diameter and says so once.
TEST_F(ElementDrawingTest, ARecordFromTheCommandsKeepsItsDefaults)
{
    cursnbr = 1;
    ASSERT_EQ(run1("elmttl \"Lens\" \"P-1\" \"1 Jan 2026\" 0"), 0) << message_buffer_text();
    ASSERT_NE(surfaces[1].element_drawing, nullptr);
    EXPECT_DOUBLE_EQ(record().diameter, 0);
    EXPECT_DOUBLE_EQ(record().diameter_tol_plus, 0.2);
    // a drawing of that record would divide by its zero diameter: refused, nothing drawn
    element_picture_layout l;
    EXPECT_EQ(element_picture_layout_of(1, element_data{}, &l), msg_element_without_diameter);
    ASSERT_EQ(element_drawing_sheet_open(1), 0);
    EXPECT_DOUBLE_EQ(record().diameter, 25);
    EXPECT_DOUBLE_EQ(record().diameter_tol_plus, 0.2);  // the class-0 value stays
    EXPECT_DOUBLE_EQ(record().bubble_size, 0.16);
    entry_errors().clear();
    EXPECT_EQ(send(SHEET_FILL), 0);
    ASSERT_EQ(entry_errors().size(), 1u);
    EXPECT_NE(entry_errors()[0].find("enlarged"), std::string::npos) << entry_errors()[0];
    EXPECT_EQ(send(SHEET_FILL), 0);
    EXPECT_EQ(entry_errors().size(), 1u);  // once
}

// Delete answered no keeps the record and says -512; yes frees it and closes the sheet.
TEST_F(ElementDrawingTest, DeletingTheDrawingAsksFirst)
{
    ASSERT_EQ(run1("element_drawing 1"), 0);
    entry_errors().clear();
    message_output_service.question_box = [](int, const char*) { return -9999; };
    EXPECT_EQ(send(SHEET_HAND_BACK, 17), 0);
    EXPECT_NE(surfaces[1].element_drawing, nullptr);
    EXPECT_EQ(framework::closed, 0);
    bool nothing_deleted = false;
    for (const std::string& e : entry_errors()) nothing_deleted |= e == "Nothing was deleted.";
    EXPECT_TRUE(nothing_deleted);
    message_output_service.question_box = [](int, const char*) { return 0; };
    EXPECT_EQ(send(SHEET_HAND_BACK, 17), 0);
    EXPECT_EQ(surfaces[1].element_drawing, nullptr);
    EXPECT_EQ(framework::closed, 1);
    // closing with OK then draws nothing: there is no record
    EXPECT_EQ(send(SHEET_CLOSE, 0, SHEET_CLOSED), 0);
}

// The surface sheet checks the rotational irregularity against the side's irregularity, and
// the sheets restore their own snapshots.
TEST_F(ElementDrawingTest, TheSurfaceAndDefaultsSheetsKeepTheirSnapshots)
{
    ASSERT_EQ(run1("element_drawing 1"), 0);
    ASSERT_EQ(send(SHEET_HAND_BACK, 12), 0);
    ASSERT_EQ(framework::opened, &drawing_surface_sheet_callback);
    EXPECT_EQ(framework::rows, 18);
    EXPECT_EQ(element_sheet.side, 12);
    EXPECT_EQ(send(SHEET_FILL), 0);
    EXPECT_EQ(framework::snapshots.back(), std::make_pair(snapshot_element_surface, 9));
    // class 1: irregularity 2 fringes
    EXPECT_EQ(type(30, 3), msg_irregularity_too_large);
    EXPECT_EQ(record().second_side->rotational_irregularity, 0);
    EXPECT_EQ(type(30, 1.5), 0);
    EXPECT_EQ(record().second_side->rotational_irregularity, 1.5);
    EXPECT_EQ(send(SHEET_CLOSE, 0, SHEET_CLOSE_ABANDONED), 0);
    EXPECT_EQ(framework::snapshots.back(), std::make_pair(snapshot_element_surface, 1));

    ASSERT_EQ(run1("element_drawing_defaults"), 0);
    ASSERT_EQ(framework::opened, &drawing_settings_sheet_callback);
    EXPECT_EQ(framework::rows, 13);
    EXPECT_EQ(send(SHEET_FILL), 0);
    EXPECT_EQ(flag_test(flag::drawing_defaults_sheet), 1);
    EXPECT_EQ(type(41, 0.1), 0);
    EXPECT_DOUBLE_EQ(element_drawing_defaults.d[0], 0.1);
    EXPECT_EQ(element_drawing_defaults.in_use, 1);
    // set aside under a nested sheet: no new snapshot when it comes back
    EXPECT_EQ(send(SHEET_CLOSE, 0, SHEET_COVERED), 0);
    const std::size_t before = framework::snapshots.size();
    EXPECT_EQ(send(SHEET_FILL), 0);
    EXPECT_EQ(framework::snapshots.size(), before);
    EXPECT_EQ(send(SHEET_CLOSE, 0, SHEET_CLOSED), 0);
    EXPECT_EQ(framework::snapshots.back(), std::make_pair(snapshot_drawing_defaults, 0));
    EXPECT_EQ(flag_test(flag::drawing_defaults_sheet), 0);
}

// A list cell offers its values with the current one as default and stores the choice.
TEST_F(ElementDrawingTest, AListCellStoresTheChosenItem)
{
    ASSERT_EQ(run1("element_drawing 1"), 0);
    argument_prompt_service.prompt = [](const char*, char* answer, const char*, int) {
        std::strcpy(answer, "0.4");
        return 0;
    };
    EXPECT_EQ(send(SHEET_HAND_BACK, 8), 0);
    EXPECT_DOUBLE_EQ(record().bubble_size, 0.4);
    argument_prompt_service.prompt = [](const char*, char* answer, const char*, int) {
        std::strcpy(answer, "3");
        return 0;
    };
    EXPECT_EQ(send(SHEET_HAND_BACK, 9), 0);
    EXPECT_EQ(record().inhomogeneity_class, 3);
}

// A lens of air alone has no surface that starts an element, and a surface followed by air
// starts none either.
TEST_F(ElementDrawingTest, NoEligibleSurfaceRefusesTheCommand)
{
    EXPECT_EQ(drawing_surface_list(), 0);
    EXPECT_EQ(current_list_count, 1);  // surface 1 only
    EXPECT_STREQ(list_item_names[0], "1");
    EXPECT_NE(run1("element_drawing 2"), 0);  // followed by air
    lens_new();
    ASSERT_EQ(run({"nxt", "rd 50", "th 5", "nxt", "rd -50", "nxt"}), 0);
    EXPECT_EQ(drawing_surface_list(), msg_no_drawing_surface);
    EXPECT_NE(run1("element_drawing 1"), 0);
    EXPECT_EQ(framework::opened, nullptr);
}

// Independent: R = 25 / 2 = 12.5; T = 5 / 2 = 2.5 (below 1.2 R = 15); b = T / R = 0.2, so the
// letter L (b < 0.3), the hatch spacing 1.7 (b <= 0.4) and the text height 3.82 (b <= 0.8);
// the world window 1.9 R = 23.75 across, -1.5 R = -18.75 to 2.3 R = 28.75 (the clear radius
// 12.5 is not below 0.96 R); the sag of a sphere of radius 50 at 12.5 is
// 50 - sqrt(50^2 - 12.5^2) = 1.587708..., so the edges meet the profiles at -2.5 + 1.587708 and
// 2.5 - 1.587708 = -/+ 0.912292.
TEST_F(ElementDrawingTest, TheSingletPictureAndItsTable)
{
    ASSERT_EQ(run1("element_drawing 1"), 0);
    element_picture_layout l;
    ASSERT_EQ(element_picture_layout_of(1, element_sheet.data, &l), 0);
    EXPECT_DOUBLE_EQ(l.R, 12.5);
    EXPECT_DOUBLE_EQ(l.T, 2.5);
    EXPECT_DOUBLE_EQ(l.b, 0.2);
    EXPECT_EQ(l.letter, 'L');
    EXPECT_DOUBLE_EQ(l.hatch_spacing, 1.7);
    EXPECT_DOUBLE_EQ(l.letter_height, 3.82);
    EXPECT_EQ(l.break_lines, 0);
    EXPECT_DOUBLE_EQ(l.x0, -23.75);
    EXPECT_DOUBLE_EQ(l.x1, 23.75);
    EXPECT_DOUBLE_EQ(l.y0, -18.75);
    EXPECT_DOUBLE_EQ(l.y1, 28.75);
    const double sag = 50 - std::sqrt(50.0 * 50.0 - 12.5 * 12.5);
    EXPECT_NEAR(l.edge_left, -(2.5 - sag), 1e-12);
    EXPECT_NEAR(l.edge_right, 2.5 - sag, 1e-12);
    EXPECT_NEAR(l.edge_right, 0.912292, 1e-6);

    // element data: thickness 5 +/- 0.2, n 1.5168 at the d line, v 64.17
    const element_data& d = element_sheet.data;
    EXPECT_DOUBLE_EQ(d.centre_thickness, 5);
    EXPECT_DOUBLE_EQ(d.thickness_tol, 0.2);
    EXPECT_DOUBLE_EQ(d.index, 1.5168);
    // Independent: (1.516800110 - 1) / (1.522376485 - 1.514322425) = 64.16641 -> 64.17
    EXPECT_DOUBLE_EQ(d.abbe, 64.17);
    EXPECT_STREQ(spectral_line_letter(d.wavelength_nm), "d");

    open_window();
    ASSERT_EQ(element_drawing_text(1, d), 0);
    const std::string all = all_texts();
    for (const char* t :
         {"@L", "5@t0.2", "@p 25@t0.5", " 1/ 5x0.25", " 0/ 20", " 2/ 1;1", " 5/ 5x0.25",
          " 3/ 10(2)", " 4/ 20'", " R  50.0 CX", " n d 1.5168@t0.001", " v d 64.17@t0.8",
          " @pe 25.0", "Left Surface:", "Right Surface:", "Material Specification:"}) {
        SCOPED_TRACE(t);
        EXPECT_TRUE(has_text(t)) << all;
    }
    int radii = 0, chamfers = 0;
    for (const drawn_text& t : drawn()) {
        radii += t.text == " R  50.0 CX";
        chamfers += t.text.find("0.2 - 0.4") != std::string::npos;
        if (t.text == "@L") {
            EXPECT_EQ(t.height, 38);
        }
        if (t.text == " 0/ 20") {
            EXPECT_EQ(t.height, int(10 * 1.5 * 0.55 + 0.5));  // the table's scaled 1.5
        }
    }
    EXPECT_EQ(radii, 2);  // biconvex: CX on both sides
    EXPECT_EQ(chamfers, 2) << all;

    // the comma rule of the preference
    preference_set_flag(PREF_ELEMENT_DRAWING_COMMAS, 1);
    EXPECT_EQ(drawing_number_b(0.25), "0,25");
    EXPECT_EQ(drawing_number_a(0.25), "0,25");
    EXPECT_EQ(drawing_number_a(1.0), "1");
    ASSERT_EQ(element_drawing_text(1, d), 0);
    EXPECT_TRUE(has_text(" 1/ 5x0,25")) << all_texts();
    preference_set_flag(PREF_ELEMENT_DRAWING_COMMAS, 0);
}

// Independent: T = 40 / 2 = 20 is limited to 1.2 R = 15; b = 20 / 12.5 = 1.6 > 1.2: two break
// lines, the letter O (b >= 0.6) of height 5.74 (b >= 1.2), no hatching.
TEST_F(ElementDrawingTest, AThickElementIsDrawnBroken)
{
    surfaces[1].th = 40;
    ASSERT_EQ(lens_update(nullptr), 0);
    ASSERT_EQ(run1("element_drawing 1"), 0);
    element_picture_layout l;
    ASSERT_EQ(element_picture_layout_of(1, element_sheet.data, &l), 0);
    EXPECT_DOUBLE_EQ(l.T, 15);
    EXPECT_DOUBLE_EQ(l.b, 1.6);
    EXPECT_EQ(l.break_lines, 2);
    EXPECT_EQ(l.letter, 'O');
    EXPECT_DOUBLE_EQ(l.hatch_spacing, 0);
    open_window();
    ASSERT_EQ(element_drawing_text(1, element_sheet.data), 0);
    EXPECT_TRUE(has_text("@O")) << all_texts();
}

// The label block of a plain lens drawn whole states its magnification and NA. Independent:
// for R 50 / -50, t 5, n 1.5168 the power is (n - 1)(2/50 - (n - 1) 5 / (n 2500)) =
// 0.020319808 (f = 49.21306); the object lies at infinity (magnification 0) and the marginal
// ray of height 10 leaves with the slope -10 / f = -0.2031962, so NA = 0.2032 to four digits.
TEST_F(ElementDrawingTest, TheLensDrawingLabelStatesTheFirstOrderValues)
{
    open_window();
    lens_drawing_args a;
    a.view_code = 1;
    ASSERT_EQ(lens_drawing_run(a), 0);
    drawing.label_height_factor = 0.88;
    auto* saved = message_output_service.graphic_text;
    message_output_service.graphic_text = [](const char* text) { gr_text(text); };
    drawing_label_block();
    message_output_service.graphic_text = saved;
    const std::vector<drawn_text> t = texts_of_window(element_drawing_window);
    bool found = false;
    for (const drawn_text& d : t) found |= d.text.find("Mag") != std::string::npos;
    std::string all;
    for (const drawn_text& d : t) all += "[" + d.text + "]";
    EXPECT_TRUE(found) << all;
    // the object at 1e20 lies at infinity: its magnification shows as 0, not -f / 1e20
    EXPECT_NE(all.find("Mag 0   NA 0.2032"), std::string::npos) << all;
    EXPECT_EQ(all.find("e-19"), std::string::npos) << all;
}

namespace {

// Polyline vertices in the display list of window n.
int polyline_points(int n)
{
    gr_flush(graphics.contexts[n].dc);
    const graphic_context& c = graphics.contexts[n];
    int points = 0;
    for (std::size_t k = 0; k < c.list_write && k < c.list.size();) {
        const std::uint16_t w = c.list[k];
        if ((w & GR_OP_MASK) == GR_OP_POLYLINE) points += w & GR_OPERAND_MASK;
        const std::size_t len = gr_record_length(w);
        if (len == 0) break;
        k += len;
    }
    return points;
}

}  // namespace

// The outline of a surface (drw 2) over the hidden-line view: the circle of its aperture, or
// the outline of its special aperture of kind 4 in place of the circle; an aperture of no
// width draws nothing.
TEST_F(ElementDrawingTest, TheOutlineOfASurfaceJoinsTheHiddenLineView)
{
    open_window();
    lens_drawing_args a;
    a.view_code = 4;  // the unprojected view with hidden lines removed
    ASSERT_EQ(lens_drawing_run(a), 0);
    const int before = polyline_points(element_drawing_window);
    ASSERT_GT(before, 0);
    solid_lists_clear();    // nothing hides the outlines: every segment is drawn
    drawing_view_window();  // the drawing's world window again, as inside the drawing
    surface_outline_3d(1);
    const int circle = polyline_points(element_drawing_window);
    // 40 segments of two points; the rim touches the window's edge, where a few are clipped
    EXPECT_GT(circle - before, 2 * 35);
    EXPECT_LE(circle - before, 2 * 40);
    special_aperture_entry e{};
    e.aac = 4;
    e.atp = 2;
    surfaces[1].special_apertures = &e;
    surfaces[1].numsap = 1;
    surface_outline_3d(1);
    EXPECT_EQ(polyline_points(element_drawing_window), circle);
    e.ax1 = e.ay1 = -8;
    e.ax2 = e.ay2 = 8;
    surface_outline_3d(1);
    EXPECT_EQ(polyline_points(element_drawing_window) - circle, 2 * 4);  // the four sides
    surfaces[1].special_apertures = nullptr;
    surfaces[1].numsap = 0;
}

namespace {

// Pixels of the raster inside the box (x0..x1, y0..y1, rows from the top) that differ from the
// colour at (2, 2), the background of the empty corner.
int ink(const plat_raster& r, int x0, int y0, int x1, int y1)
{
    const std::uint32_t background = r.pixel(2, 2);
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) n += r.pixel(x, y) != background;
    return n;
}

}  // namespace

// The picture in the window: the section fills the middle of the upper part (profiles,
// hatching, the letter), the table the lower 36 %, and the corner stays empty. The PNG of the
// window, read back with python3 and numpy, holds the same pixels.
TEST_F(ElementDrawingTest, ThePictureReadBackAsPng)
{
    ASSERT_EQ(run1("element_drawing 1"), 0);
    open_window();
    ASSERT_EQ(element_drawing_text(1, element_sheet.data), 0);
    const plat_raster& r = *plat_window_raster(area);
    ASSERT_EQ(r.width, 800);
    ASSERT_EQ(r.height, 500);
    // the upper part spans rows 0..320 (64 % of 500); the element's centre (world y 0 of
    // -18.75..28.75) lies 0.395 up from its bottom, near row 194
    const int section = ink(r, 360, 150, 440, 240);
    const int table = ink(r, 0, 330, 799, 499);
    const int corner = ink(r, 0, 0, 60, 20);
    EXPECT_GT(section, 200);
    EXPECT_GT(table, 500);
    EXPECT_EQ(corner, 0);
    const std::string python = python_with("numpy, PIL");
    if (python.empty()) GTEST_SKIP() << "python3 with numpy and PIL is not installed";
    const std::filesystem::path png = dir / "element.png";
    ASSERT_EQ(gr_save_png(png.c_str()), 0);
    const std::filesystem::path script = dir / "ink.py", out = dir / "ink.txt";
    std::ofstream(script)
        << "import sys, numpy\n"
           "from PIL import Image\n"
           "a = numpy.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)\n"
           "bg = a[2, 2]\n"
           "def ink(x0, y0, x1, y1):\n"
           "    b = a[y0:y1 + 1, x0:x1 + 1]\n"
           "    return int((b != bg).any(axis=2).sum())\n"
           "print(a.shape[1], a.shape[0], ink(360, 150, 440, 240), "
           "ink(0, 330, 799, 499), ink(0, 0, 60, 20))\n";
    const std::string cmd =
        python + " '" + script.string() + "' '" + png.string() + "' > '" + out.string() + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << file_text(out);
    std::istringstream in(file_text(out));
    int w = 0, h = 0, s = 0, t = 0, c = -1;
    in >> w >> h >> s >> t >> c;
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 500);
    EXPECT_EQ(s, section);
    EXPECT_EQ(t, table);
    EXPECT_EQ(c, 0);
}
