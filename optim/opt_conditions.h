// The optimisation conditions of the lens: the record's size, its defaults, and the names
// the lens file writes.
#pragma once

int opt_conditions_record_size();
// Puts the lens's conditions to their defaults (the operand function "oprds", no weight
// functions).
void opt_conditions_defaults();
// The names of the conditions (which 0..2 the weight functions, 3 the operand function);
// "" without a conditions record.
const char* opt_condition_name(int which);

void opt_conditions_install();
