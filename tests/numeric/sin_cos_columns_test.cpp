#include "numeric/sin_cos_columns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Against the library's functions over the quadrants, their borders, large angles where the
// reduction by pi / 2 must keep its precision, and the angles left to the library.
TEST(SinCosColumns, AgreesWithTheLibrary)
{
    std::vector<double> x;
    for (int i = -4000; i <= 4000; ++i) x.push_back(i * 0.0123456789);
    for (int k = -40; k <= 40; ++k)
        for (double d : {-1e-9, 0.0, 1e-9}) x.push_back(k * 0.78539816339744830962 + d);
    for (double v : {1e3, -2.5e4, 123456.789, 999999.0, 1e6, -3e7, 1e300, 0.0, -0.0, 1e-300})
        x.push_back(v);
    const int n = static_cast<int>(x.size());
    std::vector<double> s(n), c(n);
    sin_cos_columns(x.data(), n, s.data(), c.data());
    for (int i = 0; i < n; ++i) {
        // The reduction's error grows with the angle: an ulp of pi / 2 times the quadrant count.
        const double tol = 4e-16 + std::fabs(x[i]) * 2e-22;
        EXPECT_NEAR(s[i], std::sin(x[i]), tol) << x[i];
        EXPECT_NEAR(c[i], std::cos(x[i]), tol) << x[i];
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    double sn = 0.0, cn = 0.0;
    sin_cos_columns(&nan, 1, &sn, &cn);
    EXPECT_TRUE(std::isnan(sn) && std::isnan(cn));
}

}  // namespace
