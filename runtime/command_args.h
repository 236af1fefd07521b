// Reading the arguments of the running command, the one reader of every command handler:
// the argument record itself, its value as an integer, a double or a text with a fallback for
// an absent one, and whether it was given.
//
// Every reader checks the index against the argument count and the record against null, so
// that a handler reads an argument its command does not have as absent. A real read as an
// integer is cut toward zero when it fits an int, else read as 0 (value_integer): no real that
// does not fit is ever cast.
#pragma once

#include <string>

struct value_record;

// The defaults of the optional lens-entry arguments: values no one types, so that a handler
// can tell a left-out argument (the run time marks a taken default as given).
constexpr double omitted_value = 1.0e300;
constexpr int omitted_surface = -999999;

// Argument i (0-based) of the running command, or null when the command has fewer.
value_record* command_arg(int i);
// Whether argument i was given (1 in its record's `given`); for the lens-entry commands, a
// value no one types (omitted_value, omitted_surface, an empty text) counts as left out.
bool arg_given(int i);
// The record's `given` of argument i: 1 given, -1 its default taken or the prompt cancelled,
// 0 not given or absent.
int arg_given_state(int i);

// A scalar argument (no array, no text) as an int: an int or a char as it is, a real cut toward
// zero (0 when it does not fit); fallback when absent, an array or a text.
int arg_int(int i, int fallback = 0);
// A scalar argument as a double: a real as it is, an int or a char widened; fallback when
// absent, an array or a text.
double arg_real(int i, double fallback = 0.0);
// The text of a one-dimensional char array argument with a NUL within its size; fallback when
// absent, not a text, or not ended within its size.
const char* arg_text(int i, const char* fallback = "");

// As arg_int, arg_real and arg_text, but an argument not given (given 0) reads as the fallback
// too, for a command whose left-out arguments keep a setting.
int arg_int_if_given(int i, int fallback = 0);
double arg_real_if_given(int i, double fallback = 0.0);
const char* arg_text_if_given(int i, const char* fallback = "");
// As arg_int and arg_real, but an argument whose default was taken or whose prompt was
// cancelled (given -1) reads as the fallback too, as the paraxial listings read theirs.
int arg_int_unless_default(int i, int fallback = 0);
double arg_real_unless_default(int i, double fallback = 0.0);

// The lens-entry forms: a left-out argument (see arg_given) reads as the fallback.
bool omitted(const value_record& v);
int arg_integer(int i, int fallback = 0);
double arg_double(int i, double fallback = 0.0);
// Whether argument i is a text or a char.
bool arg_is_text(int i);
// The text of a text argument as a string, cut at its size; empty when it is none.
std::string arg_string(int i);

// An argument value given as an int or a double, for a handler run on rewritten arguments.
value_record given_int_value(int v);
value_record given_real_value(double v);
// Runs handler as `command` on the arguments `values`, recorded in the history; the running
// command and its arguments are restored after it. Its result.
int run_as_command(int command, value_record* const* values, int count, int (*handler)());
