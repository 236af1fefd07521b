// Transfer functions of the paraboloid, whose aberration-free pupil gives the closed-form
// diffraction MTF of a circular aperture, and of its defocused blur disc for the geometric
// method.
#include "tests/analysis/spot_fixture.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/transfer_function.h"
#include "lens/condition_records.h"
#include "lens/surface_record.h"

namespace {

constexpr double pi = 3.14159265358979323846;

struct table_row {
    double f, modulus, phase, limit;
};

// The rows of a printed table and its cut-off.
std::vector<table_row> parse_table(const std::string& text, double* cutoff)
{
    std::vector<table_row> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.find("Cut-off frequency:") != std::string::npos) {
            *cutoff = std::atof(line.c_str() + line.find(':') + 1);
            continue;
        }
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string x; words >> x;) w.push_back(x);
        if (w.size() != 5) continue;
        char* end = nullptr;
        std::strtol(w[0].c_str(), &end, 10);
        if (*end != '\0') continue;
        auto v = [](const std::string& s) { return std::atof(s.c_str()); };  // "--" is 0
        rows.push_back({v(w[1]), v(w[2]), v(w[3]), v(w[4])});
    }
    return rows;
}

// The diffraction MTF of an aberration-free circular pupil at nu = f / (2 NA / lambda).
double circular_mtf(double nu)
{
    return 2.0 / pi * (std::acos(nu) - nu * std::sqrt(1.0 - nu * nu));
}

class TransferFunctionTest : public SpotTest {
protected:
    static void paraboloid(const char* image_thickness)
    {
        ASSERT_EQ(run({"wv 0.58756", "ebr 50", "nxt", "rd -1000", "cc -1", "rfl",
                       (std::string("th ") + image_thickness).c_str(), "nxt"}),
                  0)
            << message_buffer_text();
    }
    static std::vector<table_row> table(const char* line, double* cutoff)
    {
        entry_lines().clear();
        EXPECT_EQ(run1(line), 0) << line << message_buffer_text();
        return parse_table(all_lines(), cutoff);
    }
};

}  // namespace

// At nu = 0.1, 0.25, 0.5 and 0.75 of 2 NA / lambda: an independent reproduction of the row
// autocorrelation on the 17.03 grid gives 0.867836, 0.689060, 0.399820 and 0.149523; the
// closed form is approached as the grid gets finer.
TEST_F(TransferFunctionTest, AberrationFreeParaboloid)
{
    paraboloid("-500");
    ASSERT_EQ(run1("spd"), 0) << message_buffer_text();
    const double nu_max = 339.542;  // 2 NA / lambda of the traced pupil in c/mm
    double cutoff = 0.0;
    const auto rows = table("mtf 0 0 0 0 339.542 16.9771", &cutoff);
    ASSERT_EQ(rows.size(), 21u);
    EXPECT_NEAR(cutoff, 338.854, 5e-3);
    const struct {
        int row;
        double grid_value;
    } cases[] = {{2, 0.867836}, {5, 0.689060}, {10, 0.399820}, {15, 0.149523}};
    for (const auto& c : cases) {
        EXPECT_NEAR(rows[c.row].f / nu_max, c.row / 20.0, 1e-9);
        EXPECT_NEAR(rows[c.row].modulus, c.grid_value, 1e-4) << c.row;
        EXPECT_NEAR(rows[c.row].limit, rows[c.row].modulus, 1e-12) << c.row;  // no aberration
    }
    EXPECT_EQ(rows[0].modulus, 1.0);
    for (const auto& r : rows) EXPECT_EQ(r.phase, 0.0);
    EXPECT_EQ(rows[20].modulus, 0.0);  // above the cut-off

    // A finer grid comes within 0.003 of the closed form.
    ASSERT_EQ(run1("spd 0 0 65"), 0) << message_buffer_text();
    const auto fine = table("mtf 0 0 0 0 339.542 16.9771", &cutoff);
    ASSERT_EQ(fine.size(), 21u);
    for (const int j : {2, 5, 10, 15})
        EXPECT_NEAR(fine[j].modulus, circular_mtf(j / 20.0), 3e-3) << j;
}

TEST_F(TransferFunctionTest, RowsOfTheFrequencyRange)
{
    paraboloid("-500");
    ASSERT_EQ(run1("spd"), 0) << message_buffer_text();
    double cutoff = 0.0;
    EXPECT_EQ(table("mtf 0 0 0 0 20 2", &cutoff).size(), 11u);
    const auto y = table("mtf 0 0 0 1 21 2", &cutoff);
    ASSERT_EQ(y.size(), 12u);
    EXPECT_NEAR(y.back().f, 22.0, 1e-12);
    EXPECT_EQ(otf_frequency_count(0.9, 2.0), 1);
    EXPECT_EQ(otf_frequency_count(20.0, 0.0), 1);
    entry_errors().clear();
    EXPECT_NE(run1("mtf 0 0 0 0 1e9 1"), 0);
    EXPECT_EQ(entry_errors().size(), 1u);
}

// 1 mm beyond focus the spot is a uniform disc of radius 0.1 mm with 8.5 waves of
// path difference: above a set-up limit of 1 wave the geometric method lists it, whose transfer
// function for a uniform disc of radius r is 2 J1(x) / x with x = 2 pi f r.
TEST_F(TransferFunctionTest, GeometricBeyondTheLimit)
{
    paraboloid("-501");
    ASSERT_EQ(run1("spd 0 0 65"), 0) << message_buffer_text();
    lens.spot_setup_record->sdms = 1.0;
    entry_lines().clear();
    ASSERT_EQ(run1("mtf 0 0 0 1 10 1"), 0) << message_buffer_text();
    EXPECT_NE(all_lines().find("Geometric transfer function in y"), std::string::npos)
        << all_lines();
    double cutoff = 0.0;
    const auto rows = parse_table(all_lines(), &cutoff);
    ASSERT_EQ(rows.size(), 11u);
    // The blur radius: the marginal ray reaches 1 mm past the focus at 50 / 500 of its path.
    const double r = 1.0 * 50.0 / (500.0 - 50.0 * 50.0 / 2000.0);
    for (const int j : {1, 2, 4, 6}) {
        const double x = 2.0 * pi * rows[j].f * r;
        EXPECT_NEAR(rows[j].modulus, std::fabs(2.0 * std::cyl_bessel_j(1.0, x) / x), 0.02) << j;
    }
    EXPECT_EQ(rows[0].modulus, 1.0);
    // The diffraction-limit column is the aberration-free pupil's.
    EXPECT_GT(rows[1].limit, 0.99);
}

// Through focus: half-range 1 and step 0.25 give nine rows from -1 to 1; an aberration-free
// pupil loses contrast alike on both sides of focus; above the cut-off the modulus is 0.
TEST_F(TransferFunctionTest, ThroughFocus)
{
    paraboloid("-500");
    ASSERT_EQ(run1("spd"), 0) << message_buffer_text();
    std::vector<double> v;
    through_focus_otf(false, false, true, 0, 0, 100.0, 1.0, 0.25, &v);
    ASSERT_EQ(v.size(), 9u);
    entry_lines().clear();
    ASSERT_EQ(run1("mtf 1 0 0 0 0 0 0 100 0.02 0.005"), 0) << message_buffer_text();
    std::istringstream in(all_lines());
    std::vector<std::pair<double, double>> rows;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string x; words >> x;) w.push_back(x);
        if (w.size() == 4 && std::isdigit(static_cast<unsigned char>(w[0][0])))
            rows.emplace_back(std::atof(w[1].c_str()), std::atof(w[2].c_str()));
    }
    ASSERT_EQ(rows.size(), 9u) << all_lines();
    EXPECT_NEAR(rows[0].first, -0.02, 1e-12);
    EXPECT_NEAR(rows[8].first, 0.02, 1e-12);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(rows[i].second, rows[8 - i].second, 1e-4) << i;
        EXPECT_LT(rows[i].second, rows[i + 1].second) << i;  // best at focus
    }
    through_focus_otf(false, false, true, 0, 0, 400.0, 0.01, 0.005, &v);
    ASSERT_EQ(v.size(), 5u);
    for (const double m : v) EXPECT_EQ(m, 0.0);
}
