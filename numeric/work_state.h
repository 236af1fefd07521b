// The one module state of the numerical library: the current LU or SVD factorisation, the
// spline, the random sequence and the factorial caches. One global instance; the library is
// not re-entrant and its callers serialise their use of it.
#pragma once

#include <cstdint>

struct numeric_work_record {
    // Random generator (minimal-standard congruence with a shuffle table).
    int32_t rng_state = 0;  // <= 0: initialise before the next draw
    int32_t rng_shuffle[32] = {};
    int32_t rng_last = 0;  // last value delivered; 0 = not initialised
    int32_t gauss_spare_valid = 0;
    double gauss_spare = 0.0;

    // Linear algebra: at most one of lu_size and svd_size is nonzero.
    int32_t lu_size = 0;
    int32_t lu_capacity = 0;
    int32_t* lu_pivots = nullptr;
    double* lu_scales = nullptr;
    double** factor_matrix = nullptr;  // the library's own copy or the caller's matrix
    double** factor_copy = nullptr;    // the library's own copy (mem_alloc_2d), if any
    int32_t factor_rows_capacity = 0;
    int32_t factor_cols_capacity = 0;  // 0 = no own copy
    int32_t svd_size = 0;
    int32_t svd_rows = 0;
    int32_t svd_capacity = 0;
    double* svd_w = nullptr;
    double** svd_v = nullptr;
    double* svd_work = nullptr;
    double svd_wmax = 0.0;

    // Cubic spline: on interval i, y = y_i + b_i t + c_i t^2 + d_i t^3 with t = x - x_i.
    int32_t spline_intervals = 0;  // 0 = no spline
    int32_t spline_capacity = 0;   // points the five arrays hold
    double* spline_x = nullptr;
    double* spline_y = nullptr;
    double* spline_b = nullptr;
    double* spline_c = nullptr;
    double* spline_d = nullptr;
    int32_t spline_last_interval = 0;

    // Gamma family caches.
    double factorial_table[33] = {1.0, 1.0, 2.0, 6.0, 24.0};
    int32_t factorial_top = 4;
    double log_factorial_table[101] = {};  // 0 = not computed yet
};

extern numeric_work_record numeric_work_state;

// Shows an error message by number (the run time installs its error box here at start-up;
// while it is null the library stays silent). Used where a routine reports lack of memory
// itself instead of returning a result. A plain pointer: the numeric library links nothing of
// ours, not even the run time's service tables.
using numeric_error_fn = void (*)(int message);
extern numeric_error_fn numeric_error_hook;
