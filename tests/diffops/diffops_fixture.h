// The diffraction-operand tests: the spot-diagram set-up with the optimiser's tables, one field
// point and spot sets on it, and the F/5 paraboloid typed as lens-data commands.
#pragma once

#include <cmath>

#include "diffops/diffraction_cache.h"
#include "diffops/operand_eval.h"
#include "lens/optimisation_services.h"
#include "numeric/memory.h"
#include "optim/opt_tables.h"
#include "optim/spot_sets.h"
#include "tests/analysis/spot_fixture.h"

class DiffopsTest : public SpotTest {
protected:
    void TearDown() override
    {
        diffraction_cache_release();
        diffraction_alloc_test.fail_after = -1;
        SpotTest::TearDown();
    }
    // Paraboloid R -1000 (f 500, F/5 at a beam radius of 50), stop on the mirror, object at
    // infinity, one wavelength 0.58756; the image `image` after the mirror (-500 the focus).
    static void paraboloid(const char* image = "th -500", const char* before = nullptr)
    {
        lens_new();
        ASSERT_EQ(run({"wv 0.58756", "ebr 50"}), 0) << message_buffer_text();
        if (before) {
            ASSERT_EQ(run({"nxt", before}), 0) << message_buffer_text();
        }
        ASSERT_EQ(run({"nxt", "rd -1000", "cc -1", "rfl", "ast", image, "nxt"}), 0)
            << message_buffer_text();
    }
    // One field point (object y fraction fby) and `sets` spot sets of `divisions` on it, the
    // first wavelength only; then the optimiser's cache table.
    static void spot_sets(int sets, double divisions, double fby = 0.0, int wavelengths = 1)
    {
        ASSERT_EQ(opt_tables_alloc(opt_table_code::rays_and_field_points), 0);
        ASSERT_EQ(opt_tables_alloc(opt_table_code::spot_sets), 0);
        if (fptmax < 1) {
            ASSERT_EQ(opt_rayset_insert(rayset_kind::field_point, 0), 0);
        }
        field_point_record& p = field_point_table[0];
        p.fby = fby;
        p.fbx = p.fbz = 0.0;
        p.fxrf = p.fyrf = 0.0;
        p.pupil_x_min = p.pupil_y_min = -1.0;
        p.pupil_x_max = p.pupil_y_max = 1.0;
        p.weight = 1.0;
        while (spot_set_last + 1 < sets) ASSERT_EQ(spot_set_insert(spot_set_last + 1), 0);
        for (int s = 0; s < sets; s++) {
            spot_set_table[s].grid_size = divisions;
            spot_set_table[s].field_point = 0;
            spot_set_table[s].wavelength = 0;
            spot_set_table[s].wavelength_count = static_cast<int16_t>(wavelengths);
        }
        diffraction_cache_init();
    }
    // A diffraction component of spot set s.
    static operand_component component(int subcode, int parameter = 0, int set = 0)
    {
        operand_component c{};
        c.kind = component_kind::spot_set;
        c.subcode = static_cast<int16_t>(subcode);
        c.field_point = static_cast<int16_t>(set);
        c.configuration = 1;
        c.evaluated = 1;
        if (subcode == 4) c.wavelength_index = static_cast<int16_t>(parameter);
        else c.ray = static_cast<int16_t>(parameter);
        return c;
    }
    // The nominal value of a component; the error byte in *failed.
    static double value(int subcode, int parameter = 0, int set = 0, bool* failed = nullptr)
    {
        operand_component c = component(subcode, parameter, set);
        eval_diffraction_operand(-1, &c);
        if (failed) *failed = c.component_failed != 0;
        return c.value;
    }
};
