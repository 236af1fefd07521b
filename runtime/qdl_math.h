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

// Message numbers of the mathematics built-ins.
constexpr int msg_square_root_domain = -34;  // the square root of a negative number
constexpr int msg_arc_domain = -35;          // asin or acos outside -1 .. 1
constexpr int msg_array_too_short = -59;     // fewer points than asked for
constexpr int msg_fft_size = -70;            // the FFT size is no power of two from 4 to 16384
constexpr int msg_logarithm_domain = -86;    // the logarithm of a number not above 0
constexpr int msg_no_convergence = -3680;    // the singular value decomposition does not converge
constexpr int msg_array_requirement = -99;   // the arrays do not have the shapes the command needs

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
