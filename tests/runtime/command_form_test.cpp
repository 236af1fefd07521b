// One argument's row of a command form, printed into a sheet from a list the test fills as a
// provider does: short lists become choices, long ones a single value field, a leading "@"
// item is a title, and a value that no item stands for takes the first item's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/command_form.h"
#include "runtime/command_texts.h"
#include "runtime/definitions.h"
#include "runtime/lists.h"
#include "runtime/text_output.h"

namespace {

// One cell of a printed line, decoded from its attribute bytes. The text columns run from first up
// to but not including end, so end - first is the cell's width.
struct field {
    int code, value, first, end;
};
struct printed {
    std::string text;
    std::vector<field> fields;
};
std::vector<printed> lines;

// The first callback stores each line with its cells in lines. A cell takes six bytes: two 16-bit
// numbers, high byte first, then the two columns. Bytes 0x31 0x69 give 0x3169, which is 0x3000 +
// 361. A remainder shorter than six bytes is ignored, and with no bytes the attribute pointer is
// never read.
output_sink capture{[](int, int bytes, const char* line, const unsigned char* a) {
                        printed p{line ? line : "", {}};
                        for (int k = 0; k + 6 <= bytes; k += 6)
                            p.fields.push_back({a[k] << 8 | a[k + 1], a[k + 2] << 8 | a[k + 3],
                                                a[k + 4], a[k + 5]});
                        lines.push_back(p);
                    },
                    [](int) { return 128; },
                    nullptr,
                    nullptr,
                    nullptr,
                    nullptr,
                    nullptr,
                    nullptr};

// These own the characters that the runtime's list only points to, so they must stay unchanged
// while a test uses the list.
std::vector<std::string> names, values;

// Makes a list of n items named ITEMk with the values "10k" current (first: an "@" title).
void fill_list(int n, bool title = false)
{
    names.clear();
    values.clear();
    for (int k = 0; k < n; ++k) {
        // The title takes the place of item 0 but keeps the value 100, so ITEM1 still stands for
        // 101.
        names.push_back(title && k == 0 ? "@Title" : "ITEM" + std::to_string(k));
        values.push_back(std::to_string(100 + k));
    }
    list_item_names.clear();
    list_item_values.clear();
    // The pointers are taken only once both vectors are full, because a push_back that reallocates
    // moves the strings and can leave earlier c_str() results dangling.
    for (int k = 0; k < n; ++k) {
        list_item_names.push_back(names[std::size_t(k)].c_str());
        list_item_values.push_back(values[std::size_t(k)].c_str());
    }
    current_list_count = n;
}

class CommandForm : public ::testing::Test {
protected:
    void SetUp() override
    {
        lines.clear();
        output_prefs = output_preferences{};
        output_slot = OUTPUT_SPREADSHEET;
        runtime_ready = 1;
        command_record_invalidate();
        output_set_sink(&capture);
        text_output_reset();
    }
    void TearDown() override
    {
        output_set_sink(nullptr);
        runtime_ready = 0;
        current_list_count = 0;
        list_item_names.clear();
        list_item_values.clear();
    }
    static value_record int_value(int n)
    {
        value_record v;
        v.kind = 1;
        v.int_value = n;
        return v;
    }
};

// 361 is 0x169 and fits in the low twelve bits, so adding 0x2000 or or-ing 0x7000 leaves the
// command number readable in the code.
constexpr int command = 361;

TEST_F(CommandForm, ShortListIsPrintedAsChoicesWithTheChosenOneOn)
{
    fill_list(3);
    value_record v = int_value(102);
    print_form_argument(command, 2, v, false, true, true, 0);
    ASSERT_EQ(lines.size(), 1u);
    const printed& p = lines[0];
    ASSERT_EQ(p.fields.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(p.fields[k].code, (k == 2 ? 0x3000 : 0x2000) + command) << k;
        // The item sits in the low ten bits and the argument plus 16 above them: item 2 of
        // argument 2 gives 18 * 1024 + 2 = 18434.
        EXPECT_EQ(p.fields[k].value, ((2 + 16) << 10) + k) << k;  // argument 2, item k
    }
    EXPECT_NE(p.text.find("ITEM1"), std::string::npos);
}

TEST_F(CommandForm, TenItemsOrMoreGiveOneValueField)
{
    // Ten is the smallest list that gets the single field.
    fill_list(10);
    value_record v = int_value(107);
    print_form_argument(command, 0, v, false, true, true, 0);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].fields.size(), 1u);
    const field& f = lines[0].fields[0];
    EXPECT_EQ(f.code, 0x7000 | command);
    EXPECT_EQ(f.value, (16 << 10) + FORM_VALUE_ROW);
    EXPECT_EQ(lines[0].text.substr(f.first, f.end - f.first), "ITEM7");
}

TEST_F(CommandForm, LeadingAtItemIsNotAChoice)
{
    fill_list(3, true);
    value_record v = int_value(101);
    print_form_argument(command, 1, v, false, true, true, 0);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].fields.size(), 2u);
    // The mask keeps the item number, which still counts the title: the first choice is 1, not 0.
    EXPECT_EQ(lines[0].fields[0].value & 0x3FF, 1);
    EXPECT_EQ(lines[0].text.find("Title"), std::string::npos);
}

TEST_F(CommandForm, ValueOfNoItemBecomesTheFirstItemsValue)
{
    fill_list(12);
    value_record v = int_value(55);
    print_form_argument(command, 0, v, false, true, true, 0);
    // The argument is passed by reference and corrected in place, from 55 to the 100 of ITEM0.
    EXPECT_EQ(v.int_value, 100);
    ASSERT_EQ(lines.size(), 1u);
    const field& f = lines[0].fields.at(0);
    // ITEM10 and ITEM11 make the longest names six characters, and ITEM0 is expected padded to
    // that width.
    EXPECT_EQ(lines[0].text.substr(f.first, f.end - f.first), "ITEM0 ");
}

TEST_F(CommandForm, PlainValuesFillElevenColumns)
{
    struct row {
        value_record v;
        const char* shown;
    };
    value_record d;
    d.kind = 2;
    d.real_value = 2.5;
    const row rows[] = {{int_value(42), "   42      "}};
    for (const row& r : rows) {
        lines.clear();
        // A copy, since the call may change its argument and the row is const.
        value_record v = r.v;
        print_form_argument(command, 3, v, false, false, false, 0);
        ASSERT_EQ(lines.size(), 1u);
        const field& f = lines[0].fields.at(0);
        EXPECT_EQ(f.code, command);
        EXPECT_EQ(lines[0].text.substr(f.first, f.end - f.first), r.shown);
    }
    lines.clear();
    print_form_argument(command, 4, d, false, false, false, 0);
    const field& f = lines.at(0).fields.at(0);
    // For the real only the width and the digits are checked, not where they stand in the field.
    EXPECT_EQ(f.end - f.first, FORM_FIELD_WIDTH);
    EXPECT_NE(lines[0].text.substr(f.first, f.end - f.first).find("2.5"), std::string::npos);
}

}  // namespace
