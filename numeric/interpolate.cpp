/*
 * Evaluates the polynomial through a table of points at one x, and rounds a number to a chosen
 * count of significant digits. The two functions share no state. The interpolation keeps two
 * correction columns in work arrays, which are released on each way out, and writes its result
 * only on success.
 */
#include "numeric/interpolate.h"

#include <cmath>
#include <charconv>
#include <system_error>
#include <cstdio>
#include <cstdlib>

#include "numeric/memory.h"
#include "numeric/status.h"

int poly_interpolate(const double* xa, const double* ya, int n, double x, double* y)
{
    if (n < 2) return numeric_status::failed;
    auto* c = static_cast<double*>(mem_alloc_array(n, sizeof(double)));
    auto* d = static_cast<double*>(mem_alloc_array(n, sizeof(double)));
    if (!c || !d) {
        mem_free(c);
        mem_free(d);
        return numeric_status::no_memory;
    }
    // The sum starts from the ordinate of the nearest abscissa, so the corrections added later
    // tend to be small.
    int j = 0;
    double closest = std::fabs(x - xa[0]);
    for (int i = 0; i < n; ++i) {
        double dist = std::fabs(x - xa[i]);
        if (dist < closest) {
            closest = dist;
            j = i;
        }
        c[i] = ya[i];
        d[i] = ya[i];
    }
    double result = ya[j];
    for (int m = 1; m < n; ++m) {
        for (int i = 0; i < n - m; ++i) {
            double ho = xa[i] - x;
            double hp = xa[i + m] - x;
            double den = ho - hp;
            if (den == 0.0) {
                mem_free(c);
                mem_free(d);
                return numeric_status::failed;
            }
            // Ascending i allows updating in place: c[i + 1] still holds the previous column here.
            double w = (c[i + 1] - d[i]) / den;
            d[i] = hp * w;
            c[i] = ho * w;
        }
        // Take the correction that keeps the path through the tableau closest to x.
        if (2 * j >= n - m) result += d[--j];
        else result += c[j];
    }
    mem_free(c);
    mem_free(d);
    *y = result;
    return 0;
}

double round_significant(double value, int n)
{
    if (n < 1) n = 1;
    if (n > 24) n = 24;
    // the value printed with n significant digits and read back: both conversions are the
    // correctly rounded ones of printf's "%.*e" and strtod, without their locale and format
    // handling
    char text[64];
    // The precision counts digits after the point, hence n - 1: 1234.5 with n = 3 prints as
    // 1.23e+03 and reads back as 1230.
    const auto printed =
        std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, n - 1);
    if (printed.ec != std::errc{} || !std::isfinite(value)) {
        std::snprintf(text, sizeof text, "%.*e", n - 1, value);
        return std::strtod(text, nullptr);
    }
    double read = 0.0;
    const auto parsed = std::from_chars(text, printed.ptr, read);
    if (parsed.ec != std::errc{}) return std::strtod(text, nullptr);
    return read;
}
