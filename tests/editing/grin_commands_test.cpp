// The gradient-index commands typed at the command line: the record, its values by type,
// the refusals, and a gradient rod whose focal length has a closed form.
#include <cmath>

#include "editing/grin_commands.h"
#include "paraxial/gradient_media.h"
#include "tests/editing/entry_fixture.h"

namespace {

class GrinEntryTest : public EntryTest {
protected:
    void SetUp() override
    {
        EntryTest::SetUp();
        grin_commands_install();
        grin_terms_for_update();
    }
    static grin_record& g(int s = 1) { return *surfaces[s].grin; }
};

}  // namespace

TEST_F(GrinEntryTest, RadialRodHasTheClosedFormFocalLength)
{
    ASSERT_EQ(run({"nxt", "th 20", "gla N-BK7", "gdt arg", "nr1 wv1 -0.001", "nxt", "py 0", "nxt"}),
              0)
        << message_buffer_text() << all_lines();
    ASSERT_NE(surfaces[1].grin, nullptr);
    EXPECT_EQ(g().gdt, 1);
    EXPECT_DOUBLE_EQ(g().wavelength_tables[0][0], -0.001);
    // n = n0 - 0.001 r^2 = n0 (1 - g^2 r^2 / 2): EFL = 1 / (n0 g sin gL), the focus
    // cot(gL) / (n0 g) behind the rod.
    update();
    const double n0 = surfaces[1].rn[0];
    EXPECT_NEAR(n0, 1.5168, 1e-4);
    const double gg = std::sqrt(2 * 0.001 / n0);
    EXPECT_NEAR(gg, 0.036312055, 1e-8);
    EXPECT_NEAR(efl(), 1.0 / (n0 * gg * std::sin(gg * 20)), 1e-6);
    EXPECT_NEAR(efl(), 27.340784, 1e-6);
    EXPECT_NEAR(surfaces[2].th, 1.0 / (n0 * gg * std::tan(gg * 20)), 1e-6);
    EXPECT_NEAR(surfaces[2].th, 20.442043, 1e-6);
}

TEST_F(GrinEntryTest, TypeAndListCommands)
{
    ASSERT_EQ(run({"nxt", "th 5", "gdt 14"}), 0) << message_buffer_text();
    EXPECT_EQ(g().gdt, 1) << "a type outside 1..13 makes type 1";
    EXPECT_EQ(g().dth, 0.1);
    EXPECT_EQ(g().nrx, 1.0);
    EXPECT_EQ(g().gt, 1);

    // Type 12 and a list of 5; a second 12 with 8 grows the list and keeps the 5.
    ASSERT_EQ(run({"gdt ugr 5", "ugr0 1.5", "ugr4 2.5"}), 0) << message_buffer_text();
    EXPECT_EQ(g().gdt, 12);
    EXPECT_EQ(g().coefficient_count, 5);
    ASSERT_EQ(run1("gdt 12 8"), 0);
    EXPECT_EQ(g().coefficient_count, 8);
    EXPECT_EQ(g().coefficients[0], 1.5);
    EXPECT_EQ(g().coefficients[4], 2.5);
    EXPECT_EQ(g().coefficients[7], 0.0);

    // Type 13: the six polynomials as a table of Max_wavelengths columns, counts 3 and 4.
    ASSERT_EQ(run({"gdt grm", "gds 3 4", "ska3 0.25", "slc4 0.5"}), 0) << message_buffer_text();
    EXPECT_EQ(g().term_counts[0], 3);
    EXPECT_EQ(g().term_counts[1], 4);
    EXPECT_EQ(g().wavelength_tables[0][2], 0.25);
    EXPECT_EQ(g().wavelength_tables[5][3], 0.5);
    EXPECT_EQ(g().wavelength_tables[5] - g().wavelength_tables[4], max_wavelengths());
    EXPECT_DOUBLE_EQ(g().gwv, 0.58756);

    // Type 11: a reference wavelength of 0 means the default; the list positions.
    ASSERT_EQ(run({"gdt grd", "gwv 0", "gra2 0.1", "grd4 0.4", "gnz0 1.6", "gnz11 -1"}), 0)
        << message_buffer_text();
    EXPECT_EQ(g().gwv, 0.58756);
    EXPECT_EQ(g().coefficient_count, 28);
    EXPECT_EQ(g().coefficients[1], 0.1);
    EXPECT_EQ(g().coefficients[15], 0.4);
    EXPECT_EQ(g().coefficients[16], 1.6);
    EXPECT_EQ(g().coefficients[27], -1.0);

    // Type 8: the sine period as its reciprocal, the phase in radians.
    ASSERT_EQ(run({"gdt sns", "svf 90", "svp 4", "sva 0.2"}), 0) << message_buffer_text();
    EXPECT_EQ(g().svf, 1.5707963267948966);
    EXPECT_EQ(g().svp, 0.25);
    ASSERT_EQ(run1("svp 0"), 0);
    EXPECT_EQ(g().svp, 0.0);

    // The medium's own placement and its reset.
    ASSERT_EQ(run({"gt -1", "gdy 0.5", "gta 3"}), 0) << message_buffer_text();
    EXPECT_EQ(g().gt, -1);
    EXPECT_EQ(g().placed, 1);
    EXPECT_EQ(g().gdy, 0.5);
    ASSERT_EQ(run1("gt_reset"), 0);
    EXPECT_EQ(g().placed, 0);
    EXPECT_EQ(g().gt, 1);
    EXPECT_EQ(g().gdy, 0.0);
    EXPECT_EQ(g().gta, 0.0);

    ASSERT_EQ(run1("gdt_del"), 0);
    EXPECT_EQ(surfaces[1].grin, nullptr);
}

TEST_F(GrinEntryTest, WavelengthRowsAndRefusals)
{
    ASSERT_EQ(run({"nxt", "th 5", "gdt arg", "nz2 wv3 0.02", "nr3 -0.5", "dth -0.05"}), 0)
        << message_buffer_text();
    EXPECT_EQ(g().wavelength_tables[5][2], 0.02);
    EXPECT_EQ(g().wavelength_tables[2][0], -0.5);
    EXPECT_EQ(g().dth, 0.05);

    // A wavelength number of 0 or above Max_wavelengths: the message, nothing stored.
    for (const char* line : {"nr1 wv0 -0.01", "nr1 wv99 -0.01", "nr1 wv26 -0.01"}) {
        EXPECT_NE(run1(line), 0) << line;
        EXPECT_NE(std::string(message_buffer).find("must be numbered from 1"), std::string::npos)
            << line << ": " << message_buffer;
    }
    EXPECT_EQ(g().wavelength_tables[0][0], 0.0);

    // A command that does not fit the type: -591 with the type, nothing stored.
    ASSERT_EQ(run1("gdt wod"), 0);
    entry_errors().clear();
    EXPECT_EQ(run1("nz2 wv3 0.02"), 0);
    ASSERT_EQ(entry_errors().size(), 1u);
    EXPECT_NE(entry_errors()[0].find("type 2"), std::string::npos) << entry_errors()[0];
    EXPECT_EQ(g().wavelength_tables[5][2], 0.0);
    // List positions outside the list are refused the same way.
    ASSERT_EQ(run1("gdt grd"), 0);
    entry_errors().clear();
    EXPECT_EQ(run1("gra5 1"), 0);
    EXPECT_EQ(run1("gnz12 1"), 0);
    EXPECT_EQ(entry_errors().size(), 2u);
    for (int i = 0; i < 28; ++i) EXPECT_EQ(g().coefficients[i], 0.0) << i;

    // The procedure name: cut to 23 characters; a library with a path is refused.
    ASSERT_EQ(run({"gdt usr", "ugc abcdefghijklmnopqrstuvwxyz"}), 0) << message_buffer_text();
    EXPECT_STREQ(g().proc_name, "abcdefghijklmnopqrstuvw");
    EXPECT_NE(run1("ugc \"f[../lib]\""), 0);
    EXPECT_NE(std::string(message_buffer).find("without a path"), std::string::npos);
    EXPECT_STREQ(g().proc_name, "abcdefghijklmnopqrstuvw");
}

TEST_F(GrinEntryTest, ObjectSurfaceTakesNoGradient)
{
    entry_errors().clear();
    EXPECT_EQ(run1("gdt arg"), 0);
    EXPECT_EQ(surfaces[0].grin, nullptr);
    EXPECT_EQ(entry_errors().size(), 1u);
}

TEST_F(GrinEntryTest, TypedSelfocRodAndWoodLensThroughTheTraceAndFirstOrder)
{
    // A selfoc rod of N-BK7 as base, NR1 0.3, length 10, the marginal ray at height 0.5.
    ASSERT_EQ(
        run({"ebr 0.5", "nxt", "th 10", "gla N-BK7", "gdt sel", "nr1 0.3", "nxt", "th 5", "nxt"}),
        0)
        << message_buffer_text() << all_lines();
    update();
    const double g = 0.3, r0 = 0.5, L = 10.0, n0 = surfaces[1].rn[0];
    const double W = g / std::sqrt(1 - g * g * r0 * r0);
    const double y_exit = r0 * std::cos(W * L), L_air = -n0 * g * r0 * std::sin(W * L);
    entry_lines().clear();
    ASSERT_EQ(run1("trace_ray 0 0 1 0 1 0"), 0) << message_buffer_text();
    EXPECT_NEAR(ray_y(2), y_exit, 1e-6) << all_lines();
    EXPECT_NEAR(ray_y(3), y_exit + 5 * L_air / std::sqrt(1 - L_air * L_air), 1e-6) << all_lines();

    // A Wood lens: n = n0 - 0.001 r^2 over 5, EFL = 1 / (n0 g sin gL), g = sqrt(0.002 / n0).
    lens_new();
    grin_commands_install();
    ASSERT_EQ(run({"nxt", "th 5", "gla N-BK7", "gdt wod", "nr1 -0.001", "nxt", "th 100", "nxt"}), 0)
        << message_buffer_text();
    update();
    const double nw = surfaces[1].rn[0];
    const double gw = std::sqrt(0.002 / nw);
    EXPECT_NEAR(efl(), 1 / (nw * gw * std::sin(gw * 5)), 1e-6);
}
