// The index sort of the command language: the index array orders the keys ascending, and a
// call whose arrays do not fit writes nothing.
#include "runtime/qdl_sort.h"

#include "runtime/dispatch.h"
#include "messages/shell_commands.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

value_record array_record(void* data, int kind, int rows, int columns = 0)
{
    value_record r;
    r.kind = static_cast<uint16_t>(kind);
    r.pointer = data;
    r.count = static_cast<uint16_t>(rows);
    r.second_dimension = static_cast<uint16_t>(columns);
    return r;
}

int sort_call(value_record out, value_record keys, int count = 0, bool with_count = true)
{
    value_record c;
    c.kind = 1;
    c.int_value = count;
    c.given = 1;
    value_record* list[] = {&out, &keys, &c};
    dispatcher.current_command = 4010;
    dispatcher.arg_count = with_count ? 3 : 2;
    dispatcher.arg_list = list;
    return sort_index_command();
}

}  // namespace

TEST(SortIndex, OrdersEveryKeyKind)
{
    {
        std::vector<double> keys{3, 1, 2, 1.5};
        std::vector<int> index(4, -1);
        ASSERT_EQ(sort_call(array_record(index.data(), 1, 4), array_record(keys.data(), 2, 4)), 0);
        EXPECT_EQ(index, (std::vector<int>{1, 3, 2, 0}));
    }
    {
        // signed comparison: -5 is the smallest
        std::vector<int> keys{7, -5, 0, 100, 3}, index(6, -1);
        ASSERT_EQ(
            sort_call(array_record(index.data(), 1, 6), array_record(keys.data(), 1, 5), 0, false),
            0);
        EXPECT_EQ(index, (std::vector<int>{1, 2, 4, 0, 3, -1}));
    }
    {
        // strings of 4 characters: "abc" < "abd" < "b"
        char keys[3][4] = {"b", "abd", "abc"};
        std::vector<int> index(3, -1);
        ASSERT_EQ(sort_call(array_record(index.data(), 1, 3), array_record(keys, 3, 3, 4)), 0);
        EXPECT_EQ(index, (std::vector<int>{2, 1, 0}));
    }
    {
        // characters as signed bytes; a count sorts only the first keys
        signed char keys[] = {10, -3, 5, -100};
        std::vector<int> index(4, -1);
        ASSERT_EQ(sort_call(array_record(index.data(), 1, 4), array_record(keys, 3, 4), 3), 0);
        EXPECT_EQ(index, (std::vector<int>{1, 2, 0, -1}));
    }
}

TEST(SortIndex, ArraysThatDoNotFitWriteNothing)
{
    std::vector<double> keys{3, 1, 2, 1.5};
    struct {
        int keys;
        int out;
        int count;
    } const cases[] = {
        {1, 4, 0},  // one key
        {4, 4, 1},  // a count below 2
        {4, 4, 5},  // a count above the keys
        {4, 3, 0},  // more keys than the index array holds
    };
    for (const auto& c : cases) {
        std::vector<int> index(4, -7);
        EXPECT_EQ(sort_call(array_record(index.data(), 1, c.out),
                            array_record(keys.data(), 2, c.keys), c.count),
                  msg_sort_arguments)
            << c.keys << " " << c.out << " " << c.count;
        EXPECT_EQ(index, std::vector<int>(4, -7));
    }
    std::vector<double> wrong_kind(4, 0.0);
    EXPECT_EQ(sort_call(array_record(wrong_kind.data(), 2, 4), array_record(keys.data(), 2, 4)),
              msg_sort_arguments);
}
