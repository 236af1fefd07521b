// The whole program in this process on a private X server, for the tests that drive it as a
// user at a desktop would: a data folder of its own, the Cooke triplet opened at start (or no
// lens), the program's loop on the test's thread and the user on a thread of its own. What
// the program's loop sees is read by a timer inside it (the watch), which the test gives.
// The test program lives in a folder whose bin and public folders lead to the built tables.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "app/front_end.h"
#include "app/program_services.h"
#include "app/startup.h"
#include "app/window_framework.h"
#include "output/text_window.h"
#include "output/window_slots.h"
#include "platform/display_x11.h"
#include "platform/window.h"
#include "tests/support/test_dir.h"
#include "tests/support/x_server.h"

namespace desktop {

namespace fs = std::filesystem;

// A point of a layer window's client area in the frame's X window (below its menu band).
inline plat_point in_frame(plat_hwnd hwnd, int x, int y)
{
    plat_point at{x, y}, origin{0, 0};
    plat_client_to_screen(hwnd, &at);
    plat_client_to_screen(frame_state.frame, &origin);
    return {at.x - origin.x, at.y - origin.y + display_x11_band_height(frame_state.frame)};
}

// A point of a layer window's outer rectangle (x, y from its top left corner) in the frame's
// X window.
inline plat_point outer_in_frame(plat_hwnd hwnd, int x, int y)
{
    plat_rect r{};
    plat_get_window_rect(hwnd, &r);
    plat_point origin{0, 0};
    plat_client_to_screen(frame_state.frame, &origin);
    return {r.left + x - origin.x,
            r.top + y - origin.y + display_x11_band_height(frame_state.frame)};
}

// A slot's outer window in the coordinates of the MDI client's client area.
inline plat_rect rect_in_client(int slot)
{
    const window_slot& s = window_slots[slot];
    plat_rect r{};
    plat_get_window_rect(s.outer_window ? s.outer_window : s.window, &r);
    plat_point a{r.left, r.top}, b{r.right, r.bottom};
    plat_screen_to_client(frame_state.mdi_client, &a);
    plat_screen_to_client(frame_state.mdi_client, &b);
    return {a.x, a.y, b.x, b.y};
}

// The point of the frame's X window over the sheet's cell that shows `text` on a visible
// line (a few characters into it); false when no visible line of the sheet holds it.
inline bool sheet_cell_point(const char* text, plat_point* point)
{
    const plat_hwnd area = window_slots[SLOT_SHEET].client_area;
    const text_window_record& r = text_windows[SLOT_SHEET];
    if (!area || !plat_is_window_visible(area) || r.capacity <= 0) return false;
    const int top = (r.top_line - r.ring_start + r.capacity) % r.capacity;
    for (int n = top; n < r.line_count && n < top + r.visible_rows; ++n) {
        const char* line = text_window_line(SLOT_SHEET, n);
        const char* at = line ? std::strstr(line, text) : nullptr;
        if (!at) continue;
        *point = in_frame(area, r.left_margin + (int(at - line) + 3) * r.char_width,
                          r.top_margin + (n - top) * r.line_height + r.char_height / 2);
        return true;
    }
    return false;
}

class session {
public:
    fs::path dir, data, lens;
    test_x_server server;
    std::string trouble;  // what the user found wrong (empty: nothing)
    int exit_code = -1;

    // Starts the server and makes the data folder; false (and the reason) when there is no
    // server.
    bool prepare(std::string* why)
    {
        if (!server.start(why)) return false;
        dir = make_temp_dir("vk_desktop");
        data = dir / "data";
        fs::create_directories(data / "bin" / "glc");
        std::ofstream(data / "bin" / "glc" / "private.glc") << "1 0 Private\n";
        lens = dir / "triplet.len";
        fs::copy_file(fs::path(VK_SOURCE_DIR) / "data" / "len" / "cooke_triplet.len", lens);
        return true;
    }

    ~session()
    {
        if (!dir.empty()) fs::remove_all(dir);
    }

    // Runs the program (with the triplet when with_lens) until it ends; the user thread gets
    // the frame's X window once the splash has closed and the frame is shown. The watch runs
    // every 40 ms inside the program's loops.
    void run(bool with_lens, plat_timerproc watch, const std::function<void(Window)>& user)
    {
        setenv("DISPLAY", server.name().c_str(), 1);
        setenv("VKDATA", data.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        fs::create_directories(dir / "run");
        setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
        if (chdir(dir.c_str()) != 0) {
            trouble = "no test folder";
            return;
        }
        char name[] = "veskapp";
        std::string lens_arg = lens.string();
        char* argv[] = {name, with_lens ? lens_arg.data() : nullptr, nullptr};
        if (!front_end_install(false)) {
            trouble = "the display front end did not install";
            return;
        }
        program_services_install();
        splash_seen_closed = false;
        plat_set_timer(0, 0, 40, splash_watch);
        if (watch) plat_set_timer(0, 0, 40, watch);
        std::atomic<bool> ended{false};
        std::thread person([&] {
            const Window frame = server.wait_window("VESK", 20000);
            if (!frame) {
                trouble = "no frame window";
                return;
            }
            if (!test_x_server::wait_until([] { return splash_seen_closed.load(); }, 15000))
                trouble = "the splash stayed";
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            server.focus(frame);
            user(frame);
            // the end: the close button; a question at the exit takes its default from Enter
            server.close_button(frame);
            for (int k = 0; k < 40 && !ended; ++k) {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                if (!ended) server.key(XK_Return);
            }
        });
        exit_code = win_main(with_lens ? 2 : 1, argv, PLAT_SW_SHOWNORMAL);
        ended = true;
        person.join();
        front_end_close();
    }

private:
    static inline std::atomic<bool> splash_seen_closed{false};
    static void splash_watch(plat_hwnd, unsigned, std::uintptr_t, std::uint32_t)
    {
        if (frame_state.frame && !frame_state.splash) splash_seen_closed = true;
    }
};

}  // namespace desktop
