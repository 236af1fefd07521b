// What the variables spreadsheet shares with the variable commands: the name a variable gets
// for its item, inserting one variable as the variable line does, and setting one field of a
// variable as a variable line's field action does.
#pragma once

#include <string>

// Fields of a variable that a line or a sheet cell sets (the cell codes of the sheet).
namespace variable_field {
enum : int { value = 4, lower = 5, upper = 6, damping_weight = 7, increment = 8 };
}

// The name of lens item (code, sub-index): a key the variable line reads back ("CV", "TH",
// the code, or code x 1000 + sub-index for an item with a sub-index).
std::string variable_item_key(int code, int sub);

// Inserts a variable at one-based number n as a variable line with the insert action does
// (duplicates refused with -2869, the table grown when full); the line is listed unless output
// is off. 0 or a negative message number.
int variable_insert_line(int n, int surface, int configuration, int code, int sub, double lower,
                         double upper, double damping, double increment);

// Sets field (variable_field) of variable i to x: the bounds update bound_state, an increment
// of 0 takes the default increment, the value is written into the lens item and the lens
// brought up to date (the old value back when that fails). 0 or the update's error.
int variable_set_field(int i, int field, double x);
