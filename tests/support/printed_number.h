// What a number printed by the program can tell: the unit of its last printed digit. Two prints
// of one value agree within the unit of the coarser one (each is off by half its own unit at
// most), and no test can ask for more.
#pragma once

#include <cmath>
#include <cstdlib>
#include <string>

// The unit of the last digit of a printed number: "0.000428" 1e-6, "4.2752e-04" 1e-8,
// "-12" 1, "3.5E+02" 10.
inline double printed_unit(const std::string& text)
{
    const size_t e = text.find_first_of("eE");
    const std::string mantissa = text.substr(0, e);
    const int exponent = e == std::string::npos ? 0 : std::atoi(text.c_str() + e + 1);
    const size_t point = mantissa.find('.');
    const int decimals = point == std::string::npos ? 0 : int(mantissa.size() - point - 1);
    return std::pow(10.0, exponent - decimals);
}
