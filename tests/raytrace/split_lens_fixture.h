// The test lens with an internal stop shared by the aiming and image-evaluation tests: two
// separated singlets with the stop (surface 3, radius 4) between them.
#pragma once

#include "lens_fixture.h"

// Surfaces 1 to 5 of the lens; the object distance, decentres and field are the caller's.
inline void set_singlets_about_stop(test_lens& t)
{
    t.build().surfaces({
        {.radius = 40, .th = 4, .n = 1.6},
        {.radius = -120, .th = 8},
        {.th = 8, .ap = 4},
        {.radius = 60, .th = 5, .n = 1.5},
        {.radius = -45, .th = 50},
    });
}
