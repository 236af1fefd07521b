// The paraxial Gaussian beam against an independent complex beam parameter calculation: the
// six input cases, propagation forward and backward over a range, and the surface table.
#include <complex>

#include "paraxial/gaussian_beam.h"
#include "output/graphics_context.h"
#include "paraxial/gaussian_beam_plot.h"
#include "paraxial_fixture.h"
#include "runtime/flags.h"
#include "messages/gaussian_beam.h"

namespace {

using cplx = std::complex<double>;
constexpr double pi = 3.14159265358979323846;
constexpr double lambda_um = 0.6328;
constexpr double lambda = lambda_um * 1e-3;  // lens unit mm

// A beam by its complex parameter q = (distance past the waist) + i z_R in a medium n; the
// quantities of the sheet follow with its own signs: z from the plane to the waist, positive
// beyond it, and R of the sign of z.
struct q_beam {
    cplx q;
    double n = 1.0, m2 = 1.0;
    static q_beam waist(double w0, double z, double n = 1.0, double m2 = 1.0)
    {
        const double zr = pi * w0 * w0 * n / (m2 * lambda);
        return {cplx(-z, zr), n, m2};
    }
    double z() const { return -q.real(); }
    double w0() const { return std::sqrt(q.imag() * m2 * lambda / (pi * n)); }
    double w() const { return std::sqrt(-m2 * lambda / (pi * n * (1.0 / q).imag())); }
    double R() const { return -1.0 / (1.0 / q).real(); }
    void go(double t) { q += t; }
    // Refraction into index n2 at curvature c (a thin lens of focal length f: c = 1/f, n2 = n).
    void refract(double c, double n2)
    {
        const double power = (n2 - n) * c;
        cplx qr = q / n;
        qr = qr / (1.0 - power * qr);
        q = qr * n2;
        n = n2;
    }
    // The inverse of a refraction from index n_before into the current medium.
    void unrefract(double c, double n_before)
    {
        const double power = (n - n_before) * c;
        cplx qr = q / n;
        qr = qr / (1.0 + power * qr);
        q = qr * n_before;
        n = n_before;
    }
    void thin_lens(double f) { q = q / (1.0 - q / f); }
};

void expect_relative(double got, double want, double tol = 1e-9)
{
    EXPECT_NEAR(got, want, tol * std::max(1.0, std::fabs(want)));
}

class GaussianBeamTest : public ParaxialTest {
protected:
    void SetUp() override
    {
        ParaxialTest::SetUp();
        lens.uni = 1.0;
    }
    static void wavelength()
    {
        wavelengths[0].wavelength = lambda_um;
        lens.media_changed = 1;
    }
    // An ideal lens of focal length 100 with the image plane 100 behind it.
    static void ideal_lens()
    {
        build().wavelengths(1).beam_radius(10.0).object_at_infinity().surfaces({
            {.th = 100.0, .stop = true},
        });
        wavelength();
        surfaces[1].profile =
            static_cast<profile_record*>(mem_alloc_array(1, sizeof(profile_record)));
        *surfaces[1].profile = profile_record{100.0, 0.0};
        update();
    }
    static constexpr double n_bk7 = 1.5150891983370924;  // N-BK7 at 0.6328
    // R 100, -100, thickness 5, the image at the paraxial focus.
    static void singlet_bk7()
    {
        build().wavelengths(1).beam_radius(5.0).object_at_infinity().surfaces({
            {.radius = 100.0, .th = 5.0, .n = n_bk7, .stop = true},
            {.radius = -100.0, .th = 90.0, .marginal_height = 0.0},
        });
        wavelength();
        update();
    }
    static void reset()
    {
        gaussian_beam_settings.reset = 1;
        gaussian_beam_reset();
    }
    static gaussian_beam_record& rec() { return gaussian_beam_current(); }
    static gaussian_beam_solution& second() { return gaussian_beam_solutions[1]; }
    // Enters quantities (0 w, 1 w0, 2 z, 3 R) as the sheet does: the last two count.
    static void given(int a, double va, int b, double vb)
    {
        for (uint8_t& s : rec().state) s = 0;
        double* f[4] = {&rec().beam_radius, &rec().waist_radius, &rec().waist_distance,
                        &rec().wavefront_radius};
        *f[a] = va;
        *f[b] = vb;
        rec().state[a] = 2;
        rec().state[b] = 1;
    }
    static int solve() { return gaussian_beam_input_case(rec(), second()); }
    static int propagate()
    {
        return gaussian_beam_to_last_surface(gaussian_beam_settings.two_solutions, rec(), second());
    }
};

TEST_F(GaussianBeamTest, WaistAtAnIdealLensFocusesAtItsFocalPlane)
{
    ideal_lens();
    reset();
    ASSERT_EQ(solve(), 0);
    EXPECT_EQ(gaussian_beam_settings.last_surface, 2);
    const double k = gaussian_beam_kappa(rec(), 0);
    EXPECT_NEAR(pi * 1.0 / k, 4964.590160540129, 1e-9);  // input Rayleigh range
    ASSERT_EQ(propagate(), 0);

    q_beam b = q_beam::waist(1.0, 0.0);
    b.thin_lens(100.0);
    b.go(100.0);
    const gaussian_beam_solution out = gaussian_beam_output[0];
    expect_relative(out.beam_radius, b.w());
    expect_relative(out.wavefront_radius, b.R());
    expect_relative(out.waist_radius, b.w0());
    expect_relative(out.waist_distance, b.z());
    // the same in figures: w = lambda f / (pi w0) nearly, the waist just before the plane
    expect_relative(out.beam_radius, 0.020142649597710276);
    expect_relative(out.wavefront_radius, -100.0, 1e-6);
    expect_relative(out.waist_radius, 0.020138564639022496);
    expect_relative(out.waist_distance, -0.04055617857200389);
    expect_relative(pi * out.waist_radius * out.waist_radius / k, 2.013448050877029);

    // M² 2 is a beam of twice the wavelength.
    rec().m2 = 2.0;
    ASSERT_EQ(solve(), 0);
    ASSERT_EQ(propagate(), 0);
    q_beam b2 = q_beam::waist(1.0, 0.0, 1.0, 2.0);
    b2.thin_lens(100.0);
    b2.go(100.0);
    expect_relative(gaussian_beam_output[0].beam_radius, b2.w());
    EXPECT_NEAR(gaussian_beam_output[0].beam_radius / out.beam_radius, 2.0, 1e-3);
}

TEST_F(GaussianBeamTest, TheSixInputCasesDescribeTheSameBeam)
{
    ideal_lens();
    reset();
    const q_beam b = q_beam::waist(0.5, 1000.0);  // w0 0.5, the waist 1000 beyond
    const double w = b.w(), R = b.R();
    expect_relative(w, 0.6420985384864656);
    expect_relative(R, 2540.4472163832415);
    const double zr = pi * 0.25 / lambda;
    expect_relative(zr, 1241.1475401350322);

    given(1, 0.5, 2, 1000.0);  // case 1
    ASSERT_EQ(solve(), 0);
    expect_relative(rec().beam_radius, w);
    expect_relative(rec().wavefront_radius, R);

    given(0, w, 3, R);  // case 2
    ASSERT_EQ(solve(), 0);
    expect_relative(rec().waist_distance, 1000.0);
    expect_relative(rec().waist_radius, 0.5);

    given(0, w, 2, 1000.0);  // case 4: w0 is one of the two roots of w0^4 - w^2 w0^2 + (l z/pi)^2
    ASSERT_EQ(solve(), 0);
    EXPECT_EQ(gaussian_beam_settings.two_solutions, 1);
    const double p = lambda * 1000.0 / pi;
    const double other = std::sqrt((w * w - std::sqrt(w * w * w * w - 4 * p * p)) / 2.0);
    expect_relative(rec().waist_radius, 0.5);
    expect_relative(second().waist_radius, other);
    expect_relative(second().waist_radius, 0.4028529919542056);
    expect_relative(second().wavefront_radius, q_beam::waist(other, 1000.0).R());

    given(0, w, 1, 0.5);  // case 3: the waist on either side
    ASSERT_EQ(solve(), 0);
    expect_relative(rec().waist_distance, 1000.0);
    expect_relative(rec().wavefront_radius, R);
    expect_relative(second().waist_distance, -1000.0);
    expect_relative(second().wavefront_radius, -R);

    given(1, 0.5, 3, R);  // case 5
    ASSERT_EQ(solve(), 0);
    const bool first_is_ours = std::fabs(rec().beam_radius - w) < 1e-9;
    expect_relative(first_is_ours ? rec().beam_radius : second().beam_radius, w);
    expect_relative(first_is_ours ? rec().waist_distance : second().waist_distance, 1000.0);

    given(2, 1000.0, 3, R);  // case 6
    ASSERT_EQ(solve(), 0);
    expect_relative(rec().waist_radius, 0.5);
    expect_relative(rec().beam_radius, w);

    given(0, 0.7, 1, 0.7);  // w = w0: the waist lies on the surface
    ASSERT_EQ(solve(), 0);
    EXPECT_EQ(rec().waist_distance, 0.0);
    EXPECT_EQ(rec().wavefront_radius, 0.0);
    EXPECT_EQ(second().wavefront_radius, 0.0);
}

TEST_F(GaussianBeamTest, InputsWithoutARealBeamAreRefusedAndKept)
{
    ideal_lens();
    reset();
    struct bad {
        int a;
        double va;
        int b;
        double vb;
    } cases[] = {
        {0, 0.5, 1, 0.7},     // w0 > w
        {0, 0.01, 2, 1e4},    // too small a beam for its distance to the waist
        {1, 0.5, 3, 1.0},     // a wavefront too curved for the waist
        {2, 100.0, 3, 50.0},  // a waist beyond the centre of curvature
    };
    for (const bad& c : cases) {
        SCOPED_TRACE(c.a * 10 + c.b);
        given(c.a, c.va, c.b, c.vb);
        EXPECT_EQ(solve(), msg_beam_not_real);
        EXPECT_EQ(gaussian_beam_settings.two_solutions, 0);
        double* f[4] = {&rec().beam_radius, &rec().waist_radius, &rec().waist_distance,
                        &rec().wavefront_radius};
        EXPECT_EQ(*f[c.a], c.va);
        EXPECT_EQ(*f[c.b], c.vb);
    }
    for (uint8_t& s : rec().state) s = 0;
    rec().state[1] = 1;
    EXPECT_EQ(solve(), msg_beam_not_real);  // one quantity
}

TEST_F(GaussianBeamTest, BackwardThenForwardGivesTheInputBack)
{
    singlet_bk7();
    reset();
    given(1, 0.3, 2, 20.0);
    gaussian_beam_settings.first_surface = 2;
    gaussian_beam_settings.last_surface = 1;
    ASSERT_EQ(solve(), 0);
    ASSERT_EQ(propagate(), 0);
    const gaussian_beam_solution back = gaussian_beam_output[0];
    // independently: undo the refraction at surface 2 and the thickness in front of it
    q_beam b = q_beam::waist(0.3, 20.0);
    b.unrefract(-0.01, n_bk7);
    b.go(-5.0);
    expect_relative(back.waist_radius, b.w0());
    expect_relative(back.waist_distance, b.z());

    given(1, back.waist_radius, 2, back.waist_distance);
    gaussian_beam_settings.first_surface = 1;
    gaussian_beam_settings.last_surface = 2;
    ASSERT_EQ(solve(), 0);
    ASSERT_EQ(propagate(), 0);
    EXPECT_NEAR(gaussian_beam_output[0].waist_radius, 0.3, 1e-12);
    EXPECT_NEAR(gaussian_beam_output[0].waist_distance, 20.0, 1e-12 * 20.0);
}

TEST_F(GaussianBeamTest, SingletTableFollowsTheBeamToTheFocus)
{
    singlet_bk7();
    reset();
    // the thick-lens focal length and back focus of the singlet
    const double c1 = 0.01, c2 = -0.01, t = 5.0, n = n_bk7;
    const double phi = (n - 1) * (c1 - c2) + (n - 1) * (n - 1) * t * c1 * c2 / n;
    const double bfl = (1.0 - (n - 1) * t * c1 / n) / phi;
    expect_relative(1.0 / phi, 97.90267222670906);
    expect_relative(bfl, 96.2384596837227);
    EXPECT_NEAR(surfaces[2].th, bfl, 1e-9);

    q_beam b = q_beam::waist(1.0, 0.0);
    b.refract(c1, n);
    b.go(t);
    b.refract(c2, 1.0);
    const double w2 = b.w();
    b.go(bfl);
    std::vector<gaussian_beam_step> steps(lens.imsnbr + 1);
    int count = 0;
    ASSERT_EQ(gaussian_beam_steps(0, steps.data(), static_cast<int>(steps.size()), &count), 0);
    ASSERT_EQ(count, 4);
    expect_relative(steps[2].w, w2);
    expect_relative(steps[2].w, 0.9830015820727385);
    expect_relative(steps[3].w, b.w());
    expect_relative(steps[3].w, 0.019720192213420824);
    expect_relative(steps[3].w0, b.w0());
    expect_relative(steps[3].w0, 0.019716488057212732);
    // the waist lies 96.20104795440301 behind surface 2, just before the focus
    expect_relative(bfl + steps[3].z, 96.20104795440301);

    printed_lines().clear();
    ASSERT_EQ(gaussian_beam_table(), 0);
    bool focus_row = false;
    for (const std::string& l : printed_lines())
        if (l.rfind("  3 ", 0) == 0 && l.find("0.019720") != std::string::npos) focus_row = true;
    EXPECT_TRUE(focus_row);
}

TEST_F(GaussianBeamTest, ThePlotAndItsSliderReadTheBeamAlongTheAxis)
{
    ideal_lens();
    reset();
    ASSERT_EQ(solve(), 0);
    double first[2], L, ymax;
    ASSERT_EQ(gaussian_beam_plot_segments(first, &L, &ymax), 0);
    // at infinity the plot starts at the lens and runs 100 to the image
    ASSERT_EQ(gaussian_beam_plotted().size(), 1u);
    EXPECT_EQ(L, 100.0);
    EXPECT_NEAR(first[0], 1.0, 1e-15);
    EXPECT_NEAR(ymax, 1.0, 1e-15);
    for (double p : {0.0, 50.0, 99.0, 100.0, 130.0}) {
        SCOPED_TRACE(p);
        q_beam b = q_beam::waist(1.0, 0.0);
        b.thin_lens(100.0);
        b.go(p);
        double w1, w2;
        ASSERT_EQ(gaussian_beam_radius_at(p, &w1, &w2), 0);
        expect_relative(w1, b.w());
        EXPECT_EQ(w2, 0.0);
    }
    // Into a graphic window: the picture records the envelope; the start radius comes back.
    graphics_reset_all();
    gr_create_context(32, 640, 400, 0);
    gr_select_window(32);
    gr_begin(1);
    flag_set(0);
    const size_t empty = graphics.current->list_write;
    double d1 = 0, d2 = -1;
    EXPECT_EQ(gaussian_beam_plot(&d1, &d2), 0);
    EXPECT_NEAR(d1, 1.0, 1e-15);
    EXPECT_EQ(d2, 0.0);
    EXPECT_GT(graphics.current->list_write, empty + 4 * 101);  // two envelope halves at least
    graphics_reset_all();

    // without a current graphic window nothing is drawn
    flag_clear(0);
    double w1 = -1, w2 = -1;
    EXPECT_EQ(gaussian_beam_plot(&w1, &w2), 0);
    EXPECT_EQ(w1, 0.0);
    gaussian_beam_plot_free();
    double r1 = -1, r2 = -1;
    EXPECT_EQ(gaussian_beam_radius_at(10.0, &r1, &r2), 0);
    EXPECT_EQ(r1, 0.0);
}

}  // namespace
