// The cache table: its rows and their sizes, the tolerancing forms, the release and the
// out-of-memory paths.
#include "tests/diffops/diffops_fixture.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "diffops/autocorrelation.h"
#include "diffops/diffraction_cache.h"
#include "diffops/grid_trace.h"
#include "diffops/row_setup.h"
#include "raytrace/batch_trace.h"
#include "messages/optimisation.h"
#include "messages/runtime_tables.h"

namespace {

class DiffractionCacheTest : public DiffopsTest {
protected:
    // Three wavelengths on a mirror behind an aperture that stops about two thirds of the
    // grid's rays.
    static void vignetted_mirror()
    {
        lens_new();
        ASSERT_EQ(run({"wv 0.58756 0.48613 0.65627", "ebr 50", "nxt", "th 100", "ap chk 30", "nxt",
                       "rd -1000", "cc -1", "rfl", "ast", "ap chk 50", "th -500.01", "nxt"}),
                  0)
            << message_buffer_text();
    }
};

// The row holds the states of the surfaces wanted, those of `kept` (every field of a state but
// the padding at its end) to the bit for each of its total points, and no other surface's.
void expect_states_held(const diffraction_cache_record& r,
                        const std::vector<std::vector<grid_ray_state>>& kept,
                        const std::vector<uint8_t>& wanted, int total)
{
    constexpr size_t state_bytes = offsetof(grid_ray_state, reversed) + 1;
    for (int s = 0; s < r.surface_count; s++) {
        SCOPED_TRACE(s);
        if (!wanted[static_cast<size_t>(s)]) {
            EXPECT_EQ(r.surface_ray_states[s], nullptr);
            continue;
        }
        ASSERT_NE(r.surface_ray_states[s], nullptr);
        for (int i = 0; i < total; i++)
            ASSERT_EQ(std::memcmp(&kept[static_cast<size_t>(s)][static_cast<size_t>(i)],
                                  &r.surface_ray_states[s][i], state_bytes),
                      0)
                << "point " << i;
    }
}

}  // namespace

TEST_F(DiffractionCacheTest, RowsPerConfigurationAndSpotSet)
{
    paraboloid();
    lens.maxcfg = 2;
    spot_sets(3, 17.0);
    EXPECT_EQ(diffraction_cache_count, 6);
    EXPECT_EQ(diffraction_cache_row_index(2, 1), 4);
    EXPECT_EQ(diffraction_cache_row_index(2, 2), 5);
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(diffraction_cache_table[i].valid, 0);
        EXPECT_EQ(diffraction_cache_table[i].grid_capacity, 18 * 18);
    }
    lens.maxcfg = 1;
}

TEST_F(DiffractionCacheTest, GridCapacityOfThreeWavelengths)
{
    // 3 x 17 x 17 = 867; with the rim-ray aiming every line keeps its extra position.
    paraboloid();
    ASSERT_EQ(run({"wv 0.48 0.58756 0.65"}), 0) << message_buffer_text();
    spot_sets(1, 16.5, 0.0, 3);
    ASSERT_EQ(diffraction_cache_count, 1);
    EXPECT_EQ(diffraction_cache_table[0].grid_capacity, 867);
    lens.raim = aim_mode::pupil_bounds;
    diffraction_cache_init();
    EXPECT_EQ(diffraction_cache_table[0].grid_capacity, 3 * 17 * 18);
    lens.raim = 1;
}

TEST_F(DiffractionCacheTest, FreeLeavesNothingAndTwiceIsHarmless)
{
    paraboloid();
    spot_sets(2, 17.0);
    ASSERT_EQ(value(3), value(3));
    ASSERT_NE(diffraction_cache_table, nullptr);
    diffraction_cache_release();
    EXPECT_EQ(diffraction_cache_table, nullptr);
    EXPECT_EQ(diffraction_work_buffer, nullptr);
    EXPECT_EQ(diffraction_cache_count, 0);
    EXPECT_EQ(compensator_matrix, nullptr);
    diffraction_cache_release();
    EXPECT_EQ(diffraction_cache_count, 0);
    bool failed = false;
    value(3, 0, 0, &failed);
    EXPECT_TRUE(failed);  // no table
}

TEST_F(DiffractionCacheTest, NoSpotSetGivesNoTable)
{
    paraboloid();
    opt_tables_release();
    diffraction_cache_init();
    EXPECT_EQ(diffraction_cache_table, nullptr);
    EXPECT_EQ(diffraction_cache_count, 0);
    EXPECT_EQ(diffraction_work_buffer, nullptr);
}

TEST_F(DiffractionCacheTest, TolerancingRowForms)
{
    paraboloid();
    tol_surface_slot_count = lens.imsnbr + 1;
    const int S = tol_surface_slot_count;
    const int state[3] = {0, -1, 1}, surfaces_of[3] = {0, 0, 4};
    ASSERT_EQ(diffraction_cache_init_tol(3, 0, 1, 17.0, 1, 0, 0, 1, state, surfaces_of), 0);
    const diffraction_cache_record* r = diffraction_cache_table;
    // row_state 0: no grid, no per-wavelength arrays
    EXPECT_EQ(r[0].grid_points, nullptr);
    EXPECT_EQ(r[0].wavelength_sums, nullptr);
    EXPECT_EQ(r[0].item_slot_count, 0);
    // row_state -1: per-wavelength arrays, no grid, the slots counted
    EXPECT_EQ(r[1].grid_points, nullptr);
    EXPECT_NE(r[1].wavelength_sums, nullptr);
    EXPECT_EQ(r[1].item_slot_count, 25 * S);
    EXPECT_EQ(r[1].slot_rows_a, nullptr);
    // row_state 1: the engine's own grid, null surface states and item grids
    EXPECT_EQ(r[2].surface_count, 4);
    EXPECT_EQ(r[2].item_slot_count, 25 * S);
    EXPECT_NE(r[2].item_opd_single, nullptr);
    EXPECT_EQ(r[2].ref_ray.wgt, -1.0);
    // engine 1: one row with item changes and a state array per surface
    ASSERT_EQ(diffraction_cache_init_tol(1, 0, 1, 17.0, 1, 0, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(diffraction_cache_table[0].surface_count, lens.imsnbr + 1);
    EXPECT_NE(diffraction_cache_table[0].item_opd_change, nullptr);
    EXPECT_NE(diffraction_cache_table[0].surface_ray_states[lens.imsnbr], nullptr);
    diffraction_cache_free_surface(0, lens.imsnbr);
    EXPECT_EQ(diffraction_cache_table[0].surface_ray_states[lens.imsnbr], nullptr);
    diffraction_cache_free_surface(0, 99);  // beyond the row: nothing
    // its second form: slot rows and wavelength pairs
    ASSERT_EQ(diffraction_cache_init_tol(1, 0, 1, 17.0, 0, 1, 1, 0, nullptr, nullptr), 0);
    EXPECT_NE(diffraction_cache_table[0].slot_rows_a, nullptr);
    EXPECT_NE(diffraction_cache_table[0].wavelength_pairs_a, nullptr);
    EXPECT_EQ(diffraction_cache_table[0].wavelength_pairs_a[0][1], 0.0);
    EXPECT_EQ(diffraction_cache_table[0].item_opd_change, nullptr);
    tol_surface_slot_count = 0;
}

// A trace that keeps the ray states of every surface, on a row made without the array of
// states, names the missing array instead of a lack of memory; without keeping them it traces.
TEST_F(DiffractionCacheTest, KeepingStatesOnARowWithoutThemIsNoMemoryFailure)
{
    paraboloid();
    tol_surface_slot_count = lens.imsnbr + 1;
    ASSERT_EQ(diffraction_cache_init_tol(1, 0, 1, 17.0, 1, 0, 0, 0, nullptr, nullptr), 0);
    ASSERT_EQ(reference_ray_setup(0, 0, 0, 0, 0, 0, 0, -1), 0);
    diffraction_cache_record& r = diffraction_cache_table[0];
    grid_ray_state** const states = r.surface_ray_states;
    r.surface_ray_states = nullptr;
    EXPECT_EQ(pupil_grid_trace(0, -1, 1, -1, 1, 1, 1), msg_grid_no_ray_states);
    EXPECT_EQ(pupil_grid_trace(0, -1, 1, -1, 1, 0, 1), 0);
    r.surface_ray_states = states;
    EXPECT_EQ(pupil_grid_trace(0, -1, 1, -1, 1, 1, 1), 0);
    tol_surface_slot_count = 0;
}

// An item pass of the transfer function reads what the nominal pass kept in the row: on a row
// made without those arrays it names them, and an item outside the row's slots names the slot,
// neither as a lack of memory.
TEST_F(DiffractionCacheTest, AnItemPassNamesTheArraysOrTheSlotItLacks)
{
    paraboloid();
    tol_surface_slot_count = lens.imsnbr + 1;
    double re[5], im[5], t[4][5];
    otf_request o;
    o.fmax = o.fstep = 0.01;
    o.re = re;
    o.im = im;
    o.tolerance_mode = 1;
    for (int j = 0; j < 4; j++) o.terms[j] = t[j];
    // engine 1's first form: ray states, no nominal terms kept
    ASSERT_EQ(diffraction_cache_init_tol(1, 0, 1, 17.0, 1, 0, 0, 0, nullptr, nullptr), 0);
    ASSERT_EQ(reference_ray_setup(0, 0, 0, 0, 0, 0, 0, -1), 0);
    ASSERT_EQ(pupil_grid_trace(0, -1, 1, -1, 1, 1, 1), 0);
    o.with_terms = 1;
    o.item = 1;
    EXPECT_EQ(otf_by_pupil_autocorrelation(o, 0), msg_grid_row_arrays_missing);
    // its second form: the nominal pass keeps the terms, the item's slot must lie in the row
    ASSERT_EQ(diffraction_cache_init_tol(1, 0, 1, 17.0, 0, 1, 1, 0, nullptr, nullptr), 0);
    ASSERT_EQ(reference_ray_setup(0, 0, 0, 0, 0, 0, 0, -1), 0);
    ASSERT_EQ(pupil_grid_trace(0, -1, 1, -1, 1, 0, 1), 0);
    o.with_terms = 0;
    ASSERT_EQ(otf_by_pupil_autocorrelation(o, 0), 0);
    std::vector<double> pa(static_cast<size_t>(diffraction_cache_table[0].item_slot_count) + 1),
        pb(pa.size());
    o.with_terms = 1;
    o.pair_a = pa.data();
    o.pair_b = pb.data();
    o.item = diffraction_cache_table[0].item_slot_count;
    EXPECT_EQ(otf_by_pupil_autocorrelation(o, 0), msg_grid_slot_range);
    o.item = 1;
    EXPECT_EQ(otf_by_pupil_autocorrelation(o, 0), 0);
    tol_surface_slot_count = 0;
}

// A grid with more points than its row was made for is no allocation failure: it has its own
// message, and the row traces once it has room. The 17-division grid within the pupil circle
// has about pi/4 18^2 = 254 points, far more than 3.
TEST_F(DiffractionCacheTest, AFullRowIsNoMemoryFailure)
{
    paraboloid();
    tol_surface_slot_count = lens.imsnbr + 1;
    ASSERT_EQ(diffraction_cache_init_tol(1, 0, 1, 17.0, 0, 1, 1, 0, nullptr, nullptr), 0);
    ASSERT_EQ(reference_ray_setup(0, 0, 0, 0, 0, 0, 0, -1), 0);
    diffraction_cache_record& r = diffraction_cache_table[0];
    const int capacity = r.grid_capacity;
    r.grid_capacity = 3;
    EXPECT_EQ(pupil_grid_trace(0, -1, 1, -1, 1, 0, 1), -3695);
    r.grid_capacity = capacity;
    EXPECT_EQ(pupil_grid_trace(0, -1, 1, -1, 1, 0, 1), 0);
    EXPECT_GT(r.wavelength_point_count[0], 200);
    tol_surface_slot_count = 0;
}

// Every allocation of the builders in turn fails: nothing half-built survives, and the
// operands give the error byte.
TEST_F(DiffractionCacheTest, EveryFailedAllocationLeavesNoTable)
{
    paraboloid();
    spot_sets(2, 17.0);
    for (int k = 0; k < 24; k++) {
        SCOPED_TRACE(k);
        diffraction_alloc_test.fail_after = k;
        diffraction_cache_init();
        diffraction_alloc_test.fail_after = -1;
        if (diffraction_cache_count == 0) {
            EXPECT_EQ(diffraction_cache_table, nullptr);
            EXPECT_EQ(diffraction_work_buffer, nullptr);
            bool failed = false;
            EXPECT_EQ(value(3, 0, 0, &failed), undefined_value);
            EXPECT_TRUE(failed);
        }
        diffraction_alloc_test.fail_after = k;
        const int r = diffraction_cache_init_tol(1, 0, 1, 17.0, 1, 1, 1, 0, nullptr, nullptr);
        diffraction_alloc_test.fail_after = -1;
        if (r != 0) {
            EXPECT_EQ(r, msg_no_memory);
            EXPECT_EQ(diffraction_cache_table, nullptr);
            EXPECT_EQ(diffraction_cache_count, 0);
        }
    }
    // A rebuild that runs out of memory is not a value either.
    diffraction_cache_init();
    ASSERT_GE(diffraction_cache_count, 1);
    diffraction_alloc_test.fail_after = 0;
    bool failed = false;
    const double v = value(1, 34, 0, &failed);
    diffraction_alloc_test.fail_after = -1;
    if (failed) {
        EXPECT_EQ(v, undefined_value);
    }
    EXPECT_FALSE(std::isnan(v));
}

TEST_F(DiffractionCacheTest, SetAbove512DivisionsIsRefused)
{
    paraboloid();
    spot_sets(1, 600.0);
    ASSERT_EQ(diffraction_cache_count, 1);
    EXPECT_EQ(diffraction_cache_table[0].grid_points, nullptr);
    bool failed = false;
    EXPECT_EQ(value(3, 0, 0, &failed), undefined_value);
    EXPECT_TRUE(failed);
}

// A trace that keeps the states of every surface on a grid that an aperture vignettes (about
// two thirds of each of three wavelengths' rays stopped, so that the kept rays move down past
// the lost ones): the points are those of the trace without the states, and each kept ray's
// state at every surface is the one the rays traced on surface by surface reach there, on one
// thread and on four.
TEST_F(DiffractionCacheTest, KeptStatesOfAVignettedGridBelongToTheirPoints)
{
    ASSERT_NO_FATAL_FAILURE(vignetted_mirror());
    tol_surface_slot_count = lens.imsnbr + 1;
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        set_trace_thread_count(threads);
        ASSERT_EQ(diffraction_cache_init_tol(1, 0, 3, 33.0, 1, 0, 0, 0, nullptr, nullptr), 0);
        ASSERT_EQ(reference_ray_setup(0, 0, 0, 0, 0, 0, 0, -1), 0);
        diffraction_cache_record& r = diffraction_cache_table[0];
        ASSERT_EQ(pupil_grid_trace(0, -1, 1, -1, 1, 1, 1), 0);
        const int total = diffraction_row_first_point(r, lens.numw);
        for (int w = 0; w < 3; w++) EXPECT_LT(r.wavelength_point_count[w], 848 / 2) << w;
        const std::vector<grid_point> kept_points(r.grid_points, r.grid_points + total);
        std::vector<std::vector<grid_ray_state>> kept(static_cast<size_t>(r.surface_count));
        for (int s = 0; s < r.surface_count; s++)
            kept[static_cast<size_t>(s)].assign(r.surface_ray_states[s],
                                                r.surface_ray_states[s] + total);
        ASSERT_EQ(pupil_grid_trace(0, -1, 1, -1, 1, 0, 1), 0);
        ASSERT_EQ(diffraction_row_first_point(r, lens.numw), total);
        EXPECT_EQ(std::memcmp(kept_points.data(), r.grid_points, total * sizeof(grid_point)), 0);
        for (int s = 0; s < r.surface_count - 1; s++) {
            grid_ray_states_prepare(0, s);
            for (int i = 0; i < total; i++) {
                const grid_ray_state& a = kept[static_cast<size_t>(s)][static_cast<size_t>(i)];
                const grid_ray_state& b = r.ray_states[i];
                ASSERT_EQ(std::memcmp(a.position, b.position, sizeof a.position), 0)
                    << "surface " << s << " point " << i;
                ASSERT_EQ(a.k, b.k);
                ASSERT_EQ(a.l, b.l);
                ASSERT_EQ(a.m, b.m);
                ASSERT_EQ(a.path, b.path);
            }
        }
    }
    set_trace_thread_count(0);
    tol_surface_slot_count = 0;
}

// A row whose surface states are made on demand: its grid trace keeps none, and the states that
// grid_surface_states_keep makes, a few surfaces at a time, are those the trace with the store
// kept, to the bit, on a grid that an aperture vignettes (the kept rays are not the traced
// positions in order), on one thread and on four; so are those its grid trace keeps in the
// blocks held for it.
TEST_F(DiffractionCacheTest, StatesMadeOnDemandAreThoseOfTheStore)
{
    ASSERT_NO_FATAL_FAILURE(vignetted_mirror());
    tol_surface_slot_count = lens.imsnbr + 1;
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        set_trace_thread_count(threads);
        ASSERT_EQ(diffraction_cache_init_tol(1, 0, 3, 33.0, 1, 0, 0, 0, nullptr, nullptr), 0);
        ASSERT_EQ(reference_ray_setup(0, 0, 0, 0, 0, 0, 0, -1), 0);
        diffraction_cache_record& r = diffraction_cache_table[0];
        ASSERT_EQ(pupil_grid_trace(0, -1, 1, -1, 1, 1, 1), 0);
        const int total = diffraction_row_first_point(r, lens.numw);
        const int surfaces = r.surface_count;
        ASSERT_EQ(surfaces, lens.imsnbr + 1);
        std::vector<std::vector<grid_ray_state>> kept(static_cast<size_t>(surfaces));
        for (int s = 0; s < surfaces; s++)
            kept[static_cast<size_t>(s)].assign(r.surface_ray_states[s],
                                                r.surface_ray_states[s] + total);
        const std::vector<grid_point> points(r.grid_points, r.grid_points + total);
        diffraction_cache_surface_states_on_demand(0);
        EXPECT_EQ(r.ray_states, nullptr);
        ASSERT_EQ(pupil_grid_trace(0, -1, 1, -1, 1, 1, 1), 0);
        ASSERT_EQ(diffraction_row_first_point(r, lens.numw), total);
        EXPECT_EQ(std::memcmp(points.data(), r.grid_points, total * sizeof(grid_point)), 0);
        for (int s = 0; s < surfaces; s++) EXPECT_EQ(r.surface_ray_states[s], nullptr) << s;
        const std::vector<std::vector<int>> windows = {{2}, {0, 1}, {1, 3}, {surfaces - 1}, {}};
        for (const std::vector<int>& window : windows) {
            std::vector<uint8_t> wanted(static_cast<size_t>(surfaces), 0);
            for (const int s : window) wanted[static_cast<size_t>(s)] = 1;
            ASSERT_EQ(grid_surface_states_keep(0, wanted), 0);
            expect_states_held(r, kept, wanted, total);
        }
        // The grid trace fills the blocks held for it (grid_surface_states_hold) with the same
        // states and keeps no other surface's; a block had afresh makes the row invalid until
        // it is traced.
        r.valid = 1;
        for (const std::vector<int>& held :
             std::vector<std::vector<int>>{{1, surfaces - 1}, {0}, {0, 2}, {}, {surfaces - 1}}) {
            std::vector<uint8_t> wanted(static_cast<size_t>(surfaces), 0);
            for (const int s : held) wanted[static_cast<size_t>(s)] = 1;
            ASSERT_EQ(grid_surface_states_hold(0, wanted), 0);
            // (every case but the empty one has a block that holds no states yet)
            EXPECT_EQ(r.valid, held.empty() ? 1 : 0);
            ASSERT_EQ(pupil_grid_trace(0, -1, 1, -1, 1, 1, 1), 0);
            r.valid = 1;
            ASSERT_EQ(diffraction_row_first_point(r, lens.numw), total);
            expect_states_held(r, kept, wanted, total);
        }
        diffraction_cache_release();
    }
    set_trace_thread_count(0);
    tol_surface_slot_count = 0;
}
