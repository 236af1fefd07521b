// Heap sort of 16-bit index arrays through a comparison callback, used to order records
// without moving them; Shell sort of tagged positions, used to sweep interval ends.
#pragma once

#include <cstdint>

// compare(a, b) < 0 means index a comes before index b.
using sort_compare_fn = int (*)(int16_t a, int16_t b);

// Sorts indices[0 .. n-1] in place, ascending by compare; n < 2 does nothing. Not stable.
void heap_sort_indices(sort_compare_fn compare, int16_t* indices, int n);

// Sorts positions[1 .. n] ascending, carrying tags[1 .. n] along (both 1-based: entry 0 is not
// touched): Shell sort with the increments 1, 4, 13, 40 ..., each pass an insertion sort that
// moves an entry only past strictly greater ones. Not stable across the passes.
void shell_sort_tagged(int n, double* positions, int* tags);
