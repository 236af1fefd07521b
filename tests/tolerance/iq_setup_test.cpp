// The set-up of the image-quality tolerancing on double-pass lenses typed as lens-data
// commands: a lens R 50 / -50 of glass before a plane mirror 20 behind it, whose light comes
// back through the same two surfaces (the returning surfaces pick up curvature, thickness and
// glass of their sources). Independent: the geometry of the lens as typed; the returning
// surfaces lie where their sources lie.
#include "tests/editing/entry_fixture.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "lens/tolerance_services.h"
#include "tolerance/install.h"
#include "tolerance/iq/iq_setup.h"
#include "tolerance/iq/pickup_links.h"
#include "tolerance/data/tolerance_records.h"

namespace {

class IqSetup : public EntryTest {
protected:
    void SetUp() override
    {
        EntryTest::SetUp();
        tolerance_install();
    }
    // Surfaces 1, 2 the lens, 3 the mirror, 4 and 5 the lens met again, 6 the image.
    static void double_pass(const char* mirror_thickness = "th -20",
                            const char* cv4 = "pk cv 2 0 0")
    {
        lens_new();
        type({"wv 0.58756",
              "ebr 5",
              "nxt",
              "rd 50",
              "th 5",
              "gla N-BK7",
              "ast",
              "nxt",
              "rd -50",
              "th 20",
              "nxt",
              "rfl",
              mirror_thickness,
              "nxt",
              cv4,
              "pk thm 1 0 0",
              "pk gla 1",
              "nxt",
              "pk cv 1 0 0",
              "th -30",
              "nxt"});
        ASSERT_EQ(lens_update(nullptr), 0);
        ASSERT_EQ(lens.imsnbr, 6);
    }
    // Types each line; a line that fails is named with its error.
    static void type(std::initializer_list<const char*> lines)
    {
        for (const char* line : lines) {
            entry_errors().clear();
            const int r = run1(line);
            ASSERT_EQ(r, 0) << line << ": " << message_buffer_text()
                            << (entry_errors().empty() ? "" : entry_errors().back());
        }
    }
    static int shape(int s) { return tol_pickup_links.shape[static_cast<size_t>(s)]; }
};

TEST_F(IqSetup, ReturningSurfacesAreLinkedToTheirSources)
{
    double_pass();
    ASSERT_EQ(tol_iq_setup(), 0);
    const int image = lens.imsnbr;
    EXPECT_EQ(std::abs(shape(4)), 2);
    EXPECT_EQ(std::abs(shape(5)), 1);
    EXPECT_EQ(shape(1), image + 1);
    EXPECT_EQ(shape(2), image + 1);
    EXPECT_EQ(std::abs(tol_pickup_links.thickness[4]), 1);
    EXPECT_EQ(tol_pickup_links.thickness[1], image + 1);
    EXPECT_EQ(tol_pickup_links.medium[3], 2) << "a mirror continues the medium before it";
    EXPECT_EQ(tol_pickup_links.medium[4], 1);
    EXPECT_EQ(tol_pickup_links.medium[1], image + 1);
    EXPECT_EQ(tol_pickup_links.medium[2], image + 1);
    // the repeated surfaces are toleranced once: their unset tolerances are zero and set
    const tolerance_record& t4 = *surfaces[4].tolerances;
    for (const int f : {tol_field::spt, tol_field::irt, tol_field::tht, tol_field::rnt}) {
        SCOPED_TRACE(f);
        EXPECT_EQ(t4.values[f], 0.0);
        EXPECT_EQ(t4.modes[f], tol_mode::set);
    }
    EXPECT_GT(surfaces[1].tolerances->values[tol_field::spt], 0.0) << "the source keeps its own";
}

TEST_F(IqSetup, TheKindOfThePickupGivesTheSense)
{
    double_pass("th -20", "pk cv 2 0 0");
    ASSERT_EQ(tol_iq_setup(), 0);
    const int plus = shape(4);
    double_pass("th -20", "pk cvm 2 0 0");
    ASSERT_EQ(tol_iq_setup(), 0);
    EXPECT_EQ(shape(4), -plus);
}

TEST_F(IqSetup, ASourceElsewhereGetsNoLink)
{
    double_pass("th -20.0000000002");
    ASSERT_EQ(tol_iq_setup(), 0);
    EXPECT_EQ(shape(4), 0);
    EXPECT_EQ(tol_pickup_links.thickness[4], 0);
    EXPECT_EQ(surfaces[4].tolerances->modes[tol_field::spt], tol_mode::by_default);
}

TEST_F(IqSetup, AChainEndsAtItsFirstSurface)
{
    lens_new();
    type({"wv 0.58756", "ebr 5", "nxt", "rd 50", "th 0", "ast", "nxt", "pk cv 1 0 0", "th 0", "nxt",
          "pk cv 2 0 0", "th 10", "nxt"});
    ASSERT_EQ(lens_update(nullptr), 0);
    ASSERT_EQ(tol_iq_setup(), 0);
    EXPECT_EQ(std::abs(shape(2)), 1);
    EXPECT_EQ(std::abs(shape(3)), 1);
    EXPECT_EQ(shape(1), lens.imsnbr + 2);
}

}  // namespace
