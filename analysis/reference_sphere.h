// Where the line of a ray meets the reference sphere about the reference image point.
#pragma once

#include <cmath>

// S = P + t d on the sphere of radius |R| about C: the crossing nearer the ray's exit pupil
// (t = b - sqrt(D) for R > 0, b + sqrt(D) otherwise, with b = (C - P) . d), formed without
// cancellation. A line that passes beside the sphere is taken at its closest approach; the
// result is then false.
inline bool reference_sphere_crossing(const double P[3], const double d[3], const double C[3],
                                      double R, double S[3])
{
    const double E[3] = {C[0] - P[0], C[1] - P[1], C[2] - P[2]};
    const double q = E[0] * E[0] + E[1] * E[1] + E[2] * E[2] - R * R;
    const double b = E[0] * d[0] + E[1] * d[1] + E[2] * d[2];
    double D = b * b - q;
    const bool met = D >= 0.0;
    if (!met) D = 0.0;
    const double t = R > 0.0 ? q / (b + std::sqrt(D)) : q / (b - std::sqrt(D));
    for (int k = 0; k < 3; ++k) S[k] = P[k] + t * d[k];
    return met;
}
