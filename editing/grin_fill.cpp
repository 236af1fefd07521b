// Completion of the per-wavelength coefficients of a gradient-index medium after the
// wavelengths or a coefficient changed: a value left at 0 is filled in, a value already
// given is never changed.
#include <algorithm>
#include <cmath>

#include "editing/lens_entry.h"
#include "lens/grin_storage.h"
#include "lens/lens_data.h"

namespace {

constexpr double tiny = 1e-40;

// Coefficient rows that hold one value per wavelength, by gradient type.
int per_wavelength_rows(int type)
{
    switch (type) {
    case grin_kind::axial_radial:
    case grin_kind::elliptical:
    case grin_kind::sinusoidal:
    case grin_kind::tapered: return 8;
    case grin_kind::wood_lens:
    case grin_kind::maxwell_fisheye:
    case grin_kind::luneburg: return 1;
    case grin_kind::spherical:
    case grin_kind::selfoc: return 4;
    default: return 0;
    }
}

void fill_row(double* c, int count)
{
    if (std::fabs(c[0]) <= tiny) return;
    if (count == 2) {
        if (std::fabs(c[1]) < tiny) c[1] = c[0];
        return;
    }
    if (std::fabs(c[1] - c[2]) < tiny || std::fabs(c[1]) < tiny || std::fabs(c[2]) < tiny) {
        for (int w = 1; w < count; ++w)
            if (std::fabs(c[w]) < tiny) c[w] = c[0];
        return;
    }
    if (count <= 3) return;
    // The law A / L^2 + B through the values at the second and third wavelengths.
    const double l1 = wavelengths[1].wavelength;
    const double l2 = wavelengths[2].wavelength;
    const double d = l2 * l2 - l1 * l1;
    double a = 0.0;
    double b = c[1];
    if (std::fabs(d) >= tiny) {
        a = (l1 * l2) * (l1 * l2) * (c[1] - c[2]) / d;
        b = c[1] - (c[1] - c[2]) * l2 * l2 / d;
    }
    for (int w = 3; w < count; ++w) {
        if (std::fabs(c[w]) >= tiny) continue;
        const double l = wavelengths[w].wavelength;
        c[w] = a / (l * l) + b;
    }
}

}  // namespace

void grin_fill_wavelength_coefs(int s)
{
    if (!surface_index_valid(s) || !surfaces[s].grin) return;
    const grin_record& g = *surfaces[s].grin;
    const int count = std::min(lens.numw, max_wavelengths());
    if (count < 2 || !g.wavelength_tables) return;
    const int rows = per_wavelength_rows(g.gdt);
    for (int r = 0; r < rows; ++r)
        if (g.wavelength_tables[r]) fill_row(g.wavelength_tables[r], count);
}
