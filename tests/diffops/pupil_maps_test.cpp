// Interferogram data of a ray-set field point met by its rays: on the entrance pupil (EI) and
// on the exit pupil (XI), one ray at a time and by the batched pupil trace, and a filter that
// makes the amplitudes of a diffraction cache row vary.
//
// Independent: the F/5 paraboloid (R 1000, beam radius 50, stop on the mirror) focuses every
// ray with the same path, so a traced ray's path differs from the undisturbed reference ray's by
// the data's wavefront alone, W = 0.1 (6 rho^4 - 6 rho^2 + 1) waves at its pupil point: at
// rho^2 = 1/2, W = -0.05, and at the centre 0.1, so that ray is 0.15 waves short of the
// pupil-centre ray; measured on the reference sphere, as the optical path difference is, the
// small turn the data's slopes give a ray adds nothing to first order. On the exit pupil the
// ray of pupil radius rho crosses the reference sphere's vertex plane at
// rho / (1 - rho^2 50^2 / 10^6): it leaves the mirror at sag h^2 / 2000 towards the focus 500
// away.
#include "tests/diffops/diffops_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "lens/interferogram_file.h"
#include "lens/special_data.h"
#include "optim/ei_data.h"
#include "raytrace/batch_trace.h"
#include "raytrace/evaluation/aiming.h"
#include "raytrace/ray_record.h"
#include "raytrace/ray_start.h"
#include "raytrace/trace_drivers.h"
#include "tests/support/test_dir.h"

namespace {

constexpr double wave = 0.58756e-3;  // lens units (mm) per wave

double spherical(double rho2) { return 0.1 * (6 * rho2 * rho2 - 6 * rho2 + 1); }

class PupilMapTest : public DiffopsTest {
protected:
    std::filesystem::path dir;
    void SetUp() override
    {
        DiffopsTest::SetUp();
        dir = make_temp_dir("vk_pupil_maps");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override
    {
        if (field_point_table && fptmax > 0) {
            field_point_record_free(field_point_table[0].ei_record);
            field_point_record_free(field_point_table[0].xi_record);
        }
        current_rayset_field_point = -1;
        std::filesystem::remove_all(dir);
        DiffopsTest::TearDown();
    }
    // Data file text on field point 1 of the paraboloid, at the entrance or the exit, laid
    // over the beam radius 50; then the reference ray of that field point.
    void field_point_data(const char* text, bool exit)
    {
        paraboloid();
        spot_sets(1, 17.0);
        const std::filesystem::path file = dir / "data.int";
        std::ofstream(file) << text;
        ei_data_record* r = ei_record_new();
        ASSERT_NE(r, nullptr);
        (exit ? field_point_table[0].xi_record : field_point_table[0].ei_record) = r;
        ASSERT_EQ(read_interferogram_into(file.c_str(), *r, 50.0), 0);
        trr_fds = 1;
        trr_fpt = 1;
        trr_fbx = trr_fby = trr_fbz = trr_fxrf = trr_fyrf = 0.0;
        ASSERT_EQ(retrace_stored_ray(), 0);
    }
    // A ray of the field point at pupil point (0, fy), traced alone and evaluated against the
    // reference ray: opd is the path it lacks against the reference sphere (lens units), so
    // the wavefront it carries is -opd.
    static ray_record single(double fy)
    {
        ray_record r{};
        r.fy = fy;
        r.mode = trace_mode::spot;
        trace_ray_to_image(&r);
        return r;
    }
};

const char* const spherical_data =
    "Primary spherical\nZFR 9 WFR WVL 0.58756 SSZ 1\n"
    "0 0 0 0 0 0 0 0 0.1\n";

TEST_F(PupilMapTest, TheRayAtHalfTheAreaIsAFifthOfAWaveShortOfTheCentre)
{
    for (const bool exit : {false, true}) {
        SCOPED_TRACE(exit ? "XI" : "EI");
        field_point_data(spherical_data, exit);
        EXPECT_EQ(exit ? reference_ray.xp_map : reference_ray.ep_map, 1);
        const double rho = std::sqrt(0.5);
        const ray_record centre = single(0.0), half = single(rho);
        ASSERT_EQ(centre.err, 0);
        ASSERT_EQ(half.err, 0);
        // On the exit pupil the data see the ray further out.
        const double q = exit ? rho / (1 - 0.5 * 2500.0 / 1e6) : rho;
        const double w = -(half.opd - centre.opd) / wave;
        EXPECT_NEAR(w, spherical(q * q) - spherical(0.0), 1e-6);
        if (!exit) {
            EXPECT_NEAR(w, -0.15, 1e-6);
        }
        // The reference ray itself passes the data by: the centre ray carries W(0) = 0.1.
        EXPECT_NEAR(-centre.opd / wave, 0.1, 1e-6);
        field_point_record_free(exit ? field_point_table[0].xi_record
                                     : field_point_table[0].ei_record);
    }
}

TEST_F(PupilMapTest, TheBatchedPupilTraceMeetsTheDataAsTheSingleRayDoes)
{
    for (const bool exit : {false, true}) {
        SCOPED_TRACE(exit ? "XI" : "EI");
        field_point_data(spherical_data, exit);
        // Points of a ring and a diameter, more than one block of lanes.
        std::vector<double> fx, fy;
        for (int i = 0; i < 3 * batch::lanes + 3; ++i) {
            const double a = 0.37 * i, r = std::sqrt((i % 11) / 10.0);
            fx.push_back(r * std::cos(a));
            fy.push_back(r * std::sin(a));
        }
        ray_record start{};
        start.mode = trace_mode::spot;
        std::vector<ray_record> batched(fx.size());
        const int count = static_cast<int>(fx.size());
        trace_pupil_blocks(
            count, nullptr,
            [&](int index, int n) {
                return pupil_block{&start, fx.data() + index, fy.data() + index, 1, n};
            },
            [&](const traced_block& t) {
                for (int i = 0; i < t.count; ++i) lane_record(t, i, batched[t.index + i]);
            });
        for (int i = 0; i < count; ++i) {
            ray_record r{};
            r.fx = fx[i];
            r.fy = fy[i];
            r.mode = trace_mode::spot;
            start_ray_at_object(&r, nullptr);
            trace_ray_from_start(&r, nullptr);
            const ray_record& b = batched[i];
            SCOPED_TRACE(i);
            ASSERT_EQ(b.err, r.err);
            EXPECT_NEAR(b.x, r.x, 1e-12);
            EXPECT_NEAR(b.y, r.y, 1e-12);
            EXPECT_NEAR(b.k, r.k, 1e-12);
            EXPECT_NEAR(b.l, r.l, 1e-12);
            EXPECT_NEAR(b.m, r.m, 1e-12);
            EXPECT_NEAR(b.pth, r.pth, 1e-12);
            EXPECT_NEAR(b.wgt, r.wgt, 1e-12);
        }
        // and the data acted: the path differences are the wavefront's
        const double rho2 = fx[5] * fx[5] + fy[5] * fy[5];
        EXPECT_GT(std::fabs(batched[5].pth - batched[0].pth), 1e-3 * wave);
        if (!exit) {
            EXPECT_NEAR((batched[5].pth - batched[0].pth) / wave, spherical(rho2) - spherical(0.0),
                        1e-6);
        }
        field_point_record_free(exit ? field_point_table[0].xi_record
                                     : field_point_table[0].ei_record);
    }
}

TEST_F(PupilMapTest, AFilterScalesTheWeightAndMakesTheRowsAmplitudesVary)
{
    // Samples of 1 per 2 units: a transmission of 0.5 over the whole pupil.
    for (const bool exit : {false, true}) {
        SCOPED_TRACE(exit ? "XI" : "EI");
        field_point_data("Half\nGRD 2 2 FIL WVL 0.58756 SSZ 2\n1 1\n1 1\n", exit);
        EXPECT_EQ(exit ? reference_ray.xp_map : reference_ray.ep_map, 2);
        const ray_record r = single(0.6);
        ASSERT_EQ(r.err, 0);
        EXPECT_DOUBLE_EQ(r.wgt, 0.5);
        // The diffraction row of the spot set takes the byte for its reference ray.
        value(3);
        const ray_record& q = diffraction_cache_table[0].ref_ray;
        EXPECT_EQ(exit ? q.xp_map : q.ep_map, 2);
        EXPECT_EQ(q.medium_entry, 0);
        field_point_record_free(exit ? field_point_table[0].xi_record
                                     : field_point_table[0].ei_record);
    }
}

}  // namespace
