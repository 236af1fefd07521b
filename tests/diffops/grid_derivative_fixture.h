// The grid-wavefront derivative tests: a nominal cache row of one spot set, the derivative of
// one datum at a surface into a vector, the same datum as a variable traced again, and the
// grid point of pupil indices (i, j).
#pragma once

#include <cstring>
#include <vector>

#include "diffops/grid_derivative.h"
#include "diffops/grid_trace.h"
#include "optim/variable_record.h"
#include "tests/diffops/diffops_fixture.h"

class GridDerivativeTest : public DiffopsTest {
protected:
    void TearDown() override
    {
        variable_last = -1;
        DiffopsTest::TearDown();
    }
    static int points()
    {
        return diffraction_row_first_point(diffraction_cache_table[0], lens.numw);
    }
    static std::vector<double> buffer()
    {
        return std::vector<double>(diffraction_work_buffer, diffraction_work_buffer + points());
    }
    // Variable 0 of the optimiser's table: the item with the step as its increment.
    static void variable(int item, int surface, int sub, double step, int configuration = 1)
    {
        if (!variable_table) {
            ASSERT_EQ(opt_tables_alloc(opt_table_code::variables), 0);
        }
        variable_last = 0;
        variable_record& v = variable_table[0];
        v = variable_record{};
        v.item_code = static_cast<int16_t>(item);
        v.surface = static_cast<int16_t>(surface);
        v.sub_index = static_cast<int16_t>(sub);
        v.configuration = static_cast<int16_t>(configuration);
        v.increment = step;
        v.chain_next = -1;
    }
    // The change by the derivative's own method, the states prepared at the surface.
    static std::vector<double> derivative(int item, int surface, int sub, double step,
                                          const grid_motion& motion = {},
                                          grid_reference_shift* shift = nullptr)
    {
        variable(item, surface, sub, step);
        grid_ray_states_prepare(0, surface);
        grid_reference_shift local;
        EXPECT_EQ(
            grid_opd_derivative(0, item, sub, step, 0, motion, shift ? shift : &local, nullptr), 0);
        return buffer();
    }
    // The change by tracing the grid again.
    static std::vector<double> retraced(int item, int surface, int sub, double step)
    {
        variable(item, surface, sub, step);
        EXPECT_EQ(grid_opd_retrace(0, 0), 0);
        return buffer();
    }
    // The grid point of pupil indices (i, j) of the first wavelength (step s); -1 when none.
    static int point_at(int i, int j, int s = 953)
    {
        const diffraction_cache_record& r = diffraction_cache_table[0];
        for (int k = 0; k < r.wavelength_point_count[0]; k++)
            if (r.grid_points[k].grid_i == i * s && r.grid_points[k].grid_j == j * s) return k;
        return -1;
    }
    static double pupil_radius(int i, int j, double beam = 50.0, int s = 953)
    {
        return beam * std::hypot(i * s, j * s) / pupil_grid_units;
    }
    static bool bitwise_equal(const std::vector<double>& a, const std::vector<double>& b)
    {
        return a.size() == b.size() &&
               std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
    }
};
