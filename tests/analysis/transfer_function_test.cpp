// Transfer functions of the paraboloid, whose aberration-free pupil gives the closed-form
// diffraction MTF of a circular aperture, and of its defocused blur disc for the geometric
// method.
#include "tests/analysis/spot_fixture.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/opd_fit.h"
#include "analysis/transfer_function.h"
#include "lens/optimisation_services.h"
#include "lens/special_data.h"
#include "raytrace/evaluation/aiming.h"
#include "raytrace/batch_trace.h"
#include "raytrace/ray_record.h"
#include "lens/condition_records.h"
#include "lens/surface_record.h"
#include "tests/support/sample_lens_lines.h"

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

// The area common to two discs of radii a and b whose centres are d apart.
double circle_overlap(double a, double b, double d)
{
    if (d >= a + b) return 0.0;
    if (d <= std::fabs(a - b)) return pi * std::min(a, b) * std::min(a, b);
    const double ca = std::acos((d * d + a * a - b * b) / (2.0 * d * a));
    const double cb = std::acos((d * d + b * b - a * a) / (2.0 * d * b));
    return a * a * ca + b * b * cb -
           0.5 * std::sqrt((-d + a + b) * (d + a - b) * (d - a + b) * (d + a + b));
}

// The diffraction MTF of an aberration-free annular pupil of obscuration ratio e at nu =
// f / (2 NA / lambda): the common area of the annulus and its copy shifted by 2 nu (outer
// radius 1), the outer discs' overlap less twice an outer disc's with an inner one plus the
// inner discs', over the annulus's area.
double annular_mtf(double nu, double e)
{
    const double d = 2.0 * nu;
    return (circle_overlap(1.0, 1.0, d) - 2.0 * circle_overlap(1.0, e, d) +
            circle_overlap(e, e, d)) /
           (pi * (1.0 - e * e));
}

// The diffraction transfer function of wavelength k by the sampled row autocorrelation done
// plainly: the rays' path differences (lens units) in rows along the direction, each row
// extended by half a spacing at both ends, the pupil function between its points the mean of
// the two Lagrange parabolas through the neighbours of the interval, found by binary search,
// sampled at the midpoints of the overlap of the row with itself shifted by 2 rho; a half
// pupil in x is completed by its mirror image, whose imaginary part cancels. Returns
// (re, im) over the unit sum of the squared amplitudes, 0 above the cut-off.
struct complex_table {
    std::vector<double> re, im;
};
complex_table plain_row_autocorrelation(int direction, int k, int frequencies, double step,
                                        bool amplitudes)
{
    struct pt {
        double p, o, a;
    };
    // The pupil's cut-off, and the grid's extent h with its cut-off fg: a frequency f shifts
    // the rows by f h / fg.
    const double fc = direction == 0 ? spot.cutoff_x[k] : spot.cutoff_y[k];
    const double fg = direction == 0 ? spot.grid_cutoff_x[k] : spot.grid_cutoff_y[k];
    const double h = direction == 0 ? spot.pupil_half_width_x[k] : spot.pupil_half_width_y[k];
    const int D = static_cast<int>(1.0 / (spot.grid_unit * spot.aperture_divisions) + 0.5);
    const double half = D * spot.grid_unit, S = 2.0 * half;
    std::map<int, std::vector<pt>> rows;
    double N0 = 0.0;
    const bool mirror = direction == 0 && spot.symmetric;
    int first = 0;
    for (int w = 0; w < k; ++w) first += spot.rays_per_wavelength[w];
    for (int i = first; i < first + spot.rays_per_wavelength[k]; ++i) {
        const spot_ray_record& r = spot.rays[i];
        const double a = amplitudes ? r.amplitude : 1.0;
        const int key = direction == 0 ? r.grid_y : r.grid_x;
        const double p = (direction == 0 ? r.grid_x : r.grid_y) * spot.grid_unit;
        rows[key].push_back({p, r.opd, a});
        N0 += a * a;
        if (mirror) {  // the half pupil's mirror image across the y axis
            rows[key].push_back({-p, r.opd, a});
            N0 += a * a;
        }
    }
    std::vector<std::vector<pt>> runs;
    for (auto& entry : rows) {
        std::vector<pt>& v = entry.second;  // a plain reference, which the lambdas below capture
        std::sort(v.begin(), v.end(), [](const pt& x, const pt& y) { return x.p < y.p; });
        std::vector<pt> run;
        if (v.size() == 1) {
            run = {{v[0].p - half, v[0].o, v[0].a}, v[0], {v[0].p + half, v[0].o, v[0].a}};
        } else {
            const size_t n = v.size();
            auto ext = [&](bool front, double pt::*f) {
                auto at = [&](size_t i) { return front ? v[i].*f : v[n - 1 - i].*f; };
                return n == 2 ? (3.0 * at(0) - at(1)) / 2.0
                              : (3.75 * at(0) - 2.5 * at(1) + 0.75 * at(2)) / 2.0;
            };
            run.push_back({(3.0 * v[0].p - v[1].p) / 2.0, ext(true, &pt::o), ext(true, &pt::a)});
            run.insert(run.end(), v.begin(), v.end());
            run.push_back(
                {(3.0 * v[n - 1].p - v[n - 2].p) / 2.0, ext(false, &pt::o), ext(false, &pt::a)});
        }
        runs.push_back(run);
    }
    auto lagrange = [](const pt& a, const pt& b, const pt& c, double x, double pt::*f) {
        return (x - b.p) * (x - c.p) / ((a.p - b.p) * (a.p - c.p)) * a.*f +
               (x - a.p) * (x - c.p) / ((b.p - a.p) * (b.p - c.p)) * b.*f +
               (x - a.p) * (x - b.p) / ((c.p - a.p) * (c.p - b.p)) * c.*f;
    };
    auto value = [&](const std::vector<pt>& run, double x, double pt::*f) {
        const int n = static_cast<int>(run.size());
        int i = static_cast<int>(std::upper_bound(run.begin(), run.end(), x,
                                                  [](double v, const pt& q) { return v < q.p; }) -
                                 run.begin()) -
                1;
        i = std::clamp(i, 0, n - 2);
        double sum = 0.0;
        int parts = 0;
        if (i >= 1) sum += lagrange(run[i - 1], run[i], run[i + 1], x, f), ++parts;
        if (i + 2 <= n - 1) sum += lagrange(run[i], run[i + 1], run[i + 2], x, f), ++parts;
        return sum / parts;
    };
    const double phase_per_unit = lens.uni * 2000.0 * pi / wavelengths[k].wavelength;
    complex_table t{std::vector<double>(frequencies, 0.0), std::vector<double>(frequencies, 0.0)};
    t.re[0] = 1.0;
    for (int j = 1; j < frequencies; ++j) {
        const double rho = j * step * h / fg;
        if (rho >= 1.0 || j * step > fc) continue;
        for (const auto& run : runs) {
            const double lo = run.front().p + rho, len = run.back().p - rho - lo;
            if (!(len > 0.0)) continue;
            const int count = std::max(1, static_cast<int>(std::ceil(len / S)));
            for (int m = 0; m < count; ++m) {
                const double mid = lo + (m + 0.5) * (len / count);
                const double x1 = mid - rho, x2 = mid + rho;
                const double w =
                    (len / count) / S * value(run, x1, &pt::a) * value(run, x2, &pt::a);
                const double dphi =
                    (value(run, x1, &pt::o) - value(run, x2, &pt::o)) * phase_per_unit;
                t.re[j] += w * std::cos(dphi) / N0;
                if (!mirror) t.im[j] += w * std::sin(dphi) / N0;
            }
        }
    }
    return t;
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
    // The Cooke triplet of the samples, at the d, F and C lines, on axis.
    static void cooke_triplet()
    {
        ASSERT_EQ(run({"wv 0.58756 0.48613 0.65627", "ebr 6.25"}), 0) << message_buffer_text();
        ASSERT_EQ(run(cooke_triplet_surface_lines()), 0) << message_buffer_text();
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
    // The cut-off is the pupil's, 2 NA / lambda with the marginal ray's NA 50/501.25, not that
    // of the grid's outermost rays (338.854 at 17.03 divisions).
    EXPECT_NEAR(cutoff, 2.0 * (50.0 / 501.25) / 0.58756e-3, 5e-3);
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

// The rows walked in order with the interval parabolas prepared once, the phase factors taken a
// column at a time: the same transfer function as the plain autocorrelation to 1e-12, on the
// triplet's own wavefront (each wavelength traced) and on the paraboloid's pupil given a
// wavefront of a few waves, with and without the amplitudes, in x and y, every frequency up
// to past the cut-off.
TEST_F(TransferFunctionTest, WalkedRowsEqualThePlainAutocorrelation)
{
    struct lens_case {
        const char* name;
        bool triplet;
    };
    for (const lens_case lc : {lens_case{"triplet", true}, lens_case{"paraboloid", false}}) {
        lens_new();
        if (lc.triplet) cooke_triplet();
        else paraboloid("-500");
        ASSERT_EQ(run1(lc.triplet ? "spd 1 0 33" : "spd 0 0 33"), 0) << message_buffer_text();
        if (!lc.triplet)
            for (int i = 0; i < spot.ray_count; ++i) {
                spot_ray_record& r = spot.rays[i];
                const double a = r.grid_y * spot.grid_unit, b = r.grid_x * spot.grid_unit;
                r.opd = 0.002 * (a * a + b * b) + 0.0015 * a * a * a - 0.001 * b * (a * a + b * b);
                r.amplitude = 1.0 - 0.3 * (a * a + b * b);
            }
        for (const int apodise : {0, 1}) {
            spot.apodise = static_cast<uint8_t>(apodise);
            for (int k = 0; k < lens.numw; ++k)
                for (const int direction : {0, 1}) {
                    if (spot.rays_per_wavelength[k] == 0) continue;
                    const double fc = direction == 0 ? spot.cutoff_x[k] : spot.cutoff_y[k];
                    const int frequencies = 101;
                    const double step = 1.05 * fc / (frequencies - 1);
                    std::vector<double> re, im;
                    double cutoff = 0.0;
                    ASSERT_EQ(diffraction_otf_wavelength({.mode = otf_store_complex,
                                                          .direction = direction,
                                                          .k = k,
                                                          .maximum = step * (frequencies - 1),
                                                          .step = step},
                                                         &re, &im, &cutoff),
                              0);
                    const complex_table want =
                        plain_row_autocorrelation(direction, k, frequencies, step, apodise != 0);
                    ASSERT_EQ(re.size(), want.re.size());
                    double largest_phase = 0.0;
                    for (int j = 0; j < frequencies; ++j) {
                        EXPECT_NEAR(re[j], want.re[j], 1e-12)
                            << lc.name << " " << k << direction << j;
                        EXPECT_NEAR(im[j], want.im[j], 1e-12)
                            << lc.name << " " << k << direction << j;
                        largest_phase = std::max(largest_phase, std::fabs(want.im[j]));
                    }
                    // The paraboloid's wavefront is odd in y (the half pupil in x is mirrored).
                    if (!lc.triplet && direction == 1) {
                        EXPECT_GT(largest_phase, 1e-3) << direction;
                    }
                }
        }
        spot.apodise = 0;
    }
}

// The frequencies of a table are spread over the threads, each computed whole by one: the
// complex values are the same bits on every thread count, for a count of frequencies that is
// no multiple of the threads' batches and runs past the cut-off, on a pupil with gaps (rows
// in several runs) and on the triplet's aberrated one, where they equal the plain
// autocorrelation.
TEST_F(TransferFunctionTest, EveryThreadCountGivesTheSameBits)
{
    struct lens_case {
        const char* name;
        bool triplet;
    };
    for (const lens_case lc : {lens_case{"triplet", true}, lens_case{"obstructed", false}}) {
        SCOPED_TRACE(lc.name);
        lens_new();
        if (lc.triplet) cooke_triplet();
        else
            ASSERT_EQ(run({"wv 0.58756", "ebr 50", "nxt", "rd -1000", "cc -1", "rfl", "apn 1",
                           "atp a 1", "aac a 2", "ax1 a -15", "ax2 a 15", "ay1 a -15", "ay2 a 15",
                           "th -499", "nxt"}),
                      0)
                << message_buffer_text();
        // a grid of more rays than one thread gathers and splits into runs alone
        ASSERT_EQ(run1(lc.triplet ? "spd 1 0 257" : "spd 0 0 257"), 0) << message_buffer_text();
        ASSERT_EQ(spot.pupil_gaps, lc.triplet ? 0 : 1);
        ASSERT_GT(spot.rays_per_wavelength[0], 20000);
        const int frequencies = 37;
        for (const int direction : {0, 1}) {
            const double fc = direction == 0 ? spot.cutoff_x[0] : spot.cutoff_y[0];
            const double step = 1.2 * fc / (frequencies - 1);
            std::vector<double> re1, im1;
            for (const int threads : {1, 2, 3, 4, 8}) {
                SCOPED_TRACE(threads);
                set_trace_thread_count(threads);
                std::vector<double> re, im;
                double cutoff = 0.0;
                ASSERT_EQ(diffraction_otf_wavelength({.mode = otf_store_complex,
                                                      .direction = direction,
                                                      .k = 0,
                                                      .maximum = step * (frequencies - 1),
                                                      .step = step},
                                                     &re, &im, &cutoff),
                          0);
                ASSERT_EQ(re.size(), static_cast<size_t>(frequencies));
                if (threads == 1) {
                    re1 = re, im1 = im;
                    EXPECT_EQ(re[frequencies - 1], 0.0);  // beyond the cut-off
                    if (!lc.triplet) continue;            // the plain form takes each row whole
                    const complex_table want =
                        plain_row_autocorrelation(direction, 0, frequencies, step, false);
                    for (int j = 0; j < frequencies; ++j) {
                        EXPECT_NEAR(re[j], want.re[j], 1e-12) << direction << " " << j;
                        EXPECT_NEAR(im[j], want.im[j], 1e-12) << direction << " " << j;
                    }
                    continue;
                }
                for (int j = 0; j < frequencies; ++j) {
                    EXPECT_EQ(re[j], re1[j]) << direction << " " << j;
                    EXPECT_EQ(im[j], im1[j]) << direction << " " << j;
                }
            }
            // through focus, one frequency at many focus shifts
            std::vector<double> focus1;
            for (const int threads : {1, 3, 4}) {
                SCOPED_TRACE(threads);
                set_trace_thread_count(threads);
                std::vector<double> focus;
                ASSERT_EQ(through_focus_otf(false, false, true, direction, 0, 0.3 * fc, 0.05, 0.01,
                                            &focus),
                          0);
                ASSERT_EQ(focus.size(), 11u);
                if (threads == 1) focus1 = focus;
                else EXPECT_EQ(focus, focus1);
            }
        }
    }
    set_trace_thread_count(0);
}

// The commands as a user meets them, at their defaults and for all wavelengths, on the
// triplet's three wavelengths at an off-axis field (no mirror symmetry in y, so the phases are
// not 0): the tables against frequency and through focus print the same on every thread count.
TEST_F(TransferFunctionTest, TheCommandsPrintTheSameOnEveryThreadCount)
{
    cooke_triplet();
    // the reference ray and the thread count are the process's: the next tests take them as
    // they start, on axis and at the default
    struct restore {
        ~restore()
        {
            run1("reference_ray 0 0 0 0 0 0");
            set_trace_thread_count(0);
        }
    } restored;
    ASSERT_EQ(run1("reference_ray 0 0.7 0 0 0 0"), 0) << message_buffer_text();
    ASSERT_EQ(run1("spd 1 0 257"), 0) << message_buffer_text();
    ASSERT_GT(spot.rays_per_wavelength[0], 20000);
    std::string first;
    for (const int threads : {1, 3, 4}) {
        SCOPED_TRACE(threads);
        set_trace_thread_count(threads);
        entry_lines().clear();
        for (const char* command : {"mtf", "mtf 0 1 0 1", "mtf 1", "mtf 1 1 0 1"})
            ASSERT_EQ(run1(command), 0) << command << message_buffer_text();
        const std::string text = all_lines();
        if (threads == 1) first = text;
        else EXPECT_EQ(text, first);
    }
    EXPECT_NE(first.find("Cut-off frequency"), std::string::npos) << first;
    EXPECT_NE(first.find("through focus"), std::string::npos) << first;
}

// A central obstruction of radius 15 on the mirror of beam radius 50 (e = 0.3) leaves gaps in
// the rows that cross it: rows split into runs, the overlaps found by sweeping the runs' ends,
// give the annulus's closed form in both directions (the x rows of the half pupil with their
// mirror images), where a row taken whole across the hole is off by 0.19. The slope at zero
// frequency, -4 / (pi (1 - e) f_c) from the annulus's perimeter over its area, is not the one
// of a full pupil's area and extent, so the numerical slope is taken.
TEST_F(TransferFunctionTest, AnnularPupilMatchesTheClosedForm)
{
    ASSERT_EQ(run({"wv 0.58756", "ebr 50", "nxt", "rd -1000", "cc -1", "rfl", "apn 1", "atp a 1",
                   "aac a 2", "ax1 a -15", "ax2 a 15", "ay1 a -15", "ay2 a 15", "th -500", "nxt"}),
              0)
        << message_buffer_text();
    ASSERT_EQ(run1("spd 0 0 129"), 0) << message_buffer_text();
    ASSERT_EQ(spot.pupil_gaps, 1);
    const double e = 0.3, nu_max = 339.542;  // 2 NA / lambda of the traced pupil in c/mm
    for (const int direction : {0, 1}) {
        std::vector<double> m, slope;
        double fc = 0.0;
        ASSERT_EQ(diffraction_otf_wavelength({.mode = otf_store_modulus,
                                              .direction = direction,
                                              .k = 0,
                                              .maximum = nu_max,
                                              .step = nu_max / 20},
                                             &m, &slope, &fc),
                  0);
        ASSERT_EQ(m.size(), 21u);
        for (int j = 0; j < 20; ++j)
            EXPECT_NEAR(m[j], annular_mtf(j / 20.0, e), 2e-3) << direction << " " << j;
        ASSERT_EQ(diffraction_otf_wavelength({.mode = otf_store_modulus,
                                              .direction = direction,
                                              .k = 0,
                                              .maximum = 3.0,
                                              .step = 1.0},
                                             &m, &slope, &fc),
                  0);
        ASSERT_EQ(slope.size(), 1u);
        EXPECT_NEAR(slope[0] / (-4.0 / (pi * (1.0 - e) * fc)), 1.0, 0.025) << direction;
    }
}

// The MTF of a circular pupil falls from 1 with the slope -4 / (pi f_c): the analytic slope
// (the pupil's extent over its area, the area from the fraction of the grid's bounding box that
// holds rays) and the numerical one of the set-up's amplitude option come within 1% of it on a
// grid of 257 divisions. The polychromatic slope is the weighted mean of the wavelengths',
// each -4 / (pi f_c) at its own cut-off.
TEST_F(TransferFunctionTest, SlopeAtZeroFrequency)
{
    ASSERT_EQ(run({"wv 0.58756 0.48613 0.65627", "ebr 50", "nxt", "rd -1000", "cc -1", "rfl",
                   "th -500", "nxt"}),
              0)
        << message_buffer_text();
    const double W[3] = {1.0, 2.0, 0.5};
    for (int k = 0; k < 3; ++k) wavelengths[k].weight = W[k];
    ASSERT_EQ(run1("spd 1 0 257"), 0) << message_buffer_text();
    double mean = 0.0;
    for (int k = 0; k < 3; ++k) {
        ASSERT_GT(spot.rays_per_wavelength[k], 0);
        for (const int direction : {0, 1})
            for (const int option : {0, 1}) {
                lens.spot_setup_record->sdis = static_cast<uint8_t>(option);
                std::vector<double> m, slope;
                double fc = 0.0;
                ASSERT_EQ(diffraction_otf_wavelength({.mode = otf_store_modulus,
                                                      .direction = direction,
                                                      .k = k,
                                                      .maximum = 3.0,
                                                      .step = 1.0},
                                                     &m, &slope, &fc),
                          0);
                ASSERT_EQ(slope.size(), 1u);
                EXPECT_NEAR(slope[0] / (-4.0 / (pi * fc)), 1.0, 0.01)
                    << k << " " << direction << " " << option;
                // the slopes left by the complex form are those of the real and imaginary part
                std::vector<double> re, im;
                ASSERT_EQ(diffraction_otf_wavelength({.mode = otf_store_complex,
                                                      .direction = direction,
                                                      .k = k,
                                                      .maximum = 3.0,
                                                      .step = 1.0},
                                                     &re, &im, &fc),
                          0);
                EXPECT_DOUBLE_EQ(otf_zero_slope_re, slope[0]);
                EXPECT_NEAR(otf_zero_slope_im, 0.0, 1e-12);
                if (direction == 0 && option == 0) mean += W[k] * -4.0 / (pi * fc);
            }
        lens.spot_setup_record->sdis = 0;
    }
    mean /= W[0] + W[1] + W[2];
    std::vector<double> m, slope;
    double fc = 0.0;
    ASSERT_EQ(diffraction_otf_polychromatic(
                  {.mode = otf_store_modulus, .direction = 0, .maximum = 3.0, .step = 1.0}, &m,
                  &slope, &fc),
              0);
    ASSERT_EQ(slope.size(), 1u);
    EXPECT_NEAR(slope[0] / mean, 1.0, 0.01);
    EXPECT_NEAR(fc, spot.cutoff_x[1], 1e-9);  // the shortest wavelength's
}

// Moving the reference point by dy in front of a centred spot shifts the image by -dy against
// it, which turns the transfer function by the phase 2 pi u f (-dy): the imaginary part's slope
// at zero frequency is -2 pi u dy whatever the image-space index (here the image lies in
// glass), as the computed imaginary part has it.
TEST_F(TransferFunctionTest, ImaginarySlopeOfALateralShift)
{
    ASSERT_EQ(run({"wv 0.58756", "ebr 5", "nxt", "rd 50", "th 5", "gla N-BK7", "ast", "nxt",
                   "rd -50", "gla N-BK7", "py 0", "nxt"}),
              0)
        << message_buffer_text();
    ASSERT_EQ(run1("spd 0 0 65"), 0) << message_buffer_text();
    for (const double dy : {0.001, -0.0005}) {
        std::vector<double> re, im;
        double fc = 0.0;
        ASSERT_EQ(diffraction_otf_wavelength({.mode = otf_store_complex,
                                              .direction = 1,
                                              .k = 0,
                                              .maximum = 3.0,
                                              .step = 1.0,
                                              .dy = dy},
                                             &re, &im, &fc),
                  0);
        EXPECT_NEAR(otf_zero_slope_im / (-2.0 * pi * lens.uni * dy), 1.0, 1e-6) << dy;
        EXPECT_NEAR(otf_zero_frequency_slope(im, 1.0) / (-2.0 * pi * lens.uni * dy), 1.0, 1e-3)
            << dy;
    }
}

// On a spherical image surface of radius 20 the normal at the reference point moved by (6, 8)
// is (-x, -y, z) / 20: along y the cut-off grows by sqrt(ny^2 + nz^2) / nz = sqrt(1 - c^2 x^2)
// / sqrt(1 - c^2 r^2), along x by sqrt(1 - c^2 y^2) / sqrt(1 - c^2 r^2). A plane image, or the
// image evaluated in its own frame, keeps the cut-off of the spot.
TEST_F(TransferFunctionTest, ObliqueImageSurfaceScalesTheCutOff)
{
    paraboloid("-500");
    ASSERT_EQ(run1("rd 20"), 0) << message_buffer_text();
    ASSERT_EQ(run1("spd 0 0 33"), 0) << message_buffer_text();
    ASSERT_GT(surfaces[lens.imsnbr].srftyp, 0);
    const double c = 1.0 / 20.0, x = 6.0, y = 8.0, r2 = x * x + y * y;
    const double along_x = std::sqrt((1.0 - c * c * y * y) / (1.0 - c * c * r2));
    const double along_y = std::sqrt((1.0 - c * c * x * x) / (1.0 - c * c * r2));
    std::vector<double> m, slope;
    double fc = 0.0;
    ASSERT_EQ(diffraction_otf_wavelength({.mode = otf_store_modulus,
                                          .direction = 0,
                                          .k = 0,
                                          .maximum = 10.0,
                                          .step = 1.0,
                                          .dy = y,
                                          .dx = x},
                                         &m, &slope, &fc),
              0);
    EXPECT_NEAR(fc / spot.cutoff_x[0], along_x, 1e-12);
    ASSERT_EQ(diffraction_otf_wavelength({.mode = otf_store_modulus,
                                          .direction = 1,
                                          .k = 0,
                                          .maximum = 10.0,
                                          .step = 1.0,
                                          .dy = y,
                                          .dx = x},
                                         &m, &slope, &fc),
              0);
    EXPECT_NEAR(fc / spot.cutoff_y[0], along_y, 1e-12);
    ASSERT_EQ(diffraction_otf_wavelength(
                  {.mode = otf_store_modulus, .direction = 1, .k = 0, .maximum = 10.0, .step = 1.0},
                  &m, &slope, &fc),
              0);
    EXPECT_NEAR(fc / spot.cutoff_y[0], 1.0, 1e-12);  // at the vertex
    lens.curved_image_eval = 1;
    ASSERT_EQ(diffraction_otf_wavelength({.mode = otf_store_modulus,
                                          .direction = 1,
                                          .k = 0,
                                          .maximum = 10.0,
                                          .step = 1.0,
                                          .dy = y,
                                          .dx = x},
                                         &m, &slope, &fc),
              0);
    EXPECT_EQ(fc, spot.cutoff_y[0]);
    lens.curved_image_eval = 0;
}

// Ray amplitudes weight the autocorrelation only where they can vary over the pupil: on the
// paraboloid's pupil given amplitudes 1 - 0.3 r^2, each condition that turns the weighting on
// gives the plain autocorrelation with the amplitudes, the others the one without.
TEST_F(TransferFunctionTest, AmplitudeWeightingConditions)
{
    paraboloid("-500");
    ASSERT_EQ(run1("spd 0 0 33"), 0) << message_buffer_text();
    for (int i = 0; i < spot.ray_count; ++i) {
        spot_ray_record& r = spot.rays[i];
        const double a = r.grid_y * spot.grid_unit, b = r.grid_x * spot.grid_unit;
        r.opd = 0.002 * (a * a + b * b) + 0.0015 * a * a * a;
        r.amplitude = 1.0 - 0.3 * (a * a + b * b);
        r.transmission = 1.0;
    }
    spot.wavelength_sums[0].mean_t2 = 1.0;
    interferogram_record filter{};
    user_surface_record user{};
    diffractive_record doe{};
    field_point_record point{};
    field_point_record* const saved_points = field_points;
    const int saved_count = fptmax, saved_current = current_rayset_field_point;
    surface_record& mirror = surfaces[1];
    struct weighting_case {
        const char* name;
        void (*set)(surface_record&, interferogram_record&, user_surface_record&,
                    diffractive_record&, field_point_record&);
        bool amplitudes;
    } cases[] = {
        {"nothing", [](auto&, auto&, auto&, auto&, auto&) {}, false},
        {"amplitude option",
         [](auto&, auto&, auto&, auto&, auto&) { lens.spot_setup_record->sdis = 1; }, true},
        {"intensity filter on a surface",
         [](surface_record& s, interferogram_record& f, auto&, auto&, auto&) {
             f.data_meaning = 2;
             s.interferogram = &f;
         },
         true},
        {"wavefront data on a surface",
         [](surface_record& s, interferogram_record& f, auto&, auto&, auto&) {
             f.data_meaning = 1;
             s.interferogram = &f;
         },
         false},
        {"user surface tracing the ray",
         [](surface_record& s, auto&, user_surface_record& u, auto&, auto&) {
             u.ustyp = 1;
             s.user_surface = &u;
         },
         true},
        {"user surface giving the sag",
         [](surface_record& s, auto&, user_surface_record& u, auto&, auto&) {
             u.ustyp = 2;
             s.user_surface = &u;
         },
         false},
        {"grating with transmission weighting",
         [](surface_record& s, auto&, auto&, auto&, auto&) {
             s.gsp = 0.001;
             lens.spot_setup_record->sdde = 1;
         },
         true},
        {"grating alone", [](surface_record& s, auto&, auto&, auto&, auto&) { s.gsp = 0.001; },
         false},
        {"diffractive surface with transmission weighting",
         [](surface_record& s, auto&, auto&, diffractive_record& d, auto&) {
             s.diffractive = &d;
             lens.spot_setup_record->sdde = 1;
         },
         true},
        {"transmission weighting alone",
         [](auto&, auto&, auto&, auto&, auto&) { lens.spot_setup_record->sdde = 1; }, false},
        {"field point with an entrance intensity filter",
         [](auto&, interferogram_record& f, auto&, auto&, field_point_record& p) {
             f.data_meaning = 2;
             p.ei_record = &f;
         },
         true},
        {"field point with an exit intensity filter",
         [](auto&, interferogram_record& f, auto&, auto&, field_point_record& p) {
             f.data_meaning = 2;
             p.xi_record = &f;
         },
         true},
        {"field point with entrance wavefront data",
         [](auto&, interferogram_record& f, auto&, auto&, field_point_record& p) {
             f.data_meaning = 1;
             p.ei_record = &f;
         },
         false},
    };
    const int frequencies = 41;
    const double step = spot.cutoff_y[0] / (frequencies - 1);
    for (const weighting_case& c : cases) {
        point = field_point_record{};
        field_points = &point;
        fptmax = 1;
        current_rayset_field_point = 0;
        c.set(mirror, filter, user, doe, point);
        std::vector<double> re, im;
        double cutoff = 0.0;
        ASSERT_EQ(diffraction_otf_wavelength({.mode = otf_store_complex,
                                              .direction = 1,
                                              .k = 0,
                                              .maximum = step * (frequencies - 1),
                                              .step = step},
                                             &re, &im, &cutoff),
                  0);
        mirror.interferogram = nullptr;
        mirror.user_surface = nullptr;
        mirror.diffractive = nullptr;
        mirror.gsp = 0.0;
        lens.spot_setup_record->sdis = lens.spot_setup_record->sdde = 0;
        const complex_table want = plain_row_autocorrelation(1, 0, frequencies, step, c.amplitudes);
        const complex_table other =
            plain_row_autocorrelation(1, 0, frequencies, step, !c.amplitudes);
        ASSERT_EQ(re.size(), want.re.size());
        EXPECT_GT(std::fabs(want.re[10] - other.re[10]), 1e-3);  // the weighting shows
        for (int j = 0; j < frequencies; ++j) {
            EXPECT_NEAR(re[j], want.re[j], 1e-12) << c.name << " " << j;
            EXPECT_NEAR(im[j], want.im[j], 1e-12) << c.name << " " << j;
        }
    }
    field_points = saved_points;
    fptmax = saved_count;
    current_rayset_field_point = saved_current;
}
