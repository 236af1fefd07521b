// Thermal expansion of the lens: radii, apertures and thicknesses scaled by the expansion of
// the material that holds them when the temperature changes.
#pragma once
#include <cstdint>

// Set by the temperature setting together with media_changed, after it stored the previous
// temperature in lens.previous_temperature; the media resolution of the lens update runs
// the expansion once and clears it.
extern uint8_t temperature_changed;

// Scales the lens from the previous temperature to lens.tem.
void expand_for_temperature(double previous_temperature);
// Rescales the special data of surface s after its radius was scaled by f.
void special_data_expand(double f, int s);
// Rescales the diffractive and grating data of surface s; k and p are the material classes
// of the media after and before it.
void diffractive_expand(double previous_temperature, int s, int k, int p);

// Material classes of a medium kind.
enum material_class : int { material_glass, material_air, material_mirror, material_other };
// Class of the medium after s (medium pickups followed) and before s (mirrors stepped over).
int material_after(int s);
int material_before(int s);
