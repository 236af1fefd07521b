#include "analysis/band_limited_energy.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <memory>
#include <mutex>

#include "numeric/complex.h"
#include "numeric/fft.h"
#include "numeric/memory.h"
#include "numeric/thread_pool.h"
#include "raytrace/batch_trace.h"
#include "messages/runtime_tables.h"

namespace {

constexpr double pi = 3.14159265358979323846;

int power_of_two_at_least(int n)
{
    int m = 1;
    while (m < n) m *= 2;
    return m;
}

// J0 and J1 from a table of nodes 1/32 apart by cubic Hermite interpolation (error below 3e-9:
// h^4 / 384 with derivatives of at most 1), far faster than the library's functions, which a
// curve of 41 radii over a few hundred frequency radii would call 20000 times. The table is
// built in chunks on first use, each once (the chunks a call needs over the pool: the nodes
// of each are the same whichever thread makes them), and never moves.
class bessel_table {
public:
    static constexpr double h = 1.0 / 32;
    static constexpr int chunk = 2048;      // intervals per chunk: 64 units of the argument
    static constexpr int max_chunks = 256;  // up to 16384; beyond, the library's functions
    // Makes the chunks up to z (at most the table's end) ready.
    void prepare(double z)
    {
        const int last = std::min(int(z / (h * chunk)), max_chunks - 1);
        const int ready = ready_.load(std::memory_order_acquire);
        if (last < ready) return;
        const int missing = last + 1 - ready;
        parallel_for(missing, missing >= 2 ? trace_thread_count() : 1, [&](int k) {
            const int c = ready + k;
            std::call_once(made_[std::size_t(c)], [this, c] { build(c); });
        });
        // the chunks below last + 1 are made; a call beside this one may have made more
        int seen = ready;
        while (seen < last + 1 &&
               !ready_.compare_exchange_weak(seen, last + 1, std::memory_order_acq_rel)) {
        }
    }
    // J0(z) and J1(z) for 0 <= z, with the chunk of z prepared; J0 only when asked for.
    template <bool with_j0 = true>
    void at(double z, double* j0, double* j1) const
    {
        const double t = z / h;
        const int i = int(t);
        const int c = i / chunk;
        if (c >= max_chunks) {
            if constexpr (with_j0) *j0 = ::j0(z);
            *j1 = ::j1(z);
            return;
        }
        const node& a = chunks_[std::size_t(c)]->nodes[std::size_t(i % chunk)];
        const node& b = chunks_[std::size_t(c)]->nodes[std::size_t(i % chunk) + 1];
        const double u = t - i, v = 1 - u;
        // the Hermite basis on the interval (the derivatives scaled by its length)
        const double h00 = v * v * (1 + 2 * u), h01 = u * u * (1 + 2 * v), h10 = u * v * v,
                     h11 = -u * u * v;
        if constexpr (with_j0)
            *j0 = h00 * a.j0 + h01 * b.j0 - h * (h10 * a.j1 + h11 * b.j1);  // J0' = -J1
        *j1 = h00 * a.j1 + h01 * b.j1 + h * (h10 * a.dj1 + h11 * b.dj1);
    }

private:
    struct node {
        double j0, j1, dj1;  // dj1 = J1' = J0 - J1 / z (1/2 at 0)
    };
    struct chunk_nodes {
        std::array<node, chunk + 1> nodes;
    };
    void build(int c)
    {
        auto made = std::make_unique<chunk_nodes>();
        for (int k = 0; k <= chunk; ++k) {
            const double z = (double(c) * chunk + k) * h;
            node& n = made->nodes[std::size_t(k)];
            n.j0 = ::j0(z);
            n.j1 = ::j1(z);
            n.dj1 = z > 0 ? n.j0 - n.j1 / z : 0.5;
        }
        chunks_[std::size_t(c)] = std::move(made);
    }
    std::array<std::once_flag, max_chunks> made_;
    std::atomic<int> ready_{0};  // the chunks below it are made
    std::array<std::unique_ptr<chunk_nodes>, max_chunks> chunks_;
};

bessel_table& bessel()
{
    static bessel_table table;
    return table;
}

// The signed frequency of FFT index i: 0 .. M/2 - 1, then -M/2 .. -1.
int signed_frequency(int i, int M) { return i < M / 2 ? i : i - M; }

// exp(i a) times (-1)^k: the shift of a frequency k, with the half-period offset of the grid
// centre from index 0.
complex shift_factor(int k, double a)
{
    const double sign = (k % 2 == 0) ? 1.0 : -1.0;
    return {sign * std::cos(a), sign * std::sin(a)};
}

// The sums of two squares u^2 + v^2 (u, v = 0 .. half) in increasing order, and their roots.
struct radius_list {
    int half = -1;
    std::vector<long long> sum_of_squares;
    std::vector<double> radius;
};

// The least v >= 0 with v^2 >= q (q > 0).
long long root_up(long long q)
{
    long long v = static_cast<long long>(std::sqrt(static_cast<double>(q)));
    while (v * v < q) ++v;
    while (v > 0 && (v - 1) * (v - 1) >= q) --v;
    return v;
}

// The list of a grid's half size, kept for the next call of the same size. The sums are found
// over the pool in fixed ranges of their value, each range marking those that a pair (u, v)
// reaches, and the ranges' lists are joined in order.
const radius_list& frequency_radii(int half)
{
    thread_local radius_list kept;
    if (kept.half == half) return kept;
    kept = radius_list{};
    const long long top = 2LL * half * half + 1;
    constexpr int ranges = 64;
    std::vector<std::vector<long long>> found(ranges);
    parallel_for(ranges, half >= 128 ? trace_thread_count() : 1, [&](int k) {
        const long long from = k * top / ranges, to = (k + 1) * top / ranges;
        std::vector<char> reached(std::size_t(to - from), 0);
        for (long long u = 0; u <= half && u * u < to; ++u) {
            const long long uu = u * u;
            const long long lo = from > uu ? root_up(from - uu) : 0;
            for (long long v = lo; v <= half && uu + v * v < to; ++v)
                reached[std::size_t(uu + v * v - from)] = 1;
        }
        std::vector<long long>& list = found[std::size_t(k)];
        for (long long q = from; q < to; ++q)
            if (reached[std::size_t(q - from)]) list.push_back(q);
    });
    std::size_t count = 0;
    for (const std::vector<long long>& list : found) count += list.size();
    kept.sum_of_squares.reserve(count);
    for (const std::vector<long long>& list : found)
        kept.sum_of_squares.insert(kept.sum_of_squares.end(), list.begin(), list.end());
    kept.radius.resize(count);
    // (by a reference: in the loop the thread-local name would be the workers' own)
    radius_list& made = kept;
    parallel_for(ranges, half >= 128 ? trace_thread_count() : 1, [&](int k) {
        for (std::size_t j = k * count / ranges; j < (k + 1) * count / ranges; ++j)
            made.radius[j] = std::sqrt(double(made.sum_of_squares[j]));
    });
    kept.half = half;
    return kept;
}

}  // namespace

namespace {

// Two doubles side by side, the x and the y of a sum: each lane is added to element by element
// in the order of the scalar sums, so that every sum is that of one scalar pass to the bit; the
// lanes do not wait on each other's additions, nor on those of the total.
typedef double pair_lanes __attribute__((vector_size(2 * sizeof(double))));

}  // namespace

namespace {

// An array kept from call to call, made anew, without clearing, only when its size changes;
// a large one on large pages, which the loops that fill it first touch a few at a time.
template <class T>
struct kept_array {
    std::unique_ptr<T[]> cells;
    std::size_t count = 0;
    void hold(std::size_t n)
    {
        if (n == count) return;
        cells.reset();
        count = 0;
        cells.reset(new T[n]);
        count = n;
        mem_advise_large_pages(cells.get(), n * sizeof(T));
    }
    T* data() { return cells.get(); }
    T& operator[](std::size_t i) { return cells[i]; }
    T* begin() { return cells.get(); }
};

}  // namespace

void window_centroid_sums(double** psf, int N, int first, int last, double* S, double* Sx,
                          double* Sy)
{
    double total = 0.0;
    pair_lanes Sxy = {0.0, 0.0};
    for (int r = first; r <= last; ++r) {
        const double* row = psf[r];
        const double y = N / 2 - r;
        for (int c = first; c <= last; ++c) {
            const double I = row[c];
            total += I;
            Sxy += pair_lanes{I, I} * pair_lanes{double(c - N / 2), y};
        }
    }
    *S = total;
    *Sx = Sxy[0];
    *Sy = Sxy[1];
}

int window_spectrum_setup(window_spectrum& s, double** psf, int N, int w, double cx, double cy,
                          bool square, double* centroid, const std::function<void(int)>* beside,
                          int beside_parts)
{
    const int M = power_of_two_at_least(N < 2 ? 2 : N);
    const int first = N / 2 - w / 2, last = N / 2 + w / 2, offset = M / 2 - N / 2;
    const int half = M / 2;
    // The spectrum's grid and the sums by frequency radius are kept between calls (the fields
    // of a run, the sizes of a table), so that their pages stay mapped.
    // They are not cleared when they are made: every row of the grid is cleared by the pass
    // that fills it, every sum by the part of the work that makes it, so that a new grid's
    // pages are first touched over the pool and not by one thread beforehand.
    thread_local kept_array<complex> kept_spectrum;
    thread_local kept_array<double> kept_by_radius;
    // (by a reference: in the loops below the thread-local name would be the workers' own)
    kept_array<complex>& f = kept_spectrum;
    kept_array<double>& by_radius = kept_by_radius;
    try {
        f.hold(std::size_t(M) * M);
        if (square) s.weight.resize(std::size_t(half + 1) * (half + 1));
        else by_radius.hold(std::size_t(half) * half * 2 + 1);
    } catch (...) {
        return msg_no_memory;
    }
    s.M = M;
    s.square = square;
    // Each row of the spectrum's grid is cleared and given its part of the window over the
    // pool; the first part of the work adds up the window's total meanwhile, in the order of
    // the grid (with the centroid's sums beside it when the centroid is the origin: the total
    // is their sum of the values).
    double total = 0.0;
    parallel_for(M + 1, trace_thread_count(), [&](int i) {
        if (i == 0) {
            if (centroid) {
                double Sx = 0.0, Sy = 0.0;
                window_centroid_sums(psf, N, first, last, &total, &Sx, &Sy);
                centroid[0] = total >= 1e-40 ? Sx / total : 0.0;
                centroid[1] = total >= 1e-40 ? Sy / total : 0.0;
                return;
            }
            for (int r = first; r <= last; ++r)
                for (int c = first; c <= last; ++c) total += psf[r][c];
            return;
        }
        const int row = i - 1, r = row - offset;
        complex* into = f.data() + std::size_t(row) * M;
        std::fill_n(into, M, complex{0.0, 0.0});
        if (r < first || r > last) return;
        for (int c = first; c <= last; ++c) into[c + offset] = {psf[r][c], 0.0};
    });
    s.total = total;
    if (centroid) {
        cx = centroid[0];
        cy = centroid[1];
    }
    // F(u, v) = (1 / M^2) sum of the samples times exp(-2 pi i (row u + column v) / M)
    fft_2d(f.data(), f.data(), M, M, 1, trace_thread_count());
    // The interpolant about the origin (cx, cy) has the spectrum F (-1)^(u + v)
    // exp(2 pi i (v cx - u cy) / M), u counting rows downwards (y upwards is -u).
    std::vector<complex> row_shift(static_cast<std::size_t>(M)),
        column_shift(static_cast<std::size_t>(M));
    for (int i = 0; i < M; ++i) {
        const int k = signed_frequency(i, M);
        row_shift[std::size_t(i)] = shift_factor(k, -2 * pi * k * cy / M);
        column_shift[std::size_t(i)] = shift_factor(k, 2 * pi * k * cx / M);
    }
    // The real part of the shifted spectrum at row i, column j: formed where a sum takes it, so
    // that the grid is read once after its transform and not also rewritten. (The two halves
    // of the spectrum give conjugate terms, so the real part is the whole of a cell's share.)
    const auto shifted = [&](const complex* row, int i, int j) {
        const complex F = row[j];
        const complex a = row_shift[std::size_t(i)], b = column_shift[std::size_t(j)];
        // cplx_mul, written out so that it is inlined in the loops over the whole grid
        const complex p = {a.re * b.re - a.im * b.im, a.im * b.re + a.re * b.im};
        return F.re * p.re - F.im * p.im;
    };
    // Each sum takes its terms in the order of the grid, rows downwards and columns across, as
    // one pass over it would; the sums are shared out over the pool in fixed ranges of their
    // index (a range of |u| for the square, of u^2 + v^2 for the disk), each range visiting in
    // that order only the cells that add to it.
    constexpr int ranges = 64;
    // the caller's parts first, so that they are taken at once, then the ranges
    const int extra = beside ? beside_parts : 0;
    if (square) {
        parallel_for(extra + ranges, trace_thread_count(), [&](int task) {
            if (task < extra) {
                (*beside)(task);
                return;
            }
            const int k = task - extra;
            const int from = k * (half + 1) / ranges, to = (k + 1) * (half + 1) / ranges;
            std::fill(s.weight.begin() + std::ptrdiff_t(from) * (half + 1),
                      s.weight.begin() + std::ptrdiff_t(to) * (half + 1), 0.0);
            for (int i = 0; i < M; ++i) {
                const int a = std::abs(signed_frequency(i, M));
                if (a < from || a >= to) continue;
                const complex* row = &f[std::size_t(i) * M];
                double* into = &s.weight[std::size_t(a) * (half + 1)];
                for (int j = 0; j < M; ++j)
                    into[std::abs(signed_frequency(j, M))] += shifted(row, i, j);
            }
        });
    } else {
        const long long top = 2LL * half * half + 1;
        parallel_for(extra + ranges, trace_thread_count(), [&](int task) {
            if (task < extra) {
                (*beside)(task);
                return;
            }
            const long long k = task - extra;
            const long long from = k * top / ranges, to = (k + 1) * top / ranges;
            std::fill(by_radius.begin() + from, by_radius.begin() + to, 0.0);
            for (int i = 0; i < M; ++i) {
                const long long u = signed_frequency(i, M), uu = u * u;
                if (uu >= to) continue;
                // the |v| whose u^2 + v^2 falls in [from, to)
                const long long lo = from > uu ? root_up(from - uu) : 0, hi = root_up(to - uu);
                const complex* row = &f[std::size_t(i) * M];
                // columns 0 .. M/2 - 1 hold v = j, then M/2 .. M - 1 hold v = j - M
                for (long long v = lo; v < hi && v < half; ++v)
                    by_radius[std::size_t(uu + v * v)] += shifted(row, i, int(v));
                for (long long v = std::min<long long>(hi - 1, half); v >= lo && v >= 1; --v)
                    by_radius[std::size_t(uu + v * v)] += shifted(row, i, int(M - v));
            }
        });
    }
    if (!square) {
        // the sums of the radii that a frequency pair reaches, the radii as the grid size has
        // them
        const radius_list& radii = frequency_radii(half);
        s.radius = radii.radius;
        s.weight.resize(radii.sum_of_squares.size());
        const int count = static_cast<int>(radii.sum_of_squares.size());
        parallel_for(ranges, trace_thread_count(), [&](int k) {
            for (int j = k * count / ranges; j < (k + 1) * count / ranges; ++j)
                s.weight[std::size_t(j)] =
                    by_radius[std::size_t(radii.sum_of_squares[std::size_t(j)])];
        });
    }
    return 0;
}

namespace {

// The sums over the frequency radii (or the rows of frequency pairs) go in parts of a fixed
// size over the pool, and the parts' sums are added in order: the same sum on any number of
// threads.
constexpr std::size_t energy_part = 4096;

struct energy_sum {
    double e = 0.0, de = 0.0;
};

// The parts' sums of part(first, last) over [0, count), added in order.
template <class Part>
energy_sum summed_in_parts(std::size_t count, std::size_t part_size, const Part& part)
{
    const int parts = static_cast<int>((count + part_size - 1) / part_size);
    if (parts <= 1) return count ? part(0, count) : energy_sum{};
    std::vector<energy_sum> sums(static_cast<std::size_t>(parts));
    parallel_for(parts, trace_thread_count(), [&](int k) {
        const std::size_t first = std::size_t(k) * part_size;
        sums[std::size_t(k)] = part(first, std::min(count, first + part_size));
    });
    energy_sum total;
    for (const energy_sum& p : sums) {
        total.e += p.e;
        total.de += p.de;
    }
    return total;
}

// The part [first, last) of the disk's transform summed over the frequency radii: (M r / rho)
// J1(2 pi rho r / M) and its r-derivative 2 pi r J0(2 pi rho r / M); the derivative (and its
// J0) only with_slope. The Bessel table is prepared up to the radius's argument.
template <bool with_slope>
energy_sum disk_part(const window_spectrum& s, double r, std::size_t first, std::size_t last)
{
    const int M = s.M;
    // M is a power of two: a product by its reciprocal is the quotient, to the bit
    const double per_M = 1.0 / M;
    const bessel_table& table = bessel();
    // the sums in locals, which stay in registers across the loop
    double e = 0.0, de = 0.0;
    for (std::size_t q = first; q < last; ++q) {
        const double rho = s.radius[q], g = s.weight[q];
        if (rho == 0.0) {
            e += g * pi * r * r;
            if constexpr (with_slope) de += g * 2 * pi * r;
            continue;
        }
        double j0 = 0.0, j1 = 0.0;
        table.at<with_slope>(2 * pi * rho * r * per_M, &j0, &j1);
        e += g * (M * r / rho) * j1;
        if constexpr (with_slope) de += g * 2 * pi * r * j0;
    }
    return {e, de};
}

void prepare_disk(const window_spectrum& s, double r)
{
    if (!s.radius.empty()) bessel().prepare(2 * pi * s.radius.back() * r / s.M);
}

template <bool with_slope>
double disk_energy(const window_spectrum& s, double r, double* slope)
{
    prepare_disk(s, r);
    const energy_sum sum =
        summed_in_parts(s.radius.size(), energy_part, [&](std::size_t first, std::size_t last) {
            return disk_part<with_slope>(s, r, first, last);
        });
    if constexpr (with_slope) *slope = sum.de;
    return sum.e;
}

// The square's transform along one axis: sin(2 pi k r / M) M / (pi k) (2 r at k = 0) and its
// r-derivative, k = 0 .. M/2.
struct square_sides {
    std::vector<double> side, dside;
};

square_sides square_sides_at(const window_spectrum& s, double r)
{
    const int M = s.M, half = M / 2;
    square_sides t{std::vector<double>(std::size_t(half) + 1),
                   std::vector<double>(std::size_t(half) + 1)};
    for (int k = 0; k <= half; ++k) {
        const double a = 2 * pi * k * r / M;
        t.side[std::size_t(k)] = k == 0 ? 2 * r : std::sin(a) * M / (pi * k);
        t.dside[std::size_t(k)] = 2 * std::cos(a);
    }
    return t;
}

// The rows [first, last) of frequency pairs of the square's sum: the product of the sides.
energy_sum square_part(const window_spectrum& s, const square_sides& t, std::size_t first,
                       std::size_t last)
{
    const int half = s.M / 2;
    energy_sum part;
    for (std::size_t u = first; u < last; ++u) {
        const double* g = &s.weight[u * (half + 1)];
        double sum = 0.0, dsum = 0.0;
        for (int v = 0; v <= half; ++v) {
            sum += g[v] * t.side[std::size_t(v)];
            dsum += g[v] * t.dside[std::size_t(v)];
        }
        part.e += t.side[u] * sum;
        part.de += t.dside[u] * sum + t.side[u] * dsum;
    }
    return part;
}

// The square's rows of frequency pairs go in parts of about energy_part pairs.
std::size_t square_rows_per_part(const window_spectrum& s)
{
    return std::max<std::size_t>(1, energy_part / std::size_t(s.M / 2 + 1));
}

}  // namespace

double window_energy_inside(const window_spectrum& s, double r, double* slope)
{
    const int M = s.M;
    if (M < 1) {
        if (slope) *slope = 0.0;
        return 0.0;
    }
    if (!s.square) {
        r = std::fabs(r);
        return slope ? disk_energy<true>(s, r, slope) : disk_energy<false>(s, r, nullptr);
    }
    // the square's transform: the product of sin(2 pi k r / M) M / (pi k) over the axes
    const square_sides t = square_sides_at(s, r);
    const energy_sum sum = summed_in_parts(
        std::size_t(M / 2) + 1, square_rows_per_part(s),
        [&](std::size_t first, std::size_t last) { return square_part(s, t, first, last); });
    if (slope) *slope = sum.de;
    return sum.e;
}

void window_energies_inside(const window_spectrum& s, const double* radii, int n, double* energy,
                            double* slope, const std::function<void()>* beside)
{
    const int M = s.M;
    if (M < 1 || n <= 0) {
        for (int i = 0; i < n; ++i) {
            energy[i] = 0.0;
            if (slope) slope[i] = 0.0;
        }
        if (beside) (*beside)();
        return;
    }
    const bool disk = !s.square;
    std::vector<double> r(radii, radii + n);
    std::vector<square_sides> sides;
    if (disk) {
        for (double& x : r) {
            x = std::fabs(x);
            prepare_disk(s, x);
        }
    } else {
        for (const double x : r) sides.push_back(square_sides_at(s, x));
    }
    // every radius's parts as window_energy_inside takes them, all of them one loop
    const std::size_t count = disk ? s.radius.size() : std::size_t(M / 2) + 1;
    const std::size_t part_size = disk ? energy_part : square_rows_per_part(s);
    const int parts = static_cast<int>((count + part_size - 1) / part_size);
    std::vector<energy_sum> sums(std::size_t(n) * std::size_t(parts));
    const int extra = beside ? 1 : 0;
    parallel_for(n * parts + extra, trace_thread_count(), [&](int task) {
        if (task < extra) {
            (*beside)();
            return;
        }
        const int t = task - extra, i = t / parts;
        const std::size_t first = std::size_t(t % parts) * part_size,
                          last = std::min(count, first + part_size);
        sums[std::size_t(t)] = !disk   ? square_part(s, sides[std::size_t(i)], first, last)
                               : slope ? disk_part<true>(s, r[std::size_t(i)], first, last)
                                       : disk_part<false>(s, r[std::size_t(i)], first, last);
    });
    for (int i = 0; i < n; ++i) {
        // the parts' sums added in order, as summed_in_parts adds them
        energy_sum total;
        if (parts == 1) {
            total = sums[std::size_t(i)];
        } else {
            for (int k = 0; k < parts; ++k) {
                const energy_sum& p = sums[std::size_t(i) * std::size_t(parts) + std::size_t(k)];
                total.e += p.e;
                total.de += p.de;
            }
        }
        energy[i] = total.e;
        if (slope) slope[i] = total.de;
    }
}
