// Interferogram data of a ray-set field point at the entrance (EI) and exit (XI) pupil, typed
// into the built program: the spot diagram's wavefront listing and the RMS wavefront operand
// of a spot set on that field point see the wavefront the data describe.
//
// Independent: the F/5 paraboloid is free of aberration, so the wavefront is the data alone,
// the primary-spherical shape W = 0.1 (6 rho^4 - 6 rho^2 + 1) waves (fringe Zernike term 9):
// over the whole pupil its RMS is 0.1 / sqrt 5 = 0.0447214 waves and its P-V 0.15 waves (0.1 at
// the centre and at the rim, -0.05 at rho^2 = 1/2). A python3 script of the test's own lays the
// spot grid (points at odd multiples of h = round(16200 / D) in units of 1/16200 of the pupil
// radius, inside the unit circle), evaluates W there and gives the P-V, the RMS about the mean
// and the Strehl ratio, the latter from the peak of its own FFT of the pupil function
// exp(2 pi i W) padded to four times the grid. At the exit pupil the rays of pupil radius rho
// cross the reference sphere's vertex plane at rho / (1 - rho^2 h^2 / (2 R f)) (R 1000, f 500,
// beam radius h 50): a reflected ray that leaves the mirror at sag h^2 / 2R, extended back to
// the vertex plane; the script puts the data there.
#include "tests/support/program_run.h"
#include "tests/support/outside_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int divisions = 65;

std::string numpy_python() { return python_with("numpy"); }

struct wavefront_numbers {
    double pv = 0, rms = 0, strehl = 0;
};

// The grid values of the test's own script; exit: the data lie on the exit pupil.
bool script_numbers(const std::string& python, const std::filesystem::path& dir, bool exit,
                    wavefront_numbers& w)
{
    const std::filesystem::path script = dir / "grid.py";
    std::ofstream(script) << "import numpy as np\n"
                             "D = "
                          << divisions << "\nexit = " << (exit ? 1 : 0)
                          << "\n"
                             "h = int(np.floor(16200.0 / D + 0.5))\n"
                             "k = np.arange(-D, D)\n"
                             "x = (2 * k + 1) * h / 16200.0\n"
                             "X, Y = np.meshgrid(x, x)\n"
                             "r2 = X * X + Y * Y\n"
                             "inside = r2 <= 1.0\n"
                             "q2 = r2 / (1.0 - r2 * 50.0**2 / (2 * 1000.0 * 500.0))**2 if exit "
                             "else r2\n"
                             "W = 0.1 * (6 * q2**2 - 6 * q2 + 1)\n"
                             "w = W[inside]\n"
                             "A = np.where(inside, 1.0, 0.0)\n"
                             "P = np.zeros((8 * D, 8 * D), complex)\n"
                             "P[:2 * D, :2 * D] = A * np.exp(2j * np.pi * np.where(inside, W, 0))\n"
                             "peak = np.max(np.abs(np.fft.fft2(P))**2)\n"
                             "print('%.9f %.9f %.9f' % (w.max() - w.min(), "
                             "np.sqrt(np.mean((w - w.mean())**2)), peak / A.sum()**2))\n";
    const std::string cmd = python + " '" + script.string() + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return false;
    char line[200] = "";
    const bool got = std::fgets(line, sizeof line, p) != nullptr;
    pclose(p);
    return got && std::sscanf(line, "%lf %lf %lf", &w.pv, &w.rms, &w.strehl) == 3;
}

// The numbers after the heading `heading` of the wavefront listing: P-V, RMS, Strehl.
bool listed(const std::vector<std::string>& lines, const std::string& heading, wavefront_numbers& w)
{
    for (size_t i = 0; i + 3 < lines.size(); ++i)
        if (lines[i] == heading)
            return std::sscanf(lines[i + 3].c_str(), "%lf %lf %lf", &w.pv, &w.rms, &w.strehl) == 3;
    return false;
}

// The value of operand 1 in the operand listing.
bool operand_value(const std::vector<std::string>& lines, double& v)
{
    for (const std::string& l : lines)
        if (l.rfind("O 1 ", 0) == 0 && l.find("100.00") != std::string::npos) {
            std::istringstream in(l.substr(l.find("1.000000") + 8));
            return static_cast<bool>(in >> v);
        }
    return false;
}

class PupilMaps : public ProgramRun {};

TEST_F(PupilMaps, EntranceAndExitDataGiveTheWavefrontTheyDescribe)
{
    const std::string python = numpy_python();
    if (python.empty()) GTEST_SKIP() << "no python3 with numpy";
    for (const bool exit : {false, true}) {
        SCOPED_TRACE(exit ? "XI" : "EI");
        std::filesystem::create_directories(dir / "data" / "int");
        std::ofstream(dir / "data" / "int" / "spherical.int")
            << "Primary spherical\nZFR 9 WFR WVL 0.58756 SSZ 1\n0 0 0 0 0 0 0 0 0.1\n";
        const std::string side = exit ? "xi" : "ei";
        const std::string d = std::to_string(divisions);
        ASSERT_EQ(run("wv 0.58756\nebr 50\nnxt\nrd -1000\ncc -1\nrfl\nast\nth -500\nnxt\n"
                      "RST NEW\nF 1 0\nEND\n" +
                      side + "f 1 \"spherical\"\n" + side +
                      "r 1 0\n"
                      "rr 1 0 0 0 0 0 1\nspd 0 0 " +
                      d + "\nwfe 3 1 0 0 0\nSDS NEW\nS 1 0 1 " + d +
                      " 1 1\nEND\n"
                      "OPE NEW\nO 1 \"STRL(1)\" 1 \"\"\nEND\nope 3\n"),
                  0)
            << err;
        const std::vector<std::string> lines = out_lines();
        wavefront_numbers got, want;
        ASSERT_TRUE(listed(lines, "Reference point as given", got)) << out;
        ASSERT_TRUE(script_numbers(python, dir, exit, want));
        // The grid the program samples, point for point (the listing prints six decimals).
        EXPECT_NEAR(got.pv, want.pv, 2e-6);
        EXPECT_NEAR(got.rms, want.rms, 2e-6);
        EXPECT_NEAR(got.strehl, want.strehl, 2e-6);
        // The whole pupil: a grid of 65 divisions lies within 1e-3 of it, the sparse outer
        // ring (where W is steepest) being most of the difference.
        if (!exit) {
            EXPECT_NEAR(got.rms, 0.1 / std::sqrt(5.0), 1e-3);
            EXPECT_NEAR(got.pv, 0.15, 1e-3);
            // Marechal: exp(-(2 pi RMS)^2) = 0.924
            EXPECT_NEAR(got.strehl, std::exp(-std::pow(2 * M_PI * 0.1 / std::sqrt(5.0), 2)), 3e-3);
        }
        // The RMS wavefront operand of a spot set of the same grid on that field point.
        double rms_operand = 0.0;
        ASSERT_TRUE(operand_value(lines, rms_operand)) << out;
        EXPECT_NEAR(rms_operand, want.rms, 2e-6);
    }
}

}  // namespace
