// The tolerances of one surface: nineteen values, each with a mode byte that says where the
// value comes from. The record hangs off its surface and is freed with it.
#pragma once
#include <cmath>
#include <cstdint>

// Position of each tolerance in the record (values and mode bytes alike).
namespace tol_field {
enum : int {
    spt,  // power fringes at the test wavelength
    irt,  // irregularity fringes
    rdt,  // radius, lens units
    cct,  // conic constant
    tht,  // thickness after the surface, lens units
    dzt,  // axial displacement of the surface, lens units
    rnt,  // refractive index of the medium after the surface
    vnt,  // V-number, percent
    dct,  // decentre of the surface in y, lens units
    dxt,  // decentre of the surface in x, lens units
    tlt,  // tilt alpha, angle unit
    tbt,  // tilt beta, angle unit
    tct,  // tilt gamma, angle unit
    cdx,  // element decentre in x (first surface of an element)
    cdy,  // element decentre in y
    caa,  // element tilt alpha about the clear-aperture edge
    cab,  // element tilt beta about the clear-aperture edge
    cca,  // element tilt alpha about the centre of curvature
    ccb,  // element tilt beta about the centre of curvature
    count
};
}  // namespace tol_field

// Mode bytes.
namespace tol_mode {
enum : uint8_t {
    by_default = 0,  // recomputed from the size classes; not written to a lens file
    set = 1,         // entered or fixed; never overwritten by a default
    held = 2,        // entered with "HLD": kept like a set value and never rescaled
};
}  // namespace tol_mode

struct tolerance_record {
    double values[tol_field::count];
    uint8_t modes[tol_field::count];
};

// Size class 0..3 of a clear aperture by its diameter 2 |radius_mm|: up to 10, 30 and 100 mm,
// and above; each bound belongs to the lower class.
inline int tol_size_class(double radius_mm)
{
    const double d = 2.0 * std::fabs(radius_mm);
    return d <= 10.0 ? 0 : d <= 30.0 ? 1 : d <= 100.0 ? 2 : 3;
}

// The defaults of the size classes, indexed by class.
inline constexpr int16_t tol_class_power_fringes[4] = {5, 10, 10, 10};
inline constexpr int16_t tol_class_irregularity_fringes[4] = {1, 2, 2, 2};
inline constexpr double tol_class_thickness_mm[4] = {0.1, 0.2, 0.4, 0.8};
inline constexpr double tol_class_decentre_mm[4] = {0, 0, 0, 0};
inline constexpr double tol_class_wedge_arcmin[4] = {30, 20, 10, 10};
// Diameter over which the default fringes of a class are counted; 0: the clear aperture.
inline constexpr double tol_class_test_diameter_mm[4] = {0, 0, 30, 60};
inline constexpr double tol_default_rnt = 0.001;
inline constexpr double tol_default_vnt = 0.8;

// Arc minutes in the angle unit ttun (0 degrees, 1 radians, 2 minutes, 3 seconds).
inline double tol_arcmin_to_unit(double minutes, int ttun)
{
    switch (ttun) {
    case 1: return minutes / 60.0 * 0.017453292519943295;
    case 2: return minutes;
    case 3: return minutes * 60.0;
    default: return minutes / 60.0;
    }
}
