// The row orderings of engine 2's tables: by manufacturing grade, or by the worst change an
// entry causes in any record, with a stable sort (equal keys keep ascending entry order) that
// keeps the x and y entries of a pair together, x first.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "numeric/interpolate.h"
#include "numeric/memory.h"
#include "tolerance/iq/iq_derivation.h"
#include "tolerance/iq/iq_engine1.h"
#include "tolerance/iq/iq_engine2.h"
#include "messages/runtime_tables.h"

namespace {

constexpr double tiny = 1e-40;
// Keys closer than this count as equal when entries are sorted and paired.
constexpr double same_key = 1e-10;

bool first_of_pair(int b)
{
    // Blocks b and b + 1 hold the two entries of one row, so the partner of entry e is e + rows:
    // with 10 rows, entry 83 (block 8, row 3) pairs with 93.
    return b == 8 || b == 10 || b == 13 || b == 15 || b == 17 || b == 19 || b == 22;
}
bool second_of_pair(int b) { return first_of_pair(b - 1); }

// Sifts element i down the heap [0, count) ordered by key(i) (largest at the root).
template <class Key, class Swap>
void sift_down(int i, int count, Key key, Swap swap)
{
    for (;;) {
        int largest = i;
        const int l = 2 * i + 1, r = 2 * i + 2;
        if (l < count && key(l) > key(largest)) largest = l;
        if (r < count && key(r) > key(largest)) largest = r;
        if (largest == i) return;
        swap(i, largest);
        i = largest;
    }
}

// Builds the heap from the last parent upwards, then moves the root behind the shrinking heap,
// which leaves the keys ascending. Equal keys may change places, so a caller needing a fixed order
// must restore it afterwards.
template <class Key, class Swap>
void heap_sort(int count, Key key, Swap swap)
{
    if (count < 2) return;
    for (int i = count / 2 - 1; i >= 0; i--) sift_down(i, count, key, swap);
    for (int end = count - 1; end > 0; end--) {
        swap(0, end);
        sift_down(0, end, key, swap);
    }
}

int first_record_of(int e)
{
    for (int r = 0; r < tol_iq2_stored.count; r++)
        if (tol_iq2_stored.records[r][e].present) return r;
    return -1;
}

}  // namespace

void tol_heap_sort(int count, int* list, double* keys, int* companion)
{
    heap_sort(
        count, [&](int i) { return keys[i]; },
        [&](int i, int j) {
            std::swap(keys[i], keys[j]);
            std::swap(list[i], list[j]);
            if (companion) std::swap(companion[i], companion[j]);
        });
}

// Orders by entry number instead of by key; tol_sort_entries uses it on runs of equal keys to undo
// the shuffling of the heap sort.
void tol_heap_sort_by_index(int count, int* list, double* keys, int* companion)
{
    heap_sort(
        count, [&](int i) { return static_cast<double>(list[i]); },
        [&](int i, int j) {
            std::swap(keys[i], keys[j]);
            std::swap(list[i], list[j]);
            if (companion) std::swap(companion[i], companion[j]);
        });
}

int tol_sort_entries(int count, int* list, double* keys, bool descending, int* companion,
                     bool pairs)
{
    if (count < 1) return 0;
    std::vector<int> l, c;
    std::vector<double> k;
    // The copies are allocated before anything is sorted, so a failure leaves the caller's arrays
    // as they were.
    try {
        l.resize(static_cast<size_t>(count));
        c.assign(static_cast<size_t>(count), 0);
        k.resize(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        return msg_no_memory;
    }
    tol_heap_sort(count, list, keys, companion);
    for (int i = 0; i < count; i++) {
        const int from = descending ? count - 1 - i : i;
        l[static_cast<size_t>(i)] = list[from];
        k[static_cast<size_t>(i)] = keys[from];
        if (companion) c[static_cast<size_t>(i)] = companion[from];
    }
    // A run takes in the keys within same_key of its first one, not of their neighbour, so slow
    // drifts cannot chain. Each run is put back into ascending entry order, also after a
    // descending reversal.
    for (int i = 0; i < count;) {
        int j = i + 1;
        while (j < count &&
               std::fabs(k[static_cast<size_t>(j)] - k[static_cast<size_t>(i)]) < same_key)
            j++;
        tol_heap_sort_by_index(j - i, l.data() + i, k.data() + i,
                               companion ? c.data() + i : nullptr);
        i = j;
    }
    const int n = std::max(tol_iq1.rows, 1);
    int out = 0;
    auto put = [&](size_t i) {
        list[out] = l[i];
        keys[out] = k[i];
        if (companion) companion[out] = c[i];
        out++;
    };
    // Writes the entries back, pulling the partner of a first-of-pair entry up directly behind it
    // when their keys tie. Keys 2, 2, 2 on entries 83, 84, 93 with 10 rows come out as 83, 93, 84.
    for (size_t i = 0; i < l.size(); i++) {
        const int b = l[i] / n;
        if (pairs && second_of_pair(b) && k[i] >= 1e40) continue;
        const double key = k[i];
        put(i);
        if (!pairs || !first_of_pair(b)) continue;
        for (size_t j = i + 1; j < l.size(); j++)
            if (l[j] == l[i] + n && std::fabs(k[j] - key) < same_key) {
                put(j);
                keys[out - 1] = key;
                // Marks the partner as written; the test for 1e40 above skips it when the loop
                // reaches it, so real keys must stay below that.
                k[j] = 2e40;
                break;
            }
    }
    return 0;
}

// Lists the entries that have a tolerance and appear in some record, with the grade 1 to 5 as key.
// Such keys tie often, so within a grade the order is by entry number with pairs joined. Returns
// the number listed, or the message of a failed sort.
int tol_iq2_order_by_grade(int* list, double* keys, bool scaled)
{
    const int total = tol_iq_blocks * tol_iq1.rows;
    const int n = std::max(tol_iq1.rows, 1);
    int count = 0;
    for (int e = 0; e < total; e++) {
        int block = 0;
        double t = 0.0;
        bool held = false;
        tol_iq2_entry_info(e, &block, &t, &held);
        const int r = first_record_of(e);
        if (std::fabs(t) <= tiny || r < 0) continue;
        if (scaled && !held) t = round_significant(tol_iq2_stored.records[r][e].extra_a * t, 4);
        // Tested again because the scale of the record can bring the tolerance to zero.
        if (std::fabs(t) <= tiny) continue;
        list[count] = e;
        keys[count] = tol_iq2_tolerance_grade(block, e % n, t);
        count++;
    }
    if (count >= 2)
        if (const int e = tol_sort_entries(count, list, keys, false, nullptr, true); e != 0)
            return e;
    return count;
}

int tol_iq2_order_by_change(double threshold, int* list, double* keys, int* worst_records,
                            bool all_records, int record)
{
    const int total = tol_iq_blocks * tol_iq1.rows;
    const bool mtf = tol_iq2_stored.form != 0;
    const int R = tol_iq2_stored.twin_offset;
    // An MTF change counts as a fall: the threshold below zero, the smallest change worst.
    if (mtf) threshold = -std::fabs(threshold);
    int count = 0;
    for (int e = 0; e < total; e++) {
        // Starting just beyond zero lets a change of exactly 0 qualify when the threshold is 0;
        // the strict comparison below keeps the first record among equal changes.
        double worst = mtf ? tiny : -tiny;
        int worst_record = -1;
        auto examine = [&](int r) {
            if (r < 0 || r >= tol_iq2_stored.count || !tol_iq2_stored.records[r][e].present) return;
            double plus = 0.0, minus = 0.0;
            tol_iq2_changes(r, e, &plus, &minus);
            const double w = mtf ? std::min(plus, minus) : std::max(plus, minus);
            if (mtf ? (w <= threshold && w < worst) : (w >= threshold && w > worst)) {
                worst = w;
                worst_record = r;
            }
        };
        if (all_records) {
            for (int r = 0; r < tol_iq2_stored.count; r++) examine(r);
        } else {
            examine(record);
            if (R > 0) examine(record + R);
        }
        if (worst_record < 0) continue;
        list[count] = e;
        keys[count] = worst;
        worst_records[count] = worst_record;
        count++;
    }
    // An RMS rise sorts largest first, an MTF fall most negative first; pairs are not joined, as
    // each entry ranks by its own change.
    if (count >= 2)
        if (const int e = tol_sort_entries(count, list, keys, !mtf, worst_records, false); e != 0)
            return e;
    // Callers get the first record of a twin pair: with an offset of 6, record 8 becomes 2.
    for (int k = 0; R > 0 && k < count; k++)
        if (worst_records[k] >= R) worst_records[k] -= R;
    return count;
}

// Falls back to the first record holding the entry when no change is for the worse, and gives -1
// when no record holds it. A twin is reported as its first record.
int tol_iq2_worst_record(int e)
{
    const bool mtf = tol_iq2_stored.form != 0;
    const int R = tol_iq2_stored.twin_offset;
    int found = -1, first = -1;
    double worst = 0.0;
    for (int r = 0; r < tol_iq2_stored.count; r++) {
        if (!tol_iq2_stored.records[r][e].present) continue;
        if (first < 0) first = r;
        double plus = 0.0, minus = 0.0;
        tol_iq2_changes(r, e, &plus, &minus);
        const double w = mtf ? std::min(plus, minus) : std::max(plus, minus);
        if (mtf ? w < worst : w > worst) {
            worst = w;
            found = r;
        }
    }
    const int r = found >= 0 ? found : first;
    return R > 0 && r >= R ? r - R : r;
}
