// Expansion of user coefficients into the working power series of aspheric and
// diffractive surfaces, and conversion of Zernike coefficients to x-y polynomials, from
// constant tables of the fringe and rotationally symmetric Zernike polynomials.
//
// Working monomial order: x^(d-q) y^q of total degree d at index d(d+1)/2 + q.
#pragma once
#include <cstdint>

struct asphere_record;

struct fringe_zernike_entry {
    int16_t term;      // fringe number - 1
    int16_t monomial;  // index in the working order
    int16_t factor;
};

struct radial_zernike_entry {
    uint8_t order;  // n: the polynomial R_(2n)^0
    int8_t power;   // k: the coefficient of rho^(2k)
    double coefficient;
};

constexpr int fringe_zernike_entries = 254;
constexpr int radial_zernike_entries = 231;
// x-form: x = rho cos(theta), y = rho sin(theta); y-form: x and y exchanged.
extern const fringe_zernike_entry fringe_zernike_table_x[fringe_zernike_entries];
extern const fringe_zernike_entry fringe_zernike_table_y[fringe_zernike_entries];
extern const radial_zernike_entry radial_zernike_table[radial_zernike_entries];

void asphere_coefficients_expand(asphere_record* rec, int surface);
void diffractive_coefficients_expand(int surface);
void zernike_fringe_to_xy_poly(int u, int t, const double* in, double* out);
int zernike_to_xy_poly(int N, const double* in, double* out);
double zernike_xy_term(int n, int m_prime, int c, int s, int k, int j);
