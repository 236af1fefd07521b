// The members of change-table tolerancing: each moves one toleranced item to its tolerance
// side and to the opposite side (tolerance/perturbation.h), evaluates the error function and
// the "tolop" operands there, first as it stands and then with the compensators (the
// optimisation variables) re-optimised, writes the entry of its change table and puts the
// lens back exactly. Results are 0, the final lens update's result, -9998 when the lens
// cannot take the surfaces the item inserts (message -3598, nothing changed) or -10.
#pragma once

// Codes 1 to 9 read surface s; code 5/6 also the run's item argument.
int tol_perturb_radius(int s);
int tol_perturb_power_fringes(int s);
int tol_perturb_irregularity(int s);
int tol_perturb_conic(int s);
int tol_perturb_thickness(int s, int run_code);
int tol_perturb_axial_shift(int s);
int tol_perturb_index(int s);
int tol_perturb_vnumber(int s);
// Codes 10 and 11 (axis 2 y, 1 x) and 12 to 14 (axis 1 alpha, 2 beta, 3 gamma).
int tol_perturb_surface_decentre(int s, int axis);
int tol_perturb_surface_tilt(int s, int axis);
// Codes 15 to 20 on the first (or for tilts the last) surface of an element.
int tol_perturb_element(int s, int code, const int* marks);
// Codes 21 to 26 on user tolerance item j.
int tol_perturb_item_decentre(int j, int code);
int tol_perturb_item_shift(int j);
int tol_perturb_item_tilt(int j, int code);

// The member of any code (the run's dispatch).
int tol_perturb_member(int code, int index, const int* marks, int run_code);

// The compensators: their nominal values into tol_changes.saved_variables, and back into the lens
// (each in its configuration; configuration 1 current afterwards). Both return 0.
int tol_save_variables();
int tol_restore_variables();
// Five silent iterations of adaptive damped least squares on the compensators, each operand
// measured from its nominal value, under the optimisation defaults of the damping, step,
// increment, bound weight and stop conditions; the user's conditions are put back. The
// optimiser's result.
int tol_reoptimise_compensators();

// The merit of a tolerancing run: the error-function sum with opss on, else its root.
double tol_merit();
