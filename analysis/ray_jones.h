// The exit field of one traced ray with its polarization: the electric-field vector with which
// the ray of the current field point arrives at the image surface, for the two mutually
// incoherent orthogonal states that stand for partially polarized light.
//
// The polarization trace of a ray (polar/trace/, a library below the analyses) gives the set-up,
// the start of a ray and the step across one surface. Its state is a record of the caller: the set-up is made once per field point on the command
// thread, and each thread that traces rays works on a copy of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "numeric/complex.h"

struct polarization_state;
struct ray_record;

// One row: elements 0, 1, 2 the x, y, z components of the first (polarized) state, 3, 4, 5
// those of the second (orthogonal) state, in the frame of the image surface.
struct exit_field_row {
    complex e[6];
};

// The rows of the analysis that samples with polarization (one per grid point of the FFT point
// spread function); null while none is allocated. Row counts are 64-bit: a grid of 4096 x 4096
// holds 1.6 GB of rows.
extern exit_field_row* ray_exit_fields;
extern std::size_t ray_exit_field_rows;
// Gives the table `rows` rows, zeroed, the old ones released first; 0, or msg_no_memory with
// the table null.
int ray_exit_fields_alloc(std::size_t rows);
void ray_exit_fields_free();

// Whether the analyses take their polarized paths: the lens has polarization parameters with
// the trace switched on.
bool pupil_polarization_on();

// The degree of polarization the analyses use (spot.degree_of_polarization), the number of
// field components and the weights with which the intensities of the two states add.
struct polarization_weights {
    double degree = 1.0;
    int components = 3;  // 3 for a fully polarized beam, else 6
    double first = 1.0;  // weight of the first state's intensity
    double second = 0.0;
};
polarization_weights pupil_polarization_weights();

// Sets st up for the current field point and reference ray; 0 or a negative message number.
int pupil_polarization_setup(polarization_state& st);

// Traces the ray of wavelength index w from the current field point through the fractional
// pupil point (fx, fy) with its polarization, surface by surface up to surface `last` (the image
// surface, or the last lens surface for a field sampled on its vertex plane), and writes the
// exit fields of both states into row, in the frame of surface `last`. A ray that fails on the
// way gives the field as accumulated over the surfaces it passed. 0, or -10 without tracing when
// the ray's transverse frame cannot be formed (row unchanged).
int ray_jones_amplitude_to(polarization_state& st, exit_field_row& row, double fy, double fx, int w,
                           int last);

// The same to the image surface into row `row` of ray_exit_fields, with the command thread's
// state of the last pupil_polarization_setup_command. A row at or beyond the table is not
// written (result 0).
int ray_jones_amplitude(int row, double pupil_y, double pupil_x, int wavelength);
// Sets the command thread's state up for the current field point; 0 or a message number.
int pupil_polarization_setup_command();

// The rays of many pupil points traced as ray_jones_amplitude_to does, on all cores, each
// thread with its own copy of the command thread's state: point(i) gives ray i's row and its
// pupil point (fy, fx), or a null row for a point without a ray. A ray whose frame cannot be
// formed leaves its row zero. The rows do not depend on the number of threads.
struct jones_point {
    exit_field_row* row = nullptr;
    double fy = 0.0, fx = 0.0;
};
void ray_jones_amplitudes(int count, int w, int last, const std::function<jones_point(int)>& point);
