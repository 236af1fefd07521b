// The lens-wide data and the wavelengths typed at the command line, on the N-BK7 singlet of
// the lens-entry tests, checked against first-order values computed by hand.
#include <cmath>

#include "lens/thermal.h"
#include "runtime/preferences.h"
#include "tests/editing/entry_fixture.h"

namespace {

// The number that ends the last printed line holding label.
double value_after(const std::string& label)
{
    for (auto it = entry_lines().rbegin(); it != entry_lines().rend(); ++it) {
        const size_t at = it->find(label);
        if (at == std::string::npos) continue;
        const std::string rest = it->substr(at + label.size());
        const size_t digit = rest.find_first_of("-0123456789.");
        if (digit == std::string::npos) continue;
        return std::strtod(rest.c_str() + digit, nullptr);
    }
    ADD_FAILURE() << "no line holding " << label;
    return 0.0;
}

// Listing of first_order after the lens update.
void list_first_order()
{
    entry_lines().clear();
    ASSERT_EQ(execute_command_string("first_order 0 1 1 0", 0), 0) << message_buffer;
}

TEST_F(EntryTest, ApertureAndFieldSetTheFirstOrderData)
{
    singlet();
    ASSERT_EQ(run1("ebr 10"), 0) << message_buffer_text();
    EXPECT_EQ(lens.apspec, aperture_spec::ebr);
    list_first_order();
    // F/# = EFL / (2 EBR); NA = EBR / sqrt(EBR^2 + EFL^2) for the paraxial marginal slope.
    EXPECT_NEAR(value_after("F-NUMBER"), 2.460649, 1e-6);
    EXPECT_NEAR(value_after("NA (IMAGE)"), 0.203198, 1e-6);

    ASSERT_EQ(run1("ang 5"), 0) << message_buffer_text();
    EXPECT_EQ(lens.fldspec, field_spec::ang);
    EXPECT_DOUBLE_EQ(lens.ang, 5 * 0.017453292519943295);
    list_first_order();
    EXPECT_NEAR(std::fabs(value_after("IMAGE HEIGHT")), 49.212989 * std::tan(5 * M_PI / 180), 2e-6);
    EXPECT_NEAR(std::fabs(value_after("IMAGE HEIGHT")), 4.305579, 1e-6);
}

TEST_F(EntryTest, ZeroFieldAngleKeepsALeastAngle)
{
    singlet();
    entry_lines().clear();
    ASSERT_EQ(run1("ang 0"), 0) << message_buffer_text();
    EXPECT_EQ(lens.ang, least_field_angle);
    // The echo gives the angle in degrees, in the echo's own number of digits.
    EXPECT_NEAR(value_after("ANG"), 5.729577951e-05, 5e-9) << all_lines();
}

TEST_F(EntryTest, ApertureLimitsOfTheMediaRefuseAndChangeNothing)
{
    singlet();
    ASSERT_EQ(run1("ebr 10"), 0);
    const double nao = lens.nao;
    const double fno = lens.fno;
    entry_errors().clear();
    EXPECT_EQ(run1("nao 1.2"), 0);
    ASSERT_EQ(entry_errors().size(), 1u);
    EXPECT_NE(entry_errors()[0].find(" 1."), std::string::npos) << entry_errors()[0];
    EXPECT_EQ(lens.nao, nao);
    EXPECT_EQ(lens.apspec, aperture_spec::ebr);
    entry_errors().clear();
    EXPECT_EQ(run1("fno 0.4"), 0);
    ASSERT_EQ(entry_errors().size(), 1u);
    EXPECT_NE(entry_errors()[0].find("0.5"), std::string::npos) << entry_errors()[0];
    EXPECT_EQ(lens.fno, fno);
    EXPECT_EQ(lens.apspec, aperture_spec::ebr);
    // Within the limits both are taken.
    ASSERT_EQ(run1("fno 4"), 0);
    EXPECT_EQ(lens.apspec, aperture_spec::fno);
    list_first_order();
    EXPECT_NEAR(value_after("F-NUMBER"), 4.0, 1e-6);
}

TEST_F(EntryTest, AfocalSwitchMovesTheOutputModeOnlyFromItsOwnDefault)
{
    singlet();
    ASSERT_EQ(run({"amo 0", "afo 1"}), 0) << message_buffer_text();
    EXPECT_EQ(lens.afo, 1);
    EXPECT_EQ(lens.amo, 1);
    ASSERT_EQ(run({"amo unc", "afo 0"}), 0) << message_buffer_text();
    EXPECT_EQ(lens.afo, 0);
    EXPECT_EQ(lens.amo, 2);
    ASSERT_EQ(run({"amo ang", "afo 0"}), 0);
    EXPECT_EQ(lens.amo, 0);
}

TEST_F(EntryTest, OneWavelengthGivesTheFocalLengthAtThatWavelength)
{
    singlet();
    ASSERT_EQ(run1("wv 0.48613"), 0) << message_buffer_text();
    EXPECT_EQ(lens.numw, 1);
    EXPECT_EQ(wavelengths[0].wavelength, 0.48613);
    EXPECT_EQ(wavelengths[0].weight, 1.0);
    EXPECT_NEAR(efl(), 48.693621, 1e-6);
}

TEST_F(EntryTest, WavelengthPastTheTableAddsRowsOfTheFirstWavelength)
{
    singlet();
    ASSERT_EQ(run({"wv 0.58756 0.48613 0.65627", "wv5 0.7"}), 0) << message_buffer_text();
    EXPECT_EQ(lens.numw, 5);
    EXPECT_EQ(wavelengths[3].wavelength, 0.58756);
    EXPECT_EQ(wavelengths[3].weight, 0.0);
    EXPECT_EQ(wavelengths[4].wavelength, 0.7);
    EXPECT_EQ(wavelengths[4].weight, 1.0);
    ASSERT_EQ(run1("ww2 0.5"), 0);
    EXPECT_EQ(wavelengths[1].weight, 0.5);
    ASSERT_EQ(run1("ww 1 2 -1"), 0);
    EXPECT_EQ(wavelengths[0].weight, 1.0);
    EXPECT_EQ(wavelengths[1].weight, 2.0);
    EXPECT_EQ(wavelengths[2].weight, 1.0);  // a negative weight is refused
}

TEST_F(EntryTest, WavelengthOfZeroTakesTheDefault)
{
    singlet();
    entry_errors().clear();
    ASSERT_EQ(run1("wv 0.48613 -1 0.65627"), 0) << message_buffer_text();
    EXPECT_EQ(lens.numw, 3);
    EXPECT_EQ(wavelengths[1].wavelength, 0.58756);
    EXPECT_EQ(entry_errors().size(), 1u);
}

TEST_F(EntryTest, TextsAreCutToTheirFields)
{
    singlet();
    const std::string long_text(100, 'a');
    ASSERT_EQ(run1(("tit \"" + std::string(40, 't') + "\"").c_str()), 0) << message_buffer_text();
    EXPECT_EQ(std::string(lens.lens_title), std::string(32, 't'));
    ASSERT_EQ(run1("des \"a designer name\""), 0);
    EXPECT_STREQ(lens.designer_name, "a designer");
    ASSERT_EQ(run1(("sno3 \"" + long_text + "\"").c_str()), 0);
    EXPECT_EQ(std::string(lens.system_notes[2]), std::string(80, 'a'));
}

TEST_F(EntryTest, StopReferenceAndUnits)
{
    singlet();
    lens.ast = lens.rfs = 1;
    ASSERT_EQ(run1("sto 2"), 0);
    EXPECT_EQ(lens.ast, 2);
    EXPECT_EQ(lens.rfs, 2);  // the reference surface followed the stop
    ASSERT_EQ(run({"rfs 1", "sto 1"}), 0);
    EXPECT_EQ(lens.rfs, 1);
    ASSERT_EQ(run1("rfs 2"), 0);
    ASSERT_EQ(run1("sto 2"), 0);
    EXPECT_EQ(lens.rfs, 2);
    ASSERT_EQ(run1("uni 25.4"), 0);
    EXPECT_EQ(lens.uni, 25.4);
    ASSERT_EQ(run({"pre 0.9", "gcs 2"}), 0);
    EXPECT_EQ(lens.pre, 0.9);
    EXPECT_EQ(lens.gcs, 2);
}

TEST_F(EntryTest, TemperatureRemembersThePreviousOne)
{
    singlet();
    lens.tem = 20.0;
    ASSERT_EQ(run1("tem 30 1"), 0) << message_buffer_text();
    EXPECT_EQ(lens.tem, 30.0);
    EXPECT_EQ(lens.previous_temperature, 20.0);
}

// Refused values: the message, nothing changed.
TEST_F(EntryTest, OutOfRangeNumbersAreRefused)
{
    singlet();
    const int numw = lens.numw;
    const double w1 = wavelengths[0].wavelength;
    const std::string too_far = "wv" + std::to_string(max_wavelengths() + 1) + " 0.5";
    EXPECT_NE(run1(too_far.c_str()), 0);
    EXPECT_EQ(lens.numw, numw);
    EXPECT_NE(run1("ww0 0.5"), 0);
    EXPECT_EQ(wavelengths[0].wavelength, w1);
    EXPECT_NE(run1("sno11 \"x\""), 0);
    EXPECT_NE(run1("sno0 \"x\""), 0);
    const int ims = lens.imsnbr;
    const std::string ims_far = "ims " + std::to_string(max_surfaces() + 1);
    EXPECT_NE(run1(ims_far.c_str()), 0);
    EXPECT_NE(run1("ims 0"), 0);
    EXPECT_EQ(lens.imsnbr, ims);
    const double uni = lens.uni;
    EXPECT_NE(run1("uni abc"), 0);
    EXPECT_EQ(lens.uni, uni);
}

TEST_F(EntryTest, GradientCoefficientsFollowTheDispersionLaw)
{
    singlet();
    ASSERT_EQ(run1("wv 0.5 0.6 0.7 0.8"), 0) << message_buffer_text();
    surface_record& s = surfaces[1];
    static grin_record g{};
    g.gdt = 1;
    static double rows[8][25];
    static double* row_pointers[8];
    for (int r = 0; r < 8; ++r) row_pointers[r] = rows[r];
    g.wavelength_tables = row_pointers;
    const double given[4] = {1, 2, 3, 0};
    for (int w = 0; w < 4; ++w) rows[0][w] = given[w];
    rows[1][0] = 5.0;  // a row whose second and third values are 0 repeats the first
    s.grin = &g;
    grin_fill_wavelength_coefs(1);
    s.grin = nullptr;
    // A = (L1 L2)^2 (c1 - c2) / (L2^2 - L1^2), B = c1 - (c1 - c2) L2^2 / (L2^2 - L1^2).
    const double d = 0.49 - 0.36;
    const double a = 0.1764 * (2 - 3) / d;
    const double b = 2 - (2 - 3) * 0.49 / d;
    EXPECT_NEAR(rows[0][3], a / 0.64 + b, 1e-12);
    EXPECT_NEAR(rows[0][3], 3.649038, 1e-6);
    EXPECT_EQ(rows[0][1], 2.0);
    EXPECT_EQ(rows[1][1], 5.0);
    EXPECT_EQ(rows[1][3], 5.0);
    EXPECT_EQ(rows[2][0], 0.0);
}

}  // namespace
