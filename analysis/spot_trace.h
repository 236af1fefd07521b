// The trace of the pupil grid of one spot diagram into the spot data set.
#pragma once

#include <string>
#include <vector>

// Traces the square grid of cell centres over the entrance pupil of the current field point
// (with the wide-angle aiming: the rings of spot_rings)
// (spot.aperture_divisions, spot.symmetric, spot.polychromatic, spot.reference_wavelength,
// spot.apodise with its widths set by the caller) and stores the rays that reach the image,
// wavelength after wavelength in grid order. The rays go through the batched trace on all
// cores, each block started, traced, evaluated and stored by one thread at its own place in the
// table; the blocks are moved together and their sums added in table order afterwards, so the
// spot does not depend on the number of threads.
// 0, msg_spot_table_full (the rays that fitted are kept), msg_spot_no_ray or
// msg_spot_sphere_missed.
int trace_spot_grid();

// The same grid laid over the vignetted pupil of each wavelength: each grid point is carried
// to the real pupil and the ray through it found by the pupil search below. The first
// failure of any wavelength is the result (its wavelength keeps no rays).
int trace_spot_grid_limited();

struct spot_ray_sums;
// The plain sums of the rays the last grid trace stored, one entry per wavelength it held:
// formed block by block as the rays were stored and added in table order.
const std::vector<spot_ray_sums>& spot_trace_sums();

// The pupil search of the image analyses (linked above the spot diagram).
struct pupil_search_services {
    // Centre (yc, xc) and extent of the vignetted pupil of wavelength w; H the larger of the
    // half width and the half height. 0 or a failure. Null: the limited trace is not
    // available.
    int (*pupil_limits)(int w, double* yc, double* xc, double* H, double* height,
                        double* width) = nullptr;
    // Fractional pupil coordinates (fy, fx) of the ray of w through the pupil point (px, py)
    // and the amplitude factor g of the mapping; 0, or non-zero when there is none. Null:
    // no point is found.
    int (*trace_pupil_ray)(int w, double py, double px, double yc, double xc, double H, double* fy,
                           double* fx, double* g) = nullptr;
};
extern pupil_search_services pupil_search_service;
// Adds "pupil_search.<entry>" to out for every empty entry.
void pupil_search_services_empty(std::vector<std::string>& out);
