/*
 * Sorts arrays in place by two independent methods. heap_sort_indices builds a heap with the
 * greatest element on top, then repeatedly swaps the top behind the shrinking heap and lets
 * sift_down repair it. shell_sort_tagged moves each position together with its tag.
 */
#include "numeric/sort.h"

namespace {

// Moves element `start` of the heap indices[0 .. end-1] down to its place.
void sift_down(sort_compare_fn compare, int16_t* indices, int start, int end)
{
    int16_t sifted = indices[start];
    int i = start;
    for (int child = 2 * i + 1; child < end; child = 2 * i + 1) {
        if (child + 1 < end && compare(indices[child], indices[child + 1]) < 0) ++child;
        if (!(compare(sifted, indices[child]) < 0)) break;
        indices[i] = indices[child];
        i = child;
    }
    indices[i] = sifted;
}

}  // namespace

void heap_sort_indices(sort_compare_fn compare, int16_t* indices, int n)
{
    if (n < 2) return;
    // Nodes from n / 2 on have no children, so building starts at the last parent.
    for (int l = n / 2 - 1; l >= 0; --l) sift_down(compare, indices, l, n);
    for (int end = n - 1; end >= 1; --end) {
        int16_t top = indices[0];
        indices[0] = indices[end];
        indices[end] = top;
        sift_down(compare, indices, 0, end);
    }
}

void shell_sort_tagged(int n, double* positions, int* tags)
{
    int h = 1;
    while (h <= n) h = 3 * h + 1;
    // The first division steps back to an increment within n: for n = 10, h grows to 13, then the
    // passes use 4 and 1, and 1 / 3 = 0 ends the loop.
    for (h /= 3; h >= 1; h /= 3)
        for (int i = h + 1; i <= n; i++) {
            const double v = positions[i];
            const int t = tags[i];
            int j = i;
            while (j > h && positions[j - h] > v) {
                positions[j] = positions[j - h];
                tags[j] = tags[j - h];
                j -= h;
            }
            positions[j] = v;
            tags[j] = t;
        }
}
