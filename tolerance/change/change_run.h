// Change-table tolerancing: every toleranced item moved to both sides of its tolerance, the
// changes of the error function and of the operands named "tolop" listed with and without
// re-optimised compensators (command 1530), or the tolerances that spend a given change of
// the error function (command 1531); a front command (its selector 0 or 1) runs either.
#pragma once

// Handler slots of the command table.
namespace handler_slot {
enum : int {
    tol_change_by_operand = 375,  // command 1530: item code or group
    tol_change_table = 376,       // command 1531: item code or group, change budget
    tol_change_cmd = 377,         // the front: selector, then the variant's arguments
};
}  // namespace handler_slot

int tol_change_cmd();
int tol_change_by_operand();
int tol_change_table();
