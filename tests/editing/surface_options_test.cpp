// The option commands of the surface sheet run as typed commands on the current surface
// (the aperture stop and reference surface, aperture kinds, media, a model glass typed in
// with its prompts answered), the per-configuration values of a cell, and the lens edit
// callback.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>

#include "editing/config_items.h"
#include "editing/lens_begin_end.h"
#include "editing/beside_surfaces_entry.h"
#include "editing/lens_sheet.h"
#include "lens/media_used_glass.h"
#include "runtime/arguments.h"
#include "tests/editing/entry_fixture.h"
#include "runtime/result_codes.h"

namespace {

std::deque<std::string>& answers()
{
    static std::deque<std::string> a;
    return a;
}

int scripted(const char*, char* answer, const char*, int)
{
    if (answers().empty()) return result_silent_abort;
    std::snprintf(answer, ARGUMENT_TEXT_SIZE, "%s", answers().front().c_str());
    answers().pop_front();
    return 0;
}

class SurfaceOptionsTest : public EntryTest {
protected:
    static void SetUpTestSuite()
    {
        EntryTest::SetUpTestSuite();
        lens_editing_commands_install();
        lens_sheet_install();
    }
    void SetUp() override
    {
        EntryTest::SetUp();
        answers().clear();
        argument_prompt_service.prompt = scripted;
        ASSERT_EQ(run({"th 100", "obh 5", "ebr 10", "nxt", "th 5", "nxt", "rd 40", "th 6",
                       "gla X 1.5168", "nxt", "rd -40", "th 10", "nxt", "th 20", "nxt"}),
                  0)
            << message_buffer_text();
        update();
    }
    void TearDown() override { argument_prompt_service.prompt = nullptr; }
};

TEST_F(SurfaceOptionsTest, ApertureChoicesOnTheCurrentSurface)
{
    lens.ast = lens.rfs = 1;
    ASSERT_EQ(set_current_surface(3), 0);
    ASSERT_EQ(run1("aperture_option 4"), 0) << message_buffer_text();
    EXPECT_EQ(lens.ast, 3);
    EXPECT_EQ(lens.rfs, 3);  // the reference surface followed the stop
    ASSERT_EQ(set_current_surface(2), 0);
    ASSERT_EQ(run1("aperture_option 5"), 0);
    EXPECT_EQ(lens.rfs, 2);
    EXPECT_EQ(lens.ast, 3);
    ASSERT_EQ(run1("aperture_option 3"), 0);
    EXPECT_EQ(surfaces[2].apchk, aperture_check::on);
    ASSERT_EQ(run1("aperture_option 1"), 0);
    EXPECT_EQ(surfaces[2].apchk, aperture_check::off);

    // a pickup must come from an earlier surface
    answers() = {"4"};
    EXPECT_NE(run1("aperture_option 2"), 0);
    EXPECT_NE(surfaces[2].aptyp, aperture_kind::pickup);
    answers() = {"1"};
    ASSERT_EQ(run1("aperture_option 2"), 0) << message_buffer_text();
    EXPECT_EQ(surfaces[2].aptyp, aperture_kind::pickup);
    EXPECT_EQ(surfaces[2].appksn, 1);
    EXPECT_EQ(aperture_edit_text(2), "pk  ap  1");
    ASSERT_EQ(run1("aperture_option 10"), 0);
    EXPECT_EQ(surfaces[2].aptyp, aperture_kind::given);
}

TEST_F(SurfaceOptionsTest, MediumChoicesByCommand)
{
    ASSERT_EQ(set_current_surface(3), 0);
    ASSERT_EQ(run1("medium_option 30"), 0) << message_buffer_text();
    EXPECT_STREQ(surfaces[3].glass_name, "REFL_HATCH");
    ASSERT_EQ(set_current_surface(0), 0);
    EXPECT_NE(run1("medium_option 4"), 0);  // no reflection on the object surface
    EXPECT_EQ(surfaces[0].gltyp, medium_kind::air);
}

// The echo of a medium typed with its indices shows those indices, before any lens update.
TEST_F(SurfaceOptionsTest, AMediumTypedWithIndicesEchoesThem)
{
    ASSERT_EQ(set_current_surface(3), 0);
    entry_lines().clear();
    ASSERT_EQ(run1("gla Y 1.6"), 0) << message_buffer_text();
    EXPECT_DOUBLE_EQ(listed("Indices"), 1.6) << all_lines();
}

// A lens unit of 0 or less is refused (every length is divided by it), the unit kept.
TEST_F(SurfaceOptionsTest, ALensUnitNotAboveZeroIsRefused)
{
    ASSERT_EQ(run1("uni 25.4"), 0) << message_buffer_text();
    for (const char* line : {"uni 0", "uni -1"}) {
        EXPECT_NE(run1(line), 0) << line;
        EXPECT_EQ(lens.uni, 25.4) << line;
    }
}

TEST_F(SurfaceOptionsTest, ModelGlassTypedInTakesTheAbbeNumberFromTheIndices)
{
    ASSERT_EQ(set_current_surface(3), 0);
    ASSERT_EQ(lens.numw, 3);
    static double rn[64];
    for (double& v : rn) v = 1.0;
    rn[0] = 1.52, rn[1] = 1.53, rn[2] = 1.51;
    surfaces[3].rn = rn;  // the update points the surface at its medium's indices again
    // an empty name, index 1.5, Abbe number 0: the number from the surface's indices
    answers() = {"", "1.5", "0"};
    ASSERT_EQ(model_glass_choice(3), 0) << message_buffer_text();
    ASSERT_NE(surfaces[3].rn, rn);
    EXPECT_STREQ(surfaces[3].glass_name, "GLASS3    ");
    EXPECT_EQ(surfaces[3].gltyp, medium_kind::model_glass);
    int found = -1;
    for (int i = 0; i < used_glass_count; ++i)
        if (std::strcmp(used_glasses[std::size_t(i)].name, "GLASS3    ") == 0) found = i;
    ASSERT_GE(found, 0);
    const used_glass_record& g = used_glasses[std::size_t(found)];
    EXPECT_DOUBLE_EQ(g.definition.wavelengths[0], wavelengths[0].wavelength);
    EXPECT_DOUBLE_EQ(g.definition.wavelengths[3], 0.0);
    // the model glass of index 1.5 and Abbe number (1.52 - 1)/(1.53 - 1.51) = 26
    const double* n = surfaces[3].rn;
    ASSERT_NE(n, nullptr);
    EXPECT_NEAR(n[0], 1.5, 1e-9);
    EXPECT_NEAR(abbe_from_indices(n[0], n[1], n[2]), 26.0, 1e-6);

    // a catalog glass name is refused
    answers() = {"N-BK7", "1.5", "60"};
    EXPECT_EQ(model_glass_choice(3), -9998);
}

TEST_F(SurfaceOptionsTest, ValuesOfEveryConfiguration)
{
    // a thickness typed in configuration 2: the lens holds 7.5, the item configuration 1's 6
    lens.maxcfg = 2;
    lens.cfg = 2;
    ASSERT_EQ(surface_cell_store(3, 2, 7.5), 0);
    EXPECT_DOUBLE_EQ(surfaces[2].th, 7.5);
    std::string first, second;
    config_values_lines(config_code::thickness, 2, 0, first, second);
    EXPECT_EQ(first, std::string("Cfg 1  ") + format_real(6.0, 9, 0) + "   ") << first;
    EXPECT_EQ(second, "");
    lens.cfg = 1;
    lens.maxcfg = 1;
}

TEST_F(SurfaceOptionsTest, EditCallbackDrawsNothingOnATwoSurfaceLens)
{
    static int drawn = 0;
    drawn = 0;
    lens_sheet_service.draw_lens_window = [] { return ++drawn, 0; };
    const int image = lens.imsnbr;
    lens.imsnbr = 1;
    EXPECT_EQ(lens_edit_callback(1, 1, 3), 0);
    EXPECT_EQ(drawn, 0);
    lens.imsnbr = image;
    EXPECT_EQ(lens_edit_callback(1, 1, 3), 0);
    EXPECT_EQ(drawn, 1);
    EXPECT_EQ(lens_edit_callback(1, 2, 3), 0);  // an even mode draws nothing
    EXPECT_EQ(drawn, 1);
    lens_sheet_service = lens_sheet_services{};
    // a closed sheet is not refreshed
    srf_sheet.open = 0;
    EXPECT_EQ(surface_spreadsheet_refresh(0), 0);
}

}  // namespace
