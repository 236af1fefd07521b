#include "runtime/column_number.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "runtime/text_output.h"

std::string column_number_text(double v, int w, int d, int c)
{
    const int column = c == 0 ? w + 1 : w;
    if (!std::isfinite(v)) {
        std::string t = "--";
        return t.size() < static_cast<size_t>(column) ? std::string(column - t.size(), ' ') + t : t;
    }
    const double a = std::fabs(v);
    const int n = v < 0 ? 1 : 0;
    const int k = std::max(w - d - 1 - n, 0);  // room for the integer digits
    const double room = std::pow(10.0, k);
    const double smallest = std::pow(10.0, -d);
    bool fixed = false;
    if (v < 0 && w < 6) {
        fixed = true;
    } else if (v >= 0 && w == 5 && a >= 100 && a < 1000) {
        fixed = true;
        d = 1;
    } else if (a / room < 1 && (a == 0 || a >= smallest)) {
        fixed = true;
    }
    char buffer[128];
    std::string text;
    if (!fixed) {
        const int e = std::max(w - n - 6, 0);
        text = format_real(v, e + 3, 1);
        if (v > 0 && e == 0) text = " " + text;
        if (c == 0) text = " " + text;
    } else {
        // " %*.*f" (c 0) or "%*.*f"
        const auto fixed_text = [&](int decimals) {
            char* const at = c == 0 ? buffer + 1 : buffer;
            buffer[0] = ' ';
            if (format_fixed(at, static_cast<int>(sizeof buffer - (at - buffer)), v, w, decimals) <
                0)
                std::snprintf(buffer, sizeof buffer, c == 0 ? " %*.*f" : "%*.*f", w, decimals, v);
        };
        if (v == 0) {
            fixed_text(1);
        } else {
            if (v < 0 && d > 0 && (k == 0 || (k < 2 && a >= 10) || (k < 3 && a >= 100))) {
                --d;
                if (w < 6) {
                    if (a >= 100) d = 0;
                    else if (a >= 10) d = 1;
                }
            }
            fixed_text(d);
        }
        text = buffer;
        if (output_prefs.trim_numeric && text.find('.') != std::string::npos) {
            size_t end = text.size();
            while (end > 0 && text[end - 1] == '0') text[--end] = ' ';
            if (end > 0 && text[end - 1] == '.' && end < text.size()) text[end] = '0';
        }
    }
    if (text.size() > static_cast<size_t>(column)) {
        // A cut text could read as another number: the column shows that it does not fit.
        return (c == 0 ? " " : "") + std::string(w, '*');
    }
    if (text.size() < static_cast<size_t>(column) && v != 0)
        text = std::string(column - text.size(), ' ') + text;
    return text;
}

void print_column_number(double v, int width, int digits, int compact)
{
    print_text(column_number_text(v, width, digits, compact).c_str());
}
