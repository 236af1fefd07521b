// Points of the current spot diagram: the image coordinates of one spot ray at a focus shift,
// and the diffraction intensity at a point near the image formed from the rays' phasors.
#pragma once

#include <string>

#include "defs/spot_reports.h"

// Modes of spot_ray_point.
enum : int {
    spot_point_centroid = 0,   // relative to the spot centroid
    spot_point_reference = 1,  // relative to the reference ray (every mode but 0 and 5)
    spot_point_image = 5,      // image coordinates
};

// Handler slot and command of the point intensity.
constexpr int cmd_spot_intensity = cmd::spot_intensity;

struct image_frame_record;

// The reference ray's image frame when the image is evaluated in it (flag on, form not 0).
const image_frame_record* spot_applied_frame();
// Argument i of the running command as a double; fallback when missing or not given.
double spot_real_argument(int i, double fallback);

// Coordinates of ray i (0-based over the table) at focus shift s.
void spot_ray_point(int mode, int i, double* x, double* y, double s);

// The first ray of wavelength k's block (the rays are stored wavelength after wavelength).
int spot_block_start(int k);
// True when wavelength k holds rays.
bool spot_wavelength_has_rays(int k);

// Normalised intensity of wavelength k at (x, y) and focus shift s, all in lens units from
// the reference ray; *weight receives the square of the normalising amplitude sum. With
// want_phase the phase (radians, -pi..pi) is written to *phase when phase is not null. A
// wavelength without rays, or rays whose amplitudes sum to 0, gives 0 with weight 0.
double spot_point_intensity_wavelength(int k, int want_phase, double x, double y, double s,
                                       double* weight, double* phase);
// The same of one wavelength (k below spot.wavelength_capacity) or, for k at or above it, the
// polychromatic sum weighted by W_k / lambda_k^2 over the wavelengths of positive weight
// (phase 0).
double spot_point_intensity(int k, int want_phase, double x, double y, double s, double* phase);
// The Strehl ratio at (x, y, s) against the reference sphere through that point: the point
// intensity of spot_point_intensity without the gain of a sphere that a focus shift s makes
// smaller or larger, so that a perfect wavefront gives 1 at any shift.
double spot_strehl_ratio(int k, double x, double y, double s);

// Whether the pupil grid of the spot diagram samples the wavefront finely enough for the
// diffraction computed from its rays (transfer function, point intensity and Strehl ratio): the
// largest change of the wavefront between neighbouring samples of the grid, in waves, about
// the point (x, y) at focus shift s as spot_point_intensity takes them. A change of a whole
// wave leaves neighbouring phasors alike whatever the wavefront does between them: the grid is
// coarse beyond it. k at or above spot.wavelength_capacity: the coarsest of the wavelengths of
// positive weight.
//
// The grid named for a coarse one, `divisions_wanted`, brings the change to an eighth of a
// wave, judged by the slope at the outer sample of each pair (`slope_waves`) where that is
// larger than their difference (every grid reaches the pupil's rim, spot_grid_layout). Half
// a wave is not enough: a Schmidt camera (F/5, an eighth-order
// corrector) at 100 c/mm, where its modulation is 0.010, is 11 % high at half a wave (65
// divisions) and 3 % off from about a sixth of a wave on (233 divisions); the slope sees the
// corrector's steep rim that the difference of 17 divisions halves. Beyond the finest grid the
// set-up allows, that grid is named while it holds the change under a wave; when it cannot,
// no grid is named (0) and `finest_change` is what it would leave.
constexpr double wavefront_step_limit = 1.0;
constexpr double wavefront_step_wanted = 0.125;
struct wavefront_sampling {
    double step_waves = 0.0, slope_waves = 0.0, finest_change = 0.0;
    int divisions = 0, divisions_wanted = 0;
    bool coarse() const { return step_waves > wavefront_step_limit; }
};
wavefront_sampling spot_wavefront_sampling(int k, double x, double y, double s);
// spot_strehl_ratio, and the sampling of spot_wavefront_sampling at the same point into
// *sampling (when not null), from one walk over the rays.
double spot_strehl_ratio_sampled(int k, double x, double y, double s, wavefront_sampling* sampling);
// The notice of a grid too coarse, as a line of a listing (nothing when it is fine enough),
// and as a text for a picture ("" when fine enough).
void print_wavefront_sampling_note(const wavefront_sampling& w);
std::string wavefront_sampling_note(const wavefront_sampling& w);
// A sampling notice as a line of a listing; one too long for the text window is broken after
// its first colon, so that its advice is not cut off.
void print_sampling_notice(const std::string& text);

// The point-intensity command. 0, the failure of ensure_spot_diagram, or -9998.
int spot_intensity_cmd();
