#include "tolerance/iq_values.h"

#include <cmath>

int tol_surface_slot_count = 0;

double deriv_step(double increment, double value)
{
    if (increment != 0.0) return increment;
    return std::fabs(value) <= 1e-6 ? 1e-9 : 0.001 * value;
}
