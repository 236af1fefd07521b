/*
 * Builds and releases the table of diffraction rows together with the work buffer that goes with
 * it. There are two builders, one sized from the spot sets and configurations, the other from the
 * arguments of a tolerancing run, and each drops an existing table before it starts. Rows are
 * zeroed before anything is hung on them, so a build that fails halfway can be undone by the
 * ordinary release code. The row count is set only once a build has succeeded, and the range
 * checks on row numbers rely on it. Array allocations go through two wrappers that can be told to
 * fail.
 */
#include "diffops/diffraction_cache.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "analysis/spot_data.h"
#include "diffops/zernike_operand.h"
#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "numeric/memory.h"
#include "messages/runtime_tables.h"

diffraction_cache_record* diffraction_cache_table = nullptr;
int diffraction_cache_count = 0;
// Thread-local: a build or a release acts only on the pointer of the thread that calls it, and
// another thread sees null until it sets its own.
constinit thread_local double* diffraction_work_buffer = nullptr;
// The derivative code clears the set byte before each new change, so the cut-offs of an earlier
// change are not taken for those of the present one.
thread_local changed_cutoff_frequencies diffraction_work_cutoffs;
double* compensator_solution = nullptr;
double** compensator_matrix = nullptr;
double* compensator_rhs = nullptr;
double** compensator_solve_matrix = nullptr;
int compensator_solve_size = 0;
// Both results start at 1, which reads as not factorised, since 0 stands for a finished
// factorisation.
int compensator_lu_status = 1;
int compensator_svd_status = 1;
int tol_surface_slot_count = 0;
diffraction_alloc_failures diffraction_alloc_test;

uint8_t& diffraction_cache_stale() { return lens.diffraction_cache_stale; }

namespace {

// Counts fail_after down by one per allocation. With fail_after at 2 the first two allocations
// succeed (2 to 1, 1 to 0), the third fails, and so do later ones because 0 is never counted down
// further.
bool simulated_failure()
{
    std::atomic<int>& n = diffraction_alloc_test.fail_after;
    int left = n.load();
    for (;;) {
        if (left < 0) return false;
        if (left == 0) return true;
        // A failed exchange reloads left with the present value, so the loop tests again for 0 and
        // for negative before another try; two threads can't both take the same count.
        if (n.compare_exchange_weak(left, left - 1)) return false;
    }
}

// Rows of the per-wavelength arrays: every wavelength the lens can hold.
int wavelength_rows() { return std::max({max_wavelengths(), lens.numw, 1}); }

template <class T>
void release(T*& p)
{
    mem_free(p);
    p = nullptr;
}
template <class T>
void release_2d(T**& p)
{
    mem_free_2d(p);
    p = nullptr;
}
// A pointer array of count entries, each released with mem_free, then the array.
template <class T>
void release_each(T**& p, int count)
{
    if (!p) return;
    for (int i = 0; i < count; i++) mem_free(p[i]);
    release(p);
}

// Zero bytes leave the row's owned pointers null and its counts 0, which is what lets release_row
// run on a row that was only partly built.
void clear_row(diffraction_cache_record& r)
{
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    r.ref_ray.grp_member = -1;
}

void release_row(diffraction_cache_record& r)
{
    // Must equal the count used when the row was built, because the per-wavelength pointer arrays
    // below are walked up to W.
    const int W = wavelength_rows();
    release(r.grid_points);
    release(r.ray_states);
    release(r.wavelength_point_count);
    release(r.grid_index_x);
    release(r.grid_index_y);
    release(r.grid_index_map);
    release(r.cutoff_frequency_x);
    release(r.cutoff_frequency_y);
    release(r.grid_half_width_x);
    release(r.grid_half_width_y);
    release(r.opd_values);
    release(r.wavelength_sums);
    // The entries go before their array, and surface_count must still hold the length allocated;
    // the counts are cleared only at the end of the function.
    release_each(r.surface_ray_states, r.surface_count);
    release_2d(r.compensator_opd_change);
    release_2d(r.item_opd_change);
    release(r.ref_ray.pupil_bounds);
    release(r.ref_ray.image_frame);
    release_each(r.item_opd, r.item_slot_count);
    release_each(r.item_opd_single, r.item_slot_count);
    // Three levels deep: the slot entries of each wavelength, then that wavelength's array, then
    // the outer array. Wavelengths not reached by a failed build are null and are skipped.
    for (float**** rows : {&r.slot_rows_a, &r.slot_rows_b}) {
        if (!*rows) continue;
        for (int w = 0; w < W; w++) release_each((*rows)[w], r.item_slot_count);
        release(*rows);
    }
    release_each(r.wavelength_rows_a, W);
    release_each(r.wavelength_rows_b, W);
    release_2d(r.wavelength_pairs_a);
    release_2d(r.wavelength_pairs_b);
    r.surface_count = r.item_slot_count = 0;
}

// The six per-wavelength arrays; false when one cannot be had.
bool alloc_wavelength_arrays(diffraction_cache_record& r)
{
    const int W = wavelength_rows();
    r.wavelength_point_count = static_cast<int32_t*>(diffraction_alloc(W, sizeof(int32_t)));
    r.wavelength_sums =
        static_cast<wavelength_fit_sums*>(diffraction_alloc(W, sizeof(wavelength_fit_sums)));
    for (double** p :
         {&r.cutoff_frequency_x, &r.cutoff_frequency_y, &r.grid_half_width_x, &r.grid_half_width_y})
        *p = static_cast<double*>(diffraction_alloc(W, sizeof(double)));
    // A new row starts invalid, so it is filled before its first use instead of being read as
    // zeros.
    r.valid = 0;
    if (!r.wavelength_point_count || !r.wavelength_sums || !r.cutoff_frequency_x ||
        !r.cutoff_frequency_y || !r.grid_half_width_x || !r.grid_half_width_y)
        return false;
    for (int w = 0; w < W; w++) {
        r.wavelength_point_count[w] = 0;
        r.cutoff_frequency_x[w] = r.cutoff_frequency_y[w] = 0.0;
        r.grid_half_width_x[w] = r.grid_half_width_y[w] = 0.0;
        std::memset(r.wavelength_sums[w].v, 0, sizeof r.wavelength_sums[w].v);
    }
    return true;
}

// A pointer array of count null entries.
template <class T>
T** null_pointers(int count)
{
    // At least one entry is asked for, so a count of 0 still gives a non-null array and a null
    // result can only mean that the allocation failed.
    auto** p = static_cast<T**>(diffraction_alloc(std::max(count, 1), sizeof(T*)));
    if (p)
        for (int i = 0; i < std::max(count, 1); i++) p[i] = nullptr;
    return p;
}

// [V][cols] doubles with each row's first element 1e40 (null and true when V is 0).
bool alloc_compensator_rows(diffraction_cache_record& r, int cols)
{
    const int V = variable_last + 1;
    if (V < 1) return true;
    r.compensator_opd_change =
        reinterpret_cast<double**>(diffraction_alloc_2d(V, cols, sizeof(double)));
    if (!r.compensator_opd_change) return false;
    // Only the first element of each row is set; it marks the row as not made, and the remaining
    // elements are left as allocated.
    for (int v = 0; v < V; v++) r.compensator_opd_change[v][0] = 1e40;
    return true;
}

// The lines of the grid of a division count (the spot diagram's, out to the rim).
int grid_side(double divisions) { return spot_grid(divisions).rows(); }

// Grid points one wavelength of m lines may store: m m, or m (m + 1) with the rim-ray aiming,
// whose full square keeps the extra position of every line.
int wavelength_share(int m) { return m * (lens.raim == aim_mode::pupil_bounds ? m + 1 : m); }

// Overwrites the pointer without releasing the old buffer, so the builders release first. A size
// of 0 is raised to 1, which keeps null as the sign of failure.
bool alloc_work_buffer(int largest)
{
    diffraction_work_buffer =
        static_cast<double*>(diffraction_alloc(std::max(largest, 1), sizeof(double)));
    if (!diffraction_work_buffer) return false;
    std::fill_n(diffraction_work_buffer, std::max(largest, 1), 0.0);
    return true;
}

// Leaves the table null on failure and does not touch diffraction_cache_count; the callers test
// the pointer and set the count themselves.
void allocate_table(int count)
{
    diffraction_cache_table = static_cast<diffraction_cache_record*>(
        diffraction_alloc(count, sizeof(diffraction_cache_record)));
    if (!diffraction_cache_table) return;
    for (int i = 0; i < count; i++) clear_row(diffraction_cache_table[i]);
}

// A failed build: nothing survives.
void release_all_after_failure(int count)
{
    // The count is still unset during a build, so it is given here to make the release visit every
    // row, including those not yet reached.
    diffraction_cache_count = count;
    diffraction_cache_release();
    diffraction_cache_count = 0;
}

}  // namespace

void* diffraction_alloc(int n, int size)
{
    if (simulated_failure()) return nullptr;
    return mem_alloc_array(n, size);
}

void** diffraction_alloc_2d(int rows, int cols, int size)
{
    if (simulated_failure()) return nullptr;
    return mem_alloc_2d(rows, cols, size);
}

// Configurations follow one another in blocks of spot sets. With spot_set_last at 4, configuration
// 3 and spot set 2 give 5 * 2 + 2 = 12. A configuration below 1 is taken as 1.
int diffraction_cache_row_index(int cfg, int spot_set)
{
    return (spot_set_last + 1) * (std::max(cfg, 1) - 1) + spot_set;
}

// Wavelengths are packed without gaps, so the start is the sum of the counts before w: counts 100,
// 90, 80 give 190 for w = 2. Called with lens.numw it returns the total number of points. The
// count array must exist, as it is not tested here.
int diffraction_row_first_point(const diffraction_cache_record& r, int w)
{
    int base = 0;
    for (int v = 0; v < w; v++) base += r.wavelength_point_count[v];
    return base;
}

int diffraction_row_points(const diffraction_cache_record& r, int w)
{
    if (!r.wavelength_point_count || w < 0 || w >= lens.numw) return 0;
    return r.wavelength_point_count[w];
}

void diffraction_cache_init()
{
    // The old rows were sized from spot sets and configurations that may since have changed, so
    // nothing is reused.
    if (diffraction_cache_table) diffraction_cache_release();
    const int configs = std::max(lens.maxcfg, 1);
    const int count = spot_set_table ? (spot_set_last + 1) * configs : 0;
    if (count < 1) {
        diffraction_cache_count = 0;
        return;
    }
    allocate_table(count);
    if (!diffraction_cache_table) return release_all_after_failure(0);
    bool failed = false;
    int largest = 0;
    for (int c = 1; c <= configs && !failed; c++)
        for (int s = 0; s <= spot_set_last && !failed; s++) {
            diffraction_cache_record& r =
                diffraction_cache_table[diffraction_cache_row_index(c, s)];
            // A skipped set keeps null grid pointers and a capacity of 0. The size test is written
            // as a negation so that a NaN grid size is refused too.
            const spot_set_record& set = spot_set_table[s];
            // A set above 512 divisions is refused: its components get the error byte and
            // nothing is allocated for it.
            if (set.field_point == -10000 || !(set.grid_size > 0.0) || set.grid_size > 512.0)
                continue;
            const int m = grid_side(set.grid_size);
            const int nw = std::max<int>(set.wavelength_count, 1);
            // For 3 wavelengths on 10 lines this is 3 * 100 = 300 points, or 3 * 110 = 330 with
            // the pupil-bounds aiming.
            const int n = nw * wavelength_share(m);
            r.grid_points = static_cast<grid_point*>(diffraction_alloc(n, sizeof(grid_point)));
            r.ray_states =
                static_cast<grid_ray_state*>(diffraction_alloc(n, sizeof(grid_ray_state)));
            // Both pointers are already stored in the row, so if just one allocation succeeded the
            // failure path still frees it. The break leaves only the inner loop; the flag stops
            // the outer one.
            if (!r.grid_points || !r.ray_states) {
                failed = true;
                break;
            }
            r.grid_divisions = set.grid_size;
            r.first_wavelength = set.wavelength;
            r.wavelength_count = static_cast<int16_t>(nw);
            r.grid_capacity = n;
            largest = std::max(largest, n);
        }
    // Skipped sets get these arrays as well, so every row of a finished table has point counts
    // that can be read, all zero at first.
    for (int i = 0; i < count && !failed; i++)
        if (!alloc_wavelength_arrays(diffraction_cache_table[i])) failed = true;
    if (!failed && alloc_work_buffer(largest)) {
        diffraction_cache_count = count;
        return;
    }
    release_all_after_failure(count);
}

// With per_row_mode 0 every row gets a full grid and states at every surface. Otherwise row_state
// picks the shape of each row: 0 gives compensator rows only, a negative state adds the slot count
// and per-wavelength arrays, and a positive one gets empty pointer arrays for surfaces and slots.
// A null row_state counts as 1 throughout. A count below 1 still drops the old table and returns
// 0.
int diffraction_cache_init_tol(int count, int16_t first_wavelength, int16_t wavelength_count,
                               double divisions, uint8_t want_item_opd_change, int want_slot_rows,
                               int want_wavelength_pairs, int per_row_mode, const int* row_state,
                               const int* row_surface_counts)
{
    if (diffraction_cache_table) diffraction_cache_release();
    if (count < 1) return 0;
    allocate_table(count);
    if (!diffraction_cache_table) return msg_no_memory;
    const int m = grid_side(divisions);
    const int n = std::max<int>(wavelength_count, 1) * wavelength_share(m);
    // tol_surface_slot_count has to be set before this call, since the rows are sized from it
    // here; 12 surface slots give 300.
    const int slots = 25 * tol_surface_slot_count;
    const int W = wavelength_rows();
    bool failed = false;
    auto state_of = [&](int i) { return row_state ? row_state[i] : 1; };
    for (int i = 0; i < count && !failed; i++) {
        diffraction_cache_record& r = diffraction_cache_table[i];
        r.ref_ray.wgt = -1.0;
        if (per_row_mode && state_of(i) < 1) {
            failed = !alloc_compensator_rows(r, 2);
            // Set although item_opd stays null, because the slot rows further down take their
            // length from it.
            if (state_of(i) < 0) r.item_slot_count = slots;
        } else if (per_row_mode) {
            const int sc = row_surface_counts ? row_surface_counts[i] : 0;
            r.surface_ray_states = null_pointers<grid_ray_state>(sc);
            // The count follows the array, so a failed allocation never leaves a length without
            // entries behind it.
            r.surface_count = r.surface_ray_states ? sc : 0;
            r.item_opd = null_pointers<double>(slots);
            r.item_slot_count = r.item_opd ? slots : 0;
            if (!want_slot_rows) r.item_opd_single = null_pointers<float>(slots);
            failed =
                !r.surface_ray_states || !r.item_opd || (!want_slot_rows && !r.item_opd_single);
        } else {
            r.ref_ray.wgt = 1.0;
            const int sc = lens.imsnbr + 1;
            r.surface_ray_states = null_pointers<grid_ray_state>(sc);
            failed = !r.surface_ray_states;
            if (!failed) {
                // Set before the loop: if an allocation fails partway, the release walks all sc
                // entries, frees those made and finds the others null.
                r.surface_count = sc;
                for (int s = 0; s < sc && !failed; s++) {
                    r.surface_ray_states[s] =
                        static_cast<grid_ray_state*>(diffraction_alloc(n, sizeof(grid_ray_state)));
                    failed = !r.surface_ray_states[s];
                }
            }
            if (!failed && want_item_opd_change && slots > 0) {
                r.item_opd_change =
                    reinterpret_cast<double**>(diffraction_alloc_2d(slots, n, sizeof(double)));
                failed = !r.item_opd_change;
            }
            if (!failed) failed = !alloc_compensator_rows(r, n);
            if (!failed) {
                r.grid_points = static_cast<grid_point*>(diffraction_alloc(n, sizeof(grid_point)));
                r.ray_states =
                    static_cast<grid_ray_state*>(diffraction_alloc(n, sizeof(grid_ray_state)));
                failed = !r.grid_points || !r.ray_states;
            }
            r.item_slot_count = slots;
        }
        if (failed) break;
        r.grid_divisions = divisions;
        r.first_wavelength = first_wavelength;
        r.wavelength_count = std::max<int16_t>(wavelength_count, 1);
        // A row with a positive state records n here even though its grid pointers are still null
        // after the build, so capacity alone does not show that a grid exists.
        r.grid_capacity = (per_row_mode && state_of(i) < 1) ? 0 : n;
    }
    // Leaves out only the rows of state 0 in per-row mode; the passes below skip them, and their
    // per-wavelength pointers stay null.
    auto with_arrays = [&](int i) { return !(per_row_mode && state_of(i) == 0); };
    for (int i = 0; i < count && !failed; i++)
        if (with_arrays(i)) failed = !alloc_wavelength_arrays(diffraction_cache_table[i]);
    if (!failed && want_slot_rows)
        for (int i = 0; i < count && !failed; i++) {
            if (!with_arrays(i)) continue;
            diffraction_cache_record& r = diffraction_cache_table[i];
            for (float**** rows : {&r.slot_rows_a, &r.slot_rows_b}) {
                *rows = null_pointers<float*>(W);
                if (!*rows) {
                    failed = true;
                    break;
                }
                // Only the pointer arrays are made here; the sample arrays they are to hold remain
                // null.
                for (int w = 0; w < W && !failed; w++) {
                    (*rows)[w] = null_pointers<float>(r.item_slot_count);
                    failed = !(*rows)[w];
                }
            }
        }
    if (!failed && want_wavelength_pairs)
        for (int i = 0; i < count && !failed; i++) {
            if (!with_arrays(i)) continue;
            diffraction_cache_record& r = diffraction_cache_table[i];
            r.wavelength_rows_a = null_pointers<double>(W);
            r.wavelength_rows_b = null_pointers<double>(W);
            r.wavelength_pairs_a =
                reinterpret_cast<double**>(diffraction_alloc_2d(W, 2, sizeof(double)));
            r.wavelength_pairs_b =
                reinterpret_cast<double**>(diffraction_alloc_2d(W, 2, sizeof(double)));
            failed = !r.wavelength_rows_a || !r.wavelength_rows_b || !r.wavelength_pairs_a ||
                     !r.wavelength_pairs_b;
            // The test of failed keeps the loop from writing through a null array when one of the
            // four allocations above did not succeed.
            for (int w = 0; w < W && !failed; w++)
                r.wavelength_pairs_a[w][0] = r.wavelength_pairs_a[w][1] =
                    r.wavelength_pairs_b[w][0] = r.wavelength_pairs_b[w][1] = 0.0;
        }
    // One buffer of n doubles serves all rows, and it comes last, so the count is set only when
    // everything else is in place.
    if (!failed && alloc_work_buffer(n)) {
        diffraction_cache_count = count;
        return 0;
    }
    release_all_after_failure(count);
    return msg_no_memory;
}

// Rows go before the table that holds their pointers. Without a table the row loop is skipped, but
// the compensator and Zernike arrays are still released; a rebuild over an existing table
// therefore discards them as well.
void diffraction_cache_release()
{
    if (diffraction_cache_table)
        for (int i = 0; i < diffraction_cache_count; i++) release_row(diffraction_cache_table[i]);
    release(diffraction_cache_table);
    release(diffraction_work_buffer);
    diffraction_cache_count = 0;
    release(compensator_solution);
    release_2d(compensator_matrix);
    release(compensator_rhs);
    compensator_solve_release();
    zernike_operand_arrays_free();
}

// The results return to 1 along with the matrix, so a status of 0 can't outlive the factorisation
// it described.
void compensator_solve_release()
{
    release_2d(compensator_solve_matrix);
    compensator_solve_size = 0;
    compensator_lu_status = compensator_svd_status = 1;
}

void diffraction_cache_surface_states_on_demand(int row)
{
    if (row < 0 || row >= diffraction_cache_count) return;
    diffraction_cache_record& r = diffraction_cache_table[row];
    // Frees the states but keeps the pointer array and surface_count, so single surfaces can be
    // filled again later.
    for (int s = 0; s < r.surface_count; s++) diffraction_cache_free_surface(row, s);
    // With ray_states null, an analytic derivative called without states of its own sets the whole
    // change to 0, so callers must pass the states for such a row.
    release(r.ray_states);
    r.surface_states_on_demand = 1;
}

void diffraction_cache_free_surface(int row, int surface)
{
    if (row < 0 || row >= diffraction_cache_count) return;
    diffraction_cache_record& r = diffraction_cache_table[row];
    if (!r.surface_ray_states || surface < 0 || surface >= r.surface_count) return;
    // The entry becomes null while the array and its length stay, so other surfaces keep their
    // index. Row or surface numbers out of range are ignored above.
    release(r.surface_ray_states[surface]);
}
