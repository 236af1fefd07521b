// Numbers from outside input (typed lines, lens files, preference and peer texts): a real
// turned into an int only when it fits, and the one form of a number text they accept.
#pragma once

#include <climits>
#include <string_view>

// x cut to a whole number (toward zero) into *out when x is finite and the result lies in
// [low, high]; false, *out untouched, otherwise. No cast of a real that does not fit happens.
bool int_of_real(double x, int* out, int low = INT_MIN, int high = INT_MAX);

// Whether text is a decimal number as a lens line writes one: an optional sign, digits with
// at most one point (at least one digit), and an optional exponent "e" or "E" with an
// optional sign and digits. Hexadecimal forms ("0x10"), "inf" and "nan" are no numbers.
bool decimal_number_text(std::string_view text);
