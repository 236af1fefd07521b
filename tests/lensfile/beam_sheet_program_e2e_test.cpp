// The program opens the Gaussian beam sheet on a copy of the sample singlet from a script: the
// beam at the image is that of an independent complex beam parameter calculation.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/sellmeier_glasses.h"
#include "tests/support/program_run.h"
#include "tests/support/test_dir.h"

namespace fs = std::filesystem;

namespace {

const fs::path program = fs::path(VK_ROOT_DIR) / "veskapp";

// The first number after the second occurrence of label on a line of out (the output side
// of the sheet), NaN when there is none.
double output_value(const std::string& out, const std::string& label)
{
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        const size_t bar = line.find('|');
        if (line.rfind(label, 0) != 0 || bar == std::string::npos) continue;
        const size_t at = line.find(label, bar);
        if (at == std::string::npos) continue;
        return std::strtod(line.c_str() + at + label.size(), nullptr);
    }
    return std::nan("");
}

TEST(BeamSheetProgram, TheSheetShowsTheBeamAtTheImage)
{
    if (!fs::exists(program)) GTEST_SKIP() << "the program is not built";
    const fs::path dir = make_temp_dir("vk_beam_sheet_e2e");
    fs::copy_file(fs::path(VK_SOURCE_DIR) / "data" / "len" / "singlet.len", dir / "singlet.len");
    {
        std::ofstream script(dir / "in.txt");
        script << "gaussian_beam\n";
    }
    const std::string cmd = "cd '" + dir.string() + "' && DISPLAY= XDG_CONFIG_HOME='" +
                            (dir / "config").string() + "' VKDATA='" + (dir / "data").string() +
                            "' '" + program.string() + "' '" + (dir / "singlet.len").string() +
                            "' < in.txt > out.txt 2> err.txt";
    const int raw = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    const std::string out = file_text(dir / "out.txt");

    // R 50, -50, thickness 5 of N-BK7 at the d line; the image at the paraxial focus; a waist of
    // 1 on the lens (the sheet's reset beam, the object at infinity).
    const double lambda = 0.58756e-3, n = sellmeier_index("N-BK7", 0.58756);
    const double c1 = 1 / 50.0, c2 = -1 / 50.0, t = 5.0;
    const double phi = (n - 1) * (c1 - c2) + (n - 1) * (n - 1) * t * c1 * c2 / n;
    const double bfl = (1.0 - (n - 1) * t * c1 / n) / phi;
    using cplx = std::complex<double>;
    cplx qr(0.0, 3.14159265358979323846 / lambda);  // reduced parameter q / n in air
    qr = qr / (1.0 - (n - 1) * c1 * qr);
    qr += t / n;
    qr = qr / (1.0 - (1 - n) * c2 * qr);
    qr += bfl;
    const double w = std::sqrt(-lambda / (3.14159265358979323846 * (1.0 / qr).imag()));
    const double z = -qr.real();
    EXPECT_NEAR(output_value(out, "BEAM RADIUS"), w, 2e-6) << out << file_text(dir / "err.txt");
    EXPECT_NEAR(output_value(out, "WAIST DISTANCE"), z, 2e-6) << out;
    fs::remove_all(dir);
}

}  // namespace

// The same singlet typed, and the beam along the reference ray listed by name: its size at
// surface 2 and at the paraxial focus is the paraxial beam's (1 mm waist at surface 1).
class SkewBeamTyped : public ProgramRun {};

TEST_F(SkewBeamTyped, ListingByNameGivesTheParaxialBeamOnAxis)
{
    ASSERT_EQ(run("nxt\nrd 100\nth 5\ngla N-BK7\nnxt\nrd -100\npy 0\nnxt\nwv 0.6328\nebr 1\n"
                  "skew_gaussian_beam 0 1 1 1 0 0 0 0 0 1\n"),
              0)
        << err;
    std::istringstream in(out);
    std::vector<double> sizes;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        int surface = 0;
        double size = 0.0;
        if (words >> surface >> size) sizes.push_back(size);
    }
    ASSERT_GE(sizes.size(), 3u) << out;
    EXPECT_NEAR(sizes[1], 0.983002, 1e-6);  // surface 2: 0.9830015820727385
    EXPECT_NEAR(sizes[2], 0.019720, 1e-6);  // the focus: 0.019720192213420824
}
