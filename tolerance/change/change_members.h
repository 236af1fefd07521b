// The members of change-table tolerancing: each moves one toleranced item to its tolerance
// side and to the opposite side (tolerance/perturbation.h), evaluates the error function and
// the "tolop" operands there, first as it stands and then with the compensators (the
// optimisation variables) re-optimised, writes the entry of its change table and puts the
// lens back exactly. Results are 0, the final lens update's result, -9998 when the lens
// cannot take the surfaces the item inserts (message -3598, nothing changed) or -10.
#pragma once

// Codes 5 and 6 (the thickness of surface s) share one table: the member decides from the
// medium which it is; run_code is the run's item argument.
int tol_perturb_thickness(int s, int run_code);

// The member of any code (the run's dispatch): codes 1 to 14 read surface index, 15 to 20 the
// first (or for tilts the last) surface of an element, 21 to 26 user tolerance item index.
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
