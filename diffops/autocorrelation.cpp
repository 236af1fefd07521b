#include "diffops/autocorrelation.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "analysis/spot_data.h"
#include "diffops/diffraction_cache.h"
#include "diffops/grid_trace.h"
#include "diffops/row_setup.h"
#include "lens/lens_data.h"
#include "numeric/sort.h"
#include "lens/special_data.h"
#include "lens/surface_record.h"
#include "numeric/memory.h"
#include "numeric/thread_pool.h"
#include "raytrace/batch_trace.h"
#include "raytrace/geometry/sag_normal.h"
#include "runtime/result_codes.h"
#include "messages/optimisation.h"
#include "messages/runtime_tables.h"

const uint8_t* tol_item_evaluated[2] = {nullptr, nullptr};
constinit thread_local int otf_last_sample_count = 0;

namespace {

constexpr double tiny = 1e-40;
constexpr int entries = 5;
constexpr int intensity_filter_data = 2;  // interferogram data_meaning: an intensity filter

// The one-degree sine table: the spot arrays' when they exist, else one of our own made the
// same way.
const double* sine_table()
{
    if (sine_degree_table) return sine_degree_table;
    static const std::vector<double> own = [] {
        std::vector<double> t(sine_degree_entries);
        for (int i = 0; i < sine_degree_entries; i++) t[i] = std::sin(i * 0.017453292519943295);
        return t;
    }();
    return own.data();
}

// A grid point in line order: its line and position, its index in the row, and its value and
// amplitude, which the sampling of its line fills in.
struct line_point {
    int32_t line, pos;
    double value, amplitude;
    int32_t index;
};

// One quadratic a x^2 + b x + c per interval, coefficient by coefficient.
struct quadratic_columns {
    std::vector<double> a, b, c;
    size_t size() const { return a.size(); }
    void clear()
    {
        a.clear();
        b.clear();
        c.clear();
    }
    void resize(size_t n)
    {
        a.resize(n);
        b.resize(n);
        c.resize(n);
    }
    double at(int j, double x) const { return (a[j] * x + b[j]) * x + c[j]; }
};

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VK_OTF_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define VK_OTF_CLONES
#endif

// The parabolas a x^2 + b x + c through positions k .. k + 2 of x and y for k < n, coefficient by
// coefficient, in a loop without a branch, which the compiler turns into vector code. One copy per
// instruction set; the file is compiled without contraction into fused multiply-adds, so every copy
// rounds alike.
VK_OTF_CLONES void parabola_columns(const double* __restrict x, const double* __restrict y, int n,
                                    double* __restrict a, double* __restrict b,
                                    double* __restrict c)
{
    for (int k = 0; k < n; k++) {
        const double x0 = x[k], x1 = x[k + 1], x2 = x[k + 2];
        const double h1 = x1 - x0, h2 = x2 - x1;
        const double t0 = y[k] / (h1 * (h1 + h2)), t1 = -y[k + 1] / (h1 * h2),
                     t2 = y[k + 2] / (h2 * (h1 + h2));
        a[k] = t0 + t1 + t2;
        b[k] = -((x1 + x2) * t0 + (x0 + x2) * t1 + (x0 + x1) * t2);
        c[k] = x1 * x2 * t0 + x0 * x2 * t1 + x0 * x1 * t2;
    }
}

// The interpolants of the n + 1 intervals of a segment from its n parabolas in columns (into q from
// entry at for all three coefficients): the first and the last interval take their one parabola,
// every other one the mean of the two parabolas through it.
VK_OTF_CLONES void blend_column(const double* __restrict p, int n, double* __restrict q)
{
    q[0] = p[0];
    for (int j = 1; j < n; j++) q[j] = (p[j - 1] + p[j]) * 0.5;
    q[n] = p[n - 1];
}

void blend_columns(const double* a, const double* b, const double* c, int n, quadratic_columns& q,
                   size_t at)
{
    blend_column(a, n, q.a.data() + at);
    blend_column(b, n, q.b.data() + at);
    blend_column(c, n, q.c.data() + at);
}

// A line as the sampling sees it: the extended sequence of positions with their values and
// amplitudes, the interpolants of every interval, and its extended segments.
struct extended_line {
    std::vector<double> x, y, a;
    std::vector<uint8_t> gap;  // gap points
    quadratic_columns qy, qa;  // per interval
    std::vector<uint8_t> bad;  // the interval touches a gap point or lies between segments
    std::vector<double> seg_from, seg_to;  // margin positions of every segment
    std::vector<double> ys, as;            // the real values of the segment being built
    std::vector<double> columns;           // the coefficients of its parabolas as they are made
    void clear()
    {
        x.clear();
        y.clear();
        a.clear();
        gap.clear();
        qy.clear();
        qa.clear();
        bad.clear();
        seg_from.clear();
        seg_to.clear();
    }
};

double margin_value(const double* y, int m, bool before)
{
    // y holds the segment's m real values
    if (m == 1) return y[0];
    if (before)
        return m == 2 ? (3 * y[0] - y[1]) * 0.5 : (3.75 * y[0] - 2.5 * y[1] + 0.75 * y[2]) * 0.5;
    const double* e = y + m - 1;
    return m == 2 ? (3 * e[0] - e[-1]) * 0.5 : (3.75 * e[0] - 2.5 * e[-1] + 0.75 * e[-2]) * 0.5;
}

void push(extended_line& L, double x, double y, double a, uint8_t gap)
{
    L.x.push_back(x);
    L.y.push_back(y);
    L.a.push_back(a);
    L.gap.push_back(gap);
}

// Builds the extended line of points pts[0..n) (ascending positions), split into segments at
// every step other than 2h when split is set; blended parabolas over every segment.
void build_line(const line_point* pts, int n, bool split, int h, bool amplitudes, extended_line& L)
{
    L.clear();
    std::vector<double>& ys = L.ys;
    std::vector<double>& as = L.as;
    int start = 0;
    while (start < n) {
        int end = start + 1;
        if (split)
            while (end < n && static_cast<int>(pts[end].pos - pts[end - 1].pos) == 2 * h) end++;
        else end = n;
        const int m = end - start;
        ys.resize(m);
        as.resize(m);
        for (int i = 0; i < m; i++) {
            ys[i] = pts[start + i].value;
            as[i] = pts[start + i].amplitude;
        }
        const double p1 = pts[start].pos, pm = pts[end - 1].pos;
        const double x0 = m == 1 ? p1 - h : (3.0 * p1 - pts[start + 1].pos) * 0.5;
        const double xe = m == 1 ? pm + h : (3.0 * pm - pts[end - 2].pos) * 0.5;
        if (!L.x.empty()) {
            // gap points every further step up to one step before this segment
            const double last_real = L.x.back() - h;
            for (double g = last_real + 2.0 * h; g <= p1 - 2.0 * h; g += 2.0 * h)
                push(L, g, 0.0, -1e40, 1);
        }
        const int first = static_cast<int>(L.x.size());
        push(L, x0, margin_value(ys.data(), m, true), margin_value(as.data(), m, true), 0);
        for (int i = 0; i < m; i++) push(L, pts[start + i].pos, ys[i], as[i], 0);
        push(L, xe, margin_value(ys.data(), m, false), margin_value(as.data(), m, false), 0);
        L.seg_from.push_back(x0);
        L.seg_to.push_back(xe);
        // intervals from the previous segment's end up to this one lie outside every segment
        if (static_cast<int>(L.qy.size()) < first) {
            L.qy.resize(static_cast<size_t>(first));
            L.qa.resize(static_cast<size_t>(first));
            L.bad.resize(static_cast<size_t>(first), 1);
        }
        const int count = m + 2;  // positions of the extended segment
        const double* X = L.x.data() + first;
        const double* Y = L.y.data() + first;
        const double* A = L.a.data() + first;
        // the parabola through positions k .. k + 2, made once for the two intervals it serves
        const size_t at = L.qy.size();
        L.qy.resize(at + static_cast<size_t>(count - 1));
        L.qa.resize(at + static_cast<size_t>(count - 1));
        L.bad.resize(at + static_cast<size_t>(count - 1), 0);
        L.columns.resize(3 * static_cast<size_t>(count - 2));
        double* const ca = L.columns.data();
        double* const cb = ca + (count - 2);
        double* const cc = cb + (count - 2);
        parabola_columns(X, Y, count - 2, ca, cb, cc);
        blend_columns(ca, cb, cc, count - 2, L.qy, at);
        if (amplitudes) {
            parabola_columns(X, A, count - 2, ca, cb, cc);
            blend_columns(ca, cb, cc, count - 2, L.qa, at);
        }
        start = end;
    }
}

// The extended line of one segment, points pts[0..m) (ascending positions): as build_line
// makes it, written in place.
void build_single(const line_point* pts, int m, int h, bool amplitudes, extended_line& L)
{
    // The sampling of a single segment reads its positions, the interpolants of its values and,
    // when they vary, of its amplitudes; no segment ends and no gap marks.
    const int count = m + 2;  // positions of the extended segment
    L.x.resize(count);
    L.y.resize(count);
    double* const X = L.x.data();
    double* const Y = L.y.data();
    for (int i = 0; i < m; i++) {
        X[i + 1] = pts[i].pos;
        Y[i + 1] = pts[i].value;
    }
    const double p1 = pts[0].pos, pm = pts[m - 1].pos;
    X[0] = m == 1 ? p1 - h : (3.0 * p1 - pts[1].pos) * 0.5;
    X[m + 1] = m == 1 ? pm + h : (3.0 * pm - pts[m - 2].pos) * 0.5;
    Y[0] = margin_value(Y + 1, m, true);
    Y[m + 1] = margin_value(Y + 1, m, false);
    // The parabola through positions k .. k + 2, made once for the two intervals it serves.
    L.columns.resize(3 * static_cast<size_t>(count - 2));
    double* const ca = L.columns.data();
    double* const cb = ca + (count - 2);
    double* const cc = cb + (count - 2);
    L.qy.resize(count - 1);
    parabola_columns(X, Y, count - 2, ca, cb, cc);
    blend_columns(ca, cb, cc, count - 2, L.qy, 0);
    if (amplitudes) {
        L.a.resize(count);
        double* const A = L.a.data();
        for (int i = 0; i < m; i++) A[i + 1] = pts[i].amplitude;
        A[0] = margin_value(A + 1, m, true);
        A[m + 1] = margin_value(A + 1, m, false);
        L.qa.resize(count - 1);
        parabola_columns(X, A, count - 2, ca, cb, cc);
        blend_columns(ca, cb, cc, count - 2, L.qa, 0);
    }
}

// A forward-only cursor over the intervals of a line.
struct cursor {
    const extended_line& L;
    int j = 0;
    // The interval holding x (x within the line's ends).
    int locate(double x)
    {
        const int last = static_cast<int>(L.qy.size()) - 1;
        while (j < last && x > L.x[j + 1]) j++;
        return j;
    }
};

// The samples of a call in columns: the path difference dW of the two ends and the weight of
// every sample. The columns only grow, so a call after the first writes into memory it has.
struct sample_list {
    std::vector<double> dw, weight;
    int count = 0;
    void clear() { count = 0; }
    // Room for k more samples past count.
    void reserve_more(int k)
    {
        const size_t want = static_cast<size_t>(count) + static_cast<size_t>(k);
        if (dw.size() >= want) return;
        dw.resize(2 * want);
        weight.resize(2 * want);
    }
    void push(double d, double w)
    {
        reserve_more(1);
        dw[static_cast<size_t>(count)] = d;
        weight[static_cast<size_t>(count)] = w;
        count++;
    }
};

// Samples one line into out: the overlap of the line with itself shifted by 2 s' (grid units).
void sample_line(extended_line& L, bool several, int h, double s, double s_grid, double g,
                 double delta, bool amplitudes, sample_list& out)
{
    const double first = L.x.front(), last = L.x.back();
    cursor c1{L}, c2{L};
    auto take = [&](double t, double q, bool check_gaps) {
        const double x1 = t - s_grid, x2 = t + s_grid;
        if (x1 < first || x1 > last || x2 < first || x2 > last) return;
        const int j1 = c1.locate(x1);
        const int j2 = c2.locate(x2);
        if (check_gaps && (L.bad[j1] || L.bad[j2])) return;
        double w = q;
        if (amplitudes) w *= L.qa.at(j1, x1) * L.qa.at(j2, x2);
        out.push(L.qy.at(j1, x1) - L.qy.at(j2, x2), w);
    };
    if (!several) {
        const double len = (last - first) * g - 2.0 * s;
        if (len / delta <= 0.0) return;
        const int K = std::max(static_cast<int>(std::ceil(len / delta)), 1);
        const double d = len / K, q = d / delta, dg = d / g;
        double t = first + s_grid + dg / 2.0;
        // take() for every sample, written in place
        const double* const X = L.x.data();
        const double* const YA = L.qy.a.data();
        const double* const YB = L.qy.b.data();
        const double* const YC = L.qy.c.data();
        const quadratic_columns& QA = L.qa;
        out.reserve_more(K);
        double* const od = out.dw.data() + out.count;
        double* const ow = out.weight.data() + out.count;
        // Both ends only move up, so the samples with both within the line are one run of k:
        // the ones before it are passed over, and the first one after it ends the line. Within
        // it x1, x2 <= last, the end of the last interval, so a cursor stops there by itself.
        int k = 0;
        for (; k < K; k++, t += dg) {
            const double x1 = t - s_grid, x2 = t + s_grid;
            if (!(x1 < first || x1 > last || x2 < first || x2 > last)) break;
        }
        int j1 = 0, j2 = 0, made = 0;
        for (; k < K; k++, t += dg) {
            const double x1 = t - s_grid, x2 = t + s_grid;
            if (x1 < first || x1 > last || x2 < first || x2 > last) break;
            while (x1 > X[j1 + 1]) j1++;
            while (x2 > X[j2 + 1]) j2++;
            double w = q;
            if (amplitudes) w *= QA.at(j1, x1) * QA.at(j2, x2);
            od[made] =
                ((YA[j1] * x1 + YB[j1]) * x1 + YC[j1]) - ((YA[j2] * x2 + YB[j2]) * x2 + YC[j2]);
            ow[made++] = w;
        }
        out.count += made;
        return;
    }
    const int segs = static_cast<int>(L.seg_from.size());
    std::vector<double> pos(4 * segs + 1);
    std::vector<int> tag(4 * segs + 1);
    int e = 0;
    for (int k = 0; k < segs; k++) {
        pos[++e] = L.seg_from[k] + s_grid;
        tag[e] = 1;
        pos[++e] = L.seg_to[k] + s_grid;
        tag[e] = 2;
        pos[++e] = L.seg_from[k] - s_grid;
        tag[e] = -1;
        pos[++e] = L.seg_to[k] - s_grid;
        tag[e] = -2;
    }
    shell_sort_tagged(e, pos.data(), tag.data());
    bool lower = false, upper = false;
    double begin = 0.0;
    for (int i = 1; i <= e; i++) {
        const double x = pos[i];
        const int t = tag[i];
        if (t == 1 || t == -1) {
            const bool other = t == 1 ? upper : lower;
            if (other) begin = x;
            (t == 1 ? lower : upper) = true;
            continue;
        }
        if (lower && upper) {
            const double len = x - begin;
            const int K = std::max(static_cast<int>(std::ceil(len / (2.0 * h))), 1);
            const double dg = len / K, q = dg / (2.0 * h);
            for (int k = 0; k < K; k++) take(begin + dg / 2.0 + k * dg, q, true);
        }
        (t == 2 ? lower : upper) = false;
    }
}

// Where the points of wavelength w come from in this call.
struct point_source {
    const diffraction_cache_record& r;
    int base, n;
    bool item_pass;
    int along(int i, int orientation) const
    {
        if (item_pass && r.grid_index_x && r.grid_index_y)
            return orientation == 1 ? r.grid_index_y[i] : r.grid_index_x[i];
        return orientation == 1 ? r.grid_points[i].grid_j : r.grid_points[i].grid_i;
    }
    int line(int i, int orientation) const
    {
        if (item_pass && r.grid_index_x && r.grid_index_y)
            return orientation == 1 ? r.grid_index_x[i] : r.grid_index_y[i];
        return orientation == 1 ? r.grid_points[i].grid_i : r.grid_points[i].grid_j;
    }
};

// Whether the grid's amplitudes vary over the pupil: an apodised row, a reference ray whose
// pupil maps change the amplitudes (map byte 2), or a surface whose interferogram data are an
// intensity filter.
bool amplitudes_vary(const diffraction_cache_record& r)
{
    if (r.apodised || r.ref_ray.ep_map == 2 || r.ref_ray.xp_map == 2) return true;
    for (int s = 1; s <= lens.imsnbr; s++) {
        const interferogram_record* f = surfaces[s].interferogram;
        if (f && f->data_meaning == intensity_filter_data) return true;
    }
    return false;
}

// Phases below this many degrees take the branch-free reduction; above it the library's.
inline bool near_phase(double x) { return x < 1e15; }

// fmod(x, 360) of x >= 0, exactly and without the library's loop: 360 floor(x / 360) is exact
// and, being within a factor two of x (or 0), so is the difference; a quotient that rounded
// across a whole number is put right by one step whose exact result is a double.
double degrees_mod(double x)
{
    if (!(x < 1e15)) return std::fmod(x, 360.0);
    double r = x - 360.0 * std::floor(x / 360.0);
    if (r < 0.0) r += 360.0;
    else if (r >= 360.0) r -= 360.0;
    return r;
}

}  // namespace

namespace {

// One wavelength of an evaluation: its constants and its points in line order with the start
// of every line, as the sampling reads them.
struct wavelength_work {
    int w = 0, n = 0, h = 0, lines = 0;
    double g = 0.0, delta = 0.0, kdeg = 0.0, krad = 0.0, fc = 0.0, s = 0.0, s_grid = 0.0;
    bool amplitudes = false, gaps = false;
    std::vector<line_point> pts;
    std::vector<int> line_start;
    // What a point's value is made of: the row's points, the image-space index, the reference
    // shift and how the points' pupil coordinates are read (0 the sphere points as they are, 1
    // divided by the sphere's radius, 2 the direction differences); the change added to every
    // point (the OPD change alone in an item pass), or null.
    const grid_point* points = nullptr;
    double n_w = 0.0, shift_x = 0.0, shift_y = 0.0, invR = 0.0;
    int form = 0;
    const double* change = nullptr;
    bool change_only = false;
};

// The values and amplitudes of the points [a, b) in line order.
void fill_values(wavelength_work& ww, int a, int b)
{
    line_point* const pts = ww.pts.data();
    const double* const change = ww.change;
    if (ww.change_only) {
        for (int k = a; k < b; k++) {
            pts[k].value = change[pts[k].index];
            pts[k].amplitude = 1.0;
        }
        return;
    }
    const grid_point* const gp = ww.points;
    const double n_w = ww.n_w, sx = ww.shift_x, sy = ww.shift_y, invR = ww.invR;
    const int form = ww.form;
    const bool amplitudes = ww.amplitudes;
    for (int k = a; k < b; k++) {
        line_point& lp = pts[k];
        const grid_point& p = gp[lp.index];
        double px, py;
        if (form == 0) px = p.sphere_xy[0], py = p.sphere_xy[1];
        else if (form == 1) px = p.sphere_xy[0] * invR, py = p.sphere_xy[1] * invR;
        else px = p.dir_diff[0], py = p.dir_diff[1];
        lp.value = p.opd + n_w * (sx * px + sy * py);
        if (change) lp.value += change[lp.index];
        lp.amplitude = amplitudes ? p.amplitude : 1.0;
    }
}

// A run of lines [l0, l1) of the j-th wavelength of a spread evaluation, with its samples and
// their cosine terms followed by their sine terms.
struct line_run {
    int j = 0, l0 = 0, l1 = 0;
    sample_list samples;
    std::vector<double> terms;
};

// Points in strictly ascending (position, line) order, whose lines lie a multiple of 2h apart,
// put into (line, position) order by a stable distribution over the lines: the order a sort
// gives, in one pass. False, and pts as they were, for points not in that form.
bool columns_to_lines(std::vector<line_point>& pts, int h)
{
    const int n = static_cast<int>(pts.size());
    if (n < 2 || h < 1) return false;
    int lo = pts[0].line, hi = lo;
    for (int a = 1; a < n; a++) {
        const line_point& p = pts[a - 1];
        const line_point& q = pts[a];
        if (!(p.pos < q.pos || (p.pos == q.pos && p.line < q.line))) return false;
        lo = std::min(lo, q.line);
        hi = std::max(hi, q.line);
    }
    const long span = (static_cast<long>(hi) - lo) / (2 * h) + 1;
    if (span > 4L * n + 64) return false;
    for (int a = 0; a < n; a++)
        if ((static_cast<long>(pts[a].line) - lo) % (2 * h) != 0) return false;
    thread_local std::vector<int> start;
    thread_local std::vector<line_point> out;
    start.assign(static_cast<size_t>(span) + 1, 0);
    for (int a = 0; a < n; a++) start[static_cast<size_t>((pts[a].line - lo) / (2 * h)) + 1]++;
    for (long b = 0; b < span; b++)
        start[static_cast<size_t>(b) + 1] += start[static_cast<size_t>(b)];
    out.resize(static_cast<size_t>(n));
    for (int a = 0; a < n; a++)
        out[static_cast<size_t>(start[static_cast<size_t>((pts[a].line - lo) / (2 * h))]++)] =
            pts[a];
    pts.swap(out);
    return true;
}

// The constants and the lines of wavelength w.
void prepare_wavelength(const otf_request& q, int w, wavelength_work& ww)
{
    const bool tolerancing = q.tolerance_mode != 0;
    const bool item_pass = tolerancing && q.with_terms;
    diffraction_cache_record& r = diffraction_cache_table[q.row];
    const int n = diffraction_row_points(r, w);
    const point_source src{r, diffraction_row_first_point(r, w), n, item_pass};
    const double g = pupil_grid_quantum, D = r.grid_divisions;
    const int h = static_cast<int>(std::floor(1.0 / (g * D) + 0.5));
    ww.w = w;
    ww.n = n;
    ww.h = h;
    ww.g = g;
    ww.delta = 2.0 * h * g;
    const double lambda = wavelengths[w].wavelength;
    const double n_w = image_space_index(w);
    ww.kdeg = lens.uni * 360000.0 / lambda;
    ww.krad = lens.uni * 6283.185307179586 / lambda;
    const bool changed = !tolerancing && q.add_change && q.cutoff_x && q.cutoff_y;
    double fc = q.orientation == 1 ? (changed ? q.cutoff_y : r.cutoff_frequency_y)[w]
                                   : (changed ? q.cutoff_x : r.cutoff_frequency_x)[w];
    const double half = q.orientation == 1 ? r.grid_half_width_y[w] : r.grid_half_width_x[w];
    const bool sphere = lens.wrsp != 0 && !lens.afo;
    const double R = r.ref_ray.ref_radius;
    const double invR = sphere && std::fabs(R) > tiny ? 1.0 / R : 0.0;
    const surface_record& image = surfaces[lens.imsnbr];
    if (!lens.afo && image.srftyp > 0 && !lens.curved_image_eval) {
        sag_normal_result sn{};
        surface_sag_normal(&image, q.shift_x + r.ref_ray.x, q.shift_y + r.ref_ray.y, &sn);
        double factor = 1.0;
        if (std::fabs(sn.nz) > tiny)
            factor = (q.orientation == 1 ? std::sqrt(sn.ny * sn.ny + sn.nz * sn.nz)
                                         : std::sqrt(sn.nx * sn.nx + sn.nz * sn.nz)) /
                     sn.nz;
        fc *= std::fabs(factor);
    }
    if (fc < tiny) fc = tiny;
    ww.fc = fc;
    const bool amplitudes = (!tolerancing || !q.with_terms) && amplitudes_vary(r);
    ww.amplitudes = amplitudes;
    ww.gaps = r.grid_has_gaps != 0;

    std::vector<line_point>& pts = ww.pts;
    pts.resize(static_cast<size_t>(n));
    line_point* const out = pts.data();
    // The values are made line by line as the lines are sampled, on the threads that sample
    // them; here the points' places in line order only.
    ww.points = r.grid_points;
    ww.n_w = n_w;
    ww.shift_x = q.shift_x;
    ww.shift_y = q.shift_y;
    ww.invR = invR;
    ww.form = lens.afo ? 0 : sphere ? 1 : 2;
    ww.change_only = item_pass;
    ww.change = item_pass || (!tolerancing && q.add_change) ? diffraction_work_buffer : nullptr;
    // whether the points come in line order: the (line, position) key never falls; the lines'
    // starts as they come, which are those of line order when they are in it
    bool in_order = true;
    std::vector<int>& line_start = ww.line_start;
    line_start.clear();
    if (item_pass) {
        // An item pass reads the change only: a compacted row has no point records left.
        for (int k = 0; k < n; k++) {
            const int i = src.base + k;
            out[k].line = src.line(i, q.orientation);
            out[k].pos = src.along(i, q.orientation);
            out[k].index = i;
        }
    } else {
        const grid_point* const gp = r.grid_points;
        const bool along_y = q.orientation == 1;
        int64_t last_key = std::numeric_limits<int64_t>::min();
        for (int k = 0; k < n; k++) {
            const int i = src.base + k;
            line_point& lp = out[k];
            lp.line = along_y ? gp[i].grid_i : gp[i].grid_j;
            lp.pos = along_y ? gp[i].grid_j : gp[i].grid_i;
            lp.index = i;
            const int64_t key = static_cast<int64_t>(lp.line) * 4294967296 + lp.pos;
            in_order &= key >= last_key;
            if (k == 0 || lp.line != out[k - 1].line) line_start.push_back(k);
            last_key = key;
        }
    }
    const auto line_order = [](const line_point& a, const line_point& b) {
        return a.line != b.line ? a.line < b.line : a.pos < b.pos;
    };
    // the grid's own order is line order for the orientation of its lines, and the other
    // orientation's lines are its columns
    const bool moved = !tolerancing && !in_order;
    if (moved && !columns_to_lines(pts, h)) std::sort(pts.begin(), pts.end(), line_order);

    ww.s = half * q.fstep / fc;
    ww.s_grid = ww.s / g;
    if (item_pass || moved) {
        line_start.clear();
        const line_point* const P = pts.data();  // a local: the pushes cannot move it
        for (int a = 0; a < n; a++)
            if (a == 0 || P[a].line != P[a - 1].line) line_start.push_back(a);
    }
    line_start.push_back(n);
    ww.lines = static_cast<int>(line_start.size()) - 1;
}

// The samples of lines [l0, l1) of a wavelength, appended to out in line order.
void sample_lines(wavelength_work& ww, int l0, int l1, sample_list& out)
{
    if (l0 < l1) fill_values(ww, ww.line_start[l0], ww.line_start[l1]);
    thread_local extended_line L;
    const line_point* const pts = ww.pts.data();
    const int h = ww.h;
    for (int li = l0; li < l1 && ww.s < 1.0; li++) {
        const int a = ww.line_start[li], m = ww.line_start[li + 1] - a;
        bool split = false;
        if (ww.gaps && m >= 2)
            for (int k = a + 1; k < a + m && !split; k++)
                split = static_cast<int>(pts[k].pos - pts[k - 1].pos) != 2 * h;
        if (split) build_line(pts + a, m, split, h, ww.amplitudes, L);
        else build_single(pts + a, m, h, ww.amplitudes, L);
        sample_line(L, split, h, ww.s, ww.s_grid, ww.g, ww.delta, ww.amplitudes, out);
    }
}

// The table index of every sample's phase, the phase rounded to whole degrees, and the rest
// (phase less index, in radians, within half a degree): degrees_mod's steps without a branch,
// which the compiler turns into vector code, one copy per instruction set; a phase of 1e15
// degrees or more is marked with -1 for the library's remainder. The lowest index made,
// negative when there is such a phase (K when there is no sample).
VK_OTF_CLONES int phase_indices(const double* __restrict dw, int K, double kdeg,
                                int* __restrict index, double* __restrict rest)
{
    constexpr double radians_per_degree = 0.017453292519943295;
    int lowest = K;
    for (int k = 0; k < K; k++) {
        const double x = std::fabs(dw[k] * kdeg);
        const double r = x - 360.0 * std::floor(x / 360.0);
        // one whole turn in, or out, as degrees_mod's steps take it; the steps not taken add
        // and take zero, which leaves the index as it was
        const double in = r < 0.0 ? 360.0 : 0.0, out = r >= 360.0 ? 360.0 : 0.0;
        const double turned = near_phase(x) ? (r + in) - out : 0.0;
        const int i = static_cast<int>(turned + 0.5);
        index[k] = near_phase(x) ? i : -1;
        rest[k] = (turned - i) * radians_per_degree;
        lowest = std::min(lowest, index[k]);
    }
    return lowest;
}

// The cosine and sine terms of the samples from their table indices and rests, the sine's sign
// that of dW: the angle sum of the table's whole degree and the rest, whose sine and cosine
// the short series give to 1e-12 (the rest is below 0.0088 rad), so that a term changes
// smoothly with its phase. The sign bit flipped where dW < 0, as a negation does, without a
// branch.
VK_OTF_CLONES void phasor_columns(const double* __restrict dw, const double* __restrict wt,
                                  const int* __restrict index, const double* __restrict rest, int K,
                                  const double* __restrict T, double* __restrict cs,
                                  double* __restrict sn)
{
    for (int k = 0; k < K; k++) {
        const int i = index[k];
        const double w = wt[k], d = rest[k], d2 = d * d;
        const double sin_rest = d * (1.0 - d2 / 6.0 * (1.0 - d2 / 20.0));
        const double cos_rest = 1.0 - d2 / 2.0 * (1.0 - d2 / 12.0);
        const double s = T[i], c = T[i + 90];
        const uint64_t flip = dw[k] < 0.0 ? uint64_t{1} << 63 : 0;
        cs[k] = w * (c * cos_rest - s * sin_rest);
        sn[k] = std::bit_cast<double>(std::bit_cast<uint64_t>(w * (s * cos_rest + c * sin_rest)) ^
                                      flip);
    }
}

// The cosine and sine terms of the samples e: the phase's whole degree looked up in the sine
// table T, the rest by its series.
void phasor_terms(const sample_list& e, double kdeg, const double* T, double* cs, double* sn)
{
    constexpr double radians_per_degree = 0.017453292519943295;
    const int K = e.count;
    const double* const dw = e.dw.data();
    thread_local std::vector<int> index_buffer;
    thread_local std::vector<double> rest_buffer;
    index_buffer.resize(static_cast<size_t>(K));
    rest_buffer.resize(static_cast<size_t>(K));
    int* const index = index_buffer.data();
    double* const rest = rest_buffer.data();
    if (phase_indices(dw, K, kdeg, index, rest) < 0)
        for (int k = 0; k < K; k++)
            if (index[k] < 0) {
                const double r = degrees_mod(std::fabs(dw[k] * kdeg));
                index[k] = static_cast<int>(r + 0.5);
                rest[k] = (r - index[k]) * radians_per_degree;
            }
    phasor_columns(dw, e.weight.data(), index, rest, K, T, cs, sn);
}

}  // namespace

int otf_by_pupil_autocorrelation(const otf_request& q, int w)
{
    for (int i = 0; i < entries; i++) q.re[i] = q.im[i] = 0.0;
    const bool tolerancing = q.tolerance_mode != 0;
    const bool item_pass = tolerancing && q.with_terms;
    if (q.with_terms)
        for (double* t : q.terms)
            if (t) std::fill_n(t, entries, 0.0);
    const bool pairs = item_pass && q.pair_a && q.pair_b;
    if (pairs && q.item > 0) {
        std::fill_n(q.pair_a, q.item, 0.0);
        std::fill_n(q.pair_b, q.item, 0.0);
    }
    if (!(q.fstep > 0.0)) return 0;
    const int nf = std::min(static_cast<int>(std::floor(q.fmax / q.fstep + 0.5)) + 1, entries);
    diffraction_cache_record& r = diffraction_cache_table[q.row];
    // The points in line order, in buffers of the calling thread kept between calls.
    thread_local wavelength_work ww;
    prepare_wavelength(q, w, ww);
    const int n = ww.n;
    const double krad = ww.krad, fc = ww.fc;
    const std::vector<line_point>& pts = ww.pts;

    // Lines, their samples and the energy.
    // The samples of every line in line order, in a buffer of the calling thread.
    thread_local sample_list sample_buffer;
    sample_list& samples = sample_buffer;
    samples.clear();
    sample_lines(ww, 0, ww.lines, samples);
    double E0 = 0.0;
    if (!item_pass)
        for (int k = 0; k < n; k++) E0 += pts[k].amplitude * pts[k].amplitude;
    const int K = samples.count;
    otf_last_sample_count = K;

    // The phasor sums in sample order.
    const double* T = sine_table();
    double C = 0.0, S = 0.0;
    double* rows_a = nullptr;
    double* rows_b = nullptr;
    if (tolerancing && !q.with_terms && r.wavelength_rows_a && r.wavelength_rows_b) {
        mem_free(r.wavelength_rows_a[w]);
        mem_free(r.wavelength_rows_b[w]);
        r.wavelength_rows_a[w] = static_cast<double*>(diffraction_alloc(K + 1, sizeof(double)));
        r.wavelength_rows_b[w] = static_cast<double*>(diffraction_alloc(K + 1, sizeof(double)));
        rows_a = r.wavelength_rows_a[w];
        rows_b = r.wavelength_rows_b[w];
        if (!rows_a || !rows_b) return msg_no_memory;
        rows_a[K] = rows_b[K] = 0.0;
    }
    if (!item_pass) {
        thread_local std::vector<double> term_buffer;
        term_buffer.resize(2 * static_cast<size_t>(K));
        double* const cs = term_buffer.data();
        double* const sn = cs + K;
        phasor_terms(samples, ww.kdeg, T, cs, sn);
        for (int k = 0; k < K; k++) {
            C += cs[k];
            S += sn[k];
        }
        if (rows_a)
            for (int k = 0; k < K; k++) {
                rows_a[k] = cs[k];
                rows_b[k] = sn[k];
            }
        if (tolerancing && r.wavelength_pairs_a && r.wavelength_pairs_b) {
            r.wavelength_pairs_a[w][0] = E0;
            r.wavelength_pairs_a[w][1] = C;
            r.wavelength_pairs_b[w][0] = 0.0;
            r.wavelength_pairs_b[w][1] = S;
        }
        double re[entries] = {E0, C, 0, 0, 0}, im[entries] = {0, S, 0, 0, 0};
        if (std::fabs(E0) >= tiny)
            for (int i = 0; i < entries; i++) {
                re[i] /= E0;
                im[i] /= E0;
            }
        for (int i = 0; i < nf; i++) {
            const bool beyond = i * q.fstep > fc;
            q.re[i] = beyond ? 0.0 : re[i];
            q.im[i] = beyond ? 0.0 : im[i];
        }
        return 0;
    }

    // Item pass: the terms of the change d_k of every sample.
    // The nominal pass of the row keeps the terms every item pass is measured against.
    if (!r.wavelength_rows_a || !r.wavelength_rows_a[w] || !r.wavelength_rows_b[w] ||
        !r.wavelength_pairs_a || !r.wavelength_pairs_b)
        return msg_grid_row_arrays_missing;
    const double* ca = r.wavelength_rows_a[w];
    const double* cb = r.wavelength_rows_b[w];
    float* slot_a = nullptr;
    float* slot_b = nullptr;
    std::vector<float> local;
    if (pairs) {
        if (!r.slot_rows_a || !r.slot_rows_b) return msg_grid_row_arrays_missing;
        if (q.item < 0 || q.item >= r.item_slot_count) return msg_grid_slot_range;
        float*& sa = r.slot_rows_a[w][q.item];
        float*& sb = r.slot_rows_b[w][q.item];
        if (!sa) sa = static_cast<float*>(diffraction_alloc(K + 1, sizeof(float)));
        if (!sb) sb = static_cast<float*>(diffraction_alloc(K + 1, sizeof(float)));
        if (!sa || !sb) return msg_no_memory;
        slot_a = sa;
        slot_b = sb;
        slot_a[K] = slot_b[K] = 0.0f;
        local.assign(static_cast<size_t>(K) + 1, 0.0f);
    }
    double t1 = 0, t2 = 0, t3 = 0, t4 = 0;
    auto small = [](double v) { return static_cast<float>(std::fabs(v) < 1e-18 ? 0.0 : v); };
    for (int k = 0; k < K; k++) {
        const double d = samples.dw[static_cast<size_t>(k)];
        t1 += d * ca[k];
        t2 += d * cb[k];
        t3 += d * d * ca[k];
        t4 += d * d * cb[k];
        if (pairs) {
            slot_a[k] = small(d * ca[k]);
            slot_b[k] = small(d * cb[k]);
            local[k] = small(d);
        }
    }
    const uint8_t* evaluated =
        q.evaluated ? q.evaluated : tol_item_evaluated[q.item_table == 0 ? 0 : 1];
    const double E = r.wavelength_pairs_a[w][0];
    const double inv = std::fabs(E) >= tiny ? 1.0 / E : 1.0;
    const double k1 = std::fabs(E) >= tiny ? krad * inv : 1.0;
    const double k2 = std::fabs(E) >= tiny ? -0.5 * krad * krad * inv : 1.0;
    const double mixed = std::fabs(E) >= tiny ? -krad * krad * inv : -krad * krad;
    if (pairs)
        for (int i = 0; i < q.item; i++) {
            if (!evaluated || !evaluated[i] || !r.slot_rows_a[w][i] || !r.slot_rows_b[w][i])
                continue;
            float pa = 0.0f, pb = 0.0f;
            for (int k = 0; k < K; k++) {
                pa += r.slot_rows_a[w][i][k] * local[k];
                pb += r.slot_rows_b[w][i][k] * local[k];
            }
            q.pair_a[i] = pa * mixed;
            q.pair_b[i] = pb * mixed;
        }
    double re[entries] = {E, r.wavelength_pairs_a[w][1], 0, 0, 0},
           im[entries] = {r.wavelength_pairs_b[w][0], r.wavelength_pairs_b[w][1], 0, 0, 0};
    const double tv[4] = {t1 * k1, t2 * k1, t3 * k2, t4 * k2};
    for (int j = 0; j < 4; j++)
        if (q.terms[j] && nf > 1) q.terms[j][1] = tv[j];
    for (int i = 0; i < nf; i++) {
        const bool beyond = i * q.fstep > fc;
        q.re[i] = beyond ? 0.0 : re[i] * inv;
        q.im[i] = beyond ? 0.0 : im[i] * inv;
    }
    return 0;
}

int otf_polychromatic(const otf_request& q)
{
    const pool_series_scope series;  // loops in series: the workers stay ready between them
    const int nf = std::min(
        q.fstep > 0.0 ? static_cast<int>(std::floor(q.fmax / q.fstep + 0.5)) + 1 : 1, entries);
    const bool pairs = q.with_terms && q.pair_a && q.pair_b && q.item > 0;
    if (pairs) {
        std::fill_n(q.pair_a, q.item, 0.0);
        std::fill_n(q.pair_b, q.item, 0.0);
    }
    const diffraction_cache_record& r = diffraction_cache_table[q.row];
    // Every wavelength into values of its own, then the weighted sums in wavelength order, so
    // the result is the same however the wavelengths were spread. The operand evaluation
    // spreads them over the trace threads; the tolerancing passes allocate their rows and run
    // on the calling thread (their items are spread instead).
    struct one_wavelength {
        double re[entries], im[entries], t[4][entries];
        std::vector<double> pair_a, pair_b;
        int status = 0;
        bool used = false;
    };
    const int W = lens.numw;
    std::vector<one_wavelength> each(static_cast<size_t>(std::max(W, 0)));
    double* const work = diffraction_work_buffer;
    const bool spread = q.tolerance_mode == 0 && !q.with_terms;
    const int threads = trace_thread_count();
    if (spread && threads > 1 && q.fstep > 0.0) {
        // The lines of every wavelength in runs over the threads; each wavelength's values are
        // those of its own call.
        // (the buffers of the calling thread by reference: in the loops their names would be
        // those of the worker threads)
        thread_local std::vector<wavelength_work> work_buffer;
        thread_local std::vector<line_run> run_buffer;
        std::vector<wavelength_work>& works = work_buffer;
        std::vector<line_run>& runs = run_buffer;
        std::vector<int> used;
        for (int w = 0; w < W; w++)
            if (diffraction_row_points(r, w) != 0 && wavelengths[w].weight != 0.0)
                used.push_back(w);
        const int U = static_cast<int>(used.size());
        if (static_cast<int>(works.size()) < U) works.resize(static_cast<size_t>(U));
        parallel_for(U, threads, [&](int j) {
            double* const kept = diffraction_work_buffer;
            diffraction_work_buffer = work;
            prepare_wavelength(q, used[static_cast<size_t>(j)], works[static_cast<size_t>(j)]);
            diffraction_work_buffer = kept;
        });
        int lines = 0;
        for (int j = 0; j < U; j++) lines += works[static_cast<size_t>(j)].lines;
        // about three runs per thread, of two lines or more
        const int per_run = std::max(2, (lines + 3 * threads - 1) / (3 * threads));
        int count = 0;
        std::vector<std::atomic<int>> left(static_cast<size_t>(U));
        std::vector<int> first_run(static_cast<size_t>(U) + 1);
        for (int j = 0; j < U; j++) {
            first_run[static_cast<size_t>(j)] = count;
            const int L = works[static_cast<size_t>(j)].lines;
            const int k = std::max(1, (L + per_run - 1) / per_run);
            left[static_cast<size_t>(j)].store(k, std::memory_order_relaxed);
            if (static_cast<int>(runs.size()) < count + k)
                runs.resize(static_cast<size_t>(count + k));
            for (int i = 0; i < k; i++) {
                line_run& u = runs[static_cast<size_t>(count + i)];
                u.j = j;
                u.l0 = std::min(L, i * per_run);
                u.l1 = i == k - 1 ? L : std::min(L, (i + 1) * per_run);
            }
            count += k;
        }
        first_run[static_cast<size_t>(U)] = count;
        const double* T = sine_table();
        parallel_for(count, threads, [&](int k) {
            line_run& u = runs[static_cast<size_t>(k)];
            wavelength_work& ww = works[static_cast<size_t>(u.j)];
            u.samples.clear();
            sample_lines(ww, u.l0, u.l1, u.samples);
            const int K = u.samples.count;
            u.terms.resize(2 * static_cast<size_t>(K));
            phasor_terms(u.samples, ww.kdeg, T, u.terms.data(), u.terms.data() + K);
            if (left[static_cast<size_t>(u.j)].fetch_sub(1, std::memory_order_acq_rel) != 1) return;
            // the last run of the wavelength: its sums in sample order
            one_wavelength& e = each[static_cast<size_t>(ww.w)];
            e.used = true;
            double E0 = 0.0;
            for (int i = 0; i < ww.n; i++) E0 += ww.pts[i].amplitude * ww.pts[i].amplitude;
            double C = 0.0, S = 0.0;
            for (int v = first_run[static_cast<size_t>(u.j)];
                 v < first_run[static_cast<size_t>(u.j) + 1]; v++) {
                const line_run& x = runs[static_cast<size_t>(v)];
                const int n = x.samples.count;
                const double* cs = x.terms.data();
                const double* sn = cs + n;
                for (int i = 0; i < n; i++) {
                    C += cs[i];
                    S += sn[i];
                }
            }
            double re[entries] = {E0, C, 0, 0, 0}, im[entries] = {0, S, 0, 0, 0};
            if (std::fabs(E0) >= tiny)
                for (int i = 0; i < entries; i++) {
                    re[i] /= E0;
                    im[i] /= E0;
                }
            for (int i = 0; i < entries; i++) e.re[i] = e.im[i] = 0.0;
            for (int i = 0; i < nf; i++) {
                const bool beyond = i * q.fstep > ww.fc;
                e.re[i] = beyond ? 0.0 : re[i];
                e.im[i] = beyond ? 0.0 : im[i];
            }
        });
    } else
        parallel_for(W, spread ? threads : 1, [&](int w) {
            one_wavelength& e = each[static_cast<size_t>(w)];
            if (diffraction_row_points(r, w) == 0 || wavelengths[w].weight == 0.0) return;
            e.used = true;
            otf_request one = q;
            one.re = e.re;
            one.im = e.im;
            for (int j = 0; j < 4; j++) one.terms[j] = e.t[j];
            if (pairs) {
                e.pair_a.assign(static_cast<size_t>(q.item), 0.0);
                e.pair_b.assign(static_cast<size_t>(q.item), 0.0);
            }
            one.pair_a = pairs ? e.pair_a.data() : nullptr;
            one.pair_b = pairs ? e.pair_b.data() : nullptr;
            double* const kept = diffraction_work_buffer;
            diffraction_work_buffer = work;
            e.status = otf_by_pupil_autocorrelation(one, w);
            diffraction_work_buffer = kept;
        });
    double sum_re[entries] = {}, sum_im[entries] = {}, sum_t[4][entries] = {};
    int failed = 0;
    for (int w = 0; w < W; w++) {
        const one_wavelength& e = each[static_cast<size_t>(w)];
        if (!e.used) continue;
        // any wavelength that fails fails the call
        if (e.status != 0) {
            failed = e.status;
            continue;
        }
        const double gw = std::sqrt(e.re[0] * e.re[0] + e.im[0] * e.im[0]) / wavelengths[w].weight;
        const double f = std::fabs(gw) < tiny ? 1.0 : 1.0 / gw;
        for (int i = 0; i < nf; i++) {
            sum_re[i] += f * e.re[i];
            sum_im[i] += f * e.im[i];
            if (q.with_terms)
                for (int j = 0; j < 4; j++) sum_t[j][i] += f * e.t[j][i];
        }
        if (pairs)
            for (int i = 0; i < q.item; i++) {
                q.pair_a[i] += f * e.pair_a[static_cast<size_t>(i)];
                q.pair_b[i] += f * e.pair_b[static_cast<size_t>(i)];
            }
    }
    if (failed != 0) return fail(failed);
    const double gs = std::sqrt(sum_re[0] * sum_re[0] + sum_im[0] * sum_im[0]);
    const double f = std::fabs(gs) < tiny ? 1.0 : 1.0 / gs;
    for (int i = 0; i < entries; i++) {
        q.re[i] = i < nf ? f * sum_re[i] : 0.0;
        q.im[i] = i < nf ? f * sum_im[i] : 0.0;
        if (q.with_terms)
            for (int j = 0; j < 4; j++)
                if (q.terms[j]) q.terms[j][i] = i < nf ? f * sum_t[j][i] : 0.0;
    }
    if (pairs)
        for (int i = 0; i < q.item; i++) {
            q.pair_a[i] *= f;
            q.pair_b[i] *= f;
        }
    return 0;
}
