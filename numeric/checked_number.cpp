/*
 * Two independent checks that keep no state: one tests a real's range while it is still a double,
 * the other scans a text once from left to right without converting it.
 */
#include "numeric/checked_number.h"

#include <cmath>

bool int_of_real(double x, int* out, int low, int high)
{
    if (!std::isfinite(x)) return false;
    const double whole = std::trunc(x);
    // Testing after the cut lets 7.9 pass with high 7.
    if (whole < static_cast<double>(low) || whole > static_cast<double>(high)) return false;
    *out = static_cast<int>(whole);
    return true;
}

bool decimal_number_text(std::string_view text)
{
    size_t k = 0;
    auto digit = [&](size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
    int digits = 0;
    while (digit(k)) ++k, ++digits;
    if (k < text.size() && text[k] == '.') {
        ++k;
        while (digit(k)) ++k, ++digits;
    }
    // "5." and ".5" pass, "." does not.
    if (digits == 0) return false;
    if (k < text.size() && (text[k] == 'e' || text[k] == 'E')) {
        ++k;
        if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
        if (!digit(k)) return false;
        while (digit(k)) ++k;
    }
    return k == text.size();
}
