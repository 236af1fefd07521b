// The change of every grid ray's optical path difference that a step of one lens datum
// produces, written into diffraction_work_buffer for the perturbed-mode evaluations. The lens
// item code and the surface choose among three methods: closed forms from the ray states the
// row holds at the datum's surface, a shift of the wavefront's reference point for data of the
// image surface, and a real retrace of the grid in the changed lens.
#pragma once

#include <cstdint>

struct grid_ray_state;

// Item codes of the tolerancing engines: the medium in front of the states' surface, whose
// change follows from the stored step lengths, and the irregularity of a surface.
namespace grid_item {
enum : int {
    irregularity = -7,  // the x section's curvature up by the step and the y section's down by
                        // as much (a rotationally symmetric surface made astigmatic); on any
                        // other surface the x curvature's own form
    stored_path_dispersion = -6,  // dispersion, step in per cent
    stored_path_index = -5,       // index at every wavelength
};
}

// The geometry of a rigid motion: the pivot of a tilt relative to the vertex of the states'
// surface, in its coordinates; with use_direction the decentres act along, and the tilts
// about, the unit vector direction.
struct grid_motion {
    double pivot[3] = {0.0, 0.0, 0.0};
    int use_direction = 0;
    const double* direction = nullptr;
};

// What the reference-shift method leaves: the byte is 1 when it ran, and the lateral shift it
// found relative to the nominal one.
struct grid_reference_shift {
    uint8_t moved = 0;
    double x = 0.0, y = 0.0;
};

// The change D (perturbed minus nominal opd, lens units) of every point of cache row `row` for
// a step of lens item `item` (sub-index sub) on the row's prepared_surface; step in degrees for
// the tilts and per cent for item -6, 1e-4 when below 1e-40 in magnitude. states: the rays at
// that surface, null for the row's own. The retrace changes the datum of variable `variable`
// by its own derivative step. 0, or -2868 (the variable index names no variable; every D is
// then 0). No D is NaN: forms without a value at a point give 0 there.
int grid_opd_derivative(int row, int item, int sub_index, double step, int variable,
                        const grid_motion& motion, grid_reference_shift* shift,
                        const grid_ray_state* states);
// The same with the states of `surface` given, the row's prepared_surface neither read nor
// written: the form the tolerancing's item passes run on several threads at once.
int grid_opd_derivative_at(int row, int surface, int item, int sub_index, double step, int variable,
                           const grid_motion& motion, grid_reference_shift* shift,
                           const grid_ray_state* states);
// True when the derivative of the item on surface `surface` traces the grid's rays again (a
// thickness from the surface to the image, a retrace of the whole grid), where the other forms
// are sums over the stored states: such a pass costs about a grid trace.
bool grid_derivative_traces(int item, int surface);

// The change of every point for a step of the decentre or tilt of variable `variable` (items
// 13-18, its own derivative step): the sum of the rigid motions that the step gives every
// surface it moves, each in that surface's frame with the ray states there, a decentre or
// tilt without a coordinate return carrying the surfaces behind it; when the image moves
// with them, the move of the reference point along the image's normal as well. The row's
// prepared_surface is then the last surface moved in front of the image. When the step moves
// the stop or a surface in front of it: grid_opd_reaimed_retrace with field point
// `field_point` (-1: none known, the moved rays as above). 0, -2868, or the failure of the
// aiming.
int grid_opd_variable_motion(int row, int variable, int field_point);

// The change that a row built in the lens changed by variable `variable`'s derivative step
// has, for a datum that moves the reference ray, which is aimed through the stop, and with it
// the grid, which is laid out about the reference ray's point in the entrance pupil (a datum
// of the stop or in front of it: the nominal grid rays carried through the changed lens slide
// across the stop). The row's reference ray of field point `field_point` (of the optimiser's
// table) is aimed again in the changed lens, every grid ray traced from the object about it
// to the sphere about its image point, and the cut-off frequencies are those of the changed
// rays on that sphere; the lens is restored as the retrace restores it. 0, -2868, or the
// failure of the aiming (every D then 0).
int grid_opd_reaimed_retrace(int row, int variable, int field_point);

// The image-quality tolerancing's own variable: the lens item a tolerance moves (13-15
// decentres, 16-18 tilts, or a surface datum), its surface, sub-index and the tolerance as its
// increment. The engines point the variable table at it during their item passes.
struct variable_record;
extern variable_record tol_iq1_item_variable;

// The variable record that index v names: an entry of the optimiser's table, or index 0 of the
// tolerancing engines' own record while the table points at it; null otherwise.
variable_record* grid_variable_record(int v);

// The full retrace alone: the datum of the variable changed by its derivative step, the grid
// traced again, the lens, its configuration, current wavelength, apck, text output and flag 76
// restored. A ray that fails gives 0. 0, or -2868.
int grid_opd_retrace(int row, int variable);

// A step of variable `variable` (its own derivative step) changes, through the lens update's
// solves and pickups, a curvature, conic or thickness other than its own datum: the closed
// forms, which move the datum alone, then miss part of the change and the grid must be traced
// again in the changed lens. The lens is left as it was.
bool grid_variable_moves_derived_data(int variable);
