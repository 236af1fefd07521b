// The global frame of every surface, decentres and tilts rebuilt from global positions, the view
// rotation of the lens drawing, and points and directions carried between surface frames.
#pragma once

struct decenter_record;
struct ray_record;
struct surface_record;

// View rotations built from the drawing settings and from the current drawing.
extern double settings_view_matrix[9];
extern double drawing_view_matrix[9];
// The first and second view angle (whole degrees) of the drawing being built.
extern int drawing_view_angles[2];

// Global frames of surfaces 1..last (last < 1: the image surface, then also the object surface);
// with last = 0 nothing is done while the frames are valid. last > 0 also refreshes the records
// of surfaces given in global coordinates and of coordinate returns.
void compute_global_coordinates(int last);

// The surface's frame relative to its parent, the parent's axis advanced by t.
void surface_local_frame(const surface_record* s, double t, double* frame);

void frame_set_identity(surface_record* s);
int frame_rotation_flag(const surface_record* s);

// Rewrite the decentres and tilts of surface s (relative to surface ref, or 0 for the surface
// before) so that it keeps its global position and orientation.
void surface_decenter_tilt_from_global(int s, int ref);

// Write frame b expressed in frame a into a record of the decentre/tilt layout.
void record_from_frames(decenter_record* rec, const double* a, const double* b);

// 1 builds settings_view_matrix from the drawing settings, anything else drawing_view_matrix.
void view_rotation_matrix(int which);

void surface_point_to_global(const double* p, const surface_record* s, double* out);
void surface_xyz_to_global(double x, double y, double z, const surface_record* s, double* out);
void surface_dir_to_global(double x, double y, double z, const surface_record* s, double* out);
// v = R v (when the frame is rotated), then + T when add_translation; numbers outside the lens
// leave v unchanged.
void surface_rotate_to_global(double* v, int surface, int add_translation);
// Carry a point from the frame of surface i into that of surface j (j < 2: the global system).
void transform_point_between_surfaces(double* p, int i, int j, int add_translation);
