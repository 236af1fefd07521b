#include "numeric/fft.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <utility>
#include <vector>

#include "numeric/thread_pool.h"

// The one-dimensional transform of every row and then of every column is the classic radix-2
// decimation in time: bit reversal, then stages of butterflies of span 2, 4, 8, ..., the
// twiddle of a stage advanced by the three-term recurrence from one sine pair per stage. The
// butterflies of one twiddle act on two complex numbers at once (a vector of four doubles):
// along a row, the butterflies of two neighbouring twiddle groups, each with its own twiddle;
// down the columns, neighbouring columns with the same twiddle. The first two stages, whose
// twiddles are 1 and the first of span 4, are one pass over each group of four elements. Every
// element is computed by the same operations in the same order whichever thread takes its row
// or its block of columns, so the result does not depend on the number of threads.

namespace {

typedef double v4 __attribute__((vector_size(4 * sizeof(double))));  // two complex numbers
typedef double v2 __attribute__((vector_size(2 * sizeof(double))));  // one

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VK_FFT_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define VK_FFT_CLONES
#endif
#define VK_FFT_INLINE inline __attribute__((always_inline))

template <class V>
VK_FFT_INLINE V load(const complex* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class V>
VK_FFT_INLINE void store(complex* p, V v)
{
    std::memcpy(p, &v, sizeof v);
}

// (re, im) of each complex number swapped.
template <class V>
VK_FFT_INLINE V swapped(V x)
{
    if constexpr (sizeof(V) == 4 * sizeof(double)) return __builtin_shufflevector(x, x, 1, 0, 3, 2);
    else return __builtin_shufflevector(x, x, 1, 0);
}

// The twiddle's lanes as the butterfly takes them: its real part in both lanes of a complex
// number, and its imaginary part negated in the real lane.
template <class V>
VK_FFT_INLINE V real_lanes(double a, double b)
{
    if constexpr (sizeof(V) == 4 * sizeof(double)) return V{a, a, b, b};
    else return V{a, a};
}
template <class V>
VK_FFT_INLINE V imaginary_lanes(double a, double b)
{
    if constexpr (sizeof(V) == 4 * sizeof(double)) return V{-a, a, -b, b};
    else return V{-a, a};
}

// One butterfly of twiddle w (each complex number of the vector its own, in the lanes above):
// t = w xj, xj = xi - t, xi = xi + t. The product has the scalar formulas' roundings: wr re +
// (-wi) im = wr re - wi im and wr im + wi re, each product rounded once, then one sum.
template <class V>
VK_FFT_INLINE void butterfly(V& xi, V& xj, V wr, V wi)
{
    const V t = wr * xj + wi * swapped(xj);
    xj = xi - t;
    xi = xi + t;
}

// The same with the twiddle 1: t = xj.
template <class V>
VK_FFT_INLINE void butterfly_one(V& xi, V& xj)
{
    const V t = xj;
    xj = xi - t;
    xi = xi + t;
}

// The per-stage step of span s: w_pi = sin(theta), w_pr = -2 sin^2(theta / 2) with
// theta = +-2 pi / s. The half angle pi / s is pi halved once per stage, so the sines are
// computed afresh for every stage and no twiddle table is kept.
struct stage_step {
    double wpr;
    double wpi;
    // the twiddle a quarter of the span along (the recurrence run span / 4 times from 1), where
    // a walk that joins two stages starts its third chain: found once per transform rather
    // than again for every row and block
    double quarter_r = 1.0;
    double quarter_i = 0.0;
};

// The twiddle of the next group: w <- w + (w w_pr - i-part), the recurrence of every stage.
VK_FFT_INLINE void advance(double& wr, double& wi, const stage_step& step)
{
    const double wt = wr;
    wr += wr * step.wpr - wi * step.wpi;
    wi += wi * step.wpr + wt * step.wpi;
}

int stage_steps(int length, int direction, stage_step* steps)
{
    int count = 0;
    double half = 0.5 * std::numbers::pi;  // theta / 2 for span 2
    for (int span = 2; span <= length; span <<= 1, half *= 0.5) {
        double sh = std::sin(half);
        double st = std::sin(2.0 * half);
        stage_step& step = steps[count++];
        step = {-2.0 * sh * sh, direction ? -st : st};
        for (int m = 0; m < span / 4; ++m) advance(step.quarter_r, step.quarter_i, step);
    }
    return count;
}

// The second twiddle of the span-4 stage (its first is 1).
VK_FFT_INLINE void span4_twiddle(const stage_step& step, double& wr, double& wi)
{
    wr = 1.0;
    wi = 0.0;
    advance(wr, wi, step);
}

// The exchanges of the bit-reversal permutation of a row of 2^bits elements, bits up to
// pair_table_bits: the index pairs (i, j), j the reverse of i and j > i, of every such length,
// made once on first use. A row then makes its exchanges straight from the list, with no test
// of each index (a branch that would be mispredicted about every other time).
constexpr int pair_table_bits = 13;
struct index_pair {
    uint16_t i, j;
};
struct reversal_pairs {
    std::vector<index_pair> pairs;
    size_t first[pair_table_bits + 2] = {};  // the pairs of 2^bits start at first[bits]
};

const reversal_pairs& reversal_pair_table()
{
    static const reversal_pairs table = [] {
        reversal_pairs t;
        for (int bits = 0; bits <= pair_table_bits; ++bits) {
            t.first[bits] = t.pairs.size();
            const unsigned n = 1u << bits;
            for (unsigned i = 0, j = 0; i < n; ++i) {
                if (j > i) t.pairs.push_back({static_cast<uint16_t>(i), static_cast<uint16_t>(j)});
                if (i + 1 < n) j ^= n - (n >> (__builtin_ctz(i + 1) + 1));
            }
        }
        t.first[pair_table_bits + 1] = t.pairs.size();
        return t;
    }();
    return table;
}

// The bit-reversal permutation of n elements of stride 1 (n at least 4), fetching the next
// row (when given) into the cache as it goes. Beyond the table the reversed index is carried
// along as a counter: going from i to i + 1 flips the low bits of i up to its lowest zero,
// t + 1 bits with t the trailing ones of i, so the reversed index flips its top t + 1 bits,
// the mask n - n / 2^(t + 1).
VK_FFT_INLINE void reverse_bits(complex* x, int n, const complex* next)
{
    const int bits = __builtin_ctz(static_cast<unsigned>(n));
    if (bits <= pair_table_bits) {
        // about half as many pairs as elements: a line of the next row fetched every other pair
        const reversal_pairs& table = reversal_pair_table();
        const index_pair* p = table.pairs.data() + table.first[bits];
        const index_pair* const end = table.pairs.data() + table.first[bits + 1];
        const complex* fetch = next;
        const complex* const fetch_end = next ? next + n : nullptr;
        for (int k = 0; p != end; ++p, ++k) {
            if (fetch && (k & 1) == 0 && fetch < fetch_end) {
                __builtin_prefetch(fetch, 1);
                fetch += 4;
            }
            const v2 a = load<v2>(x + p->i);
            store(x + p->i, load<v2>(x + p->j));
            store(x + p->j, a);
        }
        for (; fetch && fetch < fetch_end; fetch += 4) __builtin_prefetch(fetch, 1);
        return;
    }
    if (next)
        for (int i = 0; i < n; i += 4) __builtin_prefetch(next + i, 1);
    unsigned j = 0;
    const unsigned count = static_cast<unsigned>(n);
    for (unsigned i = 0; i + 1 < count; ++i) {
        if (j > i) std::swap(x[i], x[j]);
        j ^= count - (count >> (__builtin_ctz(i + 1) + 1));
    }
}

// The stages of span 2 and 4 on the four elements x[0 .. 3], two complex numbers a vector.
// Span 2 joins x0 with x1 and x2 with x3, both with the twiddle 1: the pairs are regrouped
// into (x0, x2) and (x1, x3) so that one sum and one difference make both butterflies. Span 4
// joins y0 with y2 by the twiddle 1 and y1 with y3 by w1: the product is formed in both lanes
// and the lane of y2 takes y2 itself, so that it is t = xj exactly, as the butterfly of
// twiddle 1 has it.
// The same from even = (x0, x2) and odd = (x1, x3), the result stored at y[0 .. 3].
VK_FFT_INLINE void first_stages(v4 even, v4 odd, v4 w1r, v4 w1i, complex* y)
{
    const v4 sum = even + odd, difference = even - odd;                 // y0, y2 and y1, y3
    const v4 a = __builtin_shufflevector(sum, difference, 0, 1, 4, 5);  // y0, y1
    const v4 b = __builtin_shufflevector(sum, difference, 2, 3, 6, 7);  // y2, y3
    const v4 product = w1r * b + w1i * swapped(b);
    const v4 t = __builtin_shufflevector(b, product, 0, 1, 6, 7);
    store(y, a + t);
    store(y + 2, a - t);
}

VK_FFT_INLINE void first_stages(complex* x, v4 w1r, v4 w1i)
{
    const v4 p = load<v4>(x), q = load<v4>(x + 2);
    first_stages(__builtin_shufflevector(p, q, 0, 1, 4, 5),  // x0, x2
                 __builtin_shufflevector(p, q, 2, 3, 6, 7),  // x1, x3
                 w1r, w1i, x);
}

// The bit reversal of row x (n elements, at least 8) and the stages of span 2 and 4 in one walk
// that writes the result to y, another array, fetching the next row (when given) meanwhile.
// Group g of the reversed row, y[4g .. 4g + 3], is x[r], x[r + n/2], x[r + n/4], x[r + 3n/4]
// with r the reverse of g in the bits below n/4; for g < n/8, r is even and group g + n/8 takes
// x[r + 1], ... in the same places, so that the two groups load the neighbours in each quarter
// of the row together. The reverse of g is carried along as a counter (see reverse_bits).
VK_FFT_INLINE void reverse_first_stages(const complex* x, complex* y, int n, v4 w1r, v4 w1i,
                                        const complex* next)
{
    const unsigned quarter = static_cast<unsigned>(n) / 4, eighth = quarter / 2;
    unsigned r = 0;
    for (unsigned g = 0; g < eighth; ++g) {
        if (next) {  // eight elements a group pair: the next row fetched as the walk goes
            __builtin_prefetch(next + 8 * g, 1);
            __builtin_prefetch(next + 8 * g + 4, 1);
        }
        const v4 a = load<v4>(x + r), b = load<v4>(x + r + quarter),
                 c = load<v4>(x + r + 2 * quarter), d = load<v4>(x + r + 3 * quarter);
        first_stages(__builtin_shufflevector(a, b, 0, 1, 4, 5),
                     __builtin_shufflevector(c, d, 0, 1, 4, 5), w1r, w1i, y + 4 * g);
        first_stages(__builtin_shufflevector(a, b, 2, 3, 6, 7),
                     __builtin_shufflevector(c, d, 2, 3, 6, 7), w1r, w1i, y + 4 * (g + eighth));
        r ^= quarter - (quarter >> (__builtin_ctz(g + 1) + 1));
    }
}

// The pair of twiddles of groups m and m + 1, the lanes of one vector, and the chain moved on
// to group m + 2.
struct twiddle_pair {
    double r = 1.0, i = 0.0;
    VK_FFT_INLINE void next(const stage_step& step, v4& vr, v4& vi)
    {
        const double ar = r, ai = i;
        advance(r, i, step);
        vr = real_lanes<v4>(ar, r);
        vi = imaginary_lanes<v4>(ai, i);
        advance(r, i, step);
    }
};

// The rows that one walk takes side by side: a short row's later stages are paced by the
// chains of dependent products that advance its twiddles, not by its butterflies, so each
// twiddle is made once for a few rows (as the column pass makes one for many columns). Each
// row's butterflies see exactly the inputs and twiddles that a row alone would give them.
constexpr int max_rows_together = 4;
// The elements of a leaf of a long row: 16 KiB, half the first-level cache.
constexpr int row_leaf = 1024;
struct row_set {
    complex* row[max_rows_together];
    int count = 0;
};

// The stage of span `span` on rows of n elements: groups m and m + 1 side by side, each with
// its own twiddle. The results go to the rows of `out` (the same rows, or as many others).
VK_FFT_INLINE void row_stage(const row_set& rows, int n, int span, const stage_step& step,
                             const row_set& out)
{
    const int half = span >> 1;
    twiddle_pair w;
    for (int m = 0; m < half; m += 2) {
        v4 vr, vi;
        w.next(step, vr, vi);
        for (int k = 0; k < rows.count; ++k) {
            const complex* const x = rows.row[k];
            complex* const y = out.row[k];
            for (int i = m; i < n; i += span) {
                v4 xi = load<v4>(x + i), xj = load<v4>(x + i + half);
                butterfly(xi, xj, vr, vi);
                store(y + i, xi);
                store(y + i + half, xj);
            }
        }
    }
}

// The stages of span `span` / 2 (index `stage` - 1) and `span` (index `stage`) in one walk
// over the rows (span at least 16), as column_block::join_two takes them: elements a, b = a +
// q, c = a + 2q, d = a + 3q (q = span / 4) of group m, two groups side by side; the results go
// to the rows of `out`.
VK_FFT_INLINE void row_stages_two(const row_set& rows, int n, int span, const stage_step* steps,
                                  int stage, const row_set& out)
{
    const int q = span >> 2;
    const stage_step &first = steps[stage - 1], &second = steps[stage];
    twiddle_pair a, b, c{second.quarter_r, second.quarter_i};
    for (int m = 0; m < q; m += 2) {
        v4 avr, avi, bvr, bvi, cvr, cvi;
        a.next(first, avr, avi);
        b.next(second, bvr, bvi);
        c.next(second, cvr, cvi);
        for (int k = 0; k < rows.count; ++k) {
            const complex* const x = rows.row[k];
            complex* const y = out.row[k];
            for (int i = m; i < n; i += span) {
                v4 xa = load<v4>(x + i), xb = load<v4>(x + i + q), xc = load<v4>(x + i + 2 * q),
                   xd = load<v4>(x + i + 3 * q);
                butterfly(xa, xb, avr, avi);
                butterfly(xc, xd, avr, avi);
                butterfly(xa, xc, bvr, bvi);
                butterfly(xb, xd, cvr, cvi);
                store(y + i, xa);
                store(y + i + q, xb);
                store(y + i + 2 * q, xc);
                store(y + i + 3 * q, xd);
            }
        }
    }
}

// Rows of n elements (n a power of two). The row after the last (when given) is fetched into
// the cache meanwhile, each row's bit reversal fetching the row after it, so that the
// exchanges, which jump about in a row, find it there.
//
// `out`, when given (only for rows of 8 to row_leaf / 2 elements), names for each row the row
// of the array that takes its transform; every row of `out` is among `rows`.
VK_FFT_CLONES void fft_rows(const row_set& rows, int n, const stage_step* steps,
                            const complex* next, const row_set* out = nullptr)
{
    if (n < 2) return;
    if (n == 2) {  // the reversal of two elements leaves them in place
        for (int k = 0; k < rows.count; ++k) {
            complex* const x = rows.row[k];
            v2 a0 = load<v2>(x), a1 = load<v2>(x + 1);
            butterfly_one(a0, a1);
            store(x, a0);
            store(x + 1, a1);
        }
        return;
    }
    double w1r, w1i;
    span4_twiddle(steps[1], w1r, w1i);
    const v4 w1r4 = real_lanes<v4>(w1r, w1r), w1i4 = imaginary_lanes<v4>(w1i, w1i);
    if (n >= 8 && n * rows.count <= row_leaf) {
        // The rows side by side fit a leaf: their reversal and first stages go from each row
        // into a buffer, where the later stages run, the last of them writing back to the row
        // (or to its row of `out`).
        complex buffer[row_leaf];
        row_set work;
        work.count = rows.count;
        for (int k = 0; k < rows.count; ++k) {
            work.row[k] = buffer + k * n;
            reverse_first_stages(rows.row[k], work.row[k], n, w1r4, w1i4,
                                 k + 1 < rows.count ? rows.row[k + 1] : next);
        }
        const row_set& last = out ? *out : rows;
        int stage = 2, span = 8;
        for (; 2 * span <= n; stage += 2, span <<= 2)
            row_stages_two(work, n, 2 * span, steps, stage + 1, 2 * span == n ? last : work);
        if (span <= n) row_stage(work, n, span, steps[stage], last);
        return;
    }
    for (int k = 0; k < rows.count; ++k) {
        complex* const x = rows.row[k];
        reverse_bits(x, n, k + 1 < rows.count ? rows.row[k + 1] : next);
        for (int i = 0; i < n; i += 4) first_stages(x + i, w1r4, w1i4);
    }
    // The later stages two at a time (as the column pass joins them), then the last alone:
    // first those within each leaf of a long row, one leaf after another while it stays in
    // the first-level cache, then the stages that join the leaves over the whole row. Every
    // butterfly sees the inputs, and each group the twiddle, that the stages in turn give it.
    const int leaf = std::min(n, row_leaf);
    for (int b = 0; b < n; b += leaf) {
        row_set part = rows;
        for (int k = 0; k < part.count; ++k) part.row[k] += b;
        int stage = 2, span = 8;
        for (; 2 * span <= leaf; stage += 2, span <<= 2)
            row_stages_two(part, leaf, 2 * span, steps, stage + 1, part);
        if (span <= leaf) row_stage(part, leaf, span, steps[stage], part);
    }
    int stage = __builtin_ctz(static_cast<unsigned>(leaf)), span = 2 * leaf;
    for (; 2 * span <= n; stage += 2, span <<= 2)
        row_stages_two(rows, n, 2 * span, steps, stage + 1, rows);
    if (span <= n) row_stage(rows, n, span, steps[stage], rows);
}

// The column pass on columns [c0, c0 + w) of the nr x nc array (length nr, stride nc), w a
// multiple of the vector's complex numbers: every butterfly runs across the block's columns
// with one twiddle. The stages are taken depth first: the rows of each half are transformed
// through all their stages before the stage that joins the halves, so that a block of a few
// rows goes through its first stages while it stays in the cache; every butterfly still sees
// exactly the inputs, and each group exactly the twiddle, of the stage-by-stage order.
template <class V>
struct column_block {
    static constexpr int per = sizeof(V) / sizeof(complex);
    complex* x;
    int nc, c0, w;
    const stage_step* steps;
    int leaf;  // rows of a part whose first stages run one after another (a power of two)

    VK_FFT_INLINE complex* at(int r) const { return x + static_cast<size_t>(r) * nc + c0; }

    // The bit reversal: the block's parts of whole rows exchanged.
    VK_FFT_INLINE void reverse(int nr) const
    {
        for (int i = 0, j = 0; i < nr; ++i) {
            if (j > i) {
                complex* a = at(i);
                complex* b = at(j);
                for (int c = 0; c < w; c += per) {
                    const V t = load<V>(a + c);
                    store(a + c, load<V>(b + c));
                    store(b + c, t);
                }
            }
            int bit = nr >> 1;
            while (bit >= 1 && (j & bit)) {
                j ^= bit;
                bit >>= 1;
            }
            j |= bit;
        }
    }

    // The stage of span `span` (its index `stage`) on rows [r0, r0 + span): group m joins rows
    // r0 + m and r0 + m + span / 2 with the m-th twiddle of the stage.
    VK_FFT_INLINE void join(int r0, int span, int stage) const
    {
        const int half = span >> 1;
        double wr = 1.0, wi = 0.0;
        for (int m = 0; m < half; ++m) {
            const V vr = real_lanes<V>(wr, wr), vi = imaginary_lanes<V>(wi, wi);
            complex* pi = at(r0 + m);
            complex* pj = at(r0 + m + half);
            for (int c = 0; c < w; c += per) {
                V xi = load<V>(pi + c), xj = load<V>(pj + c);
                butterfly(xi, xj, vr, vi);
                store(pi + c, xi);
                store(pj + c, xj);
            }
            advance(wr, wi, steps[stage]);
        }
    }

    // The stages of span 2 and 4 on rows [r0, r0 + n), n a multiple of 4.
    VK_FFT_INLINE void first_stages(int r0, int n) const
    {
        double w1r, w1i;
        span4_twiddle(steps[1], w1r, w1i);
        const V vr = real_lanes<V>(w1r, w1r), vi = imaginary_lanes<V>(w1i, w1i);
        for (int r = r0; r < r0 + n; r += 4) {
            complex *p0 = at(r), *p1 = at(r + 1), *p2 = at(r + 2), *p3 = at(r + 3);
            for (int c = 0; c < w; c += per) {
                V a0 = load<V>(p0 + c), a1 = load<V>(p1 + c), a2 = load<V>(p2 + c),
                  a3 = load<V>(p3 + c);
                butterfly_one(a0, a1);
                butterfly_one(a2, a3);
                butterfly_one(a0, a2);
                butterfly(a1, a3, vr, vi);
                store(p0 + c, a0);
                store(p1 + c, a1);
                store(p2 + c, a2);
                store(p3 + c, a3);
            }
        }
    }

    // The stage of span `span` / 2 (index `stage` - 1) on both halves of rows [r0, r0 + span)
    // and then the stage of span `span` (index `stage`), in one walk over the rows, four at a
    // time: rows a, b = a + q, c = a + 2q, d = a + 3q (q = span / 4) of group m are joined a
    // with b and c with d by the m-th twiddle of the first stage, then a with c by the m-th and
    // b with d by the (m + q)-th of the second. Each butterfly sees the inputs, and each group
    // the twiddle, that the two stages one after the other give it.
    VK_FFT_INLINE void join_two(int r0, int span, int stage) const
    {
        const int q = span >> 2;
        const stage_step &first = steps[stage - 1], &second = steps[stage];
        double ar = 1.0, ai = 0.0, br = 1.0, bi = 0.0, cr = second.quarter_r, ci = second.quarter_i;
        for (int m = 0; m < q; ++m) {
            const V avr = real_lanes<V>(ar, ar), avi = imaginary_lanes<V>(ai, ai);
            const V bvr = real_lanes<V>(br, br), bvi = imaginary_lanes<V>(bi, bi);
            const V cvr = real_lanes<V>(cr, cr), cvi = imaginary_lanes<V>(ci, ci);
            complex *pa = at(r0 + m), *pb = at(r0 + m + q), *pc = at(r0 + m + 2 * q),
                    *pd = at(r0 + m + 3 * q);
            for (int c = 0; c < w; c += per) {
                V xa = load<V>(pa + c), xb = load<V>(pb + c), xc = load<V>(pc + c),
                  xd = load<V>(pd + c);
                butterfly(xa, xb, avr, avi);
                butterfly(xc, xd, avr, avi);
                butterfly(xa, xc, bvr, bvi);
                butterfly(xb, xd, cvr, cvi);
                store(pa + c, xa);
                store(pb + c, xb);
                store(pc + c, xc);
                store(pd + c, xd);
            }
            advance(ar, ai, first);
            advance(br, bi, second);
            advance(cr, ci, second);
        }
    }

    // The stages of span 8 .. n on rows [r0, r0 + n) (stage index of span 8: 2), two at a time.
    VK_FFT_INLINE void later_stages(int r0, int n, int last_stage) const
    {
        int stage = 2, span = 8;
        for (; stage + 1 <= last_stage; stage += 2, span <<= 2)
            for (int r = r0; r < r0 + n; r += 2 * span) join_two(r, 2 * span, stage + 1);
        if (stage == last_stage)
            for (int r = r0; r < r0 + n; r += span) join(r, span, stage);
    }

    // Every stage on all nr rows (nr a power of two of at least 4), depth first: parts of
    // `leaf` rows through their first stages, each followed by the joins that it completes,
    // two stages at a time where the two are due together.
    // A stage taken alone walks its rows once for one stage: where the parts' stages and those
    // above them are both odd in number, parts of half the size make both even, so that every
    // stage goes two at a time and none walks all nr rows alone.
    VK_FFT_INLINE void transform(int nr) const
    {
        int part = std::min(nr, leaf);
        int part_stages = 0;  // the stage index of span `part`
        while ((2 << part_stages) < part) ++part_stages;
        int upper = 0;  // the stages above the parts
        while ((part << upper) < nr) ++upper;
        if (part >= 8 && (part_stages - 1) % 2 == 1 && upper % 2 == 1) {
            part /= 2;
            --part_stages;
            ++upper;
        }
        const int parts = nr / part;
        for (int k = 0; k < parts; ++k) {
            const int r0 = k * part;
            first_stages(r0, part);
            later_stages(r0, part, part_stages);
            const int done = k + 1;
            int size = part, stage = part_stages, level = 0;
            while (level + 2 <= upper && done % (4 * size / part) == 0) {
                size *= 4;
                stage += 2;
                level += 2;
                join_two(r0 + part - size, size, stage);
            }
            if (level + 1 == upper && done == parts) join(0, nr, stage + 1);
        }
    }

    // `reversed`: the rows are in bit-reversed order already.
    VK_FFT_INLINE void run(int nr, double scale, bool reversed) const
    {
        if (nr >= 2 && !reversed) reverse(nr);
        if (nr == 2) {
            for (int c = 0; c < w; c += per) {
                V a0 = load<V>(at(0) + c), a1 = load<V>(at(1) + c);
                butterfly_one(a0, a1);
                store(at(0) + c, a0);
                store(at(1) + c, a1);
            }
        } else if (nr >= 4) {
            transform(nr);
        }
        if (scale != 1.0) {
            const V s = V{} + scale;
            for (int r = 0; r < nr; ++r)
                for (int c = 0; c < w; c += per) store(at(r) + c, load<V>(at(r) + c) * s);
        }
    }
};

// Rows of a leaf part of a block w columns wide: about 256 KiB, half the second-level cache.
int leaf_rows(int w)
{
    int rows = 4;
    while (static_cast<size_t>(rows) * 2 * w * sizeof(complex) <= (256u << 10)) rows *= 2;
    return rows;
}

VK_FFT_CLONES void fft_columns_wide(complex* x, int nr, int nc, int c0, int w,
                                    const stage_step* steps, double scale, bool reversed)
{
    column_block<v4>{x, nc, c0, w, steps, leaf_rows(w)}.run(nr, scale, reversed);
}

VK_FFT_CLONES void fft_columns_narrow(complex* x, int nr, int nc, int c0, int w,
                                      const stage_step* steps, double scale, bool reversed)
{
    column_block<v2>{x, nc, c0, w, steps, leaf_rows(w)}.run(nr, scale, reversed);
}

// i with its low `bits` bits in reverse order.
int reversed_index(int i, int bits)
{
    int r = 0;
    for (int b = 0; b < bits; ++b, i >>= 1) r = (r << 1) | (i & 1);
    return r;
}

bool power_of_two(int n) { return n >= 1 && (n & (n - 1)) == 0; }

// The column pass takes blocks of whole columns, as wide as leaves two blocks per thread and
// at least 32 columns (eight cache lines of each row): the parts of a row that a block walks
// down then lie far enough apart in the cache's sets that a part of many rows stays there.
// Each column is computed alike in any block, so the width may follow the thread count.
int column_block_width(int nc, int threads)
{
    int w = nc;
    while (w > 32 && w / 2 >= 32 && nc / w < 2 * threads) w /= 2;
    return w;
}

// True when every bit of the n elements is zero (every part +0.0). The transform of such a row
// is that row again, to the bit, so it is passed by: a pupil function fills only the middle of
// its array.
bool all_zero_bits(const complex* x, int n)
{
    const auto* words = reinterpret_cast<const unsigned char*>(x);
    const size_t bytes = static_cast<size_t>(n) * sizeof(complex);
    for (size_t i = 0; i < bytes; i += 64) {
        uint64_t any = 0, part[8];
        const size_t take = std::min<size_t>(64, bytes - i);
        std::memcpy(part, words + i, take);
        for (size_t k = 0; k < take / 8; ++k) any |= part[k];
        if (any != 0) return false;
    }
    return true;
}

// Below this many elements the transform stays on the calling thread: waking the workers
// would cost more than it saves.
constexpr size_t parallel_elements = 32768;

}  // namespace

int fft_2d(const complex* source, complex* destination, int nr, int nc, int direction, int threads,
           int (*stop)())
{
    // The bit reversal of any other length would index past the array: such a call is
    // refused and leaves both arrays as they are.
    if (!power_of_two(nr) || !power_of_two(nc)) return 0;
    const size_t count = static_cast<size_t>(nr) * static_cast<size_t>(nc);
    if (source != destination) std::memmove(destination, source, count * sizeof(complex));
    complex* x = destination;
    if (count < parallel_elements) threads = 1;

    stage_step row_steps[32], column_steps[32];
    stage_steps(nc, direction, row_steps);
    stage_steps(nr, direction, column_steps);
    // the workers stay ready from the rows to the columns
    pool_series_scope series;
    // a few rows to a task, so that a task is not shorter than the hand-out of it; with a stop
    // function the rows go in about eight passes (of at least 64 rows) and the column blocks in
    // groups of at least two a thread, the stop asked between them, so that a thread that
    // finishes early takes work from another within each pass (the work of each row and block
    // is the same either way)
    const int rows_per_task = std::max(1, 2048 / nc);
    // rows side by side while they take at most 16 KiB, half the first-level cache
    const int rows_together = std::clamp(1024 / nc, 1, max_rows_together);
    // Rows of 8 to 512 elements (two of them fit a leaf) store each transform in the row of the
    // reversed index, which makes the column pass's bit reversal as they go.
    const bool rows_reversed = nc >= 8 && 2 * nc <= row_leaf && nr >= 4;
    const int row_bits = __builtin_ctz(static_cast<unsigned>(nr));
    const int rows_per_pass = stop ? std::min(nr, std::max({64, nr / 8, rows_per_task})) : nr;
    for (int pass = 0; pass < nr; pass += rows_per_pass) {
        if (stop)
            if (const int r = stop(); r != 0) return r;
        const int pass_rows = std::min(rows_per_pass, nr - pass);
        parallel_for((pass_rows + rows_per_task - 1) / rows_per_task, threads, [&](int task) {
            const int first = pass + task * rows_per_task,
                      last = std::min(pass + pass_rows, first + rows_per_task);
            if (rows_reversed) {
                // row i and row j, its reverse, side by side, each transform stored in the
                // other's place: the task that holds the lesser of the two takes both, and a
                // pair both of whose rows are all zero stays as it is
                for (int i = first; i < last;) {
                    row_set rows, out;
                    for (; i < last && rows.count + 2 <= rows_together; ++i) {
                        const int j = reversed_index(i, row_bits);
                        if (j < i) continue;
                        complex* const a = x + static_cast<size_t>(i) * nc;
                        complex* const b = x + static_cast<size_t>(j) * nc;
                        if (all_zero_bits(a, nc) && (j == i || all_zero_bits(b, nc))) continue;
                        rows.row[rows.count] = a;
                        out.row[rows.count++] = b;
                        if (j == i) continue;
                        rows.row[rows.count] = b;
                        out.row[rows.count++] = a;
                    }
                    out.count = rows.count;
                    int k = i;  // the first row of the next pair, fetched meanwhile
                    while (k < nr && reversed_index(k, row_bits) < k) ++k;
                    if (rows.count > 0)
                        fft_rows(rows, nc, row_steps,
                                 k < nr ? x + static_cast<size_t>(k) * nc : nullptr, &out);
                }
                return;
            }
            for (int r = first; r < last;) {
                // up to rows_together rows that are not all zero, side by side
                row_set rows;
                for (; r < last && rows.count < rows_together; ++r) {
                    complex* row = x + static_cast<size_t>(r) * nc;
                    if (!all_zero_bits(row, nc)) rows.row[rows.count++] = row;
                }
                if (rows.count > 0)
                    fft_rows(rows, nc, row_steps,
                             r < nr ? x + static_cast<size_t>(r) * nc : nullptr);
            }
        });
    }
    const double scale = direction ? 1.0 / static_cast<double>(count) : 1.0;
    const int block = std::min(nc, column_block_width(nc, threads));
    const int blocks = nc / block;
    const int blocks_per_group = stop ? std::max(2 * std::max(1, threads), blocks / 8) : blocks;
    for (int group = 0; group < blocks; group += blocks_per_group) {
        if (stop)
            if (const int r = stop(); r != 0) return r;
        const int group_blocks = std::min(blocks_per_group, blocks - group);
        parallel_for(group_blocks, threads, [&](int b) {
            const int c0 = (group + b) * block;
            if (block >= 2)
                fft_columns_wide(x, nr, nc, c0, block, column_steps, scale, rows_reversed);
            else fft_columns_narrow(x, nr, nc, c0, block, column_steps, scale, rows_reversed);
        });
    }
    return 0;
}
