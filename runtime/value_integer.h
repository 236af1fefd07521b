// A command's value as a whole number, for every handler that takes one from outside input.
#pragma once

struct value_record;

// An integer as it is, a real cut toward zero when it fits an int, else 0: no real that does
// not fit is ever cast.
int value_integer(const value_record& v);
