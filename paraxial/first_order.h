// First-order data of the lens (a six-value record or a listing) and the commands that list
// first-order data and the paraxial ray and aberration tables.
#pragma once
#include <cmath>
#include <cstdint>

// Focal layout: EFL, image-space NA, working F-number, magnification, Gaussian image height,
// Petzval radius. Afocal layout: angular magnification, exit pupil position (from the last
// surface), exit pupil radius, Lagrange invariant (object side), Petzval radius, 0.
struct first_order_record {
    double v[6];
};

// The lens is afocal for its first-order data when the paraxial marginal ray leaves it with a
// slope below this in size; afocal_slope_limit_met tells it for a slope u.
constexpr double afocal_slope_limit = 1e-5;
inline bool afocal_slope_limit_met(double u) { return std::fabs(u) < afocal_slope_limit; }
// Whether the lens as the last update traced it has no power (or afocal mode is on): its
// listings give no focal length.
bool lens_afocal_now();

// Traces at the current wavelength; listing 0 fills record, listing 1 prints the listing.
// Section 1 is the x section with the factors of paraxial_state.
void first_order_data(uint8_t listing, uint8_t section, first_order_record* record);

// Prints the note that the paraxial model leaves out data of some surface, at most once.
void paraxial_validity_note();

// Command handlers: first-order listing, paraxial listings and the two combined forms that
// rewrite their arguments.
int first_order_cmd();
int paraxial_trace_cmd();
int paraxial_combined_cmd();
int paraxial_trace_cmd_b();
void paraxial_commands_install();
