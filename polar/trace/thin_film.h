// Amplitude coefficients of a surface for s and p light: Fresnel coefficients of a bare
// interface, the single-layer default coating of an uncoated air/glass surface, and the
// characteristic-matrix method for a loaded multilayer coating with complex layer indices
// N = n - i k.
#pragma once

#include <cstdint>

#include "polar/trace/polarization_state.h"

struct coating_record;

// sqrt(N^2 - s0^2) with N = n - i k, real part >= 0 and imaginary part <= 0.
cplx film_tilted_index(double s0, double n, double k);
// The p admittance N^2 / c; 1 when |c| < 1e-40.
cplx film_p_admittance(cplx c, double n, double k);

// What a coefficient needs to know of the surface and the ray.
struct film_surface {
    const coating_record* coating = nullptr;  // null: bare or default-coated
    double wavelength = 0.58756;              // micrometres, of the ray's wavelength index w
    int w = 0;                                // wavelength index into the layer tables
    bool mirror = false;                      // medium kind 4
    bool default_coating = false;             // the default coating applies to this surface if bare
    double quarter_wave_thickness = 0.0;      // micrometres, of the default coating
    bool has_factor = false;
    double factor = 1.0;  // coating-thickness factor of the layer uniformity
};

// The characteristic matrix of the coating (polarization 0 s, 1 p), the layers run from the
// incidence side (reverse: the coating is met from its substrate side). A material layer
// without data is left out (identity), as a zero-thickness layer of index 1.
jones_matrix multilayer_matrix(int polarization, bool reverse, double theta_i, double n_i,
                               const film_surface& f);

// The admittance of the substrate a coated surface reflects from (polarization 0 s, 1 p): the
// medium after the surface, or for a mirror its substrate layer or a default substrate of
// index 1.6 n_i.
cplx film_substrate_admittance(int polarization, const film_surface& f, bool reverse, double n_i,
                               double n_t, double theta_i);

// The s and p coefficients: transmission, or reflection when reflect is set. pass_through
// leaves the coating out. Only the cosines and sin^2 of the angles enter.
cplx multilayer_coefficients(double theta_i, double theta_t, double n_i, double n_t,
                             const film_surface& f, bool reflect, bool pass_through);
cplx multilayer_coefficients_p(double theta_i, double theta_t, double n_i, double n_t,
                               const film_surface& f, bool reflect, bool pass_through);
