// The mathematics built-ins of the command language: elementary and special functions, rounding,
// interpolation, the library's cubic spline, whole-array operations, linear systems, matrix
// products and the two-dimensional FFT. Array commands work in place on the arrays passed by
// reference (first dimension rows or length, second dimension columns).
#pragma once

#include "runtime/dispatch.h"

int math_function_command();
// The value of math built-in command (118-136) at x (x2: the second argument of atan2, min, max
// and pow), as its handler computes it: 0 with y set, a domain error's message, or 1 for a
// command it does not compute.
int math_function_value(int command, double x, double x2, double& y);
// The handler whose result for command is math_function_value's; null for the commands that
// math_function_value does not compute.
command_handler math_value_handler(int command);
int math_function_2_command();
int math_fft_command();
int math_linear_command();
int math_array_command();
int math_matrix_command();
int math_interpolate_command();
int math_spline_command();

// Puts the handlers into their slots.
void qdl_math_install();
