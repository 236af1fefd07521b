// The optimiser's five tables: allocation on first use, growth, the rows of the ray set with
// the references that point at them, and the condition flags that say which tables hold data.
// The tables themselves are declared with the lens data (lens/optimisation_services.h).
#pragma once

#include "lens/optimisation_services.h"

// Command codes that ask for a table.
namespace opt_table_code {
enum : int {
    variables = 1325,
    rays_and_field_points = 1343,
    operands = 1323,
    spot_sets = 1337,
};
}

// Kinds of ray-set rows.
namespace rayset_kind {
enum : int { field_point = 1, ray = 2 };
}

// Preferences that size the tables; each is also the growth step of its table.
namespace opt_pref {
enum : int {
    max_variables = 6,
    max_operands = 7,
    max_constraint_operands = 8,
    max_rays = 30,
    max_field_points = 31,
    max_spot_sets = 33,
    max_external_results = 34,
};
}

// What the optimiser needs of the program above it.
struct opt_table_services {
    // Stores value into integer preference n (a capacity substituted for a value that was not
    // positive). Null: the value is used but not stored.
    void (*store_int_preference)(int n, int value) = nullptr;
};
extern opt_table_services opt_table_service;
// Adds "opt_tables_service.<entry>" to out for every empty entry.
void opt_table_services_empty(std::vector<std::string>& out);

// Allocates the table(s) that command `code` needs; 0 or -10 (the table stays absent).
int opt_tables_alloc(int code);
// Sets or clears the data-exists flags 59, 60, 61, 83 and 85 from the counters.
void opt_tables_flags_update();

// Grows a full table by its preference; 0 or the table's message (nothing changed).
int variable_table_grow();
int operand_table_grow();
int spot_set_table_grow();

// The ray set's rows. rayset_insert puts a blank row (kind 2 a ray, else a field point)
// before index (index = count appends): 0, -2864 or -2865 (full), -2861 / -2860 for an index
// outside 0..count (no gap rows). rayset_delete removes row index:
// 0, -2998 / -2943 (field point referenced), -2862 (ray referenced).
int opt_rayset_insert(int kind, int index);
int opt_rayset_delete(int kind, int index);
void rayset_row_init(int kind, int index);
// Delete every blank field point (resp. ray) that nothing refers to; the number removed.
int field_points_purge_undefined();
int rays_purge_undefined();
// Frees the EI and XI records of every field point (a new lens).
void opt_field_point_records_free();
// Frees the EI or XI record of field point i.
void field_point_record_free(ei_data_record*& record);

// Frees every table with what it owns and leaves them absent (the end of a run, tests).
void opt_tables_release();

// Installs the table services into the lens's optimiser table.
void opt_tables_install();
