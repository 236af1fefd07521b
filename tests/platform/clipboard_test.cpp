// The layer's clipboard: formats kept while the program runs, the open state the calls need,
// and the display services that claim the clipboard and bring in other programs' text.
#include <gtest/gtest.h>

#include <string>

#include "platform/clipboard.h"
#include "platform/window.h"

namespace {

// These live at namespace scope because the service callbacks below are lambdas without captures;
// SetUp puts them back to zero and empty before each test.
int claims = 0, primary_claims = 0;
std::string offered;  // text another program holds ("" none)

// The first callback counts a claim, for the primary selection when its argument is true and for
// the clipboard otherwise. The second hands over the other program's text, or returns false and
// leaves the output untouched when there is none.
plat_clipboard_services display_like{
    [](bool primary) { ++(primary ? primary_claims : claims); },
    [](std::string* out) {
        if (offered.empty()) return false;
        *out = offered;
        return true;
    },
};

class Clipboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat_clipboard_reset();
        claims = primary_claims = 0;
        offered.clear();
    }
    void TearDown() override { plat_clipboard_reset(); }
};

}  // namespace

TEST_F(Clipboard, TextAndRegisteredFormatsStayUntilEmptied)
{
    const unsigned surfaces = 0xC123;
    ASSERT_TRUE(plat_open_clipboard(0));
    EXPECT_TRUE(plat_empty_clipboard());
    EXPECT_TRUE(plat_set_clipboard_data(PLAT_CF_TEXT, "r 25.4"));
    // The length is given because the data holds a zero byte; built from the literal alone, the
    // string would end after its first byte.
    EXPECT_TRUE(plat_set_clipboard_data(surfaces, std::string("\x01\x00\x02", 3)));
    EXPECT_TRUE(plat_close_clipboard());
    // The clipboard is closed here: asking for a format and fetching text work without opening it,
    // while plat_get_clipboard_data below needs it open.
    EXPECT_TRUE(plat_is_clipboard_format_available(surfaces));
    std::string text, bytes;
    EXPECT_TRUE(plat_get_clipboard_text(&text));
    EXPECT_EQ(text, "r 25.4");
    ASSERT_TRUE(plat_open_clipboard(0));
    EXPECT_TRUE(plat_get_clipboard_data(surfaces, &bytes));
    EXPECT_EQ(bytes, std::string("\x01\x00\x02", 3));
    EXPECT_TRUE(plat_empty_clipboard());
    EXPECT_FALSE(plat_get_clipboard_data(PLAT_CF_TEXT, &text));
    plat_close_clipboard();
}

TEST_F(Clipboard, CallsOnAClosedClipboardFail)
{
    std::string text;
    EXPECT_FALSE(plat_empty_clipboard());
    EXPECT_FALSE(plat_set_clipboard_data(PLAT_CF_TEXT, "x"));
    EXPECT_FALSE(plat_get_clipboard_data(PLAT_CF_TEXT, &text));
    EXPECT_FALSE(plat_close_clipboard());
    ASSERT_TRUE(plat_open_clipboard(0));
    // The clipboard is open now, so the refusal comes from the format number and not from the
    // closed state tested above.
    EXPECT_FALSE(plat_set_clipboard_data(0, "x"));  // no format 0
    plat_close_clipboard();
}

TEST_F(Clipboard, ADisplayIsToldOfOurTextAndSuppliesOtherProgramsText)
{
    plat_set_clipboard_services(&display_like);
    EXPECT_TRUE(plat_set_clipboard_text("ours"));
    EXPECT_EQ(claims, 1);
    plat_set_selection_text("picked");
    plat_set_selection_text("");  // an empty selection claims nothing
    EXPECT_EQ(primary_claims, 1);
    std::string text;
    // Nothing is offered yet, so the callback returns false and the program's own text is the
    // answer.
    EXPECT_TRUE(plat_get_clipboard_text(&text));
    EXPECT_EQ(text, "ours");
    offered = "theirs";
    // Text offered by the display wins over the text set here before.
    EXPECT_TRUE(plat_get_clipboard_text(&text));
    EXPECT_EQ(text, "theirs");
    // another program took the clipboard and then gave nothing: ours is gone
    offered.clear();
    // The argument selects what was lost, as in the claim callback: false for the clipboard, true
    // for the primary selection.
    plat_clipboard_lost(false);
    EXPECT_FALSE(plat_is_clipboard_format_available(PLAT_CF_TEXT));
    plat_set_selection_text("rows 3-5");
    plat_clipboard_lost(true);
    EXPECT_EQ(plat_selection_text(), "");
}

TEST_F(Clipboard, EditControlsCopyCutAndPasteTheirSelection)
{
    plat_window_reset();
    const plat_hwnd edit =
        plat_create_window(0, "EDIT", "", PLAT_WS_POPUP, 0, 0, 200, 20, 0, 0, 0, nullptr);
    plat_set_window_text(edit, "thi 5.0 glass");
    // The end of a selection is exclusive: 4 to 7 covers characters 4, 5 and 6, which are "5.0".
    plat_send_message(edit, PLAT_EM_SETSEL, 4, 7);
    plat_send_message(edit, PLAT_WM_COPY, 0, 0);
    std::string text;
    ASSERT_TRUE(plat_get_clipboard_text(&text));
    EXPECT_EQ(text, "5.0");
    // Characters 0 to 3 are "thi" and the space after it, so the cut takes the space along and the
    // field starts at "5.0".
    plat_send_message(edit, PLAT_EM_SETSEL, 0, 4);
    plat_send_message(edit, PLAT_WM_CUT, 0, 0);
    EXPECT_EQ(plat_get_window_text(edit), "5.0 glass");
    ASSERT_TRUE(plat_get_clipboard_text(&text));
    EXPECT_EQ(text, "thi ");
    // a paste replaces the selection; line ends of other programs' text are dropped
    plat_set_clipboard_text("2.5\r\n");
    plat_send_message(edit, PLAT_EM_SETSEL, 0, 3);
    plat_send_message(edit, PLAT_WM_PASTE, 0, 0);
    EXPECT_EQ(plat_get_window_text(edit), "2.5 glass");
    // copying nothing keeps the clipboard
    plat_send_message(edit, PLAT_EM_SETSEL, 2, 2);
    plat_send_message(edit, PLAT_WM_COPY, 0, 0);
    ASSERT_TRUE(plat_get_clipboard_text(&text));
    // The line end is still there: the paste dropped it from the field's text only, not from the
    // clipboard.
    EXPECT_EQ(text, "2.5\r\n");
}

TEST_F(Clipboard, LinesPastedIntoAOneLineFieldStayWordsApart)
{
    // copied from a text window: the lines of a listing, with their line ends
    const std::string copied = "FIRST-ORDER DATA  \r\n\r\nEFL   50.0\r\nBFL 42.1\r\n";
    plat_window_reset();
    const plat_hwnd one = plat_create_window(0, "EDIT", "", PLAT_WS_POPUP | PLAT_WS_VISIBLE, 0, 0,
                                             200, 20, 0, 0, 0, nullptr);
    const plat_hwnd many =
        plat_create_window(0, "EDIT", "", PLAT_WS_POPUP | PLAT_WS_VISIBLE | PLAT_ES_MULTILINE, 0, 0,
                           200, 80, 0, 0, 0, nullptr);
    ASSERT_NE(one, 0u);
    ASSERT_NE(many, 0u);
    ASSERT_TRUE(plat_set_clipboard_text(copied));
    plat_set_window_text(one, "gr ");
    plat_send_message(one, PLAT_EM_SETSEL, 3, 3);
    plat_send_message(one, PLAT_WM_PASTE, 0, 0);
    // The two spaces ending the first line, its line end and the empty line shrink to one space,
    // while the three spaces inside "EFL   50.0" stay. The last line end adds nothing.
    EXPECT_EQ(plat_get_window_text(one), "gr FIRST-ORDER DATA EFL   50.0 BFL 42.1");
    // a field of several lines keeps them
    plat_send_message(many, PLAT_WM_PASTE, 0, 0);
    // Each "\r\n" becomes "\n"; trailing spaces and the empty line survive.
    EXPECT_EQ(plat_get_window_text(many), "FIRST-ORDER DATA  \n\nEFL   50.0\nBFL 42.1\n");
    EXPECT_EQ(plat_text_as_one_line("one line"), "one line");
    EXPECT_EQ(plat_text_as_one_line("\n\n"), "");
    plat_destroy_window(one);
    plat_destroy_window(many);
}
