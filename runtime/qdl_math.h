// The mathematics built-ins of the command language: elementary and special functions, rounding,
// interpolation, the library's cubic spline, whole-array operations, linear systems, matrix
// products and the two-dimensional FFT. Array commands work in place on the arrays passed by
// reference (first dimension rows or length, second dimension columns).
#pragma once

// Handler slots of the command table.
namespace handler_slot {
enum : int {
    math_functions = 35,    // sin .. Bessel functions, one double argument (pow: two)
    math_functions_2 = 36,  // tan, atan2, min, max, abs, ceil, floor, round, significant digits
    math_fft = 38,          // two-dimensional FFT, forward and inverse
    math_linear = 39,       // solve A u = v, v = A u, v = A^T u
    math_arrays = 40,       // fill, scale, extremes and copy of arrays
    math_matrices = 41,     // matrix copy and products
    math_interpolate = 42,  // polynomial interpolation through tabulated points
    math_spline = 46,       // the library's cubic spline: fit and evaluate
};
}  // namespace handler_slot

int math_function_command();
int math_function_2_command();
int math_fft_command();
int math_linear_command();
int math_array_command();
int math_matrix_command();
int math_interpolate_command();
int math_spline_command();

// Puts the handlers into their slots.
void qdl_math_install();
