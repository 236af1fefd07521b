// Rays started together from one object point share the part of the start that does not depend
// on the pupil point: every ray, and the start state left behind, is bit for bit what its own
// start gives, on every road of the start and when the object point or the mode changes within
// the run.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lens_fixture.h"
#include "raytrace/ray_start.h"
#include "raytrace/trace_state.h"

namespace {

struct start_case {
    const char* name;
    double object_distance;
    double beam;        // marginal height on surface 1: at 0.1 of the object distance or more the
                        // start aims on the entrance-pupil sphere instead of the tangent plane
    double fby_change;  // the object point of the second half of the rays (when not 0)
    uint8_t mode, second_mode;
};

std::vector<ray_record> pupil_rays(const start_case& c)
{
    std::vector<ray_record> rays;
    for (int i = 0; i < 40; ++i) {
        ray_record r{};
        r.fby = i >= 20 && c.fby_change != 0 ? c.fby_change : 0.3;
        r.fbx = -0.2;
        r.fx = -1.0 + i * 0.05;
        r.fy = 0.9 - i * 0.045;
        r.mode = i >= 20 ? c.second_mode : c.mode;
        rays.push_back(r);
    }
    return rays;
}

TEST(SharedStarts, EveryRayStartsAsOnItsOwn)
{
    const start_case cases[] = {
        {"finite object, spot rays", 200, 5, 0, trace_mode::spot, trace_mode::spot},
        {"object at infinity", 1e10, 5, 0, trace_mode::relative, trace_mode::relative},
        {"object point changes", 200, 5, -0.7, trace_mode::spot, trace_mode::spot},
        {"mode changes", 200, 5, 0, trace_mode::spot, trace_mode::reference},
        {"reference rays", 200, 5, 0, trace_mode::reference, trace_mode::reference},
        {"path rays", 200, 5, 0, trace_mode::path, trace_mode::path},
        {"pupil sphere", 20, 5, 0, trace_mode::spot, trace_mode::spot},
    };
    for (const start_case& c : cases) {
        SCOPED_TRACE(c.name);
        test_lens t(4);
        t[0].th = c.object_distance;
        t.set_curvature(1, 0.02);
        t.set_index(1, 1.5);
        t[1].th = 4;
        t.set_curvature(2, -0.01);
        t[2].th = 40;
        lens.obh = 10.0;
        lens.ebr = lens.marginal_height_1 = c.beam;
        lens.chief_height_1 = 1.5;
        lens.plain_lens = 1;
        reference_ray = ray_record{};
        reference_ray.fx = 0.01;
        reference_ray.fy = -0.02;

        const std::vector<ray_record> given = pupil_rays(c);
        std::vector<ray_record> alone = given, together = given;
        for (ray_record& r : alone) start_ray_at_object(&r, nullptr);
        const double point[3] = {object_point[0], object_point[1], object_point[2]};
        const double reciprocal = object_distance_reciprocal;
        object_point[0] = object_point[1] = object_point[2] = object_distance_reciprocal = -9;

        start_rays_at_object(together.data(), static_cast<int>(together.size()), nullptr);
        for (size_t i = 0; i < given.size(); ++i)
            EXPECT_EQ(std::memcmp(&alone[i], &together[i], sizeof(ray_record)), 0) << "ray " << i;
        EXPECT_EQ(std::memcmp(point, object_point, sizeof point), 0);
        // compared as a copy: GCC's null check of a reference to a thread-local value, inlined
        // into the comparison, tests stale flags and reports a null that is not there
        const double reciprocal_after = object_distance_reciprocal;
        EXPECT_EQ(reciprocal, reciprocal_after);
        EXPECT_EQ(together.back().err, 0);
    }
    reference_ray = ray_record{};
}

}  // namespace
