// The toolbars and File › New lens on a private X server, clicked as a designer would with
// real button events:
// - File › New lens on a changed lens asks whether to save it, then shows the command's
//   arguments as a form; a name and a count of surfaces typed there and OK make a new lens of
//   those surfaces under that name;
// - each button of the frame's toolbar under the menu bar (New, Open, Save, Sheet, History)
//   and the text window's Clear runs its command.
// Each test runs the program once: ctest runs every test in a process of its own.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "app/history.h"
#include "lens/lens_data.h"
#include "lensfile/change_check.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "runtime/menu_items.h"
#include "runtime/preferences.h"
#include "tests/app/desktop_session.h"
#include "tests/support/watched_state.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the watch saw, read by the user's thread under the lock.
struct seen_state {
    bool box_shown = false;
    Window box_window = 0, form_window = 0;  // their X windows
    plat_rect box_no;                        // the question's No in its X window
    bool form_shown = false;
    std::string form_title;
    std::vector<plat_rect> form_fields;  // the form's fields in its X window, top to bottom
    plat_rect form_ok;
    int image_surface = 0;
    std::string lens_file;
    bool lens_as_file = false;
    bool chooser_shown = false;
    bool sheet_shown = false;
    std::vector<std::string> text_lines;             // text window 1's lines
    std::map<std::string, plat_rect> frame_buttons;  // by command, in the frame's X window
    std::map<std::string, plat_rect> text_buttons;   // text window 1's toolbar
};
watched_state<seen_state> seen;
fs::path lens_file;  // the file the lens came from (for the lens check)

// A child window's rectangle in its top-level window's X window.
plat_rect in_x_window(plat_hwnd top, plat_hwnd child)
{
    plat_rect r{};
    plat_get_window_rect(child, &r);
    plat_point origin{0, 0};
    plat_client_to_screen(top, &origin);
    const int band = display_x11_band_height(top);
    return {r.left - origin.x, r.top - origin.y + band, r.right - origin.x,
            r.bottom - origin.y + band};
}

std::map<std::string, plat_rect> buttons_of(int slot)
{
    std::map<std::string, plat_rect> out;
    for (int i = 0; i < toolbar_button_count(slot); ++i) {
        const toolbar_button* b = toolbar_button_at(slot, i);
        const char* text = toolbar_button_text(slot, i);
        if (!b || !b->button || !text || !plat_is_window_visible(b->button)) continue;
        out[text] = in_x_window(frame_state.frame, b->button);
    }
    return out;
}

void watch(plat_hwnd, unsigned, std::uintptr_t, std::uint32_t)
{
    if (!frame_state.frame) return;
    seen_state now;
    if (const plat_hwnd box = plat_message_box_window(); box && display_x11_window_of(box)) {
        now.box_shown = plat_is_window_visible(box);
        now.box_window = Window(display_x11_window_of(box));
        int l = 0, t = 0, r = 0, b = 0;
        const int band = display_x11_band_height(box);
        if (plat_message_box_button_rect(PLAT_IDNO, &l, &t, &r, &b))
            now.box_no = {l, t + band, r, b + band};
    }
    if (const plat_hwnd form = frame_state.dialog_box; form && plat_is_window_visible(form)) {
        now.form_shown = true;
        now.form_window = Window(display_x11_window_of(form));
        now.form_title = plat_get_window_text(form);
        for (const plat_hwnd c : plat_child_windows(form)) {
            const std::string cls = plat_get_class_name(c);
            if (!plat_is_window_visible(c)) continue;
            if (cls == "EDIT" || cls == "COMBOBOX") now.form_fields.push_back(in_x_window(form, c));
            if (cls == "BUTTON" && plat_get_window_text(c) == "OK")
                now.form_ok = in_x_window(form, c);
        }
        std::sort(now.form_fields.begin(), now.form_fields.end(),
                  [](const plat_rect& a, const plat_rect& b) { return a.top < b.top; });
    }
    now.image_surface = lens.imsnbr;
    if (const char* f = preference_text(PREF_LENS_FILE)) now.lens_file = f;
    now.lens_as_file = !lens_differs_from_file(lens_file.c_str(), nullptr);
    plat_file_window_view chooser;
    now.chooser_shown = plat_file_dialog_window_view(&chooser);
    const plat_hwnd area = window_slots[SLOT_SHEET].client_area;
    now.sheet_shown = area && plat_is_window_visible(area) && text_windows[SLOT_SHEET].line_count;
    const text_window_record& t = text_windows[SLOT_TEXT_1];
    for (int n = 0; n < t.line_count; ++n)
        if (const char* line = text_window_line(SLOT_TEXT_1, n)) now.text_lines.emplace_back(line);
    now.frame_buttons = buttons_of(SLOT_FRAME);
    now.text_buttons = buttons_of(SLOT_TEXT_1);
    seen.store(std::move(now));
}

void session_prepare(desktop::session& s)
{
    lens_file = s.lens;
    seen.clear();
}

plat_point middle(const plat_rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

bool any_line_with(const seen_state& v, const std::string& text)
{
    return std::any_of(v.text_lines.begin(), v.text_lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

}  // namespace

TEST(DisplayToolbar, FileNewLensAsksToSaveThenTakesTheFormAndMakesTheLens)
{
    desktop::session s;
    std::string why;
    if (!s.prepare(&why)) GTEST_SKIP() << why;
    session_prepare(s);
    bool asked = false, form = false, made = false;
    seen_state question, shown, after;
    s.run(true, watch, [&](Window frame) {
        seen.wait([](const seen_state& v) { return v.image_surface == 7 && v.lens_as_file; });
        // the lens changed, then File › New lens
        s.server.type("rd_s 2 -250\n");
        if (!seen.wait([](const seen_state& v) { return !v.lens_as_file; })) return;
        std::this_thread::sleep_for(300ms);
        s.server.click(frame, 14, 8);
        std::this_thread::sleep_for(500ms);
        s.server.key(XK_n);
        asked = seen.wait([](const seen_state& v) { return v.box_shown && v.box_no.width() > 0; });
        if (!asked) return;
        question = seen.now();
        const Window question_window = question.box_window;
        if (!question_window) return;
        const plat_point no = middle(question.box_no);
        s.server.click(question_window, no.x, no.y);
        form = seen.wait([](const seen_state& v) {
            return !v.box_shown && v.form_shown && v.form_fields.size() >= 3 &&
                   v.form_ok.width() > 0;
        });
        if (!form) return;
        std::this_thread::sleep_for(300ms);
        shown = seen.now();
        const Window form_window = shown.form_window;
        if (!form_window) return;
        // the name, then three surfaces between the object and the image, then OK
        const plat_point name = middle(shown.form_fields[0]);
        s.server.click(form_window, name.x, name.y);
        std::this_thread::sleep_for(200ms);
        s.server.type("made_here");
        const plat_point count = middle(shown.form_fields[2]);
        s.server.click(form_window, count.x, count.y);
        std::this_thread::sleep_for(200ms);
        s.server.key(XK_End);
        for (int k = 0; k < 4; ++k) s.server.key(XK_BackSpace);
        s.server.type("3");
        std::this_thread::sleep_for(200ms);
        const plat_point ok = middle(shown.form_ok);
        s.server.click(form_window, ok.x, ok.y);
        made = seen.wait([](const seen_state& v) {
            return !v.form_shown && v.lens_file.find("made_here.") != std::string::npos;
        });
        std::this_thread::sleep_for(300ms);
        after = seen.now();
    });
    EXPECT_EQ(s.trouble, "");
    ASSERT_TRUE(asked) << "no question before the new lens";
    ASSERT_TRUE(form) << "no form after the question";
    EXPECT_EQ(shown.form_title, "New lens");
    ASSERT_TRUE(made) << "the form made no lens: the lens file is " << seen.now().lens_file;
    // Independent: three surfaces between the object (0) and the image put the image at 4
    EXPECT_EQ(after.image_surface, 4);
    EXPECT_NE(after.lens_file.find("made_here.len"), std::string::npos) << after.lens_file;
    // the question was answered No: the triplet's file is as it was
    EXPECT_EQ(fs::file_size(s.lens),
              fs::file_size(fs::path(VK_SOURCE_DIR) / "data" / "len" / "cooke_triplet.len"));
}

TEST(DisplayToolbar, EachButtonOfTheToolbarsRunsItsCommand)
{
    desktop::session s;
    std::string why;
    if (!s.prepare(&why)) GTEST_SKIP() << why;
    session_prepare(s);
    std::map<std::string, bool> ran;
    seen_state at_start;
    s.run(true, watch, [&](Window frame) {
        seen.wait([](const seen_state& v) {
            return v.frame_buttons.size() >= 5 && v.text_buttons.count("text_clear") &&
                   v.image_surface == 7;
        });
        at_start = seen.now();
        auto press = [&](const std::map<std::string, plat_rect>& buttons, const char* command) {
            const auto at = buttons.find(command);
            if (at == buttons.end()) return;
            const plat_point p = middle(at->second);
            s.server.click(frame, p.x, p.y);
        };
        // History: the history is listed in the text window
        s.server.type("print(\"a line of the history\")\n");
        seen.wait([](const seen_state& v) { return any_line_with(v, "a line of the history"); });
        press(at_start.frame_buttons, "history");
        ran["history"] = seen.wait(
            [](const seen_state& v) { return any_line_with(v, "Command history"); }, 10000);
        // Clear: the text window is empty
        press(at_start.text_buttons, "text_clear");
        ran["text_clear"] =
            seen.wait([](const seen_state& v) { return v.text_lines.size() <= 1; }, 10000);
        // Sheet: the surface sheet opens; Esc closes it
        press(at_start.frame_buttons, "lse");
        ran["lse"] = seen.wait([](const seen_state& v) { return v.sheet_shown; }, 10000);
        std::this_thread::sleep_for(300ms);
        s.server.focus(frame);
        s.server.key(XK_Escape);
        seen.wait([](const seen_state& v) { return !v.sheet_shown; }, 10000);
        std::this_thread::sleep_for(300ms);
        // Save: the changed lens goes to its file
        s.server.type("rd_s 2 -250\n");
        seen.wait([](const seen_state& v) { return !v.lens_as_file; });
        std::this_thread::sleep_for(300ms);
        press(at_start.frame_buttons, "file_save");
        ran["file_save"] = seen.wait([](const seen_state& v) { return v.lens_as_file; }, 10000);
        // Open: the file chooser; Esc leaves it
        press(at_start.frame_buttons, "file_open");
        ran["file_open"] = seen.wait([](const seen_state& v) { return v.chooser_shown; }, 10000);
        std::this_thread::sleep_for(300ms);
        s.server.key(XK_Escape);
        seen.wait([](const seen_state& v) { return !v.chooser_shown; }, 10000);
        std::this_thread::sleep_for(300ms);
        s.server.focus(frame);
        // New: the new lens's form; Esc leaves it
        press(at_start.frame_buttons, "new_lens");
        ran["new_lens"] = seen.wait([](const seen_state& v) { return v.form_shown; }, 10000);
        std::this_thread::sleep_for(300ms);
        s.server.key(XK_Escape);
        seen.wait([](const seen_state& v) { return !v.form_shown; }, 10000);
        s.server.focus(frame);
    });
    EXPECT_EQ(s.trouble, "");
    for (const char* command : {"new_lens", "file_open", "file_save", "lse", "history"})
        EXPECT_TRUE(at_start.frame_buttons.count(command)) << "no button runs " << command;
    EXPECT_TRUE(at_start.text_buttons.count("text_clear"));
    for (const char* command :
         {"history", "text_clear", "lse", "file_save", "file_open", "new_lens"})
        EXPECT_TRUE(ran[command]) << "the button of " << command << " did nothing";
}
