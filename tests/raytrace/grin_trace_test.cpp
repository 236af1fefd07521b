// Rays through gradient-index media against closed forms: the sinusoidal ray of a selfoc rod,
// the focus of a Wood lens, a homogeneous medium written as a gradient one, and the failures.
#include <gtest/gtest.h>

#include <cmath>

#include "extlib/extlib.h"
#include "raytrace/media/grin_model.h"
#include "raytrace/media/grin_path_points.h"
#include "raytrace/media/grin_user.h"
#include "raytrace/media/grin_trace.h"
#include "raytrace/backward_trace.h"
#include "raytrace/surface_step.h"
#include "tests/raytrace/grin_support.h"
#include "tests/raytrace/lens_fixture.h"
#include "messages/raytrace.h"

namespace {

// Surface 1 begins a gradient medium of base index n0 and thickness L, surface 2 leaves it
// into air, surface 3 is the image surface 5 further on.
struct grin_rod {
    test_lens t{4};
    test_grin g;
    grin_rod(int type, double n0, double L) : g(type)
    {
        t.set_index(1, n0);
        t[1].th = L;
        t[2].th = 5.0;
        t[1].vertex_z = 0.0;
        t[2].vertex_z = L;
        t[3].vertex_z = L + 5.0;
        t[1].grin = &g.g;
    }
    ~grin_rod() { t[1].grin = nullptr; }

    // A ray from (0, y, 0) of surface 1's frame with direction (0, l, m), traced to surface s.
    ray_record trace(double y, double l, int s)
    {
        ray_record r = ray_at(t, 0.0, y, 0.0, 0.0, l, std::sqrt(1.0 - l * l));
        for (int i = 0; i < s && r.err == 0; ++i) trace_to_next_surface(&r, nullptr);
        return r;
    }
};

// Simpson's rule over [0, L] with n intervals (n even).
template <class F>
double simpson(F f, double L, int n)
{
    const double h = L / n;
    double s = f(0.0) + f(L);
    for (int i = 1; i < n; ++i) s += (i % 2 ? 4.0 : 2.0) * f(i * h);
    return s * h / 3.0;
}

// A user procedure of the coefficient-list type: n = n0 + c0 (x^2 + y^2), a Wood lens.
void wood_procedure(void** block)
{
    auto d = [&](int slot) -> double& { return *static_cast<double*>(block[slot]); };
    const double* c = static_cast<const double*>(block[ugr_slot::ugrcf]);
    const double x = d(ugr_slot::x), y = d(ugr_slot::y);
    d(ugr_slot::index) = d(ugr_slot::rn0) + c[0] * (x * x + y * y);
    d(ugr_slot::dndx) = 2 * c[0] * x;
    d(ugr_slot::dndy) = 2 * c[0] * y;
    d(ugr_slot::dndz) = 0.0;
}

void failing_procedure(void** block) { *static_cast<int32_t*>(block[ugr_slot::err]) = 1; }

}  // namespace

TEST(GrinTrace, UserProcedureGradientFocusesLikeTheBuiltInOne)
{
    const double n0 = 1.5, nr1 = -0.001, L = 5.0;
    grin_rod user(12, n0, L);
    double list[1] = {nr1};
    user.g.g.coefficients = list;
    user.g.g.coefficient_count = 1;
    user.g.g.procedure = reinterpret_cast<void*>(&wood_procedure);
    const double g = std::sqrt(-2.0 * nr1 / n0);
    const double bfl = 1.0 / (n0 * g * std::tan(g * L));
    const ray_record r = user.trace(0.01, 0.0, 2);
    ASSERT_EQ(r.err, 0);
    EXPECT_NEAR((-r.y * r.m / r.l) / bfl, 1.0, 1e-5);
    EXPECT_EQ(ugr.wvn, 1);  // told from 1
    // A procedure that reports an error fails the ray after the propagation.
    user.g.g.procedure = reinterpret_cast<void*>(&failing_procedure);
    EXPECT_EQ(user.trace(0.01, 0.0, 2).err, msg_ray_user_procedure);
    user.g.g.procedure = nullptr;
    user.g.g.coefficients = nullptr;
}

TEST(GrinTrace, SelfocRodCarriesTheSinusoidalRay)
{
    const double n0 = 1.6, g = 0.3, L = 10.0, r0 = 0.5;
    grin_rod rod(10, n0, L);
    rod.g.set(0, g);
    // Meridional ray of n^2 = n0^2 (1 - g^2 r^2), parallel at r0: r = r0 cos(W z) with the
    // invariant b = n(r0) and W = g / sqrt(1 - g^2 r0^2).
    const double b = n0 * std::sqrt(1.0 - g * g * r0 * r0);
    const double W = g / std::sqrt(1.0 - g * g * r0 * r0);
    const double y_exit = r0 * std::cos(W * L);
    const double L_air = -n0 * g * r0 * std::sin(W * L);
    auto slope = [&](double z) { return -r0 * W * std::sin(W * z); };
    auto n_at = [&](double z) {
        const double r = r0 * std::cos(W * z);
        return n0 * std::sqrt(1.0 - g * g * r * r);
    };
    // n ds = n^2 / b dz; ds = sqrt(1 + r'^2) dz.
    const double path = simpson([&](double z) { return n_at(z) * n_at(z) / b; }, L, 2000);
    const double length =
        simpson([&](double z) { return std::sqrt(1 + slope(z) * slope(z)); }, L, 2000);
    EXPECT_NEAR(y_exit, -0.4971265, 1e-7);
    EXPECT_NEAR(W, 0.3034330, 1e-7);
    EXPECT_NEAR(L_air, -0.0256936, 1e-7);

    const ray_record r = rod.trace(r0, 0.0, 2);
    ASSERT_EQ(r.err, 0);
    EXPECT_NEAR(r.y, y_exit, 1e-6);
    EXPECT_NEAR(r.z, 0.0, 1e-9);
    EXPECT_NEAR(r.l, L_air, 1e-6);
    EXPECT_NEAR(r.k * r.k + r.l * r.l + r.m * r.m, 1.0, 1e-12);
    EXPECT_NEAR(r.pth, path, 1e-7);
    EXPECT_NEAR(r.step, length, 1e-5);
    EXPECT_NEAR(path, 16.007422, 1e-6);
    // Past the rod the ray is straight in air again.
    ray_record on = r;
    trace_to_next_surface(&on, nullptr);
    ASSERT_EQ(on.err, 0);
    EXPECT_EQ(on.medium_state, 0);
    EXPECT_NEAR(on.y, r.y + 5.0 * r.l / r.m, 1e-12);
    EXPECT_NEAR(on.pth, r.pth + 5.0 / r.m, 1e-12);
}

TEST(GrinTrace, WoodLensFocusesAtTheClosedFormBackFocus)
{
    const double n0 = 1.5, nr1 = -0.001, L = 5.0;
    grin_rod wood(2, n0, L);
    wood.g.set(0, nr1);
    // n = n0 (1 - g^2 r^2 / 2) to first order, g = sqrt(-2 nr1 / n0).
    const double g = std::sqrt(-2.0 * nr1 / n0);
    const double bfl = 1.0 / (n0 * g * std::tan(g * L));
    const double efl = 1.0 / (n0 * g * std::sin(g * L));
    EXPECT_NEAR(efl, 100.5577, 1e-4);
    EXPECT_NEAR(bfl, 98.8864, 1e-4);
    const ray_record r = wood.trace(0.01, 0.0, 2);
    ASSERT_EQ(r.err, 0);
    const double z_axis = -r.y * r.m / r.l;
    EXPECT_NEAR(z_axis / bfl, 1.0, 1e-5);
}

TEST(GrinTrace, ZeroCoefficientsActAsAHomogeneousMedium)
{
    const double n0 = 1.6, L = 10.0;
    grin_rod rod(1, n0, L);
    // An oblique ray: refraction at both flat faces, a straight path of length L / cos.
    const double l = 0.2;
    const ray_record r = rod.trace(0.3, l, 2);
    ASSERT_EQ(r.err, 0);
    const double l_in = l / n0, m_in = std::sqrt(1 - l_in * l_in);
    EXPECT_NEAR(r.step, L / m_in, 1e-9);
    EXPECT_NEAR(r.pth, n0 * r.step, 1e-9);
    EXPECT_NEAR(r.y, 0.3 + L * l_in / m_in, 1e-9);
    EXPECT_NEAR(r.l, l, 1e-12);
    // A negative step length behaves as its absolute value.
    rod.g.g.dth = -0.1;
    const ray_record back = rod.trace(0.3, l, 2);
    EXPECT_NEAR(back.y, r.y, 1e-12);
}

TEST(GrinTrace, EntryStateAndIncidentIndex)
{
    grin_rod rod(10, 1.6, 10.0);
    rod.g.set(0, 0.3);
    const ray_record r = rod.trace(0.5, 0.0, 1);
    ASSERT_EQ(r.err, 0);
    EXPECT_EQ(r.medium_state, propagation_state::gradient_after);
    EXPECT_EQ(r.medium_entry, 1);
    EXPECT_NEAR(r.nloc, std::sqrt(2.56 * (1 - 0.0225)), 1e-12);
    EXPECT_DOUBLE_EQ(saved_incident_index, 1.0);
}

TEST(GrinTrace, FailuresOfThePropagation)
{
    // More than 32000 integration steps.
    {
        grin_rod rod(10, 1.6, 10.0);
        rod.g.set(0, 0.3);
        rod.g.g.dth = 1e-4;
        EXPECT_EQ(rod.trace(0.5, 0.0, 2).err, msg_ray_misses_surface);
    }
    // A model without a positive index where the ray enters: the ray fails there.
    {
        grin_rod rod(1, 1.5, 10.0);
        rod.g.set(0, -1.0);  // n = 1.5 - r^2
        const ray_record r = rod.trace(2.0, 0.0, 1);
        EXPECT_EQ(r.err, msg_ray_misses_surface);
        EXPECT_EQ(r.medium_state, 0);
    }
    // The model falls to a negative index on the way: the ray fails.
    {
        grin_rod rod(1, 1.5, 10.0);
        rod.g.set(4, -0.5);  // n = 1.5 - 0.5 z
        EXPECT_EQ(rod.trace(0.0, 0.0, 2).err, msg_ray_misses_surface);
    }
    // Total reflection at a convex exit face of radius 1 met at height 0.9 (sin i = 0.9,
    // 1.8 sin i > 1) by a face that does not allow it.
    {
        grin_rod rod(1, 1.8, 2.0);
        rod.t.set_curvature(2, -1.0);
        const ray_record r = rod.trace(0.9, 0.0, 2);
        EXPECT_EQ(r.err, msg_ray_total_reflection);
        // The ray stands on the sphere where it failed.
        EXPECT_NEAR(r.z, -(1.0 - std::sqrt(1.0 - 0.81)), 1e-8);
    }
}

TEST(GrinTrace, BackwardTraceRetracesTheSelfocRay)
{
    grin_rod rod(10, 1.6, 10.0);
    rod.g.set(0, 0.3);
    rod.t[2].ap = 1.0;
    const ray_record fwd = rod.trace(0.5, 0.0, 2);
    ASSERT_EQ(fwd.err, 0);
    // From the exit face back along the reversed ray. The backward start stands in the medium
    // before the stop with its base index 1.6 and is refracted into the gradient at the point:
    // its tangential optical component 1.6 l is that of the ray in air. Aimed one aperture
    // radius in front.
    const double l_start = fwd.l / 1.6, m_start = std::sqrt(1 - l_start * l_start);
    const double gy = fwd.y - l_start / m_start;
    ASSERT_EQ(reverse_skip_links(-1), 0);
    ray_record back = ray_at(rod.t, 0, 0, 0, 0, 0, 1);
    reverse_trace_from_stop(&back, 2, 0.0, fwd.y, 0.0, gy, nullptr);
    reverse_skip_links(1);
    ASSERT_EQ(back.err, 0);
    EXPECT_EQ(back.sfc, 1);
    EXPECT_NEAR(back.y, 0.5, 1e-6);
    EXPECT_NEAR(back.z, 0.0, 1e-9);
    EXPECT_NEAR(back.l, 0.0, 1e-6);
    EXPECT_NEAR(back.m, 1.0, 1e-9);
    EXPECT_NEAR(back.pth, fwd.pth, 1e-6);
    EXPECT_EQ(back.medium_state, 0);
}

TEST(GrinTrace, PathPointsOfTheCurvedRayForTheDrawing)
{
    const double n0 = 1.6, g = 0.3, L = 10.0, r0 = 0.5;
    grin_rod rod(10, n0, L);
    rod.g.set(0, g);
    grin_path_buffer buffer;
    grin_path_points = &buffer;
    ray_record r = ray_at(rod.t, 0.0, r0, 0.0, 0.0, 0.0, 1.0);
    r.mode = trace_mode::path;
    trace_to_next_surface(&r, nullptr);
    trace_to_next_surface(&r, nullptr);
    grin_path_points = nullptr;
    ASSERT_EQ(r.err, 0);
    EXPECT_EQ(r.daux, 1.0);
    // One point per full step of 0.1 lens units (the geometric length of a step is n h).
    const int points = static_cast<int>(r.dxt);
    EXPECT_GT(points, 60);
    EXPECT_LT(points, 100);
    EXPECT_EQ(buffer.capacity, 502);
    const double W = g / std::sqrt(1 - g * g * r0 * r0);
    for (int i = 1; i <= points; ++i) {
        EXPECT_NEAR(buffer.rows[i][1], r0 * std::cos(W * buffer.rows[i][2]), 1e-6) << i;
        if (i > 1) {
            EXPECT_GT(buffer.rows[i][2], buffer.rows[i - 1][2]) << i;
        }
    }
    EXPECT_LT(buffer.rows[points][2], L);
    grin_path_release(&buffer);
}
