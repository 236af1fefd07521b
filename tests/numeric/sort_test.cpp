#include "numeric/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

std::vector<double> g_keys;

int ascending_keys(int16_t a, int16_t b) { return g_keys[a] < g_keys[b] ? -1 : 1; }
int descending_keys(int16_t a, int16_t b) { return g_keys[a] > g_keys[b] ? -1 : 1; }

std::vector<int16_t> identity(int n)
{
    std::vector<int16_t> v(n);
    for (int i = 0; i < n; ++i) v[i] = static_cast<int16_t>(i);
    return v;
}

TEST(HeapSortIndices, OrdersByTheCallback)
{
    const std::vector<std::vector<double>> tables = {
        {3, 1, 2},
        {5, 4, 3, 2, 1, 0},
        {0.5, -2, 7, 7, 1e9, -1e9, 3, 3, 3, 0},
        {1, 2, 3, 4, 5, 6, 7, 8},
        {2, 1},
    };
    for (const auto& keys : tables) {
        g_keys = keys;
        const int n = static_cast<int>(keys.size());
        auto idx = identity(n);
        heap_sort_indices(ascending_keys, idx.data(), n);
        auto perm = idx;
        std::sort(perm.begin(), perm.end());
        EXPECT_EQ(perm, identity(n));  // a permutation, even with equal keys
        for (int i = 1; i < n; ++i) EXPECT_LE(keys[idx[i - 1]], keys[idx[i]]);

        idx = identity(n);
        heap_sort_indices(descending_keys, idx.data(), n);
        for (int i = 1; i < n; ++i) EXPECT_GE(keys[idx[i - 1]], keys[idx[i]]);
    }
}

TEST(HeapSortIndices, LargeShuffledTable)
{
    const int n = 5000;
    g_keys.resize(n);
    for (int i = 0; i < n; ++i) g_keys[i] = (i * 7919) % n;  // a permutation of 0 .. n-1
    auto idx = identity(n);
    heap_sort_indices(ascending_keys, idx.data(), n);
    for (int i = 0; i < n; ++i) ASSERT_EQ(g_keys[idx[i]], i);
}

TEST(HeapSortIndices, FewerThanTwoElementsAreLeftAlone)
{
    int16_t one[1] = {42};
    heap_sort_indices(ascending_keys, one, 1);
    EXPECT_EQ(one[0], 42);
    heap_sort_indices(ascending_keys, nullptr, 0);
}

// Interval ends are swept in position order with their tags; the entries count from 1, and
// entry 0 is not part of the sort.
TEST(ShellSortTagged, SortsOneBasedEntriesAndCarriesTheirTags)
{
    std::vector<double> pos = {-99.0};
    std::vector<int> tag = {-99};
    // 200 positions on 20 values, shuffled by a fixed stride; each tag is the index it had
    for (int i = 0; i < 200; ++i) {
        pos.push_back(double((i * 37) % 20));
        tag.push_back(i);
    }
    shell_sort_tagged(200, pos.data(), tag.data());
    EXPECT_EQ(pos[0], -99.0);
    EXPECT_EQ(tag[0], -99);
    for (int i = 2; i <= 200; ++i) {
        ASSERT_LE(pos[i - 1], pos[i]) << i;
        EXPECT_EQ(pos[i], double((tag[i] * 37) % 20)) << "the tag moved with its position";
    }
}

}  // namespace
