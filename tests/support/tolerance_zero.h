// Every surface of the lens given a tolerance record whose tolerances are all 0 and set, so
// that no size-class default acts and a test enters only the tolerances it means.
#pragma once

#include <gtest/gtest.h>

#include "lens/lens_data.h"
#include "tolerance/data/tolerance_records.h"

inline void zero_every_tolerance()
{
    for (int s = 1; s <= lens.imsnbr; ++s) {
        tolerance_record* r = tol_record_ensure(s);
        ASSERT_NE(r, nullptr);
        for (int f = 0; f < tol_field::count; ++f) {
            r->values[f] = 0.0;
            r->modes[f] = tol_mode::set;
        }
    }
}
