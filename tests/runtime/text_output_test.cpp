// Text output layer: number formats, line assembly with escapes and attributes, the
// output-value ring and the routing of finished lines.
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/lists.h"
#include "runtime/text_output.h"

#include <gtest/gtest.h>

#include <cmath>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Keeps one finished line as the sink received it. The text and attribute bytes are copied, so a
// test can still compare them after later prints.
struct recorded_line {
    int slot;
    std::string text;
    std::vector<unsigned char> attributes;
};

// These three variables are the link between the tests and the sink callbacks below: a test sets
// the width and the running line, and the callbacks read them or append to the lines. SetUp resets
// them, so nothing carries over from one test to the next.
std::vector<recorded_line> lines;
int sink_width = 128;
std::string running_line;

// The count n is the number of attribute bytes, not the text length. The text is read up to its
// terminating null.
void record_line(int slot, int n, const char* text, const unsigned char* attributes)
{
    lines.push_back({slot, text, std::vector<unsigned char>(attributes, attributes + n)});
}
int width_of(int) { return sink_width; }
const char* running() { return running_line.c_str(); }

// The fields are filled by position, so this order must follow the declaration of output_sink. The
// null entries are callbacks most tests do without; the sheet context test fills two of them in a
// copy.
const output_sink test_sink = {record_line, width_of, nullptr, nullptr,
                               nullptr,     running,  nullptr, nullptr};

// One decoded line_attribute record.
struct attribute {
    // Columns count from 0 and end is one past the last column: a link over "here" in "see here"
    // has first 4 and end 8.
    int code, value, first, end;
};
// Each record takes six bytes: code and value as two bytes each, high byte first, then one byte
// each for first and end. The bytes 0x10 0x01 thus give the code 0x1001. A trailing piece shorter
// than six bytes is ignored.
std::vector<attribute> decode(const std::vector<unsigned char>& bytes)
{
    std::vector<attribute> out;
    // The 6 is added to i rather than taken from the size, because the size is unsigned and would
    // wrap round for an empty vector.
    for (size_t i = 0; i + 6 <= bytes.size(); i += 6)
        out.push_back({bytes[i] << 8 | bytes[i + 1], bytes[i + 2] << 8 | bytes[i + 3], bytes[i + 4],
                       bytes[i + 5]});
    return out;
}

class TextOutput : public ::testing::Test {
protected:
    // The text layer works on global variables, so a setting changed by one test would alter the
    // next one's output. Slot OUTPUT_TEXT_1 together with active window 1 is the pairing under
    // which printed numbers are recorded in the ring; tests that need another target change it
    // themselves.
    void SetUp() override
    {
        lines.clear();
        sink_width = 128;
        running_line.clear();
        output_prefs = output_preferences{};
        output_slot = OUTPUT_TEXT_1;
        active_text_window = 1;
        runtime_ready = 1;
        echo_pending = 0;
        flag_clear(flag::output_suppressed);
        output_set_sink(&test_sink);
        text_output_reset();
    }
    // Detaches the sink and marks the runtime not ready, the state in which printing is dropped,
    // so code run after the test no longer reaches these callbacks.
    void TearDown() override
    {
        output_set_sink(nullptr);
        runtime_ready = 0;
    }
};

// One row of the format table. Mode and style are arguments of format_real, while five_place and
// trim go into output_prefs before the call. The expected text is exact, leading and trailing
// blanks included.
struct format_case {
    double value;
    int mode, style;
    int five_place, trim;
    const char* expected;
};

// Expected texts worked out by hand from the field widths: the table exponent forms show
// two-digit exponents in a field one character narrower than its printf width.
const format_case format_cases[] = {
    // mode 0, automatic
    {1234.5, 0, 0, 0, 0, " 1.2345e+03"},
    {1234.5, 0, 0, 1, 0, " 1234.50000"},
    {0.00005, 0, 0, 0, 0, " 5.0000e-05"},
    {0.00005, 0, 2, 0, 0, "   0.000050"},
    {1.5, 0, 0, 0, 0, "   1.500000"},
    {100.0, 0, 0, 0, 0, " 100.000000"},
    {1e20, 0, 0, 0, 0, " 1.0000e+20"},
    {1e20, 0, 2, 0, 0, " 1.0000e+20"},  // above the upper bound style 2 cannot force fixed
    {2.5, 0, 0, 0, 0, "   2.500000"},
    {2.5, 0, 0, 0, 1, "   2.5     "},
    {2.5, 0, 0, 1, 1, "    2.5    "},
    {1.5, 0, 1, 0, 0, " 1.5000e+00"},
    {-1234.5, 0, 0, 0, 0, "-1.2345e+03"},
    {1e100, 0, 0, 0, 0, " 1.0000e+100"},
    {0.0, 0, 0, 0, 0, "   0.000000"},
    {999.999999, 0, 0, 0, 0, " 999.999999"},
    {0.0001, 0, 0, 0, 0, "   0.000100"},
    {1234.5, 0, 0, 0, 1, " 1.2345e+03"},  // trimming leaves exponent forms alone
    // mode 1
    {1234.5, 1, 0, 0, 0, " 1.2345000000e+03"},
    {0.00005, 1, 0, 0, 0, " 5.0000000000e-05"},
    {1.5, 1, 0, 0, 0, "     1.5000000000000"},
    {100.0, 1, 0, 0, 0, "   100.0000000000000"},
    {1e20, 1, 0, 0, 0, " 1.0000000000e+20"},
    {2.5, 1, 0, 0, 1, "     2.5            "},
    {1234.5, 1, 0, 1, 0, "  1234.5000000000000"},
    // mode 2: compact
    {1234.5, 2, 0, 0, 0, "1234.5"},
    {0.00005, 2, 0, 0, 0, "0.00005"},
    {0.000005, 2, 0, 0, 0, "5.0e-06"},
    {1.5, 2, 0, 0, 0, "1.5"},
    {100.0, 2, 0, 0, 0, "100.0"},
    {1e20, 2, 0, 0, 0, "1.0e+20"},
    {2.5, 2, 0, 0, 0, "2.5"},
    {0.0, 2, 0, 0, 0, "0.0"},
    {-0.125, 2, 0, 0, 0, "-0.125"},
    {123456.0, 2, 0, 0, 0, "1.23456e+05"},
    // general forms: mode - 3 digits
    {1234.5, 3, 0, 0, 0, "1234.5"},
    {0.00005, 3, 0, 0, 0, "5e-05"},
    {100.0, 3, 0, 0, 0, "100"},
    {1e20, 3, 0, 0, 0, "1e+20"},
    {0.25, 5, 0, 0, 0, "0.25"},
    {1234.5, 5, 1, 0, 0, "1.23e+03"},
    {1234.5, 5, 2, 0, 0, "1234.50"},
    {2.5, 8, 0, 0, 0, "2.5"},
};

TEST_F(TextOutput, FormatRealTable)
{
    for (const format_case& c : format_cases) {
        output_prefs.five_place = c.five_place;
        output_prefs.trim_numeric = c.trim;
        EXPECT_EQ(std::string(format_real(c.value, c.mode, c.style)), c.expected)
            << "value " << c.value << " mode " << c.mode << " style " << c.style << " five "
            << c.five_place << " trim " << c.trim;
    }
}

// The table forms give printf's own digits, also where the rounding is closest: halfway
// decimals that are not exact in binary, carries into a new digit, negative zero.
TEST_F(TextOutput, FixedFormsMatchPrintfDigits)
{
    const double values[] = {0.0,        -0.0,           0.0000005,    0.0000015,   0.0000025,
                             -0.0000005, 999.9999995,    999.99999949, 0.1 + 0.2,   1.0 / 3.0,
                             -2.0 / 3.0, 123.4565,       0.00011,      -999.999999, 12.34567849,
                             0.000149,   99999.99999949, 5e-5,         -7.25e-4,    1e-4};
    // Trimming turns trailing zeros into blanks, which printf does not do, so it must be off for
    // this comparison.
    output_prefs.trim_numeric = 0;
    for (const int five : {0, 1}) {
        output_prefs.five_place = five;
        for (const double v : values) {
            char expected[64];
            // The largest magnitude that fits eleven characters with a sign: 1 + 3 + 1 + 6 with
            // six decimals, or 1 + 4 + 1 + 5 with five.
            const double a = std::fabs(v), big = five ? 9999.999999 : 999.999999;
            // Non-zero values below 0.0001 are left out because style 0 gives them an exponent
            // form. Zero itself stays fixed and is compared.
            if (a <= big && !(a > 0 && a < 0.0001)) {
                std::snprintf(expected, sizeof expected, five ? "%11.5f" : "%11.6f", v);
                EXPECT_EQ(std::string(format_real(v, 0, 0)), expected) << v;
            }
            // Style 2 forces the fixed form for small values too, so only the upper bound applies
            // here: 5e-5, passed over above, is compared in this branch.
            if (a <= big) {
                std::snprintf(expected, sizeof expected, "%20.13f", v);
                EXPECT_EQ(std::string(format_real(v, 1, 2)), expected) << v;
            }
        }
    }
}

TEST_F(TextOutput, FixedFieldsAndIntegersMatchPrintf)
{
    // Halves that round to even, values just below a carry, signed zeros, and lengths around
    // the capacity, against printf's own "%*.*f" and "%3d".
    const double values[] = {
        0.0,      -0.0,      0.125, 2.5,         -2.5,  0.0005, -0.0015,  9.9999995,
        99.95,    1.0 / 3.0, 1e15,  -123456.789, 1e100, -1e120, 1.5e-300, 4503599627370497.0,
        0.1 + 0.2};
    for (const double v : values)
        for (const int width : {0, 3, 8, 13, 60})
            for (const int decimals : {0, 1, 3, 6, 17}) {
                // The expected buffer must hold the longest text in full: -1e120 with 17 decimals
                // takes 1 + 121 + 1 + 17 = 140 characters. The buffer under test is smaller on
                // purpose, so that some cases overflow it.
                char expected[512], got[128];
                const int n = std::snprintf(expected, sizeof expected, "%*.*f", width, decimals, v);
                const int length = format_fixed(got, sizeof got, v, width, decimals);
                SCOPED_TRACE(testing::Message() << v << " " << width << " " << decimals);
                // snprintf returns the length without the terminator, so a length equal to the
                // capacity already does not fit. For -1e120, three decimals need 126 characters
                // and pass, while six need 129 and must give -1.
                if (n >= static_cast<int>(sizeof got)) {
                    EXPECT_EQ(length, -1);
                    continue;
                }
                ASSERT_EQ(length, n);
                EXPECT_STREQ(got, expected);
            }
    char small[4];
    EXPECT_EQ(format_fixed(small, sizeof small, 1.5, 3, 1), 3);  // "1.5" and its terminator fit
    EXPECT_EQ(format_fixed(small, 3, 1.5, 3, 1), -1);
    EXPECT_EQ(format_fixed(small, sizeof small, 1.5, -3, 1), -1);  // printf's left-justified form

    std::string expected;
    // The flag true corresponds to printf's blank flag, which puts a blank before a non-negative
    // number even when the field is full: 999.9996 rounds to " 1000.000", nine characters in a
    // field of seven. All fields together take 112 characters; past the sink width of 128 the line
    // would wrap and the line count below would fail.
    for (const double v : {0.0, -0.0, 1.2345, -1.2345, 999.9996, -99.9996, 12345.678}) {
        char t[128];
        print_fixed(v, 7, 3, true);
        std::snprintf(t, sizeof t, "% 7.3f", v);
        expected += t;
        print_fixed(v, 8, 3, false);
        std::snprintf(t, sizeof t, "%8.3f", v);
        expected += t;
    }
    print_newline();
    std::string integers;
    // The smallest int is written as a subtraction because 2147483648 does not fit an int, and the
    // list needs elements of one type. The width 3 is only a minimum, so longer numbers appear
    // whole.
    for (const int n : {0, 7, -7, 42, 999, -99, 1000, -1000, 2147483647, -2147483647 - 1}) {
        print_int(n);
        char t[32];
        std::snprintf(t, sizeof t, "%3d", n);
        integers += t;
    }
    print_newline();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, expected);
    EXPECT_EQ(lines[1].text, integers);
}

// A backslash and a number stand for that many blanks. An unknown letter or a leading zero after
// the backslash leaves the text as it is, the tab here becomes four blanks, and the control
// character vanishes without taking a column.
TEST_F(TextOutput, EscapesTabsAndUnprintables)
{
    print_text("abc\\3def\n");
    print_text("a\\qb\\0c\n");
    // A hex escape takes in all hex digits that follow; it ends here only because z is not one. A
    // letter from a to f in its place would change the character tested.
    print_text("x\ty\x01z\n");
    print_text("n\\-4m\n");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "abc   def");
    EXPECT_EQ(lines[1].text, "a\\qb\\0c");
    EXPECT_EQ(lines[2].text, "x    yz");
    EXPECT_EQ(lines[3].text, "nm");  // a negative blank count gives no blanks
    EXPECT_EQ(lines[0].slot, OUTPUT_TEXT_1);
}

// With width 10 the fifteen characters split into ten and five. In the second text, 8 characters
// plus 5 blanks would make 13, so the blanks move to the next line as a whole instead of being
// split.
TEST_F(TextOutput, LongTextWrapsAtTheLineWidth)
{
    sink_width = 10;
    print_text("0123456789abcde\n");
    print_text("abcdefgh\\5x\n");  // the blank run would reach the width: new line first
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "0123456789");
    EXPECT_EQ(lines[1].text, "abcde");
    EXPECT_EQ(lines[2].text, "abcdefgh");
    EXPECT_EQ(lines[3].text, "     x");
    // A run longer than the width fills a line with ten blanks. Only the last line is checked, so
    // the test does not fix how many lines the run produces.
    print_text("\\500\n");
    EXPECT_EQ(lines.back().text, std::string(10, ' '));
}

// Backslashes and at signs pass through unchanged and produce no attributes. The call also ends
// the line itself, as no newline is given.
TEST_F(TextOutput, PrintLineTakesTextWithoutEscapes)
{
    print_line("a\\3b@12");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "a\\3b@12");
    EXPECT_TRUE(lines[0].attributes.empty());
}

// The markers are removed before columns are counted: "see " puts the first link at 4 to 8, and "
// and " puts the second at 13 to 18. A negative link number is stored as its magnitude under a
// separate code. An at sign without a number after it stays in the text.
TEST_F(TextOutput, LinkAndChoiceAttributes)
{
    print_text("see @12here@ and @-7there@ @x\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "see here and there @x");
    auto a = decode(lines[0].attributes);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].code, ATTR_LINK);
    EXPECT_EQ(a[0].value, 12);
    EXPECT_EQ(a[0].first, 4);
    EXPECT_EQ(a[0].end, 8);
    EXPECT_EQ(a[1].code, ATTR_LINK_NEGATIVE);
    EXPECT_EQ(a[1].value, 7);
    EXPECT_EQ(a[1].first, 13);
    EXPECT_EQ(a[1].end, 18);

    // Two blanks go before each choice text and belong to its columns, so "Lens" covers 0 to 6. A
    // null text leaves just the two blanks, 6 to 8.
    print_choice_item_text(5, 3, 2, 1, "Lens");
    print_choice_item_text(0x8001, 4, -1, 1, nullptr);
    print_newline();
    auto b = decode(lines.back().attributes);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(lines.back().text, "  Lens  ");
    EXPECT_EQ(b[0].code, ATTR_CHOICE_SELECTED + 5);
    // The second argument sits in the low ten bits and the third, raised by 16, above them: 18 *
    // 1024 + 3 = 18435.
    EXPECT_EQ(b[0].value, ((2 + 16) << 10) + 3);
    EXPECT_EQ(b[0].first, 0);
    EXPECT_EQ(b[0].end, 6);
    EXPECT_EQ(b[1].code, ATTR_CHOICE + 0x8001);  // ids from 0x8000 are never shown selected
    EXPECT_EQ(b[1].first, 6);
    EXPECT_EQ(b[1].end, 8);
}

// Turning output_text off silences the text window but not the sheet or the catalog list, so two
// of the three lines arrive. On the sheet the link marker is kept as plain text.
TEST_F(TextOutput, SheetAndListTargetsTakeNoLinksAndIgnoreOutputText)
{
    output_prefs.output_text = 0;
    print_text("hidden\n");
    output_slot = OUTPUT_SPREADSHEET;
    print_text("cell @5x\n");
    output_slot = OUTPUT_CATALOG_LIST;
    set_line_attribute(0x6001, 2);  // the list area keeps no attributes
    print_text("item\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].slot, OUTPUT_SPREADSHEET);
    EXPECT_EQ(lines[0].text, "cell @5x");
    EXPECT_EQ(lines[1].slot, OUTPUT_CATALOG_LIST);
    EXPECT_TRUE(lines[1].attributes.empty());
}

// The unfinished text must go to the slot it was printed for, not to the slot in force when the
// next text arrives.
TEST_F(TextOutput, ChangingTargetFinishesThePendingLine)
{
    print_text("first");
    output_slot = OUTPUT_TEXT_2;
    print_text("second\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].slot, OUTPUT_TEXT_1);
    EXPECT_EQ(lines[0].text, "first");
    EXPECT_EQ(lines[1].slot, OUTPUT_TEXT_2);
}

// Three separate conditions each drop output. Each is undone before the next is set, so every
// print is stopped by one condition alone.
TEST_F(TextOutput, SuppressedOutputAndNotReady)
{
    flag_set(flag::output_suppressed);
    print_text("quiet\n");
    flag_clear(flag::output_suppressed);
    output_prefs.output_switch = 0;
    print_text("lens file\n");
    output_prefs.output_switch = 1;
    runtime_ready = 0;
    print_text("early\n");
    EXPECT_TRUE(lines.empty());
}

// Eleven fields of eleven characters make 121 columns, which still fit one line of 128. A ring row
// has ten columns, so the eleventh number is printed without a record. Attribute values count
// columns from 0, while outbuf_value counts from 1.
TEST_F(TextOutput, ElevenNumbersRecordTenColumns)
{
    for (int i = 1; i <= 11; ++i) print_real(i * 1.5);
    print_newline();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text.size(), 11u * 11u);
    auto a = decode(lines[0].attributes);
    ASSERT_EQ(a.size(), 10u);
    for (int c = 0; c < 10; ++c) {
        EXPECT_EQ(a[c].code, 1);  // ring row 0 + 1
        EXPECT_EQ(a[c].value, c);
        EXPECT_EQ(a[c].first, 11 * c);
        EXPECT_EQ(a[c].end, 11 * (c + 1));
    }
    for (int c = 1; c <= 10; ++c) EXPECT_DOUBLE_EQ(outbuf_value(1, c), c * 1.5);
    EXPECT_EQ(outbuf_state(1).current_row, 1);
    EXPECT_EQ(outbuf_state(1).rows_recorded, 1);
    EXPECT_EQ(outbuf_state(1).column, -1);
}

// The number is printed, but since the slot is not the active window it gets no attribute and
// neither window's ring moves on.
TEST_F(TextOutput, NumbersOnOtherTargetsAreNotRecorded)
{
    output_slot = OUTPUT_TEXT_2;  // not the active text window
    print_real(4.0);
    print_newline();
    EXPECT_TRUE(lines.back().attributes.empty());
    EXPECT_EQ(outbuf_state(1).current_row, 0);
    EXPECT_EQ(outbuf_state(2).current_row, 0);
}

// A zero prints as two dashes unless print_zero is set. Both forms keep the eleven-character
// field, and five_place shifts them one column to the right. The dashes change only the display:
// the ring still records 0.0.
TEST_F(TextOutput, ZeroForms)
{
    print_real(0.0);
    output_prefs.print_zero = 1;
    print_real(0.0);
    print_newline();
    output_prefs.five_place = 1;
    print_real(0.0);
    output_prefs.print_zero = 0;
    print_real(0.0);
    print_newline();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "     --       0.0     ");
    EXPECT_EQ(lines[1].text, "    0.0          --   ");
    EXPECT_DOUBLE_EQ(outbuf_value(1, 1), 0.0);
    EXPECT_EQ(decode(lines[0].attributes).size(), 2u);
}

TEST_F(TextOutput, UndefinedNumbersPrintTheEmptyField)
{
    // not a number and the infinities print as the empty field of a zero, in both widths
    const double undefined[] = {std::nan(""), -std::nan(""), HUGE_VAL, -HUGE_VAL};
    for (const double v : undefined) print_real(v);
    print_newline();
    output_prefs.five_place = 1;
    print_real(std::nan(""));
    print_newline();
    print_real_styled(HUGE_VAL, 2, 0, 0);
    print_newline();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "     --         --         --         --    ");
    EXPECT_EQ(lines[1].text, "      --   ");
    EXPECT_EQ(lines[2].text, "--");
}

// Numbers still enter the ring and the newline still closes the row, although no line reaches the
// sink.
TEST_F(TextOutput, OutputTextOffRecordsWithoutPrinting)
{
    output_prefs.output_text = 0;
    print_real(2.0);
    print_real(3.0);
    print_newline();
    EXPECT_TRUE(lines.empty());
    EXPECT_DOUBLE_EQ(outbuf_value(1, 1), 2.0);
    EXPECT_DOUBLE_EQ(outbuf_value(1, 2), 3.0);
    EXPECT_EQ(outbuf_state(1).current_row, 1);
}

TEST_F(TextOutput, OutbufValueBounds)
{
    print_real(7.0);
    print_newline();
    EXPECT_DOUBLE_EQ(outbuf_value(1, 1), 7.0);
    EXPECT_EQ(outbuf_value(0, 1), 0.0);
    EXPECT_EQ(outbuf_value(2000, 1), 0.0);
    EXPECT_EQ(outbuf_value(-5, 1), 0.0);
    EXPECT_EQ(outbuf_value(1, 0), 0.0);
    EXPECT_EQ(outbuf_value(1, 11), 0.0);
}

// Rows given to outbuf_value count from the block start: row r is ring row (block start + r - 1)
// mod 1999. After the second append, row 3 is (1998 + 2) mod 1999 = 1, the last one filled, and
// row 4 is ring row 2, still empty.
TEST_F(TextOutput, RingBlockStartsAndFill)
{
    outbuf_append(5, 3, 7.0);  // block start 4, rows 4..6 filled
    auto s = outbuf_state(1);
    EXPECT_EQ(s.block_start, 4);
    EXPECT_EQ(s.current_row, 4);
    for (int row = 1; row <= 3; ++row)
        for (int c = 1; c <= 10; ++c) EXPECT_DOUBLE_EQ(outbuf_value(row, c), 7.0);
    EXPECT_EQ(outbuf_value(4, 1), 0.0);

    outbuf_append(1995, 3, 2.0);  // (4 + 1994) mod 1999 = 1998: the fill wraps to rows 0 and 1
    s = outbuf_state(1);
    EXPECT_EQ(s.block_start, 1998);
    EXPECT_DOUBLE_EQ(outbuf_value(1, 10), 2.0);
    EXPECT_DOUBLE_EQ(outbuf_value(3, 1), 2.0);
    EXPECT_DOUBLE_EQ(outbuf_value(4, 1), 0.0);

    outbuf_append(-3, 0, 0.0);  // n = -2: current row = block start, block start two back
    s = outbuf_state(1);
    EXPECT_EQ(s.current_row, 1998);
    EXPECT_EQ(s.block_start, 1996);

    outbuf_append(-1, -1, 0.0);  // clearing a window zeroes the whole ring
    for (int row = 1; row <= 1999; row += 97) EXPECT_EQ(outbuf_value(row, 3), 0.0);
}

// Argument 0 saves the position and 1 restores it. The first append puts the block start at 9, the
// second moves it 49 rows further, and the restore brings back 9.
TEST_F(TextOutput, MarkSavesAndRestores)
{
    outbuf_append(10, 0, 0.0);
    outbuf_mark(0);
    outbuf_append(50, 0, 0.0);
    outbuf_mark(1);
    EXPECT_EQ(outbuf_state(1).block_start, 9);
    EXPECT_EQ(outbuf_state(1).current_row, 9);
}

// The commands read their arguments through the dispatcher and leave the answer in result_value,
// where kind 1 goes with int_value and kind 2 with real_value. The command number selects the
// variant.
TEST_F(TextOutput, RingCommands)
{
    value_record row, column;
    row.kind = 1;
    column.kind = 1;
    value_record* args[2] = {&row, &column};
    dispatcher.arg_list = args;
    dispatcher.arg_count = 2;

    // Starts a block at ring row 0 without filling anything, so the count is 1 before any number
    // is printed: the current row counts even when empty.
    outbuf_append(1, 0, 0.0);
    dispatcher.current_command = 11;
    ASSERT_EQ(outbuf_count_cmd(), 0);
    EXPECT_EQ(dispatcher.result_value.kind, 1);
    EXPECT_EQ(dispatcher.result_value.int_value, 1);

    for (int i = 0; i < 3; ++i) {
        print_real(10.0 + i);
        print_real(20.0 + i);
        print_newline();
    }
    dispatcher.current_command = 11;
    outbuf_count_cmd();
    EXPECT_EQ(dispatcher.result_value.int_value, 4);  // block start to current row inclusive
    dispatcher.current_command = 12;
    outbuf_count_cmd();
    EXPECT_EQ(dispatcher.result_value.int_value, 3);
    dispatcher.current_command = 40;
    outbuf_count_cmd();
    EXPECT_EQ(dispatcher.result_value.int_value, 1999);

    // Row 3 holds 12 and 22. Command 1 reads the second column, hence 22; command 10 takes the
    // 1-based column from the second argument, hence 12.
    row.int_value = 3;
    dispatcher.current_command = 1;  // column 1 (0-based) from the command number
    outbuf_value_cmd();
    EXPECT_EQ(dispatcher.result_value.kind, 2);
    EXPECT_DOUBLE_EQ(dispatcher.result_value.real_value, 22.0);
    dispatcher.current_command = 10;  // column from argument 2
    column.int_value = 1;
    outbuf_value_cmd();
    EXPECT_DOUBLE_EQ(dispatcher.result_value.real_value, 12.0);
    row.int_value = 2000;
    outbuf_value_cmd();
    EXPECT_EQ(dispatcher.result_value.real_value, 0.0);
    // The argument records are local to this test, so the dispatcher must not keep pointers to
    // them after it returns.
    dispatcher.arg_list = nullptr;
    dispatcher.arg_count = 0;
}

// The first output after a command is preceded by a blank line and the command itself. Printing
// the echo clears echo_pending, so the second text comes without one.
TEST_F(TextOutput, EchoOfTheRunningLine)
{
    output_prefs.output_echo = 1;
    echo_pending = 1;
    running_line = "draw_lens 1";
    print_text("result\n");
    print_text("more\n");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "");
    EXPECT_EQ(lines[1].text, ">> draw_lens 1");
    EXPECT_EQ(lines[2].text, "result");
    EXPECT_EQ(lines[3].text, "more");
    EXPECT_EQ(echo_pending, 0);
}

TEST_F(TextOutput, LogCopiesTextWindowLines)
{
    FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    output_log_file = log;
    output_prefs.output_log = 1;
    print_text("one\n\n");
    output_slot = OUTPUT_SPREADSHEET;
    print_text("sheet\n");
    // The layer must let go of the file before it is closed below, or a later print could write to
    // a closed stream.
    output_log_file = nullptr;
    // Besides going back to the start, this is the repositioning C requires between writing and
    // reading the same stream.
    std::rewind(log);
    char buffer[64] = {};
    size_t n = std::fread(buffer, 1, sizeof buffer - 1, log);
    std::fclose(log);
    EXPECT_EQ(std::string(buffer, n), "one\n\n");
}

// With text output off and the log on under this name, the number is written without the padding
// of its usual eleven-character field. The name is only a setting here: the text goes to the
// temporary file.
TEST_F(TextOutput, CompactNumbersInALogOnlyRun)
{
    FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    output_log_file = log;
    std::snprintf(output_log_name, sizeof output_log_name, "%s", "/tmp/run.vlg");
    output_prefs.output_log = 1;
    output_prefs.output_text = 0;
    print_real(1.5);
    print_newline();
    output_log_file = nullptr;
    output_log_name[0] = '\0';
    std::rewind(log);
    char buffer[64] = {};
    size_t n = std::fread(buffer, 1, sizeof buffer - 1, log);
    std::fclose(log);
    EXPECT_EQ(std::string(buffer, n), "1.5\n");
}

// The pieces in order are "  7", two blanks, nothing for the negative count, "ab   ", "  xy",
// "abc", two blanks and "|42|". Padded texts lose their outer blanks first and are cut when too
// long.
TEST_F(TextOutput, SmallPrinters)
{
    print_int(7);
    print_blanks(2);
    print_blanks(-3);
    print_padded("  ab  ", 5, 0);
    print_padded("xy", 4, 1);
    print_padded("abcdef", 3, 0);
    print_padded("", 2, 0);
    print_formatted("|%d|", 42);
    print_newline();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "  7  ab     xyabc  |42|");
}

// The count of 3 keeps "@Heading" out. A prefix in braces is dropped and underscores become
// blanks. In the second call, with width 8 and indent 2, "Milli meters" is longer than its column
// and is neither cut nor separated from "Inches".
TEST_F(TextOutput, ListColumns)
{
    static const char* names[] = {"{mm}Milli_meters", "Inches", "Feet", "@Heading"};
    list_item_names.assign(names, names + 4);
    list_item_values.assign(4, nullptr);
    current_list_count = 3;
    current_list = 5;
    sink_width = 85;  // 85 mod 2 = 1: no indent
    print_list_columns(2, 0, 0);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text,
              "Milli meters" + std::string(28, ' ') + "Inches" + std::string(34, ' '));
    EXPECT_EQ(lines[1].text, "Feet" + std::string(36, ' '));
    EXPECT_EQ(current_list, -1);
    lines.clear();
    print_list_columns(3, 8, 2);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "  Milli metersInches  Feet    ");
    current_list_count = 0;
}

int sheet_topic = -1;
std::vector<std::pair<int, std::string>> sheet_contexts;
int topic_of_sheet() { return sheet_topic; }
// Storing the topic as well as logging the call lets the layer see, on its next query, that the
// sheet already has one.
void set_context(int topic, const char* title)
{
    sheet_contexts.push_back({topic, title});
    sheet_topic = topic;
}

TEST_F(TextOutput, SheetContextFirstCallWins)
{
    output_sink sink = test_sink;
    sink.sheet_help_topic = topic_of_sheet;
    sink.sheet_set_context = set_context;
    output_set_sink(&sink);
    struct topic_case {
        int topic, expected;
    } cases[] = {{5, 0}, {0, 8191}, {-42, 42}};
    for (const topic_case& c : cases) {
        sheet_topic = -1;
        sheet_contexts.clear();
        set_sheet_context(c.topic, -1);
        set_sheet_context(7, -1);  // the topic is set now: ignored
        ASSERT_EQ(sheet_contexts.size(), 1u);
        EXPECT_EQ(sheet_contexts[0].first, c.expected);
    }
    // The sink in use is a local variable, so the static one is put back before it goes out of
    // scope.
    output_set_sink(&test_sink);
}

TEST_F(TextOutput, PrintTextFile)
{
    // This must be a writable array, because mkstemp replaces the X characters in place with the
    // name it chose.
    char path[] = "/tmp/vk_text_output_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE* f = fdopen(fd, "w");
    std::string big(700, 'x');
    std::fprintf(f, "line one\n%s", big.c_str());
    std::fclose(f);
    // Wider than the 700 characters, so that a break in the long line could come only from the way
    // the file is read, not from wrapping. That line has no newline in the file and must still be
    // delivered.
    sink_width = 1000;
    EXPECT_EQ(print_text_file(path, 0), 0);
    std::remove(path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "line one");
    EXPECT_EQ(lines[1].text, big);  // a chunk boundary does not break the line
    EXPECT_EQ(print_text_file("/nonexistent/file.txt", 0), -7);
}

}  // namespace
