/*
 * Forwards the optimiser's item reads, writes and index checks unchanged, dropping the result of a
 * write.
 */
#include "optim/item_access.h"

#include "optim/lens_items.h"

double opt_item_get(int code, int s, int sub) { return lens_item_get(code, s, sub); }

void opt_item_set(variable_record& v, double value) { lens_item_set(&v, value); }

int opt_item_check_index(int code, int sub, int s) { return lens_item_check_index(code, sub, s); }
