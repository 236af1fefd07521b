// Popup menus from lists: the label markup, greyed items of the disabled marker, submenus of
// "$n", and the console form that answers them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/popup_menus.h"
#include "platform/popup_menu.h"
#include "platform/window.h"

namespace {

std::string label(plat_hmenu m, int i)
{
    return plat_get_menu_string(m, unsigned(i), PLAT_MF_BYPOSITION);
}
int state(plat_hmenu m, int i) { return plat_get_menu_state(m, unsigned(i), PLAT_MF_BYPOSITION); }

TEST(PopupMenus, LabelsAndValuesGiveMarksSeparatorsAndSubmenus)
{
    const plat_hmenu m = popup_menu_build({
        {"@Title", ""},
        {"*Zoom_in", "a"},
        {"!Zoom_out", "b"},
        {"{k}-Copy", "$2"},
        {"~Lines", "c"},
        {"*Page", "d"},
        {"-Lock", popup_item_disabled},
        {"-", "e"},  // a "-" alone is a label, not a separator
    });
    ASSERT_NE(m, plat_hmenu{});
    // the title left out; separators before Copy and Lock
    ASSERT_EQ(plat_get_menu_item_count(m), 7);
    EXPECT_EQ(label(m, 0), "&Zoom_in");
    EXPECT_NE(state(m, 0) & PLAT_MF_CHECKED, 0);
    EXPECT_EQ(plat_get_menu_item_id(m, 0), 2);  // its position in the list + 1
    EXPECT_NE(state(m, 1) & PLAT_MF_GRAYED, 0);
    EXPECT_NE(state(m, 2) & PLAT_MF_SEPARATOR, 0);
    EXPECT_EQ(label(m, 3), "&Copy");
    const plat_hmenu copy = plat_get_sub_menu(m, 3);
    ASSERT_NE(copy, plat_hmenu{});
    EXPECT_NE(state(m, 3) & PLAT_MF_CHECKED, 0);  // it holds a checked item
    ASSERT_EQ(plat_get_menu_item_count(copy), 2);
    EXPECT_EQ(label(copy, 0), "&Lines");
    EXPECT_EQ(plat_get_menu_item_id(copy, 1), 6);
    EXPECT_NE(state(m, 4) & PLAT_MF_SEPARATOR, 0);
    EXPECT_EQ(label(m, 5), "&Lock");
    EXPECT_NE(state(m, 5) & PLAT_MF_GRAYED, 0);
    EXPECT_EQ(label(m, 6), "-");
    EXPECT_EQ(state(m, 6) & PLAT_MF_GRAYED, 0);
    plat_destroy_menu(m);
    // a first "-" item gets no separator before it
    const plat_hmenu first = popup_menu_build({{"-Alone", "x"}});
    EXPECT_EQ(plat_get_menu_item_count(first), 1);
    plat_destroy_menu(first);
}

TEST(PopupMenus, EachItemGetsAKeyLetterOfItsOwnUnderlinedAsTheMenuBarsAre)
{
    // the first letter no item above it in the same menu has; a label naming its own key
    // keeps it; a submenu's items have letters of their own
    const plat_hmenu m = popup_menu_build({{"Zoom in", "0"},
                                           {"Zoom out", "1"},
                                           {"-Unzoom", "2"},
                                           {"Save &as", "3"},
                                           {"Copy", "$2"},
                                           {"Cut", "4"},
                                           {"Copy", "5"},
                                           {"12", "6"},
                                           {"--", "7"}});
    ASSERT_NE(m, plat_hmenu{});
    ASSERT_EQ(plat_get_menu_item_count(m), 8);  // the separator before Unzoom
    EXPECT_EQ(label(m, 0), "&Zoom in");
    EXPECT_EQ(label(m, 1), "Z&oom out");
    EXPECT_EQ(label(m, 3), "&Unzoom");
    EXPECT_EQ(label(m, 4), "Save &as");
    EXPECT_EQ(label(m, 5), "&Copy");
    const plat_hmenu sub = plat_get_sub_menu(m, 5);
    ASSERT_NE(sub, plat_hmenu{});
    EXPECT_EQ(label(sub, 0), "&Cut");
    EXPECT_EQ(label(sub, 1), "C&opy");
    EXPECT_EQ(label(m, 6), "&12");
    EXPECT_EQ(label(m, 7), "--");
    plat_destroy_menu(m);
}

TEST(PopupMenus, TheConsoleFormTakesANumberOrALabelAndNeverAGreyedItem)
{
    const plat_hmenu m = popup_menu_build(
        {{"Print", "a"}, {"Copy", "$1"}, {"Lines", "b"}, {"Clear", popup_item_disabled}});
    const struct {
        const char* line;
        unsigned id;
    } cases[] = {{"1\n", 1},       {"lines\n", 3}, {"copy > lines\n", 3}, {"3\n", 0}, {"\n", 0},
                 {"Nothing\n", 0}, {"", 0}};
    for (const auto& c : cases) {
        std::FILE* in = std::tmpfile();
        std::FILE* err = std::tmpfile();
        std::fputs(c.line, in);
        std::rewind(in);
        EXPECT_EQ(plat_popup_menu_console(m, in, err), c.id) << c.line;
        std::rewind(err);
        char first[128] = {};
        ASSERT_NE(std::fgets(first, sizeof first, err), nullptr);
        EXPECT_STREQ(first, "  1 Print\n");
        std::fclose(in);
        std::fclose(err);
    }
    // a popup tracked without a choice set ahead asks the policy
    plat_set_popup_menu_policy([](plat_hmenu, void*) -> unsigned { return 1; }, nullptr);
    EXPECT_EQ(plat_track_popup_menu(m, PLAT_TPM_RETURNCMD, 0, 0, 0), 1);
    plat_set_popup_menu_policy([](plat_hmenu, void*) -> unsigned { return 4; }, nullptr);
    EXPECT_EQ(plat_track_popup_menu(m, PLAT_TPM_RETURNCMD, 0, 0, 0), 0);  // greyed
    plat_set_popup_menu_policy(nullptr, nullptr);
    EXPECT_EQ(plat_track_popup_menu(m, PLAT_TPM_RETURNCMD, 0, 0, 0), 0);
    plat_destroy_menu(m);
}

}  // namespace
