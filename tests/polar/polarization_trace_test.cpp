// The polarization trace: the incident ellipse and its read-out, the coefficients of bare,
// default-coated and multilayer surfaces, the surface step on Stokes vectors and Jones
// matrices, the start of a ray and the layer-uniformity models.
//
// Independent: every reference number below comes from tests/polar/polar_reference.py
// (numpy/scipy): the Stokes parameters of an ellipse from its semi-axes (Born & Wolf), the
// characteristic matrix of a film stack with eta_s = N cos and eta_p = N / cos, the Fresnel
// transmittances of a bare interface, and the azimuthal average of a rotating substrate
// under a point source by quadrature.
#include "tests/polar/polar_fixture.h"

#include "messages/polarization.h"

#include "lens/surface_extras.h"
#include "polar/trace/coating_record.h"
#include "polar/trace/ellipse.h"
#include "polar/trace/layer_uniformity.h"
#include "polar/trace/surface_jones.h"
#include "polar/trace/thin_film.h"

namespace {

// A fixed-index quarter-wave layer, as a coating loaded with index tables for one wavelength.
coating_record single_layer(double n, double k, double reference_wavelength)
{
    coating_record c;
    c.reference_wavelength = reference_wavelength;
    c.thickness_convention = thickness_convention::quarter_waves;
    coating_layer l;
    l.kind = coating_layer_kind::fixed_index;
    l.thickness = 1;
    l.reference_index = n;
    l.data_wavelength = {reference_wavelength};
    l.data_n = {n};
    l.data_k = {k};
    l.n_at_wavelength = {n};
    l.k_at_wavelength = {k};
    c.layers.push_back(l);
    return c;
}

struct film_rt {
    double Rs, Rp, Ts, Tp;
};
// Reflectances and energy transmittances of surface f between n_i and n_t at theta.
film_rt reflect_transmit(const film_surface& f, double n_i, double n_t, double degrees)
{
    const double ti = degrees * M_PI / 180, tt = std::asin(n_i * std::sin(ti) / n_t);
    const cplx rs = multilayer_coefficients(ti, tt, n_i, n_t, f, true, false);
    const cplx rp = multilayer_coefficients_p(ti, tt, n_i, n_t, f, true, false);
    const cplx ts = multilayer_coefficients(ti, tt, n_i, n_t, f, false, false);
    const cplx tp = multilayer_coefficients_p(ti, tt, n_i, n_t, f, false, false);
    const double ci = std::cos(ti), ct = std::cos(tt);
    return {std::norm(rs), std::norm(rp), std::norm(ts) * n_t * ct / (n_i * ci),
            std::norm(tp) * n_t * ci / (n_i * ct)};
}

}  // namespace

TEST(PolarizationState, DefaultCoatingIndexAndQuarterWave)
{
    EXPECT_NEAR(default_coating_index(0.58756), 1.3935897876112202, 1e-15);
    EXPECT_NEAR(default_coating_index(0), 1.3935897876112202, 1e-15);
    EXPECT_NEAR(0.58756 / (4 * default_coating_index(0.58756)), 0.10540404450852574, 1e-15);
}

TEST(PolarizationState, IncidentEllipseAndItsReadOut)
{
    struct row {
        double degree, ratio, orientation;
        int left;
        double S[4];
        double read_orientation, handedness;
    };
    const row rows[] = {
        {1, 0.5, 30, 0, {1, -0.3, 0.519615242271, 0.8}, 30, 1},
        {1, 0.5, 30, 1, {1, -0.3, 0.519615242271, -0.8}, 30, -1},
        {0.6, 0.5, 30, 0, {1, -0.18, 0.311769145362, 0.48}, 30, 1},
        {1, 0.5, 170, 0, {1, -0.563815572472, -0.205212085995, 0.8}, -10, 1},
        {1, 0.5, -10, 0, {1, -0.563815572472, -0.205212085995, 0.8}, -10, 1},
        {0, 0.5, 30, 0, {1, 0, 0, 0}, 0, 0},
        // The edge cases: linear along y and x, circular, clamped inputs.
        {1, 0, 0, 0, {1, -1, 0, 0}, 0, 0},
        {1, 0, 90, 0, {1, 1, 0, 0}, 90, 0},
        {1, 1, 45, 0, {1, 0, 0, 1}, 0, 1},
        {1, 1, 45, 1, {1, 0, 0, -1}, 0, -1},
        {1.7, -0.2, 90, 0, {1, 1, 0, 0}, 90, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.degree << " " << r.ratio << " " << r.orientation);
        polarization_state st;
        polarization_incident_state(st, r.degree, r.ratio, r.orientation, r.left);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(st.incident_stokes[i], r.S[i], 1e-9);
        // The read-out in a frame whose x vector is the reference direction (alpha 0).
        const polarization_ellipse e = ellipse_of_stokes(st.incident_stokes, 0.0);
        EXPECT_NEAR(e.intensity, 1, 1e-12);
        const double degree = std::clamp(r.degree, 0.0, 1.0);
        EXPECT_NEAR(e.degree, degree, 1e-9);
        if (degree > 0 && r.ratio < 1) {
            EXPECT_NEAR(e.orientation, r.read_orientation, 1e-9);
        }
        if (degree > 0) {
            EXPECT_NEAR(e.ellipticity, std::clamp(r.ratio, 0.0, 1.0), 1e-9);
        }
        EXPECT_EQ(e.handedness, r.handedness);
    }
    polarization_state st;
    polarization_incident_state(st, 1, 0.5, 30, 0);
    EXPECT_NEAR(st.field_x.real(), 0.591607978310, 1e-9);
    EXPECT_NEAR(std::abs(st.field_y), 0.806225774830, 1e-9);
    EXPECT_NEAR(std::arg(st.field_y), 0.994759280448, 1e-9);
}

TEST(PolarizationState, ZeroIntensityReadsOutWithoutNaN)
{
    const double S[4] = {0, 0, 0, 0};
    const polarization_ellipse e = ellipse_of_stokes(S, 0.3);
    for (double v : {e.intensity, e.degree, e.ellipticity, e.orientation, e.handedness})
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(e.degree, 0);
}

TEST(ThinFilm, QuarterWaveMagnesiumFluorideOnGlass)
{
    const coating_record c = single_layer(1.38, 0, 0.55);
    film_surface f;
    f.coating = &c;
    f.wavelength = 0.55;
    struct row {
        const char* what;
        const coating_record* coating;
        double degrees, Rs, Rp;
    };
    const row rows[] = {
        {"MgF2 normal", &c, 0, 0.012600790214630274, 0.012600790214630274},
        {"MgF2 45", &c, 45, 0.04004771844180686, 0.0013557392934761827},
        {"bare 45", nullptr, 45, 0.0967331599682952, 0.009357304237451791},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        f.coating = r.coating;
        const film_rt v = reflect_transmit(f, 1.0, 1.52, r.degrees);
        EXPECT_NEAR(v.Rs, r.Rs, 1e-9);
        EXPECT_NEAR(v.Rp, r.Rp, 1e-9);
        EXPECT_NEAR(v.Rs + v.Ts, 1.0, 1e-12);
        EXPECT_NEAR(v.Rp + v.Tp, 1.0, 1e-12);
    }
    // The matched layer sqrt(1.52) reflects nothing at normal incidence.
    coating_record matched = single_layer(std::sqrt(1.52), 0, 0.55);
    f.coating = &matched;
    EXPECT_LT(reflect_transmit(f, 1.0, 1.52, 0).Rs, 1e-15);
}

TEST(ThinFilm, DefaultCoatingOnUncoatedAirGlass)
{
    film_surface f;
    f.wavelength = 0.58756;
    f.default_coating = true;
    f.quarter_wave_thickness = 0.58756 / (4 * default_coating_index(0.58756));
    const cplx in = multilayer_coefficients(0, 0, 1.0, 1.5, f, false, false);
    EXPECT_NEAR(in.real(), 0, 1e-12);
    EXPECT_NEAR(in.imag(), -0.8097340726179325, 1e-9);
    EXPECT_NEAR(std::norm(in) * 1.5, 0.9835039025376348, 1e-9);
    const cplx out = multilayer_coefficients(0, 0, 1.5, 1.0, f, false, false);
    EXPECT_NEAR(out.imag(), -1.2146011089268987, 1e-9);
    EXPECT_NEAR(std::norm(out) / 1.5, 0.9835039025376348, 1e-9);
    const film_rt v = reflect_transmit(f, 1.0, 1.5, 45);
    EXPECT_NEAR(v.Ts, 0.9523127652007144, 1e-9);
    EXPECT_NEAR(v.Tp, 0.9979349780759389, 1e-9);
    // Glass to glass keeps the bare coefficient.
    EXPECT_NEAR(multilayer_coefficients(0, 0, 1.5, 1.6, f, false, false).real(), 3.0 / 3.1, 1e-15);
}

TEST(ThinFilm, MirrorAndLayerWithoutData)
{
    film_surface f;
    f.mirror = true;
    EXPECT_EQ(multilayer_coefficients(0.1, 0.1, 1, 1, f, true, false), cplx(-1.0));
    EXPECT_EQ(multilayer_coefficients_p(0.1, 0.1, 1, 1, f, true, false), cplx(1.0));
    // A material layer without data points has no optical effect.
    coating_record c = single_layer(1.38, 0, 0.55);
    c.layers[0].kind = coating_layer_kind::material;
    c.layers[0].data_n.clear();
    film_surface g;
    g.coating = &c;
    g.wavelength = 0.55;
    EXPECT_NEAR(multilayer_coefficients(0, 0, 1, 1.5, g, true, false).real(), -0.2, 1e-15);
}

TEST_F(PolarTest, SurfaceStepOnUnpolarizedAndPolarizedLight)
{
    glass_block();
    const double unpolarized[4] = {1, 0, 0, 0};
    {
        polarization_state st = arriving(45, unpolarized);
        ray_record r = refracted_ray(1, 45);
        surface_jones_matrix(st, &r, 0);
        EXPECT_NEAR(st.stokes[0], 0.9497600889877641, 1e-9);
        const double P = std::sqrt(st.stokes[1] * st.stokes[1] + st.stokes[2] * st.stokes[2] +
                                   st.stokes[3] * st.stokes[3]);
        EXPECT_NEAR(P / st.stokes[0], 0.04398316218763178, 1e-9);
        // s light alone and p light alone (S1 = +-1 once the frame is s and p).
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(st.ray_x[i], st.surface_s[i], 1e-15);
        const double s_light[4] = {1, 1, 0, 0}, p_light[4] = {1, -1, 0, 0};
        polarization_state a = arriving(45, unpolarized), b = a;
        std::copy(st.ray_x, st.ray_x + 3, a.ray_x);  // the incoming frame has x = s already
        for (int i = 0; i < 4; ++i) a.stokes[i] = s_light[i], b.stokes[i] = p_light[i];
        ray_record ra = refracted_ray(1, 45), rb = ra;
        surface_jones_matrix(a, &ra, 0);
        surface_jones_matrix(b, &rb, 0);
        EXPECT_NEAR(a.stokes[0], 0.9079866369544757, 1e-9);
        EXPECT_NEAR(b.stokes[0], 0.9915335410210525, 1e-9);
    }
    {
        polarization_state st = arriving(0, unpolarized);
        ray_record r = refracted_ray(1, 0);
        surface_jones_matrix(st, &r, 0);
        EXPECT_NEAR(st.stokes[0], 0.96, 1e-12);
        EXPECT_NEAR(std::abs(st.jones_acc.e[0][0]), 0.8, 1e-12);
        EXPECT_NEAR(std::abs(st.jones_acc.e[1][1]), 0.8, 1e-12);
        EXPECT_NEAR(std::abs(st.jones_acc.e[0][1]), 0.0, 1e-15);
    }
}

TEST_F(PolarTest, AbsorptionOverTenMillimetres)
{
    glass_block();
    // Transmittance 0.9 per 5 mm in the block, crossed over 10 mm to the image surface.
    surface_record& s = surfaces[lens.imsnbr - 1];
    double* kept = s.itn;
    std::vector<double> tau(max_wavelengths(), 0.9);
    s.itn = tau.data();
    const double S[4] = {1, 0.2, 0.1, 0.3};
    polarization_state st = arriving(0, S);
    ray_record r{};
    r.sfc = lens.imsnbr;
    r.step = 10;
    lens.uni = 1;
    surface_jones_matrix(st, &r, 1);
    EXPECT_NEAR(st.stokes[0], 0.81, 1e-12);
    EXPECT_NEAR(st.stokes[3], 0.3 * 0.81, 1e-12);
    EXPECT_NEAR(st.jones_acc.e[0][0].real(), 0.9, 1e-12);
    // Without the switch the image surface changes nothing.
    polarization_state plain = arriving(0, S);
    surface_jones_matrix(plain, &r, 0);
    EXPECT_EQ(plain.stokes[0], 1.0);
    s.itn = kept;
}

TEST(PolarizationState, RayStartGuardsAndFrames)
{
    polarization_state st;
    polarization_incident_state(st, 1, 0, 0, 0);
    // Along the chief ray (z): the incident field itself.
    ray_record r{};
    r.m = 1;
    ASSERT_EQ(polarization_ray_start(st, &r), 0);
    EXPECT_NEAR(st.stokes[0], 1, 1e-15);
    EXPECT_NEAR(st.stokes[1], -1, 1e-15);
    // At right angles to the chief ray: no frame, nothing changed.
    polarization_state before = st;
    ray_record across{};
    across.k = 1;
    EXPECT_EQ(polarization_ray_start(st, &across), msg_polarization_frame_undefined);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(st.ray_x[i], before.ray_x[i]);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(st.stokes[i], before.stokes[i]);
    double ax, px, ay, py;
    EXPECT_EQ(polarization_ray_start_amplitudes(st, &across, &ax, &px, &ay, &py),
              msg_polarization_frame_undefined);
    ray_record still{};
    EXPECT_EQ(polarization_ray_start(st, &still), msg_polarization_frame_undefined);
    // A direction along the y axis still gets an orthonormal frame.
    const double d[3] = {0, 1, 0};
    double x[3], y[3];
    transverse_frame(d, x, y);
    auto dot = [](const double* a, const double* b) {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    };
    EXPECT_NEAR(dot(x, x), 1, 1e-15);
    EXPECT_NEAR(dot(y, y), 1, 1e-15);
    EXPECT_NEAR(dot(x, y), 0, 1e-15);
    EXPECT_NEAR(dot(x, d), 0, 1e-15);
    // Amplitudes renormalised when the projection is not kept.
    st.keep_projection = 0;
    ray_record tilted{};
    tilted.l = 0.6, tilted.m = 0.8;
    ASSERT_EQ(polarization_ray_start_amplitudes(st, &tilted, &ax, &px, &ay, &py), 0);
    EXPECT_NEAR(ax * ax + ay * ay, 1, 1e-15);
}

TEST(LayerUniformity, PointAndSecondSourceOverARotatingSubstrate)
{
    struct row {
        int kind;
        double sbd, sad, r, factor;
    };
    const row rows[] = {
        {1, 100, 50, 20, 0.9758665925431048},
        {1, 100, 50, 40, 0.903112187682212},
        {2, 100, 50, 20, 0.9738466772397899},
        {2, 100, 50, 40, 0.8913314194738146},
        {1, 100, 0, 30, 0.8787397112120655},
        {2, 100, 0, 30, 0.8416799932665597},
        {1, -100, -50, 20, 0.9758665925431048},
        {1, 100, 50, 0, 1.0},
        {2, 100, 50, 0, 1.0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.kind << " " << r.sad << " " << r.r);
        luf_record u{};
        u.luf = r.kind;
        u.sbd = r.sbd;
        u.sad = r.sad;
        double f = 0;
        ASSERT_TRUE(layer_uniformity_factor(&u, r.r * 0.6, r.r * 0.8, &f));
        EXPECT_NEAR(f, r.factor, 1e-8);
    }
    luf_record none{};
    none.luf = 1;
    double f = 0;
    EXPECT_EQ(layer_uniformity_pts(none, 1, 1, &f), 1);
    EXPECT_EQ(f, 1.0);
    luf_record pol{};
    pol.luf = 3;
    pol.lt[0] = 1;
    pol.lt[1] = -0.01;  // negative beyond r = 10
    EXPECT_TRUE(layer_uniformity_factor(&pol, 3, 4, &f));
    EXPECT_NEAR(f, 0.75, 1e-15);
    EXPECT_FALSE(layer_uniformity_factor(&pol, 30, 40, &f));
    EXPECT_EQ(f, 1.0);
}
