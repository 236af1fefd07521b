// State and steps shared by the parts of the lens update (update.cpp, update_paraxial.cpp,
// update_solves.cpp, update_refresh.cpp). Not for use outside the update.
#pragma once
#include <cstdint>

struct surface_record;

// What one run of the update carries from step to step.
struct update_run_state {
    const double* parameters = nullptr;  // annealing parameter vector or null
    bool telecentric = false;            // chief ray parallel to the axis in object space
    double th0 = 0.0;                    // object thickness as the pass uses it
    double n0 = 1.0;                     // index of object space
    double ua0 = 0.0;                    // object-space marginal slope
    double chief_slope0 = 0.0;           // object-space chief slope
    int last_before_stop = 0;            // last surface before the stop reached by the pass
    bool second_pass = false;            // requested by the image height or the rescaling
    double n_image = 1.0;                // index of image space after the pass
    // The entrance beam was scaled to the image-space aperture asked for. It is not when that
    // aperture cannot be reached (a numerical aperture above the image index, an f-number below
    // half its inverse), when the paraxial ray leaves the lens parallel to the axis, or when
    // the update stopped before: the beam is then the one the lens had.
    bool entrance_beam_from_aperture = false;
    // The x-section pair: marginal height and slope, chief height and slope.
    double xya = 0.0, xua = 0.0, xyb = 0.0, xub = 0.0;
    // A refresh error waiting to be shown at the end of the next curvature or thickness step.
    int held_error = 0;
    // The image surface's own thickness moves the image plane along the rays that arrive at it
    // from the surface before; the pass took the heights at the moved plane. Set when it did,
    // with the slopes along which the plane moved (y section, then x section).
    bool image_plane_moved = false;
    double image_ua = 0.0, image_ub = 0.0, image_xua = 0.0, image_xub = 0.0;
    // The heights at the plane before the move, when the space before the image is homogeneous:
    // a solve taken from them does not carry the rounding of the move it replaces.
    bool image_unmoved_known = false;
    double image_ya0 = 0.0, image_yb0 = 0.0;
};
extern update_run_state update_run;

// True when the aperture is given in image space (apspec 2, 3 or 4).
bool image_space_aperture();
// True when curvature and thickness solves act in the current configuration.
bool solves_live();

// Shows a result of a solve, pickup or refresh step with the surface number (none when it
// is negative; -9998: the text is already in the message buffer).
void update_show_result(int result, int surface);
// Number and surface of the message the update showed last (0 none); cleared per update.
extern int update_last_message, update_last_message_surface;
// Keeps a refresh error for the end of the next curvature or thickness step (a later one
// replaces an earlier one) and shows a held error there.
void update_hold_error(int result);
void update_show_held_error(int surface);

// The surface refresh steps; each letter is one step of the refresh.
enum refresh_step : unsigned {
    refresh_b_status = 1u << 1,
    refresh_c_diffractive = 1u << 2,
    refresh_d_asphere = 1u << 3,
    refresh_e_spline = 1u << 4,
    refresh_f_toric = 1u << 5,
    refresh_g_user_sag = 1u << 6,
    refresh_h_apertures = 1u << 7,
    refresh_i_jones = 1u << 8,
    refresh_j_crystal = 1u << 9,
    refresh_k_symmetry = 1u << 10,
    refresh_l_plain = 1u << 11,
    refresh_m_arrays = 1u << 12,
    refresh_n_interferogram = 1u << 13,
    refresh_o_grin_tilt = 1u << 14,
    refresh_all = 0x7FFEu,
};
// Runs the chosen refresh steps on surface s; refresh errors are held.
void surface_refresh(int s, unsigned steps);
// srftyp steps 1 to 3 (plane, sphere, conic).
void srftyp_basic(surface_record& s);

// The curvature and thickness steps of the pass at surface s. Results: 0, or an error of
// the annealing hooks, which stops the update.
int curvature_step(int s);
int thickness_step(int s);

// The paraxial pass with its first-order values (steps 16 and 19 to 20 of the update).
int paraxial_first_pass();
void paraxial_image_and_second_pass();
void paraxial_exit_pupil();
