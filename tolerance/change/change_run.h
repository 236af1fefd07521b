// Change-table tolerancing: every toleranced item moved to both sides of its tolerance, the
// changes of the error function and of the operands named "tolop" listed with and without
// re-optimised compensators (command 1530), or the tolerances that spend a given change of
// the error function (command 1531); a front command (its selector 0 or 1) runs either.
#pragma once

int tol_change_cmd();
int tol_change_by_operand();
int tol_change_table();
