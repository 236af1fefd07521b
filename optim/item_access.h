// How the optimiser reads and writes the lens item of a variable. The lens item accessors are
// a unit of their own; until they are installed the optimiser reaches the two items every
// lens has, curvature and thickness, itself.
#pragma once

#include <string>
#include <vector>

struct variable_record;

namespace lens_item {
enum : int { curvature = 1, thickness = 3 };
}

struct item_access_services {
    // Value of item code (sub-index sub) of surface s in the current configuration. Null:
    // codes 1 and 3 read the surface's curvature and thickness, every other code 0.
    double (*get)(int code, int s, int sub);
    // 0 when the sub-index exists for the code on surface s. Null: only sub-index 0 exists.
    int (*check_index)(int code, int sub, int s);
};
extern item_access_services item_access;
void item_access_services_empty(std::vector<std::string>& out);

double opt_item_get(int code, int s, int sub);
// Stores value in the record's value and writes it to the lens item: through the lens's
// lens_item_set when that is installed, else codes 1 and 3 directly.
void opt_item_set(variable_record& v, double value);
int opt_item_check_index(int code, int sub, int s);
