// The ray listings and the summary of the spot diagram, on the mirror and the paraboloid
// whose rays are known in closed form.
#include "tests/analysis/spot_fixture.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/spot_listing.h"

namespace {

// The rows (number words) printed under each "WV<k>" header.
std::vector<std::vector<std::vector<double>>> rows_by_wavelength(const std::string& text)
{
    std::vector<std::vector<std::vector<double>>> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("WV", 0) == 0) {
            out.emplace_back();
            continue;
        }
        if (out.empty()) continue;
        std::istringstream words(line);
        std::vector<double> row;
        std::string w;
        words >> w;
        char* end = nullptr;
        std::strtol(w.c_str(), &end, 10);
        if (w.empty() || *end != '\0') continue;  // not a ray row
        row.push_back(std::atof(w.c_str()));
        while (words >> w) row.push_back(w == "--" ? 0.0 : std::atof(w.c_str()));
        out.back().push_back(row);
    }
    return out;
}

class SpotListingTest : public SpotTest {
protected:
    static std::string listing(const char* line)
    {
        entry_lines().clear();
        EXPECT_EQ(run1(line), 0) << line << message_buffer_text();
        return all_lines();
    }
};

}  // namespace

// Rows are chosen by their number over the whole table: rays 5 to 8 of a spot whose first
// wavelength holds 6 rays are two rows under each header.
TEST_F(SpotListingTest, RowsAreNumberedOverTheWholeTable)
{
    ASSERT_EQ(run({"wv 0.58756 0.5", "ebr 50", "nxt", "rd -1000", "rfl", "py 0", "nxt"}), 0)
        << message_buffer_text();
    ASSERT_EQ(run1("spd 1 0 9"), 0) << message_buffer_text();
    ASSERT_GE(spot.ray_count, 12);
    spot.rays_per_wavelength[0] = spot.rays_per_wavelength[1] = 6;
    spot.ray_count = 12;
    const struct {
        const char* line;
        std::vector<std::vector<int>> numbers;
    } cases[] = {
        {"spls 1 0 5 8", {{5, 6}, {7, 8}}},
        {"spls 0 0 13 20", {{}, {}}},  // beyond the table: the headers only
        {"spls 4 0 9 3", {{}, {9}}},   // the last raised to the first
        {"spls 3 0 6 7", {{6}, {7}}},
    };
    for (const auto& c : cases) {
        const auto rows = rows_by_wavelength(listing(c.line));
        ASSERT_EQ(rows.size(), 2u) << c.line;
        for (size_t k = 0; k < 2; ++k) {
            ASSERT_EQ(rows[k].size(), c.numbers[k].size()) << c.line << " WV" << k + 1;
            for (size_t j = 0; j < rows[k].size(); ++j)
                EXPECT_EQ(rows[k][j][0], c.numbers[k][j]) << c.line;
        }
    }
}

// A paraboloid's rays all pass through its focus: listed about the reference ray at the
// focus shift that reaches the focus, every intercept is 0, and the slopes are the ray's
// pupil height over the focal length (with the mirror's sign).
TEST_F(SpotListingTest, InterceptsAtTheParaboloidFocus)
{
    ASSERT_EQ(run({"wv 0.58756", "ebr 50", "nxt", "rd -1000", "cc -1", "rfl", "th -500.01", "nxt"}),
              0)
        << message_buffer_text();
    ASSERT_EQ(run1("spd"), 0) << message_buffer_text();
    const auto rows = rows_by_wavelength(listing("spls 1 0 1 0 0 0 0.01"));
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].size(), 116u);
    for (const auto& r : rows[0]) {
        ASSERT_EQ(r.size(), 7u);
        EXPECT_NEAR(r[3], 0.0, 1e-9);
        EXPECT_NEAR(r[4], 0.0, 1e-9);
        // Slope dy/dz of a ray from the mirror at height (h, g) to the focus, the heights
        // being the printed fractional pupil coordinates (6 decimals) times 50.
        const double h = r[1] * 50.0, g = r[2] * 50.0;
        const double z_focus = 500.0 - (h * h + g * g) / 2000.0;  // from the paraboloid's sag
        EXPECT_NEAR(r[5], h / z_focus, 1e-5) << r[0];
        EXPECT_NEAR(r[6], g / z_focus, 1e-5) << r[0];
    }
}

// At the last surface the rays lie on the mirror: z is the sphere's sag at their height.
TEST_F(SpotListingTest, RaysAtTheLastSurfaceLieOnTheMirror)
{
    mirror();
    ASSERT_EQ(run1("spd"), 0) << message_buffer_text();
    const auto rows = rows_by_wavelength(listing("spls 3"));
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].size(), 116u);
    for (const auto& r : rows[0]) {
        ASSERT_EQ(r.size(), 7u);
        const double y = r[3], x = r[4], z = r[5];
        EXPECT_NEAR(y, r[1] * 50.0, 3e-5);  // fy is printed to 6 decimals
        EXPECT_NEAR(x, r[2] * 50.0, 3e-5);
        EXPECT_NEAR(z, -(1000.0 - std::sqrt(1000.0 * 1000.0 - x * x - y * y)), 1e-6) << r[0];
    }
    // Intensities of an unapodised spot are 1.
    const auto lit = rows_by_wavelength(listing("spls 4 0 1 5"));
    ASSERT_EQ(lit[0].size(), 5u);
    for (const auto& r : lit[0]) EXPECT_NEAR(r[3], 1.0, 1e-12);
}

// The summary of a symmetric spot shows the doubled ray count and ends with 1.
TEST_F(SpotListingTest, SummaryOfASymmetricSpot)
{
    mirror();
    ASSERT_EQ(run1("spd"), 0) << message_buffer_text();
    const std::string text = listing("spsum");
    EXPECT_NE(text.find("Aperture divisions:   17.030000"), std::string::npos) << text;
    EXPECT_NE(text.find(" 232"), std::string::npos) << text;
    EXPECT_NE(text.find("Half pupil traced:    1.000000"), std::string::npos) << text;
}
