// The polarized paths of the pupil-sampling analyses on the paraboloid of focal length 500 at
// F/5 with the image at its focus (NA 0.0997506234 on the reference sphere). A bare mirror
// reflects s and p alike (r = -1), so every ray's exit field keeps the modulus it entered with
// and the polarized point spread function differs from the scalar one only by the vector
// character of the converging field, a term of the order of NA^2 / 4 = 0.25 %.
//
// Independent numbers: the state weights t1^2 = (1 + P) / 2P and t2^2 = (1 - P) / 2P of the two
// incoherent states (1.5 and 0.5 at P = 0.5, 1/2 each at P = 0); the zero-phase normalisation,
// which makes the centre of an aberration-free PSF exactly 1 whatever the exit fields; the
// Airy pattern (2 J1(v)/v)^2 at v = 2 pi NA r / lambda (scipy): 0.747108 at 1 micrometre.
#include "tests/analysis/spot_fixture.h"
#include "tests/support/sanitizer.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "analysis/psf_fft.h"
#include "analysis/pupil_integration.h"
#include "analysis/ray_jones.h"
#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "numeric/memory.h"
#include "polar/install.h"
#include "polar/trace/polarization_params.h"
#include "raytrace/batch_trace.h"
#include "raytrace/evaluation/aiming.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"
#include "messages/runtime_tables.h"

namespace {

struct grid {
    int N;
    std::vector<double> cells;
    std::vector<double*> rows;
    explicit grid(int n) : N(n), cells(size_t(n) * n), rows(size_t(n))
    {
        for (int r = 0; r < n; ++r) rows[size_t(r)] = cells.data() + size_t(r) * n;
    }
    double at(int r, int c) const { return cells[size_t(r) * N + c]; }
    double peak() const { return *std::max_element(cells.begin(), cells.end()); }
};

double power(const complex* e)
{
    return e[0].re * e[0].re + e[0].im * e[0].im + e[1].re * e[1].re + e[1].im * e[1].im +
           e[2].re * e[2].re + e[2].im * e[2].im;
}

class PolarizedTest : public SpotTest {
protected:
    static void SetUpTestSuite()
    {
        SpotTest::SetUpTestSuite();
        polar_install();
    }
    void TearDown() override
    {
        set_trace_thread_count(0);
        trr_fby = trr_fbx = 0.0;
        SpotTest::TearDown();
    }
    static void paraboloid()
    {
        ASSERT_EQ(
            run({"wv 0.58756", "ebr 50", "nxt", "rd -1000", "cc -1", "rfl", "th -500", "nxt"}), 0)
            << message_buffer_text();
        ASSERT_EQ(retrace_stored_ray(), 0);
    }
    // The trace on with degree P; the incident field normalised on every ray.
    static void polarize(double P)
    {
        polarization_params_record* p = polarization_params_ensure();
        ASSERT_NE(p, nullptr);
        p->pzrt = 1;
        p->pzdp = P;
        p->pzdi = 0;
    }
    static void unpolarize()
    {
        if (lens.polarization_params) lens.polarization_params->pzrt = 0;
    }
    static int psf(grid& g, int P)
    {
        double dx = 0, e = 0;
        return compute_psf_fft(g.rows.data(), &dx, &e, 0, 0, g.N, P);
    }
};

}  // namespace

// The exit fields of the chief ray (linear along y, normalised): degree 1 puts the whole field
// in the first state along y; degree 0 two fixed states of weight 1/2 along the ray's frame;
// degree 0.5 the weights 1.5 and 0.5. Rows beyond the table are not written.
TEST_F(PolarizedTest, ExitFieldsOfTheTwoStates)
{
    paraboloid();
    ASSERT_EQ(ray_exit_fields_alloc(2), 0);
    struct row {
        double P, first, second;
    };
    for (const row& c : {row{1.0, 1.0, 0.0}, row{0.0, 0.5, 0.5}, row{0.5, 1.5, 0.5}}) {
        SCOPED_TRACE(c.P);
        polarize(c.P);
        spot_note_polarization_degree();
        ASSERT_EQ(pupil_polarization_setup_command(), 0);
        ASSERT_EQ(ray_jones_amplitude(0, 0.0, 0.0, 0), 0);
        const complex* e = ray_exit_fields[0].e;
        EXPECT_NEAR(power(e), c.first, 1e-12);
        EXPECT_NEAR(power(e + 3), c.second, 1e-12);
        if (c.P == 1.0) {
            for (int k = 3; k < 6; ++k) EXPECT_TRUE(e[k].re == 0.0 && e[k].im == 0.0) << k;
        }
        // Transverse to the chief ray, which leaves the mirror along the axis.
        EXPECT_NEAR(std::hypot(e[2].re, e[2].im), 0.0, 1e-12);
        EXPECT_NEAR(std::hypot(e[5].re, e[5].im), 0.0, 1e-12);
        if (c.P == 1.0) {
            EXPECT_NEAR(std::hypot(e[1].re, e[1].im), 1.0, 1e-12);
        }
        // A marginal ray: the modulus is kept by the bare mirror, the field turns with the ray.
        ASSERT_EQ(ray_jones_amplitude(1, 1.0, 0.0, 0), 0);
        const complex* m = ray_exit_fields[1].e;
        EXPECT_NEAR(power(m), c.first, 1e-12);
        EXPECT_NEAR(power(m + 3), c.second, 1e-12);
        // The state along y lies in the ray's plane of incidence: it tilts with the ray, by
        // NA = 0.0997506 at the rim; the state along x stays across it.
        const complex& z_of_y_state = c.P == 0.0 ? m[5] : m[2];
        EXPECT_NEAR(std::fabs(z_of_y_state.re) / std::sqrt(c.P == 0.0 ? c.second : c.first),
                    0.0997506234, 1e-9);
    }
    EXPECT_EQ(ray_jones_amplitude(2, 0.0, 0.0, 0), 0);
    EXPECT_EQ(ray_jones_amplitude(-1, 0.0, 0.0, 0), 0);
    ray_exit_fields_free();
    unpolarize();
}

// The polarized transform reads the exit fields of every pupil ray of its grid: without the
// table, or with one too short, it names what is missing instead of a lack of memory.
TEST_F(PolarizedTest, ATransformWithoutItsExitFieldsSaysWhatIsMissing)
{
    paraboloid();
    constexpr int N = 16;
    std::vector<double> cells(N * N, 0.0);
    std::vector<double*> rows;
    for (int r = 0; r < N; ++r) rows.push_back(&cells[static_cast<size_t>(r) * N]);
    for (const size_t table : {size_t{0}, size_t{N * N - 1}}) {
        SCOPED_TRACE(table);
        ASSERT_EQ(ray_exit_fields_alloc(table), 0);
        double amplitude = 0, efficiency = 0;
        int n = 0;
        EXPECT_EQ(
            psf_polarized(rows.data(), &amplitude, &efficiency, &n, 0.01, 0, 0, 1, 0, N, 8, 8),
            result_message_in_buffer);
        EXPECT_STREQ(message_buffer,
                     "The polarized PSF needs the exit fields of 256 pupil rays: "
                     "the field table is missing or shorter.");
    }
    ray_exit_fields_free();
}

// The aberration-free PSF peaks at 1 in its centre for every degree, 3 or 6 components, sampled
// in the entrance pupil and on the reference sphere; it lies within the vector term of the
// scalar PSF; ray_exit_fields is released and the spot diagram marked invalid afterwards.
TEST_F(PolarizedTest, AberrationFreeCentreIsOne)
{
    paraboloid();
    for (const int sdis : {0, 1}) {
        lens.spot_setup_record->sdis = static_cast<uint8_t>(sdis);
        grid scalar(128);
        ASSERT_EQ(psf(scalar, 64), 0) << message_buffer_text();
        for (const double P : {1.0, 0.5, 0.0}) {
            SCOPED_TRACE(testing::Message() << "sdis " << sdis << " degree " << P);
            polarize(P);
            flag_set(flag::spot_diagram_valid);
            grid g(128);
            ASSERT_EQ(psf(g, 64), 0) << message_buffer_text();
            EXPECT_NEAR(g.at(64, 64), 1.0, 1e-12);
            EXPECT_EQ(g.peak(), g.at(64, 64));
            EXPECT_EQ(ray_exit_fields, nullptr);
            EXPECT_FALSE(flag_test(flag::spot_diagram_valid));
            double worst = 0.0;
            for (size_t i = 0; i < g.cells.size(); ++i)
                worst = std::max(worst, std::fabs(g.cells[i] - scalar.cells[i]));
            EXPECT_LT(worst, 5e-3);
            EXPECT_NEAR(g.at(64, 65), 0.519663748, 5e-3);  // the scalar grid's first sample
            // Light polarized along y spreads more along y (NA^2 / 4 of the Airy width).
            if (P == 1.0) {
                EXPECT_GT(g.at(63, 64), g.at(64, 65) + 1e-3);
            }

            unpolarize();
        }
    }
    lens.spot_setup_record->sdis = 0;
}

// Off axis the PSF has coma, not symmetric in y: the polarized grid keeps the orientation of
// the scalar one (a grid turned upside down would differ by the whole asymmetry).
TEST_F(PolarizedTest, OffAxisGridKeepsTheScalarOrientation)
{
    ASSERT_EQ(run({"wv 0.58756", "ebr 50", "nxt", "rd -1000", "cc -1", "rfl", "th -500", "nxt",
                   "ang 0.5"}),
              0)
        << message_buffer_text();
    trr_fby = 1.0;
    flag_clear(flag::reference_ray_valid);
    ASSERT_EQ(retrace_stored_ray(), 0);
    grid scalar(64);
    ASSERT_EQ(psf(scalar, 32), 0) << message_buffer_text();
    double asymmetry = 0.0;
    for (int r = 1; r < 64; ++r)
        for (int c = 0; c < 64; ++c)
            asymmetry = std::max(asymmetry, std::fabs(scalar.at(r, c) - scalar.at(64 - r, c)));
    ASSERT_GT(asymmetry, 0.05);
    polarize(0.0);
    grid g(64);
    ASSERT_EQ(psf(g, 32), 0) << message_buffer_text();
    unpolarize();
    const auto worst_against = [&](const grid& o) {
        double worst = 0.0;
        for (size_t i = 0; i < o.cells.size(); ++i)
            worst = std::max(worst, std::fabs(o.cells[i] - scalar.cells[i]));
        return worst;
    };
    EXPECT_LT(worst_against(g), 0.1 * asymmetry);
    // Sampled on the reference sphere the aberrated pupil gives the same grid but for the
    // pupil mapping; its phases are those of the traced path differences.
    lens.spot_setup_record->sdis = 1;
    grid sphere(64);
    ASSERT_EQ(psf(sphere, 32), 0) << message_buffer_text();
    lens.spot_setup_record->sdis = 0;
    EXPECT_LT(worst_against(sphere), 0.1 * asymmetry);
}

// One polarization state per thread: the grids of 1, 2, 4 and 8 threads are the same bit for
// bit, partially polarized and sampled on the sphere included.
TEST_F(PolarizedTest, SameGridOnAnyThreadCount)
{
    paraboloid();
    polarize(0.5);
    for (const int sdis : {0, 1}) {
        SCOPED_TRACE(sdis);
        lens.spot_setup_record->sdis = static_cast<uint8_t>(sdis);
        set_trace_thread_count(1);
        grid one(64);
        ASSERT_EQ(psf(one, 32), 0);
        for (const int threads : {2, 4, 8}) {
            set_trace_thread_count(threads);
            grid g(64);
            ASSERT_EQ(psf(g, 32), 0);
            EXPECT_EQ(std::memcmp(g.cells.data(), one.cells.data(), g.cells.size() * 8), 0)
                << threads;
        }
    }
    lens.spot_setup_record->sdis = 0;
    unpolarize();
}

#if !VK_UNDER_ASAN
// A 4096 grid needs 1.6 GB of exit fields (a size beyond 32 bits): under an address-space
// limit that leaves no room for them the PSF reports the shortage and frees what it took.
TEST_F(PolarizedTest, NoMemoryForTheExitFields)
{
    // The child runs the test again from the start: the parent's worker threads are not
    // forked with it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    paraboloid();
    polarize(1.0);
    auto body = [] {
        grid g(4096);
        long pages = 0, resident = 0;
        FILE* f = std::fopen("/proc/self/statm", "r");
        if (!f || std::fscanf(f, "%ld %ld", &pages, &resident) != 2) std::exit(0);
        std::fclose(f);
        rlimit lim{};
        getrlimit(RLIMIT_AS, &lim);
        lim.rlim_cur = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (1ull << 30);
        if (setrlimit(RLIMIT_AS, &lim) != 0) std::exit(0);
        double dx = 0, e = 0;
        const int r = compute_psf_fft(g.rows.data(), &dx, &e, 0, 0, 4096, 2048);
        const bool reported = r == result_message_in_buffer || r == msg_no_memory;
        std::exit(reported && ray_exit_fields == nullptr && ray_exit_field_rows == 0 ? 0 : 1);
    };
    EXPECT_EXIT(body(), ::testing::ExitedWithCode(0), "");
    unpolarize();
}
#endif

// The direct integration with polarization: every line traced, the Strehl ratio 1 at the
// reference point and the Airy values around it (the vector term is far below the 1e-3 of the
// comparison), the same with two incoherent states; the long form lists the components.
TEST_F(PolarizedTest, DirectIntegrationWithPolarization)
{
    paraboloid();
    for (const double P : {1.0, 0.5}) {
        SCOPED_TRACE(P);
        polarize(P);
        ASSERT_EQ(run1("dintset 0 21 21"), 0) << message_buffer_text();
        const pupil_integration_state& st = pupil_integration;
        ASSERT_TRUE(st.polarized);
        EXPECT_EQ(st.fields.size(), st.samples.size());
        for (const pupil_line_record& line : st.lines) EXPECT_FALSE(line.mirrored);
        EXPECT_NEAR(image_point_intensity(0, 0, 0), 1.0, 1e-4);
        const double Iy = image_point_intensity(0, 0.001, 0);
        const double Ix = image_point_intensity(0.001, 0, 0);
        EXPECT_NEAR(Iy, 0.747108, 1e-3);
        EXPECT_NEAR(Ix, 0.747108, 1e-3);
        // The focus of light polarized along y is drawn out along y (the field's own tilt and
        // its longitudinal part), by a few parts in 1000 at this aperture, as the FFT gives
        // it; a phase that jumped by 2 pi between samples would give an error ten times that.
        if (P == 1.0) {
            EXPECT_GT(Iy, Ix);
            EXPECT_LT(Iy - Ix, 3e-3);
        }
        complex out[6];
        const double I = polarized_point_intensity(st.xr_focus, st.yr_focus, st.Zr, 0, out);
        EXPECT_DOUBLE_EQ(I, st.I0);
        // The states add as their fields carry them: 3 : 1 at P = 0.5 (their intensities
        // (1 + P) : (1 - P) through a bare mirror), not weighted once more.
        double I1 = 0, I2 = 0;
        for (int c = 0; c < 3; ++c) I1 += out[c].re * out[c].re + out[c].im * out[c].im;
        for (int c = 3; c < 6; ++c) I2 += out[c].re * out[c].re + out[c].im * out[c].im;
        EXPECT_NEAR(I, I1 + I2, 1e-12 * I);
        if (P == 0.5) {
            EXPECT_NEAR(I1 / I2, 3.0, 1e-3);
        }
        entry_lines().clear();
        ASSERT_EQ(run1("dint 1 0 0 0 0"), 0) << message_buffer_text();
        EXPECT_NE(all_lines().find("AMPLITUDE Y"), std::string::npos) << all_lines();
        EXPECT_EQ(all_lines().find("orthogonal") != std::string::npos, P < 1.0) << all_lines();
        unpolarize();
    }
}
