// The coating performance listing and the polarization transmission of the lens.
//
// Independent: tests/polar/transmission_reference.py. The performance numbers are the
// characteristic-matrix values of a bare n = 1.5 surface and of a quarter wave of 1.38 (at
// 0.55) on 1.52; the transmission numbers come from a ray-by-ray Snell trace of the test lens
// (sphere R 30 into n = 1.5, 8 thick, flat back, EBR 15, object at infinity) over the 232 rays
// of the 17.03-division grid, each face passing (Ts + Tp) / 2 of unpolarized light.
#include "tests/polar/polar_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lens/condition_records.h"
#include "numeric/memory.h"
#include "polar/library/coating_files.h"
#include "polar/coating_performance.h"
#include "polar/library/coating_table.h"
#include "polar/install.h"
#include "polar/transmission_analysis.h"
#include "raytrace/ray_record.h"
#include "runtime/flags.h"
#include "runtime/preferences.h"
#include "runtime/result_codes.h"
#include "runtime/table_files.h"
#include "tests/support/pupil_lattice.h"

namespace {

namespace fs = std::filesystem;

class CoatingAnalysisTest : public PolarTest {
protected:
    void SetUp() override
    {
        PolarTest::SetUp();
        kept_root = root_directory;
        root = fs::temp_directory_path() / ("vk_coating_analysis_" + std::to_string(::getpid()));
        fs::create_directories(root / "bin" / "glc");
        root_directory = root.string();
        std::ofstream(root / "bin" / "glc" / film_material_file_name)
            << "6.2 Thin film material data\n";
        std::ofstream(root / "bin" / "glc" / coating_file_name)
            << "6.2 Multilayer coatings\nMUL MGF2\nMRW 0.55\nMTH QWT\nMLO ITS\nMNL 1\nLTH 1\n"
               "LIN 1.38 0\n";
        polar_install();
        mem_free(lens.polarization_params);
        lens.polarization_params = nullptr;
    }
    void TearDown() override
    {
        root_directory = kept_root;
        fs::remove_all(root);
        coating_table_clear();
        PolarTest::TearDown();
    }
    // The test lens of the transmission analysis.
    static void test_lens()
    {
        ASSERT_EQ(run({"wv 0.58756", "ebr 15", "nxt", "rd 30", "th 8", "gla X 1.5", "nxt", "th 20",
                       "nxt"}),
                  0)
            << message_buffer_text();
    }
    // The numbers of the listing line that starts with the label (after leading blanks).
    static std::vector<double> numbers_after(const std::string& label, int occurrence = 0)
    {
        for (const std::string& l : entry_lines()) {
            const size_t at = l.find_first_not_of(' ');
            if (at == std::string::npos || l.compare(at, label.size(), label) != 0) continue;
            if (occurrence-- > 0) continue;
            std::istringstream in(l.substr(at + label.size()));
            std::vector<double> v;
            for (double x; in >> x;) v.push_back(x);
            return v;
        }
        ADD_FAILURE() << "no line " << label << "\n" << all_lines();
        return {};
    }
    // The rows of the first table of the performance listing: sample, abscissa, six values.
    static std::vector<std::vector<double>> table_rows(int first_table_rows)
    {
        std::vector<std::vector<double>> rows;
        for (const std::string& l : entry_lines()) {
            std::istringstream in(l);
            int i = 0;
            if (!(in >> i) || i < 1) continue;
            std::vector<double> v{static_cast<double>(i)};
            std::string word;
            while (in >> word) v.push_back(word == "--" ? 0.0 : std::strtod(word.c_str(), nullptr));
            rows.push_back(v);
            if (static_cast<int>(rows.size()) == first_table_rows) break;
        }
        return rows;
    }
    static void no_nan()
    {
        for (const std::string& l : entry_lines()) {
            EXPECT_EQ(l.find("nan"), std::string::npos) << l;
            EXPECT_EQ(l.find("inf"), std::string::npos) << l;
        }
    }
    std::string kept_root;
    fs::path root;
};

struct bare_row {
    double angle, Rs, Rp, diattenuation, phase_p;
};
const bare_row bare_rows[] = {
    {0, 0.04, 0.04, 0, 180},
    {30, 0.0577961054, 0.0252491465, 0.3919183588, 180},
    {45, 0.0920133630, 0.0084664590, 0.8314794193, 180},
    {60, 0.1765714881, 0.0018019375, 0.9797958971, 0},
    {70, 0.2995946779, 0.0424903928, 0.7515799640, 0},
};

}  // namespace

TEST_F(CoatingAnalysisTest, ABareSurfaceGivesTheFresnelValuesAndPhases)
{
    ASSERT_EQ(run({"wv 0.55", "ebr 5", "nxt", "th 10", "gla X 1.5", "nxt", "th 10", "nxt"}), 0);
    ASSERT_EQ(lens_update(nullptr), 0);
    for (const bare_row& r : bare_rows) {
        SCOPED_TRACE(r.angle);
        cplx rs, ts, rp, tp;
        double fs = 0, fp = 0;
        const double a = r.angle * M_PI / 180;
        coating_listing_coefficients_s(1, 0, a, 1.0, 1.5, &rs, &ts, &fs, 0, 1.0);
        coating_listing_coefficients_p(1, 0, a, 1.0, 1.5, &rp, &tp, &fp, 0, 1.0);
        EXPECT_NEAR(std::norm(rs), r.Rs, 1e-9);
        EXPECT_NEAR(std::norm(rp), r.Rp, 1e-9);
        EXPECT_NEAR(std::norm(ts) * fs, 1 - r.Rs, 1e-9);
        EXPECT_NEAR(std::norm(tp) * fp, 1 - r.Rp, 1e-9);
        EXPECT_NEAR(std::fabs(std::arg(rs)) * 180 / M_PI, 180, 1e-9);
        EXPECT_NEAR(std::fabs(std::arg(rp)) * 180 / M_PI, r.phase_p, 1e-9);
    }
    // The listing: angles 0 to 60 in 5 samples gives 0, 15, 30, 45, 60; the row of 30 and 45.
    entry_lines().clear();
    ASSERT_EQ(run1("coating_performance 1 0 1 0 60 5"), 0) << message_buffer_text();
    const auto rows = table_rows(10);
    ASSERT_EQ(rows.size(), 10u) << all_lines();
    EXPECT_EQ(rows[0][1], 0.0);  // printed as dashes: "Print_zero" is off
    EXPECT_NE(entry_lines().end(),
              std::find_if(entry_lines().begin(), entry_lines().end(),
                           [](const std::string& l) { return l.rfind("  1   --  ", 0) == 0; }))
        << all_lines();
    EXPECT_NEAR(rows[2][1], 30, 1e-9);
    EXPECT_NEAR(rows[2][2], 0.0577961, 1e-6);
    EXPECT_NEAR(rows[2][3], 0.0252491, 1e-6);
    EXPECT_NEAR(rows[3][5], 0.9079866, 1e-6);
    EXPECT_NEAR(rows[3][6], 0.9915335, 1e-6);
    // Second table: phases 180 and 180 below Brewster's angle 56.31, 180 and 0 above.
    EXPECT_NEAR(rows[8][2], 180, 1e-3);
    EXPECT_NEAR(rows[8][3], 180, 1e-3);
    EXPECT_EQ(rows[8][4], 0.0);
    EXPECT_NEAR(rows[8][5], 0.83148, 1e-5);
    EXPECT_NEAR(rows[9][2], 180, 1e-3);
    EXPECT_EQ(rows[9][3], 0.0);
    EXPECT_NEAR(rows[9][4], 180, 1e-3);
    EXPECT_NEAR(rows[9][5], 0.97980, 1e-5);
    // At exactly 0 degrees the second table has dashes for the zero differences.
    EXPECT_EQ(rows[5][4], 0.0);
    // The reflection diattenuations of the second table.
    EXPECT_EQ(rows[5][5], bare_rows[0].diattenuation);
    EXPECT_NEAR(rows[7][5], bare_rows[1].diattenuation, 1e-5);  // as printed
    // 70 degrees, beyond Brewster's angle: r_p has phase 0 and differs from r_s by 180.
    entry_lines().clear();
    ASSERT_EQ(run1("coating_performance 1 0 1 70 70 1"), 0) << message_buffer_text();
    const auto far = table_rows(2);
    ASSERT_EQ(far.size(), 2u) << all_lines();
    EXPECT_NEAR(far[0][2], bare_rows[4].Rs, 1e-6);
    EXPECT_NEAR(far[0][3], bare_rows[4].Rp, 1e-6);
    EXPECT_NEAR(far[1][2], 180, 1e-3);
    EXPECT_EQ(far[1][3], 0.0);
    EXPECT_NEAR(far[1][4], 180, 1e-3);
    EXPECT_NEAR(far[1][5], bare_rows[4].diattenuation, 1e-5);
    no_nan();
}

TEST_F(CoatingAnalysisTest, AQuarterWaveAgainstAngleAndWavelength)
{
    ASSERT_EQ(run({"wv 0.55 0.6", "ebr 5", "nxt", "th 10", "gla X 1.52", "mco mgf2", "nxt", "th 10",
                   "nxt"}),
              0)
        << message_buffer_text();
    ASSERT_EQ(lens_update(nullptr), 0) << message_buffer_text();
    ASSERT_NE(surfaces[1].coating, nullptr);
    cplx rs, ts, rp, tp;
    double fs = 0, fp = 0;
    const double a = M_PI / 4;
    coating_listing_coefficients_s(1, 0, a, 1.0, 1.52, &rs, &ts, &fs, 0, 1.0);
    coating_listing_coefficients_p(1, 0, a, 1.0, 1.52, &rp, &tp, &fp, 0, 1.0);
    EXPECT_NEAR(std::norm(rs), 0.0400477184, 1e-9);
    EXPECT_NEAR(std::norm(rp), 0.0013557393, 1e-9);
    EXPECT_NEAR(std::norm(ts) * fs, 0.9599522816, 1e-9);
    EXPECT_NEAR(std::norm(tp) * fp, 0.9986442607, 1e-9);
    EXPECT_NEAR(std::arg(rs) * 180 / M_PI, 172.467112, 1e-5);
    EXPECT_NEAR(std::arg(rp) * 180 / M_PI, 157.281434, 1e-5);
    EXPECT_NEAR(std::arg(ts) * 180 / M_PI, -76.887705, 1e-5);
    EXPECT_NEAR(std::arg(tp) * 180 / M_PI, -77.235324, 1e-5);
    // The listing at 45 degrees: one sample (the step is 0).
    entry_lines().clear();
    ASSERT_EQ(run1("coating_performance 1 0 1 45 45 1"), 0) << message_buffer_text();
    auto rows = table_rows(2);
    ASSERT_EQ(rows.size(), 2u) << all_lines();
    EXPECT_NEAR(rows[1][2], 172.467, 1e-3);
    EXPECT_NEAR(rows[1][3], 157.281, 1e-3);
    EXPECT_NEAR(rows[1][4], 15.186, 1e-3);
    EXPECT_NEAR(rows[1][5], 0.93451, 1e-5);
    EXPECT_NEAR(rows[1][6], -76.888, 1e-3);
    EXPECT_NEAR(rows[1][7], -77.235, 1e-3);
    EXPECT_NEAR(rows[1][9], -0.01975, 1e-5);
    // Against the wavelength at normal incidence; the lens wavelengths come back.
    entry_lines().clear();
    ASSERT_EQ(run1("coating_performance 1 1 0 0 0 0 0 0.45 0.65 5"), 0) << message_buffer_text();
    rows = table_rows(5);
    ASSERT_EQ(rows.size(), 5u) << all_lines();
    const double R[] = {0.0162043, 0.0133568, 0.0126008, 0.0131273, 0.0143684};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(rows[i][1], 0.45 + 0.05 * i, 1e-9);
        EXPECT_NEAR(rows[i][2], R[i], 1e-6);
        EXPECT_NEAR(rows[i][3], R[i], 1e-6);
    }
    EXPECT_EQ(lens.numw, 2);
    EXPECT_EQ(wavelengths[1].wavelength, 0.6);
    EXPECT_NEAR(surfaces[1].coating->layers[0].n_at_wavelength[1], 1.38, 1e-15);
    no_nan();
}

TEST_F(CoatingAnalysisTest, BadCountsAndWavelengthsAreRefused)
{
    ASSERT_EQ(run({"wv 0.55", "ebr 5", "nxt", "th 10", "gla X 1.5", "nxt", "th 10", "nxt"}), 0);
    for (const char* line :
         {"coating_performance 1 0 1 0 60 0", "coating_performance 1 0 1 0 60 -5"}) {
        entry_lines().clear();
        ASSERT_EQ(run1(line), 0) << line;
        EXPECT_EQ(table_rows(100).size(), 2u) << all_lines();  // one line in each table
    }
    EXPECT_NE(run1("coating_performance 1 0 1 0 60 10001"), 0) << "refused";
    const double kept = wavelengths[0].wavelength;
    EXPECT_NE(run1("coating_performance 1 1 0 0 0 0 0 0 0.65 5"), 0) << "refused";
    EXPECT_EQ(wavelengths[0].wavelength, kept);
    EXPECT_EQ(lens.numw, 1);
    EXPECT_NE(run1("coating_performance 0"), 0) << "refused";
}

// Started with room for one wavelength only (Max_wavelengths 1), the listing against the
// wavelength has no second row to borrow: it says so and leaves the lens as it was.
TEST_F(CoatingAnalysisTest, AgainstTheWavelengthWithRoomForOneIsRefusedAsSuch)
{
    const preference_services kept = preference_service;
    preference_service.int_value = [](int n, int, int) {
        return n == PREF_MAX_WAVELENGTHS ? 1 : n == PREF_MAX_SURFACES ? 150 : 200;
    };
    ASSERT_EQ(lens_alloc(), 0);
    preference_service = kept;
    lens_new();
    ASSERT_EQ(max_wavelengths(), 1);
    ASSERT_EQ(run({"wv 0.55", "ebr 5", "nxt", "th 10", "gla X 1.5", "nxt", "th 10", "nxt"}), 0);
    entry_errors().clear();
    EXPECT_NE(run1("coating_performance 1 1 0 0 0 0 0 0.45 0.65 5"), 0);
    ASSERT_EQ(entry_errors().size(), 1u);
    EXPECT_EQ(entry_errors()[0],
              "Error in coating_performance: \nThe listing against the wavelength needs room for "
              "two wavelengths in the lens: raise Max_wavelengths.");
    EXPECT_EQ(lens.numw, 1);
    EXPECT_EQ(wavelengths[0].wavelength, 0.55);
    EXPECT_EQ(run1("coating_performance 1 0 1 0 60 5"), 0) << message_buffer_text();
    ASSERT_EQ(lens_alloc(), 0);
    lens_new();
    EXPECT_GE(max_wavelengths(), 2);
}

TEST_F(CoatingAnalysisTest, TheTransmissionOfTheTestLens)
{
    test_lens();
    entry_lines().clear();
    ASSERT_EQ(run1("polarization_transmission 0 17.03"), 0) << message_buffer_text();
    // Without a record the run uses unpolarized light and keeps the record made for it.
    ASSERT_NE(lens.polarization_params, nullptr);
    EXPECT_EQ(lens.polarization_params->pzdp, 0.0);
    EXPECT_EQ(lens.polarization_params->pzrt, 0);  // trace_on as it was
    EXPECT_NEAR(numbers_after("surface", 0).at(0), 0.959520, 1e-6);
    EXPECT_NEAR(numbers_after("surface", 1).at(0), 0.959991, 1e-6);
    EXPECT_NEAR(numbers_after("surface", 2).at(0), 1.0, 1e-12);
    EXPECT_NEAR(numbers_after("Surfaces").at(0), 0.921130, 1e-6);
    no_nan();
    // The accumulations themselves, to 1e-9.
    transmission_arrays t;
    ASSERT_EQ(transmission_arrays_clear(t, lens.imsnbr + 2, lens.numw + 1), 0);
    ASSERT_EQ(polarization_transmission_trace(false, false, 0, 17.03, 0, 0, false, t), 0);
    EXPECT_EQ(t.get(t.medium_weight, 0, 0), 232.0);
    const auto ratio = [&](const std::vector<double>& a, int ra, const std::vector<double>& b,
                           int rb) { return t.get(a, ra, 0) / t.get(b, rb, 0); };
    EXPECT_NEAR(ratio(t.intensity_after, 1, t.intensity_before, 1), 0.9595201589, 1e-9);
    EXPECT_NEAR(ratio(t.intensity_after, 2, t.intensity_before, 2), 0.9599906566, 1e-9);
    EXPECT_NEAR(ratio(t.intensity_after, 4, t.intensity_before, 0), 0.9211303873, 1e-9);
    // The half grid mirrored in x gives the same rays.
    transmission_arrays h;
    ASSERT_EQ(transmission_arrays_clear(h, lens.imsnbr + 2, lens.numw + 1), 0);
    ASSERT_EQ(polarization_transmission_trace(true, false, 0, 17.03, 0, 0, false, h), 0);
    EXPECT_EQ(h.get(h.medium_weight, 0, 0), 232.0);
    EXPECT_NEAR(h.get(h.intensity_after, 4, 0), t.get(t.intensity_after, 4, 0), 1e-9);
}

// Every ray of the test lens reaches the image, so the weight traced is the number of pupil
// points at odd multiples of the half step: at counts whose half step is rounded down (256,
// 421, 1000: the rows of the division count alone stop short of the rim, and for an even
// count on one side only) as at 17.03, whose grid reaches the rim. The mirrored half traces
// each point of x > 0 twice.
// Independent: the lattice counted directly (tests/support/pupil_lattice.h), s = the nearest
// integer to 16200 / D.
TEST_F(CoatingAnalysisTest, TheGridTracesEveryPupilPointOutToTheRim)
{
    test_lens();
    const struct {
        double divisions;
        bool mirror;
    } cases[] = {{256, false}, {421, false}, {421, true}, {1000, true}, {17.03, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.divisions);
        SCOPED_TRACE(c.mirror);
        const pupil_lattice l = pupil_lattice_of(int(std::floor(16200 / c.divisions + 0.5)));
        transmission_arrays t;
        ASSERT_EQ(transmission_arrays_clear(t, lens.imsnbr + 2, lens.numw + 1), 0);
        ASSERT_EQ(polarization_transmission_trace(c.mirror, false, 0, c.divisions, 0, 0, false, t),
                  0);
        EXPECT_EQ(t.get(t.medium_weight, 0, 0), c.mirror ? 2 * l.half : l.points);
    }
}

TEST_F(CoatingAnalysisTest, InternalTransmittanceAndTheDefaultCoating)
{
    ASSERT_EQ(run({"wv 0.58756", "ebr 15", "nxt", "rd 30", "th 8", "gla X 1.5", "tn5 0.9", "nxt",
                   "th 20", "nxt"}),
              0)
        << message_buffer_text();
    entry_lines().clear();
    ASSERT_EQ(run1("polarization_transmission 0 17.03"), 0) << message_buffer_text();
    EXPECT_NEAR(numbers_after("2 medium").at(0), 0.880743, 1e-6);
    EXPECT_NEAR(numbers_after("Total").at(0), 0.811269, 1e-6);
    transmission_arrays t;
    ASSERT_EQ(transmission_arrays_clear(t, lens.imsnbr + 2, lens.numw + 1), 0);
    ASSERT_EQ(polarization_transmission_trace(false, false, 0, 17.03, 0, 0, false, t), 0);
    EXPECT_NEAR(t.get(t.medium_transmitted, 2, 0) / t.get(t.medium_weight, 2, 0), 0.8807428278,
                1e-9);
    EXPECT_NEAR(t.get(t.intensity_before, 4, 0) / t.get(t.intensity_before, 0, 0), 0.8112694382,
                1e-9);
    // Command 688 on a lens without a record makes it with its defaults: degree 1, linear
    // along y (axis ratio 0, orientation 0).
    mem_free(lens.polarization_params);
    lens.polarization_params = nullptr;
    ASSERT_EQ(run1("pzmf 1"), 0) << message_buffer_text();
    ASSERT_NE(lens.polarization_params, nullptr);
    EXPECT_EQ(lens.polarization_params->pzdp, 1.0);
    EXPECT_EQ(lens.polarization_params->pzer, 0.0);
    EXPECT_EQ(lens.polarization_params->pzea, 0.0);
    EXPECT_EQ(lens.polarization_params->pzmf, 1);
    // The default coating on both faces; the record of its defaults (degree 1, linear along y)
    // gives the same, the grid being symmetric under x <-> y.
    for (const char* degree : {"pzdp 0", "pzdp 1"}) {
        SCOPED_TRACE(degree);
        ASSERT_EQ(run({"tn5_clear", "pzmf 1", degree}), 0) << message_buffer_text();
        entry_lines().clear();
        ASSERT_EQ(run1("polarization_transmission 0 17.03"), 0) << message_buffer_text();
        transmission_arrays d;
        ASSERT_EQ(transmission_arrays_clear(d, lens.imsnbr + 2, lens.numw + 1), 0);
        ASSERT_EQ(polarization_transmission_trace(false, false, 0, 17.03, 0, 0, false, d), 0);
        EXPECT_NEAR(d.get(d.intensity_after, 1, 0) / d.get(d.intensity_before, 1, 0), 0.9831059289,
                    1e-9);
        EXPECT_NEAR(d.get(d.intensity_after, 2, 0) / d.get(d.intensity_before, 2, 0), 0.9834823937,
                    1e-9);
        EXPECT_NEAR(d.get(d.intensity_after, 4, 0) / d.get(d.intensity_before, 0, 0), 0.9668673723,
                    1e-9);
    }
}

TEST_F(CoatingAnalysisTest, TooManyDivisionsTraceNothing)
{
    test_lens();
    entry_lines().clear();
    EXPECT_NE(run1("polarization_transmission 0 1e6"), 0) << "refused";
    EXPECT_TRUE(entry_lines().empty()) << all_lines();
    // Below 2 the divisions become 17.03.
    ASSERT_EQ(run1("polarization_transmission 0 1"), 0) << message_buffer_text();
    EXPECT_NEAR(numbers_after("Aperture divisions:").at(0), 17.03, 1e-12);
    // All wavelengths: three wavelengths and their column in one block.
    ASSERT_EQ(run1("wv 0.58756 0.48613 0.65627"), 0);
    entry_lines().clear();
    ASSERT_EQ(run1("polarization_transmission 1 17.03"), 0) << message_buffer_text();
    EXPECT_EQ(numbers_after("Surfaces").size(), 4u) << all_lines();
    no_nan();
}
