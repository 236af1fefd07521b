// The lens update: turns the lens as entered into the lens that every evaluation traces.
// Every change of lens data is followed by one call before anything is traced or listed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct surface_record;

// parameters: null, or the annealing parameter vector indexed by variable number.
// Result 0, msg_stop_zero_height, the error of a medium that could not be resolved, or an
// error of the annealing hooks; with a nonzero result lens.update_surface names the surface
// at which the update stopped.
int lens_update(const double* parameters);
// After an update: the entrance beam was scaled to the aperture given in image space. When it
// was not (an aperture beyond what the image index allows, or an update that stopped before),
// the beam is the one the lens had before, and a lens file carries it beside the aperture, or
// the lens would read back with the new lens's beam.
bool entrance_beam_from_image_aperture();
// The surface the paraxial pass of the update takes after surface n: from a non-sequential
// group's first surface straight to its last, and past every surface that a skip link jumps.
// A surface the pass steps over is never solved nor picked up.
int paraxial_pass_next(int n);
// Whether a curvature kind is one of the paraxial solves the pass applies.
bool paraxial_curvature_solve(int kind);

// The results of the lens as it was (reference ray, spot diagram and what follows from it,
// the drawing, the further lens-dependent results, the tolerancing marks) are no longer valid.
void lens_results_invalidate();
// What lens_results_invalidate clears, as it stands: a visit to another configuration that
// gives the lens back as it was (the lens writer's) puts it back, so that the results stay
// valid for the lens they were computed for.
struct lens_results_state {
    bool flags[5];
    uint8_t tolerance_marks[3];
};
lens_results_state lens_results_kept();
void lens_results_restore(const lens_results_state& kept);
// A change of lens data made outside the lens-entry commands (a store of the command
// language): the next evaluation runs the lens update, which resolves the media again when
// media is set, and nothing computed from the old lens is used.
void lens_data_changed(bool media);

// Running paraxial rays of the pass; after an update they hold the image-space values.
extern double pass_ya, pass_ua;  // marginal height and slope
extern double pass_yb, pass_ub;  // chief height and slope
extern double pass_ratio;        // index ratio of the current surface

// Services of the ray trace that the update uses. vk_raytrace links vk_lens, so the lens
// library reaches them through these pointers instead of by name; the ray trace (or the
// program start) fills them with lens_update_use_ray_trace() of raytrace/update_trace_bridge.h.
// A null entry falls back to what the update can do alone (noted at each entry).
struct lens_update_services {
    // Sag of surface s at (x, y); 0 when the point lies on the surface. Null: the conic
    // sag of cv and cc.
    int (*surface_sag)(const surface_record* s, double x, double y, double* z) = nullptr;
    // Index of the gradient medium after surface s at (x, y, z from the vertex) at
    // wavelength 1; 0 on success. Null: the index cannot be computed.
    int (*grin_index_at_point)(int s, double x, double y, double z, double* n) = nullptr;
    // Paraxial coefficients of the gradient medium after s at wavelength 1: the first radial
    // coefficient, the four axial ones and the x and y factors of kind 3. Null or nonzero:
    // the medium is treated as homogeneous.
    int (*grin_paraxial_coefficients)(int s, double* nr1, double nz[4], double* x_factor,
                                      double* y_factor) = nullptr;
    // Global frames of every surface up to the last global-coordinates surface. Null: none.
    void (*compute_global_coordinates)(int last) = nullptr;
    // Real marginal ray of the reference-surface aiming. Null: nothing.
    void (*trace_marginal_ray_on_update)() = nullptr;
    // Profiles of the solved spline pair starting at s. Null: result 0, profiles unchanged.
    int (*ode_surface_pair)(int s) = nullptr;
    // Distance between (x1, y1) on s1 and (x2, y2) on s2 and the sag of the first point.
    // Null: both surfaces coaxial at their vertex positions, sags by surface_sag.
    int (*distance_between_surface_points)(int s1, int s2, double y1, double y2, double x1,
                                           double x2, double* sag1, double* sag2,
                                           double* distance) = nullptr;
    // Decentre and tilt of surface s relative to surface ref, taken from their global
    // frames (a member leaving a non-sequential group keeps its place). Null: nothing.
    void (*surface_decenter_tilt_from_global)(int s, int ref) = nullptr;
    // Drops the trace plans of the batched ray trace, which it builds again from the updated
    // lens when next needed; called at the start of every update. Null: nothing.
    void (*invalidate_trace_plans)() = nullptr;
};
extern lens_update_services lens_update_service;
// Adds "update_services.<entry>" to out for every empty entry.
void lens_update_services_empty(std::vector<std::string>& out);

// Sag of a surface at height (x, y) through the services; 0 on the surface.
int update_surface_sag(const surface_record& s, double x, double y, double* z);
