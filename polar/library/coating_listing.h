// The coating definition printed under a surface's coating name in the coating listing with
// definitions: reference wavelength, thickness convention, layer order, the layers, and the
// surface's layer uniformity.
#pragma once

void print_coating_definition(int s);

struct coating_record;
// The reference wavelength, thickness convention, layer order and layers of a coating.
void print_coating_layers(const coating_record& c);
