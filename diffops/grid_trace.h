// The pupil grid of a diffraction cache row: every wavelength's square grid of rays traced
// from the row's object point, kept as grid_point records, and the ray-state helpers that put
// a grid ray back at a surface to trace it on.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/spot_data.h"
#include "diffops/row_setup.h"

struct ray_record;
struct diffraction_cache_record;

// A grid coordinate times this is a fractional pupil coordinate.
constexpr double pupil_grid_quantum = 1.0 / pupil_grid_units;

// Traces the grid of the row within the ellipse of the pupil limits (the full square with the
// rim-ray aiming); store nonzero also keeps every ray's state at every surface in
// surface_ray_states (on a row whose surface states are made on demand only those of the
// surfaces whose blocks it holds, grid_surface_states_hold, and grid_surface_states_keep makes
// the others) and leaves the states at the object in ray_states (prepared_surface 0);
// without it no state is held (prepared_surface -1) until grid_ray_states_prepare makes them.
// row_major nonzero runs lines of constant y. 0; -10 when the ray states cannot be had;
// msg_grid_no_ray_states with store on a row made without the array of states; -3695 when the grid holds more points than the row's capacity; -3696 when no ray reached the
// image.
//
// Without the store, sums (when given) takes the fit sums and extents of every wavelength's
// points (grid_point_sums) while the blocks of rays are traced, for the image turn it holds:
// each wavelength's sums run over its blocks in order, taken up by whichever thread finishes
// the block they wait for, so that they are the sums over the points as stored. complete tells
// whether every point reached was stored (else the sums are not those of the row).
struct grid_trace_sums {
    image_turn turn;
    std::vector<grid_point_sums> each;  // per wavelength
    bool complete = false;
};
int pupil_grid_trace(int row, double x_from, double x_to, double y_from, double y_to, int store,
                     int row_major, grid_trace_sums* sums = nullptr);

// The crossing S of a ray at the image with the row's reference sphere of radius R.
void sphere_point_of_ray(const ray_record& ray, const ray_record& ref, double R, double S[3]);
// The ray's point on the reference sphere less the sphere's vertex (its sphere_xy), or with
// the afocal condition its point across the reference ray.
void ray_sphere_xy(const ray_record& ray, const ray_record& ref, double R, double xy[2]);
// The displacement (dx, dy, dz) and optical path difference (opd) of a ray at the image
// relative to the row's reference ray, in the row's image frame when the image is evaluated
// on its curved surface.
void ray_opd_to_reference(ray_record* ray, int row);
void ray_opd_to_reference(ray_record* ray, const diffraction_cache_record& r);
// A ray of the row's field point (its reference ray's object point), traced as the spot
// diagram's rays are, outside any group; pupil point, wavelength and surface still to set.
ray_record row_field_ray(const diffraction_cache_record& r);

// Puts a stored state into ray: position, direction, its optical path from the object (the
// other paths 0), weight 1 and its walking state; the rest is the caller's.
struct grid_ray_state;
void grid_ray_state_put(const grid_ray_state& s, ray_record* ray);
// The same for the stored state of grid ray j at the row's prepared_surface.
void grid_ray_state_load(int row, int j, ray_record* ray);
// Keeps ray's state as the state of grid ray j.
void grid_ray_state_store(int row, int j, const ray_record& ray);
// The states of every grid ray at surface s: from the object for s 0 (or for an s below the
// states held), else traced on from prepared_surface.
void grid_ray_states_prepare(int row, int s);

// On a row whose surface states are made on demand: holds blocks for the states of the
// surfaces s with wanted[s] set and for no others, without tracing; the row is made invalid
// when a block is new, so that its next evaluation traces the grid, which fills them. 0; -10
// when a block cannot be had; msg_grid_no_ray_states on a row made without the array of states.
int grid_surface_states_hold(int row, const std::vector<uint8_t>& wanted);

// On a row whose surface states are made on demand: holds the states of the surfaces s with
// wanted[s] set and no others, tracing the grid's stored points again for the ones not held, so
// that they are those the grid trace with the store would have kept. 0; -10 when a block of
// states cannot be had; msg_grid_no_ray_states on a row made without the array of states.
int grid_surface_states_keep(int row, const std::vector<uint8_t>& wanted);
