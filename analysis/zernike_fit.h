// Least-squares fit of the wavefront of the current spot diagram with the 37 fringe-ordered
// Zernike polynomials (piston to the twelfth-order spherical term), for one wavelength or as
// the weighted mean over all wavelengths.
#pragma once

#include <vector>

constexpr int zernike_term_count = 37;  // Z0 .. Z36

// Reference kinds of the fit.
enum : int {
    zernike_ref_lateral_offsets = 10,  // best lateral point at the focus shift plus offsets
    zernike_ref_best = 11,             // best point in x, y and z
    zernike_ref_given = 12,            // the given point
    zernike_ref_lateral = 13,          // best lateral point at the focus shift
};

// The number of slots n of a fit whose highest requested term is m (0 all): terms 1 .. n-1
// are fitted, so n coefficients C0 .. C(n-1) are printed. -1 for an m outside 0 .. 36.
int zernike_fit_size(int m);

// The term values Z1 .. Z(count) at pupil point (a, b), a the coordinate the angle is
// measured from; z[0] is set to 1.
void zernike_terms(double a, double b, int count, double* z);

// The accumulated normal sums of one fit with n slots (slot n holds the data).
struct zernike_sums {
    int n = 0;
    double samples = 0.0;
    std::vector<double> s;  // sums of Z[1..n]
    // Sums of Z[i] Z[j], 1-based, for i <= j, in rows of `stride` values (n + 8: the columns
    // after n pad the eight-wide steps of the update).
    int stride = 0;
    std::vector<double> m;
    explicit zernike_sums(int slots);
    // Adds one sample: terms z[1..n-1] and the data value w.
    void add(const double* z, double w);
    // Adds count samples laid out in rows of ld >= stride values: row r holds the terms in
    // slots 1 .. n-1, the data value in slot n and zeros after it. Each sum takes the samples
    // in order, so the sums are those of count calls of add.
    void add_rows(const double* rows, int count, int ld);
};

// Coefficients C0 .. C(n-1), the residual rms and how many terms had a zero pivot (given 0).
struct zernike_result {
    std::vector<double> c;
    double residual = 0.0;
    int zero_pivots = 0;
};
zernike_result zernike_solve(const zernike_sums& sums);

// The rms of the fitted wavefront without piston: sqrt(sum C_i^2 / eps_i).
double zernike_fitted_rms(const std::vector<double>& c);

// The commands. 0, -10, -9998 or the failure of ensure_spot_diagram.
int zernike_fit_cmd();
int zernike_fit_poly_cmd();
