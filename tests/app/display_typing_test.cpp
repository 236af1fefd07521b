// Typing ahead on a private X server: right after a command that creates, shows or activates
// windows (a lens drawing, a spot diagram's window, the surface sheet), twenty lines of
// forty characters are typed with no pause at all, and each of them reaches the command
// history whole and in the order typed. Lines typed before a box of the program came up are
// not the box's: they wait until it is answered and then run.
#include <mutex>
#include <vector>

#include "app/history.h"
#include "platform/message_box.h"
#include "tests/app/desktop_session.h"

namespace {

std::mutex seen_lock;
std::vector<std::string> history_seen;  // newest first, as the watch last read it
std::atomic<bool> box_shown{false};     // the question's box is shown on the server
std::string box_text;                   // the command box's text, as the watch last read it

void watch(plat_hwnd, unsigned, std::uintptr_t, std::uint32_t)
{
    std::vector<std::string> now;
    for (int k = 0; const char* e = history_entry(k); ++k) now.emplace_back(e);
    // shown on the server, not only made
    if (const plat_hwnd box = plat_message_box_window(); box && display_x11_window_of(box))
        box_shown = true;

    const std::lock_guard<std::mutex> hold(seen_lock);
    history_seen = std::move(now);
    box_text = frame_state.command_box ? plat_get_window_text(frame_state.command_box) : "";
}

std::vector<std::string> history_now()
{
    const std::lock_guard<std::mutex> hold(seen_lock);
    return history_seen;
}

// Line k of batch b: 40 characters that print themselves.
std::string typed_line(int b, int k)
{
    char line[64];
    std::snprintf(line, sizeof line, "print(\"b%d l%02d abcdefghijklmnopqrstuvwx\")", b, k);
    return line;
}

}  // namespace

TEST(DisplayTyping, LinesTypedWhileWindowsAreMadeArriveWholeAndInOrder)
{
    desktop::session s;
    std::string why;
    if (!s.prepare(&why)) GTEST_SKIP() << why;
    ASSERT_EQ(typed_line(1, 1).size(), 40u);
    // the third opener asks a question in a box after a while of work (some seconds of the
    // loop, which runs at tens of nanoseconds an iteration), long after the lines that follow
    // it were typed
    const char* openers[] = {"draw_lens", "spot_diagram_window 1",
                             "for (i = 1; i <= 200000000; i++) x = i; ask(\"Go on?\")", "lse"};
    std::vector<std::string> missing;
    bool box_answered = false;
    s.run(true, watch, [&](Window) {
        for (int b = 0; b < 4; ++b) {
            std::string burst = std::string(openers[b]) + "\n";
            for (int k = 1; k <= 20; ++k) burst += typed_line(b + 1, k) + "\n";
            s.server.type(burst);
            if (b == 2) {
                // the box is answered by a key pressed once it shows
                box_answered = test_x_server::wait_until([] { return box_shown.load(); }, 60000);
                if (box_answered) s.server.key(XK_Return);
            }
            // the last line typed reaches the history once everything before it has run
            const std::string last = typed_line(b + 1, 20);
            test_x_server::wait_until(
                [&] {
                    const auto h = history_now();
                    return !h.empty() && h.front() == last;
                },
                60000);
            const auto h = history_now();
            // newest first: the 20 lines, then the command that opened the windows
            for (int k = 20; k >= 1; --k) {
                const std::size_t at = std::size_t(20 - k);
                if (at >= h.size() || h[at] != typed_line(b + 1, k))
                    missing.push_back(typed_line(b + 1, k) + " (history has \"" +
                                      (at < h.size() ? h[at] : std::string()) + "\")");
            }
        }
    });
    EXPECT_EQ(s.trouble, "");
    EXPECT_TRUE(box_answered) << "no box for the question";
    std::string all;
    for (const auto& m : missing) all += "\n  " + m;
    EXPECT_TRUE(missing.empty()) << "lines not in the history as typed:" << all
                                 << "\nthe command box holds \"" << box_text << "\"";
}
