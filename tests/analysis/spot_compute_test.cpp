// The spot diagram of lenses whose rays can be followed by hand: spot size and wavefront
// against an exact trace of the same grid done independently, the grid counts, the options
// and the failures of the trace.
#include "tests/analysis/spot_fixture.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "analysis/spot_compute.h"
#include "analysis/spot_sums.h"
#include "analysis/spot_trace.h"
#include "lens/condition_records.h"
#include "raytrace/batch_trace.h"
#include "raytrace/evaluation/aiming.h"
#include "raytrace/ray_record.h"
#include "runtime/flags.h"

namespace {

void expect_relative(double got, double expected, double tolerance, const char* what)
{
    EXPECT_NEAR(got, expected, std::fabs(expected) * tolerance) << what;
}

}  // namespace

// The reference numbers come from an exact trace of the same 17.03-division grid written
// apart from the program: rays reflected at the sphere (or refracted through the singlet)
// onto the paraxial image plane, path differences taken on the sphere about the reference
// image point through the exit pupil.
TEST_F(SpotTest, MirrorSpotAndWavefrontOnTheReferenceSphere)
{
    mirror();
    ASSERT_EQ(run1("spd"), 0) << message_buffer_text();
    EXPECT_TRUE(flag_test(flag::spot_diagram_valid));
    EXPECT_NEAR(std::fabs(reference_ray.ref_radius), 500.0, 1e-9);
    EXPECT_EQ(spot.symmetric, 1);
    EXPECT_EQ(spot.ray_count, 116);
    expect_relative(rms_radius(), 0.0323975, 1e-6, "rms radius");
    expect_relative(spot.opd_rms, 0.830226, 1e-6, "rms wavefront");
    expect_relative(spot.opd_peak_to_valley, 2.652539, 1e-6, "peak to valley");
    // A symmetric spot has no x centroid; every ray reached the image.
    EXPECT_EQ(spot.moments.mean_x, 0.0);
    EXPECT_NEAR(100.0 * spot.moments.energy / spot.grid_weight_sum, 100.0, 1e-12);
}

TEST_F(SpotTest, PlaneReferenceGivesTheOtherWavefront)
{
    mirror();
    ASSERT_EQ(run({"wrsp_infinite on", "spd"}), 0) << message_buffer_text();
    expect_relative(spot.opd_rms, 0.832230, 1e-6, "rms wavefront about a plane reference");
}

TEST_F(SpotTest, SingletSpotAndWavefront)
{
    bk7_singlet();
    ASSERT_EQ(run1("spd"), 0) << message_buffer_text();
    EXPECT_NEAR(std::fabs(reference_ray.ref_radius), 50.948906, 1e-5);
    expect_relative(rms_radius(), 0.0419612, 1e-6, "rms radius");
    expect_relative(spot.opd_rms, 1.080873, 1e-6, "rms wavefront");
    expect_relative(spot.opd_peak_to_valley, 3.454431, 1e-6, "peak to valley");
}

TEST_F(SpotTest, GridCountsOfTheDivisions)
{
    mirror();
    const struct {
        const char* line;
        int traced;
        const char* reported;
    } cases[] = {
        {"spd 0 0 17", 108, " 216"},
        {"spd", 116, " 232"},
        {"spd 0 0 0", 116, " 232"},  // 0 takes the set-up's divisions
    };
    for (const auto& c : cases) {
        entry_lines().clear();
        ASSERT_EQ(run1(c.line), 0) << c.line << ": " << message_buffer_text();
        EXPECT_EQ(spot.ray_count, c.traced) << c.line;
        EXPECT_EQ(spot.rays_per_wavelength[0], c.traced) << c.line;
        EXPECT_NE(all_lines().find(c.reported), std::string::npos) << c.line << all_lines();
    }
}

TEST_F(SpotTest, RaysAreStoredWavelengthAfterWavelengthInGridOrder)
{
    ASSERT_EQ(
        run({"wv 0.58756 0.48613 0.65627", "ebr 50", "nxt", "rd -1000", "rfl", "py 0", "nxt"}), 0)
        << message_buffer_text();
    ASSERT_EQ(run1("spd 1 0 17"), 0) << message_buffer_text();
    EXPECT_EQ(spot.polychromatic, 1);
    ASSERT_EQ(spot.ray_count, 3 * 108);
    for (int i = 0; i < spot.ray_count; ++i) {
        EXPECT_EQ(spot.rays[i].wavelength, i / 108) << i;
        if (i % 108 == 0) continue;
        const spot_ray_record &a = spot.rays[i - 1], &b = spot.rays[i];
        EXPECT_TRUE(b.grid_y > a.grid_y || (b.grid_y == a.grid_y && b.grid_x > a.grid_x)) << i;
    }
    // A mirror has no colour: the three blocks hold the same spot.
    EXPECT_EQ(spot.rays[5].y, spot.rays[108 + 5].y);
    EXPECT_EQ(spot.rays[5].opd, spot.rays[216 + 5].opd);
}

TEST_F(SpotTest, TraceFailures)
{
    // An aperture smaller than the first ring of grid points stops every ray but the
    // reference ray at the centre.
    ASSERT_EQ(run({"wv 0.58756", "ebr 50", "nxt", "rd -1000", "rfl", "ap chk 0.5", "py 0", "nxt"}),
              0)
        << message_buffer_text();
    EXPECT_NE(run1("spd"), 0);
    EXPECT_FALSE(flag_test(flag::spot_diagram_valid));
    ASSERT_EQ(entry_errors().size(), 1u);
    EXPECT_NE(entry_errors()[0].find("FBY 0, FBX 0, FBZ 0"), std::string::npos)
        << entry_errors()[0];
    EXPECT_EQ(spot.ray_count, 0);
}

// Below one division no grid point lies in the pupil, and near 0 the grid step (the pupil
// radius over the divisions, in grid units) leaves the integers: 1e-300 divisions made it
// undefined. Such counts are refused by the range, by the command and by the set-up alike.
TEST_F(SpotTest, DivisionsOutsideTheirRangeAreRefused)
{
    mirror();
    ASSERT_EQ(run1("spd"), 0);
    for (const char* line :
         {"spd 0 0 -3", "spd 0 0 2049", "spd 1 0 1e-300", "spd 0 0 0.5", "spd 0 0 0.999"}) {
        entry_errors().clear();
        EXPECT_NE(run1(line), 0) << line;
        ASSERT_EQ(entry_errors().size(), 1u) << line;
        EXPECT_NE(entry_errors()[0].find("between 1 and 2048"), std::string::npos)
            << entry_errors()[0];
        EXPECT_FALSE(flag_test(flag::spot_diagram_valid)) << line;
    }
    for (const char* line : {"sdad 1e-300", "sdad 0.5", "sdad 2049"}) {
        entry_errors().clear();
        EXPECT_NE(run1(line), 0) << line;
        EXPECT_EQ(lens.spot_setup_record->sdad, 17.03) << line;
    }
    // two divisions hold the four grid points at half the pupil radius
    ASSERT_EQ(run1("spd 0 0 2"), 0) << message_buffer_text();
    EXPECT_EQ(spot.rays_per_wavelength[0], 2);  // the mirrored half of the symmetric pupil
}

TEST_F(SpotTest, ZeroApodisationWidthsAreRefused)
{
    mirror();
    entry_errors().clear();
    EXPECT_NE(run1("spd 0 1 0 1 0 0"), 0);
    ASSERT_EQ(entry_errors().size(), 1u);
    EXPECT_NE(entry_errors()[0].find("zero width"), std::string::npos) << entry_errors()[0];
    EXPECT_FALSE(flag_test(flag::spot_diagram_valid));
}

TEST_F(SpotTest, GaussianApodisationWeightsTheRays)
{
    mirror();
    // Widths 25 in the entrance pupil of radius 50: half the pupil radius, so a ray at
    // fractional (fx, fy) has amplitude exp(-(fx^2 + fy^2) / 0.25).
    ASSERT_EQ(run1("spd 0 1 17 1 25 25"), 0) << message_buffer_text();
    EXPECT_EQ(spot.apodise, 1);
    EXPECT_DOUBLE_EQ(spot.gauss_x2, 0.25);
    for (int i = 0; i < spot.ray_count; i += 17) {
        const spot_ray_record& r = spot.rays[i];
        const double fx = r.grid_x / 16200.0, fy = r.grid_y / 16200.0;
        EXPECT_NEAR(r.amplitude, std::exp(-(fx * fx + fy * fy) / 0.25), 1e-14) << i;
    }
}

TEST_F(SpotTest, AFullTableKeepsTheRaysThatFitted)
{
    // 24 wavelengths of the finest grid need more rays than the table can ever hold (above
    // 2^32 bytes), so it cannot grow and keeps its 10000 rays.
    std::string line = "wv";
    for (int w = 0; w < 24; ++w) line += " " + std::to_string(0.45 + 0.01 * w);
    ASSERT_EQ(run({line.c_str(), "ebr 50", "nxt", "rd -1000", "rfl", "py 0", "nxt"}), 0)
        << message_buffer_text();
    ASSERT_EQ(lens.numw, 24);
    entry_errors().clear();
    EXPECT_NE(run1("spd 1 0 2048"), 0);
    ASSERT_EQ(entry_errors().size(), 1u);
    EXPECT_NE(entry_errors()[0].find("table is full"), std::string::npos) << entry_errors()[0];
    EXPECT_EQ(spot.capacity, 10000);
    EXPECT_EQ(spot.ray_count, 10000);
    EXPECT_EQ(spot.rays[9999].wavelength, 0);
    EXPECT_FALSE(flag_test(flag::spot_diagram_valid));
    // The grid extent is that of the rays kept, not of the grid's points: in the half pupil,
    // and in the whole pupil (a field point off the meridional plane), where the grid points
    // after the last ray kept reach further across the pupil than the rays before them.
    auto extent_is_that_of_the_rays = [](const char* pupil) {
        int gxmin = 1 << 30, gxmax = -gxmin, gymin = gxmin, gymax = -gxmin;
        for (int i = 0; i < spot.ray_count; ++i) {
            gxmin = std::min(gxmin, spot.rays[i].grid_x);
            gxmax = std::max(gxmax, spot.rays[i].grid_x);
            gymin = std::min(gymin, spot.rays[i].grid_y);
            gymax = std::max(gymax, spot.rays[i].grid_y);
        }
        ASSERT_FALSE(spot_trace_sums().empty()) << pupil;
        const spot_extent& e = spot_trace_sums()[0].extent;
        EXPECT_EQ(e.gxmin, gxmin) << pupil;
        EXPECT_EQ(e.gxmax, gxmax) << pupil;
        EXPECT_EQ(e.gymin, gymin) << pupil;
        EXPECT_EQ(e.gymax, gymax) << pupil;
    };
    extent_is_that_of_the_rays("half pupil");
    trr_fbx = 0.3;
    flag_clear(flag::reference_ray_valid);
    EXPECT_NE(run1("spd 1 0 2048"), 0);
    EXPECT_EQ(spot.symmetric, 0);
    EXPECT_EQ(spot.ray_count, 10000);
    extent_is_that_of_the_rays("whole pupil");
    trr_fbx = 0.0;
}

TEST_F(SpotTest, RaysOutsideTheReferenceSphereFailTheSpot)
{
    // The image 10 from the mirror: the reference sphere about the image point through the
    // mirror vertex has radius 10, and the outer rays (about 49 from the axis) pass beside it.
    ASSERT_EQ(run({"wv 0.58756", "ebr 50", "nxt", "rd -1000", "rfl", "th -10", "nxt"}), 0)
        << message_buffer_text();
    entry_errors().clear();
    EXPECT_NE(run1("spd"), 0);
    EXPECT_EQ(spot.sphere_missed, 1);
    ASSERT_EQ(entry_errors().size(), 1u);
    EXPECT_NE(entry_errors()[0].find("reference sphere"), std::string::npos) << entry_errors()[0];
    EXPECT_FALSE(flag_test(flag::spot_diagram_valid));
    // With the plane reference there is no sphere to miss.
    ASSERT_EQ(run({"wrsp_infinite on", "spd"}), 0) << message_buffer_text();
    EXPECT_EQ(spot.sphere_missed, 0);
}

TEST_F(SpotTest, TheSpotDoesNotDependOnTheThreadCount)
{
    // The lens as it is, and with an aperture on its last surface that stops the rays of one
    // side of the pupil's rim: the blocks that lose rays are moved together in the table and
    // their sums added in order.
    struct lens_case {
        const char* aperture;
        int fewest_rays, most_rays;
    };
    for (const lens_case& c :
         {lens_case{"", 10000, 1 << 30}, lens_case{"ap chk 4.4", 5000, 11000}}) {
        lens_new();
        std::vector<const char*> lines = {"wv 0.58756 0.48613 0.65627",
                                          "ebr 5",
                                          "nxt",
                                          "rd 50",
                                          "th 5",
                                          "gla N-BK7",
                                          "ast",
                                          "nxt",
                                          "rd -50"};
        if (*c.aperture) lines.push_back(c.aperture);
        for (const char* line : {"py 0", "nxt", "ang 5"}) lines.push_back(line);
        ASSERT_EQ(run(lines), 0) << message_buffer_text();
        // A field point off the meridional plane: the whole pupil is traced.
        trr_fby = 0.5;
        trr_fbx = 0.3;
        flag_clear(flag::reference_ray_valid);
        // 71 divisions: about 11700 rays, whose sums are formed in several pieces.
        std::vector<spot_ray_record> first;
        spot_moments moments{};
        spot_wavelength_sums sums[3]{};
        double wavefront[2] = {};  // RMS and peak to valley, summed in pieces as well
        // the Airy radius and cut-offs from the ends of the pupil's axes, traced beside the sums
        double axes[3][3] = {};
        const auto axes_now = [&](double out[3][3]) {
            for (int w = 0; w < 3; ++w) {
                out[w][0] = spot.airy_radius[w];
                out[w][1] = spot.cutoff_x[w];
                out[w][2] = spot.cutoff_y[w];
            }
        };
        for (int threads : {1, 3, 8, 15}) {
            set_trace_thread_count(threads);
            ASSERT_EQ(run1("spd 1 0 71"), 0) << message_buffer_text();
            ASSERT_EQ(spot.symmetric, 0);
            ASSERT_GT(spot.ray_count, c.fewest_rays) << c.aperture;
            ASSERT_LT(spot.ray_count, c.most_rays) << c.aperture;
            if (first.empty()) {
                first.assign(spot.rays, spot.rays + spot.ray_count);
                moments = spot.moments;
                std::copy(spot.wavelength_sums, spot.wavelength_sums + 3, sums);
                wavefront[0] = spot.opd_rms;
                wavefront[1] = spot.opd_peak_to_valley;
                axes_now(axes);
                ASSERT_GT(axes[0][0], 0.0);
                continue;
            }
            ASSERT_EQ(spot.ray_count, static_cast<int>(first.size())) << threads;
            EXPECT_EQ(std::memcmp(first.data(), spot.rays, first.size() * sizeof(spot_ray_record)),
                      0)
                << threads << " " << c.aperture;
            EXPECT_EQ(std::memcmp(&moments, &spot.moments, sizeof moments), 0) << threads;
            EXPECT_EQ(std::memcmp(sums, spot.wavelength_sums, sizeof sums), 0) << threads;
            EXPECT_EQ(wavefront[0], spot.opd_rms) << threads;
            EXPECT_EQ(wavefront[1], spot.opd_peak_to_valley) << threads;
            double again[3][3];
            axes_now(again);
            EXPECT_EQ(std::memcmp(axes, again, sizeof axes), 0) << threads;
        }
        set_trace_thread_count(0);
        trr_fby = trr_fbx = 0.0;
    }
}

TEST_F(SpotTest, WideAngleAimingTracesRings)
{
    // A point source 200 before the singlet, its rays 5 degrees wide at full aperture.
    ASSERT_EQ(run({"wv 0.58756", "th 200", "xarm on", "xaba 5", "nxt", "rd 50", "th 5", "gla N-BK7",
                   "nxt", "rd -50", "py 0", "nxt"}),
              0)
        << message_buffer_text();
    ASSERT_EQ(run1("spd"), 0) << message_buffer_text();
    EXPECT_EQ(spot.symmetric, 0);
    EXPECT_EQ(spot.ray_count, static_cast<int>(spot_rings(17.03, 5.0).size()));
    // The axial sample comes first, at the pupil centre.
    EXPECT_EQ(spot.rays[0].grid_x, 0);
    EXPECT_EQ(spot.rays[0].grid_y, 0);
    EXPECT_LT(std::hypot(spot.rays[0].x, spot.rays[0].y), 1e-12);
}

namespace {

// A pupil search that finds the entrance pupil itself: centre 0, half size 1, every pupil
// point the ray of the same fractional coordinates; wavelength `failing` has no pupil.
int failing_wavelength = -1;
void identity_pupil_search()
{
    pupil_search_service.pupil_limits = [](int w, double* yc, double* xc, double* H, double* height,
                                           double* width) {
        *yc = *xc = 0.0;
        *H = *height = *width = 1.0;
        return w == failing_wavelength ? -3194 : 0;
    };
    pupil_search_service.trace_pupil_ray = [](int, double py, double px, double, double, double,
                                              double* fy, double* fx, double* g) {
        *fy = py;
        *fx = px;
        *g = 1.0;
        return 0;
    };
}

}  // namespace

TEST_F(SpotTest, VignettedGridOverTheWholePupilIsTheSquareGrid)
{
    mirror();
    identity_pupil_search();
    ASSERT_EQ(run1("spd"), 0) << message_buffer_text();
    const std::vector<spot_ray_record> square(spot.rays, spot.rays + spot.ray_count);
    ASSERT_EQ(run1("spdv"), 0) << message_buffer_text();
    ASSERT_EQ(spot.ray_count, static_cast<int>(square.size()));
    for (int i = 0; i < spot.ray_count; ++i) {
        EXPECT_EQ(spot.rays[i].grid_x, square[i].grid_x) << i;
        EXPECT_EQ(spot.rays[i].grid_y, square[i].grid_y) << i;
        EXPECT_EQ(spot.rays[i].y, square[i].y) << i;
        EXPECT_EQ(spot.rays[i].opd, square[i].opd) << i;
    }
    EXPECT_EQ(lens.apck, 1);  // the search's open apertures are closed again
    pupil_search_service = pupil_search_services{};
    EXPECT_NE(run1("spdv"), 0);  // without a pupil search there is no vignetted grid
}

TEST_F(SpotTest, TheFirstFailingWavelengthIsReported)
{
    ASSERT_EQ(
        run({"wv 0.58756 0.48613 0.65627", "ebr 50", "nxt", "rd -1000", "rfl", "py 0", "nxt"}), 0)
        << message_buffer_text();
    identity_pupil_search();
    failing_wavelength = 0;
    entry_errors().clear();
    EXPECT_NE(run1("spdv 1"), 0);
    failing_wavelength = -1;
    pupil_search_service = pupil_search_services{};
    EXPECT_EQ(spot.rays_per_wavelength[0], 0);
    EXPECT_EQ(spot.rays_per_wavelength[1], 116);
    EXPECT_EQ(spot.rays_per_wavelength[2], 116);
    ASSERT_EQ(entry_errors().size(), 1u);
    EXPECT_NE(entry_errors()[0].find("pupil could not be bounded"), std::string::npos)
        << entry_errors()[0];
    EXPECT_FALSE(flag_test(flag::spot_diagram_valid));
}
