// Marks that the evaluations above the lens data keep per lens and that a new lens resets:
// they live with the lens so that the reset needs no call upwards.
#pragma once
#include <cstdint>

// Which stored reference rays of the ray trace are valid (one mark per kind); 0 none.
extern int stored_ref_ray_marks[2];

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
