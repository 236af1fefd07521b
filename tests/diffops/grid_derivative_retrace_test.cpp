// The closed forms of the grid-wavefront derivative against the retrace of the grid in the
// changed lens, on the Cooke triplet (three wavelengths, on axis) with surfaces made conic,
// aspheric, toric, diffractive and decentred where a row needs it, the stop moved to the first
// surface; a grid ray that fails in the changed lens.
#include "tests/diffops/grid_derivative_fixture.h"

#include <array>
#include <string>

#include "editing/lens_entry.h"
#include "lens/config_select.h"
#include "lens/update.h"
#include "optim/lens_items.h"
#include "raytrace/batch_trace.h"
#include "runtime/flags.h"
#include "runtime/preferences.h"
#include "diffops/grid_derivative_forms.h"
#include "lens/surface_record.h"
#include "raytrace/ray_start.h"
#include "raytrace/surface_step.h"
#include "tests/support/sample_lens_lines.h"

namespace {

struct surface_lines {
    int surface;
    std::vector<const char*> lines;
};

class GridRetraceTest : public GridDerivativeTest {
protected:
    static void triplet(const std::vector<surface_lines>& changes)
    {
        lens_new();
        ASSERT_EQ(run({"wv 0.58756 0.48613 0.65627", "ebr 1.0", "ang 20.0"}), 0)
            << message_buffer_text();
        ASSERT_EQ(run(cooke_triplet_surface_lines()), 0) << message_buffer_text();
        // The stop on the first surface: the grid rays keep their start in object space when
        // a later surface changes, as the closed forms assume (a stop behind the change would
        // aim them anew).
        ASSERT_EQ(set_current_surface(1), 0);
        ASSERT_EQ(run({"ast"}), 0) << message_buffer_text();
        ASSERT_EQ(set_current_surface(6), 0);
        // the image at the paraxial focus, the distance then fixed (a solve would refocus the
        // changed lens)
        ASSERT_EQ(run({"py 0"}), 0) << message_buffer_text();
        ASSERT_EQ(lens_update(nullptr), 0);
        const std::string focus = "th " + std::to_string(surfaces[6].th);
        ASSERT_EQ(run({focus.c_str()}), 0) << message_buffer_text();
        for (const surface_lines& c : changes) {
            ASSERT_EQ(set_current_surface(c.surface), 0);
            ASSERT_EQ(run(c.lines), 0) << message_buffer_text() << " " << c.surface;
        }
        ASSERT_EQ(lens_update(nullptr), 0);
        spot_sets(1, 17.0, 0.0, 3);
        value(3);
        ASSERT_EQ(diffraction_cache_table[0].valid, 1);
    }
    // Every grid ray of the row traced in the lens as it stands to the row's reference sphere:
    // its point there and n times its direction; zeros for a ray that fails.
    static std::vector<std::array<double, 6>> sphere_ends()
    {
        const diffraction_cache_record& row = diffraction_cache_table[0];
        std::vector<int> wavelength(static_cast<size_t>(points()));
        for_each_wavelength_points(row, lens.numw, [&](int w, int first, int count) {
            for (int i = first; i < first + count; i++) wavelength[i] = w;
        });
        std::vector<std::array<double, 6>> out(wavelength.size());
        const uint8_t apck = lens.apck;
        lens.apck = 0;
        for (size_t i = 0; i < out.size(); i++) {
            ray_record ray{};
            ray.fby = row.ref_ray.fby;
            ray.mode = trace_mode::spot;
            ray.grp_member = -1;
            ray.wvn = wavelength[i];
            ray.fx = row.grid_points[i].grid_i * pupil_grid_quantum;
            ray.fy = row.grid_points[i].grid_j * pupil_grid_quantum;
            start_ray_at_object(&ray, &row.ref_ray);
            while (ray.err == 0 && ray.sfc < lens.imsnbr) trace_to_next_surface(&ray, &row.ref_ray);
            if (ray.err != 0) continue;
            ray_opd_to_reference(&ray, row);
            double S[3];
            sphere_point_of_ray(ray, row.ref_ray, row.ref_ray.ref_radius, S);
            const double n = surfaces[ray.sfc - 1].rn[ray.wvn];
            out[i] = {S[0], S[1], S[2], n * ray.k, n * ray.l, n * ray.m};
        }
        lens.apck = apck;
        return out;
    }
    // The part of the retraced change that comes from the ray's slide along the reference
    // sphere: a ray of the changed lens ends at S + dS, and the optical path from the incoming
    // wave grows by n d . dS there (the path's gradient at its end is n times the direction).
    // The closed forms give the change at the ray's nominal point of the sphere, so the
    // retrace is the closed form less this term (to first order in the step).
    static std::vector<double> sphere_slide_term(int item, int surface, int sub, double step)
    {
        const std::vector<std::array<double, 6>> nominal = sphere_ends();
        const double value = lens_item_get(item, surface, sub);
        variable(item, surface, sub, step);
        EXPECT_EQ(lens_item_set(&variable_table[0], value + step), 1);
        EXPECT_EQ(lens_update(nullptr), 0);
        const std::vector<std::array<double, 6>> changed = sphere_ends();
        EXPECT_EQ(lens_item_set(&variable_table[0], value), 1);
        EXPECT_EQ(lens_update(nullptr), 0);
        std::vector<double> e(nominal.size(), 0.0);
        for (size_t i = 0; i < e.size(); i++)
            for (int a = 0; a < 3; a++) e[i] += nominal[i][3 + a] * (changed[i][a] - nominal[i][a]);
        return e;
    }
    // Conic 2 with a decentre of its own, kind-1 asphere 3, y-toric 4, diffractive 5.
    static std::vector<surface_lines> shaped()
    {
        return {{2, {"cc -2", "dcy 0.1", "rco 0"}},
                {3, {"asp asr 8", "as2 2e-7", "as3 -3e-9"}},
                {4, {"cvx 0.0412", "ccx 0.5", "cc -0.4"}},
                {5, {"doe dfr 4", "df1 -1e-6", "dwv 0.58756", "dor 1"}}};
    }
};

}  // namespace

TEST_F(GridRetraceTest, ClosedFormsAgreeWithTheRetrace)
{
    // The closed forms hold a ray fixed in object space and give the path change at its point
    // of the reference sphere; the retrace follows the changed ray, whose end slides along the
    // sphere, and adds the wavefront's slope times that slide (first order in the step, and
    // proportional to the nominal lens's aberration: up to 0.6 of the change for item 24 on
    // the polynomial lens). The slide is measured apart by tracing the grid in both lenses.
    // Independent: the retraced change less the slide term, which Fermat's principle gives as
    // n d . dS at the ray's end; a central difference gives the same figures (the sag is
    // linear in the coefficients), so the one-sided steps add nothing.
    const std::vector<surface_lines> polynomial = {{3, {"asp asx 4", "as4 1e-7"}},
                                                   {5, {"asp isr 6", "asa4 2e-8"}}};
    const std::vector<surface_lines> no_base = {{5, {"asp cnr 6", "cns 1e-5", "asa4 1e-7"}}};
    const struct {
        int item, surface, sub;
        int lens;  // 0 shaped, 1 polynomial, 2 without a base
    } cases[] = {{1, 2, 0, 0},  {2, 2, 0, 0},  {3, 2, 0, 0},  {13, 2, 0, 0}, {15, 2, 0, 0},
                 {16, 2, 0, 0}, {17, 2, 0, 0}, {18, 2, 0, 0}, {9, 3, 0, 0},  {20, 3, 3, 0},
                 {1, 4, 0, 0},  {2, 4, 0, 0},  {7, 4, 0, 0},  {8, 4, 0, 0},  {21, 5, 1, 0},
                 {1, 3, 0, 0},  {28, 5, 0, 2}, {3, 4, 0, 0},  {9, 3, 0, 1},  {24, 5, 4, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item * 100 + c.surface);
        triplet(c.lens == 0 ? shaped() : c.lens == 1 ? polynomial : no_base);
        const double value = lens_item_get(c.item, c.surface, c.sub);
        // The sag is linear in the conics and coefficients: their steps are larger, above the
        // retrace's rounding (the third coefficient of surface 3 changes the path by 4e-12 mm
        // at a step of 1e-2 of its value).
        const bool linear = c.item == 2 || c.item == 8 ||
                            (c.item >= 9 && c.item != 13 && c.item != 15 && c.item < 16) ||
                            c.item >= 20;
        double step = (linear ? 1e-2 : 1e-6) * std::fabs(value);
        if (c.item == 20) step = std::fabs(value);
        if (c.item >= 16 && c.item <= 18) step = 1e-7;
        if (step == 0.0) step = 1e-6;
        const std::vector<double> a = derivative(c.item, c.surface, c.sub, step);
        const std::vector<double> r = retraced(c.item, c.surface, c.sub, step);
        const std::vector<double> slide = sphere_slide_term(c.item, c.surface, c.sub, step);
        ASSERT_EQ(a.size(), r.size());
        ASSERT_EQ(a.size(), slide.size());
        // The thickness form follows the changed rays itself: it is the retrace.
        const bool follows = c.item == 3;
        double top = 0.0, worst = 0.0;
        for (size_t k = 0; k < a.size(); k++) {
            ASSERT_TRUE(std::isfinite(a[k])) << k;
            top = std::max(top, std::fabs(r[k]));
            worst = std::max(worst, std::fabs(a[k] - (r[k] + (follows ? 0.0 : slide[k]))));
        }
        EXPECT_LE(worst, 2e-3 * top + 1e-13) << "largest " << top;
    }
}

// A curvature that lets the outer grid rays miss the first surface (radius 5.5 against a beam
// of 6.25): those rays change by exactly 0, every other ray by its own new path difference.
TEST_F(GridRetraceTest, RayFailingInTheChangedLens)
{
    triplet({});
    ASSERT_EQ(run({"ebr 6.25"}), 0);
    ASSERT_EQ(lens_update(nullptr), 0);
    diffraction_cache_table[0].valid = 0;
    value(3);
    ASSERT_EQ(diffraction_cache_table[0].valid, 1);
    const double cv = lens_item_get(1, 1, 0), step = 1.0 / 5.5 - cv;
    const std::vector<double> r = retraced(1, 1, 0, step);
    // The same rays one by one in the changed lens.
    const diffraction_cache_record& row = diffraction_cache_table[0];
    std::vector<int> wavelength(r.size());
    for_each_wavelength_points(row, lens.numw, [&](int w, int first, int count) {
        for (int i = first; i < first + count; i++) wavelength[i] = w;
    });
    ASSERT_EQ(lens_item_set(&variable_table[0], cv + step), 1);
    ASSERT_EQ(lens_update(nullptr), 0);
    lens.apck = 0;
    int failed = 0, passed = 0;
    for (size_t i = 0; i < r.size(); i++) {
        ray_record ray{};
        ray.fby = row.ref_ray.fby;
        ray.mode = trace_mode::spot;
        ray.grp_member = -1;
        ray.wvn = wavelength[i];
        ray.fx = row.grid_points[i].grid_i * pupil_grid_quantum;
        ray.fy = row.grid_points[i].grid_j * pupil_grid_quantum;
        start_ray_at_object(&ray, &row.ref_ray);
        while (ray.err == 0 && ray.sfc < lens.imsnbr) trace_to_next_surface(&ray, &row.ref_ray);
        if (ray.err != 0) {
            ++failed;
            EXPECT_EQ(r[i], 0.0) << i;
            continue;
        }
        ++passed;
        ray_opd_to_reference(&ray, row);
        EXPECT_EQ(r[i], ray.opd - row.grid_points[i].opd) << i;
        EXPECT_NE(r[i], 0.0) << i;
    }
    lens.apck = 1;
    ASSERT_EQ(lens_item_set(&variable_table[0], cv), 1);
    ASSERT_EQ(lens_update(nullptr), 0);
    EXPECT_GT(failed, 10);
    EXPECT_GT(passed, 10);
}
