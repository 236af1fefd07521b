// The diffraction cache: one row per operand item (spot set and configuration for the
// optimiser, rows of their own for an image-quality tolerancing run) holding a traced
// reference ray, the pupil grid of rays with amplitudes and optical path differences, and the
// per-wavelength fit sums. Rows are refilled only when their `valid` byte is clear.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "raytrace/ray_record.h"

// One ray of the pupil grid.
struct grid_point {
    double amplitude;        // sqrt(weight) sqrt(wavelength weight), times the apodisation
    double opd;              // optical path difference, lens units
    double dir_diff[3];      // reference minus ray direction, or (sphere point - vertex) / R
    double sphere_xy[2];     // the ray's point on the reference sphere minus the vertex
    int32_t grid_i, grid_j;  // pupil x and y in grid units (pupil_grid_quantum)
};

// The state of one grid ray at one surface; the auxiliary vector is the ray's surface normal
// (nx, ny, nz) with its squared length nn, the path term its refraction multiple gamma.
struct grid_ray_state {
    double position[3];
    double k, l, m;    // direction cosines after the surface
    double path;       // optical path from the object, lens units
    double step;       // length of the last step
    double path_term;  // -(index after the surface) gamma, times norm_root
    double aux[3];     // the normal divided by norm_root
    double norm_root;  // sqrt(nn), 1.0 when nn is 1
    int16_t group_member, channel, medium_state;  // the ray's walking state
    uint8_t reversed;
};

// Fit sums of one wavelength (index: meaning), N the image-space index, a b c the dir_diff
// components, o the opd, means over the wavelength's points: 0-2 N mean(a), N mean(b),
// N mean(c); 3, 4 N^2 mean(a^2), N^2 mean(b^2); 6-8 N^2 mean(ab), N^2 mean(ac), N^2 mean(cb);
// 9 mean(o); 10, 11 N mean(ao), N mean(bo); 13 var(a); 14 cov(a,b); 15 cov(a,c);
// 16 [9][0] - [10]; 17 = [14]; 18 var(b); 19 cov(b,c); 20 [9][1] - [11]; the rest unused.
struct wavelength_fit_sums {
    double v[25];
};

struct diffraction_cache_record {
    // The item's reference ray traced to the image. Its ref_radius is the reference-sphere
    // radius R; pupil_bounds (rows of five doubles per wavelength) and image_frame are owned
    // by the row.
    ray_record ref_ray;
    double grid_divisions;
    double nominal_shift_x, nominal_shift_y;  // tilt fit of the nominal lens (tolerancing)
    grid_point* grid_points;                  // grid_capacity, wavelength after wavelength
    grid_ray_state* ray_states;               // every grid ray at prepared_surface (or null)
    int32_t* wavelength_point_count;          // per wavelength of the lens
    int32_t* grid_index_x;                    // kept grid indices (tolerancing)
    int32_t* grid_index_y;
    int32_t* grid_index_map;
    double* cutoff_frequency_x;  // per wavelength: the pupil extent as a spatial frequency
    double* cutoff_frequency_y;
    double* grid_half_width_x;  // per wavelength: half the occupied grid, pupil units
    double* grid_half_width_y;
    double* opd_values;
    wavelength_fit_sums* wavelength_sums;
    double** compensator_opd_change;      // [variables][n]; a row starting with 1e40 is not made
    double** item_opd_change;             // [25 S][n]
    grid_ray_state** surface_ray_states;  // surface_count entries of n states each
    double** item_opd;                    // item_slot_count entries
    double** wavelength_rows_a;           // per wavelength: cosine term of every sample, then 0
    double** wavelength_rows_b;           // per wavelength: sine term of every sample, then 0
    double** wavelength_pairs_a;          // [W][2]: E0 and C
    double** wavelength_pairs_b;          // [W][2]: 0 and S
    float*** slot_rows_a;                 // [W][item_slot_count]: d_k times the cosine term
    float*** slot_rows_b;                 // [W][item_slot_count]: d_k times the sine term
    float** item_opd_single;              // item_slot_count entries
    int32_t prepared_surface;
    int32_t grid_capacity;
    int32_t item_slot_count;
    int32_t surface_count;
    int16_t first_wavelength;
    int16_t wavelength_count;  // 1 monochromatic
    uint8_t valid;
    uint8_t apodised;
    uint8_t grid_has_gaps;
    // Set: the grid trace keeps no surface states; grid_surface_states_keep makes the ones a
    // pass needs (the memory of every surface's states grows with the square of the divisions).
    uint8_t surface_states_on_demand;
};

// The table; null and 0 when none is allocated.
extern diffraction_cache_record* diffraction_cache_table;
extern int diffraction_cache_count;
// Shared scratch of the largest grid_capacity doubles: the OPD change of every grid point of
// the evaluation in progress.
extern thread_local constinit double* diffraction_work_buffer;
// The cut-off frequencies (per wavelength, along x and y) of the lens that the change in
// diffraction_work_buffer describes, when the derivative that made the change followed the
// changed rays to the reference sphere (set nonzero): the transfer function of the changed
// lens measures its frequency against them, as the row of that lens would.
struct changed_cutoff_frequencies {
    uint8_t set = 0;
    std::vector<double> x, y;
};
extern thread_local changed_cutoff_frequencies diffraction_work_cutoffs;
// Tolerancing engines' compensator arrays, released with the table.
extern double* compensator_solution;
extern double** compensator_matrix;
extern double* compensator_rhs;
// The solve matrix of the compensators of the image-quality tolerancing (m x m: x = Y b) and
// the results of its last factorisation (0 factorised); released with the table.
extern double** compensator_solve_matrix;
extern int compensator_solve_size;
extern int compensator_lu_status;
extern int compensator_svd_status;
// Frees the solve matrix and marks it unfactorised.
void compensator_solve_release();
// The surface-slot count S of the image-quality tolerancing: the larger of the image surface
// number + 1 and the tolerancing's own surface count, set by the engines before they build
// their cache table; rows hold 25 S tolerance slots.
extern int tol_surface_slot_count;

// Set by the lens update and by the optimiser when the rows no longer describe the lens.
uint8_t& diffraction_cache_stale();

// The optimiser's table: (last spot set + 1) rows per configuration, all invalid.
void diffraction_cache_init();
// A table of count rows for an image-quality tolerancing run; 0 or -10 (no table).
int diffraction_cache_init_tol(int count, int16_t first_wavelength, int16_t wavelength_count,
                               double divisions, uint8_t want_item_opd_change, int want_slot_rows,
                               int want_wavelength_pairs, int per_row_mode, const int* row_state,
                               const int* row_surface_counts);
// Releases the table and everything it owns; harmless when there is none. The lens and the
// tolerancing engines call it as diffraction_cache_free() (lens/analysis_services.h), through the
// entry that diffops_install fills.
void diffraction_cache_release();
// Makes the row's surface states on demand (surface_states_on_demand), releasing those held and
// the states at the object, which such a row does not keep.
void diffraction_cache_surface_states_on_demand(int row);
// Releases one entry of a row's surface_ray_states.
void diffraction_cache_free_surface(int row, int surface);

// The optimiser's row of spot set s in configuration cfg (from 1).
int diffraction_cache_row_index(int cfg, int spot_set);
// Points of wavelength w start at this index of the row's grid.
int diffraction_row_first_point(const diffraction_cache_record& r, int w);
// Whether grid point counts of w are in use (w within the lens's wavelengths).
int diffraction_row_points(const diffraction_cache_record& r, int w);

// Allocation through the numerical library, with a count-down of simulated failures for the
// tests: when fail_after is 0 the next allocation fails (and every later one while it stays
// 0); negative (the default) never. Atomic: the passes of a run allocate on several threads.
struct diffraction_alloc_failures {
    std::atomic<int> fail_after = -1;
};
extern diffraction_alloc_failures diffraction_alloc_test;
void* diffraction_alloc(int n, int size);
void** diffraction_alloc_2d(int rows, int cols, int size);
