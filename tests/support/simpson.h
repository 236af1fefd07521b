// Simpson's rule, the tests' independent quadrature for closed forms they cannot write down.
#pragma once

// The integral of f over [0, t] by Simpson's rule on 2000 intervals.
template <class F>
double simpson_integral(F f, double t)
{
    const int n = 2000;
    const double h = t / n;
    double s = f(0.0) + f(t);
    for (int k = 1; k < n; k++) s += (k % 2 ? 4.0 : 2.0) * f(k * h);
    return s * h / 3.0;
}
