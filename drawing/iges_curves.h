// The parameter data of the IGES curve groups that stand for a surface profile: the matrix
// (124) that places the surface's section plane in space and the circular arcs (100), conic
// arcs (104) or parametric cubic splines (112) in that plane. Each writer gives the parameter
// texts of its entity, one text per Parameter line without the columns 66 to 80.
#pragma once

#include <string>
#include <vector>

struct surface_record;

// A number of the Parameter Data: six fraction digits and a three-digit signed exponent
// (1.000000E+000); what is not a finite number is written as 0.
std::string iges_number(double v);

// Joins values into Parameter lines: head first, then each value and its separator; a line
// is ended after every `per_line` values, and the last value takes ";".
void iges_value_lines(std::vector<std::string>& lines, std::string head,
                      const std::vector<double>& values, int per_line);

// Which half of a profile a curve stands for: the edge height h1 (positive side) or h2.
enum class profile_half { positive, negative };

// The curves a profile record asks for: both halves, or the one of h1 for the x-z kinds and
// the one of h2 for the y-z kinds.
std::vector<profile_half> profile_halves(int kind, bool both);

// The matrix of the profile group of surface s for a record kind (-1 to -6).
std::vector<std::string> iges_matrix_lines(const surface_record& s, int kind);
// One circular arc of a spherical profile of curvature c.
std::vector<std::string> iges_arc_lines(double c, double h, profile_half half);
// One conic arc of curvature c and conic constant cc; its directory form in *form.
std::vector<std::string> iges_conic_lines(double c, double cc, double h, profile_half half,
                                          int* form);
// The form of a conic: 3 parabola, 1 ellipse, 2 hyperbola.
int iges_conic_form(double cc);
// One parametric spline through the knots of the surface's spline record (empty when the
// surface has none); the moving coordinate is x for the x-z kinds, y for the y-z kinds.
std::vector<std::string> iges_spline_lines(const surface_record& s, int kind, double h,
                                           profile_half half);
// The segments a spline of n knots (heights x) needs to reach height h.
int iges_spline_segments(const double* x, int n, double h);
