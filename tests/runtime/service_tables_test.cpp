// fill_given: the owners of one service table fill their own entries and keep the others'.
#include "runtime/service_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks that several owners can fill one service table in separate steps. Each test starts with a
// table whose entries are null, hands fill_given a partly named set of functions, then compares
// the pointers, calls through them or asks which entries are still null.
struct sample_services {
    int (*first)(int) = nullptr;
    void (*second)() = nullptr;
    const char* (*third)(const char*, int) = nullptr;
};

int doubled(int n) { return 2 * n; }
int tripled(int n) { return 3 * n; }
void nothing() {}
const char* same(const char* text, int) { return text; }

std::vector<std::string> empty_entries(const sample_services& table)
{
    std::vector<std::string> out;
    // An empty entry is listed as table name, dot, member, such as sample_service.third.
    list_empty_entries(out, "sample_service", table, VK_ENTRY(first), VK_ENTRY(second),
                       VK_ENTRY(third));
    return out;
}

TEST(FillGiven, TwoOwnersKeepEachOthersEntries)
{
    sample_services table{};
    fill_given(table, {.first = doubled, .third = same});
    fill_given(table, {.second = nothing});
    EXPECT_EQ(table.first, &doubled);
    EXPECT_EQ(table.second, &nothing);
    EXPECT_EQ(table.third, &same);
    EXPECT_TRUE(empty_entries(table).empty());
}

TEST(FillGiven, AGivenEntryReplacesTheFilledOneAndAnEmptyFillChangesNothing)
{
    sample_services table{};
    fill_given(table, {.first = doubled, .second = nothing});
    fill_given(table, {.first = tripled});
    // 3 * 5 = 15 proves the replacement; the earlier doubled would give 10.
    EXPECT_EQ(table.first(5), 15);
    EXPECT_EQ(table.second, &nothing);
    fill_given(table, {});
    EXPECT_EQ(table.first, &tripled);
    EXPECT_EQ(empty_entries(table), std::vector<std::string>{"sample_service.third"});
}

TEST(FillGiven, CapturelessLambdasFillEntries)
{
    sample_services table{};
    fill_given(table, {.first = [](int n) { return n + 1; }});
    // The filled entry gets 4 and returns 5; the null third yields call_or's fallback.
    EXPECT_EQ(call_or(table.first, -1, 4), 5);
    EXPECT_EQ(call_or(table.third, "empty", "text", 0), std::string("empty"));
}

}  // namespace
