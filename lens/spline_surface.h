// Spline surfaces: the solved rotationally symmetric profile (kind 13, heights and
// slopes integrated to sags) and the point surface (kind 14, natural cubic splines along
// rows of equal abcx and then across the rows), with their checks, fits and evaluation.
#pragma once

struct spline_record;

int spline_profile_check(spline_record* rec);
int spline_profile_fit(spline_record* rec);
// z(x, y), -dz/dy and -dz/dx of a fitted point surface; 0, or 1 outside the surface.
int spline_surface_sag(spline_record* rec, double x, double y, double* sag, double* y_slope_term,
                       double* x_slope_term);
// Second derivatives m of the natural cubic spline through (t, v); `work` holds count
// doubles. 0, or 1 with fewer than three points or a vanishing pivot.
int spline_segment_fit(int count, const double* t, const double* v, double* m, double* work);
// Unit-diagonal tridiagonal system: upper coefficients c, lower 0.5 - c; r becomes the
// solution. c is overwritten. 0, or 1 for a pivot below 1e-40.
int tridiagonal_solve(int m, double* c, double* r);
int spline_points_sort(spline_record* rec);
int spline_point_compare(int i, int j);
