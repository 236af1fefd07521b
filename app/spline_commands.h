// Splines through the built-in point arrays xa and ya: draw one, fit one and keep it, and
// evaluate the kept one.
#pragma once

constexpr int POINT_ARRAY_LENGTH = 2000;  // doubles in xa and ya
constexpr int XA_VARIABLE = 56, YA_VARIABLE = 57;

// 181 (n, steps, swap): draws the spline through the first n points (at most 2000); 182 (n):
// fits and keeps it; 183 (x): the kept spline at x (double result), msg_no_kept_spline before
// any fit.
int point_spline_command();
void spline_commands_install();
