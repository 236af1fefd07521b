// The notice of a pupil grid too coarse for the wavefront: the largest change of the wavefront
// between neighbouring samples against a closed form, and the listings of the Strehl ratio
// and the diffraction transfer function that print the notice for a defocused Cooke triplet
// and not for the triplet as designed.
#include "tests/analysis/spot_fixture.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "analysis/spot_points.h"
#include "lens/lens_data.h"
#include "lens/update.h"
#include "lensfile/lens_reader.h"

namespace {

constexpr const char* notice = "between neighbouring pupil samples";

class WavefrontSampling : public SpotTest {
protected:
    // The F/5 paraboloid of focal length 500 (beam radius 50), the image `beyond` past its
    // focus.
    static void paraboloid(double beyond)
    {
        lens_new();
        const std::string th = "th " + std::to_string(-500.0 - beyond);
        ASSERT_EQ(
            run({"wv 0.58756", "ebr 50", "nxt", "rd -1000", "cc -1", "rfl", th.c_str(), "nxt"}), 0)
            << message_buffer_text();
    }
    static void open_sample(const char* file)
    {
        lens_new();
        const std::string path = std::string(VK_ROOT_DIR) + "/public/len/" + file;
        ASSERT_EQ(read_lens_file_named(path.c_str(), nullptr), 0) << message_buffer_text();
        ASSERT_EQ(lens_update(nullptr), 0);
    }
    static std::string listing(const char* line)
    {
        entry_lines().clear();
        EXPECT_EQ(run1(line), 0) << line << message_buffer_text();
        return all_lines();
    }
};

}  // namespace

// A perfect converging wave judged about a point `beyond` past its focus has, to first order,
// the path difference W = beyond (1 - cos theta), theta the ray's angle to the axis: on the
// paraboloid the ray at height h meets the focus at sin theta = h / (f + h^2 / 4f). The largest
// difference of W between neighbouring samples of the spot's grid (its mirrored half counted)
// is the step; 1 mm beyond the focus it is near 2 waves at 17 divisions, 0.01 mm beyond 0.02.
TEST_F(WavefrontSampling, TheStepOfADefocusIsTheClosedFormsLargestNeighbourDifference)
{
    for (const double beyond : {1.0, 0.01}) {
        paraboloid(beyond);
        ASSERT_EQ(run1("spd"), 0) << message_buffer_text();
        const double f = 500.0, lambda = 0.58756e-3;
        auto W = [&](int gx, int gy) {
            const double h = 50.0 * std::hypot(gx, gy) * spot.grid_unit;
            const double sine = h / (f + h * h / (4 * f));
            return beyond * (1 - std::sqrt(1 - sine * sine)) / lambda;
        };
        std::map<std::pair<int, int>, bool> at;
        for (int i = 0; i < spot.rays_per_wavelength[0]; ++i) {
            at[{spot.rays[i].grid_x, spot.rays[i].grid_y}] = true;
            if (spot.symmetric) at[{-spot.rays[i].grid_x, spot.rays[i].grid_y}] = true;
        }
        const int step = 2 * int(1.0 / (spot.grid_unit * spot.aperture_divisions) + 0.5);
        double expected = 0;
        for (const auto& [p, unused] : at)
            for (const std::pair<int, int>& q :
                 {std::pair{p.first + step, p.second}, std::pair{p.first, p.second + step}})
                if (at.count(q))
                    expected =
                        std::max(expected, std::fabs(W(p.first, p.second) - W(q.first, q.second)));
        const wavefront_sampling w = spot_wavefront_sampling(0, 0.0, 0.0, 0.0);
        EXPECT_NEAR(w.step_waves, expected, 0.01 * expected + 1e-4) << beyond;
        EXPECT_EQ(w.divisions, int(spot.aperture_divisions + 0.5));
        EXPECT_EQ(w.coarse(), beyond == 1.0) << w.step_waves;
        if (w.coarse()) {
            // the grid that brings the step to half a wave: the step falls as the divisions grow
            EXPECT_EQ(w.divisions_wanted, int(std::ceil(w.divisions * w.step_waves / 0.5)));
            EXPECT_GT(w.divisions_wanted, 3 * w.divisions);
        }
        // the spot command's wavefront line prints the notice exactly when the grid is coarse
        EXPECT_EQ(listing("spd").find(notice) != std::string::npos, w.coarse()) << beyond;
    }
}

// The designer's slip of radius 1 (22.73 -> 30) leaves a wavefront of hundreds of waves on 17
// divisions: the Strehl ratio of the spot command and the diffraction transfer function's
// listing both say that the grid cannot hold it, and name the grid that would; the triplet as
// designed is not flagged at its defaults.
TEST_F(WavefrontSampling, TheDefocusedTripletsListingsSayTheGridCannotHoldItsWavefront)
{
    open_sample("cooke_triplet.len");
    EXPECT_EQ(listing("spd").find(notice), std::string::npos);
    EXPECT_EQ(listing("mtf 0 1 0 1 10 0.5").find(notice), std::string::npos);
    ASSERT_EQ(run1("rd_s 1 30"), 0) << message_buffer_text();
    for (const char* line : {"spd", "mtf 0 1 0 1 10 0.5", "mtf 0 0 0 1 10 0.5"}) {
        const std::string text = listing(line);
        const std::size_t at = text.find(notice);
        ASSERT_NE(at, std::string::npos) << line << "\n" << text;
        EXPECT_NE(text.find("divisions cannot hold it", at), std::string::npos) << text;
    }
}
