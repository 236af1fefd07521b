// The table of the command language's built-in variables as the interpreter reads it: per
// variable its storage (null when the elements come from the global-address hook) and its
// two dimensions. The lens data model fills it when the program installs its services (names,
// storage, dimensions, the lens-wide values); until then the entries are empty and every
// element is served by the hook.
#pragma once

#include <cstdint>

struct globaldata_descriptor {
    void* address = nullptr;  // first element, or null for a computed variable
    int16_t dim1 = 0;         // values of the first index; 0 for a scalar
    int16_t dim2 = 0;         // values of the second index; 0 for one index
    uint16_t dim1_kind = 0;   // which count dim1 follows (0 fixed)
    uint16_t dim2_kind = 0;
};

constexpr int GLOBALDATA_COUNT = 619;
extern globaldata_descriptor globaldata_table[GLOBALDATA_COUNT];
