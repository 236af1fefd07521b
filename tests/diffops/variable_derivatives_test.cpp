// The optimiser's derivatives of the diffraction operands against the lens really changed, on
// the Cooke triplet (one wavelength, 17 divisions) on the axis and at the full field: the RMS
// wavefront error and the transfer function at 40 c/mm in x and y, for a curvature, the
// thickness behind the stop, a tilt and a decentre of the front of the last element (with the
// rest of the lens carried by them, and with a coordinate return after the surface) and a
// conic.
//
// Independent: the central difference of the operand over the lens changed by plus and minus
// the variable's increment, each lens updated and its cache row traced and built anew; nothing
// of the analytic forms enters it.
#include "tests/diffops/grid_derivative_fixture.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "diffops/row_setup.h"
#include "editing/lens_entry.h"
#include "lens/update.h"
#include "optim/item_access.h"
#include "optim/lens_items.h"
#include "raytrace/batch_trace.h"
#include "tolerance/data/default_block.h"
#include "tests/support/sample_lens_lines.h"

namespace {

class VariableDerivatives : public GridDerivativeTest {
protected:
    // The lens of the lines `system` and `surfaces` with the lines of `extra` on surface `at`,
    // one spot set at field y fby.
    static void typed(const std::vector<const char*>& system,
                      const std::vector<const char*>& surfaces, double fby,
                      const std::vector<const char*>& extra, int at)
    {
        lens_new();
        ASSERT_EQ(run(system), 0) << message_buffer_text();
        ASSERT_EQ(run(surfaces), 0) << message_buffer_text();
        if (!extra.empty()) {
            ASSERT_EQ(set_current_surface(at), 0);
            ASSERT_EQ(run(extra), 0) << message_buffer_text();
        }
        ASSERT_EQ(lens_update(nullptr), 0);
        spot_sets(1, 17.0, fby, 1);
        value(3);
    }
    // The triplet with the lines of `extra` on surface `at`.
    static void triplet(double fby, const std::vector<const char*>& extra = {}, int at = 5)
    {
        typed({"wv 0.58756 0.48613 0.65627", "ebr 6.25", "ang 20.0"}, cooke_triplet_surface_lines(),
              fby, extra, at);
    }
    // An achromatic doublet of f 100 at F/5 with its stop 12 behind it, 3 degrees of field, the
    // image at its paraxial focus: every surface of the lens in front of the stop.
    static void rear_stop_doublet(double fby, const std::vector<const char*>& extra, int at)
    {
        typed({"wv 0.58756 0.48613 0.65627", "ebr 10", "ang 3.0"},
              {"nxt", "rd 61.06", "th 6.0", "gla N-BK7", "nxt", "rd -38.67", "th 2.5", "gla F2",
               "nxt", "rd -144.2", "th 12", "nxt", "ast", "th 83.741364", "nxt"},
              fby, extra, at);
    }
    // The operand of the lens as it stands, its row traced and built again.
    static double fresh(int sub, int parameter)
    {
        for (int i = 0; i < diffraction_cache_count; i++) diffraction_cache_table[i].valid = 0;
        return value(sub, parameter);
    }
    // The listed derivative: the operand in perturbed mode less the nominal, over the step.
    static double listed(int item, int surface, double increment, int sub, int parameter)
    {
        variable(item, surface, 0, increment);
        const double nominal = fresh(sub, parameter);
        operand_component c = component(sub, parameter);
        eval_diffraction_operand(0, &c);
        EXPECT_EQ(c.component_failed, 0);
        return (c.value - nominal) / deriv_step(increment, opt_item_get(item, surface, 0));
    }
    // The central difference of the lens changed by plus and minus the step. With `held`,
    // each changed row keeps the nominal row's points on the reference sphere (their
    // directions, which the fit of the tilt reads, and their positions) and its sums are made
    // again from them.
    static double central(int item, int surface, double increment, int sub, int parameter,
                          bool held = false)
    {
        variable(item, surface, 0, increment);
        const double v0 = opt_item_get(item, surface, 0);
        const double h = deriv_step(increment, v0);
        fresh(sub, parameter);
        diffraction_cache_record& r = diffraction_cache_table[0];
        const int n = points();
        const std::vector<grid_point> nominal(r.grid_points, r.grid_points + n);
        const auto at = [&](double v) {
            opt_item_set(variable_table[0], v);
            EXPECT_EQ(lens_update(nullptr), 0);
            double f = fresh(sub, parameter);
            if (held) {
                EXPECT_EQ(points(), n);
                for (int i = 0; i < n && i < points(); i++) {
                    for (int a = 0; a < 3; a++)
                        r.grid_points[i].dir_diff[a] = nominal[static_cast<size_t>(i)].dir_diff[a];
                    for (int a = 0; a < 2; a++)
                        r.grid_points[i].sphere_xy[a] =
                            nominal[static_cast<size_t>(i)].sphere_xy[a];
                }
                grid_reductions_build(0, nullptr);
                f = value(sub, parameter);
            }
            return f;
        };
        const double up = at(v0 + h), down = at(v0 - h);
        opt_item_set(variable_table[0], v0);
        EXPECT_EQ(lens_update(nullptr), 0);
        fresh(sub, parameter);
        return (up - down) / (2.0 * h);
    }
};

struct variable_case {
    const char* name;
    int item, surface;
    double increment;
    std::vector<const char*> extra;  // on surface 5
};

const std::vector<variable_case>& cases()
{
    static const std::vector<variable_case> c = {
        {"CV 3", 1, 3, 1e-6, {}},
        {"TH 4", 3, 4, 1e-4, {}},
        {"TLA 5", 16, 5, 1e-5, {"tla 0.01"}},
        {"TLA 5, coordinates returned", 16, 5, 1e-5, {"tla 0.01", "rco 0"}},
        {"DCY 5", 14, 5, 1e-5, {"dcy 0.01"}},
        {"DCY 5, coordinates returned", 14, 5, 1e-5, {"dcy 0.01", "rco 0"}},
        {"CC 1", 2, 1, 1e-4, {}},
    };
    return c;
}

}  // namespace

// 2 % for the RMS wavefront error, 5 % for the transfer function. On the axis a tilt or
// decentre of 0.01 changes the RMS wavefront error only through the small asymmetry it has
// itself made: a thousandth of the change at the full field, of which the rows' points moving
// across the reference sphere (the directions the fit of the tilt reads) are a part that the
// derivative leaves out (18 % of the tilt's, 3 % of the returned decentre's). Those rows are
// held to 2 % of the central difference with the points kept where the nominal row has them,
// and to 25 % of the plain one.
TEST_F(VariableDerivatives, ListedAgainstTheLensChanged)
{
    const struct {
        int sub, parameter;
        double tolerance;
        const char* name;
    } operands[] = {{3, 0, 0.02, "RMS"}, {1, 40, 0.05, "MTF x 40"}, {2, 40, 0.05, "MTF y 40"}};
    for (const variable_case& v : cases()) {
        double full[3] = {};
        for (const double fby : {1.0, 0.0}) {
            triplet(fby, v.extra);
            for (int k = 0; k < 3; k++) {
                const auto& o = operands[k];
                SCOPED_TRACE(std::string(v.name) + (fby > 0 ? ", full field, " : ", axis, ") +
                             o.name);
                const double a = listed(v.item, v.surface, v.increment, o.sub, o.parameter);
                const double c = central(v.item, v.surface, v.increment, o.sub, o.parameter);
                std::printf("%-28s %-10s %-8s listed %13.6g  central %13.6g\n", v.name,
                            fby > 0 ? "full field" : "axis", o.name, a, c);
                ASSERT_TRUE(std::isfinite(a));
                if (fby > 0) full[k] = c;
                if (fby == 0.0 && std::fabs(c) < 1e-3 * std::fabs(full[k])) {
                    const double held =
                        central(v.item, v.surface, v.increment, o.sub, o.parameter, true);
                    EXPECT_NEAR(a, held, o.tolerance * std::fabs(held));
                    EXPECT_NEAR(a, c, 0.25 * std::fabs(c));
                    continue;
                }
                EXPECT_NEAR(a, c, o.tolerance * std::fabs(c));
            }
        }
    }
}

// The transfer function in y at 40 c/mm at the full field changes smoothly with a curvature:
// nine values 2e-8 apart move one way, and the listed derivative at every increment from 1e-5
// to 1e-8 is the one-sided difference of the lens changed by that increment (which at 1e-5
// already differs from the central one by the operand's curvature, 4 %) and, from 1e-6 on, the
// central difference at 1e-6.
TEST_F(VariableDerivatives, TheTransferFunctionMovesSmoothly)
{
    triplet(1.0);
    variable(1, 3, 0, 1e-6);
    const double c0 = opt_item_get(1, 3, 0);
    const auto at = [&](double c) {
        opt_item_set(variable_table[0], c);
        EXPECT_EQ(lens_update(nullptr), 0);
        return fresh(2, 40);
    };
    std::vector<double> m;
    for (int k = 0; k < 9; k++) m.push_back(at(c0 + 2e-8 * k));
    const double nominal = at(c0);
    const double first = m[1] - m[0];
    ASSERT_NE(first, 0.0);
    for (int k = 1; k < 9; k++) EXPECT_GT((m[k] - m[k - 1]) * first, 0.0) << k;
    const double reference = central(1, 3, 1e-6, 2, 40);
    for (const double increment : {1e-5, 1e-6, 1e-7, 1e-8}) {
        SCOPED_TRACE(increment);
        const double forward = (at(c0 + increment) - nominal) / increment;
        at(c0);
        const double a = listed(1, 3, increment, 2, 40);
        std::printf("increment %g listed %.6g forward %.6g central %.6g\n", increment, a, forward,
                    reference);
        EXPECT_NEAR(a, forward, 0.01 * std::fabs(forward));
        if (increment < 5e-6) {
            EXPECT_NEAR(a, reference, 0.01 * std::fabs(reference));
        }
    }
}

// A tilt or decentre of the stop or of a surface in front of it, and a thickness in front of
// it, move the reference ray, which is aimed through the stop, and the grid that is laid out
// about it: the changed lens's grid rays are other rays than the nominal ones carried through
// the changed surfaces. The RMS wavefront error and the transfer function at 20 c/mm in x and
// y at two fields, listed against the lens really changed, within 5 % where the change
// exceeds 0.005 per degree or per lens unit: the triplet tilted and decentred on surface 2 and
// at its stop, and tilted once behind the stop, its first thicknesses and curvatures (whose
// closed form leaves the reference ray where it was: within 3 % here); the doublet whose stop
// lies 12 behind it, tilted, decentred, bent and thickened. Before the reference ray followed
// the change, the triplet's tilt on surface 2 listed 18 % too little in x at the full field,
// its decentre there 24 % too much in y, and its first thickness 11 % too little in y.
TEST_F(VariableDerivatives, InFrontOfTheStopAgainstTheLensChanged)
{
    enum { triplet_lens, doublet_lens };
    const struct {
        const char* name;
        int lens, item, surface;
        double increment;
        std::vector<const char*> extra;
    } moves[] = {
        {"triplet TLA 2", triplet_lens, 16, 2, 1e-5, {"dt 1", "tla 0"}},
        {"triplet DCY 2", triplet_lens, 14, 2, 1e-5, {"dt 1", "dcy 0.005"}},
        {"triplet TLA 4, the stop", triplet_lens, 16, 4, 1e-5, {"dt 1", "tla 0"}},
        {"triplet DCY 4, the stop", triplet_lens, 14, 4, 1e-5, {"dt 1", "dcy 0.005"}},
        {"triplet TLA 6, behind", triplet_lens, 16, 6, 1e-5, {"dt 1", "tla 0"}},
        {"triplet CV 1", triplet_lens, 1, 1, 1e-7, {}},
        {"triplet CV 2", triplet_lens, 1, 2, 1e-7, {}},
        {"triplet TH 1", triplet_lens, 3, 1, 1e-5, {}},
        {"triplet TH 2", triplet_lens, 3, 2, 1e-5, {}},
        {"doublet TLA 1", doublet_lens, 16, 1, 1e-5, {"dt 1", "tla 0"}},
        {"doublet DCY 2", doublet_lens, 14, 2, 1e-5, {"dt 1", "dcy 0.005"}},
        {"doublet TLA 3", doublet_lens, 16, 3, 1e-5, {"dt 1", "tla 0"}},
        {"doublet CV 1", doublet_lens, 1, 1, 1e-7, {}},
        {"doublet TH 1", doublet_lens, 3, 1, 1e-5, {}},
        {"doublet TH 3", doublet_lens, 3, 3, 1e-5, {}},
    };
    const struct {
        int sub, parameter;
        const char* name;
    } operands[] = {{3, 0, "RMS"}, {1, 20, "MTF x 20"}, {2, 20, "MTF y 20"}};
    int compared = 0;
    for (const auto& m : moves) {
        for (const double fby : {1.0, 0.5}) {
            if (m.lens == triplet_lens) triplet(fby, m.extra, m.surface);
            else rear_stop_doublet(fby, m.extra, m.surface);
            for (const auto& o : operands) {
                SCOPED_TRACE(std::string(m.name) + ", field " + std::to_string(fby) + ", " +
                             o.name);
                const double a = listed(m.item, m.surface, m.increment, o.sub, o.parameter);
                const double c = central(m.item, m.surface, m.increment, o.sub, o.parameter);
                std::printf("%-26s field %.1f %-9s listed %13.6g  central %13.6g\n", m.name, fby,
                            o.name, a, c);
                ASSERT_TRUE(std::isfinite(a) && std::isfinite(c));
                if (std::fabs(c) <= 0.005) continue;
                EXPECT_NEAR(a, c, 0.05 * std::fabs(c));
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 70) << "most of the changes are not negligible";
}

// The change the traced-again grid gives, with its cut-off frequencies, and the listed
// derivatives are the same bit for bit on one thread and on four.
TEST_F(VariableDerivatives, InFrontOfTheStopTheSameForAnyThreadCount)
{
    std::vector<double> per_count[2];
    const int counts[2] = {1, 4};
    for (int k = 0; k < 2; k++) {
        set_trace_thread_count(counts[k]);
        for (const auto& [item, extra] : {std::pair{16, "tla 0"}, std::pair{14, "dcy 0.005"}}) {
            triplet(1.0, {"dt 1", extra}, 2);
            for (const int sub : {1, 2, 3}) {
                per_count[k].push_back(listed(item, 2, 1e-5, sub, sub == 3 ? 0 : 20));
                const std::vector<double> d = buffer();
                per_count[k].insert(per_count[k].end(), d.begin(), d.end());
                ASSERT_TRUE(diffraction_work_cutoffs.set);
                for (const double c : diffraction_work_cutoffs.x) per_count[k].push_back(c);
                for (const double c : diffraction_work_cutoffs.y) per_count[k].push_back(c);
            }
        }
    }
    set_trace_thread_count(0);
    ASSERT_EQ(per_count[0].size(), per_count[1].size());
    for (size_t i = 0; i < per_count[0].size(); i++)
        EXPECT_EQ(std::memcmp(&per_count[0][i], &per_count[1][i], sizeof(double)), 0) << i;
}
