#include "analysis/psf_measures.h"

#include "analysis/band_limited_energy.h"
#include "analysis/spot_data.h"
#include "analysis/spot_points.h"
#include "lens/condition_records.h"
#include "lens/surface_record.h"
#include "numeric/memory.h"
#include "numeric/thread_pool.h"
#include "raytrace/batch_trace.h"
#include "output/spline_curve.h"
#include "runtime/preferences.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

int psf_window(int w, int N)
{
    if (w < 1 || w >= N) w = N - 1;
    if (w % 2 == 0) w -= 1;
    return w;
}

namespace {

// The rows and columns of the window: first .. last.
struct window_range {
    int first, last;
};
window_range window_of(int N, int w) { return {N / 2 - w / 2, N / 2 + w / 2}; }

}  // namespace

namespace {

// Two doubles side by side, the x and the y of a sum: each lane is added to, element by element,
// in the order of the scalar sums, so that every sum is that of one scalar pass to the bit; the
// two lanes and the sums of different powers are independent of one another, so that they do
// not wait on each other's additions.
typedef double pair_lanes __attribute__((vector_size(2 * sizeof(double))));

}  // namespace

void psf_centroid(double** psf, double* cx, double* cy, int N, int w)
{
    w = psf_window(w, N);
    const window_range win = window_of(N, w);
    double S = 0.0, Sx = 0.0, Sy = 0.0;
    window_centroid_sums(psf, N, win.first, win.last, &S, &Sx, &Sy);
    *cx = S >= 1e-40 ? Sx / S : 0.0;
    *cy = S >= 1e-40 ? Sy / S : 0.0;
}

void psf_moments(double** psf, double mx[5], double my[5], int N, int w)
{
    double cx = 0.0, cy = 0.0;
    psf_centroid(psf, &cx, &cy, N, w);
    psf_moments_about(psf, mx, my, N, w, cx, cy);
}

namespace {

// The sums of part `part` of the moments (psf_moment_parts): part 0 those of I, I d and |I d|,
// part 1 of I d^2 and I d^3, part 2 of I d^4, each power formed from the one below as I * d *
// d ... is, so that every part forms its products alike.
template <int part>
void moment_sums_part(double** psf, int N, int first, int last, double cx, double cy,
                      psf_moment_sums& sums)
{
    double S = 0.0;
    pair_lanes s1 = {}, s2 = {}, s3 = {}, s4 = {}, sa = {};
    for (int r = first; r <= last; ++r) {
        const double* row = psf[r];
        const double dy = (N / 2 - r) - cy;
        for (int c = first; c <= last; ++c) {
            const double I = row[c];
            const pair_lanes d = {(c - N / 2) - cx, dy};
            const pair_lanes p1 = pair_lanes{I, I} * d;
            if constexpr (part == 0) {
                S += I;
                s1 += p1;
                sa += pair_lanes{std::fabs(p1[0]), std::fabs(p1[1])};
            } else {
                const pair_lanes p2 = p1 * d, p3 = p2 * d;
                if constexpr (part == 1) {
                    s2 += p2;
                    s3 += p3;
                } else {
                    s4 += p3 * d;
                }
            }
        }
    }
    const auto put = [&](int k, const pair_lanes& v) {
        sums.x[k] = v[0];
        sums.y[k] = v[1];
    };
    if constexpr (part == 0) {
        sums.S = S;
        put(0, s1);
        put(4, sa);
    } else if constexpr (part == 1) {
        put(1, s2);
        put(2, s3);
    } else {
        put(3, s4);
    }
}

}  // namespace

void psf_moment_sums_part(double** psf, int N, int w, double cx, double cy, int part,
                          psf_moment_sums& sums)
{
    w = psf_window(w, N);
    const window_range win = window_of(N, w);
    if (part == 0) moment_sums_part<0>(psf, N, win.first, win.last, cx, cy, sums);
    else if (part == 1) moment_sums_part<1>(psf, N, win.first, win.last, cx, cy, sums);
    else moment_sums_part<2>(psf, N, win.first, win.last, cx, cy, sums);
}

void psf_moments_from_sums(const psf_moment_sums& sums, double mx[5], double my[5], double cx,
                           double cy)
{
    const double f = sums.S >= 1e-40 ? 1.0 / sums.S : 0.0;
    auto finish = [f](double* m, const double* s, double centre) {
        m[0] = centre;
        m[1] = (s[1] - f * s[0] * s[0]) * f;
        m[2] = f * s[2];
        m[3] = f * s[3];
        m[4] = f * s[4];
    };
    finish(mx, sums.x, cx);
    finish(my, sums.y, cy);
}

void psf_moments_about(double** psf, double mx[5], double my[5], int N, int w, double cx, double cy)
{
    psf_moment_sums sums;
    for (int part = 0; part < psf_moment_parts; ++part)
        psf_moment_sums_part(psf, N, w, cx, cy, part, sums);
    psf_moments_from_sums(sums, mx, my, cx, cy);
}

double level_crossing_fraction(double a, double b, double c, double level, int pair, int inner,
                               double fallback)
{
    const double B = 3.0 * a - 4.0 * b + c, A = a - 2.0 * b + c;
    const double D = B * B - 8.0 * A * (a - level);
    if (D < 0.0 || std::fabs(2.0 * A) < 1e-40) return fallback;
    const double lo = pair == 0 ? 0.0 : 1.0, hi = lo + 1.0;
    const double q = std::sqrt(D);
    const double roots[2] = {(B + q) / (2.0 * A), (B - q) / (2.0 * A)};
    int found = 0;
    double s = 0.0;
    for (double r : roots)
        if (r >= 0.0 && r >= lo && r <= hi) {
            ++found;
            s = r;
        }
    if (found != 1) return fallback;
    // The distance from the inner sample towards the outer one.
    if (pair == 1) return inner == 1 ? s - 1.0 : 2.0 - s;
    return inner == 0 ? s : 1.0 - s;
}

namespace {

// The distance, in samples, from the peak (p, q) to the crossing of each level along one
// direction (dr, dc) inside the window; 0 for a level that is never crossed.
void level_distances(double** I, int N, const window_range& win, int p, int q, int dr, int dc,
                     const double levels[2], double out[2])
{
    const int along = dr != 0 ? p : q;
    const int step = dr != 0 ? dr : dc;
    const int end = step > 0 ? win.last : win.first;
    auto at = [&](int k) { return dr != 0 ? I[k][q] : I[p][k]; };
    auto inside_grid = [&](int k) { return k >= 0 && k < N; };
    for (int l = 0; l < 2; ++l) {
        out[l] = 0.0;
        const double level = levels[l];
        for (int i = along; i != end; i += step) {
            const int o = i + step;
            const double Ii = at(i), Io = at(o);
            if (!(Ii >= level && level >= Io)) continue;
            const double linear = std::fabs(Ii - Io) < 1e-40 ? 0.0 : (Ii - level) / (Ii - Io);
            double f = linear;
            const bool near_inner = Ii - level < level - Io || o == end;
            if (near_inner) {
                // o, i and the sample next to i on the peak's side.
                const int back = i - step;
                if (inside_grid(back)) {
                    // In increasing index: step > 0 gives back, i, o; step < 0 gives o, i, back.
                    f = step > 0 ? level_crossing_fraction(at(back), Ii, Io, level, 1, 1, linear)
                                 : level_crossing_fraction(Io, Ii, at(back), level, 0, 1, linear);
                }
            } else {
                // i, o and the sample beyond o (inside the window: o is not its last).
                const int beyond = o + step;
                f = step > 0 ? level_crossing_fraction(Ii, Io, at(beyond), level, 0, 0, linear)
                             : level_crossing_fraction(at(beyond), Io, Ii, level, 1, 2, linear);
            }
            out[l] = std::abs(i - along) + f;
            break;
        }
    }
}

// The largest of n values, NaN left out (-infinity for none): four running maxima, so that
// the comparisons do not wait on one another.
double row_largest(const double* v, int n)
{
    constexpr double none = -std::numeric_limits<double>::infinity();
    double m[4] = {none, none, none, none};
    int i = 0;
    for (; i + 4 <= n; i += 4)
        for (int j = 0; j < 4; ++j) m[j] = v[i + j] > m[j] ? v[i + j] : m[j];
    for (; i < n; ++i) m[0] = v[i] > m[0] ? v[i] : m[0];
    const double a = m[0] > m[1] ? m[0] : m[1], b = m[2] > m[3] ? m[2] : m[3];
    return a > b ? a : b;
}

// The peak of the window: the first sample, in row order, above all before it and above -1
// (NaN never is). A row takes the peak only when its largest value top (NaN left out) is
// above the one so far; the peak is then its first sample of that value. Equal maxima of
// either sign of zero give the same sample, so top may be found in any order.
struct window_peak {
    double M = -1.0;
    int p = 0, q = 0;
    void row(const double* v, int r, const window_range& win, double top)
    {
        if (!(top > M)) return;
        int c = win.first;
        while (!(v[c] == top)) ++c;
        M = v[c];
        p = r;
        q = c;
    }
};

// The refined peak and the widths about the window's peak.
psf_peak_widths peak_and_widths_at(double** psf, double spacing, int N, int w,
                                   const window_range& win, const window_peak& peak);

}  // namespace

psf_peak_widths psf_peak_and_widths(double** psf, double spacing, int N, int w)
{
    w = psf_window(w, N);
    const window_range win = window_of(N, w);
    // the rows' largest values over the pool, each row its own; then the peak row by row
    const int rows = win.last - win.first + 1;
    std::vector<double> top(static_cast<size_t>(rows));
    parallel_for(rows, N >= 256 ? trace_thread_count() : 1, [&](int k) {
        top[size_t(k)] = row_largest(psf[win.first + k] + win.first, rows);
    });
    window_peak peak{-1.0, win.first, win.first};
    for (int r = win.first; r <= win.last; ++r)
        peak.row(psf[r], r, win, top[size_t(r - win.first)]);
    return peak_and_widths_at(psf, spacing, N, w, win, peak);
}

psf_window_measures psf_centroid_peak_and_widths(double** psf, double spacing, int N, int w)
{
    w = psf_window(w, N);
    const window_range win = window_of(N, w);
    // The centroid's sums in the order of psf_centroid; each row's largest value beside them,
    // free while the sums wait on their additions.
    constexpr double none = -std::numeric_limits<double>::infinity();
    double S = 0.0, Sx = 0.0, Sy = 0.0;
    window_peak peak{-1.0, win.first, win.first};
    for (int r = win.first; r <= win.last; ++r) {
        const double* row = psf[r];
        double top = none;
        for (int c = win.first; c <= win.last; ++c) {
            const double I = row[c];
            S += I;
            Sx += I * (c - N / 2);
            Sy += I * (N / 2 - r);
            top = I > top ? I : top;
        }
        peak.row(row, r, win, top);
    }
    psf_window_measures m;
    m.cx = S >= 1e-40 ? Sx / S : 0.0;
    m.cy = S >= 1e-40 ? Sy / S : 0.0;
    m.peak = peak_and_widths_at(psf, spacing, N, w, win, peak);
    return m;
}

namespace {

psf_peak_widths peak_and_widths_at(double** psf, double spacing, int N, int w,
                                   const window_range& win, const window_peak& peak)
{
    const int p = peak.p, q = peak.q;
    const double M = peak.M;
    psf_peak_widths out;
    out.peak_x = (q - N / 2) * spacing;
    out.peak_y = (N / 2 - p) * spacing;
    out.peak_value = M;
    double** I = psf;
    if (p > 1 && q > 1 && p < w && q < w) {
        const double gx = (I[p][q + 1] - I[p][q - 1]) / 2.0;
        const double gy = (I[p - 1][q] - I[p + 1][q]) / 2.0;
        const double hxx = I[p][q - 1] - 2.0 * M + I[p][q + 1];
        const double hyy = I[p + 1][q] - 2.0 * M + I[p - 1][q];
        const double hxy =
            ((I[p - 1][q + 1] - I[p - 1][q - 1]) - I[p + 1][q + 1] + I[p + 1][q - 1]) / 4.0;
        const double det = hyy * hxx - hxy * hxy;
        double dx = 0.0, dy = 0.0;
        if (std::fabs(det) > 1e-40) {
            dx = (hxy * gy - hyy * gx) / det;
            dy = (hxy * gx - hxx * gy) / det;
        }
        if (std::fabs(dx) <= 1.0 && std::fabs(dy) <= 1.0) {
            if (std::fabs(dx) < 1e-12) dx = 0.0;
            if (std::fabs(dy) < 1e-12) dy = 0.0;
            const double rise = (dy * hyy / 2.0 + gy) * dy + (dx * hxx / 2.0 + dy * hxy + gx) * dx;
            if (rise >= 0.0) {
                out.peak_value = M + rise;
                out.peak_x += dx * spacing;
                out.peak_y += dy * spacing;
            }
        }
    }
    const double levels[2] = {M / 2.0, M * 0.1353352832366127};
    double up[2], down[2], left[2], right[2];
    level_distances(I, N, win, p, q, -1, 0, levels, up);
    level_distances(I, N, win, p, q, 1, 0, levels, down);
    level_distances(I, N, win, p, q, 0, -1, levels, left);
    level_distances(I, N, win, p, q, 0, 1, levels, right);
    out.fwhm_x = (left[0] + right[0]) * spacing;
    out.fwhm_y = (up[0] + down[0]) * spacing;
    out.width_e2_x = (left[1] + right[1]) * spacing;
    out.width_e2_y = (up[1] + down[1]) * spacing;
    return out;
}

bool efficiency_weighting() { return lens.spot_setup_record && lens.spot_setup_record->sdde; }

// The efficiency when the set-up weights the energy with it, else 1.
double energy_weight(double efficiency) { return efficiency_weighting() ? efficiency : 1.0; }

// The largest ring or frame the energy reaches: the window's half width, 2 more, and the
// centre's offset in whole samples.
int energy_bins(int w, double cx, double cy)
{
    const double offset = std::max(std::floor(std::fabs(cx)), std::floor(std::fabs(cy)));
    return std::max(w, 1) / 2 + 2 + static_cast<int>(std::min(offset, 1e6));
}

// The energy of the window binned by distance from the centre into rings (encircled) or square
// frames (ensquared) of unit width, each sample whole into the first that holds it, made
// cumulative and normalised, then read out as fractions at radii or as radii at fractions:
// the "Debug" preference's rule.
int whole_sample_energy(const psf_energy_request& q, double** psf, double cx, double cy, int N,
                        int w, bool square)
{
    double* const out = q.out;
    const double step = q.step;
    const int count = q.count;
    const window_range win = window_of(N, w);
    const int B = energy_bins(w, cx, cy);  // at least 2
    const std::size_t bins = std::size_t(B) + 1;
    std::vector<double> R(bins), E(bins, 0.0), y2(bins);
    for (int k = 0; k <= B; ++k) R[k] = k;
    double total = 0.0;
    for (int r = win.first; r <= win.last; ++r)
        for (int c = win.first; c <= win.last; ++c) {
            const double I = psf[r][c];
            total += I;
            const double dx = (c - N / 2) - cx, dy = (N / 2 - r) - cy;
            const double ax = std::fabs(dx), ay = std::fabs(dy);
            for (int k = 1; k <= B; ++k) {
                const bool in = square ? ax <= k + 1e-8 && ay <= k + 1e-8
                                       : dx * dx + dy * dy <= double(k) * k + 1e-12;
                if (in) {
                    E[k] += I;
                    break;
                }
            }
        }
    for (int k = 1; k <= B; ++k) E[k] += E[k - 1];
    const double scale = (total >= 1e-40 ? 1.0 / total : 1.0) * energy_weight(q.efficiency);
    for (double& e : E) e *= scale;
    const double width_factor = square ? 2.0 : 1.0;
    if (q.fraction_mode == 0) {
        if (square)
            for (double& r : R) r *= 2.0;
        if (const int s =
                spline_setup(R.data(), E.data(), B + 1, 0.0, SPLINE_NATURAL_END, y2.data());
            s != 0)
            return s;
        int result = 0;
        for (int k = 0; k < count; ++k) {
            const double r = k * step;
            if (r <= R[B]) result = spline_eval(R.data(), E.data(), y2.data(), B + 1, r, &out[k]);
            else out[k] = 1.0;
        }
        return result;
    }
    for (int k = 0; k < count; ++k) {
        const double p = k * step;
        if (p > E[B]) {
            out[k] = 0.0;
            continue;
        }
        int j = B;
        for (int i = 1; i <= B; ++i)
            if (p < E[i]) {
                j = i;
                break;
            }
        const double dE = E[j] - E[j - 1];
        const double r = dE > 0.0 ? R[j - 1] + (p - E[j - 1]) * (R[j] - R[j - 1]) / dE : R[j - 1];
        out[k] = width_factor * r;
    }
    return 0;
}

// The caller's work of a request, its parts one after another.
void run_beside(const psf_energy_request& q)
{
    if (q.beside)
        for (int part = 0; part < q.beside_parts; ++part) (*q.beside)(part);
}

// The energy of the window inside circles or squares about the centre, integrated over the
// samples' band-limited interpolant (analysis/band_limited_energy.h), as fractions of the
// window's total at radii (full widths), or the radii (full widths) that hold fractions.
int interpolant_energy(const psf_energy_request& q, double** psf, double cx, double cy, int N,
                       int w, bool square)
{
    double* const out = q.out;
    const double step = q.step;
    const int count = q.count;
    // the sums of every radius are spread over the pool one after another: its workers stay
    // ready between them
    pool_series_scope series;
    window_spectrum s;
    // the caller's work goes beside the set-up's sums by frequency, the longest loop after
    // the centroid
    if (const int r = window_spectrum_setup(s, psf, N, w, cx, cy, square, q.centroid, q.beside,
                                            q.beside_parts);
        r != 0) {
        run_beside(q);
        return r;
    }
    if (q.centroid) {
        cx = q.centroid[0];
        cy = q.centroid[1];
    }
    const int B = energy_bins(w, cx, cy);
    const double norm = s.total >= 1e-40 ? 1.0 / s.total : 1.0,
                 weight = energy_weight(q.efficiency);
    // the fractions inside half sizes r[0 .. n) (radii or half sides), never outside 0 .. 1, and
    // their slopes when asked for: all their sums one loop over the pool
    const auto fractions = [&](const std::vector<double>& r, std::vector<double>& f,
                               std::vector<double>* slope) {
        const int n = static_cast<int>(r.size());
        std::vector<double> e(r.size()), d(r.size());
        window_energies_inside(s, r.data(), n, e.data(), slope ? d.data() : nullptr);
        f.resize(r.size());
        if (slope) slope->resize(r.size());
        for (std::size_t i = 0; i < r.size(); ++i) {
            const double v = e[i] * norm;
            const bool clipped = v < 0.0 || v > 1.0;
            if (slope) (*slope)[i] = clipped ? 0.0 : d[i] * norm * weight;
            f[i] = std::clamp(v, 0.0, 1.0) * weight;
        }
    };
    const double width_factor = square ? 2.0 : 1.0;
    if (q.fraction_mode == 0) {
        // every radius's sums at once, on all cores: the same fractions on any thread count
        std::vector<double> radii, f;
        std::vector<int> at;
        for (int k = 0; k < count; ++k) {
            const double r = k * step / width_factor;
            if (r <= B) {
                radii.push_back(r);
                at.push_back(k);
            } else {
                out[k] = 1.0;
            }
        }
        fractions(radii, f, nullptr);
        for (std::size_t i = 0; i < at.size(); ++i) out[at[i]] = f[i];
        return 0;
    }
    // The fractions at whole half sizes bracket each root; the root is found by Newton's method
    // kept inside the bracket (halving when a step leaves it). The half sizes that the
    // brackets need (those up to the first whose fraction passes the largest asked for, and
    // the last) are summed first, a few at a time; then the fractions' roots are found side by
    // side, a step of each root that still moves at a time, each by its own steps. Every sum is
    // formed in the same parts, added in order, so that every root is the same on any thread
    // count.
    if (count <= 0) return 0;
    std::vector<double> at_bin(static_cast<size_t>(B) + 1, -1.0);
    at_bin[0] = 0.0;
    const double largest = (count - 1) * step;
    constexpr int bins_at_once = 8;
    std::vector<double> half_sizes, f;
    for (int known = 0, round = 0;; ++round) {
        const bool more = known < B - 1 && !(at_bin[size_t(known)] > largest);
        if (round > 0 && !more) break;
        half_sizes.clear();
        if (round == 0) half_sizes.push_back(B);
        const int from = known + 1, to = more ? std::min(B - 1, known + bins_at_once) : known;
        for (int j = from; j <= to; ++j) half_sizes.push_back(j);
        fractions(half_sizes, f, nullptr);
        for (std::size_t i = 0; i < half_sizes.size(); ++i) at_bin[size_t(half_sizes[i])] = f[i];
        int passed = to;
        for (int j = from; j <= to; ++j)
            if (at_bin[size_t(j)] > largest) {
                passed = j;
                break;
            }
        known = passed;
    }
    const auto bin = [&](int j) { return at_bin[size_t(j)]; };
    // each fraction's bracket [lo, hi] and its root r so far
    struct root_search {
        int k;
        double p, lo, hi, r;
        int steps = 0;
    };
    std::vector<root_search> moving;
    for (int k = 0; k < count; ++k) {
        const double p = k * step;
        if (p > bin(B)) {
            out[k] = 0.0;
            continue;
        }
        int j = B;
        for (int i = 1; i <= B; ++i)
            if (p < bin(i)) {
                j = i;
                break;
            }
        const double lo = j - 1, hi = j;
        out[k] = width_factor * lo;
        if (p > bin(j - 1)) moving.push_back({k, p, lo, hi, 0.5 * (lo + hi)});
    }
    std::vector<double> at_r, slope;
    while (!moving.empty()) {
        at_r.clear();
        for (const root_search& m : moving) at_r.push_back(m.r);
        fractions(at_r, f, &slope);
        std::vector<root_search> still;
        for (std::size_t i = 0; i < moving.size(); ++i) {
            root_search m = moving[i];
            const double d = slope[i], v = f[i] - m.p;
            bool done = std::fabs(v) <= 1e-15;
            if (!done) {
                if (v < 0.0) m.lo = m.r;
                else m.hi = m.r;
                double next = d > 0.0 ? m.r - v / d : m.lo - 1.0;
                if (!(next > m.lo && next < m.hi)) next = 0.5 * (m.lo + m.hi);
                const bool settled = std::fabs(next - m.r) <= 1e-13 * (1.0 + m.r);
                m.r = next;
                done = settled || ++m.steps >= 100;
            }
            if (done) out[m.k] = width_factor * m.r;
            else still.push_back(m);
        }
        moving = std::move(still);
    }
    return 0;
}

int window_energy(const psf_energy_request& q, double** psf, double cx, double cy, int N, int w,
                  bool square)
{
    w = psf_window(w, N);
    if (preference_flag(PREF_DEBUG) != 0) {
        if (q.centroid) {
            psf_centroid(psf, &q.centroid[0], &q.centroid[1], N, w);
            cx = q.centroid[0];
            cy = q.centroid[1];
        }
        run_beside(q);
        return whole_sample_energy(q, psf, cx, cy, N, w, square);
    }
    return interpolant_energy(q, psf, cx, cy, N, w, square);
}

}  // namespace

int psf_encircled_energy(const psf_energy_request& request, double** psf, double cx, double cy,
                         int N, int w)
{
    return with_memory_guard([&] { return window_energy(request, psf, cx, cy, N, w, false); });
}

int psf_ensquared_energy(const psf_energy_request& request, double** psf, double cx, double cy,
                         int N, int w)
{
    return with_memory_guard([&] { return window_energy(request, psf, cx, cy, N, w, true); });
}

namespace {

// The output positions lo .. hi (swapped when hi < lo), by repeated addition of the step.
void output_positions(double* pos, double lo, double hi, int count)
{
    if (hi < lo) std::swap(lo, hi);
    const double step = count > 1 ? (hi - lo) / (count - 1) : hi - lo;
    double x = lo;
    for (int k = 0; k < count; ++k, x += step) pos[k] = x;
}

// Normalises the profile H at positions P to a peak of 1, gives the LSF at pos, then the
// cumulative profile normalised by the area at the bins' upper edges (P + shift) as the KED.
int profile_to_lsf_ked(std::vector<double>& P, std::vector<double>& H, double total, double shift,
                       const lsf_ked_request& q)
{
    const double* pos = q.pos;
    double *lsf = q.lsf, *ked = q.ked;
    const int count = q.count;
    const int L = static_cast<int>(P.size());
    double top = -1e40;
    for (double h : H) top = std::max(top, h);
    *q.peak = top;
    const double f = top >= 1e-40 ? 1.0 / top : 1.0;
    for (double& h : H) h *= f;
    const double area = total * f;
    std::vector<double> y2(P.size());
    int result =
        spline_setup(P.data(), H.data(), L, SPLINE_NATURAL_END, SPLINE_NATURAL_END, y2.data());
    if (result != 0) return result;
    for (int k = 0; k < count; ++k)
        result = spline_eval(P.data(), H.data(), y2.data(), L, pos[k], &lsf[k]);
    if (!q.want_ked) return result;
    for (double& p : P) p += shift;
    for (int j = 1; j < L; ++j) H[j] += H[j - 1];
    if (area > 1e-40)
        for (double& h : H) h /= area;
    result = spline_setup(P.data(), H.data(), L, SPLINE_NATURAL_END, SPLINE_NATURAL_END, y2.data());
    if (result != 0) return result;
    for (int k = 0; k < count; ++k)
        result = spline_eval(P.data(), H.data(), y2.data(), L, pos[k], &ked[k]);
    return result;
}

int geometric_lsf_body(const lsf_ked_request& q, double focus_shift, double smoothing, int bins)
{
    const int direction = q.direction;
    double lo = q.lo, hi = q.hi;
    const int rays = spot.ray_count;
    std::vector<double> u(static_cast<size_t>(std::max(rays, 0)));
    double smallest = 1e40, largest = -1e40;
    for (int i = 0; i < rays; ++i) {
        double x = 0.0, y = 0.0;
        spot_ray_point(0, i, &x, &y, focus_shift);
        u[i] = direction == 0 ? y : x;
        smallest = std::min(smallest, u[i]);
        largest = std::max(largest, u[i]);
    }
    const double M = std::max(std::fabs(smallest), std::fabs(largest));
    const bool mirror = direction == 1 && spot.symmetric;
    if (std::fabs(lo) < 1e-40 && std::fabs(hi) < 1e-40) lo = -M, hi = M;
    output_positions(q.pos, lo, hi, q.count);
    if (bins < 10) bins = 201;
    if (bins % 2 == 0) bins += 1;
    const double bin = std::max(2.0 * M / (bins - 1), 1e-40);
    // The Gaussian kernel: full width at half maximum s; none for a negative width.
    const bool smooth = smoothing >= 0.0;
    const double s = !smooth ? 0.0 : (smoothing <= 1e-40 ? 2.0 * bin : smoothing);
    const int h = smooth ? static_cast<int>(std::floor(s / bin + 0.5)) : 0;
    std::vector<double> kernel(static_cast<size_t>(2 * h + 1), 1.0);
    if (kernel.size() > 1 && std::fabs(s) >= 1e-40)
        for (int i = 0; i <= 2 * h; ++i) {
            const double t = (i - h) * bin;
            const double q = t * t * 4.0 * std::log(0.5) / (s * s);
            kernel[i] = q < -200.0 ? 0.0 : std::exp(q);
        }
    const int L = bins + 2 + 2 * h, m = L / 2;
    std::vector<double> P(static_cast<size_t>(L)), H(P.size(), 0.0);
    for (int k = -m; k <= m; ++k) P[m + k] = k * bin;
    double total = 0.0;
    auto add = [&](double j0, double e) {
        for (int i = 0; i <= 2 * h; ++i) {
            const double j = j0 + i;
            if (j < 0 || j >= L) continue;
            H[static_cast<size_t>(j)] += e * kernel[i];
            total += e * kernel[i];
        }
    };
    for (int i = 0; i < rays; ++i) {
        const double a = spot.rays[i].amplitude, e = a * a;
        add(std::floor(u[i] / bin + 0.5) + m - h, e);
        if (mirror) add(std::floor(0.5 - u[i] / bin) + m - h, e);
    }
    const int r = profile_to_lsf_ked(P, H, total, bin / 2.0, q);
    if (direction == 0 && spot.symmetric) *q.peak *= 2.0;
    return r;
}

int psf_lsf_body(const lsf_ked_request& q, double** psf, double spacing, double cx, double cy,
                 int N, int w)
{
    const int direction = q.direction;
    const window_range win = window_of(N, w);
    std::vector<double> P(static_cast<size_t>(w)), H(P.size(), 0.0);
    double total = 0.0;
    for (int r = win.first; r <= win.last; ++r)
        for (int c = win.first; c <= win.last; ++c) {
            const double I = psf[r][c];
            total += I;
            if (direction == 0) H[static_cast<size_t>(win.last - r)] += I;
            else H[static_cast<size_t>(c - win.first)] += I;
        }
    for (int j = 0; j < w; ++j) {
        P[j] = direction == 0 ? ((N / 2 - (win.last - j)) - cy) * spacing
                              : ((win.first + j - N / 2) - cx) * spacing;
    }
    output_positions(q.pos, q.lo, q.hi, q.count);
    return profile_to_lsf_ked(P, H, total, spacing / 2.0, q);
}

}  // namespace

int geometric_lsf_ked(const lsf_ked_request& request, double focus_shift, double smoothing,
                      int bins)
{
    return with_memory_guard(
        [&] { return geometric_lsf_body(request, focus_shift, smoothing, bins); });
}

int psf_lsf_ked(const lsf_ked_request& request, double** psf, double spacing, double cx, double cy,
                int N, int w)
{
    return with_memory_guard([&] { return psf_lsf_body(request, psf, spacing, cx, cy, N, w); });
}

double profile_width_1e2(int n, double step, const double* values)
{
    if (n < 1) return 0.0;
    int p = 0;
    for (int i = 1; i < n; ++i)
        if (values[i] > values[p]) p = i;
    const double level = values[p] * 0.1353352832366127;
    const auto crossing = [&](int dir, double* at) {
        for (int i = p + dir; i >= 0 && i < n; i += dir) {
            if (values[i] >= level) continue;
            const double a = values[i - dir], b = values[i];
            *at = (i - dir) + dir * (a - level) / (a - b);
            return true;
        }
        return false;
    };
    double right = 0, left = 0;
    if (!crossing(1, &right) || !crossing(-1, &left)) return 0.0;
    return (right - left) * step;
}
