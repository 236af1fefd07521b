// The command dialogs' geometry worked out by hand from the font and frame measures: an int row
// and the button row with a 6 x 13 font, the same with other measures, radio groups in one row
// and in columns, the field widths of both dialogs and the label cleaning of prompts.
#include <gtest/gtest.h>

#include <string>

#include "app/command_dialog_layout.h"

namespace {

void expect_rect(const dialog_rect& r, int x, int y, int w, int h)
{
    EXPECT_EQ(r.x, x);
    EXPECT_EQ(r.y, y);
    EXPECT_EQ(r.width, w);
    EXPECT_EQ(r.height, h);
}

struct one_int_case {
    dialog_metrics m;
    int label_width;
    // Expected, worked out by hand.
    int first_y, field_width, label_x, next_y, content_width;
    int ok_x, cancel_x, help_x, button_width, button_height, button_top;
    int window_width, window_height;
};

TEST(CommandDialogLayout, OneIntArgumentAndTheButtonRow)
{
    const one_int_case cases[] = {
        // 6 x 13 font (q = 3), frame 4, caption 19: y0 = 52/5 = 10, field 7*6 = 42, label at
        // 10 + 8*6 = 58, next row 10 + 8*3 = 34, content 36*6 + 2 = 218, x0 = 1, buttons
        // 72 x 21 at 1, 1+72+12, 1+144+24, top 34 + 6; window 218+8+24, 40+21+19+8+10.
        {{6, 13, 4, 4, 19, 2, 16, 1024}, 6, 10, 42, 58, 34, 218, 1, 85, 169, 72, 21, 40, 250, 98},
        // 8 x 16 font (q = 4), frame 3, caption 22: y0 = 64/5 = 12, field 56, label at 74,
        // next row 12 + 32 = 44, content 36*8 + 2 = 290, buttons 96 x 28 at 1, 109, 217, top
        // 44 + 8 = 52; window 290+6+24 = 320, 52+28+22+6+10 = 118.
        {{8, 16, 3, 3, 22, 2, 16, 1024}, 8, 12, 56, 74, 44, 290, 1, 109, 217, 96, 28, 52, 320, 118},
        // A label wider than the button row: content 58 + 200 + 12 = 270, x0 = (270-216)/2.
        {{6, 13, 4, 4, 19, 2, 16, 1024},
         200,
         10,
         42,
         58,
         34,
         270,
         27,
         111,
         195,
         72,
         21,
         40,
         302,
         98},
    };
    for (const one_int_case& k : cases) {
        SCOPED_TRACE(k.m.char_width);
        dialog_cursor c = dialog_layout_start(k.m);
        EXPECT_EQ(c.y, k.first_y);
        const dialog_field_format f =
            dialog_field_for(dialog_flavour::compiled, dialog_kind::integer, 5, 0);
        const dialog_field_row row = dialog_layout_field_row(c, k.m, f, k.label_width);
        expect_rect(row.field, 10, k.first_y, k.field_width, k.m.char_height + 2 * k.m.cy_edge);
        EXPECT_EQ(row.label.x, k.label_x);
        EXPECT_EQ(row.label.y, k.first_y + 3);
        EXPECT_EQ(c.y, k.next_y);
        EXPECT_EQ(c.x, 10);
        const dialog_button_row b = dialog_layout_buttons(c, k.m);
        EXPECT_EQ(c.content_width, k.content_width);
        expect_rect(b.ok, k.ok_x, k.button_top, k.button_width, k.button_height);
        expect_rect(b.cancel, k.cancel_x, k.button_top, k.button_width, k.button_height);
        expect_rect(b.help, k.help_x, k.button_top, k.button_width, k.button_height);
        EXPECT_EQ(b.window_width, k.window_width);
        EXPECT_EQ(b.window_height, k.window_height);
    }
}

TEST(CommandDialogLayout, FieldWidthsOfBothDialogs)
{
    struct field_case {
        dialog_flavour flavour;
        int kind;
        long long value;
        int max_length;
        int width, advance;
        const char* format;
    };
    const field_case cases[] = {
        {dialog_flavour::compiled, dialog_kind::integer, 9999, 0, 7, 8, "%5d"},
        {dialog_flavour::compiled, dialog_kind::integer, 10000, 0, 12, 13, "%8d"},
        // The compiled dialog widens only for large positive values.
        {dialog_flavour::compiled, dialog_kind::integer, -20000, 0, 7, 8, "%5d"},
        {dialog_flavour::compiled, dialog_kind::character, 'A', 0, 7, 8, "%5d"},
        {dialog_flavour::compiled, dialog_kind::real, 0, 0, 14, 15, nullptr},
        {dialog_flavour::compiled, dialog_kind::text, 0, 0, 14, 15, nullptr},
        {dialog_flavour::compiled, dialog_kind::text, 0, 30, 30, 31, nullptr},
        {dialog_flavour::compiled, dialog_kind::text, 0, 300, 300, 301, nullptr},
        {dialog_flavour::builtin, dialog_kind::integer, 9999, 0, 7, 8, "%5d"},
        {dialog_flavour::builtin, dialog_kind::integer, 10000, 0, 10, 11, "%7d"},
        {dialog_flavour::builtin, dialog_kind::integer, -10000, 0, 10, 11, "%7d"},
        {dialog_flavour::builtin, dialog_kind::text, 0, 5, 14, 15, nullptr},
        {dialog_flavour::builtin, dialog_kind::text, 0, 259, 259, 260, nullptr},
        {dialog_flavour::builtin, dialog_kind::text, 0, 300, 60, 61, nullptr},
    };
    for (const field_case& k : cases) {
        SCOPED_TRACE(k.value);
        SCOPED_TRACE(k.max_length);
        const dialog_field_format f = dialog_field_for(k.flavour, k.kind, k.value, k.max_length);
        EXPECT_EQ(f.width_chars, k.width);
        EXPECT_EQ(f.advance_chars, k.advance);
        EXPECT_EQ(f.format == nullptr, k.format == nullptr);
        if (f.format && k.format) {
            EXPECT_STREQ(f.format, k.format);
        }
    }
}

TEST(CommandDialogLayout, RadioArrangementByEntryCount)
{
    struct arrangement_case {
        int entries, widest, columns;
        bool one_row;
    };
    // Screen 1024: a third is 341; 4 x 50 fits, 4 x 100 and 5 x 70 do not.
    const arrangement_case cases[] = {
        {1, 50, 1, true},   {3, 300, 3, true}, {4, 50, 4, true},   {4, 100, 2, false},
        {5, 60, 5, true},   {5, 70, 3, false}, {6, 10, 3, false},  {7, 50, 4, false},
        {7, 100, 3, false}, {8, 50, 4, false}, {8, 100, 2, false}, {9, 10, 3, false},
    };
    for (const arrangement_case& k : cases) {
        SCOPED_TRACE(k.entries);
        const dialog_radio_columns a = dialog_radio_arrangement(k.entries, k.widest, 1024);
        EXPECT_EQ(a.columns, k.columns);
        EXPECT_EQ(a.one_row, k.one_row);
    }
}

TEST(CommandDialogLayout, RadioGroupInOneRow)
{
    const dialog_metrics m;  // 6 x 13, q = 3
    dialog_cursor c = dialog_layout_start(m);
    const int widths[] = {30, 40, 50};
    const dialog_radio_group g = dialog_layout_radio_group(c, m, 60, widths, 3, false);
    // Box at (10, 10); buttons one row down (10 + 15) at x + 5 with x advancing by width + 36.
    ASSERT_EQ(g.buttons.size(), 3u);
    expect_rect(g.buttons[0], 15, 25, 54, 13);
    expect_rect(g.buttons[1], 81, 25, 64, 13);
    expect_rect(g.buttons[2], 157, 25, 74, 13);
    // Right edge 152 + 50 + 36 = 238; the unfinished row counts: 2 rows, (5*2+1)*3 high.
    expect_rect(g.box, 10, 10, 238 - 12, 33);
    EXPECT_EQ(c.y, 25 + 15 + 9);
    EXPECT_EQ(c.content_width, 238);
}

TEST(CommandDialogLayout, RadioGroupInColumnsAndHiddenFirstEntry)
{
    const dialog_metrics m;
    dialog_cursor c = dialog_layout_start(m);
    const int widths[] = {30, 30, 30, 30, 30, 30};
    const dialog_radio_group g = dialog_layout_radio_group(c, m, 20, widths, 6, false);
    // Six entries make three columns 30 + 36 = 66 apart and two rows.
    ASSERT_EQ(g.buttons.size(), 6u);
    expect_rect(g.buttons[2], 147, 25, 54, 13);
    expect_rect(g.buttons[3], 15, 40, 54, 13);
    expect_rect(g.buttons[5], 147, 40, 54, 13);
    EXPECT_EQ(g.rows, 3);
    expect_rect(g.box, 10, 10, 208 - 12, 48);
    EXPECT_EQ(c.y, 55 + 9);

    dialog_cursor d = dialog_layout_start(m);
    const dialog_radio_group h = dialog_layout_radio_group(d, m, 20, widths, 3, true);
    ASSERT_EQ(h.buttons.size(), 2u);
    EXPECT_EQ(h.buttons[0].x, 15);
}

TEST(CommandDialogLayout, PromptCleaning)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Enter number of rays:", "Number of rays"},
        {"enter x", "X"},
        {"ent", "Ent"},  // too short to hold the word: only the first letter changes
        {"Select the mode:", "The mode"},
        {"wavelength::", "Wavelength:"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(dialog_prompt_clean(in), out) << in;
}

}  // namespace
