// The generator's commands in the running program's tables: the colour coordinate against
// its defining values, refusals that leave no block open and change nothing, and generated
// names that do not fit the name field.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "optim/error_function_generation.h"
#include "optim/install.h"
#include "optim/opt_tables.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "tests/optim/optimiser_entry_fixture.h"

namespace {

// Checks the forward map against fixed values, then the inverse by a round trip, then the Jacobian
// by differencing the inverse, so an error in one of the three functions shows up against the
// others.
TEST(ColourCoordinate, DefiningValuesAndInverse)
{
    // The band ends land near -1 and 1 but not on them: 0.4 misses by 1.2e-6 and 0.7 by 2.0e-6.
    // The tolerance of 5e-8 is tight enough to fail a map that gives exactly -1 and 1.
    struct point {
        double lambda, t;
    } points[] = {{0.4, -1.0000012}, {0.7, 0.9999980}, {0.58756, 0.5928475}};
    for (const point& p : points) {
        EXPECT_NEAR(wavelength_to_color_coordinate(p.lambda), p.t, 5e-8) << p.lambda;
        EXPECT_NEAR(color_coordinate_to_wavelength(wavelength_to_color_coordinate(p.lambda)),
                    p.lambda, 1e-9);
    }
    // the Jacobian is the derivative of the inverse (central difference)
    for (double t : {-1.0, 0.0, 0.6, 1.0}) {
        // The central difference errs by the order of h squared, about 1e-10, and rounding adds
        // about 1e-16 / h = 1e-11, so both stay below the 1e-8 tolerance. A much smaller h would
        // let the rounding take over.
        const double h = 1e-5;
        const double d =
            (color_coordinate_to_wavelength(t + h) - color_coordinate_to_wavelength(t - h)) /
            (2 * h);
        EXPECT_NEAR(color_coordinate_jacobian(t), d, 1e-8) << t;
    }
}

// The lens-entry set-up with the optimiser's commands, and a singlet with one wavelength.
class Generator : public OptimiserEntryTest {
protected:
    // Besides the framework's call before each test, the refusal loop calls this for every case,
    // so it must also work on tables that an earlier case has used.
    void SetUp() override
    {
        EntryTest::SetUp();
        ASSERT_EQ(run({"wv 0.58756", "ebr 10", "nxt", "rd 50", "th 5", "gla N-BK7", "ast", "nxt",
                       "rd -50", "py 0", "nxt"}),
                  0)
            << message_buffer_text();
    }
    // Joins the recorded errors into one string for searching; the bar keeps a match from running
    // across two entries.
    static std::string errors()
    {
        std::string s;
        for (const std::string& e : entry_errors()) s += e + "|";
        return s;
    }
    // One flag still set among the four is enough to report an open block.
    static bool blocks_closed()
    {
        for (int f : {37, 38, 39, 40})
            if (flag_test(f)) return false;
        return true;
    }
};

TEST_F(Generator, RefusalsChangeNothingAndCloseEveryBlock)
{
    struct refusal {
        const char* setup;
        const char* line;
        const char* message;
    } cases[] = {
        {"RST NEW", "generate_error_function 0", "no field points"},
        {"", "color_samples 3 0.7 0.4", "upper end"},
        {"", "color_samples 26 0.4 0.7", "at most 25"},
        {"opcw \"nosuch\"", "color_samples 3 0.4 0.7", "color weight function nosuch"},
        {"opfw \"nosuch\"", "field_samples 3 1", "field weight function nosuch"},
        {"oppw \"nosuch\"", "generate_error_function 0", "pupil weight function nosuch"},
        // floor is 0 over the whole band: no rule can be built
        {"opcw \"floor\"", "color_samples 3 0.4 0.7", "cannot be built"},
        {"", "generate_error_function 0 1 0 1 10 0 3 101", "rings"},
        {"", "generate_error_function 2 500", "field samples"},
    };
    for (const refusal& c : cases) {
        SetUp();
        if (c.setup[0]) {
            ASSERT_EQ(execute_command_string(c.setup, 0), 0) << c.setup;
            // Only the RST NEW set-up starts with R. It opens a block that END must close before
            // the generator's line runs.
            if (c.setup[0] == 'R') execute_command_string("END", 0);
        }
        // Counted after the set-up, so only changes made by the refused command can fail the
        // comparison.
        const int fields = fptmax, rays = raymax;
        // Without this, a message left by the set-up could satisfy the search below.
        entry_errors().clear();
        EXPECT_NE(execute_command_string(c.line, 0), 0) << c.line;
        EXPECT_NE(errors().find(c.message), std::string::npos) << c.line << ": " << errors();
        EXPECT_TRUE(blocks_closed()) << c.line;
        EXPECT_EQ(lens.numw, 1) << c.line;
        // Exact equality is intended: the entered wavelength must be untouched, not merely close.
        EXPECT_EQ(wavelengths[0].wavelength, 0.58756) << c.line;
        // Converted to std::string so that the text is compared and not the pointers.
        if (std::string(c.message) != "cannot be built") {
            EXPECT_EQ(fptmax, fields) << c.line;
            EXPECT_EQ(raymax, rays) << c.line;
        }
    }
    // a run that succeeds closes its blocks as well
    ASSERT_EQ(
        execute_command_string("generate_error_function 1 3 0 1 10 0 3 3 4 1 0 0 1 1 1 1 1 0.5", 0),
        0)
        << errors();
    EXPECT_TRUE(blocks_closed());
    EXPECT_GT(oprmax, 0);
}

TEST_F(Generator, ANameLongerThanTheNameFieldIsRefused)
{
    ASSERT_EQ(opt_tables_alloc(opt_table_code::operands), 0);
    oprmax = 0;
    oprnbr = 1;
    ASSERT_EQ(define_named_operand(0, "AVE", 0, 0.0, 0.0, "_abcdefghijk"), 0);  // 12 fit
    EXPECT_EQ(define_named_operand(1, "AVE", 0, 0.0, 0.0, "_abcdefghijkl"), -9998);
    EXPECT_NE(std::string(message_buffer).find("_abcdefghijkl"), std::string::npos)
        << message_buffer;
    // The refused operand must not be counted, and the one before it keeps its name.
    EXPECT_EQ(oprmax, 1);
    EXPECT_STREQ(operand_table[0].name, "_abcdefghijk");
}

}  // namespace
