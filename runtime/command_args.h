// Reading the arguments of the running command: whether one was given, and its value as an
// integer, a double or a text, with a fallback for a left-out one.
#pragma once

#include <string>

struct value_record;

// The defaults of the optional lens-entry arguments: values no one types, so that a handler
// can tell a left-out argument (the run time marks a taken default as given).
constexpr double omitted_value = 1.0e300;
constexpr int omitted_surface = -999999;

// Argument i (0-based) of the running command; arg_given is false for a left-out one.
bool arg_given(int i);
bool omitted(const value_record& v);
int arg_integer(int i, int fallback = 0);
double arg_double(int i, double fallback = 0.0);
bool arg_is_text(int i);
std::string arg_string(int i);

// An argument value given as an int or a double, for a handler run on rewritten arguments.
value_record given_int_value(int v);
value_record given_real_value(double v);
// Runs handler as `command` on the arguments `values`, recorded in the history; the running
// command and its arguments are restored after it. Its result.
int run_as_command(int command, value_record* const* values, int count, int (*handler)());
