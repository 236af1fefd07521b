// Lenses typed at the command line, surface by surface, checked against first-order values
// and ray heights computed independently (thick-lens formulas, mirror sags).
#include "tests/editing/entry_fixture.h"

namespace {

TEST_F(EntryTest, SingletTypedSurfaceBySurface)
{
    singlet();
    EXPECT_EQ(lens.imsnbr, 3);
    EXPECT_EQ(cursnbr, 3);
    EXPECT_NEAR(efl(), 49.212989, 1e-6);
    EXPECT_NEAR(efl(2), 48.693621, 1e-6);
    update();
    // The back focal distance solved by PY 0 on the last surface.
    EXPECT_NEAR(surfaces[2].th, 47.536217, 1e-6);
    EXPECT_EQ(surfaces[1].gltyp, medium_kind::catalog_glass);
    EXPECT_STREQ(surfaces[1].glass_name, "N-BK7     ");
}

TEST_F(EntryTest, CementedDoubletAtThreeWavelengths)
{
    ASSERT_EQ(run({"nxt", "rd 60", "th 6", "gla N-BK7", "nxt", "rd -45", "th 3", "gla N-SF5", "nxt",
                   "rd -143", "py 0", "nxt"}),
              0)
        << message_buffer_text();
    EXPECT_NEAR(efl(), 102.392860, 1e-6);
    EXPECT_NEAR(efl(2), 102.444128, 1e-6);
    EXPECT_NEAR(efl(3), 102.446545, 1e-6);
    update();
    EXPECT_NEAR(surfaces[3].th, 97.936958, 1e-6);
}

TEST_F(EntryTest, CurvatureSolveAndPickup)
{
    singlet();
    set_current_surface(2);
    ASSERT_EQ(run1("pu -0.01"), 0) << message_buffer_text();
    EXPECT_NEAR(efl(), 100.0, 1e-6);
    update();
    EXPECT_NEAR(1.0 / surfaces[2].cv, 1485.680276, 1e-5);
    EXPECT_NEAR(surfaces[2].th, 96.592827, 1e-6);

    // The pickup of the negated curvature keeps the lens symmetric when surface 1 changes.
    ASSERT_EQ(run1("pk cvm -1 0 0"), 0) << message_buffer_text();
    EXPECT_EQ(surfaces[2].cvtyp, curvature_kind::pickup_minus);
    EXPECT_EQ(surfaces[2].cvpksn, 1);
    EXPECT_NEAR(efl(), 49.212989, 1e-6);
    surfaces[1].cv = 0.025;
    lens.lens_changed = 1;
    EXPECT_NEAR(efl(), 39.541716, 1e-6);
}

TEST_F(EntryTest, ConcaveMirrorAndItsSphericalAberration)
{
    lens.ebr = 20.0;
    ASSERT_EQ(run({"nxt", "rd -200", "rfl", "py 0", "nxt"}), 0) << message_buffer_text();
    update();
    EXPECT_NEAR(surfaces[1].th, -100.0, 1e-9);
    struct {
        double cc, ad, image_y;
    } const cases[] = {
        {0.0, 0.0, -0.102297},        // sphere
        {-1.0, 0.0, 0.0},             // paraboloid: no spherical aberration
        {0.0, 1.5625e-8, -0.000769},  // the sphere's fourth-order sag term taken away
    };
    for (const auto& c : cases) {
        set_current_surface(1);
        ASSERT_EQ(run1(("cc " + std::to_string(c.cc)).c_str()), 0);
        char ad[64];
        std::snprintf(ad, sizeof ad, "ad %.6e", c.ad);
        ASSERT_EQ(run1(ad), 0) << message_buffer_text();
        entry_lines().clear();
        ASSERT_EQ(run1("trace_ray 0 0 0 0 1 0"), 0) << message_buffer_text();
        EXPECT_NEAR(ray_y(2), c.image_y, 1e-6) << c.cc << " " << c.ad << "\n" << all_lines();
    }
}

TEST_F(EntryTest, DecentredLastSurface)
{
    singlet();
    const double plain = efl();
    set_current_surface(2);
    ASSERT_EQ(run1("dcy 2"), 0) << message_buffer_text();
    ASSERT_NE(surfaces[2].decenter, nullptr);
    EXPECT_EQ(surfaces[2].decenter->dcy, 2.0);
    entry_lines().clear();
    ASSERT_EQ(run1("trace_ray 0 0 1 0 0 0"), 0) << message_buffer_text();
    EXPECT_NEAR(ray_y(2), -2.0, 1e-6) << all_lines();
    EXPECT_NEAR(ray_y(3), -1.015097, 1e-6) << all_lines();
    EXPECT_NEAR(efl(), plain, 1e-9);
    EXPECT_NE(all_lines().find("paraxial model leaves out"), std::string::npos) << all_lines();
}

// The first hologram command makes the record: construction wavelength 1 and zero points, then
// the typed value; HOR keeps the others.
TEST_F(EntryTest, HologramRecordMadeByItsFirstCommand)
{
    ASSERT_EQ(run({"nxt", "hv1 2", "hor 3", "hz2 -40"}), 0) << message_buffer_text();
    ASSERT_NE(surfaces[1].hologram, nullptr);
    const hologram_record& h = *surfaces[1].hologram;
    EXPECT_EQ(h.hv1, 2);
    EXPECT_EQ(h.hv2, 0);
    EXPECT_EQ(h.hor, 3);
    EXPECT_EQ(h.hwv, wavelengths[0].wavelength);
    EXPECT_EQ(h.hx1, 0.0);
    EXPECT_EQ(h.hz2, -40.0);
}

}  // namespace
