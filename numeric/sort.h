// Heap sort of 16-bit index arrays through a comparison callback, used to order records
// without moving them.
#pragma once

#include <cstdint>

// compare(a, b) < 0 means index a comes before index b.
using sort_compare_fn = int (*)(int16_t a, int16_t b);

// Sorts indices[0 .. n-1] in place, ascending by compare; n < 2 does nothing. Not stable.
void heap_sort_indices(sort_compare_fn compare, int16_t* indices, int n);
