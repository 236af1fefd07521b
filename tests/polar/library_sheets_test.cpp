// The film-material sheet and the coating sheet, driven by synthetic sheet events on the
// library files of a private root: what a save writes, the row operations, the inactive save
// buttons, the question at closing, and the coating sheet sharing the command editor's state.
#include "tests/polar/library_fixture.h"

#include <string>
#include <vector>

#include "output/sheet_cells.h"
#include "polar/library/coating_editor_sheet.h"
#include "polar/library/film_material_sheet.h"
#include "runtime/result_codes.h"

namespace {

// Every line printed, with the item codes of its cells (the line-attribute records).
struct printed_line {
    std::string text;
    std::vector<int> codes;
};
std::vector<printed_line>& printed()
{
    static std::vector<printed_line> lines;
    return lines;
}

bool code_printed(int code)
{
    for (const printed_line& l : printed())
        for (int c : l.codes)
            if (c == code) return true;
    return false;
}

// Row events of the sheets beside insert and delete.
enum : int { event_reverse = 12, event_copy = 14, event_paste = 15 };

int prompts_asked = 0;
const char* prompt_answer = "No";

class LibrarySheetTest : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        static output_sink sink{};
        sink.add_line = [](int, int n, const char* line, const unsigned char* a) {
            entry_lines().push_back(line);
            printed_line p{line, {}};
            for (int i = 0; a && i + 6 <= n; i += 6) p.codes.push_back(a[i] << 8 | a[i + 1]);
            printed().push_back(p);
        };
        sink.line_width = [](int) { return 250; };
        output_set_sink(&sink);
        printed().clear();
        prompts_asked = 0;
        prompt_answer = "No";
        argument_prompt_service.prompt = [](const char*, char* answer, const char*, int) {
            ++prompts_asked;
            std::strcpy(answer, prompt_answer);
            return 0;
        };
        // the save question at closing is a yes/no question, counted with the prompts
        plat_set_message_box_policy(
            [](const char*, const char*, int, void*) {
                ++prompts_asked;
                return std::string(prompt_answer) == "Yes" ? int(PLAT_IDYES) : int(PLAT_IDNO);
            },
            nullptr);
    }
    void TearDown() override
    {
        // Whatever a test left open is closed without a question.
        if (!film_material_editor.rows.empty()) film(SHEET_CLOSE, 0, 0, SHEET_CLOSE_ABANDONED);
        if (!coating_editor.rows.empty()) coating(SHEET_CLOSE, 0, 0, SHEET_CLOSE_ABANDONED);
        LibraryTest::TearDown();
    }

    static sheet_event event(int code, int item, int first, int last, int sub)
    {
        sheet_event e{};
        e.event_code = code;
        e.item_code = item;
        e.first_row = first;
        e.last_row = last;
        e.sub_code = sub;
        e.argument_index = -1;
        return e;
    }
    static int film(int code, int item = 0, int row = 0, int sub = 0, int last = -2)
    {
        sheet_event e = event(code, item, row, last == -2 ? row : last, sub);
        return film_material_sheet(&e);
    }
    static int coating(int code, int item = 0, int row = 0, int sub = 0, int last = -2)
    {
        sheet_event e = event(code, item, row, last == -2 ? row : last, sub);
        return coating_editor_sheet(&e);
    }
    template <class Sheet>
    static int number(Sheet sheet, int item, int row, double v)
    {
        sheet_event e = event(SHEET_VALUE_CHANGED, item, row, row, 0);
        e.value_kind = VALUE_DOUBLE;
        e.value.d = v;
        return sheet(&e);
    }
    template <class Sheet>
    static int text(Sheet sheet, int item, int row, const char* t)
    {
        sheet_event e = event(SHEET_VALUE_CHANGED, item, row, row, 0);
        e.value_kind = VALUE_TEXT;
        e.value.text = t;
        return sheet(&e);
    }
    // Three rows typed into a freshly opened film-material sheet.
    static void three_rows(const double (&v)[3][3])
    {
        ASSERT_EQ(film(SHEET_FILL), 0);
        ASSERT_EQ(film(SHEET_ROW_INSERT, 0, 0, 1), 0);
        ASSERT_EQ(film(SHEET_ROW_INSERT, 0, 1, 1), 0);
        ASSERT_EQ(film_material_editor.row_count, 3);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                number(film_material_sheet, film_material_item::wavelength + c, r, v[r][c]);
    }
};

const double mgf2_rows[3][3] = {{0.6, 1.385, 0}, {0.4, 1.400, 0.001}, {0, 1.3, 0}};

}  // namespace

TEST_F(LibrarySheetTest, AMaterialIsSavedInAscendingWavelengthWithoutItsZeroRow)
{
    three_rows(mgf2_rows);
    text(film_material_sheet, film_material_item::name, 0, "mgf2");
    EXPECT_STREQ(film_material_editor.name, "MGF2      ");
    ASSERT_EQ(film(SHEET_HAND_BACK, film_material_item::save), 0) << message_buffer_text();
    const std::string file = library(film_material_file_name);
    EXPECT_NE(file.find("\n\nMGF2       2\n0.4 1.4 0.001\n0.6 1.385 0.0\n"), std::string::npos)
        << file;
    // Read back by the load button: the name in upper case and the two rows.
    ASSERT_EQ(film(SHEET_HAND_BACK, film_material_item::fresh), 0);
    EXPECT_EQ(film_material_editor.row_count, 1);
    prompt_answer = "mgf2";
    ASSERT_EQ(film(SHEET_HAND_BACK, film_material_item::load), 0) << message_buffer_text();
    EXPECT_STREQ(film_material_editor.name, "MGF2      ");
    ASSERT_EQ(film_material_editor.row_count, 2);
    EXPECT_EQ(film_material_editor.rows[0][0], 0.4);
    EXPECT_EQ(film_material_editor.rows[0][2], 0.001);
    EXPECT_EQ(film_material_editor.rows[1][1], 1.385);
    // A name that the library does not hold: message -2744 with the name as typed.
    prompt_answer = "nosuch";
    EXPECT_EQ(film(SHEET_HAND_BACK, film_material_item::load), result_message_in_buffer);
    EXPECT_NE(message_buffer_text().find("nosuch"), std::string::npos) << message_buffer_text();
    EXPECT_EQ(film_material_editor.row_count, 2);
    // Delete it from the library again.
    prompt_answer = "MGF2";
    ASSERT_EQ(film(SHEET_HAND_BACK, film_material_item::remove), 0) << message_buffer_text();
    EXPECT_EQ(library(film_material_file_name).find("MGF2"), std::string::npos);
}

TEST_F(LibrarySheetTest, RowOperationsOfTheMaterialSheet)
{
    const double v[3][3] = {{0.4, 1.4, 0}, {0.5, 1.5, 0}, {0.6, 1.6, 0}};
    three_rows(v);
    // Copy rows 2 and 3 and paste them at row 1: they come first, in their order.
    ASSERT_EQ(film(event_copy, 0, 1, 0, 2), 0);
    EXPECT_TRUE(flag_test(flag::row_clipboard_filled));
    ASSERT_EQ(film(event_paste, 0, 0), 0);
    ASSERT_EQ(film_material_editor.row_count, 5);
    const double order[5] = {0.5, 0.6, 0.4, 0.5, 0.6};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(film_material_editor.rows[i][0], order[i]) << i;
    // Reverse the first three.
    ASSERT_EQ(film(event_reverse, 0, 0, 0, 2), 0);
    EXPECT_EQ(film_material_editor.rows[0][0], 0.4);
    EXPECT_EQ(film_material_editor.rows[2][0], 0.5);
    // A row index past the rows in use reaches nothing.
    EXPECT_EQ(number(film_material_sheet, film_material_item::index, 7, 9.0), 0);
    EXPECT_EQ(film_material_editor.rows[7][1], 0.0);
    // Deleting every row leaves one zero row.
    ASSERT_EQ(film(SHEET_ROW_DELETE, 0, 0, 0, -1), 0);
    ASSERT_EQ(film_material_editor.row_count, 1);
    EXPECT_EQ(film_material_editor.rows[0], (film_row{0, 0, 0}));
    // A wavelength picked from the list that is not above 0 leaves the row unchanged.
    number(film_material_sheet, film_material_item::wavelength, 0, 0.55);
    prompt_answer = "0";
    film(SHEET_HAND_BACK, film_material_item::wavelength, 0);
    EXPECT_EQ(film_material_editor.rows[0][0], 0.55);
    prompt_answer = "0.65";
    film(SHEET_HAND_BACK, film_material_item::wavelength, 0);
    EXPECT_EQ(film_material_editor.rows[0][0], 0.65);
}

TEST_F(LibrarySheetTest, TheMaterialSaveButtonAndTheQuestionAtClosing)
{
    ASSERT_EQ(film(SHEET_FILL), 0);
    EXPECT_TRUE(flag_test(film_material_sheet_flag));
    EXPECT_TRUE(code_printed(0x80c8));  // no name yet: the save button is inactive
    EXPECT_FALSE(code_printed(0x60c8));
    number(film_material_sheet, film_material_item::wavelength, 0, 0.5);
    number(film_material_sheet, film_material_item::index, 0, 1.45);
    printed().clear();
    text(film_material_sheet, film_material_item::name, 0, "silica");
    EXPECT_TRUE(code_printed(0x60c8));
    EXPECT_FALSE(code_printed(0x80c8));
    const std::string before = library(film_material_file_name);
    // Esc never asks, and the state is gone.
    ASSERT_EQ(film(SHEET_CLOSE, 0, 0, SHEET_CLOSE_ABANDONED), 0);
    EXPECT_EQ(prompts_asked, 0);
    EXPECT_FALSE(flag_test(film_material_sheet_flag));
    EXPECT_TRUE(film_material_editor.rows.empty());
    EXPECT_EQ(library(film_material_file_name), before);
    // An ordinary close asks once; yes saves.
    ASSERT_EQ(film(SHEET_FILL), 0);
    number(film_material_sheet, film_material_item::wavelength, 0, 0.5);
    number(film_material_sheet, film_material_item::index, 0, 1.45);
    text(film_material_sheet, film_material_item::name, 0, "silica");
    prompt_answer = "Yes";
    ASSERT_EQ(film(SHEET_CLOSE, 0, 0, SHEET_CLOSED), 0);
    EXPECT_EQ(prompts_asked, 1);
    EXPECT_NE(library(film_material_file_name).find("\nSILICA     1\n0.5 1.45 0.0\n"),
              std::string::npos)
        << library(film_material_file_name);
    // A material without a name closes without a question.
    ASSERT_EQ(film(SHEET_FILL), 0);
    ASSERT_EQ(film(SHEET_CLOSE, 0, 0, SHEET_CLOSED), 0);
    EXPECT_EQ(prompts_asked, 1);
}

TEST_F(LibrarySheetTest, TheCoatingSheetKeepsMagnitudesButTheSignOfK)
{
    ASSERT_EQ(coating(SHEET_FILL), 0);
    EXPECT_TRUE(flag_test(coating_sheet_flag));
    EXPECT_EQ(coating_editor.layer_count, 1);
    EXPECT_GE(coating_editor.rows.size(), 25u);
    EXPECT_TRUE(code_printed(0x812c));  // no name: the save button is inactive
    coating(SHEET_HAND_BACK, 11, 0);    // the first layer becomes a fixed-index layer
    number(coating_editor_sheet, 1497, 0, -0.25);
    number(coating_editor_sheet, coating_sheet_item::index, 0, -1.38);
    number(coating_editor_sheet, coating_sheet_item::extinction, 0, -0.01);
    const coating_editor_row& r = coating_editor.rows[0];
    EXPECT_EQ(r.kind, 11);
    EXPECT_EQ(r.thickness, 0.25);
    EXPECT_EQ(r.n, 1.38);
    EXPECT_EQ(r.k, -0.01);
    // A reference wavelength of 0 is ignored; a negative one is taken as its magnitude.
    const double w = coating_editor.reference_wavelength;
    number(coating_editor_sheet, 1496, 0, 0.0);
    EXPECT_EQ(coating_editor.reference_wavelength, w);
    number(coating_editor_sheet, 1496, 0, -0.55);
    EXPECT_EQ(coating_editor.reference_wavelength, 0.55);
    // The conventions.
    coating(SHEET_HAND_BACK, 3);
    EXPECT_EQ(coating_editor.thickness_convention, 3);
    coating(SHEET_HAND_BACK, 21);
    EXPECT_EQ(coating_editor.layer_order, 21);
    // A material that the library lacks leaves the layer as it was.
    EXPECT_EQ(text(coating_editor_sheet, 1499, 0, "nosuch"), result_message_in_buffer);
    EXPECT_EQ(coating_editor.rows[0].kind, 11);
    ASSERT_EQ(text(coating_editor_sheet, 1499, 0, "a"), 0);
    EXPECT_EQ(coating_editor.rows[0].kind, 10);
    EXPECT_STREQ(coating_editor.rows[0].material, "A         ");
    printed().clear();
    text(coating_editor_sheet, 1493, 0, "ar2");
    EXPECT_TRUE(code_printed(0x612c));
    // Esc never asks.
    ASSERT_EQ(coating(SHEET_CLOSE, 0, 0, SHEET_CLOSE_ABANDONED), 0);
    EXPECT_EQ(prompts_asked, 0);
    EXPECT_FALSE(flag_test(coating_sheet_flag));
    EXPECT_TRUE(coating_editor.rows.empty());
    EXPECT_EQ(library(coating_file_name).find("AR2"), std::string::npos);
}

TEST_F(LibrarySheetTest, TheCoatingSheetSharesTheCommandEditorsState)
{
    std::string status;
    static std::string* seen;
    seen = &status;
    const auto kept_status = message_line_service.prompt_text_set;
    message_line_service.prompt_text_set = [](const char* t) { *seen = t; };
    ASSERT_EQ(run({"coating_edit 0 ar1", "lin 1.38 0", "lth 1"}), 0) << message_buffer_text();
    EXPECT_EQ(status, "Coating layer 1");
    ASSERT_EQ(run1("coating_goto_layer 3"), 0);
    EXPECT_EQ(status, "Coating layer 3");
    ASSERT_EQ(coating(SHEET_FILL), 0);
    EXPECT_EQ(coating_editor.layer_count, 3);  // the sheet shows what the commands made
    EXPECT_STREQ(coating_editor.rows[0].material, "          ");
    EXPECT_EQ(coating_editor.rows[0].n, 1.38);
    // Deleting the layers leaves one; inserting after it adds an empty layer.
    ASSERT_EQ(coating(SHEET_ROW_DELETE, 0, 1, 0, -1), 0);
    EXPECT_EQ(coating_editor.layer_count, 1);
    EXPECT_EQ(coating_editor.current_layer, 0);
    ASSERT_EQ(coating(SHEET_ROW_INSERT, 0, 0, 1), 0);
    EXPECT_EQ(coating_editor.layer_count, 2);
    EXPECT_TRUE(coating_editor.rows[1].empty());
    // Closing the sheet asks and saves; the empty layer is not written.
    prompt_answer = "Yes";
    ASSERT_EQ(coating(SHEET_CLOSE, 0, 0, SHEET_CLOSED), 0);
    EXPECT_EQ(prompts_asked, 1);
    EXPECT_NE(library(coating_file_name)
                  .find("MUL AR1                             \nMRW 0.58756\n"
                        "MTH QWT\nMLO ITS\nMNL 1\nLTH 1.0\nLIN 1.38 0.0\n"),
              std::string::npos)
        << library(coating_file_name);
    // The command editor is still open but has no rows: its layer commands touch nothing.
    EXPECT_TRUE(flag_test(coating_editor_flag));
    entry_errors().clear();
    EXPECT_NE(run1("lth 2"), 0);
    ASSERT_EQ(entry_errors().size(), 1u);
    EXPECT_NE(entry_errors()[0].find("No coating is being edited"), std::string::npos);
    EXPECT_NE(run1("coating_next_layer"), 0);
    EXPECT_NE(run1("coating_goto_layer 2"), 0);
    prompts_asked = 0;
    ASSERT_EQ(run1("coating_edit_end"), 0);
    EXPECT_EQ(prompts_asked, 0);  // nothing left to save
    EXPECT_FALSE(flag_test(coating_editor_flag));
    EXPECT_EQ(status.find("Coating layer"), std::string::npos);  // the status text is cleared
    message_line_service.prompt_text_set = kept_status;
}

TEST_F(LibrarySheetTest, TheCoatingSheetLoadsAndDeletesByName)
{
    ASSERT_EQ(coating(SHEET_FILL), 0);
    prompt_answer = "alpha";
    ASSERT_EQ(coating(SHEET_HAND_BACK, coating_sheet_item::load), 0) << message_buffer_text();
    EXPECT_STREQ(coating_editor.name, "ALPHA                           ");
    ASSERT_EQ(coating_editor.layer_count, 2);
    EXPECT_EQ(coating_editor.thickness_convention, 2);
    EXPECT_EQ(coating_editor.layer_order, 21);
    EXPECT_STREQ(coating_editor.rows[0].material, "1X        ");
    EXPECT_EQ(coating_editor.rows[1].k, 0.01);
    prompt_answer = "gone";
    EXPECT_EQ(coating(SHEET_HAND_BACK, coating_sheet_item::load), result_message_in_buffer);
    EXPECT_NE(message_buffer_text().find("gone"), std::string::npos) << message_buffer_text();
    EXPECT_EQ(coating_editor.layer_count, 2);
    prompt_answer = "zed";
    ASSERT_EQ(coating(SHEET_HAND_BACK, coating_sheet_item::remove), 0) << message_buffer_text();
    EXPECT_EQ(library(coating_file_name).find("ZED"), std::string::npos);
    EXPECT_EQ(coating(SHEET_HAND_BACK, coating_sheet_item::remove), result_message_in_buffer);
    ASSERT_EQ(coating(SHEET_HAND_BACK, coating_sheet_item::fresh), 0);
    EXPECT_EQ(coating_editor.layer_count, 1);
    EXPECT_EQ(coating_editor.thickness_convention, 1);
    EXPECT_TRUE(coating_editor.rows[1].empty());
}
