// On the axis of the Cooke triplet and the achromat of the samples: the spot diagram's Airy
// radius and cut-off come from the pupil, whatever the division count of its grid, and the
// diffraction encircled energy lists fractions of the whole image's energy, or says which
// square, samples and grid would hold the spot.
//
// Independent: tests/analysis/aperture_reference.py (python3 with numpy) traces meridional rays
// through the spherical surfaces with the glass indices of the makers' Sellmeier coefficients:
// the direction sine of the real marginal ray is the numerical aperture the program uses, and
// the paraxial marginal slope gives the working F-number. Its encircled energies come from the
// FFT of the pupil function on a 256 x 256 grid (the wavefront on the reference sphere about
// the axial image point, laid on 100 x 100 samples), summed inside circles.
#include "tests/analysis/spot_fixture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/spot_data.h"
#include "lens/update.h"
#include "lensfile/lens_reader.h"
#include "tests/support/test_dir.h"
#include "tests/support/outside_reader.h"

namespace {

constexpr double lambda_mm = 0.58756e-3;

std::string numpy_python() { return python_with("numpy"); }

struct reference {
    double na_real = 0.0, na_paraxial = 0.0;
    std::vector<double> energy;  // at the radii asked
};

// The independent numbers of aperture_reference.py for a lens at some radii.
reference python_reference(const std::string& lens, const std::vector<double>& radii)
{
    reference r;
    const std::filesystem::path dir = make_temp_dir("vk_aperture");
    const std::filesystem::path out = dir / "out.txt";
    std::string command = numpy_python() + " '" + std::getenv("VK_SOURCE_DIR") +
                          "/tests/analysis/aperture_reference.py' " + lens;
    for (const double x : radii) command += " " + std::to_string(x);
    command += " > '" + out.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(out);
    for (std::string word; in >> word;) {
        if (word == "na") in >> r.na_real >> r.na_paraxial;
        else if (word == "ee") {
            double radius, e;
            in >> radius >> e;
            r.energy.push_back(e);
        }
    }
    std::filesystem::remove_all(dir);
    return r;
}

struct sample_lens {
    const char* file;
    const char* name;  // of the reference script
};
constexpr sample_lens lenses[] = {{"cooke_triplet.len", "triplet"}, {"achromat.len", "achromat"}};

class ApertureEnergyTest : public SpotTest {
protected:
    static void open_lens(const char* file)
    {
        lens_new();
        const std::string path = std::string(VK_ROOT_DIR) + "/public/len/" + file;
        ASSERT_EQ(read_lens_file_named(path.c_str(), nullptr), 0) << message_buffer_text();
        ASSERT_EQ(lens_update(nullptr), 0);
    }
    static double relative(double a, double b) { return std::fabs(a / b - 1.0); }

    // The rows (radius, fraction) of an encircled-energy listing and its note, if any.
    struct listing {
        std::vector<std::pair<double, double>> rows;
        std::string note;
    };
    static listing energy_listing(const std::string& line)
    {
        listing l;
        entry_lines().clear();
        EXPECT_EQ(run1(line.c_str()), 0) << line << message_buffer_text();
        std::istringstream in(all_lines());
        for (std::string text; std::getline(in, text);) {
            if (text.find("Square holds") != std::string::npos) l.note = text;
            // the zero radius and fraction print as "--"
            text = std::regex_replace(text, std::regex("(^| )--(?= |$)"), "$010");
            double r, e;
            char rest = 0;
            if (std::sscanf(text.c_str(), " %lf %lf %c", &r, &e, &rest) == 2)
                l.rows.emplace_back(r, e);
        }
        return l;
    }
};

}  // namespace

// The Airy radius 0.60984 lambda / NA and the cut-off 2 NA / lambda take the NA of the real
// marginal ray: the same at 17, 33 and the default 17.03 divisions. The achromat's real NA is
// within 7e-4 of its paraxial one; the triplet's, 0.12654 against 0.12501 (F/4), differs by its
// uncorrected sine condition, 1.2 %: its paraxial Airy radius and cut-off are not the program's.
TEST_F(ApertureEnergyTest, AiryRadiusAndCutOffComeFromTheAperture)
{
    if (numpy_python().empty()) GTEST_SKIP() << "no python3 with numpy";
    for (const sample_lens& s : lenses) {
        SCOPED_TRACE(s.file);
        open_lens(s.file);
        const reference ref = python_reference(s.name, {});
        ASSERT_GT(ref.na_real, 0.0);
        double airy0 = 0.0, cut0 = 0.0;
        for (const char* line : {"spd 0 0 17", "spd 0 0 33", "spd"}) {
            SCOPED_TRACE(line);
            ASSERT_EQ(run1(line), 0) << message_buffer_text();
            const int w = spot.reference_wavelength;
            const double airy = spot.airy_radius[w], cut = spot.cutoff_y[w];
            EXPECT_LT(relative(spot.cutoff_x[w], cut), 1e-9);  // a round pupil on the axis
            if (airy0 == 0.0) airy0 = airy, cut0 = cut;
            EXPECT_LT(relative(airy, airy0), 1e-6);
            EXPECT_LT(relative(cut, cut0), 1e-6);
            EXPECT_LT(relative(airy, 0.60984 * lambda_mm / ref.na_real), 2e-5) << airy;
            EXPECT_LT(relative(cut, 2.0 * ref.na_real / lambda_mm), 2e-5) << cut;
        }
        const double N = 1.0 / (2.0 * ref.na_paraxial);  // the paraxial working F-number
        const double paraxial_airy = 1.22 * lambda_mm * N, paraxial_cut = 1.0 / (lambda_mm * N);
        if (std::string(s.name) == "achromat") {
            EXPECT_LT(relative(airy0, paraxial_airy), 3e-3);
            EXPECT_LT(relative(cut0, paraxial_cut), 3e-3);
        } else {
            EXPECT_NEAR(airy0 / paraxial_airy, 0.12501 / 0.12654, 1e-3);
        }
    }
}

// With its defaults the listing says that its square of five Airy radii cannot hold either
// spot and names a square, samples and grid; with those the note goes and the fractions at
// three radii across the square are those of the FFT reference to 5 %.
TEST_F(ApertureEnergyTest, TheEncircledEnergyHoldsTheWholeSpotOrSaysWhatWould)
{
    if (numpy_python().empty()) GTEST_SKIP() << "no python3 with numpy";
    for (const sample_lens& s : lenses) {
        SCOPED_TRACE(s.file);
        open_lens(s.file);
        ASSERT_EQ(run1("spd"), 0) << message_buffer_text();
        listing l = energy_listing("diffraction_encircled_energy");
        ASSERT_EQ(l.rows.size(), 13u);
        if (!l.note.empty()) {
            const std::regex advice("square ([0-9.e-]+), ([0-9]+) samples, ([0-9]+) divisions");
            std::smatch m;
            ASSERT_TRUE(std::regex_search(l.note, m, advice)) << l.note;
            ASSERT_EQ(run1(("spd 0 0 " + m[3].str()).c_str()), 0) << message_buffer_text();
            l = energy_listing("diffraction_encircled_energy 0 0 0 " + m[1].str() + " " +
                               m[2].str() + " 0");
            EXPECT_EQ(l.note, "") << "the named size holds the spot";
        }
        ASSERT_GE(l.rows.size(), 11u);
        const size_t last = l.rows.size() - 1;
        std::vector<double> radii;
        std::vector<size_t> at;
        for (const double f : {0.3, 0.55, 0.8}) {
            at.push_back(static_cast<size_t>(f * last + 0.5));
            radii.push_back(l.rows[at.back()].first);
        }
        const reference ref = python_reference(s.name, radii);
        ASSERT_EQ(ref.energy.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(radii[i]);
            EXPECT_LT(relative(l.rows[at[i]].second, ref.energy[i]), 0.05)
                << l.rows[at[i]].second << " against " << ref.energy[i];
        }
    }
}
