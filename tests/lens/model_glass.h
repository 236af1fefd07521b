// A model glass for tests: a definition glass of one wavelength whose index is n at every
// wavelength, stored as the glass command builds it. Shared by the lens and paraxial tests.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "lens/lens_data.h"
#include "lens/media_used_glass.h"
#include "numeric/memory.h"

// Puts the glass named by `prefix` and n (with `decimals` places, '.' written as 'P') on
// surface s, defining it first unless a definition of that name exists.
inline void store_model_glass(int s, char prefix, int decimals, double n)
{
    char name[11];
    std::snprintf(name, sizeof name, "%c%-9.*f", prefix, decimals, n);
    for (char& c : name)
        if (c == '.') c = 'P';
    int index = -1;
    for (int i = 0; i < used_glass_count; i++) {
        const used_glass_record& r = used_glasses[i];
        if (r.formula_kind == formula_definition && std::strcmp(r.name, name) == 0) index = i;
    }
    if (index < 0) {
        if (used_glass_count >= used_glass_capacity()) {
            ASSERT_TRUE(used_glass_grow());
        }
        index = used_glass_count++;
        used_glass_record& r = used_glasses[index];
        std::memcpy(r.name, name, sizeof r.name);
        const int lists = max_wavelengths() + 1;
        r.definition.wavelengths = static_cast<double*>(mem_alloc_array(lists, sizeof(double)));
        r.definition.values = static_cast<double*>(mem_alloc_array(lists, sizeof(double)));
        for (int k = 0; k < lists; k++) r.definition.wavelengths[k] = r.definition.values[k] = 0.0;
        r.definition.wavelengths[0] = wavelengths[0].wavelength;
        r.definition.values[0] = n;
        r.formula_kind = formula_definition;
    }
    glass_name_store(surfaces[s].glass_name, name);
    surfaces[s].gltyp = 3;
    lens.media_changed = 1;
}
