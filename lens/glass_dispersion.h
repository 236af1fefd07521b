// Refractive indices from dispersion formulas, air and temperature corrections, internal
// transmittance, model glasses and the interpolation of table glasses.
#pragma once

#include <limits>

#include "lens/glass_env.h"
#include "lens/glass_types.h"

// Index of one formula at one wavelength (micrometres); kinds 0 to 3. A Schott power series
// with n^2 < 1 or a Sellmeier sum below 0 sets *failed and gives failure_index.
double formula_index(int kind, const double* coefficients, double lambda, bool* failed);

// Indices of a glass at the given conditions into out[0..c.count). Result 0, or 1 when a
// Schott or Sellmeier formula failed somewhere (out holds 1e20 there, uncorrected).
int glass_indices_at(const used_glass_record& glass, const glass_conditions& c, double* out);
// The same at the lens's first `count` wavelengths and its temperature and pressure.
int glass_indices(const used_glass_record& glass, int count, double* out);

// Air index factors at one wavelength: air at 20 degrees and 1 atmosphere, and air at the
// given temperature and pressure.
void air_indices(double lambda, double tem, double pre, double* n_air20, double* n_air_tp);

// Internal transmittance of a table glass at the lens's wavelengths (transmission kind 1).
// Result 0, or -10 when the array cannot be allocated.
int transmittance_interpolate(used_glass_record& glass);
int transmittance_interpolate_at(used_glass_record& glass, const glass_conditions& c);

// The six model-glass basis values for the lens's first three wavelengths (cached).
void model_glass_basis(double out6[6]);
// The same for the wavelengths w[0..2] (micrometres); with count below 3 the basis last
// computed.
void model_glass_basis_at(const double* w, int count, double out6[6]);
// The basis of the model-glass definition whose value list is `values`, at the definition's
// own wavelengths (the lens's when no definition holds that list); the result is the number
// of those wavelengths (at most 3).
int model_glass_definition_basis(const double* values, double out6[6]);

// Centre and scale of the interpolation variable for the given wavelengths.
double hartmann_center(const glass_conditions& c, double* scale_out);

// Interpolates a definition (formula kind 5) at the given wavelengths into out. Result 0, -1
// when the interpolation fails somewhere (out unchanged), -10 without scratch memory.
int definition_indices_at(const used_glass_record& def, const glass_conditions& c, double* out);

// Result of table_glass_indices and the definition lookups when scratch memory runs out. It
// lies below every -1 - b of a fallback, which -10 would not: the fallback of record 9 is -10.
constexpr int glass_indices_no_memory = std::numeric_limits<int>::min();

// Table glass b of the used-glass table at the lens's wavelengths into its own index array.
// Result b, -1 - b after a failed interpolation (message -1402), or glass_indices_no_memory.
int table_glass_indices(int b);
// Completes model-glass definition b from its index and V-number or dispersion parameter.
void model_glass_complete(int b);
// The index and dispersion parameter that complete to completed model-glass definition b,
// the values its entry takes. A definition of two wavelengths needs them in a file: its list
// has no room for the third value that marks it completed, so the reader completes it again
// and would read the index at the second wavelength as a dispersion parameter. False when
// the definition is not completed or no parameter gives its dispersion.
bool model_glass_entry_values(int b, double out[2]);

// n and V of every catalog glass for the lens's first three wavelengths; result 0.
int catalog_recompute_nv();
// The wavelengths for which catalog n and V were last computed (three entries).
extern double catalog_nv_wavelengths[3];

// Extraordinary index of a birefringent medium: formula 0 to 3 with its coefficients, at the
// given wavelengths, uncorrected; a failing formula gives 1.0.
void extraordinary_indices_at(int formula, const double* coefficients, const glass_conditions& c,
                              double* out);
