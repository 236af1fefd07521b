// The variables, rays and operand definitions sheets driven by the events the spreadsheet
// layer sends: the blank row an empty table opens with, the default thickness bounds, the
// surface-variable buttons, the row operations that keep references right, the refusals
// that move nothing, and the lens checkpoint that abandoning a sheet goes back to.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lens/optimisation_services.h"
#include "lensfile/install.h"
#include "optim/install.h"
#include "optim/lens_items.h"
#include "optim/operand_language.h"
#include "optim/operand_sheet.h"
#include "optim/opt_blocks.h"
#include "optim/opt_sheet_frame.h"
#include "optim/opt_tables.h"
#include "optim/ray_sheet.h"
#include "optim/variable_sheet.h"
#include "tests/lensfile/lens_file_fixture.h"
#include "messages/operand_edit.h"
#include "messages/optimisation.h"
#include "messages/optimisation_list_sheets.h"

namespace {

struct level_calls {
    sheet_callback callback = nullptr;
    int rows = 0, mode = -1, cursor_cell = 0, refills = 0;
};
level_calls level;

class ListSheets : public LensFileTest {
protected:
    static void SetUpTestSuite()
    {
        LensFileTest::SetUpTestSuite();
        lens_items_install();
        optimiser_install();
        lensfile_install();
    }
    void SetUp() override
    {
        LensFileTest::SetUp();
        level = level_calls{};
        opt_sheet_service.begin = [](sheet_callback cb, int rows, int mode) {
            level.callback = cb;
            level.rows = rows;
            level.mode = mode;
            return 0;
        };
        opt_sheet_service.set_cursor = [](int cell, int, int) { level.cursor_cell = cell; };
        opt_sheet_service.set_columns = [](int n) { return n; };
        opt_sheet_service.end_spreadsheet = [] { level.refills++; };
        opt_sheet_service.end_output_block = [] { return 0; };
        for (int code : {opt_table_code::variables, opt_table_code::operands,
                         opt_table_code::rays_and_field_points})
            ASSERT_EQ(alloc_opt_tables(code), 0);
    }
    void TearDown() override
    {
        opt_sheet_service = opt_sheet_services{};
        lens_file_ui_service = lens_file_ui_services{};
        for (int n : {variables_checkpoint, rays_checkpoint, operand_defs_checkpoint})
            std::remove(snapshot_path(n).c_str());
        while (call_context_depth() > 0) pop_call_context();
        LensFileTest::TearDown();
    }

    // Runs a sheet command; the sheet it registered gets event 8.
    static sheet_callback open(const char* command)
    {
        EXPECT_EQ(run1(command), 0) << command << ": " << message_buffer;
        EXPECT_EQ(level.mode, 1);
        EXPECT_EQ(event(SHEET_FILL), 0);
        return level.callback;
    }
    static int event(int code, int item = 0, int row = 0, int sub = 0)
    {
        sheet_event e{};
        e.event_code = code;
        e.item_code = item;
        e.first_row = e.last_row = row;
        e.sub_code = sub;
        e.value_kind = VALUE_TEXT;
        char text[256] = "";
        e.value.text = text;
        return level.callback(&e);
    }
    static int close(int code) { return event(SHEET_CLOSE, 0, 0, code); }
    // A value entered into cell (item, row): a number, or a text when t is given.
    static int entered(int item, int row, double x, const char* t = nullptr)
    {
        sheet_event e{};
        e.event_code = SHEET_VALUE_CHANGED;
        e.item_code = item;
        e.first_row = e.last_row = row;
        e.value_kind = t ? VALUE_TEXT : VALUE_DOUBLE;
        if (t) e.value.text = t;
        else e.value.d = x;
        return level.callback(&e);
    }
    static int number(int item, int row, double x) { return entered(item, row, x); }
    static int text(int item, int row, const char* t) { return entered(item, row, 0.0, t); }
    // A row event over first..last (insert: sub nonzero inserts after the range).
    static int rows(int code, int first, int last, int sub = 0)
    {
        sheet_event e{};
        e.event_code = code;
        e.first_row = first;
        e.last_row = last;
        e.row_count = last - first;
        e.sub_code = sub;
        e.argument_index = -1;
        return level.callback(&e);
    }
    static std::string cell(int item, int row)
    {
        char buffer[256] = "";
        sheet_event e{};
        e.event_code = SHEET_CELL_CURRENT;
        e.item_code = item;
        e.first_row = row;
        e.value.text = buffer;
        level.callback(&e);
        return buffer;
    }
    // Variables with an item, as (surface, item code) pairs in table order.
    static std::vector<std::pair<int, int>> variables()
    {
        std::vector<std::pair<int, int>> v;
        for (int i = 0; i <= variable_last; i++)
            if (variable_table[i].item_code != 0)
                v.emplace_back(variable_table[i].surface, variable_table[i].item_code);
        return v;
    }
    static void lens_of(std::initializer_list<const char*> lines)
    {
        lens_new();
        for (const char* l : lines) ASSERT_EQ(run1(l), 0) << l << ": " << message_buffer;
        update();
    }
    // Glass singlet, an air space, a dummy surface in air, a mirror, the image.
    static void folded()
    {
        lens_of({"EBR 5", "nxt", "rd 50", "th 5", "gla N-BK7", "nxt", "rd -50", "th 20", "nxt",
                 "th 30", "nxt", "rfl", "rd -400", "th -150", "nxt"});
    }
    static void operands(std::initializer_list<const char*> texts)
    {
        ASSERT_EQ(run1("OPE NEW"), 0);
        int n = 1;
        for (const char* t : texts) {
            const std::string line = "O " + std::to_string(n++) + " \"" + t + "\" 1 \"\"";
            ASSERT_EQ(run1(line.c_str()), 0) << line << ": " << message_buffer;
        }
        ASSERT_EQ(run1("END_O"), 0);
    }
};

TEST_F(ListSheets, AnEmptyTableOpensOneBlankRowThatClosingRemoves)
{
    folded();
    variable_last = -1;
    open("variables_sheet");
    EXPECT_EQ(level.rows, 7);
    EXPECT_EQ(level.cursor_cell, var_cell::surface);
    ASSERT_EQ(variable_last, 0);
    EXPECT_STREQ(variable_table[0].name, "?");
    EXPECT_EQ(variable_table[0].surface, 1);
    EXPECT_EQ(variable_table[0].damping_weight, 1.0);
    EXPECT_TRUE(flag_test(opt_list_flag::variables_open));
    EXPECT_TRUE(flag_test(opt_flag::variable_block));
    EXPECT_EQ(close(SHEET_CLOSED), 0);
    EXPECT_EQ(variable_last, -1);
    EXPECT_FALSE(flag_test(opt_list_flag::variables_open));
    EXPECT_FALSE(flag_test(opt_flag::variable_block));

    ASSERT_EQ(run1("RST NEW"), 0);
    ASSERT_EQ(run1("END_R"), 0);
    ASSERT_EQ(raymax, 0);
    open("rays_sheet");
    EXPECT_EQ(level.rows, 5);
    ASSERT_EQ(raymax, 1);
    EXPECT_EQ(ray_table[0].fy, undefined_value);
    EXPECT_EQ(cell(ray_cell::fy, 0), format_real(0.0, 2, 0));
    EXPECT_EQ(close(SHEET_CLOSED), 0);
    EXPECT_EQ(raymax, 0);

    oprmax = 0;
    open("operands_sheet");
    EXPECT_EQ(level.cursor_cell, 0x1809);
    ASSERT_EQ(oprmax, 1);
    EXPECT_EQ(oprnbr, 2);
    EXPECT_EQ(close(SHEET_CLOSED), 0);
    EXPECT_EQ(oprmax, 0);
}

TEST_F(ListSheets, ThicknessBoundsFollowTheMediumAndTheReflectionsBefore)
{
    folded();
    open("variables_sheet");
    // the defaults: air 0.1 .. 10000, glass 0.5 .. 100; after one mirror negated and exchanged
    const struct {
        int surface;
        double lower, upper;
        int bound_state;
    } cases[] = {
        {1, 0.5, 100.0, 1},      // glass after it
        {2, 0.1, 10000.0, 1},    // air after it
        {4, -10000.0, -0.1, 1},  // the mirror: the space after it is air, one reflection
        {5, 0.0, 0.0, 0},        // the image surface
    };
    for (const auto& c : cases) {
        ASSERT_EQ(number(var_cell::surface, 0, c.surface), 0);
        ASSERT_EQ(text(var_cell::name, 0, "TH"), 0) << c.surface << ": " << message_buffer;
        const variable_record& v = variable_table[0];
        EXPECT_EQ(v.item_code, 3);
        EXPECT_DOUBLE_EQ(v.lower, c.lower) << c.surface;
        EXPECT_DOUBLE_EQ(v.upper, c.upper) << c.surface;
        EXPECT_EQ(v.bound_state, c.bound_state) << c.surface;
        // the next case chooses the item again on its own surface
        variable_reset(0);
    }
    // a thickness variable moved to another surface takes that surface's bounds
    ASSERT_EQ(number(var_cell::surface, 0, 4), 0);
    ASSERT_EQ(text(var_cell::name, 0, "TH"), 0);
    ASSERT_EQ(number(var_cell::surface, 0, 1), 0);
    EXPECT_DOUBLE_EQ(variable_table[0].lower, 0.5);
    EXPECT_DOUBLE_EQ(variable_table[0].upper, 100.0);
    EXPECT_EQ(variable_table[0].item_code, 3);
    // surfaces outside the lens are refused and change nothing
    EXPECT_EQ(number(var_cell::surface, 0, 6), -9998);
    EXPECT_EQ(number(var_cell::surface, 0, -1), -9998);
    EXPECT_EQ(variable_table[0].surface, 1);
    EXPECT_EQ(text(var_cell::name, 0, "nonsense"), msg_not_a_surface_item);
    EXPECT_EQ(variable_table[0].item_code, 3);
}

TEST_F(ListSheets, TheButtonsAddEachVariableOnce)
{
    struct button_case {
        const char* what;
        std::initializer_list<const char*> lens;
        int button;
        std::vector<std::pair<int, int>> expected;
    };
    const button_case cases[] = {
        // the space before the image has a thickness: the image gets none
        {"thicknesses",
         {"nxt", "rd 50", "th 5", "gla N-BK7", "nxt", "rd -50", "th 45", "nxt"},
         var_cell::add_thicknesses,
         {{1, 3}, {2, 3}}},
        // a solved thickness gets none, so the image surface gets one
        {"solve",
         {"nxt", "rd 50", "th 5", "gla N-BK7", "nxt", "rd -50", "py 0", "nxt"},
         var_cell::add_thicknesses,
         {{1, 3}, {3, 3}}},
        {"air spaces",
         {"nxt", "rd 50", "th 5", "gla N-BK7", "nxt", "rd -50", "th 20", "nxt", "th 30", "nxt"},
         var_cell::add_air_spaces,
         {{2, 3}, {3, 3}}},
        // the dummy surface between air and air is skipped, the mirror in air is not
        {"curvatures",
         {"nxt", "rd 50", "th 5", "gla N-BK7", "nxt", "rd -50", "th 20", "nxt", "th 30", "nxt",
          "rfl", "rd -400", "th -150", "nxt"},
         var_cell::add_curvatures,
         {{1, 1}, {2, 1}, {4, 1}}},
    };
    for (const button_case& c : cases) {
        lens_of(c.lens);
        variable_last = -1;
        open("variables_sheet");
        for (int press = 0; press < 2; press++) {
            EXPECT_EQ(event(SHEET_HAND_BACK, c.button, 0), 0) << c.what;
            EXPECT_EQ(variables(), c.expected) << c.what << " press " << press;
        }
        // the blank row stays last
        EXPECT_EQ(variable_table[variable_last].item_code, 0) << c.what;
        EXPECT_EQ(close(SHEET_CLOSED), 0);
        EXPECT_EQ(variables(), c.expected) << c.what;
        EXPECT_EQ(variable_last + 1, static_cast<int>(c.expected.size())) << c.what;
    }
}

TEST_F(ListSheets, TheSurfaceVariableCommandsAddTheSameVariables)
{
    folded();
    variable_last = -1;
    ASSERT_EQ(run1("add_surface_variables 34"), 0) << message_buffer;
    EXPECT_FALSE(flag_test(opt_flag::variable_block));
    const std::vector<std::pair<int, int>> air = {{2, 3}, {3, 3}, {4, 3}};
    EXPECT_EQ(variables(), air);
    EXPECT_DOUBLE_EQ(variable_table[2].lower, -10000.0);
    EXPECT_DOUBLE_EQ(variable_table[2].upper, -0.1);
    // the line form inside an open entry of variables
    ASSERT_EQ(run1("VAR"), 0);
    ASSERT_EQ(run1("surface_variables 33"), 0);
    EXPECT_TRUE(flag_test(opt_flag::variable_block));
    ASSERT_EQ(run1("END_V"), 0);
    const std::vector<std::pair<int, int>> all = {{2, 3}, {3, 3}, {4, 3}, {1, 3}};
    EXPECT_EQ(variables(), all);
}

TEST_F(ListSheets, PastingVariablesBesideTheirOriginalsAddsNothing)
{
    folded();
    variable_last = -1;
    open("variables_sheet");
    ASSERT_EQ(event(SHEET_HAND_BACK, var_cell::add_curvatures, 0), 0);
    const std::vector<std::pair<int, int>> three = variables();
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(rows(opt_sheet_event::copy, 0, 2), 0);
    EXPECT_EQ(variable_clipboard_size(), 3);
    EXPECT_TRUE(flag_test(opt_list_flag::clipboard));
    EXPECT_EQ(rows(opt_sheet_event::paste, 1, 1), 0);
    EXPECT_EQ(variables(), three);
    EXPECT_EQ(variable_clipboard_size(), 0);
    // a cut and a paste put the rows back in their order; a second paste adds nothing
    EXPECT_EQ(rows(opt_sheet_event::cut, 0, 1), 0);
    EXPECT_EQ(variables().size(), 1u);
    EXPECT_EQ(rows(opt_sheet_event::paste, 0, 0), 0);
    EXPECT_EQ(variables(), three);
    EXPECT_EQ(rows(opt_sheet_event::paste, 0, 0), 0);
    EXPECT_EQ(variables(), three);
    // reversing is never refused; deleting every row leaves one blank row
    EXPECT_EQ(rows(opt_sheet_event::reverse, 0, 2), 0);
    EXPECT_EQ(variables().front(), three.back());
    EXPECT_EQ(rows(opt_sheet_event::remove, 0, variable_last), 0);
    EXPECT_EQ(variable_last, 0);
    EXPECT_STREQ(variable_table[0].name, "?");
}

TEST_F(ListSheets, RaysKeepTheRaysThatOperandsName)
{
    folded();
    ASSERT_EQ(run1("RST NEW"), 0);
    for (const char* l : {"F 1 0", "R 1 0 0", "R 2 0.5 0", "R 3 1 0", "R 4 0 1"})
        ASSERT_EQ(run1(l), 0) << l;
    ASSERT_EQ(run1("END_R"), 0);
    operands({"RY(1,3)"});
    ASSERT_EQ(component_table[0].ray, 2);
    open("rays_sheet");
    EXPECT_EQ(level.rows, 5);
    // a blank ray before ray 3: the operand's ray becomes ray 4
    EXPECT_EQ(rows(opt_sheet_event::insert, 2, 2), 0);
    EXPECT_EQ(raymax, 5);
    EXPECT_EQ(ray_table[2].fy, undefined_value);
    EXPECT_EQ(component_table[0].ray, 3);
    EXPECT_DOUBLE_EQ(ray_table[3].fy, 1.0);
    // the named ray is neither deleted nor moved
    EXPECT_EQ(rows(opt_sheet_event::remove, 3, 3), msg_ray_in_use);
    EXPECT_EQ(rows(opt_sheet_event::reverse, 2, 4), msg_reverse_rays_used);
    EXPECT_EQ(raymax, 5);
    EXPECT_DOUBLE_EQ(ray_table[3].fy, 1.0);
    // a negative weight is ignored; the kind cell switches the kind and makes a ray of a blank
    EXPECT_EQ(number(ray_cell::weight, 0, -1.0), 0);
    EXPECT_DOUBLE_EQ(ray_table[0].weight, 1.0);
    EXPECT_EQ(event(SHEET_HAND_BACK, ray_cell::kind, 2), 0);
    EXPECT_EQ(ray_table[2].ray_kind, 1);
    EXPECT_DOUBLE_EQ(ray_table[2].fy, 0.0);
    // dropping every ray is refused while one is named
    EXPECT_EQ(close(SHEET_CLOSED), 0);
    EXPECT_EQ(raymax, 5);
    EXPECT_NE(failure_of("rays_sheet 1").find("uses ray 4"), std::string::npos);
    EXPECT_EQ(raymax, 5);
}

TEST_F(ListSheets, PastesRepeatAndDeletingEveryRayLeavesOneBlank)
{
    folded();
    ASSERT_EQ(run1("RST NEW"), 0);
    for (const char* l : {"R 1 0.1 0", "R 2 0.2 0"}) ASSERT_EQ(run1(l), 0) << l;
    ASSERT_EQ(run1("END_R"), 0);
    open("rays_sheet");
    ASSERT_EQ(rows(opt_sheet_event::copy, 0, 1), 0);
    ASSERT_EQ(rows(opt_sheet_event::paste, 2, 2), 0);
    ASSERT_EQ(rows(opt_sheet_event::paste, 1, 1), 0);
    ASSERT_EQ(raymax, 6);
    const double fy[] = {0.1, 0.1, 0.2, 0.2, 0.1, 0.2};
    for (int i = 0; i < 6; i++) EXPECT_DOUBLE_EQ(ray_table[i].fy, fy[i]) << i;
    EXPECT_EQ(ray_clipboard_size(), 2);
    ASSERT_EQ(rows(opt_sheet_event::remove, 0, 5), 0);
    ASSERT_EQ(raymax, 1);
    EXPECT_EQ(ray_table[0].fy, undefined_value);
    EXPECT_EQ(close(SHEET_CLOSED), 0);
    EXPECT_EQ(raymax, 0);
}

TEST_F(ListSheets, AGroupMarkerHasNoWeight)
{
    folded();
    oprmax = 0;
    open("operands_sheet");
    ASSERT_EQ(text(operand_cell::definition, 0, "AVE"), 0) << message_buffer;
    EXPECT_EQ(component_table[0].kind, component_kind::group_start);
    EXPECT_EQ(operand_table[0].weight, 0.0);
    EXPECT_EQ(number(operand_cell::weight, 0, 2.0), 0);
    EXPECT_EQ(operand_table[0].weight, 0.0);
    EXPECT_EQ(number(operand_cell::weight, 0, -1.0), msg_negative_weight);
    // the mode cell switches between minimising and constraint
    EXPECT_EQ(event(SHEET_HAND_BACK, 0, 0), 0);
    EXPECT_EQ(operand_table[0].mode, 1);
    EXPECT_EQ(event(SHEET_HAND_BACK, 0, 0), 0);
    EXPECT_EQ(operand_table[0].mode, 0);
    // an ordinary operand takes its weight; a negative one is refused and changes nothing
    ASSERT_EQ(rows(opt_sheet_event::insert, 0, 0, 1), 0);
    ASSERT_EQ(text(operand_cell::definition, 1, "EFL"), 0);
    EXPECT_EQ(number(operand_cell::weight, 1, 2.5), 0);
    EXPECT_EQ(number(operand_cell::weight, 1, -1.0), msg_negative_weight);
    EXPECT_EQ(operand_table[1].weight, 2.5);
    EXPECT_EQ(text(operand_cell::name, 1, "elevenchars"), msg_operand_name_too_long);
    EXPECT_STREQ(operand_table[1].name, "");
    const std::string efl = cell(operand_cell::definition, 1);
    EXPECT_EQ(efl.rfind("EFL", 0), 0u) << efl;
    // a bad definition keeps the old one
    EXPECT_NE(text(operand_cell::definition, 1, "EFL("), 0);
    EXPECT_EQ(cell(operand_cell::definition, 1), efl);
}

TEST_F(ListSheets, ReversingRefusesOrderAndReferencesAndMovesNothing)
{
    folded();
    operands({"EFL", "AVE", "TH(1)", "RMS", "EFL-O1", "CV(2)", "O6"});
    open("operands_sheet");
    const struct {
        int first, last, result;
    } cases[] = {
        {3, 5, msg_reverse_refers},       // operand 5 refers to operand 1
        {0, 2, msg_reverse_moves_group},  // operand 2 starts a group
        {5, 5, 0},                        // one row: nothing to do
        {4, 5, msg_reverse_refers},       // operand 5 itself refers
        {0, 0, 0},
    };
    const std::string before = operand_def_text(0) + operand_def_text(4) + operand_def_text(5);
    for (const auto& c : cases) {
        EXPECT_EQ(rows(opt_sheet_event::reverse, c.first, c.last), c.result) << c.first;
        EXPECT_EQ(operand_def_text(0) + operand_def_text(4) + operand_def_text(5), before);
    }
    EXPECT_EQ(close(SHEET_CLOSED), 0);
    // operand 4 refers to operand 3: no range that holds operand 3 may move
    operands({"EFL", "TH(1)", "CV(2)", "O3"});
    open("operands_sheet");
    EXPECT_EQ(rows(opt_sheet_event::reverse, 1, 2), msg_reverse_referred);
    EXPECT_EQ(operand_def_text(1), "TH(1)");
    EXPECT_EQ(rows(opt_sheet_event::reverse, 0, 1), 0);
    EXPECT_EQ(operand_def_text(0), "TH(1)");
    EXPECT_EQ(operand_def_text(1), "EFL");
    EXPECT_EQ(operand_def_text(3), "O3");
}

TEST_F(ListSheets, PastedReferencesFollowTheirRowsOrAreRefused)
{
    folded();
    operands({"EFL", "TH(1)", "O2"});
    open("operands_sheet");
    // operands 2 and 3 (O2) copied to the end: the reference follows to the new operand 4
    ASSERT_EQ(rows(opt_sheet_event::copy, 1, 2), 0);
    ASSERT_EQ(rows(opt_sheet_event::paste, 3, 3), 0);
    ASSERT_EQ(oprmax, 5);
    EXPECT_EQ(operand_def_text(4), "O4");
    EXPECT_EQ(operand_def_text(2), "O2");
    // operand 3 alone refers outside the copy to operand 2: it may land only after operand 2
    ASSERT_EQ(rows(opt_sheet_event::copy, 2, 2), 0);
    EXPECT_EQ(rows(opt_sheet_event::paste, 1, 1), msg_paste_reference);
    EXPECT_EQ(oprmax, 5);
    ASSERT_EQ(rows(opt_sheet_event::paste, 5, 5), 0);
    EXPECT_EQ(operand_def_text(5), "O2");
    // the copy can be pasted again
    ASSERT_EQ(rows(opt_sheet_event::paste, 6, 6), 0);
    EXPECT_EQ(oprmax, 7);
}

TEST_F(ListSheets, ClosingKeepsZeroWeightOperandsAndDropsUndefinedOnes)
{
    folded();
    operands({"EFL", "TH(1)", "O2", "CV(2)"});
    open("operands_sheet");
    ASSERT_EQ(number(operand_cell::weight, 0, 0.0), 0);
    // the derivative pass clears the active byte of operands that take no part
    for (int i = 0; i < oprmax; i++) operand_table[i].active = 0;
    // a blank row, and operand 2 (to which operand 3 refers) emptied
    ASSERT_EQ(rows(opt_sheet_event::insert, 3, 3), 0);
    ASSERT_EQ(text(operand_cell::definition, 1, ""), 0);
    EXPECT_EQ(close(SHEET_CLOSED), 0);
    ASSERT_EQ(oprmax, 2);
    EXPECT_EQ(operand_def_text(0), "EFL");
    EXPECT_EQ(operand_table[0].weight, 0.0);
    EXPECT_EQ(operand_def_text(1), "CV(2)");
    char buffer[8];
    EXPECT_EQ(operand_def_string(1, buffer, sizeof buffer), 5u);
    EXPECT_STREQ(buffer, "CV(2)");
    EXPECT_EQ(operand_def_string(0, buffer, 3), 2u);
    EXPECT_STREQ(buffer, "EF");
    // deleting the only operand empties it instead
    open("operands_sheet");
    ASSERT_EQ(rows(opt_sheet_event::remove, 0, 1), 0);
    EXPECT_EQ(oprmax, 1);
    EXPECT_EQ(operand_def_text(0), "");
    EXPECT_EQ(close(SHEET_CLOSED), 0);
    EXPECT_EQ(oprmax, 0);
}

TEST_F(ListSheets, AbandoningASheetRestoresTheLens)
{
    folded();
    operands({"EFL"});
    lens_file_ui_service.ask_yes_no_cancel = [](int, const char*, int, int) { return 0; };
    const char* const commands[] = {"variables_sheet", "rays_sheet", "operands_sheet"};
    for (const char* command : commands) {
        ASSERT_EQ(run1("EBR 5"), 0);
        open(command);
        char line[] = "EBR 3";
        sheet_event e{};
        e.event_code = SHEET_COMMAND_LINE;
        e.value_kind = VALUE_TEXT;
        e.value.text = line;
        ASSERT_EQ(level.callback(&e), 0) << command;
        ASSERT_DOUBLE_EQ(lens.ebr, 3.0);
        // the user is asked, and says the changes may go
        EXPECT_EQ(event(SHEET_CLOSE_REQUEST), 0) << command;
        // a nested sheet covers this one and goes again: the first checkpoint stays
        EXPECT_EQ(close(SHEET_COVERED), 0);
        EXPECT_EQ(event(SHEET_FILL), 0);
        ASSERT_EQ(run1("EBR 4"), 0);
        EXPECT_EQ(close(SHEET_CLOSE_ABANDONED), 0);
        EXPECT_DOUBLE_EQ(lens.ebr, 5.0) << command;
    }
    // closing normally keeps the changes
    open("variables_sheet");
    ASSERT_EQ(run1("EBR 6"), 0);
    EXPECT_EQ(close(SHEET_CLOSED), 0);
    EXPECT_DOUBLE_EQ(lens.ebr, 6.0);
}

TEST_F(ListSheets, TheValueCellWritesTheLensItem)
{
    folded();
    open("variables_sheet");
    ASSERT_EQ(text(var_cell::name, 0, "TH"), 0);
    EXPECT_DOUBLE_EQ(std::stod(cell(var_cell::value, 0)), 5.0);
    ASSERT_EQ(number(var_cell::value, 0, 7.0), 0);
    EXPECT_DOUBLE_EQ(surfaces[1].th, 7.0);
    // the bounds and the increment cells go through the same field setter as the line command
    ASSERT_EQ(number(var_cell::lower, 0, 2.0), 0);
    ASSERT_EQ(number(var_cell::upper, 0, 1.0), 0);
    EXPECT_EQ(variable_table[0].bound_state, 0);
    ASSERT_EQ(number(var_cell::upper, 0, 9.0), 0);
    EXPECT_EQ(variable_table[0].bound_state, 1);
    EXPECT_EQ(close(SHEET_CLOSE_ABANDONED), 0);
    EXPECT_DOUBLE_EQ(surfaces[1].th, 5.0);
}

}  // namespace
