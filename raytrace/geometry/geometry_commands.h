// The geometry commands of the command language: global coordinates of a point or a surface
// frame, the distance between points on two surfaces, the sag and normal at a point, a sag table
// along a line across a surface and the gradient index at a point.
#pragma once

// Message numbers of the geometry commands.
constexpr int sag_table_max_rows = 10000;

// Arguments: mode (2 frame, 3 point), view flag, x, y, z, surface.
int list_global_coordinates_cmd();
// Arguments: surface i, surface j, y on i, y on j, x on i, x on j.
int surface_distance_cmd();
// Arguments: surface, y, x.
int sag_normal_cmd();
// Arguments: direction (nonzero varies x), surface, start, end, step, fixed coordinate.
int sag_table_cmd();
// Arguments: surface, wavelength number (1-based), y, x, z.
int grin_index_cmd();

// Distance from (xi, yi) on surface i to (xj, yj) on surface j, both points on their surfaces
// (sags zi, zj) and the difference (dx, dy, dz) from the first to the second, taken in the frame
// of surface gcs (global when gcs is 1), or in the surface's own frame when i equals j. A surface
// outside 0..image surface: the message is formatted, every output is 0 and the result -9998.
// The two points stay in outline_points.
int distance_between_surface_points(int i, int j, double yi, double yj, double xi, double xj,
                                    double* zi, double* zj, double* dx, double* dy, double* dz,
                                    double* distance);

// The points of distance_between_surface_points without its checks and side effects: (xi, yi)
// on surface i into a and (xj, yj) on surface j into b, in the frame of surface gcs when i and j
// differ, their sags into sags. It reads the global frames only (compute_global_coordinates
// first), so that passes on several threads may call it at once.
void surface_point_pair(int i, int j, double yi, double yj, double xi, double xj, double a[3],
                        double b[3], double sags[2]);

// The two points of the last distance or coordinate command (x, y, z), kept for the drawing.
extern double outline_points[2][3];
void set_outline_point(int row, double x, double y, double z);

// 1 when s is a surface of the lens (0..image surface); else formats msg_geometry_no_surface.
int geometry_surface_valid(int s);

// Puts the geometry handlers into the command table.
void geometry_commands_install();
