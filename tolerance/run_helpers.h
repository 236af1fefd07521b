// What every tolerancing run shares: the clearing of the tolerances that a compensator
// adjusts, the test whether the error function's ray set samples only half of the field or
// the pupil, the presence of an item code, and the scale of a default fringe count.
#pragma once

// Zeroes the tolerances of the quantities the optimisation variables adjust, so that a
// compensated quantity is never also perturbed; every surface 1..imsnbr must have a record.
int tol_clear_compensator_items();
// 1 when the field points all lie on the +y half of the field axis, or every ray of the
// ray set has fy >= 0 (a ray set that is empty counts as half).
int tol_rayset_half_check();
// 1 when some surface record or user tolerance item carries code 1..26 with a value above
// 1e-40 (codes 5 and 6: air and glass thickness; code 9: three wavelengths or more).
int tol_item_present(int code);
// The ratio of the sag of surface s over its clear aperture to its sag over the test
// diameter of its size class: a default fringe count times it counts over the aperture.
double tol_fringe_scale_factor(int s);

// Whether the lens has a curvature or thickness solve, or a curvature, thickness or glass
// pick-up: the tolerancing runs then print the rule they treat them by.
bool tol_lens_has_solves();
// Prints the run's rule for solves and pick-ups (a message of its own line) when `has`.
void tol_print_solve_rule(int rule, bool has);
