// How the optimiser reads and writes the lens item of a variable: through the lens item codes.
#pragma once

struct variable_record;

namespace lens_item {
enum : int { curvature = 1, thickness = 3 };
}

double opt_item_get(int code, int s, int sub);
// Stores value in the record's value and writes it to the lens item.
void opt_item_set(variable_record& v, double value);
int opt_item_check_index(int code, int sub, int s);
