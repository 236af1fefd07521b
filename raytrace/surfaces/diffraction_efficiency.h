// Scalar diffraction efficiency of a blazed facet with shadowing, multiplied into the ray's
// efficiency product by the gratings and diffractive surfaces.
#pragma once

#include <cstdint>

struct ray_record;

// Spot diagrams ask for efficiencies (set by the spot-diagram set-up); rays traced for a
// listing always get them.
extern uint8_t spot_efficiency_switch;

// Whether the efficiency is computed for this ray: not in the backward trace, and a listed
// ray or a spot or reference ray with the spot switch on.
bool efficiency_wanted(const ray_record* ray);

// period: local grating period (lens units); na, nb: indices of the facet's two sides;
// blaze_wavelength in lens units; g: unit grating vector; depth: the stored profile depth (0
// computes it); order and construction order.
void diffraction_efficiency(ray_record* ray, double period, double na, double nb,
                            double blaze_wavelength, const double g[3], double depth, int order,
                            int construction_order);
