// The closed forms of the grid-wavefront derivative, shared by its dispatch and its method
// files. Every form is one pass over the stored ray states at the row's prepared surface and
// writes D for every point.
//
// The states hold the ray's surface normal divided by its length nu (aux, a unit vector) and
// the path factor g = -(index behind the surface) gamma nu, gamma the multiple of the normal
// that the refraction added. A displacement delta of the surface at a point then changes the
// optical path difference by D = -g (delta . aux); a change dz of the sag at fixed (x, y) by
// D = -g aux_z dz. This holds for every normal convention of the trace (unit normals of
// spheres, gradient normals of conics, nz = 1 of the general surfaces).
#pragma once

#include "diffops/diffraction_cache.h"

struct surface_record;

struct grid_pass {
    const diffraction_cache_record* row;
    const grid_ray_state* states;
    int surface;
    double step;
    double* D;
    int total;  // points of the row
    // on the command thread: a form that follows the changed rays to the reference sphere
    // leaves their cut-off frequencies in diffraction_work_cutoffs
    bool cutoffs = false;
};

// The cut-off frequencies of the changed rays whose points on the reference sphere (their
// sphere_xy, with grid_i and grid_j) are pts, those with keep 0 left out, into
// diffraction_work_cutoffs; on the command thread (the image's turn reads the global frames).
void changed_cutoffs_store(int row, const grid_point* pts, const uint8_t* keep);

// f(w, first point, count) for every lens wavelength with points.
template <class F>
void for_each_wavelength_points(const diffraction_cache_record& r, int wavelengths, F f)
{
    for (int w = 0, i = 0; w < wavelengths; w++) {
        const int c = r.wavelength_point_count[w];
        if (c > 0) f(w, i, c);
        i += c > 0 ? c : 0;
    }
}

// What a shape or coefficient item needs when it has no closed form here.
enum class shape_form { done, retrace_full, retrace_short };

// Curvature, conic, asphere and diffractive coefficient items (1, 2, 7-12, 20, 21, 24-30).
shape_form grid_shape_derivative(const grid_pass& p, int item, int sub_index);
// A rigid move of the surfaces from entry + 1 to last (the image, or a surface in front of it
// behind which the coordinates return): entry_move takes a point of the moved surfaces, in the
// coordinates of entry, to where it goes, and last_move does the same in those of last (read
// only when last is in front of the image); frames [R | T] row by row.
struct grid_range_move {
    int entry = 0, last = 0;
    double entry_move[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    double last_move[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
};
// Every grid ray carried on from its state at entry (the pass's states) through the moved
// surfaces and the rest of the lens to the row's reference, which moves with the image when
// the image is moved: D = its optical path difference less the nominal one, 0 for a ray that
// fails. The change of the path along each real ray, so that its slide across the reference
// sphere (the grid's sampling of the wavefront moving) is in D too.
void grid_moved_range_retrace(const grid_pass& p, const grid_range_move& move);
// Thickness behind the surface (item 3): the surfaces behind it moved along the axis they are
// set out along by the step, the rays carried on through them; for rays whose stored state
// cannot be carried on (groups, lens arrays, media with a state of their own) -n_w step m,
// the change of the path in the medium alone.
void grid_thickness_derivative(const grid_pass& p);
// Index or dispersion behind the surface (items 5, 6): each ray stepped on to the next surface
// from the row's own states; -step length x step, 0 for a ray whose step fails.
void grid_medium_step_derivative(const grid_pass& p, int row);
// Index (-5) or dispersion (-6) of the medium in front of the surface from the stored steps.
void grid_stored_medium_derivative(const grid_pass& p, int item);
// Decentres 13-15 and tilts 16-18 about the pivot, or along / about the direction.
void grid_rigid_derivative(const grid_pass& p, int item, const double pivot[3],
                           const double* direction);
// A rigid motion of the surface that takes its point p (its own coordinates) to p + A p + t,
// A row-major.
void grid_frame_motion_derivative(const grid_pass& p, const double A[9], const double t[3]);
