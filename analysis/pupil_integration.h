// The intensity near focus by direct integration of the Rayleigh-Sommerfeld diffraction
// integral over a plane behind the lens.
//
// The set-up (pupil_integration_setup_cmd) samples the light of the current field point on
// the sampling plane, the plane at the vertex of the last surface before the image: N lines
// x = const at Gauss-Legendre nodes across the pupil, each cut into the intervals of y where
// rays pass, each interval carrying n + 5 aimed sample rays with their path difference and
// amplitude. From these tables the complex amplitude at any point (X, Y, Z) behind the plane
// (Z the distance along the image-space axis, X and Y on the image surface's frame) is the
// sum over the lines with their weights of the integral along each interval, panel by panel
// with quadratic amplitude and phase (analysis/panel_integrals.h). The intensity is
// normalised by I0, the intensity of the same samples at the reference point with their
// phases zero, so that it is a Strehl ratio.
//
// The tables stay valid (condition flag 45) until the lens changes or a spot-diagram command
// runs. Every evaluation keeps its cursors in its own record: points may be evaluated on any
// number of threads at once.
#pragma once

#include "analysis/ray_jones.h"
#include "numeric/complex.h"

#include <cstdint>
#include <vector>

// Handler slots.

// One line x = const of the sampling plane.
struct pupil_line_record {
    double x;            // position on the sampling plane, lens units
    double weight;       // Gauss-Legendre weight for [-1, 1]
    int interval_count;  // 0 when no ray passes on the line
    int first_interval;  // index of its first interval (its partner's on a mirrored line)
    int first_sample;    // index of its first sample (likewise)
    uint8_t mirrored;    // uses the intervals and samples of line N + 1 - j with x negated
};

// One interval [a, b] along a line, with n steps; it owns n + 5 consecutive samples: the
// nodes a and a + h, the quarter points a + h/4 and a + h/2, the nodes a + 2h .. b, then
// b - h/4 and b - h/2 (h = (b - a) / n).
struct pupil_interval_record {
    double a, b;
    int n;
};

// One aimed sample ray at (y, x) of the sampling plane.
struct pupil_sample_record {
    double y, x;
    double opd;         // path to the plane less that of the central ray, lens units
    double amplitude;   // root of the tube's area ratio, weight and apodisation
    double efficiency;  // root of the ray's diffraction efficiency (0 when negative)
};

struct pupil_integration_state {
    int line_count = 0, division_count = 0;
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;  // pupil extents on the plane
    double x0 = 0, y0 = 0;                          // centre of the pupil's bounding box
    double A0 = 0;                                  // half width of the line range
    int wavelength = 0;                             // 0-based
    double k = 0;                                   // wave number, radians per lens unit
    double n_image = 1.0;               // image-space index, signed as the trace carries it
    double fxr = 0, fyr = 0, Wr = 0;    // the central ray: pupil point and path to the plane
    double Zr = 0;                      // focus plane: distance from the sampling plane
    double xr_focus = 0, yr_focus = 0;  // the central ray on the focus plane
    double R0 = 0, R0sq = 0;
    double xr = 0, yr = 0;  // the central ray on the real image surface
    double I0 = 0;
    double image_distance = 0;     // |t(last lens surface) + t(image surface)|
    uint8_t symmetric = 0;         // one half traced, the other mirrored about x = 0
    uint8_t efficiency = 0;        // the samples carry their efficiency factor (`sdde`)
    uint8_t polarized = 0;         // the samples carry their exit fields
    polarization_weights weights;  // of the two states, from the degree of polarization
    std::vector<pupil_line_record> lines;
    std::vector<pupil_interval_record> intervals;
    std::vector<pupil_sample_record> samples;
    std::vector<exit_field_row> fields;  // one per sample when polarized
    // The fields as moduli and phases, the phases of an interval's samples unwrapped about
    // the first of them: the panels fit the phase as a smooth function.
    struct field_term {
        double modulus[6], phase[6];
    };
    std::vector<field_term> field_terms;
};

// Turns the exit fields of the samples into the terms the integration reads.
void pupil_integration_field_terms();
extern pupil_integration_state pupil_integration;

// Gauss-Legendre nodes (ascending) and weights of order n on [-1, 1] into nodes[0 .. n) and
// weights[0 .. n). 0, or msg_line_count (-9998 formatted) for n below 2 or at or above
// `limit` (the ray-table size), with nothing written.
int gauss_legendre_nodes(int n, int limit, double* nodes, double* weights);

// The complex amplitude at (X, Y, Z) (with_phase 0: every sample in phase, no efficiency),
// not normalised. Needs the tables.
complex pupil_amplitude_sum(double X, double Y, double Z, int with_phase);

// With polarization: the amplitudes of the field components into out[0 .. 3) (and out[3 .. 6)
// for the second state of partially polarized light) and their weighted intensity, not
// normalised. Needs the tables.
double polarized_point_intensity(double X, double Y, double Z, int with_phase, complex out[6]);

// The Strehl-normalised intensity at the point (x, y) from the reference image point (xr, yr)
// on the image surface, at the focus shift `focus`: |U|^2 / I0, or the polarized intensity over
// I0 when the tables carry exit fields. 0 for a point on or before the
// sampling plane, and when the tables are not valid.
double image_point_intensity(double x, double y, double focus);

// Z of the point (X, Y) of the image surface at a focus shift: its sag plus the image
// distance plus the shift.
double integration_point_z(double X, double Y, double focus);

// Computes I0 and the reference distances once the samples and reference points are known.
void pupil_integration_prepare();

// What the set-up samples: Gaussian apodisation with its widths in y and x (lengths at the
// entrance pupil, or numerical apertures when the spot set-up's `sdas` is 2), the division
// count M and the line count N (0: 21 each), the wavelength number (outside 1 .. the count:
// the listing wavelength).
struct pupil_integration_request {
    bool apodise = false;
    int divisions = 0, lines = 0, wavelength_number = 0;
    double width_y = 0, width_x = 0;
};
// Samples the current field point into the tables and sets flag 45. 0, or a negative message
// number (-9998 formatted) with flag 45 clear; the lens is not changed.
int pupil_integration_setup(const pupil_integration_request& q);

// The y and x scans of n points at the offsets i 2h / (n - 1) - h from the reference point,
// at the focus shift dz, on all cores.
void integration_line_scans(int n, double h, double dz, double* ys, double* xs);

// The set-up command (slot 272) and the intensity command (slot 273).
int pupil_integration_setup_cmd();
int image_point_intensity_cmd();

// Sets the handlers into the command table.
void pupil_integration_install();
