// Dispersion formulas, air and temperature corrections, transmittance tables, model and
// table glasses, checked against published and hand-computed values.
#include "lens/glass_dispersion.h"
#include "lens/media_used_glass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

const double dFC[3] = {0.58756, 0.48613, 0.65627};

glass_conditions at(const double* w, int n, double tem = 20.0, double pre = 1.0)
{
    return {w, n, tem, pre};
}

used_glass_record glass(int kind, std::initializer_list<double> coefficients, int thermal_kind = 0,
                        std::initializer_list<double> thermal = {})
{
    used_glass_record g{};
    std::memcpy(g.name, "TEST      ", 11);
    g.formula_kind = kind;
    int i = 0;
    for (double c : coefficients) g.coefficients[i++] = c;
    g.thermal_kind = thermal_kind;
    i = 0;
    for (double t : thermal) g.thermal[i++] = t;
    return g;
}

used_glass_record n_bk7()
{
    return glass(formula_sellmeier,
                 {1.03961212, 0.231792344, 1.01046945, 0.00600069867, 0.0200179144, 103.560653});
}

}  // namespace

TEST(GlassFormulas, NBk7SellmeierGivesPublishedIndicesAndAbbeNumber)
{
    double n[3];
    ASSERT_EQ(glass_indices_at(n_bk7(), at(dFC, 3), n), 0);
    // Data sheet values, rounded to the published digits.
    EXPECT_NEAR(n[0], 1.5168, 5e-5);
    EXPECT_NEAR(n[1], 1.5224, 5e-5);
    EXPECT_NEAR(n[2], 1.5143, 5e-5);
    EXPECT_NEAR((n[0] - 1.0) / (n[1] - n[2]), 64.17, 0.005);
}

TEST(GlassFormulas, PowerSeriesAndConradyMatchHandValues)
{
    // n^2 = 2.27 - 0.01*0.25 + 0.011*4 + 0.0002*16 = 2.3147 at 0.5 um.
    used_glass_record schott = glass(formula_schott, {2.27, -0.01, 0.011, 0.0002, 0.0, 0.0});
    // Conrady: A0 + A1/lambda + A2/lambda^3.5; at 1 um the sum, at 0.5 um A0 + 2 A1 + 2^3.5 A2.
    used_glass_record conrady = glass(formula_conrady, {1.5, 0.004, 0.0002});
    const double w[2] = {0.5, 1.0};
    double n[2];
    ASSERT_EQ(glass_indices_at(schott, at(w, 1), n), 0);
    EXPECT_NEAR(n[0], 1.5214138161591673, 1e-14);
    ASSERT_EQ(glass_indices_at(conrady, at(w, 2), n), 0);
    EXPECT_NEAR(n[0], 1.5 + 0.008 + 11.313708498984761 * 0.0002, 1e-14);
    EXPECT_NEAR(n[1], 1.5042, 1e-14);
}

TEST(GlassFormulas, FormulaWithoutRealIndexGivesFailureIndexThere)
{
    // B1 < 0 with a resonance far in the infrared: the sum turns negative only at long
    // wavelengths.
    used_glass_record sellmeier = glass(formula_sellmeier, {-0.5, 0.0, 0.0, 4.0, 0.0, 0.0});
    const double w[2] = {1.0, 3.0};  // lambda^2 - C: -3 (sum > 0), +5 (sum < 0)
    double n[2];
    EXPECT_EQ(glass_indices_at(sellmeier, at(w, 2, 30.0, 0.5), n), 1);
    EXPECT_NEAR(n[0], std::sqrt(1.0 + 0.5 / 3.0), 1e-14);  // uncorrected after a failure
    EXPECT_EQ(n[1], failure_index);

    used_glass_record schott = glass(formula_schott, {0.9, 0, 0, 0, 0, 0});
    EXPECT_EQ(glass_indices_at(schott, at(w, 1), n), 1);
    EXPECT_EQ(n[0], failure_index);
}

TEST(GlassConditions, AirFactorsAndPressure)
{
    double n20, ntp;
    // Standard-air refractivity at the d line is 2.77162e-4; at 20 degrees and 1 atm it is
    // scaled by 0.9828847, at 0.5 atm (20 degrees) by 0.4913052.
    air_indices(0.58756, 20.0, 1.0, &n20, &ntp);
    EXPECT_NEAR(n20 - 1.0, 2.7241855e-4, 1e-10);
    EXPECT_NEAR(ntp, n20, 1e-12);  // the fixed factor is the 20-degree, 1-atm value
    air_indices(0.58756, 20.0, 0.5, &n20, &ntp);
    EXPECT_NEAR(ntp - 1.0, 1.3617125e-4, 1e-10);

    const used_glass_record g = n_bk7();
    double bare[3], warm[3], thin[3];
    glass_indices_at(g, at(dFC, 3), bare);
    // Without thermal data a temperature change alone leaves the index as it is.
    glass_indices_at(g, at(dFC, 3, 30.0, 1.0), warm);
    // At half an atmosphere the index relative to the thinner air rises by the ratio of the
    // two air indices.
    glass_indices_at(g, at(dFC, 3, 20.0, 0.5), thin);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(warm[k], bare[k]);
    EXPECT_NEAR(thin[0] / bare[0], (1.0 + 2.7241855e-4) / (1.0 + 1.3617125e-4), 1e-9);
    EXPECT_GT(thin[1] / bare[1], 1.0 + 1.3e-4);
}

TEST(GlassConditions, ConstantDnDtAndThermalFormula)
{
    used_glass_record constant = n_bk7();
    constant.thermal_kind = 2;
    constant.thermal[0] = 3.0;  // 3e-6 per degree
    double base[1], hot[1];
    glass_indices_at(constant, at(dFC, 1), base);
    glass_indices_at(constant, at(dFC, 1, 30.0, 1.0), hot);
    EXPECT_NEAR(hot[0] - base[0], 30e-6, 1e-12);

    // The thermal formula with only D0: dn_abs = (n_abs^2 - 1)/(2 n_abs) * D0 * dT, and
    // the air at 20 degrees divides out again at 1 atm.
    used_glass_record formula = n_bk7();
    formula.thermal_kind = 1;
    formula.thermal[0] = 2e-6;
    formula.thermal[5] = 0.2;
    glass_indices_at(formula, at(dFC, 1, 40.0, 1.0), hot);
    double n20, ntp;
    air_indices(dFC[0], 40.0, 1.0, &n20, &ntp);
    double n_abs = n20 * base[0];
    double expected = (n_abs + (n_abs * n_abs - 1.0) / (2.0 * n_abs) * 2e-6 * 20.0) / ntp;
    EXPECT_NEAR(hot[0], expected, 1e-12);
    // Warm air has a lower index, so the relative index rises beyond the glass's own change.
    EXPECT_GT(hot[0] - base[0], (n_abs * n_abs - 1.0) / (2.0 * n_abs) * 4e-5);
}

TEST(GlassTransmittance, LinearQuadraticClampAndRounding)
{
    used_glass_record g{};
    g.transmission_kind = 1;
    struct pair_table {
        int pairs;
        double wl[5], tv[5];
        double lambda, expected;
    };
    const pair_table cases[] = {
        // Two pairs: linear, rounded to three digits (0.9 + 0.5*0.0753 = 0.93765 -> 0.938).
        {2, {0.4, 0.6}, {0.9, 0.9753}, 0.5, 0.938},
        // Outside the table the end values are taken as they stand.
        {2, {0.4, 0.6}, {0.98765, 0.5}, 0.3, 0.98765},
        // Five pairs on the parabola t = 1 - (lambda - 0.7)^2: the quadratic is exact
        // (0.9676 -> 0.968, where a straight line would give 0.966).
        {5, {0.4, 0.5, 0.6, 0.8, 1.0}, {0.91, 0.96, 0.99, 0.99, 0.91}, 0.52, 0.968},
        // A parabola that dips below zero between the points is clamped.
        {3, {0.4, 0.5, 0.6}, {0.1, 0.0, 0.5}, 0.45, 0.0},
    };
    for (const pair_table& c : cases) {
        g.pair_count = c.pairs;
        for (int i = 0; i < c.pairs; ++i) {
            g.trans_wavelength[i] = c.wl[i];
            g.trans_value[i] = c.tv[i];
        }
        ASSERT_EQ(transmittance_interpolate_at(g, at(&c.lambda, 1)), 0);
        EXPECT_NEAR(g.transmittance[0], c.expected, 1e-12) << "at " << c.lambda;
    }
    delete[] g.transmittance;
}

TEST(GlassInterpolation, HartmannVariableMapsRangeToPlusMinusOne)
{
    const double one[1] = {0.55};
    double s;
    EXPECT_EQ(hartmann_center(at(one, 1), &s), 0.55);
    EXPECT_EQ(s, 1.0);

    double c = hartmann_center(at(dFC, 3), &s);
    auto x = [&](double l) { return (l - c) / ((l - 0.143) * s); };
    EXPECT_NEAR(x(0.65627), 1.0, 1e-14);
    EXPECT_NEAR(x(0.48613), -1.0, 1e-14);
    EXPECT_NEAR(x(c), 0.0, 1e-14);
}

TEST(GlassInterpolation, TableDefinitionThroughItsPoints)
{
    double wl[4] = {0.48613, 0.58756, 0.65627, 0.0};
    double val[4] = {1.5224, 1.5168, 1.5143, 0.0};
    used_glass_record def{};
    std::memcpy(def.name, "TAB       ", 11);
    def.formula_kind = formula_definition;
    def.definition.wavelengths = wl;
    def.definition.values = val;
    const double w[3] = {0.58756, 0.65627, 0.48613};
    double n[3];
    ASSERT_EQ(definition_indices_at(def, at(w, 3), n), 0);
    EXPECT_NEAR(n[0], 1.5168, 1e-12);
    EXPECT_NEAR(n[1], 1.5143, 1e-12);
    EXPECT_NEAR(n[2], 1.5224, 1e-12);

    // One valid wavelength: the same index everywhere.
    wl[1] = 0.1;
    ASSERT_EQ(definition_indices_at(def, at(w, 3), n), 0);
    for (double v : n) EXPECT_NEAR(v, 1.5224, 1e-12);

    // Through glass_indices the definition also takes the pressure correction.
    wl[1] = 0.58756;
    double thin[3];
    glass_indices_at(def, at(w, 3, 20.0, 0.5), thin);
    EXPECT_NEAR(thin[0], 1.5168 * (1.0 + 2.7241855e-4) / (1.0 + 1.3617125e-4), 1e-9);
}
