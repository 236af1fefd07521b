// Error boxes on a private X server answer the keyboard: a line naming no command brings up
// the program's error box, Enter (its default button) closes it, and the next such box
// closes with Escape (its only button). The keys go to whichever window the server gives
// them, as a user presses them without first clicking the box; after each box the command
// line takes typed lines again.
#include <cstring>
#include <mutex>

#include "app/history.h"
#include "platform/message_box.h"
#include "tests/app/desktop_session.h"

namespace {

std::atomic<bool> box_shown{false};  // an error box is shown on the server
std::atomic<int> boxes_seen{0};      // the boxes shown so far
std::mutex lock;
std::string history_newest;  // the newest line of the command history

void watch(plat_hwnd, unsigned, std::uintptr_t, std::uint32_t)
{
    const plat_hwnd box = plat_message_box_window();
    const bool shown = box && display_x11_window_of(box) && plat_is_window_visible(box);
    if (shown && !box_shown) ++boxes_seen;
    box_shown = shown;
    const char* e = history_entry(0);
    const std::lock_guard<std::mutex> hold(lock);
    history_newest = e ? e : "";
}

std::string newest()
{
    const std::lock_guard<std::mutex> hold(lock);
    return history_newest;
}

}  // namespace

TEST(DisplayDialogs, EnterAndEscapeCloseAnErrorBox)
{
    desktop::session s;
    std::string why;
    if (!s.prepare(&why)) GTEST_SKIP() << why;
    struct outcome {
        bool shown = false, titled = false, closed = false, gone_from_server = false,
             next_line_ran = false;
    } by_key[2];
    const KeySym keys[2] = {XK_Return, XK_Escape};
    s.run(true, watch, [&](Window) {
        for (int k = 0; k < 2; ++k) {
            outcome& o = by_key[k];
            const std::string bad = "no_such_command_" + std::to_string(k + 1);
            s.server.type(bad + "\n");
            o.shown = test_x_server::wait_until([k] { return boxes_seen > k && box_shown; }, 20000);
            if (!o.shown) return;
            o.titled = !s.server.windows_titled("Error").empty();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            s.server.key(keys[k]);
            o.closed = test_x_server::wait_until([] { return !box_shown; }, 5000);
            o.gone_from_server = test_x_server::wait_until(
                [&] { return s.server.windows_titled("Error").empty(); }, 5000);
            if (!o.closed) return;
            const std::string next = "print(\"after box " + std::to_string(k + 1) + "\")";
            s.server.type(next + "\n");
            o.next_line_ran = test_x_server::wait_until([&] { return newest() == next; }, 10000);
        }
    });
    EXPECT_EQ(s.trouble, "");
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k == 0 ? "Enter" : "Escape");
        EXPECT_TRUE(by_key[k].shown) << "no error box came up";
        EXPECT_TRUE(by_key[k].titled) << "the server shows no window titled Error";
        EXPECT_TRUE(by_key[k].closed) << "the key did not close the box";
        EXPECT_TRUE(by_key[k].gone_from_server);
        EXPECT_TRUE(by_key[k].next_line_ran) << "the command line did not take the next line";
    }
}
