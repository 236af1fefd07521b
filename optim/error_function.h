// The error function: every operand's components evaluated kind by kind along the plan,
// combined into residuals, and summed into the weighted sums of the minimised and the
// constraint operands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct operand_component;

// Compensation by the tolerancing runs. While tol_compensating or mc_compensating is set,
// every operand whose weight is above 1e-40 is measured as its change from the nominal lens:
// its residual less the residual that its two nominal component values (tol_nominal_components
// or mc_nominal_components, two per operand in operand order, filled by the run) combine to.
// The iterations then neither poll the Esc key nor ask whether to go on.
extern uint8_t tol_compensating;
extern uint8_t mc_compensating;
extern double* tol_nominal_components;
extern double* mc_nominal_components;
// The nominal component values of the compensation that is running, or null.
const double* compensation_nominal_components();

// The diffraction-based operands (MTF, RMS wavefront, Zernike coefficients) that the
// diffraction cache above the optimiser computes.
struct diffraction_operand_services {
    // Evaluates kind-4 component c into its value and error byte, for variable (negative: the
    // nominal lens). Null: the component fails (error byte, value 1e20), never 0.
    void (*eval_operand)(int variable, operand_component* c) = nullptr;
    // Builds the diffraction cache table afresh for the spot sets and configurations, every
    // row invalid. Null: nothing (there is no cache).
    void (*cache_init)() = nullptr;
};
extern diffraction_operand_services diffraction_operand_service;
// Adds "diffraction_operand_service.<entry>" to out for every empty entry.
void diffraction_operand_services_empty(std::vector<std::string>& out);
// diffraction_operands.cache_init when it is filled.
void diffraction_cache_rebuild();

struct error_function_state {
    double min_error_sum;
    double con_error_sum;
    double min_weight_sum;
    double con_weight_sum;
    double bound_penalty_sum;
    int eval_count;
};
extern error_function_state error_state;

// Evaluates everything; force also evaluates the spot-diagram-set components that the plan
// marks as unused. 0, the lens update's error, or -10 when the plan could not be built (the
// sums stay 0).
int eval_error_function(int force);
// The same in its steps, for an evaluation whose walk is shared in parts: the start (the sums
// cleared, the lens brought up to date, every component's value cleared, the plan built, the
// spot-diagram sets evaluated; 0, the update's error or -10), then the walk and the combination
// (eval_operand_components), then the bounds and the sums. An error function of no operands
// takes eval_error_function.
int error_function_start(int force);
void error_function_sums();
// Whether any component is of a spot-diagram set (else eval_spot_set_components does nothing).
bool spot_set_components_present();
// The spot-diagram-set (diffraction) pass: every kind-4 component of every configuration in
// table order, for variable (-1: the current lens; a variable of another configuration counts
// as -1). A component the plan does not evaluate gets 0 unless force is set.
void eval_spot_set_components(int variable, int force);
// All other kinds and the combination into residuals: the walk along the plan's chain (or the
// part of it that the plan walks), then the combination.
void eval_operand_components();
void walk_operand_components();
// The references, the groups' RMS, the operands' residuals from their components and the
// compensation: what follows the walk.
void combine_operand_components();
// Effective weight of operand i: 1 for a constraint, the positive weight of a minimised
// operand, 0 for one that failed while opzw is on.
double operand_weight(int i);
// The first operand that takes part in the sums (weight not 0) whose residual cannot be
// evaluated or overflows (not below 1e20 in magnitude) after the last evaluation; -1 when
// every one of them is evaluated.
int first_unevaluated_operand();

// The combination of x and y by the operator of the right component, with the leading minus
// of the left one.
double combine_components(double x, int leading_op, int op, double y);

// Rays traced for ray-set components since the start of the run (each ray once per pass).
extern int operand_rays_traced;

// The ray-set components at the cursor: their rays through the ray trace's operand rays, which
// serve every sub-code 1-61. The wavelength of the lens is kept.
void eval_ray_set_components();
// Fills the operand-ray entries from the optimiser's tables and its evaluation cursor.
void ray_operands_install();
