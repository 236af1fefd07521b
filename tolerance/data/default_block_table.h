// The built-in contents of the default tolerance block: the twelve rows of limits (minimum,
// maximum, step and the two reference values) with their distributions, and the threshold.
// Lengths are stated in millimetres and angles by the angle unit; the lens data, the lens
// files and the tolerancing code all read this one table.
#pragma once
#include <cmath>
#include <cstdint>

struct tol_builtin_row {
    double limits[5];  // millimetres for the length rows; the tilt rows take their presets
    uint8_t distribution;
    bool length;  // scaled by the lens unit
    bool angle;   // the presets of tol_builtin_tilt_presets by the angle unit
};

// In the order of tol_default_row (rd, sp, ir, cc, as, et, rn, vn, sd, st, cd, ct).
inline constexpr tol_builtin_row tol_builtin_rows[12] = {
    {{0.02, 1, 0.02, 0.05, 0.2}, 0, true, false},
    {{1, 20, 1, 4, 10}, 0, false, false},
    {{0.1, 3, 0.5, 1, 2}, 0, false, false},
    {{1e-8, 0.1, 1e-6, 1e-4, 0.01}, 0, false, false},
    {{0.01, 0.5, 0.01, 0.05, 0.2}, 0, true, false},
    {{0.01, 0.5, 0.01, 0.05, 0.2}, 0, true, false},
    {{1e-4, 0.002, 1e-4, 3e-4, 0.001}, 0, false, false},
    {{0.2, 1, 0.1, 0.3, 0.8}, 0, false, false},
    {{0.01, 0.5, 0.01, 0.03, 0.2}, 1, true, false},
    {{0, 0, 0, 0, 0}, 1, false, true},
    {{0.01, 0.5, 0.01, 0.03, 0.2}, 1, true, false},
    {{0, 0, 0, 0, 0}, 1, false, true},
};

// The tilt rows by angle unit ttun: degrees, radians, arc minutes, arc seconds. The degree
// value of the second reference is the double nearest 0.3333333333333, not one third.
inline constexpr double tol_builtin_tilt_presets[4][5] = {
    {0.01, 0.5, 0.01, 0.05, 0.3333333333333},
    {0.0003, 0.01, 0.0003, 0.001, 0.006},
    {1, 30, 1, 3, 20},
    {60, 1800, 60, 180, 1200},
};

inline constexpr double tol_builtin_toth = 0.01;

// Units outside 1..3 count as degrees.
inline int tol_builtin_angle_unit(int ttun) { return ttun >= 1 && ttun <= 3 ? ttun : 0; }

// The factor of the length rows in a lens of `uni` millimetres per unit: 1 for millimetres,
// 0.04 for inches (round inch limits), else 1/uni.
inline double tol_builtin_length_factor(double uni)
{
    if (std::fabs(uni - 1.0) <= 1e-40) return 1.0;
    if (std::fabs(uni - 25.4) < 1e-40) return 0.04;
    return 1.0 / uni;
}

// Value i (0..4) of row `row` as the block starts out in a lens of `uni` and angle unit ttun.
inline double tol_builtin_value(int row, int i, double uni, int ttun)
{
    const tol_builtin_row& r = tol_builtin_rows[row];
    if (r.angle) return tol_builtin_tilt_presets[tol_builtin_angle_unit(ttun)][i];
    return r.limits[i] * (r.length ? tol_builtin_length_factor(uni) : 1.0);
}
