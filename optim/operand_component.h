// One component of an optimisation operand (two per operand); inserting or deleting surfaces
// renumbers the surfaces it names.
#pragma once
#include <cstdint>

struct operand_component {
    int16_t kind;      // kind 11 holds no surface
    int16_t sub_code;  // kind 1 above 121: second surface held
    int16_t second_surface;
    int16_t surface;
};
