// Damped least squares: forward-difference derivatives of the active operands, the damped
// normal equations of the minimised operands solved together with the linearised
// constraints (Lagrange multipliers), fixed or adaptive damping, or constraints alone.
#pragma once

#include <vector>

// Iteration modes.
namespace dls_mode {
enum : int { constraints_only = 1, adaptive = 3 };
}

extern int dls_completed;
// The step of the last iteration, by variable (the variable listing's mode 2).
extern std::vector<double> dls_step;

// The increment of a derivative: |increment|, else 0.001 |value| (1e-9 when |value| <= 1e-6).
double derivative_increment(double increment, double value);

// A run of n iterations without output; 0 or a negative message number.
int dls_iterate_silent(int mode, int n);

// Work storage, allocated for the present table capacities.
int dls_alloc_work();

// The set-up of one iteration at the lens as it stands: the number of active constraint rows
// and, per variable, the sum over the minimised rows of the absolute derivatives; 0 or an
// error (no variables, no operands, the lens update's).
int dls_derivative_summary(int& constraint_rows, std::vector<double>& sensitivity);
// The variables' values, and every variable set to x with one lens update in configuration 1.
void dls_save_values(std::vector<double>& x);
int dls_apply_values(const std::vector<double>& x);

// The user's stop of an optimisation's iterations: the abort key polled (Esc, or Ctrl-C at the
// console) and, when it was pressed, the question whether to go on, which names the key that
// was pressed; the workers of the derivative crew hold while it is up. True: the user stops.
bool iteration_stop_requested();

void dls_install();
