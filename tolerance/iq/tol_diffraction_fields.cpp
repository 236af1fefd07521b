// Engine 2's evaluation on the rows of many field points. A row is traced once from its field
// point with the ray states of every surface kept; every change (compensator or item) comes
// from those states, has its tilt removed and is kept in the row. The combination weights
// each row by its reference ray's weight (field weight times configuration weight; negative
// on a row without grid), solves the compensators of a slot over all rows at once, and turns
// each row's compensated change into its mean square, its cross term with the nominal
// wavefront and its products with the earlier slots.
#include "tolerance/iq/tol_diffraction_fields.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "diffops/autocorrelation.h"
#include "diffops/diffraction_cache.h"
#include "diffops/grid_trace.h"
#include "diffops/row_setup.h"
#include "tolerance/iq/tol_diffraction_eval.h"
#include "tolerance/iq/tol_opd_change.h"
#include "diffops/wavefront.h"
#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "lens/surface_record.h"
#include "numeric/memory.h"
#include "numeric/thread_pool.h"
#include "optim/error_function_generation.h"
#include "optim/field_point_record.h"
#include "optim/operand_component.h"
#include "raytrace/geometry/global_coords.h"
#include "raytrace/image_eval.h"
#include "raytrace/ray_record.h"
#include "raytrace/ray_start.h"
#include "raytrace/trace_plan.h"
#include "messages/optimisation.h"
#include "messages/raytrace.h"
#include "messages/runtime_tables.h"

namespace {

constexpr double not_computed = 1e40;
constexpr double tiny = 1e-40;

namespace measure_code {
enum : int16_t { mtf_sagittal = 1, mtf_tangential = 2, rms = 3 };
}

bool computed(const double* g) { return g && g[0] < not_computed; }

// The weight of a row: its field point's weight times the current configuration's weight
// (0 for a configuration switched off).
double row_weight(const field_point_record& f)
{
    const int C = lens.maxcfg;
    double c = errgen_configuration_weight(lens.cfg, C);
    if (errgen_configuration_skipped(lens.cfg, C)) c = 0.0;
    return c * f.weight;
}

// Traces row `row` for field point `field`, the tangential MTF row column by column (the
// line order of its transfer function); false when the row cannot be had.
int build_row(int row, int field, int16_t subcode)
{
    diffraction_cache_record& r = diffraction_cache_table[row];
    if (!field_point_table || field < 0 || field >= fptmax) return msg_no_ray_sets;
    const field_point_record& f = field_point_table[field];
    if (const int e = reference_ray_setup(row, f.fbx, f.fby, f.fbz, f.fxrf, f.fyrf,
                                          r.first_wavelength, field);
        e != 0)
        return e;
    // The array of per-surface states comes with the row; the grid blocks are had here.
    if (!r.surface_ray_states) return msg_grid_no_ray_states;
    const int n = std::max(r.grid_capacity, 1);
    if (!r.grid_points)
        r.grid_points = static_cast<grid_point*>(diffraction_alloc(n, sizeof(grid_point)));
    if (!r.ray_states)
        r.ray_states = static_cast<grid_ray_state*>(diffraction_alloc(n, sizeof(grid_ray_state)));
    if (!r.grid_points || !r.ray_states) return msg_no_memory;
    if (const int e = pupil_grid_trace(row, f.pupil_x_min, f.pupil_x_max, f.pupil_y_min,
                                       f.pupil_y_max, 1, subcode != measure_code::mtf_tangential);
        e != 0)
        return e;
    const int N = tol_row_point_count(r);
    if (N < 1) return msg_grid_no_rays;
    wavelength_fit_sums_build(row);
    if (subcode != measure_code::rms) pupil_extent_measure(row);
    // The grid keeps its block; N is what every later pass reads.
    r.grid_capacity = N;
    if (variable_last >= 0 && variable_table && !r.compensator_opd_change) {
        r.compensator_opd_change =
            reinterpret_cast<double**>(diffraction_alloc_2d(variable_last + 1, N, sizeof(double)));
        if (!r.compensator_opd_change) return msg_no_memory;
        for (int v = 0; v <= variable_last; v++) r.compensator_opd_change[v][0] = not_computed;
    }
    r.valid = 1;
    r.prepared_surface = -1;
    double dx = 0.0, dy = 0.0;
    const double dz = 0.0;
    reference_shift_fit(0, row, &dx, &dy, &dz);
    r.nominal_shift_x = dx;
    r.nominal_shift_y = dy;
    r.ref_ray.wgt = row_weight(f);
    return 0;
}

// Row `row` as a copy of the built row k with its points in the order of the other
// orientation (per wavelength by grid row, then column), and the map from each point to its
// index in k; 0, msg_grid_row_arrays_missing when k is not built, or -10.
int copy_row(int row, int k)
{
    if (k >= diffraction_cache_count) return msg_grid_row_arrays_missing;
    diffraction_cache_record& r = diffraction_cache_table[row];
    const diffraction_cache_record& s = diffraction_cache_table[k];
    if (!s.valid || !s.grid_points || !r.wavelength_point_count) return msg_grid_row_arrays_missing;
    const int W = std::max({max_wavelengths(), lens.numw, 1});
    double* own_bounds = r.ref_ray.pupil_bounds;
    image_frame_record* own_frame = r.ref_ray.image_frame;
    r.ref_ray = s.ref_ray;
    r.ref_ray.pupil_bounds = own_bounds;
    r.ref_ray.image_frame = own_frame;
    // Without room for these two the row goes on without them, as a row traced without them.
    if (s.ref_ray.pupil_bounds && !r.ref_ray.pupil_bounds)
        r.ref_ray.pupil_bounds = static_cast<double*>(diffraction_alloc(5 * W, sizeof(double)));
    if (s.ref_ray.pupil_bounds && r.ref_ray.pupil_bounds)
        std::memcpy(r.ref_ray.pupil_bounds, s.ref_ray.pupil_bounds,
                    sizeof(double) * 5 * static_cast<size_t>(W));
    if (s.ref_ray.image_frame && !r.ref_ray.image_frame)
        r.ref_ray.image_frame =
            static_cast<image_frame_record*>(diffraction_alloc(1, sizeof(image_frame_record)));
    if (s.ref_ray.image_frame && r.ref_ray.image_frame)
        *r.ref_ray.image_frame = *s.ref_ray.image_frame;
    r.grid_divisions = s.grid_divisions;
    r.nominal_shift_x = s.nominal_shift_x;
    r.nominal_shift_y = s.nominal_shift_y;
    r.prepared_surface = s.prepared_surface;
    r.grid_capacity = s.grid_capacity;
    r.first_wavelength = s.first_wavelength;
    r.wavelength_count = s.wavelength_count;
    r.apodised = s.apodised;
    r.grid_has_gaps = s.grid_has_gaps;
    for (int w = 0; w < lens.numw; w++) {
        r.wavelength_sums[w] = s.wavelength_sums[w];
        r.wavelength_point_count[w] = s.wavelength_point_count[w];
        r.cutoff_frequency_x[w] = s.cutoff_frequency_x[w];
        r.cutoff_frequency_y[w] = s.cutoff_frequency_y[w];
        r.grid_half_width_x[w] = s.grid_half_width_x[w];
        r.grid_half_width_y[w] = s.grid_half_width_y[w];
    }
    const int N = std::max(r.grid_capacity, 1);
    mem_free(r.grid_points);
    mem_free(r.grid_index_map);
    r.grid_points = static_cast<grid_point*>(diffraction_alloc(N, sizeof(grid_point)));
    r.grid_index_map = static_cast<int32_t*>(diffraction_alloc(N, sizeof(int32_t)));
    if (!r.grid_points || !r.grid_index_map) return msg_no_memory;
    std::vector<int32_t> order;
    for (int w = 0; w < lens.numw; w++) {
        const int n = r.wavelength_point_count[w], base = diffraction_row_first_point(r, w);
        order.resize(static_cast<size_t>(std::max(n, 0)));
        for (int i = 0; i < n; i++) order[static_cast<size_t>(i)] = base + i;
        std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
            const grid_point &p = s.grid_points[a], &q = s.grid_points[b];
            return p.grid_j != q.grid_j ? p.grid_j < q.grid_j : p.grid_i < q.grid_i;
        });
        for (int i = 0; i < n; i++) {
            r.grid_points[base + i] = s.grid_points[order[static_cast<size_t>(i)]];
            r.grid_index_map[base + i] = order[static_cast<size_t>(i)];
        }
    }
    r.valid = 1;
    return 0;
}

// The nominal transfer function of an MTF row at the frequency, about its nominal shift; its
// sample phasors are kept in the row for the item passes. 0, or the transfer function's failure.
int nominal_mtf(int row, int16_t subcode, double frequency, double* value, double* point)
{
    diffraction_cache_record& r = diffraction_cache_table[row];
    double re[5] = {}, im[5] = {};
    otf_request o;
    o.orientation = subcode == measure_code::mtf_tangential ? 1 : 0;
    o.row = row;
    o.fmax = o.fstep = frequency;
    o.shift_x = r.nominal_shift_x;
    o.shift_y = r.nominal_shift_y;
    o.re = re;
    o.im = im;
    o.item_table = 0;
    o.tolerance_mode = 1;
    const int status = r.wavelength_count == 1 ? otf_by_pupil_autocorrelation(o, r.first_wavelength)
                                               : otf_polychromatic(o);
    if (status != 0) return status;
    *value = std::sqrt(re[1] * re[1] + im[1] * im[1]);
    if (point) {
        point[0] = re[1];
        point[1] = im[1];
    }
    return 0;
}

// The change of one perturbation into the work buffer, its tilt removed; 0, or the change's
// failure (tol_opd_change).
int perturbed_change(int row, const tol_opd_request& oq)
{
    diffraction_cache_record& r = diffraction_cache_table[row];
    grid_reference_shift shift;
    if (const int e = tol_opd_change(oq, &shift); e != 0) return e;
    double tx = 0.0, ty = 0.0;
    const double dz = 0.0;
    reference_shift_fit(1, row, &tx, &ty, &dz);
    if (!shift.moved) opd_change_apply_shift(row, tx - r.nominal_shift_x, ty - r.nominal_shift_y);
    return 0;
}

// sum over the row's wavelengths of weight_w s_w^2 mean_w(f(i)), over the weight sum; one
// wavelength: s^2 mean(f(i)). 0 without points or weights.
template <class F>
double wave_mean(const diffraction_cache_record& r, F f)
{
    auto mean = [&](int w) {
        const int n = r.wavelength_point_count[w], base = diffraction_row_first_point(r, w);
        double s = 0.0;
        for (int i = base; i < base + n; i++) s += f(i);
        const double k = waves_per_unit(w);
        return n > 0 ? k * k * s / static_cast<double>(n) : 0.0;
    };
    if (r.wavelength_count == 1) return mean(r.first_wavelength);
    double V = 0.0, Wsum = 0.0;
    for (int w = 0; w < lens.numw; w++) {
        if (r.wavelength_point_count[w] < 1) continue;
        V += mean(w) * wavelengths[w].weight;
        Wsum += wavelengths[w].weight;
    }
    return Wsum > 0.0 ? V / Wsum : 0.0;
}

bool row_counts(const diffraction_cache_record& r) { return r.ref_ray.wgt >= 0.0 && r.valid; }

}  // namespace

int tol_diffraction_eval_fields(const tol_field_request& q)
{
    operand_component* c = q.component;
    if (!c) return 0;  // no measure asked for
    c->component_failed = 1;
    if (!diffraction_cache_table) return msg_grid_cache_missing;
    if (q.row < 0 || q.row >= diffraction_cache_count) return msg_grid_slot_range;
    uint8_t& stale = diffraction_cache_stale();
    if (stale) {
        for (int i = 0; i < diffraction_cache_count; i++) diffraction_cache_table[i].valid = 0;
        stale = 0;
    }
    diffraction_cache_record& r = diffraction_cache_table[q.row];
    const int16_t sub = c->subcode;
    if (q.variable < 0) {
        if (!r.valid) {
            const int made =
                q.derived >= 0 ? copy_row(q.row, q.derived) : build_row(q.row, q.field, sub);
            if (made != 0) {
                r.valid = 0;
                return made;
            }
            // The nominal wavefront of the RMS form is referred to its own best image point;
            // the MTF forms keep the shift and hand it to every transfer function.
            if (sub == measure_code::rms) {
                stored_opd_apply_shift(q.row, r.nominal_shift_x, r.nominal_shift_y, 0.0);
                r.nominal_shift_x = r.nominal_shift_y = 0.0;
            }
        }
        // A compacted row has no point records left to measure.
        if (!r.grid_points) return msg_grid_row_arrays_missing;
        if (sub == measure_code::rms) c->value = rms_wavefront_of_row(0, q.row);
        else if (const int e = nominal_mtf(q.row, sub, q.frequency, &c->value, q.point); e != 0)
            return e;
        c->component_failed = 0;
        return 0;
    }
    if (!r.valid) return msg_grid_row_arrays_missing;
    const int N = r.grid_capacity;
    tol_opd_request oq;
    oq.row = q.row;
    oq.points = N;
    oq.variable = q.variable;
    oq.store = q.store;
    if (const int e = perturbed_change(q.row, oq); e != 0) return e;
    c->component_failed = 0;
    // A row without compensator rows (no variables) keeps nothing.
    if (q.store && r.compensator_opd_change && q.variable <= variable_last)
        std::memcpy(r.compensator_opd_change[q.variable], diffraction_work_buffer,
                    sizeof(double) * static_cast<size_t>(N));
    return 0;
}

void tol_diffraction_eval_field_items(const int* rows, tol_eval_item* items, int count, int threads)
{
    const pool_series_scope series;  // loops in series: the workers stay ready between them
    if (count < 1) return;
    auto row_ready = [](int row) {
        return diffraction_cache_table && row >= 0 && row < diffraction_cache_count &&
               diffraction_cache_table[row].valid;
    };
    // The medium items trace one step on from the stored states: threads only where the
    // trace of every wavelength of every row may run on several.
    bool safe = ray_start_thread_safe();
    for (int k = 0; k < count; k++) {
        items[k].failed = 1;
        items[k].status = msg_grid_row_arrays_missing;  // until its pass runs
        if (!row_ready(rows[k]) || (k > 0 && rows[k] == rows[k - 1])) continue;
        const diffraction_cache_record& r = diffraction_cache_table[rows[k]];
        for (int w = 0; w < lens.numw; w++)
            if (r.wavelength_point_count[w] > 0) safe = safe && current_trace_plan(w).thread_safe;
    }
    // The pivots of the element and user tilts read the surfaces' global frames: made valid
    // here, so that no pass builds them while another reads them.
    compute_global_coordinates(0);
    // Each item's change is made in the block the row keeps it in, had by the pass on its own
    // thread: the calling thread neither allocates the blocks one by one nor first-touches
    // their pages, and no change is copied.
    std::vector<double*> changes(static_cast<size_t>(count), nullptr);
    parallel_for(count, safe ? threads : 1, [&](int k) {
        const int row = rows[k];
        if (!row_ready(row)) return;
        diffraction_cache_record& r = diffraction_cache_table[row];
        const int N = r.grid_capacity;
        tol_eval_item& it = items[k];
        if (!r.item_opd) return;
        if (it.slot < 1 || it.slot >= r.item_slot_count) {
            it.status = msg_grid_slot_range;
            return;
        }
        double*& d = changes[static_cast<size_t>(k)];
        d = static_cast<double*>(diffraction_alloc(std::max(N, 1), sizeof(double)));
        if (!d) {
            it.status = msg_no_memory;
            return;
        }
        double* const kept = diffraction_work_buffer;
        diffraction_work_buffer = d;
        tol_opd_request oq;
        oq.row = row;
        oq.points = N;
        oq.variable = 0;
        oq.item_code = it.item_code;
        oq.first_surface = it.first_surface;
        oq.last_surface = it.last_surface;
        oq.pivot_surface = it.pivot_surface;
        for (int a = 0; a < 3; a++) oq.pivot_offset[a] = it.pivot_offset[a];
        oq.record = &it.variable;
        it.status = perturbed_change(row, oq);
        if (it.status == 0) {
            mem_free(r.item_opd[it.slot]);
            r.item_opd[it.slot] = d;
            d = nullptr;
            it.failed = 0;
        }
        diffraction_work_buffer = kept;
    });
    for (double* d : changes) mem_free(d);  // the blocks of failed passes
}

int tol_compensator_matrix(const tol_compensator_system& s)
{
    mem_free_2d(compensator_matrix);
    mem_free(compensator_solution);
    mem_free(compensator_rhs);
    compensator_matrix = nullptr;
    compensator_solution = compensator_rhs = nullptr;
    compensator_solve_release();
    const int m = s.compensators;
    if (m < 1) return 0;
    compensator_matrix = reinterpret_cast<double**>(diffraction_alloc_2d(m, m, sizeof(double)));
    compensator_solution = static_cast<double*>(diffraction_alloc(m, sizeof(double)));
    compensator_rhs = static_cast<double*>(diffraction_alloc(m, sizeof(double)));
    if (!compensator_matrix || !compensator_solution || !compensator_rhs) {
        mem_free_2d(compensator_matrix);
        mem_free(compensator_solution);
        mem_free(compensator_rhs);
        compensator_matrix = nullptr;
        compensator_solution = compensator_rhs = nullptr;
        return msg_no_memory;
    }
    for (int c = 0; c < m; c++) {
        compensator_solution[c] = compensator_rhs[c] = 0.0;
        for (int d = 0; d < m; d++) compensator_matrix[c][d] = 0.0;
    }
    // The rows in order, so that the sums are the same on every run.
    const int rows = std::min(s.configurations * s.fields, diffraction_cache_count);
    for (int i = 0; i < rows; i++) {
        const diffraction_cache_record& r = diffraction_cache_table[i];
        if (!row_counts(r) || !r.compensator_opd_change) continue;
        const double q = r.ref_ray.wgt;
        for (int c = 0; c < m; c++) {
            const double* Gc = r.compensator_opd_change[c];
            if (!computed(Gc)) continue;
            for (int d = c; d < m; d++) {
                const double* Gd = r.compensator_opd_change[d];
                if (!computed(Gd)) continue;
                compensator_matrix[c][d] += q * tol_row_weighted_dot(r, Gc, Gd);
            }
        }
    }
    for (int c = 0; c < m; c++)
        for (int d = c + 1; d < m; d++) {
            if (s.grouped && s.groups && s.groups[c] != s.groups[d]) compensator_matrix[c][d] = 0.0;
            compensator_matrix[d][c] = compensator_matrix[c][d];
        }
    const int f = tol_compensator_factorise(m);
    if (f != 0) return f;
    return compensator_lu_status != 0 && compensator_svd_status != 0 ? 1 : 0;
}

void tol_compensator_solve(const tol_compensator_system& s, int slot, int group, double* x)
{
    const int m = s.compensators;
    std::vector<double> b(static_cast<size_t>(std::max(m, 1)), 0.0);
    const int rows = std::min(s.configurations * s.fields, diffraction_cache_count);
    for (int i = 0; i < rows; i++) {
        const diffraction_cache_record& r = diffraction_cache_table[i];
        if (!row_counts(r) || !r.compensator_opd_change || !r.item_opd || slot < 0 ||
            slot >= r.item_slot_count || !r.item_opd[slot])
            continue;
        const double q = r.ref_ray.wgt;
        for (int c = 0; c < m; c++) {
            const double* Gc = r.compensator_opd_change[c];
            if (!computed(Gc)) continue;
            if (s.grouped && s.groups && s.groups[c] != group) continue;
            b[static_cast<size_t>(c)] -= q * tol_row_weighted_dot(r, Gc, r.item_opd[slot]);
        }
    }
    tol_compensator_solve_product(m, b.data(), x);
}

int tol_compensated_rms_wavefront(int row, int slot, int compensators, const double* x,
                                  double* mean_square, double* cross, bool keep_single)
{
    if (!diffraction_cache_table) return msg_grid_cache_missing;
    if (row < 0 || row >= diffraction_cache_count) return msg_grid_slot_range;
    diffraction_cache_record& r = diffraction_cache_table[row];
    if (slot < 0 || slot >= r.item_slot_count) return msg_grid_slot_range;
    if (!r.item_opd || !r.item_opd[slot]) return msg_grid_row_arrays_missing;
    const int N = r.grid_capacity;
    double* D = r.item_opd[slot];
    r.item_opd[slot] = nullptr;
    for (int c = 0; x && r.compensator_opd_change && c < compensators; c++) {
        const double* G = r.compensator_opd_change[c];
        if (std::fabs(x[c]) <= tiny || !computed(G)) continue;
        for (int i = 0; i < N; i++) D[i] += x[c] * G[i];
    }
    const double* W0 = r.opd_values;
    *mean_square = wave_mean(r, [&](int i) { return D[i] * D[i]; });
    *cross = W0 ? wave_mean(r, [&](int i) { return D[i] * W0[i]; }) : 0.0;
    if (keep_single && r.item_opd_single) {
        // a block reserved for the slot is filled in place
        float* single = r.item_opd_single[slot];
        if (!single) single = static_cast<float*>(diffraction_alloc(std::max(N, 1), sizeof(float)));
        if (!single) {
            mem_free(D);
            return msg_no_memory;  // the pair products would be missing
        }
        for (int i = 0; i < N; i++) single[i] = static_cast<float>(D[i]);
        r.item_opd_single[slot] = single;
    }
    mem_free(D);
    return 0;
}

int tol_reserve_single_copies(int row)
{
    if (!diffraction_cache_table || row < 0 || row >= diffraction_cache_count) return 0;
    diffraction_cache_record& r = diffraction_cache_table[row];
    if (!r.item_opd || !r.item_opd_single) return 0;
    const int N = std::max(r.grid_capacity, 1);
    for (int s = 0; s < r.item_slot_count; s++) {
        if (!r.item_opd[s] || r.item_opd_single[s]) continue;
        r.item_opd_single[s] = static_cast<float*>(diffraction_alloc(N, sizeof(float)));
        if (!r.item_opd_single[s]) return msg_no_memory;
    }
    return 0;
}

void tol_compensated_rms_pairs(int row, int slot, const uint8_t* present, int first, int end,
                               double* pairs)
{
    if (!diffraction_cache_table || row < 0 || row >= diffraction_cache_count) return;
    const diffraction_cache_record& r = diffraction_cache_table[row];
    if (!r.item_opd_single || slot < 0 || slot >= r.item_slot_count) return;
    const float* single = r.item_opd_single[slot];
    if (!single) return;
    // The earlier slots go four at a time through one pass over the points: each product sum
    // keeps its own running sum in point order, as wave_mean takes it, so the values are those
    // of one pass per slot; four independent sums keep the adder busy where one would wait on
    // each addition.
    constexpr int group = 4;
    int js[group];
    int taken = 0;
    auto flush = [&]() {
        const float* D[group];
        for (int q = 0; q < taken; q++) D[q] = r.item_opd_single[js[q]];
        double mean[group] = {}, V[group] = {};
        double Wsum = 0.0;
        auto means = [&](int w) {
            const int n = r.wavelength_point_count[w], base = diffraction_row_first_point(r, w);
            double s[group] = {};
            if (taken == group) {
                for (int i = base; i < base + n; i++) {
                    const double b = static_cast<double>(single[i]);
                    s[0] += static_cast<double>(D[0][i]) * b;
                    s[1] += static_cast<double>(D[1][i]) * b;
                    s[2] += static_cast<double>(D[2][i]) * b;
                    s[3] += static_cast<double>(D[3][i]) * b;
                }
            } else {
                for (int i = base; i < base + n; i++)
                    for (int q = 0; q < taken; q++)
                        s[q] += static_cast<double>(D[q][i]) * static_cast<double>(single[i]);
            }
            const double k = waves_per_unit(w);
            for (int q = 0; q < taken; q++)
                mean[q] = n > 0 ? k * k * s[q] / static_cast<double>(n) : 0.0;
        };
        if (r.wavelength_count == 1) {
            means(r.first_wavelength);
            for (int q = 0; q < taken; q++) pairs[js[q]] = mean[q];
        } else {
            for (int w = 0; w < lens.numw; w++) {
                if (r.wavelength_point_count[w] < 1) continue;
                means(w);
                for (int q = 0; q < taken; q++) V[q] += mean[q] * wavelengths[w].weight;
                Wsum += wavelengths[w].weight;
            }
            for (int q = 0; q < taken; q++) pairs[js[q]] = Wsum > 0.0 ? V[q] / Wsum : 0.0;
        }
        taken = 0;
    };
    for (int j = std::max(first, 0); j < std::min(end, slot); j++) {
        if (!present || !present[j] || !r.item_opd_single[j]) continue;
        js[taken++] = j;
        if (taken == group) flush();
    }
    if (taken > 0) flush();
}

int diffraction_cache_compact_values(int row)
{
    if (!diffraction_cache_table || row < 0 || row >= diffraction_cache_count) return 0;
    diffraction_cache_record& r = diffraction_cache_table[row];
    if (!r.grid_points) return 0;
    const int N = r.grid_capacity;
    auto* v = static_cast<double*>(diffraction_alloc(std::max(N, 1), sizeof(double)));
    if (!v) return msg_no_memory;
    for (int i = 0; i < N; i++) v[i] = r.grid_points[i].opd;
    mem_free(r.opd_values);
    r.opd_values = v;
    mem_free(r.grid_points);
    r.grid_points = nullptr;
    return 0;
}

int tol_compensated_mtf(tol_mtf_combination& q)
{
    if (!diffraction_cache_table) return msg_grid_cache_missing;
    if (q.row < 0 || q.row >= diffraction_cache_count) return msg_grid_slot_range;
    diffraction_cache_record& r = diffraction_cache_table[q.row];
    if (q.slot < 0 || q.slot >= r.item_slot_count) return msg_grid_slot_range;
    if (!r.item_opd || !r.item_opd[q.slot]) return msg_grid_row_arrays_missing;
    const int N = r.grid_capacity;
    double* D = r.item_opd[q.slot];
    r.item_opd[q.slot] = nullptr;
    for (int c = 0; q.x && r.compensator_opd_change && c < q.compensators; c++) {
        const double* G = r.compensator_opd_change[c];
        if (std::fabs(q.x[c]) <= tiny || !computed(G)) continue;
        for (int i = 0; i < N; i++) D[i] += q.x[c] * G[i];
    }
    // The transfer-function terms of the change in the point order of `row`.
    auto terms = [&](int row, int orientation, double* change, double* area, double* pa,
                     double* pb) {
        const diffraction_cache_record& t = diffraction_cache_table[row];
        double re[5] = {}, im[5] = {}, tt[4][5] = {};
        otf_request o;
        o.orientation = orientation;
        o.row = row;
        o.fmax = o.fstep = q.frequency;
        o.shift_x = t.nominal_shift_x;
        o.shift_y = t.nominal_shift_y;
        o.re = re;
        o.im = im;
        o.with_terms = 1;
        for (int j = 0; j < 4; j++) o.terms[j] = tt[j];
        o.item = q.slot;
        o.pair_a = pa;
        o.pair_b = pb;
        o.item_table = 0;
        o.evaluated = q.evaluated;
        o.tolerance_mode = 1;
        double* const kept = diffraction_work_buffer;
        diffraction_work_buffer = change;
        const int status = t.wavelength_count == 1
                               ? otf_by_pupil_autocorrelation(o, t.first_wavelength)
                               : otf_polychromatic(o);
        diffraction_work_buffer = kept;
        if (status != 0) return status;
        const double out[6] = {tt[2][1], tt[3][1], tt[0][1], tt[1][1], re[1], im[1]};
        std::copy(out, out + 6, area);
        return 0;
    };
    int ok = terms(q.row, q.orientation, D, q.area, q.pairs_a, q.pairs_b);
    if (ok == 0 && q.twin >= 0 && q.twin < diffraction_cache_count) {
        // The same compensated change in the twin's point order.
        const diffraction_cache_record& t = diffraction_cache_table[q.twin];
        const int M = t.grid_capacity;
        if (!t.grid_index_map || M > N) {
            ok = msg_grid_row_arrays_missing;  // the twin is no copy of this row
        } else {
            thread_local std::vector<double> reordered;
            reordered.resize(static_cast<size_t>(std::max(M, 1)));
            for (int k = 0; k < M; k++) reordered[static_cast<size_t>(k)] = D[t.grid_index_map[k]];
            ok = terms(q.twin, 0, reordered.data(), q.twin_area, q.twin_pairs_a, q.twin_pairs_b);
        }
    }
    mem_free(D);
    return ok;
}

int diffraction_cache_compact_indices(int row)
{
    if (!diffraction_cache_table || row < 0 || row >= diffraction_cache_count) return 0;
    diffraction_cache_record& r = diffraction_cache_table[row];
    if (!r.grid_points) return 0;
    const int N = std::max(r.grid_capacity, 1);
    if (!r.grid_index_x)
        r.grid_index_x = static_cast<int32_t*>(diffraction_alloc(N, sizeof(int32_t)));
    if (!r.grid_index_y)
        r.grid_index_y = static_cast<int32_t*>(diffraction_alloc(N, sizeof(int32_t)));
    if (!r.grid_index_x || !r.grid_index_y) return msg_no_memory;
    for (int i = 0; i < r.grid_capacity; i++) {
        r.grid_index_x[i] = r.grid_points[i].grid_i;
        r.grid_index_y[i] = r.grid_points[i].grid_j;
    }
    mem_free(r.grid_points);
    r.grid_points = nullptr;
    return 0;
}
