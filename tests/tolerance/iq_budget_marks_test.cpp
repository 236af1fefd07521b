// The marks of a derived row of image-quality tolerancing: above its budget when its listed
// change breaks the allowed change (the RMS rise above it, or the MTF fall beyond it), missed
// when on either side the listed change differs from the re-traced one by more than a tenth of
// the row's larger listed change; a row without a re-trace is never missed.
#include <cmath>

#include <gtest/gtest.h>

#include "tolerance/iq/iq_engine1.h"

namespace {

TEST(IqBudgetMarks, TheRuleOnEachSide)
{
    const double none = std::nan("");
    const struct {
        bool mtf;
        double plus, minus, traced_plus, traced_minus;
        bool above, missed;
    } cases[] = {
        // the budget met exactly, and a re-trace within a tenth
        {false, 0.01, 0.004, 0.0109, 0.004, false, false},
        // raised above the rise by a step: 0.0100009 is the budget to its digits, 0.010011 not
        {false, 0.0100009, 0.0, 0.01, 0.0, false, false},
        {false, 0.010011, -0.002, 0.01, -0.002, true, false},
        // the listed 0.010 against a re-traced 0.0114 (the triplet's tilt of surface 3)
        {false, 0.01, 0.01, 0.0114, 0.0114, false, true},
        // the small side measured against the row's larger change, not its own
        {false, 0.01, 0.0001, 0.01, 0.0009, false, false},
        {false, 0.01, 0.0001, 0.01, 0.0012, false, true},
        // a re-trace that falls where the model rises
        {false, 0.01, 0.01, -0.0026, -0.0026, false, true},
        // no re-trace: only the budget
        {false, 0.02, 0.0, none, none, true, false},
        // the MTF: a fall beyond the allowed one, a rise never
        {true, -0.021, 0.015, -0.021, 0.015, true, false},
        {true, -0.019, 0.05, -0.019, 0.05, false, false},
        {true, -0.02, 0.01, -0.0175, 0.01, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.plus) + " " + std::to_string(c.traced_plus));
        const tol_iq_budget_marks m = tol_iq_budget_marks_of(
            c.mtf, 0.01 * (c.mtf ? 2.0 : 1.0), c.plus, c.minus, {c.traced_plus, c.traced_minus});
        EXPECT_EQ(m.above, c.above);
        EXPECT_EQ(m.missed, c.missed);
    }
}

}  // namespace
