// The direction-set search command: a derivative-free minimisation of the error of the
// minimised operands (constraint operands are refused).
#pragma once

namespace ds_msg {
enum : int {
    no_variables = -2883,
    no_operands = -2884,
    active_constraints = -3073,
    columns = -3074,
    heading = -3075,
    order_rule = -3076,
};
}

void direction_search_install();
