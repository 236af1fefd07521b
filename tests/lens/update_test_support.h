// Lenses for the tests of the lens update: model glasses of a fixed index and the singlet
// that most tests start from.
#pragma once
#include <cmath>
#include <cstring>

#include "lens/update.h"
#include "lens/update_internal.h"
#include "lens_test_support.h"
#include "runtime/flags.h"

class UpdateTest : public LensTest {
protected:
    void SetUp() override
    {
        LensTest::SetUp();
        update_services = lens_update_services{};
        flag_clear(flag_update_running);
        flag_clear(flag_reading_lens_file);
    }

    // A model glass of index n at every wavelength on surface s: a definition with the
    // single primary wavelength, as the glass command builds it.
    static void model_glass(int s, double n, double tce = 71.0)
    {
        char name[11];
        std::snprintf(name, sizeof name, "G%-9.4f", n);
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
        surfaces[s].tce = tce;
        lens.media_changed = 1;
    }

    // Entrance beam radius 10, object at infinity, front radius 50 in a glass of index 1.5,
    // thickness 5, plane back surface whose thickness is solved for marginal height 0.
    static void singlet()
    {
        lens.numw = 1;
        lens.imsnbr = 3;
        lens.ebr = 10.0;
        lens.apspec = 0;
        surfaces[1].cv = 1.0 / 50.0;
        surfaces[1].th = 5.0;
        model_glass(1, 1.5);
        surfaces[2].cv = 0.0;
        surfaces[2].th = 50.0;
        surfaces[2].thtyp = 5;
        surfaces[2].thdat = 0.0;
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
