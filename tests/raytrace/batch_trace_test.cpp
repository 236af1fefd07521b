// The batched trace against the single-ray trace, ray by ray: every field the trace writes,
// status and surface of the rays that stop included, on lenses whose plain runs are broken by
// special surfaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "lens_fixture.h"
#include "raytrace/batch_kernel.h"
#include "raytrace/batch_trace.h"
#include "raytrace/ray_start.h"
#include "raytrace/trace_drivers.h"
#include "raytrace/trace_plan.h"
#include "messages/raytrace.h"

namespace {

constexpr double tol = 1e-12;

ray_record explicit_ray(double x, double y, double z, double k, double l, double m)
{
    ray_record r{};
    r.fbx = x;
    r.fby = y;
    r.fbz = z;
    r.fx = k;
    r.fy = l;
    r.ep_y = m;
    r.mode = 8;
    start_ray_explicit(&r);
    return r;
}

// A square grid of starts from the object plane, half-width h, with a common tilt, and a few
// rays along x that run parallel to a plane. Most rays check the apertures.
std::vector<ray_record> starts(double h, int n, double k, double l)
{
    std::vector<ray_record> rays;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            rays.push_back(
                explicit_ray(-h + 2 * h * i / (n - 1), -h + 2 * h * j / (n - 1), 0, k, l, 1));
            rays.back().check_ap = (i + j) % 5 != 0;  // apertures checked for most rays
        }
    for (double y : {0.0, 1.0, 2.0}) rays.push_back(explicit_ray(0, y, 0, 1, 0, 0));
    return rays;
}

void expect_same_ray(const ray_record& a, const ray_record& b, int i)
{
    SCOPED_TRACE(testing::Message() << "ray " << i);
    EXPECT_EQ(a.err, b.err);
    EXPECT_EQ(a.sfc, b.sfc);
    EXPECT_EQ(a.reversed, b.reversed);
    EXPECT_EQ(a.rnl, b.rnl);
    EXPECT_EQ(a.rnr, b.rnr);
    EXPECT_EQ(a.medl, b.medl);
    EXPECT_EQ(a.medr, b.medr);
    const double fa[] = {a.x,    a.y,  a.z,  a.k,  a.l,  a.m,     a.pth, a.cpth, a.step,
                         a.cosi, a.nx, a.ny, a.nz, a.nn, a.gamma, a.dx,  a.dy};
    const double fb[] = {b.x,    b.y,  b.z,  b.k,  b.l,  b.m,     b.pth, b.cpth, b.step,
                         b.cosi, b.nx, b.ny, b.nz, b.nn, b.gamma, b.dx,  b.dy};
    for (int f = 0; f < static_cast<int>(std::size(fa)); ++f)
        EXPECT_NEAR(fa[f], fb[f], tol * std::fmax(1.0, std::fabs(fa[f]))) << "field " << f;
}

// Traces the rays singly and batched (on one thread and on several) and compares them; returns
// the count of each final status of the single-ray trace.
std::map<int, int> compare_traces(const std::vector<ray_record>& rays)
{
    trace_plan_invalidate();
    std::vector<ray_record> single = rays;
    for (ray_record& r : single) trace_ray_from_start(&r, nullptr);
    const std::string native = batch::plain_kernel_isa();
    for (const char* isa : {"generic", "avx2", "avx512"}) {
        if (!batch::use_plain_kernel(isa)) continue;  // not on this processor
        SCOPED_TRACE(isa);
        std::vector<ray_record> batched = rays, parallel = rays;
        trace_rays_from_start(batched.data(), static_cast<int>(batched.size()), nullptr);
        set_trace_thread_count(3);
        trace_rays_from_start_parallel(parallel.data(), static_cast<int>(parallel.size()), nullptr);
        set_trace_thread_count(0);
        for (size_t i = 0; i < rays.size(); ++i) {
            expect_same_ray(single[i], batched[i], static_cast<int>(i));
            expect_same_ray(single[i], parallel[i], static_cast<int>(i));
        }
    }
    batch::use_plain_kernel(native.c_str());
    std::map<int, int> status;
    for (const ray_record& r : single) ++status[r.err];
    return status;
}

// Ten spheres with apertures: the lens of the speed benchmark.
void make_ten_spheres(test_lens& t)
{
    const double cv[11] = {0,      0.02,  -0.015, 0.01,  -0.02, 0.025,
                           -0.005, 0.012, -0.018, 0.008, -0.01};
    const double glass[11] = {1.0, 1.5168, 1.0, 1.62, 1.0, 1.5168, 1.0, 1.7, 1.0, 1.5, 1.0};
    t[0].th = 20;
    for (int i = 1; i <= 10; ++i) {
        t.set_curvature(i, cv[i]);
        t.set_index(i, glass[i]);
        t[i].th = i % 2 == 1 ? 4.0 : 2.0;
        t[i].ap = 8.0;
        t[i].apchk = 1;
    }
    t[10].th = 30;
}

TEST(BatchTrace, TenSpheresAgreeRayByRay)
{
    test_lens t(12);
    make_ten_spheres(t);
    const std::map<int, int> status = compare_traces(starts(12.0, 37, 0.01, -0.02));
    EXPECT_GT(status.at(ray_good), 100);
    EXPECT_GT(status.at(msg_ray_outside_aperture), 100);
    EXPECT_GT(status.at(msg_ray_misses_surface), 0);
}

// Batches of a few rays (the kernel then walks only the vectors that hold them) end as the
// single trace leaves them, for batch sizes on and off the vector widths of every kernel.
TEST(BatchTrace, SmallBatchesAgreeRayByRay)
{
    test_lens t(12);
    make_ten_spheres(t);
    trace_plan_invalidate();
    const std::vector<ray_record> rays = starts(12.0, 21, 0.01, -0.02);
    std::vector<ray_record> single = rays;
    for (ray_record& r : single) trace_ray_from_start(&r, nullptr);
    const std::string native = batch::plain_kernel_isa();
    for (const char* isa : {"generic", "avx2", "avx512"}) {
        if (!batch::use_plain_kernel(isa)) continue;
        SCOPED_TRACE(isa);
        for (const int size : {1, 2, 3, 5, 8, 9, 13, 16, 17, 31, 63}) {
            SCOPED_TRACE(size);
            std::vector<ray_record> batched = rays;
            for (size_t first = 0; first < batched.size(); first += size) {
                const int n = static_cast<int>(std::min<size_t>(size, batched.size() - first));
                trace_rays_from_start(batched.data() + first, n, nullptr);
            }
            for (size_t i = 0; i < rays.size(); ++i)
                expect_same_ray(single[i], batched[i], static_cast<int>(i));
        }
    }
    batch::use_plain_kernel(native.c_str());
}

// Three wavelengths with dispersing glasses and the rays' wavelengths mixed in every block: each
// block follows the plan of its first ray, the others take the single-ray step; the chromatic
// path is kept.
TEST(BatchTrace, MixedWavelengthsAgreeRayByRay)
{
    test_lens t(12);
    make_ten_spheres(t);
    lens.numw = 3;
    for (int i = 1; i <= 10; ++i)
        if (t.index[i][0] != 1.0)
            for (int w = 0; w < 3; ++w) t.index[i][w] += 0.01 * (w == 1 ? 1 : w == 2 ? -1 : 0);
    std::vector<ray_record> rays = starts(12.0, 37, 0.01, -0.02);
    for (size_t i = 0; i < rays.size(); ++i) {
        rays[i].wvn = static_cast<int32_t>(i / 7 % 3);
        const uint8_t check = rays[i].check_ap;
        start_ray_explicit(&rays[i]);  // the start path at the ray's wavelength
        rays[i].check_ap = check;
    }
    const std::map<int, int> status = compare_traces(rays);
    EXPECT_GT(status.at(ray_good), 100);
    EXPECT_GT(status.at(msg_ray_outside_aperture), 100);
    EXPECT_GT(status.at(msg_ray_misses_surface), 0);
}

// A conic singlet whose steep back surface reflects the outer rays totally, a parabolic mirror
// and an image plane; a second variant with the back surface marked as reflecting totally.
void make_conic_mirror(test_lens& t, bool tir_marked)
{
    t[0].th = 10;
    t.set_curvature(1, 1.0 / 30, -0.7);
    t.set_index(1, 1.75);
    t[1].th = 6;
    t[1].ap = 14;
    t[1].apchk = 1;
    t.set_curvature(2, -1.0 / 12);
    t[2].th = 25;
    t[2].tir = tir_marked ? 1 : 0;
    t.set_curvature(3, -1.0 / 60, -1.0);
    t[3].gltyp = 4;  // mirror
    t[3].th = -20;
}

TEST(BatchTrace, ConicAndMirrorAgreeRayByRay)
{
    test_lens t(5);
    make_conic_mirror(t, false);
    const std::map<int, int> status = compare_traces(starts(18.0, 41, 0.0, 0.03));
    EXPECT_GT(status.at(ray_good), 100);
    EXPECT_GT(status.at(msg_ray_total_reflection), 10);
    EXPECT_GT(status.at(msg_ray_outside_aperture), 10);
    EXPECT_GT(status.at(msg_ray_misses_surface), 0);
}

TEST(BatchTrace, SurfaceExpectingTotalReflectionAgreesRayByRay)
{
    test_lens t(5);
    make_conic_mirror(t, true);
    lens.xarm = 1;  // conic points beyond the mid-plane are refused
    std::map<int, int> status = compare_traces(starts(13.0, 41, 0.0, 0.03));
    EXPECT_GT(status[ray_good] + status[msg_ray_misses_surface], 10);
    EXPECT_GT(status.at(msg_ray_not_reflected), 10);
}

// A sphere met at its other intersection (the far side, beyond its mid-plane) and a hyperboloid:
// with far points refused the rays stop there as in the single-ray trace, without they go on.
TEST(BatchTrace, FarPointsOfCurvedSurfacesAreRefusedAsInTheSingleTrace)
{
    for (const uint8_t refuse : {0, 1}) {
        SCOPED_TRACE(refuse ? "far points refused" : "far points taken");
        test_lens t(5);
        t[0].th = 10;
        t.set_curvature(1, 0.1);  // radius 10: the far side lies 20 behind the vertex
        t.set_index(1, 1.5);
        t[1].asi = 1;
        t[1].ap = 12;
        t[1].th = 30;
        t.set_curvature(2, 0.05, -3.0);  // a hyperboloid
        t[2].ap = 15;
        t[2].th = 20;
        lens.xarm = refuse;
        std::map<int, int> status = compare_traces(starts(6.0, 25, 0.0, 0.01));
        if (refuse) {
            EXPECT_GT(status[msg_ray_misses_surface], 100);
        } else {
            EXPECT_GT(status[ray_good], 100);
        }
    }
}

// The special data of make_asphere_and_decentre, held by the test.
struct asphere_and_decentre {
    double coefficients[3] = {0, 0, 4e-6};
    asphere_record asphere{};
    decenter_record dt{};
};

// A plane window, spheres, an asphere on surface 4, spheres, a decentred sphere on surface 7,
// spheres and the image: the special surfaces break the plain runs.
void make_asphere_and_decentre(test_lens& t, asphere_and_decentre& special)
{
    t[0].th = 15;
    t.set_curvature(1, 0.0);
    t.set_index(1, 1.5);
    t[1].th = 3;
    const double cv[] = {0, 0, 0.03, -0.02, 0.025, -0.01, 0.02, -0.03, 0.015, -0.02};
    for (int i = 2; i <= 9; ++i) {
        t.set_curvature(i, cv[i]);
        t.set_index(i, i % 2 == 0 ? 1.6 : 1.0);
        t[i].th = i % 2 == 0 ? 4 : 2;
        t[i].ap = 10;
        t[i].apchk = 1;
    }
    t[9].th = 40;
    special.asphere.asp = 1;
    special.asphere.working_count = 3;
    special.asphere.working = special.coefficients;
    t[4].asphere = &special.asphere;
    t[4].srftyp = 5;
    special.dt.dcy = 0.4;
    special.dt.dcx = -0.2;
    special.dt.dt = 1;
    special.dt.rotation[0] = special.dt.rotation[4] = special.dt.rotation[8] = 1;
    t[7].decenter = &special.dt;
}

TEST(BatchTrace, AsphereAndDecentreBetweenPlainRunsAgreeRayByRay)
{
    test_lens t(11);
    asphere_and_decentre special;
    make_asphere_and_decentre(t, special);

    trace_plan_invalidate();
    const trace_plan& plan = current_trace_plan(0);
    EXPECT_EQ(plan.plain[3], 1);
    EXPECT_EQ(plan.plain[4], 0);  // the asphere
    EXPECT_EQ(plan.plain[7], 0);  // the decentred surface
    EXPECT_EQ(plan.run_end[1], 3);
    EXPECT_EQ(plan.run_end[5], 6);
    EXPECT_EQ(plan.run_end[8], 10);

    const std::map<int, int> status = compare_traces(starts(11.0, 33, 0.01, 0.02));
    EXPECT_GT(status.at(ray_good), 100);
    EXPECT_GT(status.at(msg_ray_outside_aperture), 10);
    EXPECT_GT(status.at(msg_ray_misses_surface), 0);  // the rays along x, parallel to the window
    t[4].asphere = nullptr;
    t[7].decenter = nullptr;
}

// The pupil road: rays of a grid of pupil points from one object point, started and traced in
// the kernel's columns, against each ray started and traced alone. A ray handed on in the
// columns must hold what its record would; one handed on in its record must be that record.
struct pupil_case {
    double object_distance, beam, field;  // beam: marginal height on surface 1
    uint8_t mode;
    bool road;               // the rays take the paraxial-plane start, which the columns carry
    bool mapped = false;     // pupil points mapped through the reference ray's pupil bounds
    bool chromatic = false;  // three wavelengths, a dispersing object space: chromatic paths
};

// The count of each final status of the rays, and how many were handed on in the columns.
struct pupil_result {
    std::map<int, int> status;
    int in_columns = 0;
};

pupil_result compare_pupil_trace(const pupil_case& c, double reach)
{
    surfaces[0].th = c.object_distance;
    lens.obh = c.field;
    lens.ebr = lens.marginal_height_1 = c.beam;
    lens.chief_height_1 = 1.5;
    lens.plain_lens = 1;
    lens.apck = 1;
    reference_ray = ray_record{};
    reference_ray.fx = 0.01;
    reference_ray.fy = -0.02;
    // Rows of x low, x high, y low, y high (and one unused) per wavelength.
    static double bounds[15] = {-0.8, 0.9, -0.7, 1.0, 0, -0.9, 0.8, -1.0, 0.6, 0, -1, 1, -1, 1, 0};
    lens.raim = c.mapped ? aim_mode::pupil_bounds : 0;
    reference_ray.pupil_bounds = c.mapped ? bounds : nullptr;
    lens.numw = c.chromatic ? 3 : 1;
    const double object_index[3] = {1.0, c.chromatic ? 1.002 : 1.0, c.chromatic ? 0.999 : 1.0};
    for (int w = 0; w < 3; ++w) surfaces[0].rn[w] = object_index[w];
    trace_plan_invalidate();
    ray_record start{};
    start.fby = 0.7;
    start.fbx = -0.3;
    start.mode = c.mode;
    // A square of pupil points reaching `reach` of the beam, past its edge, in x and y.
    std::vector<double> fx, fy;
    const int n = 37;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            fx.push_back(reach * (-1.0 + 2.0 * j / (n - 1)));
            fy.push_back(reach * (-1.0 + 2.0 * i / (n - 1)));
        }
    const int count = static_cast<int>(fx.size());
    std::vector<ray_record> single(static_cast<size_t>(count), start);
    for (int i = 0; i < count; ++i) {
        single[i].fx = fx[i];
        single[i].fy = fy[i];
        start_ray_at_object(&single[i], nullptr);
        trace_ray_from_start(&single[i], nullptr);
    }
    pupil_result result;
    for (const ray_record& r : single) ++result.status[r.err];
    const pupil_block_fn make = [&](int index, int m) {
        return pupil_block{&start, fx.data() + index, fy.data() + index, 1, m};
    };
    for (const int threads : {1, 3}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        std::vector<int> handed(static_cast<size_t>(count), 0);
        int columns = 0;
        const traced_block_fn done = [&](const traced_block& t) {
            for (int i = 0; i < t.count; ++i) {
                const ray_record& alone = single[static_cast<size_t>(t.index + i)];
                ++handed[static_cast<size_t>(t.index + i)];
                if (!t.in_columns(i)) {
                    EXPECT_EQ(std::memcmp(&t.records[i], &alone, sizeof(ray_record)), 0)
                        << "ray " << t.index + i;
                    continue;
                }
                __atomic_add_fetch(&columns, 1, __ATOMIC_RELAXED);
                // The record the columns stand for: the start's, with what the trace wrote.
                ray_record r = alone;
                const batch::ray_columns& b = t.b;
                r.x = b.x[i], r.y = b.y[i], r.z = b.z[i];
                r.k = b.k[i], r.l = b.l[i], r.m = b.m[i];
                r.pth = b.pth[i], r.cpth = b.cpth[i], r.step = b.step[i], r.cosi = b.cosi[i];
                r.nx = b.nx[i], r.ny = b.ny[i], r.nz = b.nz[i], r.nn = b.nn[i];
                r.gamma = b.gamma[i];
                r.reversed = b.rsign[i] < 0;
                r.sfc = static_cast<int32_t>(b.sfc[i]);
                r.err = lane_error(b.err[i]);
                expect_same_ray(alone, r, t.index + i);
                ray_record made;
                lane_record(t, i, made);
                EXPECT_EQ(std::memcmp(&made, &alone, sizeof(ray_record)), 0)
                    << "ray " << t.index + i;
                EXPECT_EQ(alone.wgt, 1.0);
                EXPECT_EQ(alone.eff, 1.0);
                if (alone.err == 0) {
                    EXPECT_EQ(alone.rnl, t.image_medium);
                }
            }
        };
        set_trace_thread_count(threads);
        trace_pupil_blocks(count, nullptr, make, done);
        set_trace_thread_count(0);
        for (int i = 0; i < count; ++i) EXPECT_EQ(handed[static_cast<size_t>(i)], 1) << "ray " << i;
        result.in_columns = columns;
    }
    return result;
}

TEST(BatchTracePupilRoad, RaysStartedAndCarriedInColumnsAgreeWithTheSingleTrace)
{
    test_lens t(12);
    make_ten_spheres(t);
    const pupil_case cases[] = {
        {200, 9, 20, trace_mode::spot, true},
        {1e10, 9, -1.7e8, trace_mode::relative, true},  // one degree
        {20, 9, 5, trace_mode::spot, false},  // the beam aims on the entrance-pupil sphere
        {200, 9, 20, trace_mode::reference, false},
        {200, 9, 20, trace_mode::spot, true, true, false},
        {200, 9, 20, trace_mode::spot, true, false, true},
    };
    for (const pupil_case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "object at " << c.object_distance << ", mode " << +c.mode);
        pupil_result r = compare_pupil_trace(c, 1.2);
        EXPECT_GT(r.status[ray_good], 300);
        if (c.road) {
            EXPECT_GT(r.status[msg_ray_outside_aperture], 50);
            EXPECT_GT(r.in_columns, 1000);
        } else {
            EXPECT_EQ(r.in_columns, 0);
        }
    }
}

// Rays that miss, are totally reflected or vignetted in the columns, and rays that take the
// single-ray step at an asphere and a decentred surface and come back to the kernel after it.
TEST(BatchTracePupilRoad, StoppedRaysAndSpecialSurfacesAgreeWithTheSingleTrace)
{
    {
        SCOPED_TRACE("conic and mirror");
        test_lens t(5);
        make_conic_mirror(t, false);
        pupil_result r = compare_pupil_trace({300, 25, 30, trace_mode::spot, true}, 1.0);
        EXPECT_GT(r.status[ray_good], 50);
        EXPECT_GT(r.status[msg_ray_total_reflection], 10);
        EXPECT_GT(r.status[msg_ray_outside_aperture], 10);
        EXPECT_GT(r.in_columns, 1000);
    }
    {
        SCOPED_TRACE("asphere and decentre");
        test_lens t(11);
        asphere_and_decentre special;
        make_asphere_and_decentre(t, special);
        pupil_result r = compare_pupil_trace({150, 12, 15, trace_mode::spot, true}, 1.1);
        EXPECT_GT(r.status[ray_good], 300);
        EXPECT_GT(r.status[msg_ray_outside_aperture], 50);
        EXPECT_GT(r.in_columns, 50);  // the rays stopped before the asphere
        t[4].asphere = nullptr;
        t[7].decenter = nullptr;
    }
}

// The plan's constants of a plain step against the surface data: a stale plan would trace the
// old lens.
TEST(BatchTrace, PlanFollowsTheLensAfterInvalidation)
{
    test_lens t(4);
    t[0].th = 10;
    t.set_curvature(1, 0.05);
    t.set_index(1, 1.5);
    t[1].th = 5;
    t[1].ap = 4;
    t[1].apchk = 1;
    trace_plan_invalidate();
    const trace_plan& a = current_trace_plan(0);
    EXPECT_EQ(a.steps[1].shape, batch::shape_sphere);
    EXPECT_EQ(a.steps[1].turn, batch::turn_refract);
    EXPECT_DOUBLE_EQ(a.steps[1].mu, 1.0 / 1.5);
    EXPECT_DOUBLE_EQ(a.steps[1].ap2, 16.0 * 1.000001 * 1.000001);
    EXPECT_EQ(a.steps[2].shift, 5.0);
    t.set_curvature(1, 0.05, -1.0);
    trace_plan_invalidate();
    const trace_plan& b = current_trace_plan(0);
    EXPECT_EQ(b.steps[1].shape, batch::shape_conic);
    EXPECT_DOUBLE_EQ(b.steps[1].kc, -0.05);
}

}  // namespace
