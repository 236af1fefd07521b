// The one reader of the running command's arguments: absent arguments, arrays, texts without
// their end, reals that do not fit an int and the given states each read as the fallback or
// as the value a handler can trust.
#include "runtime/command_args.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "runtime/definitions.h"
#include "runtime/dispatch.h"

namespace {

value_record int_value(int v, int given = 1)
{
    value_record r;
    r.kind = value_kind::integer;
    r.int_value = v;
    r.given = static_cast<int16_t>(given);
    return r;
}

value_record real_value(double v, int given = 1)
{
    value_record r;
    r.kind = value_kind::real;
    r.real_value = v;
    r.given = static_cast<int16_t>(given);
    return r;
}

value_record text_value(char* text, int count)
{
    value_record r;
    r.kind = value_kind::text;
    r.pointer = text;
    r.count = static_cast<uint16_t>(count);
    r.given = 1;
    return r;
}

// The records as the running command's arguments, restored afterwards.
class CommandArgs : public ::testing::Test {
protected:
    void use(std::vector<value_record>& records)
    {
        pointers.clear();
        for (value_record& r : records) pointers.push_back(&r);
        dispatcher.arg_list = pointers.data();
        dispatcher.arg_count = static_cast<int>(pointers.size());
    }
    void TearDown() override
    {
        dispatcher.arg_list = saved_list;
        dispatcher.arg_count = saved_count;
    }
    std::vector<value_record*> pointers;
    value_record** saved_list = dispatcher.arg_list;
    int saved_count = dispatcher.arg_count;
};

TEST_F(CommandArgs, NumbersConvertAndNothingOutsideTheListIsRead)
{
    double array[2] = {1.5, 2.5};
    value_record in_array = real_value(0.0);
    in_array.pointer = array;
    in_array.count = 2;
    std::vector<value_record> records = {int_value(7),      real_value(2.7),    real_value(-2.7),
                                         real_value(3.0e9), real_value(-1e300), in_array};
    use(records);
    struct number_case {
        int index;
        int as_int;
        double as_real;
    };
    const number_case cases[] = {
        {0, 7, 7.0},                    // an int widened
        {1, 2, 2.7},                    // a real cut toward zero
        {2, -2, -2.7},  {3, 0, 3.0e9},  // too large for an int: 0, never a cast
        {4, 0, -1e300}, {5, -5, -0.5},  // an array is no scalar: the fallback
        {6, -5, -0.5},                  // beyond the list
        {-1, -5, -0.5},
    };
    for (const number_case& c : cases) {
        EXPECT_EQ(arg_int(c.index, -5), c.as_int) << c.index;
        EXPECT_EQ(arg_real(c.index, -0.5), c.as_real) << c.index;
    }
    // No list at all reads as absent too.
    dispatcher.arg_list = nullptr;
    EXPECT_EQ(command_arg(0), nullptr);
    EXPECT_EQ(arg_int(0, 4), 4);
    EXPECT_STREQ(arg_text(0, "none"), "none");
}

TEST_F(CommandArgs, ATextIsReadOnlyWhenItEndsWithinItsSize)
{
    char ended[] = "abc";
    char unended[3] = {'x', 'y', 'z'};
    char grid[2][4] = {"ab", "cd"};
    value_record two_dimensional = text_value(grid[0], 2);
    two_dimensional.second_dimension = 4;
    std::vector<value_record> records = {text_value(ended, 4), text_value(unended, 3),
                                         two_dimensional, int_value(3)};
    use(records);
    EXPECT_STREQ(arg_text(0), "abc");
    EXPECT_EQ(arg_string(0), "abc");
    EXPECT_EQ(arg_text(1, nullptr), nullptr);
    EXPECT_EQ(arg_string(1), "xyz");  // cut at its size, never read beyond it
    EXPECT_EQ(arg_text(2, nullptr), nullptr);
    EXPECT_EQ(arg_text(3, nullptr), nullptr);
    // A text is no number.
    EXPECT_EQ(arg_int(0, -1), -1);
}

TEST_F(CommandArgs, TheGivenStatesChooseBetweenValueAndFallback)
{
    std::vector<value_record> records = {int_value(4, 1), int_value(4, 0), int_value(4, -1)};
    use(records);
    struct given_case {
        int index;
        int state, plain, if_given, unless_default;
    };
    const given_case cases[] = {
        {0, 1, 4, 4, 4},
        {1, 0, 4, 9, 4},
        {2, -1, 4, 4, 9},
        {3, 0, 9, 9, 9},
    };
    for (const given_case& c : cases) {
        EXPECT_EQ(arg_given_state(c.index), c.state) << c.index;
        EXPECT_EQ(arg_int(c.index, 9), c.plain) << c.index;
        EXPECT_EQ(arg_int_if_given(c.index, 9), c.if_given) << c.index;
        EXPECT_EQ(arg_int_unless_default(c.index, 9), c.unless_default) << c.index;
        EXPECT_EQ(arg_real_if_given(c.index, 9.0), double(c.if_given)) << c.index;
        EXPECT_EQ(arg_real_unless_default(c.index, 9.0), double(c.unless_default)) << c.index;
    }
    EXPECT_TRUE(arg_given(0));
    EXPECT_FALSE(arg_given(1));
    EXPECT_FALSE(arg_given(2));
}

}  // namespace
