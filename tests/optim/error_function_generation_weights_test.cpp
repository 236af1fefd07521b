// The weight hooks of the generated error function with user weight functions written in the
// command language: the defaults, the factors the hooks apply, integer results, failing and
// unsuitable functions, and rules built on a user weight against closed-form moments.
#include "tests/runtime/qdl_test_tables.h"

#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "optim/error_function_generation.h"
#include "runtime/dispatch.h"
#include "runtime/qdl_bytecode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

opt_conditions_record conditions;

class WeightHooks : public ::testing::Test {
protected:
    static table_sandbox* box;
    static void SetUpTestSuite()
    {
        box = new table_sandbox;
        qdl_test_tables t;
        t.add_variable("calls", 1);
        t.add_source("weights.qdl",
                     "double wlin(double x) { return 1 + x; }\n"
                     "int wtwo(double x) { return 2; }\n"
                     "double wzero(double x) { return 0; }\n"
                     "double wfail(double x) { int k; k = 0; return x / k; }\n"
                     "void wnone(double x) { }\n"
                     "double wcount(double x) { calls = calls + 1; return x; }\n");
        t.install(*box);
    }
    static void TearDownTestSuite()
    {
        delete box;
        box = nullptr;
    }
    void SetUp() override
    {
        dispatch_reset();
        runtime_ready = 1;
        std::memset(&conditions, 0, sizeof conditions);
        lens.opt_conditions = &conditions;
        color_mapping_active = 0;
        weight_functions_forget();
    }
    void TearDown() override { lens.opt_conditions = nullptr; }
    static void name(int which, const char* text)
    {
        std::snprintf(conditions.file_names[which], sizeof conditions.file_names[which], "%s",
                      text);
        weight_functions_forget();
    }
};
table_sandbox* WeightHooks::box = nullptr;

TEST_F(WeightHooks, DefaultsAndUserFactors)
{
    const double t = 0.3, lambda = color_coordinate_to_wavelength(t),
                 j = color_coordinate_jacobian(t);
    // no function named
    EXPECT_EQ(field_weight_squared(0.36), 0.5);
    EXPECT_EQ(pupil_weight_squared(0.36), 0.5);
    EXPECT_EQ(pupil_weight_radial(0.6), 0.6);
    EXPECT_EQ(color_weight(0.55), 1.0);
    color_mapping_active = 1;
    EXPECT_DOUBLE_EQ(color_weight(t), j);
    color_mapping_active = 0;
    // 1 + x at the height, the radius or the wavelength
    for (int w : {0, 1, 2}) name(w, "wlin");
    EXPECT_DOUBLE_EQ(field_weight_squared(0.36), 0.5 * 1.6);
    EXPECT_DOUBLE_EQ(field_weight_squared(-0.2), 0.5 * 1.0);  // below 0 counts as 0
    EXPECT_DOUBLE_EQ(pupil_weight_squared(0.36), 0.5 * 1.6);
    EXPECT_DOUBLE_EQ(pupil_weight_radial(0.6), 0.6 * 1.6);
    EXPECT_DOUBLE_EQ(color_weight(0.55), 1.55);
    color_mapping_active = 1;
    EXPECT_NEAR(color_weight(t), j * (1 + lambda), 1e-15);
    color_mapping_active = 0;
    // an integer result is a real number
    name(weight_function::pupil, "wtwo");
    EXPECT_EQ(pupil_weight_radial(0.25), 0.5);
    // failing and unsuitable functions leave the default
    for (const char* bad : {"wfail", "wnone", "nosuch", "wlin(1)+wlin", "1wlin"}) {
        name(weight_function::pupil, bad);
        EXPECT_EQ(pupil_weight_radial(0.25), 0.25) << bad;
        double v = 0;
        EXPECT_NE(weight_function_call(weight_function::pupil, 0.25, &v), 0) << bad;
    }
}

TEST_F(WeightHooks, RulesOnAUserWeight)
{
    // radial hook with the user factor 1 + r: the weight r + r^2 on [0, 1]; a rule of n nodes
    // integrates r^k exactly for k < 2n: 1/(k+2) + 1/(k+3)
    name(weight_function::pupil, "wlin");
    double x[5], w[5];
    ASSERT_EQ(weighted_quadrature_rule(1, pupil_weight_radial, 0, 1, 4, 1e-11, x, w), 0);
    for (int k = 0; k < 8; k++) {
        double s = 0;
        for (int i = 1; i <= 4; i++) s += w[i] * std::pow(x[i], k);
        EXPECT_NEAR(s, 1.0 / (k + 2) + 1.0 / (k + 3), 1e-11) << k;
    }
    // a user weight that is 0 everywhere gives no rule
    name(weight_function::pupil, "wzero");
    EXPECT_EQ(weighted_quadrature_rule(1, pupil_weight_radial, 0, 1, 3, 1e-11, x, w), -3031);
}

TEST_F(WeightHooks, EveryEvaluationRunsTheFunction)
{
    name(weight_function::pupil, "wcount");
    ASSERT_EQ(execute_command_string("calls = 0", 0), 0);
    for (int i = 0; i < 1000; i++) pupil_weight_radial(i * 0.001);
    string_result = value_temp{};
    ASSERT_EQ(execute_command_string("calls", 0), 0);
    EXPECT_EQ(string_result.int_value, 1000);
}

}  // namespace
