// The reports of change-table tolerancing: the line of one item, the section of one "tolop"
// operand, the summary of a code or group (worst case, root sum square and two statistical
// estimates), the statistics of the compensator motions, and the allowed-tolerance table
// that turns the changes around into the tolerance that spends a given change. A side that
// failed prints "fail" and counts in no statistic.
#pragma once

struct tol_change_entry;

// The title message of item code 1..26 (0 for any other code).
int tol_code_title(int code);
// True when code is c itself, or c is a group that holds it.
bool tol_code_selected(int code, int c);
// True when surface s's thickness entry belongs to code 5 (air) or 6 (glass).
bool tol_thickness_code_matches(int code, int s);
// The item's tolerance as the lists print it (the code's field of the surface or item).
double tol_item_tolerance(int code, int index);

void tol_change_line(int code, int index);
void tol_change_operand_section(int k, int code);
// Prints the summary of item argument c; -10 when the per-operand sums cannot be allocated
// (the error-function part is printed, the operand parts are not), else 0.
int tol_change_summary(int c);
void tol_compensator_report(int c);

// The sums of the summary, for the uncompensated or the compensated pairs.
struct tol_change_sums {
    double positive = 0.0, negative = 0.0, squares = 0.0;
};
// Adds the pair (p, m) of a tolerance side and an opposite side.
void tol_change_accumulate(tol_change_sums& s, double p, double m);
// The worst case of the sums: the positive sum when it is the larger in magnitude, else the
// negative one.
double tol_worst_case(const tol_change_sums& s);

// Compensator statistics.
struct tol_comp_stats {
    int n = 0;
    double sum = 0.0, squares = 0.0, largest = 0.0, squares_plus = 0.0, squares_minus = 0.0;
};
void tol_comp_stats_add(tol_comp_stats& s, double motion, int side);
// Mean, standard deviation, largest motion and R of the statistics (all 0 when n is 0).
void tol_comp_stats_result(const tol_comp_stats& s, double out[4]);

// The tolerances that change the error function by budget under the quadratic model
// through the changes at +t and -t: uncompensated and (with compensators) compensated.
void tol_allowed_tolerance(const tol_change_entry& e, double t, double budget,
                           double* uncompensated, double* compensated);
// The allowed tolerance of one pair (p, m) at tolerance t for budget B.
double tol_allowed_of_pair(double p, double m, double t, double budget);
int tol_allowed_line(int code, int index, double budget);
