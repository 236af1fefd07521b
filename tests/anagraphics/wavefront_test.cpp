// The wavefront of the F/5 paraboloid 0.1 beyond its focus: the grid of the spot rays, the
// number map's characters, and the wavefront map's interferogram file read back by the
// project's reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "anagraphics/plot_helpers.h"
#include "anagraphics/windows/wavefront_export.h"
#include "anagraphics/wavefront_grid.h"
#include "anagraphics/windows/wavefront_window.h"
#include "analysis/spot_compute.h"
#include "analysis/spot_data.h"
#include "app/prefs_access.h"
#include "app/prefs_store.h"
#include "lens/condition_records.h"
#include "lens/interferogram_file.h"
#include "lens/lens_data.h"
#include "lens/special_data.h"
#include "lens/surface_record.h"
#include "output/graphic_windows.h"
#include "runtime/command_args.h"
#include "runtime/preferences.h"
#include "tests/support/pupil_lattice.h"
#include "window_fixture.h"
#include "window_pictures.h"

namespace fs = std::filesystem;

namespace {

// Independent (numpy, a uniformly filled disk of 2001^2 samples): the wavefront of a perfect
// focus seen 0.1 further on, W = dz (1 - cos theta) / lambda with sin theta = 50 rho /
// (500 + 1.25 rho^2), has the RMS 0.245040 waves and W(1) = 0.848855.
constexpr double rms_waves = 0.245043, edge_waves = 0.848855;

class Wavefront : public AnalysisWindowTest {
protected:
    fs::path dir;
    void SetUp() override
    {
        AnalysisWindowTest::SetUp();
        graphics_windows_install();
        // the folder preference as the program reads it
        kept_text = preference_service.text;
        preference_service.text = pref_address;
        graphics_pref_set("Graphics_scale", 0);
        mirror(true);
        ASSERT_EQ(run1("sdad 65"), 0) << message_buffer_text();
        dir = fs::temp_directory_path() /
              ("vk_wavefront_" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir / "ints");
        ASSERT_EQ(pref_set_string(pref_key_number("Int_file_directory"), (dir / "ints").c_str()),
                  0);
    }
    const char* (*kept_text)(int, int) = nullptr;
    void TearDown() override
    {
        preference_service.text = kept_text;
        fs::remove_all(dir);
        AnalysisWindowTest::TearDown();
    }
    // The one-character texts of the display list.
    std::vector<std::string> texts() const { return picture_texts(); }
};

}  // namespace

TEST_F(Wavefront, TheGridHoldsTheDefocusOfTheRays)
{
    ASSERT_EQ(ensure_spot_diagram(), 0);
    const int n = 65;
    std::vector<double> cells(n * n, 1e20);
    std::vector<double*> rows(n);
    for (int k = 0; k < n; ++k) rows[k] = &cells[k * n];
    double lo, hi, x = 0, y = 0, f = 0.1, pv, aspect, rms;
    ASSERT_EQ(wavefront_grid(0, n, 2, 0, rows.data(), &lo, &hi, &x, &y, &f, &pv, &aspect, &rms), 0);
    EXPECT_NEAR(rms, rms_waves, 0.01 * rms_waves);
    EXPECT_NEAR(f, 0.1, 1e-12);
    EXPECT_NEAR(aspect, 1, 1e-12);
    EXPECT_LE(pv, edge_waves + 1e-6);
    EXPECT_GT(pv, 0.95 * edge_waves);
    // every filled cell on one side of the reference, the mirrored half filled too
    int filled = 0, positive = 0;
    for (double v : cells)
        if (v != 1e20) ++filled, positive += v > 0;
    EXPECT_TRUE(positive == 0 || positive == filled);
    EXPECT_NEAR(filled, 3.14159 / 4 * n * n, 0.03 * n * n);
    EXPECT_EQ(cells[32 * n + 32] != 1e20, true);
    EXPECT_EQ(cells[0], 1e20);
}

// Characters: k >= 0 the digits from '0', k < 0 the letters from 'A', capped at '~'.
// At 256 divisions the half step 16200 / 256 = 63.28 is rounded down to 63 and the spot's
// grid runs out to the rows at +-257 half steps (16191 units, inside the rim), which the 256
// cells of the map cannot hold. Their rays still make the extremes and the RMS. The wavefront
// is the tilt of the reference point moved by y = 0.001 at the focus of the perfect
// paraboloid: V = y sin(theta_y), sin(theta_y) = 50 fy / (500 + 1.25 rho^2), largest at the
// highest row and the column next to the axis.
// Independent: that geometry over the lattice of odd multiples of 63 inside the rim
// (tests/support/pupil_lattice.h), in waves of 0.58756 micrometres.
TEST_F(Wavefront, TheExtremesAndRmsTakeTheRowsBeyondTheCells)
{
    ASSERT_EQ(run1("sdad 256"), 0) << message_buffer_text();
    ASSERT_EQ(ensure_spot_diagram(), 0);
    ASSERT_EQ(lens.opdw, 1);
    const int n = 256, s = 63;
    const double shift = 0.001, waves = 1000.0 / 0.58756, u = s / 16200.0;
    const auto tilt = [&](double fy, double fx) {
        return shift * 50 * fy / (500 + 1.25 * (fy * fy + fx * fx)) * waves;
    };
    const pupil_lattice l = pupil_lattice_of(s);
    ASSERT_EQ(l.highest, 257);
    double sum = 0, sum2 = 0;
    for (int i = -l.highest; i <= l.highest; i += 2)
        for (int j = -l.highest; j <= l.highest; j += 2)
            if ((double(i) * i + double(j) * j) * s * s <= 16200.0 * 16200.0) {
                const double v = tilt(i * u, j * u);
                sum += v, sum2 += v * v;
            }
    const double peak = tilt(l.highest * u, u);
    const double rms_tilt = std::sqrt(sum2 / l.points - (sum / l.points) * (sum / l.points));

    std::vector<double> cells(n * n, 1e20);
    std::vector<double*> rows(n);
    for (int k = 0; k < n; ++k) rows[k] = &cells[k * n];
    double lo, hi, x = 0, y = shift, f = 0, pv, aspect, rms;
    ASSERT_EQ(wavefront_grid(0, n, 2, 0, rows.data(), &lo, &hi, &x, &y, &f, &pv, &aspect, &rms), 0);
    EXPECT_NEAR(pv, 2 * peak, 1e-6 * peak);
    EXPECT_NEAR(rms, rms_tilt, 1e-6 * rms_tilt);
    EXPECT_NEAR(std::max(std::fabs(lo), std::fabs(hi)) * waves, peak, 1e-6 * peak);
}

TEST_F(Wavefront, TheCharactersOfTheMapStepThroughDigitsAndLetters)
{
    EXPECT_EQ(wavefront_character(0), '0');
    EXPECT_EQ(wavefront_character(8), '8');
    EXPECT_EQ(wavefront_character(11), ';');
    EXPECT_EQ(wavefront_character(-4), 'D');
    EXPECT_EQ(wavefront_character(-1000), '~');
    EXPECT_EQ(wavefront_character(1000), '~');
}

// With the interval 0.1 the map's values from 0 to 0.848855 waves are the characters of 0 to
// 8 steps, all on one side; the half pupil writes each ray twice.
TEST_F(Wavefront, TheNumberMapWritesEveryRayTwiceInStepsOfTheInterval)
{
    ASSERT_EQ(run1("plot_wavefront map 1 0.1 0.1"), 0) << message_buffer_text();
    ASSERT_TRUE(spot.symmetric);
    std::set<char> digits, letters;
    int characters = 0;
    for (const std::string& t : texts()) {
        if (t.size() != 1) continue;
        ++characters;
        if (t[0] >= '0' && t[0] <= '9') digits.insert(t[0]);
        else if (t[0] >= 'A' && t[0] <= 'Z') letters.insert(t[0]);
    }
    EXPECT_EQ(characters, 2 * spot.rays_per_wavelength[0]);
    // one side of the reference only: the digits 1 to 8 or the letters A to H, with 0 for the
    // rays within half an interval of it
    digits.erase('0');
    EXPECT_TRUE(digits.empty() || letters.empty());
    EXPECT_FALSE(digits.empty() && letters.empty());
    for (char c : digits) EXPECT_LE(c, '8');
    for (char c : letters) EXPECT_LE(c, 'H');
    EXPECT_EQ(graphics.contexts[1].command.command_number, 1438);
}

// Independent: SSZ is the largest power of two up to 2^15 with SSZ m below 65535.
TEST_F(Wavefront, TheFileScaleKeepsThePeakBelowTheNoDataValue)
{
    EXPECT_EQ(interferogram_scale_size(0.25), 32768);
    EXPECT_EQ(interferogram_scale_size(0.848855), 32768);
    EXPECT_EQ(interferogram_scale_size(3), 16384);
    EXPECT_EQ(interferogram_scale_size(5), 8192);
}

TEST_F(Wavefront, TheMapWritesAnInterferogramFileThatReadsBack)
{
    ASSERT_EQ(run1("wavefront_map 0 2 0 1 31 0 0 0 0 0 0 0 0 0 0.1 1 p.int"), 0)
        << message_buffer_text();
    std::ifstream in(dir / "ints" / "p.int");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 34u);
    EXPECT_EQ(lines[1], "GRD 32 32 WFR WVL 0.587560 SSZ 32768 NDA 65535");
    std::vector<std::vector<long>> file(32);
    int missing = 0;
    for (int r = 0; r < 32; ++r) {
        std::istringstream words(lines[r + 2]);
        for (long v; words >> v;) file[r].push_back(v);
        ASSERT_EQ(file[r].size(), 32u) << r;
        for (long v : file[r]) {
            if (v == 65535) ++missing;
            else EXPECT_LE(std::labs(v), long(32768 * edge_waves) + 1);
        }
    }
    EXPECT_EQ(file[0][0], 65535);
    EXPECT_GT(missing, 100);
    EXPECT_LT(missing, 32 * 32 / 2);
    // the project's reader gives the grid back
    ASSERT_EQ(read_interferogram_file("p.int", 1, 0, 0, 0), 0) << message_buffer_text();
    const interferogram_record* rec = surfaces[1].interferogram;
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->counts[0], 32);
    EXPECT_EQ(rec->counts[1], 32);
    EXPECT_DOUBLE_EQ(rec->scale_size, 32768);
    EXPECT_EQ(rec->no_data, 65535);
    ASSERT_NE(rec->grid, nullptr);
    int same = 0;
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c) same += rec->grid[r][c] == file[r][c];
    EXPECT_EQ(same, 32 * 32);
    // the set-up keeps its divisions
    EXPECT_DOUBLE_EQ(lens.spot_setup_record->sdad, 65);
}

TEST_F(Wavefront, APathIsWrittenAsItStandsAndAFolderNameIsRefused)
{
    const std::string path = (dir / "elsewhere.int").string();
    ASSERT_EQ(run1(("wavefront_map 0 2 0 1 31 0 0 0 0 0 0 0 0 0 0.1 1 \"" + path + "\"").c_str()),
              0)
        << message_buffer_text();
    EXPECT_TRUE(fs::exists(dir / "elsewhere.int"));
    EXPECT_FALSE(fs::exists(dir / "ints" / "elsewhere.int"));
    // a name in a folder of the interferogram folder
    fs::create_directories(dir / "ints" / "sub");
    ASSERT_EQ(run1("wavefront_map 0 2 0 1 31 0 0 0 0 0 0 0 0 0 0.1 1 \"sub/in.int\""), 0);
    EXPECT_TRUE(fs::exists(dir / "ints" / "sub" / "in.int"));

    entry_errors().clear();
    EXPECT_NE(run1("wavefront_map 0 2 0 1 31 0 0 0 0 0 0 0 0 0 0.1 1 \"sub/\""), 0);
    ASSERT_FALSE(entry_errors().empty());
    EXPECT_NE(entry_errors().back().find("sub/ names a folder"), std::string::npos)
        << entry_errors().back();

    // a file that cannot be made is named with the reason
    entry_errors().clear();
    const std::string missing = (dir / "no" / "such" / "x.int").string();
    EXPECT_NE(
        run1(("wavefront_map 0 2 0 1 31 0 0 0 0 0 0 0 0 0 0.1 1 \"" + missing + "\"").c_str()), 0);
    ASSERT_FALSE(entry_errors().empty());
    EXPECT_NE(entry_errors().back().find(missing + " cannot be written: "), std::string::npos)
        << entry_errors().back();
}

// The grid is even, at least 2 and at most 2048 points across; a larger count is named with
// the count used. The largest integer is capped as the one below it is: made even first, it
// passed the integer range.
TEST_F(Wavefront, TheGridCountIsEvenAndCapped)
{
    const struct {
        int asked, used;
        const char* named;
    } cases[] = {
        {2147483647, 2048, "A grid of 2147483647 points is too large: 2048 are used."},
        {2147483646, 2048, "A grid of 2147483646 points is too large: 2048 are used."},
        {2049, 2048, "A grid of 2049 points is too large: 2048 are used."},
        {2048, 2048, nullptr},
        {2047, 2048, nullptr},
        {31, 32, nullptr},
        {1, 2, nullptr},
        {0, 2, nullptr},
        {-2147483647 - 1, 2, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        entry_errors().clear();
        EXPECT_EQ(wavefront_grid_points(c.asked), c.used);
        if (!c.named) {
            EXPECT_TRUE(entry_errors().empty());
            continue;
        }
        ASSERT_EQ(entry_errors().size(), 1u);
        EXPECT_NE(entry_errors()[0].find(c.named), std::string::npos) << entry_errors()[0];
    }
}

// Outputs go into double variables; a constant in an output place is left alone with a note.
TEST_F(Wavefront, TheOutputsReachDoubleVariablesOnly)
{
    double out[6] = {-1, -1, -1, 0, 0, 0.1};
    std::vector<value_record> records(17);
    for (int i = 0; i < 17; ++i) records[i] = given_int_value(0);
    records[3] = given_int_value(1);
    records[4] = given_int_value(31);
    records[1] = given_int_value(2);
    for (int i = 9; i <= 14; ++i) {
        records[i].kind = 2;
        records[i].count = 1;
        records[i].pointer = &out[i - 9];
        records[i].given = 1;
    }
    records[11] = given_real_value(7);  // a constant
    std::vector<value_record*> p;
    for (value_record& r : records) p.push_back(&r);
    entry_errors().clear();
    ASSERT_EQ(run_as_command(3920, p.data(), 17, wavefront_int_export), 0) << message_buffer_text();
    EXPECT_NEAR(out[1] - out[0], edge_waves, 0.02);  // the grid's peak to valley, in waves
    EXPECT_EQ(out[2], -1);                           // the constant's place got nothing
    EXPECT_DOUBLE_EQ(records[11].real_value, 7);
    EXPECT_NEAR(out[5], 0.1, 1e-12);
    EXPECT_FALSE(entry_errors().empty());
}
