// The paraxial Gaussian beam of one principal section: a beam with a quality factor M² given
// at an input surface by two of beam radius, waist radius, waist distance and wavefront
// radius, completed, and carried through a range of surfaces with the system matrix; and the
// surface-by-surface table of the beam from the object to the image.
#pragma once

#include <cstdint>

#include "lens/evaluation_marks.h"

// The beam at the input surface. Lengths in lens units; the waist distance is positive when
// the waist lies beyond the surface; a wavefront radius of 0 is a plane wavefront.
struct gaussian_beam_record {
    double beam_radius = 0.0;       // w
    double waist_radius = 1.0;      // w0
    double waist_distance = 0.0;    // z
    double wavefront_radius = 0.0;  // R
    double m2 = 1.0;                // beam quality factor, at least 1
    // One per quantity above (w, w0, z, R): 0 derived, 1 entered last, 2 entered before it.
    uint8_t state[4] = {0, 1, 2, 0};
};

// A beam at a plane: the second beam that fits the same two inputs, or an output beam.
struct gaussian_beam_solution {
    double beam_radius = 0.0;
    double waist_radius = 0.0;
    double waist_distance = 0.0;
    double wavefront_radius = 0.0;
};

// Index of a record or solution: section 0 x, 1 y.
extern gaussian_beam_record gaussian_beam_records[2];
extern gaussian_beam_solution gaussian_beam_solutions[2];
// The beam at the output plane for the first and for the second solution.
extern gaussian_beam_solution gaussian_beam_output[2];

// The record of the current section.
gaussian_beam_record& gaussian_beam_current();
// Puts both records and the settings to their reset values.
void gaussian_beam_reset();
// Wavelength in lens units times M² (κ0), and divided by the index behind surface s (κ).
double gaussian_beam_kappa0(const gaussian_beam_record& r);
double gaussian_beam_kappa(const gaussian_beam_record& r, int s);
// Index behind surface s at the beam wavelength; the image surface takes the medium in front.
double gaussian_beam_index(int s);

// Case 1..6 from the two given quantities; the solve's result, or -2026 without a case.
int gaussian_beam_input_case(gaussian_beam_record& r, gaussian_beam_solution& second);
// Completes the record for the case and fills the second solution; 0 or -2026.
int gaussian_beam_solve(int input_case, gaussian_beam_record& r, gaussian_beam_solution& second);
// Carries the beam (and the second one when two_solutions) from the first to the last
// surface of the range and the offset behind it into gaussian_beam_output; 0 or the error of
// the system matrix.
int gaussian_beam_to_last_surface(int two_solutions, const gaussian_beam_record& r,
                                  const gaussian_beam_solution& second);

// One beam along the lens from the object: the beam behind each surface 0..imsnbr.
struct gaussian_beam_step {
    int surface;
    double w, w0, z, R;  // R: wavefront radius leaving the surface
    double R_in;         // wavefront radius arriving at the surface
    double index;        // medium behind the surface
};
// The object-space beams of the record (and of the second solution) and the steps of each;
// count receives the number of steps. 0 or the error of the system matrix.
int gaussian_beam_steps(int solution, gaussian_beam_step* steps, int capacity, int* count);

// The table of the current section (sheet button 701); 0 or the error of the system matrix.
int gaussian_beam_table();
