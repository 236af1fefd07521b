// Checks, fits and evaluation of spline surfaces.
#include "lens/spline_surface.h"

#include <cmath>

#include "lens/special_data.h"
#include "numeric/memory.h"
#include "numeric/sort.h"
#include "messages/runtime_tables.h"
#include "messages/sheet_labels.h"

namespace {

// Checks, fits and evaluates two kinds of spline held in a spline_record: a profile built from
// heights and slopes, and a surface through rows of points. For a point surface the order of calls
// matters: the check sorts the points and builds the row table, the fit turns each row into second
// derivatives, and the evaluation reads both. The record also carries the scratch arrays, so even
// an evaluation writes to it. The constant below serves both as the tolerance for equal
// coordinates and as the smallest accepted pivot.
constexpr double tiny = 1e-40;

// Keys of the point sort, in module storage for the comparison callback (not re-entrant).
const double* sort_key_x = nullptr;
// Both keys are set only while spline_points_sort runs its sort and are null otherwise, so
// spline_point_compare must not be called outside it.
const double* sort_key_y = nullptr;

int compare_callback(int16_t a, int16_t b) { return spline_point_compare(a, b); }

// Value and slope of the cubic spline segment [ta, tb] at u.
void segment_value(double ta, double tb, double va, double vb, double ma, double mb, double u,
                   double* value, double* slope)
{
    // a and b are the distances from u to the two ends. For u^2 on [0, 2] (values 0 and 4, second
    // derivatives 2 and 2), u = 1 gives -0.5 + 1.5 = 1 and slope 2.
    const double h = tb - ta, a = u - ta, b = tb - u;
    *value = ((b * b - h * h) * ma / 6.0 + va) * b / h + ((a * a - h * h) * mb / 6.0 + vb) * a / h;
    *slope = (vb - va + (3.0 * a * a - h * h) * mb / 6.0 - (3.0 * b * b - h * h) * ma / 6.0) / h;
}

int check_profile(const spline_record* r)
{
    const int n = r->point_count;
    bool all_equal = true;
    for (int i = 1; i < n; i++)
        if (std::fabs(r->sh[i] - r->sh[i - 1]) >= tiny) all_equal = false;
    if (all_equal) return 1;
    // The negated test also rejects a NaN height, which a plain <= 0 would let through.
    for (int i = 1; i < n; i++)
        if (!(r->sh[i] - r->sh[i - 1] > 0.0)) return msg_spline_not_increasing;
    return 0;
}

int check_point_surface(spline_record* r)
{
    const int n = r->point_count;
    bool all_at_origin = true;
    for (int i = 0; i < n; i++)
        if (std::fabs(r->abcy[i]) >= tiny || std::fabs(r->abcx[i]) >= tiny) all_at_origin = false;
    if (all_at_origin) return msg_spline_all_at_origin;
    if (const int e = spline_points_sort(r); e != 0) return e;
    int rows = 0, start = 0;
    while (start < n) {
        int end = start + 1;
        // Each point is compared with the first of its row, not with its neighbour, so tiny steps
        // cannot add up and stretch a row.
        while (end < n && std::fabs(r->sorted_x[end] - r->sorted_x[start]) < tiny) {
            // The points are already sorted, so what fails here is a repeated y within one row.
            if (!(r->sorted_y[end] > r->sorted_y[end - 1])) return msg_spline_not_increasing;
            end++;
        }
        if (end - start < 3) return msg_spline_short_row;
        r->row_start[rows++] = start;
        start = end;
    }
    if (rows < 3) return msg_spline_too_few_rows;
    // The closing entry lets row i be read as row_start[i] up to row_start[i + 1]: nine points in
    // three equal rows give 0, 3, 6, 9.
    r->row_start[rows] = n;  // rows <= n / 3, so the table has room for the end
    r->row_count = rows;
    return 0;
}

}  // namespace

int spline_point_compare(int i, int j)
{
    const bool same_x = std::fabs(sort_key_x[i] - sort_key_x[j]) < tiny;
    const double a = same_x ? sort_key_y[i] : sort_key_x[i];
    const double b = same_x ? sort_key_y[j] : sort_key_x[j];
    return a < b ? -1 : 1;
}

int spline_points_sort(spline_record* r)
{
    const int n = r->point_count;
    if (n > 32767) return msg_spline_too_many_points;  // the sort works on 16-bit indices
    double* kx = static_cast<double*>(mem_alloc_array(n, sizeof(double)));
    double* ky = static_cast<double*>(mem_alloc_array(n, sizeof(double)));
    int16_t* index = static_cast<int16_t*>(mem_alloc_array(n, sizeof(int16_t)));
    if (!kx || !ky || !index) {
        mem_free(kx);
        mem_free(ky);
        mem_free(index);
        return msg_no_memory;
    }
    for (int i = 0; i < n; i++) {
        kx[i] = r->abcx[i];
        ky[i] = r->abcy[i];
        index[i] = static_cast<int16_t>(i);
    }
    sort_key_x = kx;
    sort_key_y = ky;
    heap_sort_indices(compare_callback, index, n);
    // One permutation moves x, y and z together; the arrays as entered keep their order.
    for (int i = 0; i < n; i++) {
        r->sorted_x[i] = r->abcx[index[i]];
        r->sorted_y[i] = r->abcy[index[i]];
        r->sorted_z[i] = r->abcz[index[i]];
    }
    sort_key_x = sort_key_y = nullptr;
    mem_free(kx);
    mem_free(ky);
    mem_free(index);
    return 0;
}

int spline_profile_check(spline_record* r)
{
    if (!r) return 0;
    return r->kind == spline_kind::point_surface ? check_point_surface(r) : check_profile(r);
}

// Row i reads (0.5 - c[i]) x[i-1] + x[i] + c[i] x[i+1] = r[i]. With c = {0.25, 0.25} and r =
// {1.25, 1.25}, elimination leaves d = 0.9375 and r[0] = 0.9375, so both unknowns become 1.
int tridiagonal_solve(int m, double* c, double* r)
{
    if (m < 1) return 0;
    // Upward elimination: row i keeps r_i / d_i and l_i / d_i, the last diagonal runs in d.
    double d = 1.0;
    for (int i = m - 1; i >= 1; i--) {
        if (std::fabs(d) < tiny) return 1;
        const double ri = r[i] / d, li = (0.5 - c[i]) / d;
        r[i] = ri;
        c[i] = li;
        // c[i - 1] is still an upper coefficient here; the next pass replaces it with the scaled
        // lower one.
        const double u = c[i - 1];
        r[i - 1] -= u * ri;
        d = 1.0 - u * li;
    }
    if (std::fabs(d) < tiny) return 1;
    r[0] /= d;
    for (int i = 1; i < m; i++) r[i] -= c[i] * r[i - 1];
    return 0;
}

// The continuity equations are divided by 2H, which makes the diagonal 1 and the two neighbours
// sum to 0.5, as tridiagonal_solve expects. t must increase strictly, since the steps are
// divisors. For t = 0, 1, 2 and v = 0, 1, 4 the result is 0, 3, 0.
int spline_segment_fit(int p, const double* t, const double* v, double* M, double* work)
{
    if (p < 3) return 1;
    for (int i = 1; i <= p - 2; i++) {
        const double h0 = t[i] - t[i - 1], h1 = t[i + 1] - t[i], H = h0 + h1;
        const double s0 = (v[i] - v[i - 1]) / h0, s1 = (v[i + 1] - v[i]) / h1;
        work[i - 1] = h1 / (2.0 * H);
        M[i] = 3.0 * (s1 - s0) / H;
    }
    if (tridiagonal_solve(p - 2, work, M + 1) != 0) return 1;
    M[0] = M[p - 1] = 0.0;
    return 0;
}

int spline_profile_fit(spline_record* r)
{
    if (!r) return 0;
    if (r->kind != spline_kind::point_surface) {
        // Curvature is taken as linear between heights, and curvature[0] must be set beforehand
        // because the recurrence starts from it. With a step of 1, slopes 0 and 0.1 and a starting
        // curvature of 0.1, the next curvature is 0.1 and the sag 0.05.
        r->sag[0] = 0.0;
        for (int i = 1; i < r->point_count; i++) {
            const double h = r->sh[i] - r->sh[i - 1];
            if (h <= 0.0) return msg_spline_not_increasing;
            r->curvature[i] = 2.0 * (r->ss[i] - r->ss[i - 1]) / h - r->curvature[i - 1];
            r->sag[i] = r->sag[i - 1] +
                        h * (r->ss[i] - (2.0 * r->curvature[i] + r->curvature[i - 1]) * h / 6.0);
        }
        r->refit = 0;
        return 0;
    }
    for (int row = 0; row < r->row_count; row++) {
        const int a = r->row_start[row], b = r->row_start[row + 1];
        if (spline_segment_fit(b - a, r->sorted_y + a, r->sorted_z + a, r->row_m2 + a, r->work1) !=
            0)
            return 1;
    }
    r->refit = 0;
    return 0;
}

// The interval [k - 1, k] of points first..last - 1 (sorted coordinates t) that holds u;
// -1 when u lies outside. A query at the first coordinate uses the first interval.
static int interval_end(const double* t, int first, int last, double u)
{
    // The result indexes the whole array, not the row. For t = 0, 1, 2, both u = 0 and u = 1 give
    // 1, and u = 2.5 gives -1.
    int k = first;
    while (k < last && t[k] < u) k++;
    if (k == last) return -1;
    if (k == first) return (t[first] == u && last - first >= 2) ? first + 1 : -1;
    return k;
}

int spline_surface_sag(spline_record* r, double x, double y, double* sag, double* y_slope_term,
                       double* x_slope_term)
{
    if (!r || r->row_count < 1) return 0;
    if (y < r->sorted_y[0]) return 1;
    int evaluated = 0;
    for (int row = 0; row < r->row_count; row++) {
        const int a = r->row_start[row], b = r->row_start[row + 1];
        const int k = interval_end(r->sorted_y, a, b, y);
        // Every row must span y, so the usable range is the overlap of the rows: with rows over
        // 0..4 and 1..3, y = 3.5 is outside.
        if (k < 0) return 1;
        double value, slope;
        segment_value(r->sorted_y[k - 1], r->sorted_y[k], r->sorted_z[k - 1], r->sorted_z[k],
                      r->row_m2[k - 1], r->row_m2[k], y, &value, &slope);
        r->eval_x[evaluated] = r->sorted_x[a];
        r->eval_value[evaluated] = value;
        r->eval_slope[evaluated] = slope;
        evaluated++;
    }
    r->eval_count = evaluated;
    if (evaluated < 3) return 0;
    if (x < r->eval_x[0]) return 1;
    const int k = interval_end(r->eval_x, 0, evaluated, x);
    if (k < 0) return 1;
    double* M = r->work2;
    if (spline_segment_fit(evaluated, r->eval_x, r->eval_value, M, r->work1) != 0) return 1;
    double z, dzdx;
    segment_value(r->eval_x[k - 1], r->eval_x[k], r->eval_value[k - 1], r->eval_value[k], M[k - 1],
                  M[k], x, &z, &dzdx);
    // This fit overwrites M and work1, so z and dzdx have to be taken first. Splining the row
    // slopes across x gives dz/dy.
    if (spline_segment_fit(evaluated, r->eval_x, r->eval_slope, M, r->work1) != 0) return 1;
    double dzdy, unused;
    segment_value(r->eval_x[k - 1], r->eval_x[k], r->eval_slope[k - 1], r->eval_slope[k], M[k - 1],
                  M[k], x, &dzdy, &unused);
    *sag = z;
    *x_slope_term = -dzdx;
    *y_slope_term = -dzdy;
    return 0;
}
