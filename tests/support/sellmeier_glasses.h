// Refractive indices of catalog glasses from their published Sellmeier coefficients, for
// hand calculations that check the optics against numbers of their own.
#pragma once

#include <cmath>
#include <cstring>

struct sellmeier_glass {
    const char* name;
    double b[3], c[3];  // B1..B3, C1..C3 (C in square micrometres)
};

inline const sellmeier_glass sellmeier_glasses[] = {
    {"N-BK7", {1.03961212, 0.231792344, 1.01046945}, {0.00600069867, 0.0200179144, 103.560653}},
    {"F2", {1.34533359, 0.209073176, 0.937357162}, {0.00997743871, 0.0470450767, 111.886764}},
    {"N-SK16", {1.34317774, 0.241144399, 0.994317969}, {0.00704687339, 0.0229005, 92.7508526}},
};

// Index of the named glass at lambda micrometres; 1.0 for a name not in the table.
inline double sellmeier_index(const char* name, double lambda)
{
    for (const sellmeier_glass& g : sellmeier_glasses) {
        if (std::strcmp(g.name, name) != 0) continue;
        const double l2 = lambda * lambda;
        double n2 = 1.0;
        for (int k = 0; k < 3; k++) n2 += g.b[k] * l2 / (l2 - g.c[k]);
        return std::sqrt(n2);
    }
    return 1.0;
}
