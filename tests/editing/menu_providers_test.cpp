// The option-menu list providers of the surface sheet with the program's list table: the
// entries they keep, the choice they preselect and the special-data entries they remove.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editing/lens_begin_end.h"
#include "editing/beside_surfaces_entry.h"
#include "editing/lens_sheet.h"
#include "runtime/lists.h"
#include "tests/editing/entry_fixture.h"

namespace {

class MenuProvidersTest : public EntryTest {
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
        ASSERT_EQ(run({"th 100", "obh 5", "ebr 10", "nxt", "rd 40", "th 6", "gla X 1.5168", "nxt",
                       "rd -40", "th 10", "nxt", "th 20", "nxt", "th 30", "nxt"}),
                  0)
            << message_buffer_text();
        update();
    }
    static std::vector<std::string> labels()
    {
        std::vector<std::string> out;
        for (int k = 0; k < current_list_count; ++k)
            out.push_back(list_item_names[std::size_t(k)] ? list_item_names[std::size_t(k)] : "");
        return out;
    }
    static bool has_label(const std::string& part)
    {
        for (const std::string& l : labels())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

TEST_F(MenuProvidersTest, ThicknessVariableKeepsTheFirstEntries)
{
    cursnbr = 2;
    thickness_menu_list();
    EXPECT_EQ(current_list_count, 11);
    thickness_menu_list_b();
    EXPECT_EQ(current_list_count, 11);
    surfaces[2].th_is_variable = 1;
    thickness_menu_list();
    EXPECT_EQ(current_list_count, 10);
    thickness_menu_list_b();
    EXPECT_EQ(current_list_count, 1);
    // the focus-shift menu: with a variable the focus entries follow the first entry
    thickness_focus_menu_list();
    ASSERT_EQ(current_list_count, 12);
    EXPECT_NE(labels()[1].find("Focus shift"), std::string::npos) << labels()[1];
    surfaces[2].th_is_variable = 0;
    lens.afo = 1;
    thickness_focus_menu_list();
    EXPECT_EQ(current_list_count, 11);  // afocal: the focus-shift entries go
    lens.afo = 0;
}

TEST_F(MenuProvidersTest, MediumMenuPreselectsTheSurfaceMedium)
{
    cursnbr = 3;
    ASSERT_EQ(run1("rfh"), 0) << message_buffer_text();
    medium_menu_list();
    EXPECT_EQ(option_menu_default, 30);
    ASSERT_EQ(run1("rfl"), 0);
    medium_menu_list();
    EXPECT_EQ(option_menu_default, 4);
    // a reflecting surface: 18 entries, nothing copied behind them
    EXPECT_EQ(current_list_count, 18);

    // a catalog or given medium: the transmittance entry and the extra glass entry follow,
    // the latter marked plain without an extra glass
    cursnbr = 1;
    medium_menu_list();
    ASSERT_EQ(current_list_count, 33);
    const std::vector<std::string> l = labels();
    EXPECT_NE(l[31].find("Internal transmittance"), std::string::npos) << l[31];
    EXPECT_EQ(l[32].substr(0, 6), "{xgl}~");
    // the object surface loses the second entry of the third menu
    cursnbr = 0;
    medium_menu_list_c();
    EXPECT_FALSE(has_label("Reflect"));
}

TEST_F(MenuProvidersTest, ImageSurfaceSpecialDataMenu)
{
    cursnbr = lens.imsnbr;
    special_data_menu_list();
    ASSERT_GT(current_list_count, 0);
    for (const char* gone :
         {"Lens array", "Perfect lens", "Grating", "Hologram", "Diffractive", "Gradient", "Coating",
          "Polarization", "Eikonal", "Interferometric", "User surface}", "{s55}"})
        EXPECT_FALSE(has_label(gone)) << gone;
    EXPECT_TRUE(has_label("Surface note"));
    EXPECT_TRUE(has_label("User sag"));
    // every remaining data entry carries a marker at the sixth character
    for (const std::string& l : labels()) {
        ASSERT_GE(l.size(), 6u);
        EXPECT_TRUE(l[5] == '~' || l[5] == '*') << l;
    }

    // a perfect lens removes the conic, aspheric and spline entries with their header
    cursnbr = 2;
    static profile_record perfect{};
    surfaces[2].profile = &perfect;
    special_data_menu_list();
    EXPECT_FALSE(has_label("Conic"));
    EXPECT_FALSE(has_label("Asphere kind"));
    EXPECT_FALSE(has_label("{s08}"));
    EXPECT_TRUE(has_label("{s07}*"));
    surfaces[2].profile = nullptr;
}

TEST_F(MenuProvidersTest, LensDataMarksAndPrunedChoices)
{
    lens_data_menu_marks();
    ASSERT_EQ(current_list_count, 11);
    EXPECT_EQ(labels()[2].substr(0, 6), "{cfg}!");  // one configuration: greyed
    EXPECT_EQ(labels()[6].substr(0, 6), "{var}~");
    // a reference surface after plain surfaces: only the object distance prunes
    lens.rfs = 2;
    surfaces[0].th = 1e10;
    pruned_choice_list();
    EXPECT_EQ(current_list_count, 5);
    surfaces[0].th = 100.0;
    pruned_choice_list();
    EXPECT_EQ(current_list_count, 7);
    // the reference surface on surface 1: the second entry goes
    lens.rfs = 1;
    pruned_choice_list();
    EXPECT_EQ(current_list_count, 6);
    EXPECT_EQ(labels()[1].substr(0, 5), "{ang}");
}

}  // namespace
