// The walk through a non-sequential group: a glass cube of six faces, a corner cube of three
// mirrors that sends every ray back, two facing mirrors that never let the ray go, and the
// member actions.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "numeric/rotation.h"
#include "raytrace/decenter_tilt.h"
#include "raytrace/group_walk.h"
#include "raytrace/media/grin_path_points.h"
#include "raytrace/surface_step.h"
#include "tests/raytrace/grin_support.h"
#include "tests/raytrace/lens_fixture.h"
#include "messages/raytrace.h"

namespace {

// Surface 1 enters the group (th 20 to the exit), members 2 .. 1 + members, then the exit
// surface and the image surface.
struct group_lens {
    test_lens t;
    std::vector<decenter_record> dt;
    int members;
    explicit group_lens(int n) : t(n + 4), dt(n + 4), members(n)
    {
        t[1].grptype = group_kind::nonsequential;
        t[1].grpcode = group_position::enters;
        t[1].th = 20.0;
        for (int i = 2; i <= n + 2; ++i) {
            t[i].grptype = group_kind::nonsequential;
            t[i].grpcode = i == n + 2 ? group_position::leaves : group_position::member;
        }
        t[n + 2].th = 5.0;
    }
    // Member i (1-based) is a plane at (x, y, z) turned by tilts a about x and b about y.
    void place(int i, double x, double y, double z, double a = 0.0, double b = 0.0)
    {
        decenter_record& d = dt[i + 1];
        d = decenter_record{};
        d.dcx = x;
        d.dcy = y;
        d.dcz = z;
        d.dt = 1;
        double c = 0.0;
        d.rotation_kind = static_cast<uint8_t>(rotation_from_tilt_angles(a, b, &c, d.rotation, 1));
        if (d.rotation_kind == 1) {
            d.rotation[0] = 1.0;
            d.rotation[1] = d.rotation[2] = d.rotation[3] = d.rotation[6] = 0.0;
        }
        t[i + 1].decenter = &d;
    }
    void mirror(int i) { t[i + 1].gltyp = medium_kind::mirror; }
    ~group_lens()
    {
        for (auto& s : t.s) s.decenter = nullptr;
    }
};

ray_record unit_ray(const test_lens& t, double x, double y, double k, double l, double m)
{
    const double n = std::sqrt(k * k + l * l + m * m);
    return ray_at(t, x, y, 0.0, k / n, l / n, m / n);
}

}  // namespace

TEST(GroupWalk, GlassCubeAtNormalIncidence)
{
    group_lens g(6);
    // The faces of a cube of side 10 in front of the entry: glass of 1.5 behind the front face.
    g.t.set_index(2, 1.5);
    g.place(1, 0, 0, 0);
    g.place(2, 0, 0, 10);
    g.place(3, 5, 0, 5, 0, 90);
    g.place(4, -5, 0, 5, 0, 90);
    g.place(5, 0, 5, 5, 90, 0);
    g.place(6, 0, -5, 5, 90, 0);
    for (int i = 1; i <= 6; ++i) g.t[i + 1].ap = 5.0;
    ray_record r = ray_at(g.t, 0.5, 1.0, 0.0, 0.0, 0.0, 1.0);
    std::vector<int> hits;
    double path_after_back = 0.0;
    for (int guard = 0; guard < 10 && r.err == 0 && r.sfc < 8; ++guard) {
        trace_to_next_surface(&r, nullptr);
        if (r.in_group == 1 && r.grp_member >= 1) hits.push_back(r.grp_last);
        if (r.in_group == 1 && r.grp_last == 2) path_after_back = r.pth;
    }
    ASSERT_EQ(r.err, 0);
    EXPECT_EQ(hits, (std::vector<int>{1, 2}));
    EXPECT_NEAR(path_after_back, 15.0, 1e-12);
    EXPECT_EQ(r.sfc, 8);
    EXPECT_EQ(r.in_group, 0);
    EXPECT_NEAR(r.pth, 25.0, 1e-12);
    EXPECT_NEAR(r.m, 1.0, 1e-15);
    EXPECT_NEAR(r.x, 0.5, 1e-12);
    EXPECT_NEAR(r.y, 1.0, 1e-12);
}

TEST(GroupWalk, CornerCubeSendsEveryRayBack)
{
    group_lens g(3);
    // Mirrors z = 10, x = 0 and y = 0: rays into the corner region come back antiparallel.
    g.place(1, 0, 0, 10);
    g.place(2, 0, 0, 0, 0, 90);
    g.place(3, 0, 0, 0, 90, 0);
    for (int i = 1; i <= 3; ++i) g.mirror(i);
    struct start {
        double x, y, k, l, m;
    };
    const start starts[] = {
        {3, 1, -0.3, -0.2, 0.9}, {1, 4, -0.05, -0.3, 0.9}, {2, 2, -0.1, -0.15, 1}};
    for (const start& s : starts) {
        ray_record r = unit_ray(g.t, s.x, s.y, s.k, s.l, s.m);
        const double k0 = r.k, l0 = r.l, m0 = r.m;
        std::vector<int> hits;
        for (int guard = 0; guard < 8 && r.err == 0 && hits.size() < 3; ++guard) {
            trace_to_next_surface(&r, nullptr);
            if (r.in_group == 1 && r.err == 0 && r.grp_member >= 1) hits.push_back(r.grp_last);
        }
        ASSERT_EQ(hits.size(), 3u) << s.x << " " << s.y;
        EXPECT_NE(hits[0], hits[1]);
        EXPECT_NE(hits[1], hits[2]);
        EXPECT_NE(hits[0], hits[2]);
        // The direction after the third reflection, out of the last mirror's frame into the
        // group's: antiparallel to the incoming one.
        double k = r.k, l = r.l, m = r.m;
        const decenter_record* d = g.t[hits[2] + 1].decenter;
        if (d->rotation_kind != 0) dt_rotate_point(d, &k, &l, &m);
        EXPECT_NEAR(k, -k0, 1e-12);
        EXPECT_NEAR(l, -l0, 1e-12);
        EXPECT_NEAR(m, -m0, 1e-12);
        // Nothing more is met: the walk ends.
        trace_to_next_surface(&r, nullptr);
        EXPECT_EQ(r.err, msg_ray_misses_surface);
    }
}

TEST(GroupWalk, FacingMirrorsEndTheWalkAfter127Hits)
{
    group_lens g(2);
    // The first mirror lets rays through from the entry side and reflects them from behind.
    g.place(1, 0, 0, 2);
    g.place(2, 0, 0, 5);
    g.mirror(2);
    g.t[2].nsq_act_ord = group_action::reflect;
    g.t[2].nsq_con_ord = group_condition::cosine_not_positive;
    ray_record r = ray_at(g.t, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0);
    int steps = 0;
    while (r.err == 0 && steps < 300) {
        trace_to_next_surface(&r, nullptr);
        ++steps;
    }
    EXPECT_EQ(r.err, msg_ray_group_hits);
    EXPECT_EQ(r.in_group, 0);
    EXPECT_EQ(steps, 1 + 128);
}

TEST(GroupWalk, AbsorbAndPassActions)
{
    {
        group_lens g(1);
        g.place(1, 0, 0, 4);
        g.t[2].nsq_act_ord = group_action::absorb;
        ray_record r = ray_at(g.t, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0);
        for (int i = 0; i < 4 && r.err == 0; ++i) trace_to_next_surface(&r, nullptr);
        EXPECT_EQ(r.err, msg_ray_obstructed);
        EXPECT_NEAR(r.z, 0.0, 1e-12);  // on the absorbing member
    }
    {
        group_lens g(1);
        g.t.set_index(2, 1.5);
        g.place(1, 0, 0, 4);
        g.t[2].nsq_act_ord = group_action::pass;
        ray_record r = unit_ray(g.t, 0.0, 0.0, 0.0, 0.3, 1.0);
        const double l0 = r.l;
        for (int i = 0; i < 4 && r.err == 0 && r.sfc < 3; ++i) trace_to_next_surface(&r, nullptr);
        ASSERT_EQ(r.err, 0);
        EXPECT_EQ(r.sfc, 3);
        EXPECT_NEAR(r.l, l0, 1e-15);  // not refracted into the glass
        EXPECT_NEAR(r.pth, 20.0 / r.m, 1e-9);
    }
}

TEST(GroupWalk, GradientSlabInsideAGroupFocusesLikeTheSequentialOne)
{
    // A Wood lens (n0 1.5, NR1 -0.001, thickness 5) as two plane members of a group: the ray at
    // height 0.01 crosses the axis the closed-form back focal distance behind the back face.
    const double n0 = 1.5, nr1 = -0.001, L = 5.0;
    group_lens g(2);
    g.t.set_index(2, n0);
    test_grin wood(2);
    wood.set(0, nr1);
    g.t[2].grin = &wood.g;
    g.place(1, 0, 0, 0);
    g.place(2, 0, 0, L);
    ray_record r = ray_at(g.t, 0.0, 0.01, 0.0, 0.0, 0.0, 1.0);
    r.mode = trace_mode::path;  // drawn: the path points of the winning member are kept
    grin_path_buffer buffer;
    grin_path_points = &buffer;
    bool back = false;
    for (int guard = 0; guard < 6 && r.err == 0 && !back; ++guard) {
        trace_to_next_surface(&r, nullptr);
        back = r.in_group == 1 && r.grp_member == 2;
    }
    grin_path_points = nullptr;
    g.t[2].grin = nullptr;
    const double w = std::sqrt(-2.0 * nr1 / n0);
    const int points = static_cast<int>(r.dxt);
    EXPECT_GT(points, 20);
    for (int k = 1; k <= points; ++k) {
        EXPECT_GT(buffer.rows[k][2], 0.0) << k;
        EXPECT_LT(buffer.rows[k][2], L) << k;
        EXPECT_NEAR(buffer.rows[k][1], 0.01 * std::cos(w * buffer.rows[k][2]), 1e-8) << k;
    }
    grin_path_release(&buffer);
    ASSERT_EQ(r.err, 0);
    ASSERT_TRUE(back);
    EXPECT_EQ(r.medium_state, propagation_state::finished);
    const double gg = std::sqrt(-2.0 * nr1 / n0);
    const double bfl = 1.0 / (n0 * gg * std::tan(gg * L));
    EXPECT_NEAR((-r.y * r.m / r.l) / bfl, 1.0, 1e-5);
}
