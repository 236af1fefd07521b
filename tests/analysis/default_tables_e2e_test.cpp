// Analyses run with their defaults in the built program on the Cooke triplet sample: each
// lists a computed table, or prints the one line that says what is missing, never a table of
// "--" or one that has wrapped round its array without a word.
#include "tests/support/program_run.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

class DefaultTables : public ProgramRun {
protected:
    void SetUp() override
    {
        ProgramRun::SetUp();
        if (dir.empty()) return;
        copy_sample("cooke_triplet", "triplet.len");
    }
    // Runs the lines on the triplet; the standard output.
    std::string on_triplet(const std::string& lines)
    {
        EXPECT_EQ(run("open 1 2 \"" + (dir / "triplet.len").string() + "\"\n" + lines), 0) << err;
        return out;
    }
    static int count(const std::string& text, const std::string& what)
    {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    // The PSF array of a psf_array listing: its size from the "Grid:" line, values by row.
    static std::vector<std::vector<double>> psf_grid(const std::string& text)
    {
        std::smatch m;
        const std::regex grid_line("Grid: +([0-9]+)");
        if (!std::regex_search(text, m, grid_line)) return {};
        const int N = std::stoi(m[1].str());
        std::vector<std::vector<double>> g(static_cast<size_t>(N));
        std::istringstream in(text.substr(text.find("Peak:")));
        for (std::string line; std::getline(in, line);) {
            // a row starts with its number in four places; a column heading with blanks
            if (line.size() < 5 || !std::isdigit(static_cast<unsigned char>(line[3]))) continue;
            std::istringstream words(line);
            int r;
            if (!(words >> r) || r < 0 || r >= N) continue;
            for (std::string w; words >> w;) g[r].push_back(w == "--" ? 0.0 : std::atof(w.c_str()));
        }
        for (const auto& row : g)
            if (static_cast<int>(row.size()) != N) return {};
        return g;
    }
    // The rows of an FFT energy table: its two numbers, from the row under its heading.
    static std::vector<std::pair<double, double>> energy_rows(const std::string& text)
    {
        std::vector<std::pair<double, double>> rows;
        const size_t head = text.find("FRACTION");
        if (head == std::string::npos) return rows;
        std::istringstream in(text.substr(head));
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream w(line);
            std::string a, b, rest;
            if (!(w >> a >> b) || (w >> rest)) break;
            rows.emplace_back(a == "--" ? 0.0 : std::atof(a.c_str()),
                              b == "--" ? 0.0 : std::atof(b.c_str()));
        }
        return rows;
    }
    // The share of the array's sum in its outer band, beyond 0.4 N from the centre on an axis.
    static double border_share(const std::vector<std::vector<double>>& g)
    {
        const int N = static_cast<int>(g.size());
        double all = 0.0, border = 0.0;
        for (int r = 0; r < N; ++r)
            for (int c = 0; c < N; ++c) {
                all += g[r][c];
                if (std::max(std::abs(r - N / 2), std::abs(c - N / 2)) >= 0.4 * N)
                    border += g[r][c];
            }
        return all > 0.0 ? border / all : 1.0;
    }
};

}  // namespace

// Independent (tests/analysis/aperture_reference.py, the FFT of the triplet's pupil function):
// 94.7 % of the axial image's energy lies within 30 micrometres of its centre and 98.7 %
// within 35, so the image is about 0.07 mm across, four times the 0.0186 mm that 8 pupil
// samples span (8 lambda N). The default array holds it; 16 x 16 with 8 samples gets the note
// naming the size that holds it, and that size holds it.
TEST_F(DefaultTables, ThePsfArrayHoldsTheImageOrSaysWhatWould)
{
    const std::string note = "is wider than the array";
    std::string text = on_triplet("psf_array\n");
    EXPECT_EQ(count(text, note), 0) << text;
    auto g = psf_grid(text);
    ASSERT_FALSE(g.empty()) << text;
    EXPECT_LT(border_share(g), 0.01);

    text = on_triplet("psf_array 0 0 16 8\n");
    ASSERT_EQ(count(text, note), 1) << text;
    std::smatch m;
    const std::regex advice(
        "about ([0-9.e-]+) across.* ([0-9]+) pupil samples on a grid of ([0-9]+)");
    ASSERT_TRUE(std::regex_search(text, m, advice)) << text;
    const double width = std::atof(m[1].str().c_str());
    EXPECT_GT(width, 0.06);
    EXPECT_LT(width, 0.09);
    text = on_triplet("psf_array 0 0 " + m[3].str() + " " + m[2].str() + "\n");
    EXPECT_EQ(count(text, note), 0) << text;
    g = psf_grid(text);
    ASSERT_FALSE(g.empty());
    EXPECT_LT(border_share(g), 0.01);
}

// The FFT energy table lists the fractions 0 .. 0.9 with rising radii (independent: the FFT
// reference's 50 % radius lies between 20 and 25 micrometres, 0.388 at 20 and 0.76 at 25);
// the ray fan spans the pupil from +1 to -1.
TEST_F(DefaultTables, TheFftEnergyAndTheRayFanComputeWhatTheirDefaultsDescribe)
{
    std::string text = on_triplet("diffraction_energy_fft 0 0 128 64\n");
    const std::vector<std::pair<double, double>> rows = energy_rows(text);
    ASSERT_EQ(rows.size(), 10u) << text;
    for (size_t k = 1; k < rows.size(); ++k) {
        EXPECT_NEAR(rows[k].first, 0.1 * k, 1e-9);
        EXPECT_GT(rows[k].second, rows[k - 1].second) << k;
    }
    EXPECT_GT(rows[5].second, 0.020);
    EXPECT_LT(rows[5].second, 0.025);
    // A fraction step of 1 or more leaves no fraction to list: one line, no table.
    text = on_triplet("diffraction_energy_fft 0 0 128 64 0 0 1.5\n");
    EXPECT_EQ(text.find("FRACTION"), std::string::npos) << text;
    EXPECT_EQ(count(out + err, "larger than the range of the fractions"), 1) << out << err;

    text = on_triplet("ray_fan\n");
    ASSERT_NE(text.find("Y fan"), std::string::npos) << text;
    std::istringstream fan(text.substr(text.find("Y fan")));
    std::vector<double> pupil;
    int empty_rows = 0;
    std::string line;
    std::getline(fan, line);
    std::getline(fan, line);
    while (std::getline(fan, line)) {
        std::istringstream w(line);
        int row;
        std::string p;
        if (!(w >> row >> p)) break;
        pupil.push_back(p == "--" ? 0.0 : std::atof(p.c_str()));
        bool empty = p == "--";
        for (std::string v; w >> v;) empty = empty && v == "--";
        empty_rows += empty;
    }
    ASSERT_EQ(pupil.size(), 21u) << text;
    EXPECT_DOUBLE_EQ(pupil.front(), 1.0);
    EXPECT_DOUBLE_EQ(pupil.back(), -1.0);
    EXPECT_EQ(empty_rows, 0) << text;
}

// Independent (tests/analysis/aperture_reference.py triplet 0.020 0.022 0.025): 0.388, 0.493
// and 0.735 of the axial image's energy within 20, 22 and 25 micrometres, a 50 % radius of
// 0.0221 mm. The table of the defaults holds the image and lists that radius; sizes asked
// for that cannot hold it get the note before the table, not after it.
TEST_F(DefaultTables, TheFftEnergyOfTheDefaultsHoldsTheImage)
{
    const std::string note = "is wider than the array";
    std::string text = on_triplet("diffraction_energy_fft\n");
    EXPECT_EQ(count(text, note), 0) << text;
    std::vector<std::pair<double, double>> rows = energy_rows(text);
    ASSERT_EQ(rows.size(), 10u) << text;
    EXPECT_NEAR(rows[5].first, 0.5, 1e-9);
    EXPECT_NEAR(rows[5].second, 0.0221, 0.1 * 0.0221) << text;

    text = on_triplet("diffraction_energy_fft 0 0 16 8\n");
    ASSERT_EQ(count(text, note), 1) << text;
    EXPECT_LT(text.find(note), text.find("FRACTION")) << text;
    rows = energy_rows(text);
    ASSERT_EQ(rows.size(), 10u) << text;
    EXPECT_LT(rows[5].second, 0.5 * 0.0221) << "the array of 16 wraps the image round";
}

// The direct encircled energy of the Cassegrain sample (EFL 2000, F/10, aberration-free on
// axis) with its defaults: independent (the Airy pattern's closed form 1 - J0^2 - J1^2 at
// v = pi r / (lambda F)), 0.147239, 0.466599, 0.728375 and 0.828918 at the first four rows,
// 1.4934 micrometres apart; each row within 5 % of it, the first, inside the core, too.
TEST_F(DefaultTables, TheDirectEnergyOfTheCassegrainIsTheAiryPattern)
{
    copy_sample("cassegrain", "cassegrain.len");
    ASSERT_EQ(run("diffraction_encircled_energy\n", {"cassegrain.len"}), 0) << err;
    const double airy[] = {0.147239, 0.466599, 0.728375, 0.828918};
    std::istringstream in(out.substr(out.find("FRACTION")));
    std::string line;
    std::getline(in, line);
    std::getline(in, line);  // the row at radius 0
    for (int k = 0; k < 4; ++k) {
        ASSERT_TRUE(std::getline(in, line)) << out;
        double r = 0.0, e = 0.0;
        std::istringstream(line) >> r >> e;
        EXPECT_NEAR(r, 0.0014934 * (k + 1), 1e-5) << line;
        EXPECT_NEAR(e / airy[k], 1.0, 0.05) << line;
    }
}

namespace {

// The radius of an Airy pattern (lambda F in lens units) that holds the fraction f (up to
// 0.952, the third dark ring) of its energy: the closed form 1 - J0^2(v) - J1^2(v) at
// v = pi r / (lambda F), which never falls as v grows.
double airy_radius_holding(double f, double lambda_f)
{
    const auto energy = [](double v) {
        const double a = std::cyl_bessel_j(0.0, v), b = std::cyl_bessel_j(1.0, v);
        return 1.0 - a * a - b * b;
    };
    double lo = 0.0, hi = 13.3237;
    for (int i = 0; i < 80; ++i) {
        const double v = 0.5 * (lo + hi);
        (energy(v) < f ? lo : hi) = v;
    }
    return lo * lambda_f / M_PI;
}

}  // namespace

// A perfect image's encircled energy by default: the FFT table left to its defaults holds the
// Airy rings as well as the core. The lens: a perfect lens of focal length 200 at a beam
// radius of 10 (F/10) at 0.58756 micrometres, on the axis and at 0.7 of its 1 degree field,
// and the Cassegrain sample (F/10, aberration-free on the axis). Independent: the Airy pattern
// of F/10, whose 90 % radius is 0.011169 and 95 % radius 0.023010. Before the defaults held the
// rings the 90 % radius came out 0.010416 (7 % short) and the 95 % 0.016472.
TEST_F(DefaultTables, TheFftEnergyOfAPerfectImageIsTheAiryPatternByDefault)
{
    const std::string perfect =
        "len new \"PERFECT F/10\"\nwv 0.58756\nebr 10\nang 1\n"
        "nxt\npfl 200\nth 200\nast\nnxt\nend\n";
    copy_sample("cassegrain", "cassegrain.len");
    const std::string cassegrain = "open 1 2 \"" + (dir / "cassegrain.len").string() + "\"\n";
    const struct {
        const char* name;
        std::string lens;
        double field;
    } cases[] = {{"perfect lens, axis", perfect, 0.0},
                 {"perfect lens, 0.7 field", perfect, 0.7},
                 {"Cassegrain, axis", cassegrain, 0.0}};
    const double lambda_f = 0.58756e-3 * 10.0;
    const double r90 = airy_radius_holding(0.90, lambda_f),
                 r95 = airy_radius_holding(0.95, lambda_f);
    EXPECT_NEAR(r90, 0.011169, 2e-6);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run(c.lens + "rr 0 " + std::to_string(c.field) +
                      "\ndiffraction_energy_fft 0 0 0 0 0 0 0.05\n"),
                  0)
            << err;
        const std::vector<std::pair<double, double>> rows = energy_rows(out);
        ASSERT_EQ(rows.size(), 20u) << out;
        EXPECT_NEAR(rows[18].first, 0.90, 1e-9);
        EXPECT_NEAR(rows[18].second / r90, 1.0, 0.02) << out;
        EXPECT_NEAR(rows[19].first, 0.95, 1e-9);
        EXPECT_NEAR(rows[19].second / r95, 1.0, 0.02) << out;
        EXPECT_NEAR(rows[10].second / airy_radius_holding(0.50, lambda_f), 1.0, 0.02) << out;
    }
}

// The class-default tolerance block has fringes but no radius tolerances, and the sample has
// no error function: each command prints its one line and no table.
TEST_F(DefaultTables, WhatIsMissingIsSaidInOneLine)
{
    std::string text = on_triplet("aberration_sensitivities\n");
    EXPECT_EQ(count(out + err, "no tolerance of this kind"), 1) << out << err;
    EXPECT_EQ(count(text, "NOM "), 0) << text;
    EXPECT_EQ(count(text, "RSS "), 0) << text;

    text = on_triplet("change_table\n");
    EXPECT_EQ(count(out + err, "There is no error function to change"), 1) << out << err;
    EXPECT_EQ(count(text, "TOLERANCE     TOL SIDE"), 0) << text;
    EXPECT_EQ(count(text, "Nominal error function"), 0) << text;

    // With power fringes, which the block has, the sensitivities are listed.
    text = on_triplet("aberration_sensitivities 2\n");
    EXPECT_EQ(count(out + err, "no tolerance of this kind"), 0) << out << err;
    EXPECT_EQ(count(text, "NOM "), 2) << text;
}
