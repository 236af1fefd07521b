#include "numeric/memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

namespace {

// Byte count of n x size (x more) elements, or -1 when a factor is negative or the product
// does not fit the 32-bit unsigned range the callers' sizes are defined in.
long long byte_count(long long a, long long b, long long c = 1, long long d = 1)
{
    if (a < 0 || b < 0 || c < 0 || d < 0) return -1;
    constexpr long long limit = 0xFFFFFFFFLL;
    long long total = 1;
    for (long long f : {a, b, c, d}) {
        if (f != 0 && total > limit / f) return -1;
        total *= f;
    }
    return total;
}

// malloc of a checked byte count; a zero-byte request still yields a valid block, so that an
// empty table is never mistaken for lack of memory.
void* raw_alloc(long long bytes)
{
    if (bytes < 0) return nullptr;
    return std::malloc(bytes == 0 ? 1 : static_cast<size_t>(bytes));
}

void fill_row_pointers(void** rows_block, char* data, int rows, long long stride)
{
    rows_block[0] = data;
    for (int i = 1; i < rows; ++i) rows_block[i] = static_cast<char*>(rows_block[i - 1]) + stride;
}

}  // namespace

void* mem_alloc_array(int n, int size) { return raw_alloc(byte_count(n, size)); }

void mem_advise_large_pages(void* block, size_t bytes)
{
    constexpr size_t large = size_t{2} << 20;
    if (bytes < 4 * large) return;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(block) + large - 1) & ~(large - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(large - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

void* mem_alloc_lines(int n, int size)
{
    constexpr long long line = 64;
    const long long bytes = byte_count(n, size);
    if (bytes < 0) return nullptr;
    // aligned_alloc wants a whole number of lines.
    const long long rounded = std::max(line, (bytes + line - 1) / line * line);
    void* block = std::aligned_alloc(static_cast<size_t>(line), static_cast<size_t>(rounded));
    if (block) mem_advise_large_pages(block, static_cast<size_t>(rounded));
    return block;
}

void* mem_realloc(void* block, int n, int size)
{
    if (!block) return mem_alloc_array(n, size);
    long long bytes = byte_count(n, size);
    if (bytes < 0) return nullptr;
    return std::realloc(block, bytes == 0 ? 1 : static_cast<size_t>(bytes));
}

void mem_free(void* block) { std::free(block); }

void** mem_alloc_2d(int rows, int cols, int size)
{
    if (rows < 1) return nullptr;
    long long data_bytes = byte_count(rows, cols, size);
    long long ptr_bytes = byte_count(rows, static_cast<long long>(sizeof(void*)));
    if (data_bytes < 0 || ptr_bytes < 0) return nullptr;
    auto** rows_block = static_cast<void**>(raw_alloc(ptr_bytes));
    if (!rows_block) return nullptr;
    auto* data = static_cast<char*>(raw_alloc(data_bytes));
    if (!data) {
        std::free(rows_block);
        return nullptr;
    }
    // a grid of many megabytes is filled and swept by rows over the threads
    mem_advise_large_pages(data, static_cast<size_t>(data_bytes));
    fill_row_pointers(rows_block, data, rows, static_cast<long long>(cols) * size);
    return rows_block;
}

void mem_free_2d(void* rows_block)
{
    if (!rows_block) return;
    std::free(static_cast<void**>(rows_block)[0]);
    std::free(rows_block);
}

void** mem_row_pointers(void* data, int rows, int cols, int size)
{
    if (rows < 1 || byte_count(rows, cols, size) < 0) return nullptr;
    long long ptr_bytes = byte_count(rows, static_cast<long long>(sizeof(void*)));
    auto** rows_block = static_cast<void**>(raw_alloc(ptr_bytes));
    if (!rows_block) return nullptr;
    fill_row_pointers(rows_block, static_cast<char*>(data), rows,
                      static_cast<long long>(cols) * size);
    return rows_block;
}
