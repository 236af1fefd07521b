// Message boxes as windows of the layer, answered through its queue: letters, Enter, Esc,
// clicks on a button; input meant for other windows is dropped while the box is open, and a
// quit ends it with the default answer.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/message_box.h"
#include "platform/window.h"

namespace {

// What the "user" does once the box is open: run from a timer inside the box's loop.
std::function<void(plat_hwnd)> g_user;
int g_other_input = 0;

plat_lresult other_proc(plat_hwnd h, unsigned msg, plat_wparam w, plat_lparam l)
{
    if (msg == PLAT_WM_CHAR) ++g_other_input;
    return plat_def_window_proc(h, msg, w, l);
}

int ask(const char* text, int style, std::function<void(plat_hwnd)> user)
{
    g_user = std::move(user);
    plat_set_timer(0, 0, 1, [](plat_hwnd, unsigned, std::uintptr_t id, std::uint32_t) {
        plat_kill_timer(0, id);
        if (const plat_hwnd box = plat_message_box_window()) g_user(box);
    });
    return plat_message_box_window_policy("Box", text, style, nullptr);
}

class BoxWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat_window_reset();
        g_other_input = 0;
    }
};

}  // namespace

TEST_F(BoxWindow, KeysAnswer)
{
    struct key_case {
        int style;
        unsigned message;
        plat_wparam key;
        int answer;
    };
    const key_case cases[] = {
        {PLAT_MB_YESNOCANCEL, PLAT_WM_CHAR, 'n', PLAT_IDNO},
        {PLAT_MB_YESNOCANCEL, PLAT_WM_CHAR, 'Y', PLAT_IDYES},
        {PLAT_MB_YESNO | PLAT_MB_DEFBUTTON2, PLAT_WM_KEYDOWN, PLAT_VK_RETURN, PLAT_IDNO},
        // Enter takes the default button even where nobody answering would take another
        {PLAT_MB_YESNOCANCEL | PLAT_MB_UNATTENDED2, PLAT_WM_KEYDOWN, PLAT_VK_RETURN, PLAT_IDYES},
        {PLAT_MB_OKCANCEL, PLAT_WM_KEYDOWN, PLAT_VK_ESCAPE, PLAT_IDCANCEL},
        {PLAT_MB_OK, PLAT_WM_KEYDOWN, PLAT_VK_ESCAPE, PLAT_IDOK},
    };
    for (const auto& c : cases) {
        const int answer = ask("Text\nof two lines", c.style,
                               [&](plat_hwnd box) { plat_post_message(box, c.message, c.key, 0); });
        EXPECT_EQ(answer, c.answer) << c.style << " " << c.key;
        EXPECT_EQ(plat_message_box_window(), 0u);
    }
}

TEST_F(BoxWindow, AClickOnAButtonAnswersWithItAndOtherWindowsGetNoInput)
{
    plat_wndclass cls;
    cls.proc = other_proc;
    cls.class_name = "other";
    plat_register_class(cls);
    const plat_hwnd other = plat_create_window(0, "other", "", PLAT_WS_POPUP | PLAT_WS_VISIBLE, 0,
                                               0, 100, 100, 0, 0, 0, nullptr);
    const int answer = ask("Go on?", PLAT_MB_OKCANCEL, [&](plat_hwnd box) {
        plat_post_message(other, PLAT_WM_CHAR, 'x', 0);  // typed into the program behind
        int l, t, r, b;
        ASSERT_TRUE(plat_message_box_button_rect(PLAT_IDCANCEL, &l, &t, &r, &b));
        const plat_lparam at = plat_make_lparam((l + r) / 2, (t + b) / 2);
        plat_post_message(box, PLAT_WM_LBUTTONDOWN, 1, at);
        plat_post_message(box, PLAT_WM_LBUTTONUP, 0, at);
    });
    EXPECT_EQ(answer, PLAT_IDCANCEL);
    EXPECT_EQ(g_other_input, 0);
}

TEST_F(BoxWindow, AQuitEndsTheBoxWithTheDefaultAndStaysQueued)
{
    // the answer for nobody: no, though yes is the default button
    const int answer = ask("Save?", PLAT_MB_YESNO | PLAT_MB_UNATTENDED2,
                           [](plat_hwnd) { plat_post_quit_message(3); });
    EXPECT_EQ(answer, PLAT_IDNO);
    plat_msg m;
    ASSERT_TRUE(plat_peek_message(&m, 0, 0, 0, PLAT_PM_REMOVE));
    EXPECT_EQ(m.message, PLAT_WM_QUIT);
    EXPECT_EQ(m.wparam, 3u);
}

// Tab and Shift+Tab move the focus over the buttons, wrapping round; Enter and Space press the
// focused button, which starts on the default one.
TEST_F(BoxWindow, TabMovesTheFocusAndSpaceOrEnterPressesTheFocusedButton)
{
    struct tab_case {
        int style;
        std::vector<bool> tabs;  // each a Tab, true with Shift held
        plat_wparam press;       // then Space (a character) or Enter (a key)
        int focused_before;      // the focus when the box opened
        int answer;
    };
    const tab_case cases[] = {
        {PLAT_MB_YESNOCANCEL, {false}, ' ', PLAT_IDYES, PLAT_IDNO},
        {PLAT_MB_YESNOCANCEL, {false, false}, PLAT_VK_RETURN, PLAT_IDYES, PLAT_IDCANCEL},
        {PLAT_MB_YESNOCANCEL, {false, false, false}, ' ', PLAT_IDYES, PLAT_IDYES},  // round
        {PLAT_MB_YESNOCANCEL, {true}, ' ', PLAT_IDYES, PLAT_IDCANCEL},  // Shift+Tab back round
        {PLAT_MB_YESNO | PLAT_MB_DEFBUTTON2, {}, ' ', PLAT_IDNO, PLAT_IDNO},
        {PLAT_MB_YESNO | PLAT_MB_DEFBUTTON2, {true}, PLAT_VK_RETURN, PLAT_IDNO, PLAT_IDYES},
        {PLAT_MB_OKCANCEL, {false, true, false}, ' ', PLAT_IDOK, PLAT_IDCANCEL},
    };
    for (const auto& c : cases) {
        int focused_at_start = -1;
        std::vector<int> after_each;
        const int answer = ask("Go on?", c.style, [&](plat_hwnd box) {
            focused_at_start = plat_message_box_focused_answer();
            for (const bool shift : c.tabs) {
                plat_set_key_state(PLAT_VK_SHIFT, shift);
                plat_send_message(box, PLAT_WM_KEYDOWN, PLAT_VK_TAB, 0);
                plat_set_key_state(PLAT_VK_SHIFT, false);
                after_each.push_back(plat_message_box_focused_answer());
            }
            if (c.press == ' ') plat_post_message(box, PLAT_WM_CHAR, ' ', 0);
            else plat_post_message(box, PLAT_WM_KEYDOWN, c.press, 0);
        });
        EXPECT_EQ(focused_at_start, c.focused_before) << c.style;
        EXPECT_EQ(answer, c.answer) << c.style << " after " << c.tabs.size() << " tabs";
        if (!after_each.empty()) {
            EXPECT_EQ(after_each.back(), c.answer) << c.style;
        }
    }
    EXPECT_EQ(plat_message_box_focused_answer(), 0);
}
