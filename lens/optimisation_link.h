// The optimiser's tables as the lens data keeps them in step, and the optimiser's services
// that the lens calls. Inserting or deleting surfaces renumbers the variables and operands,
// a new lens empties the tables and the update applies the annealing parameters. The
// tables are defined in the lens library, below the optimiser that fills them; the
// services form one table that the optimiser fills with its install call.
#pragma once

#include "optim/field_point_record.h"
#include "optim/operand_component.h"
#include "optim/variable_record.h"

#include <string>
#include <vector>

struct surface_record;

// ---- The optimiser's tables ----
extern variable_record* variable_table;
extern int variable_capacity;
extern int last_variable;  // -1 when empty
extern int varnbr;

extern operand_component* operand_components;  // two per operand
extern int oprmax;
extern int oprnbr;
extern int operand_plan_stale;
extern int operand_plan_valid;

extern field_point_record* field_points;
extern int field_point_capacity;
extern int fptmax, fptnbr, raymax, raynbr, sdsnbr, last_spot_set;

// ---- The optimiser's services ----
struct optimisation_services {
    // Size in bytes of the optimisation conditions record of the lens. Null: 256.
    int (*conditions_size)();
    // Puts the conditions record of the lens to its defaults. Null: its 256 bytes are zeroed
    // and the damping, step and bound values and the switch opvi get their working defaults.
    void (*conditions_reset)();
    // Allocates the optimiser's tables that command `code` needs; 0 or -10. Null: code 1343
    // allocates 100 field points when there are none, other codes need nothing.
    int (*alloc_tables)(int code);
    // Opens an empty entry of kind (1 field point) at position; 0 or -10. Null: the field
    // points from position on move up by one (-10 when they are full); other kinds nothing.
    int (*rayset_insert)(int kind, int position);
    // Tells the optimiser that its data changed (code, flag). Null: nothing.
    void (*data_changed)(int code, int flag);
    // Brings the optimiser's condition flags up to date. Null: nothing.
    void (*state_flags_update)();
    // Rebuilds the evaluation plan of the operands. Null: the plan counts as current.
    void (*operand_eval_plan)();
    // Re-chains the variables by configuration, then surface. Null: the lens does it by
    // insertion into the chain.
    void (*sort_variables)();
    // Annealing: sets the curvature or thickness of s from the parameter vector; 0 or an
    // error. Null: 0, nothing set.
    int (*apply_curvature_param)(const double* parameters, surface_record* s);
    int (*apply_thickness_param)(const double* parameters, surface_record* s);
    // Writes value to the lens item that a variable names (the lens update applies the
    // annealing parameter vector through it); 1 when written, 0 when not. Null: nothing is
    // written.
    int (*set_variable_item)(variable_record* variable, double value);
};
extern optimisation_services optimiser;
// Adds "optimiser.<entry>" to out for every empty entry.
void optimisation_services_empty(std::vector<std::string>& out);

// The calls of the lens code: through the table, or what the null entry says.
int opt_conditions_size();
void opt_conditions_reset();
int alloc_opt_tables(int code);
int rayset_insert(int kind, int position);
void opt_data_changed(int code, int flag);
void opt_state_flags_update();
void operand_eval_plan();
void sort_variables();
int asa_apply_curvature_param(const double* parameters, surface_record* s);
int asa_apply_thickness_param(const double* parameters, surface_record* s);
