// Marks that the evaluations above the lens data keep per lens and that a new lens resets:
// they live with the lens so that the reset needs no call upwards.
#pragma once
#include <cstdint>

// The reference-ray request the ray-trace commands keep for regeneration: the field index,
// five coordinates and a final integer, and which stored reference rays are valid (one mark
// per kind, 0 none). A new lens clears the marks; an import puts the whole request back to
// these starting values.
struct stored_ref_ray_request {
    int field = 0;
    double coordinates[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
    int last = 1;
    int marks[2] = {0, 0};
};
extern stored_ref_ray_request stored_ref_ray_args;

// Settings of the paraxial Gaussian beam sheet, kept for the whole run of the program. A new
// lens sets `reset`; the next opening of the sheet then takes the reset values and clears it.
struct gaussian_beam_settings_record {
    int32_t wavelength = 1;        // 1-based row of the wavelength table
    double offset = 0.0;           // the output plane lies this far behind the last surface
    int32_t first_surface = 0;     // range of the propagation
    int32_t last_surface = 0;      // (the image surface after a reset)
    int32_t section = 1;           // 1 y section, 0 x section
    int32_t plot_destination = 1;  // 1 its own graphic window with a slider, 0 the current one
    uint8_t two_solutions = 0;     // the inputs admit a second beam
    uint8_t plotted_with_slider = 0;
    uint8_t reopen_without_snapshot = 0;  // last closed only to let a nested sheet open
    uint8_t reset = 1;
};
extern gaussian_beam_settings_record gaussian_beam_settings;
