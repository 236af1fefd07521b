// Rotation matrices from tilt angles and directions, angles back from them, and the 3x4 frame
// algebra used by the global coordinates. Angles are in degrees at this interface.
#pragma once

// A frame [R | T], 12 doubles row by row: a point p of the frame has R p + T in the parent.
using frame34 = double[12];

// Tilt angles (a about x, b about y, c about z; c in and out) into a 3x3 row-major matrix whose
// rows are the tilted axes. Returns 0 (nothing written), 1 (x rotation only; only the y-z block
// is written) or 2 (full matrix). Mode 0 derives a twist-free c and writes it back; a negative
// mode composes the rotations in the reverse order.
int rotation_from_tilt_angles(double a, double b, double* c, double* m, int mode);

// A rotation whose third row is the unit direction (K, L, M); result as above.
int rotation_from_direction(double k, double l, double mdir, double* m);

// Tilts about x and y (c = 0) that turn the axis into (K, L, M).
void tilt_angles_from_direction(double k, double l, double mdir, double* a, double* b);

// Angle in degrees in (-180, 180] of a unit sine/cosine pair, rounded to 10 significant digits.
double angle_from_sin_cos(double s, double c);

// Frame algebra.
void frame_set_identity_raw(double* f);
void frame_advance_z(double t, const double* src, double* dst);
void frame_multiply(const double* a, const double* b, double* c);  // c = a * b
void frame_relative(const double* a, const double* b, double* c);  // c = inv(a) * b
void mat3_mul_vec(const double* v, const double* m, double* out);  // out = m v
// 0 when the rotation of the frame is the identity within 1e-10, else 1.
int frame_rotation_flag_raw(const double* f);

// The drawing's view rotation from two whole-degree angles: V = Rx(a) Ry(-b), row by row.
void view_matrix_from_angles(int a, int b, double* v);
