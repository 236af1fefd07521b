// Thermal expansion of the lens: radii, apertures and thicknesses against the expansion
// factors 1 + dT tce 1e-7 of their materials, computed here independently.
#include <cmath>
#include <string>
#include <vector>

#include "lens/special_data.h"
#include "lens/thermal.h"
#include "runtime/definitions.h"
#include "runtime/text_output.h"
#include "update_test_support.h"

namespace {

double factor(double dT, double tce) { return 1.0 + dT * tce * 1e-7; }

double sphere_sag(double cv, double h)
{
    if (cv == 0.0) return 0.0;
    const double R = 1.0 / cv;
    return R - std::copysign(std::sqrt(R * R - h * h), R);
}

class ThermalTest : public UpdateTest {
protected:
    // A biconvex singlet in air: R 50 / -80, 5 thick, TCE 71, apertures fixed at 12 and 11,
    // image 90 behind it, the air spaces with the default spacer TCE 236.
    void SetUp() override
    {
        UpdateTest::SetUp();
        // only the medium kind and its TCE count here, not the index
        test_lens_builder([](int s, double) {
            surfaces[s].gltyp = medium_kind::model_glass;
            surfaces[s].tce = 71.0;
        })
            .wavelengths(1)
            .beam_radius(10.0)
            .surfaces({{.radius = 50.0, .th = 5.0, .n = 1.5, .given_ap = 12.0},
                       {.radius = -80.0, .th = 90.0, .given_ap = 11.0}});
        surfaces[3].ap = 2.0;  // the image surface
        surfaces[3].aptyp = aperture_kind::given;
    }
    static void expand(double dT)
    {
        lens.tem = 20.0 + dT;
        expand_for_temperature(20.0);
    }
};

TEST_F(ThermalTest, NoTemperatureChangeChangesNothingButCurvatureKindSeven)
{
    surfaces[2].cvtyp = 7;
    const surface_record s1 = surfaces[1], s2 = surfaces[2];
    expand(0.0);
    EXPECT_EQ(surfaces[2].cvtyp, 0);
    EXPECT_DOUBLE_EQ(surfaces[1].cv, s1.cv);
    EXPECT_DOUBLE_EQ(surfaces[1].th, s1.th);
    EXPECT_DOUBLE_EQ(surfaces[1].ap, s1.ap);
    EXPECT_DOUBLE_EQ(surfaces[2].cv, s2.cv);
    EXPECT_DOUBLE_EQ(surfaces[2].th, s2.th);
    EXPECT_DOUBLE_EQ(surfaces[2].ap, s2.ap);
}

TEST_F(ThermalTest, SingletInAirFollowsGlassAndSpacer)
{
    const double dT = 30.0, f = factor(dT, 71.0), e = dT * 236.0 * 1e-7;
    const double edge_sag_before = sphere_sag(surfaces[2].cv, 11.0);
    const double edge_distance = std::hypot(2.0 - 11.0, 90.0 - edge_sag_before);
    expand(dT);
    EXPECT_NEAR(f, 1.000213, 1e-15);
    EXPECT_NEAR(surfaces[1].cv, (1.0 / 50.0) / f, 1e-17);
    EXPECT_NEAR(surfaces[2].cv, (-1.0 / 80.0) / f, 1e-17);
    EXPECT_NEAR(surfaces[1].ap, 12.0 * f, 1e-13);
    EXPECT_NEAR(surfaces[2].ap, 11.0 * f, 1e-13);
    EXPECT_NEAR(surfaces[1].th, 5.0 * f, 1e-13);
    // The air space: spacer strain over the edge distance plus the change of the rear
    // surface's edge sag (a sphere scaled in radius and aperture scales its sag by f).
    EXPECT_NEAR(surfaces[2].th, 90.0 + e * edge_distance + (f - 1.0) * edge_sag_before, 1e-12);
    // The image surface: air after air, its own thickness only (zero here).
    EXPECT_DOUBLE_EQ(surfaces[3].th, 0.0);
}

TEST_F(ThermalTest, CementedSurfaceTakesTheMeanFactor)
{
    // Surface 2 becomes a cemented surface into a glass of TCE 90, surface 3 the rear.
    lens.imsnbr = 4;
    surfaces[2].gltyp = 3;
    surfaces[2].tce = 90.0;
    surfaces[2].th = 3.0;
    surfaces[3].cv = -0.01;
    surfaces[3].th = 80.0;
    const double dT = -40.0;
    expand(dT);
    const double f1 = factor(dT, 71.0), f2 = factor(dT, 90.0);
    EXPECT_NEAR(surfaces[1].cv, 0.02 / f1, 1e-17);
    EXPECT_NEAR(surfaces[2].cv, (-1.0 / 80.0) / ((f1 + f2) / 2.0), 1e-17);
    EXPECT_NEAR(surfaces[3].cv, -0.01 / f2, 1e-17);  // rear of the second glass
    EXPECT_NEAR(surfaces[2].th, 3.0 * f2, 1e-13);
}

TEST_F(ThermalTest, MirrorsScaleByTheirSubstrate)
{
    // Front-surface mirror: air before it, its own TCE.
    surfaces[1].gltyp = 1;
    surfaces[1].tce = 236.0;
    surfaces[2].gltyp = 4;
    surfaces[2].tce = 25.0;
    const double dT = 50.0;
    expand(dT);
    EXPECT_NEAR(surfaces[2].cv, (-1.0 / 80.0) / factor(dT, 25.0), 1e-17);
    EXPECT_NEAR(surfaces[2].ap, 11.0 * factor(dT, 25.0), 1e-13);

    // Back-surface mirror: glass before it, that glass's TCE.
    SetUp();
    surfaces[2].gltyp = 4;
    surfaces[2].tce = 71.0;
    expand(dT);
    EXPECT_NEAR(surfaces[2].cv, (-1.0 / 80.0) / factor(dT, 71.0), 1e-17);
    EXPECT_NEAR(surfaces[2].th, 90.0 * factor(dT, 71.0), 1e-12);
}

TEST_F(ThermalTest, SolvedValuesKeepWhatTheirSolveGives)
{
    surfaces[1].cvtyp = 3;
    surfaces[1].thtyp = 5;
    surfaces[1].aptyp = 0;
    expand(30.0);
    EXPECT_DOUBLE_EQ(surfaces[1].cv, 0.02);
    EXPECT_DOUBLE_EQ(surfaces[1].th, 5.0);
    EXPECT_DOUBLE_EQ(surfaces[1].ap, 12.0);
}

TEST_F(ThermalTest, AsphereCoefficientsFollowTheRadius)
{
    ASSERT_EQ(surface_make_asphere(1, 0, 6), 0);
    asphere_record* a = surfaces[1].asphere;
    for (int i = 0; i < a->user_count; i++) a->user[i] = 1.0 + i;
    a->refresh = 0;
    const double dT = 30.0, f = factor(dT, 71.0);
    expand(dT);
    ASSERT_EQ(surfaces[1].asphere, a);
    // An even asphere term c_i r^(2i) keeps its sag when r scales by f and z by f.
    for (int i = 0; i < a->user_count; i++)
        EXPECT_NEAR(a->user[i], (1.0 + i) * std::pow(f, 1.0 - 2.0 * i), 1e-12) << i;
    EXPECT_EQ(a->refresh, 1);
}

TEST_F(ThermalTest, GratingBetweenDefaultSpacersKeepsItsSpacing)
{
    surfaces[1].gltyp = 1;
    surfaces[1].tce = 236.0;
    surfaces[2].gsp = 0.001;
    surfaces[2].tce = 236.0;
    expand(30.0);
    EXPECT_DOUBLE_EQ(surfaces[2].gsp, 0.001);
    // A glass substrate scales it.
    surfaces[2].gltyp = 3;
    surfaces[2].tce = 80.0;
    expand(30.0);
    EXPECT_NEAR(surfaces[2].gsp, 0.001 * factor(30.0, 80.0), 1e-18);
}

TEST_F(ThermalTest, LensUpdateRunsTheExpansionOnce)
{
    model_glass(1, 1.5, 71.0);
    lens.previous_temperature = 20.0;
    lens.tem = 50.0;
    temperature_changed = 1;
    lens.media_changed = 1;
    ASSERT_EQ(lens_update(nullptr), 0);
    EXPECT_EQ(temperature_changed, 0);
    EXPECT_NEAR(surfaces[1].cv, 0.02 / factor(30.0, 71.0), 1e-17);
    lens.media_changed = 1;
    ASSERT_EQ(lens_update(nullptr), 0);
    EXPECT_NEAR(surfaces[1].cv, 0.02 / factor(30.0, 71.0), 1e-17);
}

TEST_F(ThermalTest, ConfigurationItemsCarryTheirOwnValues)
{
    // In configuration 2 the glass thickness of surface 1 and the air space of surface 2 are
    // held by configuration items; their solve kinds mark them as not plain values.
    lens.cfg = 2;
    lens.config_item_count = 2;
    config_items[0] = config_item{1106, 1, 2, 0, 2, {}};
    config_items[0].value.d = 6.0;
    config_items[1] = config_item{1106, 3, 2, 0, 2, {}};
    config_items[1].value.d = 0.5;
    surfaces[1].thtyp = 5;
    surfaces[3].thtyp = 5;  // image surface: its edge length is the item value
    const double dT = 30.0;
    expand(dT);
    EXPECT_NEAR(surfaces[1].th, 6.0 * factor(dT, 71.0), 1e-13);
    EXPECT_NEAR(surfaces[3].th, 0.5 + dT * 236.0 * 1e-7 * 0.5, 1e-15);
    lens.config_item_count = 0;
}

std::vector<std::string>& debug_lines()
{
    static std::vector<std::string> lines;
    return lines;
}

TEST_F(ThermalTest, DebugPreferenceReportsEachChange)
{
    output_sink sink{};
    sink.add_line = [](int, int, const char* line, const unsigned char*) {
        debug_lines().push_back(line);
    };
    sink.line_width = [](int) { return 128; };
    output_slot = OUTPUT_TEXT_1;
    active_text_window = 1;
    runtime_ready = 1;
    output_set_sink(&sink);
    text_output_reset();
    debug_lines().clear();
    preference_set_flag(40, 1);
    expand(30.0);
    preference_set_flag(40, 0);
    output_set_sink(nullptr);
    runtime_ready = 0;
    const std::vector<std::string> expected = {
        "Expand RD[1] (not cemented)", "Expand AP[1]",
        "Expand RD[2] (not cemented)", "Expand AP[2]",
        "Expand TH[0] (air space)",    "Expand TH[1]",
        "Expand TH[2] (air space)",    "Expand TH[3] (air space)"};
    EXPECT_EQ(debug_lines(), expected);
}

}  // namespace
