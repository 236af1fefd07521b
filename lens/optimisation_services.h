// The optimiser's tables as the lens data keeps them in step, and the optimiser's services
// that the lens calls. Inserting or deleting surfaces renumbers the variables and operands,
// a new lens empties the tables and the update applies the annealing parameters. The
// tables are defined in the lens library, below the optimiser that fills them; the
// services form one table that the optimiser fills with its install call.
#pragma once

#include "optim/field_point_record.h"
#include "optim/opt_records.h"
#include "optim/operand_component.h"
#include "optim/variable_record.h"

#include <string>
#include <vector>

struct surface_record;

// ---- The optimiser's tables ----
// Five growable tables, one set for the one lens. Counters: variable_last and spot_set_last
// are indices of the last entry (-1 when empty), oprmax, fptmax and raymax counts; the
// next-number globals are what a command offers for a new entry. A table that is null has
// not been needed yet; emptying a table never frees it.
extern variable_record* variable_table;
extern int variable_capacity;
extern int variable_last;
extern int varnbr;
extern int variable_chain_head;  // first variable of the sorted chain, -1 when none

extern operand_record* operand_table;
extern operand_component* component_table;  // two per operand
extern int operand_capacity;                // the component table holds twice as many
extern int oprmax;
extern int oprnbr;
extern int max_constraint_operands;
extern int operand_plan_stale;  // a renumbering touched a component: rebuild the plan
extern int operand_plan_valid;

extern field_point_record* field_point_table;
extern int field_point_capacity;
extern int fptmax, fptnbr;
// The index of the ray-set field point whose object point (fbx, fby, fbz) and reference pupil
// point (fx, fy) equal the arguments within 1e-40; -1 when there is none.
int find_field_point(double fbx, double fby, double fbz, double fx, double fy);
extern rayset_ray_record* ray_table;
extern int ray_capacity;
extern int raymax, raynbr;
extern spot_set_record* spot_set_table;
extern int spot_set_capacity;
extern int spot_set_last;  // -1 when empty
extern int sdsnbr;

// Names the lens and configuration code used before the tables had their own.
inline int& last_variable = variable_last;
inline operand_component*& operand_components = component_table;
inline field_point_record*& field_points = field_point_table;
inline int& last_spot_set = spot_set_last;

// ---- The optimiser's services ----
struct optimisation_services {
    // Size in bytes of the optimisation conditions record of the lens. Null: 256.
    int (*conditions_size)() = nullptr;
    // Puts the conditions record of the lens to its defaults. Null: its 256 bytes are zeroed
    // and the damping, step and bound values and the switch opvi get their working defaults.
    void (*conditions_reset)() = nullptr;
    // Allocates the optimiser's tables that command `code` needs; 0 or -10. Null: code 1343
    // allocates 100 field points when there are none, other codes need nothing.
    int (*alloc_tables)(int code) = nullptr;
    // Opens an empty entry of kind (1 field point) at position; 0 or a message. Null: the field
    // points from position on move up by one (msg_field_points_full when they are full,
    // msg_field_point_number for a position past them); other kinds nothing.
    int (*rayset_insert)(int kind, int position) = nullptr;
    // Tells the optimiser that its data changed (code, flag). Null: nothing.
    void (*data_changed)(int code, int flag) = nullptr;
    // Brings the optimiser's condition flags up to date. Null: nothing.
    void (*state_flags_update)() = nullptr;
    // Rebuilds the evaluation plan of the operands. Null: the plan counts as current.
    void (*operand_eval_plan)() = nullptr;
    // Re-chains the variables by configuration, then surface. Null: the lens does it by
    // insertion into the chain.
    void (*sort_variables)() = nullptr;
    // Frees the interferogram records of every field point before a new lens empties the
    // tables. Null: nothing (the records are then the table's to free).
    void (*ray_set_data_free)() = nullptr;
    // Annealing: sets the curvature or thickness of s from the parameter vector; 0 or an
    // error. Null: 0, nothing set.
    int (*apply_curvature_param)(const double* parameters, surface_record* s) = nullptr;
    int (*apply_thickness_param)(const double* parameters, surface_record* s) = nullptr;
    // Writes value to the lens item that a variable names (the lens update applies the
    // annealing parameter vector through it); 1 when written, 0 when not. Null: nothing is
    // written.
    int (*set_variable_item)(variable_record* variable, double value) = nullptr;
    // The value of the lens item a variable names (item code, surface, sub-index) in the
    // current configuration. Null: the variable's stored value.
    double (*variable_item_value)(const variable_record* variable) = nullptr;
    // Gives every variable whose increment is 0 the default increment: opdi, or its automatic
    // increment while opvi is on. Null: each such variable takes opdi.
    void (*default_increments)() = nullptr;
};
extern optimisation_services optimisation_service;
// Adds "optimiser.<entry>" to out for every empty entry.
void optimisation_services_empty(std::vector<std::string>& out);

// The working defaults of the damped least squares and the annealing in the conditions (the
// values a lens file leaves out); the names and the other switches are not touched.
struct opt_conditions_record;
void opt_conditions_working_defaults(opt_conditions_record& o);

// The calls of the lens code: through the table, or what the null entry says.
int opt_conditions_size();
void opt_conditions_reset();
int alloc_opt_tables(int code);
int rayset_insert(int kind, int position);
void opt_data_changed(int code, int flag);
void opt_state_flags_update();
void opt_ray_set_data_free();
void operand_eval_plan();
void sort_variables();
void variables_default_increments();
// Stores in every variable the current value of its lens item, each read in the variable's
// configuration; the current configuration is left as the last variable needed it.
void variables_take_lens_values();
