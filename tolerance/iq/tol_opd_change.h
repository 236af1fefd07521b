// The OPD change over a cache row's grid that one tolerance item or compensator of the
// image-quality tolerancing produces: the derivative of every surface it moves, in that
// surface's own coordinates, with the surfaces that follow it by pickup.
#pragma once

#include <cstdint>
#include <vector>

#include "diffops/grid_derivative.h"
#include "tolerance/iq/diffraction_requests.h"

struct variable_record;

// Tolerance item codes of the rigid motions (element and user items).
namespace tol_motion_item {
enum : int {
    none = 0,
    element_decentre_y = 15,     // CDY
    element_decentre_x = 16,     // CDX
    element_tilt_x_edge = 17,    // CAA: pivot at (0, aperture) of the end surface
    element_tilt_y_edge = 18,    // CAB: pivot at (aperture, 0)
    element_tilt_x_centre = 19,  // CCA: pivot at the end surface's centre of curvature
    element_tilt_y_centre = 20,  // CCB
    user_decentre_y = 21,        // UDC
    user_decentre_x = 22,
    user_shift = 23,   // USH
    user_tilt_x = 24,  // UTL
    user_tilt_y = 25,
    user_tilt_z = 26,  // UBR
};
}

struct tol_opd_request {
    int row = 0;
    int points = 0;     // N: entries of the buffer that take the change
    int variable = 0;   // the compensator's variable, or 0 of the engines' item record
    uint8_t store = 0;  // a pass that keeps the states of every surface
    int item_code = tol_motion_item::none;
    int first_surface = 0, last_surface = 0, pivot_surface = 0;
    double pivot_offset[3] = {0.0, 0.0, 0.0};
    // The item's own copy of the engines' item variable, in place of variable 0 of the table:
    // set, the row's prepared_surface is left alone, so that items run on several threads.
    const variable_record* record = nullptr;
    // The data that move with the perturbation, each added as its own derivative; held: the
    // change is none (a solve holds the compensator's datum).
    const tol_follower* followers = nullptr;
    int follower_count = 0;
    uint8_t held = 0;
};

// Status of a surface whose ray states the row does not hold.
constexpr int tol_opd_no_states = -9999;

// The change into diffraction_work_buffer[0 .. points-1], with the changes of its followers;
// *shift as the item's own last derivative left it. 0; msg_no_memory (-10) when the accumulator cannot be had; -2868 when the variable index
// names no variable; tol_opd_no_states when a surface of the range or a follower has no ray
// states (the buffer is then cleared).
int tol_opd_change(const tol_opd_request& request, grid_reference_shift* shift);

// The surfaces whose ray states the change of the request reads (ascending, each once), found
// by walking the change without taking its derivatives; none for a held datum. traces, when
// given, tells whether a derivative of the change traces the grid's rays again
// (grid_derivative_traces).
std::vector<int> tol_opd_surfaces(const tol_opd_request& request, bool* traces = nullptr);
