// Engine 1's evaluation of its measure on cache row 0. The nominal pass traces the grid with
// the ray states of every surface kept; every later pass gets its OPD change from those states
// (tol_opd_change), never from a retrace. In the RMS form the nominal pass subtracts the fitted
// tilt from the stored wavefront, so that every change is referred to the tilt-free nominal;
// the MTF form keeps the tilt and hands the nominal shift to every transfer-function call.
//
// The compensator solve is least squares over the grid, weighted by wavelength. The normal
// matrix is factorised once after the last compensator pass and turned into its inverse (or the
// pseudo-inverse when the LU factorisation fails), so that item passes on several threads solve
// with a product of their own and never touch the numeric library's shared factors.
#include "tolerance/iq/tol_diffraction_eval.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <vector>

#include "diffops/autocorrelation.h"
#include "diffops/diffraction_cache.h"
#include "diffops/grid_trace.h"
#include "diffops/row_setup.h"
#include "tolerance/iq/tol_opd_change.h"
#include "diffops/wavefront.h"
#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "numeric/linalg.h"
#include "numeric/memory.h"
#include "numeric/thread_pool.h"
#include "optim/operand_component.h"
#include "raytrace/geometry/global_coords.h"
#include "raytrace/ray_start.h"
#include "raytrace/trace_plan.h"
#include "messages/optimisation.h"
#include "messages/runtime_tables.h"

namespace {

constexpr int row0 = 0;

namespace measure_code {
enum : int16_t { mtf_sagittal = 1, mtf_tangential = 2, rms = 3 };
}

int point_count(const diffraction_cache_record& r)
{
    return r.wavelength_point_count ? diffraction_row_first_point(r, lens.numw) : 0;
}

// The weight of wavelength w in the compensator sums: its lens weight, 1 on a row of one.
double sum_weight(const diffraction_cache_record& r, int w)
{
    return r.wavelength_count == 1 ? 1.0 : wavelengths[w].weight;
}

// sum_w weight(w) sum_i a[i] b[i] over the row's points.
double weighted_dot(const diffraction_cache_record& r, const double* a, const double* b)
{
    double s = 0.0;
    for (int w = 0, i = 0; w < lens.numw; w++) {
        const int c = r.wavelength_point_count[w];
        if (c <= 0) continue;
        double t = 0.0;
        for (int k = i; k < i + c; k++) t += a[k] * b[k];
        s += sum_weight(r, w) * t;
        i += c;
    }
    return s;
}

void release_solve_matrix()
{
    mem_free_2d(compensator_solve_matrix);
    compensator_solve_matrix = nullptr;
    compensator_solve_size = 0;
}

// The row traced for the field point; 0, or the failure of the reference ray or of the grid
// (a grid without rays would give the measure of an empty grid).
int nominal_setup(diffraction_cache_record& r, const double* point, int16_t subcode, bool* rebuilt)
{
    *rebuilt = false;
    if (r.valid) return 0;
    const double oy = point ? point[0] : 0.0, ox = point ? point[1] : 0.0,
                 oz = point ? point[2] : 0.0;
    if (const int e = reference_ray_setup(row0, ox, oy, oz, 0.0, 0.0, r.first_wavelength, -1);
        e != 0)
        return e;
    if (const int e = pupil_grid_trace(row0, -1.0, 1.0, -1.0, 1.0, 1,
                                       subcode != measure_code::mtf_tangential);
        e != 0)
        return e;
    wavelength_fit_sums_build(row0);
    if (subcode != measure_code::rms) pupil_extent_measure(row0);
    r.valid = 1;
    r.prepared_surface = -1;
    double dx = 0.0, dy = 0.0;
    const double dz = 0.0;
    reference_shift_fit(0, row0, &dx, &dy, &dz);
    r.nominal_shift_x = dx;
    r.nominal_shift_y = dy;
    *rebuilt = true;
    if (subcode == measure_code::rms) return 0;
    const int N = point_count(r);
    mem_free(r.grid_index_x);
    mem_free(r.grid_index_y);
    r.grid_index_x = static_cast<int32_t*>(diffraction_alloc(std::max(N, 1), sizeof(int32_t)));
    r.grid_index_y = static_cast<int32_t*>(diffraction_alloc(std::max(N, 1), sizeof(int32_t)));
    if (!r.grid_index_x || !r.grid_index_y) return 0;
    for (int i = 0; i < N; i++) {
        r.grid_index_x[i] = r.grid_points[i].grid_i;
        r.grid_index_y[i] = r.grid_points[i].grid_j;
    }
    return 0;
}

// Keeps the change as compensator v's row; the last one builds the solve. 0, or why the row
// or the matrix cannot be had.
int store_compensator(diffraction_cache_record& r, int v, int m, int N)
{
    if (!r.compensator_opd_change) return msg_grid_row_arrays_missing;
    if (v < 0 || v > variable_last) return msg_variable_range;
    std::memcpy(r.compensator_opd_change[v], diffraction_work_buffer,
                sizeof(double) * static_cast<size_t>(N));
    if (v == m - 1) return tol1_compensator_matrix(row0);
    return 0;
}

// The change of a perturbed pass over the row's N points.
tol_opd_request change_request(const tol_eval_request& q, int N)
{
    tol_opd_request oq;
    oq.row = row0;
    oq.points = N;
    oq.variable = q.variable;
    oq.store = q.store;
    oq.item_code = q.item_code;
    oq.first_surface = q.first_surface;
    oq.last_surface = q.last_surface;
    oq.pivot_surface = q.pivot_surface;
    for (int a = 0; a < 3; a++) oq.pivot_offset[a] = q.pivot_offset[a];
    oq.record = q.record;
    oq.followers = q.followers;
    oq.follower_count = q.follower_count;
    oq.held = q.held;
    return oq;
}

// An item's pass as a request of the evaluation (the measure's component and the work to
// keep are the caller's).
tol_eval_request item_request(const tol_eval_item& it, int compensator_count, double frequency)
{
    tol_eval_request q;
    q.variable = 0;
    q.compensator_count = compensator_count;
    q.slot = it.slot;
    q.frequency = frequency;
    q.item_code = it.item_code;
    q.first_surface = it.first_surface;
    q.last_surface = it.last_surface;
    q.pivot_surface = it.pivot_surface;
    for (int a = 0; a < 3; a++) q.pivot_offset[a] = it.pivot_offset[a];
    q.record = &it.variable;
    q.followers = it.followers;
    q.follower_count = it.follower_count;
    return q;
}

// Set for each of the surfaces, over the row's surfaces.
std::vector<uint8_t> surface_marks(const diffraction_cache_record& r,
                                   const std::vector<int>& surfaces)
{
    std::vector<uint8_t> wanted(static_cast<size_t>(std::max(r.surface_count, 0)), 0);
    for (const int s : surfaces)
        if (s >= 0 && s < r.surface_count) wanted[static_cast<size_t>(s)] = 1;
    return wanted;
}

}  // namespace

std::vector<int> tol_eval_surfaces(const tol_eval_request& q)
{
    if (q.variable < 0) return {};
    return tol_opd_surfaces(change_request(q, 0));
}

tol_pass_needs tol_eval_item_needs(const tol_eval_item& it)
{
    tol_pass_needs n;
    n.surfaces = tol_opd_surfaces(change_request(item_request(it, 0, 0.0), 0), &n.traces);
    return n;
}

int tol_eval_keep_surfaces(const std::vector<int>& surfaces)
{
    if (!diffraction_cache_table || diffraction_cache_count < 1) return 0;
    const diffraction_cache_record& r = diffraction_cache_table[row0];
    if (!r.surface_states_on_demand) return 0;
    return grid_surface_states_keep(row0, surface_marks(r, surfaces));
}

int tol_eval_reserve_surfaces(const std::vector<int>& surfaces)
{
    if (!diffraction_cache_table || diffraction_cache_count < 1) return 0;
    const diffraction_cache_record& r = diffraction_cache_table[row0];
    if (!r.surface_states_on_demand) return 0;
    return grid_surface_states_hold(row0, surface_marks(r, surfaces));
}

int tol_eval_hold_surfaces(const std::vector<int>& surfaces)
{
    if (!diffraction_cache_table || diffraction_cache_count < 1) return 0;
    const diffraction_cache_record& r = diffraction_cache_table[row0];
    if (!r.surface_states_on_demand) return 0;
    std::vector<int> held;
    for (int s = 0; s < r.surface_count; s++)
        if (r.surface_ray_states[s]) held.push_back(s);
    std::vector<int> with;
    std::set_union(held.begin(), held.end(), surfaces.begin(), surfaces.end(),
                   std::back_inserter(with));
    if (with.size() == held.size()) return 0;  // every one is held
    const int capacity = tol_state_window_capacity(static_cast<int>(surfaces.size()));
    return tol_eval_keep_surfaces(static_cast<int>(with.size()) <= capacity ? with : surfaces);
}

int tol1_compensator_matrix(int row)
{
    mem_free_2d(compensator_matrix);
    mem_free(compensator_solution);
    mem_free(compensator_rhs);
    compensator_matrix = nullptr;
    compensator_solution = compensator_rhs = nullptr;
    release_solve_matrix();
    const int m = variable_last + 1;
    if (m < 1) return 0;
    const diffraction_cache_record& r = diffraction_cache_table[row];
    compensator_matrix = reinterpret_cast<double**>(diffraction_alloc_2d(m, m, sizeof(double)));
    compensator_solution = static_cast<double*>(diffraction_alloc(m, sizeof(double)));
    compensator_rhs = static_cast<double*>(diffraction_alloc(m, sizeof(double)));
    // No matrix means no sound compensation: the caller reports why.
    if (!compensator_matrix || !compensator_solution || !compensator_rhs ||
        !r.compensator_opd_change) {
        compensator_lu_status = compensator_svd_status = 1;
        return r.compensator_opd_change ? msg_no_memory : msg_grid_row_arrays_missing;
    }
    for (int c = 0; c < m; c++) {
        compensator_solution[c] = compensator_rhs[c] = 0.0;
        for (int d = c; d < m; d++)
            compensator_matrix[c][d] =
                weighted_dot(r, r.compensator_opd_change[c], r.compensator_opd_change[d]);
        for (int d = 0; d < c; d++) compensator_matrix[c][d] = compensator_matrix[d][c];
    }
    return tol_compensator_factorise(m);
}

int tol_compensator_factorise(int m)
{
    release_solve_matrix();
    double** Y = reinterpret_cast<double**>(diffraction_alloc_2d(m, m, sizeof(double)));
    if (!Y) {
        compensator_lu_status = compensator_svd_status = 1;
        return msg_no_memory;
    }
    compensator_svd_status = 1;
    compensator_lu_status = lu_decompose(compensator_matrix, m, 1);
    if (compensator_lu_status < 0) {
        mem_free_2d(Y);
        return msg_no_memory;
    }
    if (compensator_lu_status == 0) {
        lu_inverse(Y);
    } else {
        compensator_svd_status = svd_decompose(compensator_matrix, m, m, 1);
        if (compensator_svd_status < 0) {
            mem_free_2d(Y);
            return msg_no_memory;
        }
        // The pseudo-inverse, column by column (singular values below the default threshold
        // dropped).
        std::vector<double> e(static_cast<size_t>(m)), x(static_cast<size_t>(m));
        for (int c = 0; c < m; c++) {
            std::fill(e.begin(), e.end(), 0.0);
            e[static_cast<size_t>(c)] = 1.0;
            if (compensator_svd_status == 0) svd_solve(0.0, e.data(), x.data());
            else std::fill(x.begin(), x.end(), 0.0);
            for (int d = 0; d < m; d++) Y[d][c] = x[static_cast<size_t>(d)];
        }
    }
    compensator_solve_matrix = Y;
    compensator_solve_size = m;
    return 0;
}

bool tol_compensator_solve_product(int m, const double* b, double* x)
{
    for (int c = 0; c < m; c++) x[c] = 0.0;
    if ((compensator_lu_status != 0 && compensator_svd_status != 0) || !compensator_solve_matrix ||
        compensator_solve_size != m)
        return false;
    for (int c = 0; c < m; c++) {
        double s = 0.0;
        for (int d = 0; d < m; d++) s += compensator_solve_matrix[c][d] * b[d];
        x[c] = s;
    }
    return true;
}

int tol_row_point_count(const diffraction_cache_record& r) { return point_count(r); }

double tol_row_weighted_dot(const diffraction_cache_record& r, const double* a, const double* b)
{
    return weighted_dot(r, a, b);
}

void tol1_apply_compensators(int row, int m, double* D, double* x)
{
    if (m < 1 || !x) return;
    for (int c = 0; c < m; c++) x[c] = 0.0;
    const diffraction_cache_record& r = diffraction_cache_table[row];
    if (!r.compensator_opd_change) return;
    std::vector<double> b(static_cast<size_t>(m));
    for (int c = 0; c < m; c++) b[c] = -weighted_dot(r, r.compensator_opd_change[c], D);
    if (!tol_compensator_solve_product(m, b.data(), x)) return;
    const int N = point_count(r);
    for (int i = 0; i < N; i++) {
        double s = D[i];
        for (int c = 0; c < m; c++) s += x[c] * r.compensator_opd_change[c][i];
        D[i] = s;
    }
}

int tol_diffraction_eval(const tol_eval_request& q)
{
    operand_component* c = q.component;
    if (!c) return 0;  // no measure asked for
    // Every failure below sets the error byte and gives its cause.
    auto failed = [c](int cause) {
        c->component_failed = 1;
        return cause;
    };
    if (!diffraction_cache_table || diffraction_cache_count < 1)
        return failed(msg_grid_cache_missing);
    uint8_t& stale = diffraction_cache_stale();
    if (stale) {
        for (int i = 0; i < diffraction_cache_count; i++) diffraction_cache_table[i].valid = 0;
        stale = 0;
    }
    diffraction_cache_record& r = diffraction_cache_table[row0];
    const int16_t sub = c->subcode;
    const bool perturbed = q.variable >= 0;
    bool rebuilt = false;
    grid_reference_shift shift;
    if (!perturbed)
        if (const int e = nominal_setup(r, q.point, sub, &rebuilt); e != 0) {
            r.valid = 0;
            return failed(e);
        }
    const int N = point_count(r);
    if (perturbed) {
        // A change that cannot be had (no memory, a surface without states) fails the item.
        if (const int e = tol_opd_change(change_request(q, N), &shift); e != 0) return failed(e);
    }
    c->component_failed = 0;
    if (sub != measure_code::mtf_sagittal && sub != measure_code::mtf_tangential &&
        sub != measure_code::rms)
        return 0;
    double tx = r.nominal_shift_x, ty = r.nominal_shift_y;
    if (!rebuilt) {
        const double dz = 0.0;
        reference_shift_fit(perturbed ? 1 : 0, row0, &tx, &ty, &dz);
    }
    double* solution = q.solution ? q.solution : compensator_solution;
    if (perturbed) {
        if (!shift.moved)
            opd_change_apply_shift(row0, tx - r.nominal_shift_x, ty - r.nominal_shift_y);
        if (q.compensator_count > 0 && q.slot > 0)
            tol1_apply_compensators(row0, q.compensator_count, diffraction_work_buffer, solution);
    }
    if (sub == measure_code::rms) {
        if (!perturbed) {
            stored_opd_apply_shift(row0, tx, ty, 0.0);
            r.nominal_shift_x = r.nominal_shift_y = 0.0;
            c->value = rms_wavefront_of_row(0, row0);
            return 0;
        }
        double variance = 0.0;
        rms_wavefront_and_change_variance(row0, &c->value, &variance);
        if (q.change_variance) *q.change_variance = variance;
        if (q.store) {
            const int e = store_compensator(r, q.variable, q.compensator_count, N);
            return e != 0 ? failed(e) : 0;
        }
        if (q.slot <= 0) return 0;
        // The change is kept only for the pair terms, which a row without the array has not.
        if (!r.item_opd_change) return q.pair_values ? failed(msg_grid_row_arrays_missing) : 0;
        if (q.slot >= r.item_slot_count) return failed(msg_grid_slot_range);
        std::memcpy(r.item_opd_change[q.slot], diffraction_work_buffer,
                    sizeof(double) * static_cast<size_t>(N));
        if (q.pair_values) tol_rms_pair_variances(q.slot, q.evaluated, q.pair_values);
        return 0;
    }
    // The transfer function at the frequency, about the nominal reference shift.
    if (perturbed && q.store) {
        const int e = store_compensator(r, q.variable, q.compensator_count, N);
        return e != 0 ? failed(e) : 0;
    }
    double re[5] = {}, im[5] = {}, t[4][5] = {};
    otf_request o;
    o.orientation = sub == measure_code::mtf_tangential ? 1 : 0;
    o.row = row0;
    o.fmax = o.fstep = q.frequency;
    o.shift_x = r.nominal_shift_x;
    o.shift_y = r.nominal_shift_y;
    o.re = re;
    o.im = im;
    o.with_terms = perturbed ? 1 : 0;
    for (int j = 0; j < 4; j++) o.terms[j] = t[j];
    o.item = q.slot;
    o.pair_a = q.mtf_pairs_a;
    o.pair_b = q.mtf_pairs_b;
    o.item_table = 1;
    o.tolerance_mode = 1;
    // The mixed terms read the engine's item table through the shared pointer; only the
    // serial passes with mixed terms set it, so the batched passes on several threads never
    // write it.
    const uint8_t* kept_table = tol_item_evaluated[1];
    if (q.mtf_pairs_a) tol_item_evaluated[1] = q.evaluated;
    const int status = r.wavelength_count == 1 ? otf_by_pupil_autocorrelation(o, r.first_wavelength)
                                               : otf_polychromatic(o);
    if (q.mtf_pairs_a) tol_item_evaluated[1] = kept_table;
    if (status != 0) return failed(status);
    c->value = std::sqrt(re[1] * re[1] + im[1] * im[1]);
    if (!q.point) return 0;
    if (perturbed) {
        const double out[6] = {t[2][1], t[3][1], t[0][1], t[1][1], re[1], im[1]};
        std::copy(out, out + 6, q.point);
    } else {
        q.point[0] = re[1];
        q.point[1] = im[1];
    }
    return 0;
}

void tol_rms_pair_variances(int slot, const uint8_t* evaluated, double* out)
{
    std::vector<int> others;
    for (int i = 0; i < slot; i++) {
        out[i] = 0.0;
        if (evaluated && evaluated[i]) others.push_back(i);
    }
    std::vector<double> v(others.size());
    tol_rms_pair_variances_of(slot, others.data(), static_cast<int>(others.size()), v.data());
    for (size_t q = 0; q < others.size(); q++) out[others[q]] = v[q];
}

void tol_rms_pair_variances_of(int slot, const int* others, int count, double* out)
{
    // The variance of the sum of two kept changes, as opd_change_variance takes it of a change
    // (the mean first, then the mean square about it, per wavelength in waves), without
    // writing the sum anywhere.
    const diffraction_cache_record& r = diffraction_cache_table[row0];
    const double* e = r.item_opd_change[slot];
    // Every pair of items takes two passes over the row, so the sums run in four independent
    // partial sums: one running sum would wait on each addition.
    auto variance = [&](const double* d, int w) {
        const int n = r.wavelength_point_count[w], base = diffraction_row_first_point(r, w);
        if (n < 1) return 0.0;
        const double* a = d + base;
        const double* b = e + base;
        const int whole = n & ~3;
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        for (int k = 0; k < whole; k += 4) {
            s0 += a[k] + b[k];
            s1 += a[k + 1] + b[k + 1];
            s2 += a[k + 2] + b[k + 2];
            s3 += a[k + 3] + b[k + 3];
        }
        for (int k = whole; k < n; k++) s0 += a[k] + b[k];
        const double mean = ((s0 + s1) + (s2 + s3)) / static_cast<double>(n);
        double q0 = 0.0, q1 = 0.0, q2 = 0.0, q3 = 0.0;
        for (int k = 0; k < whole; k += 4) {
            const double x0 = a[k] + b[k] - mean, x1 = a[k + 1] + b[k + 1] - mean;
            const double x2 = a[k + 2] + b[k + 2] - mean, x3 = a[k + 3] + b[k + 3] - mean;
            q0 += x0 * x0;
            q1 += x1 * x1;
            q2 += x2 * x2;
            q3 += x3 * x3;
        }
        for (int k = whole; k < n; k++) {
            const double x = a[k] + b[k] - mean;
            q0 += x * x;
        }
        return ((q0 + q1) + (q2 + q3)) / static_cast<double>(n);
    };
    for (int q = 0; q < count; q++) {
        const double* d = r.item_opd_change[others[q]];
        if (r.wavelength_count == 1) {
            const int w = r.first_wavelength;
            const double s = waves_per_unit(w);
            out[q] = std::max(0.0, variance(d, w) * s * s);
            continue;
        }
        double V = 0.0, weights = 0.0;
        for (int w = 0; w < lens.numw; w++) {
            if (r.wavelength_point_count[w] < 1) continue;
            const double s = waves_per_unit(w);
            V += s * s * variance(d, w) * wavelengths[w].weight;
            weights += wavelengths[w].weight;
        }
        out[q] = weights <= 0.0 ? 0.0 : std::max(0.0, V / weights);
    }
}

bool tol_diffraction_items_prepare()
{
    const diffraction_cache_record& r = diffraction_cache_table[row0];
    // The medium items trace one step on from the stored states: threads only where the
    // trace of every wavelength may run on several.
    bool safe = ray_start_thread_safe();
    for (int w = 0; w < lens.numw; w++)
        if (r.wavelength_point_count[w] > 0) safe = safe && current_trace_plan(w).thread_safe;
    // The pivots of the element and user tilts read the surfaces' global frames: made valid
    // here, so that no pass builds them while another reads them.
    compute_global_coordinates(0);
    return safe;
}

void tol_diffraction_eval_item(const operand_component& measure, tol_eval_item& it,
                               int compensator_count, double frequency)
{
    const int N = point_count(diffraction_cache_table[row0]);
    thread_local std::vector<double> work;
    work.resize(static_cast<size_t>(std::max(N, 1)));
    double* const kept = diffraction_work_buffer;
    diffraction_work_buffer = work.data();
    operand_component c = measure;
    c.value = 0.0;
    c.component_failed = 0;
    tol_eval_request q = item_request(it, compensator_count, frequency);
    q.component = &c;
    q.change_variance = &it.change_variance;
    q.point = it.area;
    std::vector<double> own;
    if (compensator_count > 0 && !it.solution)
        own.assign(static_cast<size_t>(compensator_count), 0.0);
    q.solution = it.solution ? it.solution : own.data();
    it.status = tol_diffraction_eval(q);
    it.value = c.value;
    it.failed = c.component_failed;
    diffraction_work_buffer = kept;
}

tol_pass_memory_budget tol_pass_memory;

int tol_state_window_capacity(int largest_need)
{
    // The surfaces' states held at once: as many as fit in this budget, and at least those of
    // the item that reads the most. Each window costs one trace of the grid.
    if (!diffraction_cache_table || diffraction_cache_count < 1) return std::max(largest_need, 1);
    const diffraction_cache_record& r = diffraction_cache_table[row0];
    const double block = static_cast<double>(std::max(r.grid_capacity, 1)) * sizeof(grid_ray_state);
    const int fit = static_cast<int>(tol_pass_memory.states / block);
    return std::max({largest_need, fit, 1});
}

std::vector<std::vector<int>> tol_state_windows(const std::vector<std::vector<int>>& needs,
                                                int capacity)
{
    // Items in the order of their surfaces, each window as many of them as share no more
    // surfaces than the capacity; an item's result does not depend on the window it falls in.
    std::vector<int> order(needs.size());
    for (size_t k = 0; k < order.size(); k++) order[k] = static_cast<int>(k);
    const auto key = [&](int k) {
        const std::vector<int>& n = needs[static_cast<size_t>(k)];
        return n.empty() ? std::pair{-1, -1} : std::pair{n.back(), n.front()};
    };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return key(a) < key(b); });
    std::vector<std::vector<int>> windows;
    std::vector<int> held;
    for (const int k : order) {
        std::vector<int> with;
        const std::vector<int>& n = needs[static_cast<size_t>(k)];
        std::set_union(held.begin(), held.end(), n.begin(), n.end(), std::back_inserter(with));
        if (windows.empty() || static_cast<int>(with.size()) > capacity) {
            windows.emplace_back();
            held = n;
        } else {
            held = std::move(with);
        }
        windows.back().push_back(k);
    }
    return windows;
}

std::vector<std::vector<int>> tol_held_windows_first(std::vector<std::vector<int>> windows,
                                                     const std::vector<std::vector<int>>& needs,
                                                     const std::vector<int>& held)
{
    const auto all_held = [&](const std::vector<int>& window) {
        for (const int k : window)
            if (!std::includes(held.begin(), held.end(), needs[static_cast<size_t>(k)].begin(),
                               needs[static_cast<size_t>(k)].end()))
                return false;
        return true;
    };
    std::stable_partition(windows.begin(), windows.end(), all_held);
    return windows;
}

int tol_run_items_by_states(int count, const std::function<tol_pass_needs(int)>& needs_of,
                            int threads, const std::function<void(int)>& pass)
{
    const pool_series_scope series;  // loops in series: the workers stay ready between them
    if (count < 1) return 0;
    const bool on_demand = diffraction_cache_table && diffraction_cache_count > 0 &&
                           diffraction_cache_table[row0].surface_states_on_demand;
    std::vector<std::vector<int>> needs(static_cast<size_t>(count));
    std::vector<uint8_t> traces(static_cast<size_t>(count), 0);
    size_t largest = 0;
    for (int k = 0; k < count; k++) {
        tol_pass_needs n = needs_of(k);
        traces[static_cast<size_t>(k)] = n.traces ? 1 : 0;
        needs[static_cast<size_t>(k)] = std::move(n.surfaces);
        largest = std::max(largest, needs[static_cast<size_t>(k)].size());
    }
    // The passes that trace the grid's rays again run first, one at a time on every thread
    // (their traces are loops over the grid): in the loop with the others each would keep one
    // thread long after the others ran out of passes. The rest then share the threads.
    const auto run = [&](const std::vector<int>& items, int at_once) {
        std::vector<int> shared;
        for (const int k : items)
            if (traces[static_cast<size_t>(k)]) pass(k);
            else shared.push_back(k);
        parallel_for(static_cast<int>(shared.size()), at_once,
                     [&](int q) { pass(shared[static_cast<size_t>(q)]); });
    };
    if (!on_demand) {
        std::vector<int> all(static_cast<size_t>(count));
        for (int k = 0; k < count; k++) all[static_cast<size_t>(k)] = k;
        run(all, threads);
        return 0;
    }
    const diffraction_cache_record& r = diffraction_cache_table[row0];
    const int capacity = tol_state_window_capacity(static_cast<int>(largest));
    // Each pass in flight holds its change and a sum of the grid's size: no more passes at once
    // than fit in a budget, so that the memory does not grow with the cores.
    const double per_pass = 2.0 * sizeof(double) * std::max(point_count(r), 1);
    const int at_once =
        std::clamp(static_cast<int>(tol_pass_memory.passes / per_pass), 1, std::max(threads, 1));
    // A window whose states the row holds already (those the grid trace kept) runs first.
    std::vector<int> held;
    for (int s = 0; r.surface_ray_states && s < r.surface_count; s++)
        if (r.surface_ray_states[s]) held.push_back(s);
    for (const std::vector<int>& window :
         tol_held_windows_first(tol_state_windows(needs, capacity), needs, held)) {
        std::vector<int> surfaces;
        for (const int k : window)
            surfaces.insert(surfaces.end(), needs[static_cast<size_t>(k)].begin(),
                            needs[static_cast<size_t>(k)].end());
        if (const int e = tol_eval_keep_surfaces(surfaces); e != 0) return e;
        run(window, at_once);
    }
    return 0;
}

void tol_diffraction_eval_items(const operand_component& measure, tol_eval_item* items, int count,
                                int compensator_count, double frequency, int threads)
{
    if (count < 1) return;
    const bool safe = tol_diffraction_items_prepare();
    const int e = tol_run_items_by_states(
        count, [&](int k) { return tol_eval_item_needs(items[k]); }, safe ? threads : 1,
        [&](int k) { tol_diffraction_eval_item(measure, items[k], compensator_count, frequency); });
    if (e == 0) return;
    for (int k = 0; k < count; k++) {
        items[k].failed = 1;
        items[k].status = e;
    }
}
