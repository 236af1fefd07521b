// The coating performance listing: how one surface of the lens, with its coating, reflects and
// transmits s and p light at a point of the surface, against the angle of incidence at one
// system wavelength or against the wavelength at one angle. Reflectances and transmittances
// first, then the phases, their differences and the diattenuations.
#pragma once

#include "polar/trace/polarization_state.h"

// The s and p coefficients of surface s at wavelength index w and angle of incidence a
// (radians), from index n_i into n_t: amplitude reflection r, amplitude transmission t and the
// power factor f (T = |t|^2 f). Unlike the trace, the p reflection coefficient keeps the sign
// of the thin-film formula: at normal incidence on a bare surface r_p equals r_s. 0.
int coating_listing_coefficients_s(int s, int w, double a, double n_i, double n_t, cplx* r, cplx* t,
                                   double* f, int has_factor, double factor);
int coating_listing_coefficients_p(int s, int w, double a, double n_i, double n_t, cplx* r, cplx* t,
                                   double* f, int has_factor, double factor);

// Slot 354: surface, mode (0 against angle, 1 against wavelength), wavelength number, first
// and last angle, samples; angle, first and last wavelength, samples; y and x on the surface.
int coating_performance_cmd();

// Most samples a listing takes.
constexpr int coating_performance_sample_limit = 10000;
