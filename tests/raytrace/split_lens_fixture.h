// The test lens with an internal stop shared by the aiming and image-evaluation tests: two
// separated singlets with the stop (surface 3, radius 4) between them.
#pragma once

#include "lens_fixture.h"

// Surfaces 1 to 5 of the lens; the object distance, decentres and field are the caller's.
inline void set_singlets_about_stop(test_lens& t)
{
    t.set_curvature(1, 1.0 / 40);
    t[1].th = 4;
    t.set_index(1, 1.6);
    t.set_curvature(2, -1.0 / 120);
    t[2].th = 8;
    t[3].th = 8;
    t[3].ap = 4;
    t.set_curvature(4, 1.0 / 60);
    t[4].th = 5;
    t.set_index(4, 1.5);
    t.set_curvature(5, -1.0 / 45);
    t[5].th = 50;
}
