// Allocation helpers of the numerical library: plain blocks, row-pointer arrays (2-D),
// row-pointer views over caller-owned data and three-dimensional arrays.
//
// Counts and element sizes are 32-bit signed integers, counts first (outermost dimension
// first), the element size in bytes last. Memory handed out is not cleared. Every helper
// returns null when memory is short or when a count is negative or the byte count of any
// block would not fit in 32 bits; no partial array is ever returned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include "messages/runtime_tables.h"

// One uncleared block of n x size bytes, or null.
void* mem_alloc_array(int n, int size);

// One uncleared block of n x size bytes that starts on a cache line (64 bytes), or null; freed
// with mem_free. For tables that threads fill part by part: a part that starts on a line
// boundary shares no line with the part before it.
void* mem_alloc_lines(int n, int size);

// Asks that a block of many megabytes be backed by large pages (2 MiB) where the system gives
// them on request: a table that threads fill is then first touched in some hundred page faults
// rather than a hundred thousand. Only the whole large pages inside the block are marked;
// smaller blocks are left as they are. The contents do not change.
void mem_advise_large_pages(void* block, size_t bytes);

// Resizes block to n x size bytes, keeping its contents up to the smaller size. A null block is
// allocated as by mem_alloc_array. On failure null is returned and the old block stays valid.
void* mem_realloc(void* block, int n, int size);

// Frees a block of mem_alloc_array / mem_alloc_lines / mem_realloc / mem_row_pointers; null is
// ignored.
void mem_free(void* block);

// Row-pointer array: a block of `rows` pointers over one contiguous data block of
// rows x cols x size bytes; row i starts i x cols x size bytes after row 0. rows >= 1. A data
// block of many megabytes is asked for on large pages (mem_advise_large_pages).
void** mem_alloc_2d(int rows, int cols, int size);

// Frees an array of mem_alloc_2d: the data block (through row 0), then the pointer block.
// Takes any pointer type so that typed row arrays (double**, complex**) pass without a cast.
void mem_free_2d(void* rows_block);

// Row-pointer view over a caller-owned row-major block; only the pointer block is allocated
// (freed with mem_free). Null on failure, the caller's data untouched.
void** mem_row_pointers(void* data, int rows, int cols, int size);

// Runs body and gives its result, or msg_no_memory when an allocation inside it failed
// (std::bad_alloc): for code that sizes its work arrays from its arguments.
template <class F>
int with_memory_guard(F body)
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return msg_no_memory;
    }
}
