// Error boxes on a private X server answer the keyboard: a line naming no command brings up
// the program's error box, Enter (its default button) closes it, and the next such box
// closes with Escape (its only button). The keys go to whichever window the server gives
// them, as a user presses them without first clicking the box; after each box the command
// line takes typed lines again. A third box, which comes while a cell of the surface sheet is
// current, closes with Enter as well.
#include <cstring>
#include <mutex>

#include "app/history.h"
#include "output/sheet_cells.h"
#include "platform/message_box.h"
#include "tests/app/desktop_session.h"

namespace {

std::atomic<bool> box_shown{false};  // an error box is shown on the server
std::atomic<int> boxes_seen{0};      // the boxes shown so far
std::mutex lock;
std::string history_newest;               // the newest line of the command history
std::atomic<int> cell_x{-1}, cell_y{-1};  // the radius of surface 1 in the surface sheet
std::atomic<bool> cell_current{false};

void watch(plat_hwnd, unsigned, std::uintptr_t, std::uint32_t)
{
    const plat_hwnd box = plat_message_box_window();
    const bool shown = box && display_x11_window_of(box) && plat_is_window_visible(box);
    if (shown && !box_shown) ++boxes_seen;
    box_shown = shown;
    if (plat_point p; cell_x < 0 && desktop::sheet_cell_point("22.730000", &p)) {
        cell_y = p.y;
        cell_x = p.x;
    }
    cell_current = current_cell.item_code != 0;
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
    } by_key[3];
    const KeySym keys[3] = {XK_Return, XK_Escape, XK_Return};
    bool in_cell = false;
    s.run(true, watch, [&](Window frame) {
        for (int k = 0; k < 3; ++k) {
            outcome& o = by_key[k];
            if (k == 2) {
                // the third box comes while a cell of the surface sheet is current
                s.server.type("lse\n");
                if (!test_x_server::wait_until([] { return cell_x >= 0; }, 20000)) return;
                s.server.click(frame, cell_x, cell_y);
                in_cell = test_x_server::wait_until([] { return cell_current.load(); }, 10000);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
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
    EXPECT_TRUE(in_cell) << "no cell of the sheet became current";
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k == 0 ? "Enter" : k == 1 ? "Escape" : "Enter with a sheet cell current");
        EXPECT_TRUE(by_key[k].shown) << "no error box came up";
        EXPECT_TRUE(by_key[k].titled) << "the server shows no window titled Error";
        EXPECT_TRUE(by_key[k].closed) << "the key did not close the box";
        EXPECT_TRUE(by_key[k].gone_from_server);
        EXPECT_TRUE(by_key[k].next_line_ran) << "the command line did not take the next line";
    }
}
