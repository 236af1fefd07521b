// The cemented achromat of the set-up and listing tests, with its glasses from the shipped
// catalogs: R 61.06, -38.67, -144.20; 6.0 N-BK7, 2.5 F2; entrance beam radius 10, field
// angle 1 degree, object at infinity, stop on surface 1, the back focus solved for the
// paraxial focus.
#pragma once

#include <cmath>

#include "lens/glass_catalog.h"
#include "paraxial_fixture.h"

class AchromatTest : public ParaxialTest {
protected:
    static void SetUpTestSuite()
    {
        ParaxialTest::SetUpTestSuite();
        load_glass_catalogs_from(VK_ROOT_DIR, test_process_dir("paraxial_test_data").c_str());
    }
    static void glass(int s, const char* name) { ASSERT_EQ(surface_set_glass(s, 2, name, 0), 0); }
    static void achromat()
    {
        test_lens_builder([](int, double) {})
            .beam_radius(10.0)
            .aperture_kind(0)
            .object_at_infinity()
            .field_angle(std::atan(1.0) / 45.0)
            .surfaces({{.radius = 61.06, .th = 6.0, .stop = true},
                       {.radius = -38.67, .th = 2.5},
                       {.radius = -144.20, .th = 90.0, .marginal_height = 0.0}});
        lens.fldspec = 1;
        glass(1, "N-BK7");
        glass(2, "F2");
        glass(3, "AIR");
        update();
    }
};
