// Lenses for the tests of the lens update: model glasses of a fixed index and the singlet
// that most tests start from.
#pragma once
#include <cmath>
#include <cstring>

#include "lens/update.h"
#include "lens/update_internal.h"
#include "lens_test_support.h"
#include "model_glass.h"
#include "runtime/flags.h"

class UpdateTest : public LensTest {
protected:
    void SetUp() override
    {
        LensTest::SetUp();
        lens_update_service = lens_update_services{};
        flag_clear(flag::update_running);
        flag_clear(flag::reading_lens_file);
    }

    // A model glass of index n at every wavelength on surface s: a definition with the
    // single primary wavelength, as the glass command builds it.
    static void model_glass(int s, double n, double tce = 71.0)
    {
        store_model_glass(s, 'G', 4, n);
        if (::testing::Test::HasFatalFailure()) return;
        surfaces[s].tce = tce;
    }

    // Entrance beam radius 10, object at infinity, front radius 50 in a glass of index 1.5,
    // thickness 5, plane back surface whose thickness is solved for marginal height 0.
    static void singlet()
    {
        build().wavelengths(1).beam_radius(10.0).aperture_kind(0).surfaces({
            {.radius = 50.0, .th = 5.0, .n = 1.5},
            {.radius = 0.0, .th = 50.0, .marginal_height = 0.0},
        });
    }

    // A lens whose media are model glasses.
    static test_lens_builder build()
    {
        return test_lens_builder([](int s, double n) { model_glass(s, n); });
    }

    // Paraxial refraction u' = r u + (r - 1) y c and transfer, independent of the update.
    struct ray {
        double y, u;
    };
    static ray refract(ray in, double n_before, double n_after, double c)
    {
        const double r = n_before / n_after;
        return {in.y, r * in.u + (r - 1.0) * in.y * c};
    }
    static ray transfer(ray in, double t) { return {in.y + t * in.u, in.u}; }
};
