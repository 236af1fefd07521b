// The print dialogs answered by their policy, and the in-memory clipboard.
#include <gtest/gtest.h>

#include "platform/clipboard.h"
#include "platform/print_dialog.h"

// A callback stands in for the user: the tests install a policy, call the dialog and check both
// its result and the settings struct. The policy and the clipboard outlive a single call, so the
// first test removes its policy at the end and the second empties the clipboard before it starts.
TEST(PrintDialog, TheDefaultKeepsTheSettingsAndAPolicyChangesThemOnlyOnOk)
{
    plat_print_setup s;
    s.paper = PLAT_PAPER_LETTER;
    EXPECT_EQ(plat_print_dialog(PLAT_PAGE_SETUP_DIALOG, &s), PLAT_IDOK);
    EXPECT_EQ(s.paper, PLAT_PAPER_LETTER);
    plat_set_print_dialog_policy(
        [](int, plat_print_setup* e, void*) -> int {
            e->landscape = 1;
            return PLAT_IDCANCEL;
        },
        nullptr);
    EXPECT_EQ(plat_print_dialog(PLAT_PRINT_DIALOG, &s), PLAT_IDCANCEL);
    // The policy wrote 1 before it cancelled, yet the caller's struct still holds 0.
    EXPECT_EQ(s.landscape, 0);
    plat_set_print_dialog_policy(
        [](int, plat_print_setup* e, void*) -> int {
            e->landscape = 1;
            return PLAT_IDOK;
        },
        nullptr);
    EXPECT_EQ(plat_print_dialog(PLAT_PRINT_DIALOG, &s), PLAT_IDOK);
    EXPECT_EQ(s.landscape, 1);
    plat_set_print_dialog_policy(nullptr, nullptr);
    int w = 0, h = 0;
    plat_paper_size(PLAT_PAPER_A4, &w, &h);
    // Sizes are in hundredths of a millimetre: 21000 is 210 mm.
    EXPECT_EQ(w, 21000);
    EXPECT_EQ(h, 29700);
}

TEST(Clipboard, HoldsOnePictureOrText)
{
    plat_clipboard_reset();
    std::vector<std::uint8_t> png;
    EXPECT_FALSE(plat_get_clipboard_picture(&png));
    ASSERT_TRUE(plat_set_clipboard_picture({1, 2, 3}));
    ASSERT_TRUE(plat_get_clipboard_picture(&png));
    EXPECT_EQ(png, (std::vector<std::uint8_t>{1, 2, 3}));
    ASSERT_TRUE(plat_set_clipboard_text("lens"));
    std::string text;
    EXPECT_TRUE(plat_get_clipboard_text(&text));
    EXPECT_EQ(text, "lens");
    EXPECT_FALSE(plat_get_clipboard_picture(&png));  // the text replaced the picture
}
