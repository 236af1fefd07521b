// The accessor of the built-in variables that have no storage of their own: the address of
// element (i, j) of variable n, taken from the lens data where the value lives there, or a
// result cell for a value that exists nowhere (a widened field, a reciprocal, a default);
// the computed values 1..39 that command arguments use as defaults, bounds and prompts; and
// the check of the command language's stores into the lens-wide counts.
#pragma once

#include <cstdint>

// Address of element (i, j) of variable n, or null when the element does not exist. A
// variable with storage gives its descriptor's address. Callers read the value at once: the
// result cells are shared and overwritten by the next call that uses them.
void* globaldata_address_hook(int n, int i, int j);

// Address of computed value k (1..39), or null outside 1..39.
void* globaldata_value_hook(int k);
// The same for the run time's hook slot, which passes addresses as text pointers.
const char* globaldata_value_text_hook(int k);

// The remembered options of the second image-quality tolerancing command, computed values
// 5..18 in argument order; value 14 (the allowed change, argument 11) is the double, its int
// slot unused.
extern int32_t iq_option_ints[14];
extern double iq_option_delta;

// Store check of an assignment to element (i, j) of variable n (the run time's
// hook_global_store): 0 store it, 1 done here, or a negative message number. A store into
// the lens data marks the lens changed (lens_data_changed) and is never lost: a radius sets
// the curvature, a decentre or tilt creates the surface's decentre record, and an element
// that is made on reading or does not exist is refused by name.
int globaldata_store_hook(int n, int i, int j, double value);
// True when globaldata_store_hook lets every store into n go ahead and does nothing itself: a
// variable of the program's own storage that no owner checks (the scratch variables).
bool globaldata_store_plain(int n);
