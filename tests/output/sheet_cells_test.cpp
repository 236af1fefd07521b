/*
 * Checks how the characters of a sheet cell become a typed value, how the Up and Down keys change
 * that value, and how it is written back within the cell's width. The stepping tests build a cell,
 * parse its text to set the value kind, decimals and number style, and only then step it. The
 * formatting tests set those fields directly and skip the parsing. Stepping also depends on the
 * global sheet_step, which carries over from one key press to the next and is therefore cleared
 * before each test.
 */
#include "output/sheet_cells.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A cell of the given kind and width at column 10 with the caret on text column `caret`.
sheet_cell_state make_cell(int kind, int width, int caret)
{
    sheet_cell_state c{};
    // The item code carries the kind's bits and the item number together; 5 is an arbitrary item
    // number.
    c.item_code = kind | 5;
    c.cell_first = 10;
    // The end is exclusive: a cell of width 7 covers columns 10 to 16.
    c.cell_end = 10 + width;
    c.cell_width = width;
    c.caret_column = 10 + caret;
    return c;
}

struct stepped {
    int rc;
    std::string text;
};

// Steps text (the cell's characters) once; the cell keeps its state between calls.
stepped step(sheet_cell_state& c, const std::string& text, int key)
{
    char out[64];
    std::memset(out, 0, sizeof out);
    const int rc = sheet_spin_value(c, key, text.c_str(), out);
    // A refused step gives back the text it was given, so the tables can list the unchanged text
    // as the expected result.
    return {rc, rc == 0 ? std::string(out) : text};
}

constexpr int UP = 38, DOWN = 40;

class SheetCells : public ::testing::Test {
protected:
    // Without this, a caret mode or a half-finished stepping sequence from one test would change
    // the first step of the next.
    void SetUp() override { sheet_step = sheet_step_state{}; }
};

// The step is the place value of the digit under the caret: in "  12345" caret 4 has two digits to
// its right, so Up adds 100. A step that would pass a limit is refused whole, not clamped, and
// does not mark the cell as modified.
TEST_F(SheetCells, IntStepsByThePlaceOfTheCaretDigitWithinItsLimits)
{
    struct row {
        int width;
        const char* text;
        int caret;
        int key;
        int rc;
        const char* after;
    };
    const row rows[] = {
        {7, "  12345", 4, UP, 0, "  12445"},     // caret on the hundreds
        {7, "  12345", 6, DOWN, 0, "  12344"},   // units
        {7, "  12345", 0, UP, 0, "  22345"},     // on a blank: the first digit's place
        {7, "  -9999", 6, DOWN, -1, "  -9999"},  // below -9999
        {7, "  99999", 6, UP, -1, "  99999"},    // above 99999
        {3, "999", 2, UP, -1, "999"},            // narrow cells stop at 999
        {3, "-99", 2, DOWN, -1, "-99"},
        {4, " 998", 3, UP, 0, "999 "},  // "%3d" in a 4-wide cell
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.text) + " caret " + std::to_string(r.caret));
        sheet_cell_state c = make_cell(CELL_NUMBER, r.width, r.caret);
        sheet_parse_cell(c, r.text, 0);
        ASSERT_EQ(c.value_kind, VALUE_INT);
        const stepped s = step(c, r.text, r.key);
        EXPECT_EQ(s.rc, r.rc);
        EXPECT_EQ(s.text, r.after);
        EXPECT_EQ(c.modified, r.rc == 0 ? 1 : 0);
    }
}

TEST_F(SheetCells, FirstDoubleStepZeroesTheDigitsRightOfTheCaret)
{
    // 2.35 with the caret on the tenths: Up zeroes the hundredths and adds 0.1
    sheet_cell_state up = make_cell(CELL_NUMBER, 8, 6);
    sheet_parse_cell(up, "    2.35", 0);
    ASSERT_EQ(up.value_kind, VALUE_DOUBLE);
    EXPECT_EQ(up.decimals, 2);
    stepped s = step(up, "    2.35", UP);
    ASSERT_EQ(s.rc, 0);
    EXPECT_NEAR(up.cell_value.d, 2.4, 1e-12);
    EXPECT_EQ(s.text, "    2.40");

    // Down: zeroing already went down, so the first step is 2.3; the next one is a full step
    sheet_step = sheet_step_state{};
    sheet_cell_state down = make_cell(CELL_NUMBER, 8, 6);
    sheet_parse_cell(down, "    2.35", 0);
    s = step(down, "    2.35", DOWN);
    ASSERT_EQ(s.rc, 0);
    EXPECT_NEAR(down.cell_value.d, 2.3, 1e-12);
    EXPECT_EQ(s.text, "    2.30");
    // The state is deliberately kept here: the hundredths are already zero, so this press takes
    // off a full 0.1, from 2.3 to 2.2.
    s = step(down, s.text, DOWN);
    EXPECT_NEAR(down.cell_value.d, 2.2, 1e-12);
    EXPECT_EQ(s.text, "    2.20");
}

TEST_F(SheetCells, FixedValuePast999SwitchesToExponentStyle)
{
    sheet_cell_state c = make_cell(CELL_NUMBER, 8, 5);  // caret on the units of 999.5
    sheet_parse_cell(c, "   999.5", 0);
    ASSERT_EQ(c.number_style, 2);
    // The tenths are zeroed first, giving 999, and then one unit is added, giving 1000. The cell
    // changes from style 2, fixed, to style 1, exponent, and keeps its one decimal.
    const stepped s = step(c, "   999.5", UP);
    ASSERT_EQ(s.rc, 0);
    EXPECT_DOUBLE_EQ(c.cell_value.d, 1000.0);
    EXPECT_EQ(c.number_style, 1);
    EXPECT_EQ(s.text, " 1.0e+03");
}

TEST_F(SheetCells, ExponentCaretMultipliesByTen)
{
    sheet_cell_state c = make_cell(CELL_NUMBER, 10, 8);  // caret in the exponent digits
    sheet_parse_cell(c, " 2.50e+01", 0);
    ASSERT_EQ(c.value_kind, VALUE_DOUBLE);
    EXPECT_EQ(c.number_style, 1);
    // With the caret in the exponent, Up multiplies 25 by ten to 250 and Down divides it again;
    // the digits before the e stay the same.
    stepped s = step(c, " 2.50e+01", UP);
    ASSERT_EQ(s.rc, 0);
    EXPECT_DOUBLE_EQ(c.cell_value.d, 250.0);
    s = step(c, s.text, DOWN);
    EXPECT_NEAR(c.cell_value.d, 25.0, 1e-12);
}

TEST_F(SheetCells, DoubleIsShownWithFewerDecimalsWhenItDoesNotFit)
{
    sheet_cell_state c = make_cell(CELL_NUMBER, 8, 0);
    c.value_kind = VALUE_DOUBLE;
    // Three decimals would take 10 characters and two would take 9. One decimal fills the 8
    // columns exactly, rounded to 123456.8.
    c.cell_value.d = 123456.789;
    c.decimals = 3;
    c.number_style = 2;
    char out[16];
    sheet_format_cell(c, out, nullptr);
    EXPECT_STREQ(out, "123456.8");
}

TEST_F(SheetCells, IntIsRightAlignedInSevenFiveOrThreeColumnsAndPadded)
{
    struct row {
        int width;
        int value;
        const char* shown;
        int caret;
    };
    const row rows[] = {
        {9, 42, "     42  ", 6},
        {6, 42, "   42 ", 4},
        {4, 42, " 42 ", 2},
    };
    for (const row& r : rows) {
        sheet_cell_state c = make_cell(CELL_NUMBER, r.width, 0);
        c.value_kind = VALUE_INT;
        c.cell_value.i = r.value;
        // The cell starts with its caret at 0. In this mode formatting moves it to the units
        // digit, which is column 6 of the 9-wide cell, before the two padding blanks.
        sheet_step.caret_mode = 1;
        char out[16];
        sheet_format_cell(c, out, nullptr);
        EXPECT_STREQ(out, r.shown);
        EXPECT_EQ(c.caret_column - c.cell_first, r.caret) << r.width;
    }
}

// A number needs a digit before its point, so ".5" stays text, as do a lone or doubled minus and a
// blank cell. The kind comes first: digits in a text cell remain text, and buttons, radio buttons
// and row ranges have no value at all.
TEST_F(SheetCells, ParsingFindsTheValueKind)
{
    struct row {
        int kind;
        const char* text;
        int value_kind;
    };
    const row rows[] = {
        {CELL_NUMBER, "   12   ", VALUE_INT},     {CELL_NUMBER, "  -1.5  ", VALUE_DOUBLE},
        {CELL_NUMBER, "  1.5e-3", VALUE_DOUBLE},  {CELL_NUMBER, "  .5    ", VALUE_TEXT},
        {CELL_NUMBER, "  --5   ", VALUE_TEXT},    {CELL_NUMBER, "  -     ", VALUE_TEXT},
        {CELL_NUMBER, "  abc   ", VALUE_TEXT},    {CELL_NUMBER, "        ", VALUE_TEXT},
        {CELL_TEXT, "   12   ", VALUE_TEXT},      {CELL_CLICK_TEXT, "  12    ", VALUE_TEXT},
        {CELL_BUTTON, "   12   ", VALUE_NONE},    {CELL_RADIO_OFF, "  1     ", VALUE_NONE},
        {CELL_ROW_RANGE, "  1     ", VALUE_NONE}, {CELL_LINE_NUMBER, "  7     ", VALUE_INT},
    };
    for (const row& r : rows) {
        sheet_cell_state c = make_cell(r.kind, 8, 0);
        sheet_parse_cell(c, r.text, 0);
        EXPECT_EQ(c.value_kind, r.value_kind) << "'" << r.text << "' kind " << r.kind;
    }
    // a blank inside a fixed double reads as a zero digit
    sheet_cell_state c = make_cell(CELL_NUMBER, 8, 0);
    // The four characters after the point, "5 5 ", read as 5050. The trailing blank counts too,
    // which is why there are four decimals.
    sheet_parse_cell(c, "  1.5 5 ", 0);
    ASSERT_EQ(c.value_kind, VALUE_DOUBLE);
    EXPECT_DOUBLE_EQ(c.cell_value.d, 1.5050);
    EXPECT_EQ(c.decimals, 4);
}

}  // namespace
