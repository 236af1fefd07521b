#include "numeric/memory.h"
#include "numeric/unwritten_vector.h"
#include "tests/support/sanitizer.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <malloc.h>

namespace {

char* bytes(void* p) { return static_cast<char*>(p); }

TEST(MemoryBlocks, NullIsIgnoredAndReallocOfNullAllocates)
{
    mem_free(nullptr);
    mem_free_2d(nullptr);
    void* p = mem_realloc(nullptr, 10, 8);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0x5a, 80);
    mem_free(p);
}

TEST(MemoryBlocks, ReallocKeepsContents)
{
    auto* p = static_cast<int*>(mem_alloc_array(4, 4));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 4; ++i) p[i] = i * 7;
    p = static_cast<int*>(mem_realloc(p, 1000, 4));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p[i], i * 7);
    mem_free(p);
}

TEST(MemoryBlocks, EmptyTableIsNotLackOfMemory)
{
    void* p = mem_alloc_array(0, 8);
    EXPECT_NE(p, nullptr);
    mem_free(p);
}

// Byte counts that overflow 32 bits, and negative counts, are refused instead of wrapping
// into a small block the caller would then overrun.
TEST(MemoryBlocks, OverflowingOrNegativeSizesAreRefused)
{
    struct Case {
        int n, size;
    } cases[] = {{65536, 65536}, {INT_MAX, 8}, {-1, 8}, {8, -1}, {536870912, 8}};
    for (auto c : cases) {
        EXPECT_EQ(mem_alloc_array(c.n, c.size), nullptr) << c.n << " x " << c.size;
        void* old = mem_alloc_array(2, 8);
        EXPECT_EQ(mem_realloc(old, c.n, c.size), nullptr);
        mem_free(old);  // the old block stays valid after a refused resize
    }
    EXPECT_EQ(mem_alloc_2d(65536, 65536, 8), nullptr);
    EXPECT_EQ(mem_alloc_2d(0, 4, 8), nullptr);
    EXPECT_EQ(mem_alloc_2d(-3, 4, 8), nullptr);
    double data[4];
    EXPECT_EQ(mem_row_pointers(data, 65536, 65536, 8), nullptr);
}

// Line-aligned blocks start on a 64-byte boundary whatever the size, an empty one included, and
// refuse the sizes the plain blocks refuse.
TEST(MemoryBlocks, LineBlocksStartOnALine)
{
    for (int n : {0, 1, 3, 1000, 38916}) {
        for (int size : {1, 8, 124}) {
            void* p = mem_alloc_lines(n, size);
            ASSERT_NE(p, nullptr) << n << " x " << size;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u) << n << " x " << size;
            std::memset(p, 0x5a, static_cast<size_t>(n) * static_cast<size_t>(size));
            mem_free(p);
        }
    }
    EXPECT_EQ(mem_alloc_lines(65536, 65536), nullptr);
    EXPECT_EQ(mem_alloc_lines(-1, 8), nullptr);
}

// The kernel's flags of the mapping that holds address p ("hg": large pages asked for), or
// empty when no mapping of /proc/self/smaps holds it.
std::string mapping_flags(const void* p)
{
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    const auto at = reinterpret_cast<uintptr_t>(p);
    while (std::getline(smaps, line)) {
        unsigned long long from = 0, to = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> from >> dash >> to && dash == '-') {
            inside = at >= from && at < to;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line.substr(8) + " ";
        }
    }
    return "";
}

// A table of many megabytes is asked for on large pages, from the first whole large page
// inside it; its contents are what was written, and a small block is left alone.
TEST(MemoryBlocks, LargeTablesAskForLargePages)
{
    const int n = 48 << 20;
    auto* p = static_cast<unsigned char*>(mem_alloc_lines(n, 1));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0x5a, static_cast<size_t>(n));
    const size_t large = size_t{2} << 20;
    const unsigned char* inner = reinterpret_cast<const unsigned char*>(
        (reinterpret_cast<uintptr_t>(p) + large - 1) & ~(large - 1));
    const std::string flags = mapping_flags(inner + large);
    if (flags.empty() || !std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled"))
        GTEST_SKIP() << "no large pages or no /proc/self/smaps here";
    EXPECT_NE(flags.find(" hg "), std::string::npos) << flags;
    for (size_t i = 0; i < static_cast<size_t>(n); i += 4093) ASSERT_EQ(p[i], 0x5a) << i;
    mem_free(p);

    unwritten_vector<double> table(8 << 20);
    EXPECT_NE(mapping_flags(table.data() + (4 << 20)).find(" hg "), std::string::npos);

    void* q = mem_alloc_lines(1 << 20, 1);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(mapping_flags(static_cast<char*>(q) + 4096).find(" hg "), std::string::npos);
    mem_free(q);
}

TEST(RowPointerArrays, RowsAreContiguousWithColumnStride)
{
    void** one = mem_alloc_2d(1, 5, 8);
    ASSERT_NE(one, nullptr);
    mem_free_2d(one);

    auto** m = reinterpret_cast<double**>(mem_alloc_2d(3, 4, 8));
    ASSERT_NE(m, nullptr);
    for (int i = 1; i < 3; ++i) EXPECT_EQ(bytes(m[i]) - bytes(m[i - 1]), 32);
    for (int k = 0; k < 12; ++k) m[0][k] = k;  // whole matrix walked through row 0
    EXPECT_EQ(m[2][3], 11.0);
    EXPECT_EQ(m[1][0], 4.0);
    mem_free_2d(m);
}

TEST(RowPointerArrays, ViewOverCallerData)
{
    double data[6] = {1, 2, 3, 4, 5, 6};
    auto** v = reinterpret_cast<double**>(mem_row_pointers(data, 3, 2, 8));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v[0], data);
    EXPECT_EQ(v[2][1], 6.0);
    mem_free(v);  // pointer block only; data stays the caller's
    EXPECT_EQ(data[5], 6.0);
}

#if !VK_UNDER_ASAN
// Under an address-space limit the data block of a large array cannot be had while its pointer
// block still can: the helper must give back what it already took. Runs in a child process because of the limit.
TEST(MemoryFailures, NoBlockOfAFailedArrayRemains)
{
    auto body = [] {
        rlimit lim{};
        getrlimit(RLIMIT_AS, &lim);
        lim.rlim_cur = 512ull << 20;
        if (setrlimit(RLIMIT_AS, &lim) != 0) std::exit(0);  // no limit possible: nothing to test
        // The allocator sets up bookkeeping of its own on its first failed large request;
        // fail one request first so that only the helpers' blocks are counted.
        void* warm = std::malloc(size_t{2400} << 20);
        std::free(warm);
        const size_t before = mallinfo2().uordblks;
        // A pointer block of 8 kB and a data block of 2.4 GB: only the data block fails. (The
        // pointer block is above the size the allocator caches per thread, which would still
        // be counted as in use after being freed.)
        void** a = mem_alloc_2d(1000, 300000, 8);
        const size_t after = mallinfo2().uordblks;
        std::exit(a == nullptr && after == before ? 0 : 1);
    };
    EXPECT_EXIT(body(), ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
