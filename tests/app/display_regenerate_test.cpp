// Graphic windows follow the lens on a private X server: graphic window 1 shows the Cooke
// triplet's ray intercepts; after a radius changes, gr_regenerate, gr_regenerate_all, a left
// double click in the window and the popup's "Run the window's command" and "Repeat the
// window's command" each draw the picture that typing the window command afresh draws, pixel
// for pixel as the server shows them, and not the picture of the lens before.
#include <mutex>

#include "app/history.h"
#include "output/graphics_context.h"
#include "output/window_slots.h"
#include "platform/popup_menu.h"
#include "runtime/lists.h"
#include "tests/app/desktop_session.h"

namespace {

struct seen_window {
    bool shown = false;
    plat_point centre{};        // of window 1's drawing area, in the frame's X window
    plat_point caption{};       // of its caption
    std::size_t list_hash = 0;  // of its display list: changes with each new picture
    plat_raster picture;        // the drawing area as the server shows it
    int picture_request = 0, picture_read = 0;
    unsigned long menu_xid = 0;            // the popup menu's X window, while one is shown
    plat_point run_item{}, repeat_item{};  // its two items, in the menu's X window
};
std::mutex lock;
seen_window seen;
std::string newest_line;  // the newest line of the command history

// The popup's items that run and repeat the window's command, where it shows them.
void find_items()
{
    const plat_hwnd menu = plat_popup_menu_window();
    if (!menu || !display_x11_window_of(menu)) {
        seen.menu_xid = 0;
        return;
    }
    plat_rect outer{};
    plat_get_window_rect(menu, &outer);
    plat_point client{0, 0};
    plat_client_to_screen(menu, &client);
    bool run = false, repeat = false;
    for (int k = 0; k < current_list_count && k < int(list_item_names.size()); ++k) {
        const char* name = list_item_names[size_t(k)];
        plat_rect item{};
        if (!name || !plat_popup_menu_item_rect(unsigned(k + 1), &item)) continue;
        const plat_point at{client.x - outer.left + (item.left + item.right) / 2,
                            client.y - outer.top + (item.top + item.bottom) / 2};
        if (std::string(name).rfind("{run}", 0) == 0) seen.run_item = at, run = true;
        if (std::string(name).rfind("{rpt}", 0) == 0) seen.repeat_item = at, repeat = true;
    }
    seen.menu_xid = run && repeat ? display_x11_window_of(menu) : 0;
}

void watch(plat_hwnd, unsigned, std::uintptr_t, std::uint32_t)
{
    if (!frame_state.frame) return;
    const std::lock_guard<std::mutex> hold(lock);
    const char* e = history_entry(0);
    newest_line = e ? e : "";
    find_items();
    const window_slot& s = window_slots[SLOT_GRAPHIC_FIRST];
    seen.shown = s.window && plat_is_window_visible(s.window) && s.client_area;
    if (!seen.shown) return;
    plat_rect client{};
    plat_get_client_rect(s.client_area, &client);
    seen.centre = desktop::in_frame(s.client_area, client.width() / 2, client.height() / 2);
    plat_rect outer{};
    plat_get_window_rect(s.window, &outer);
    seen.caption = desktop::outer_in_frame(s.window, outer.width() / 2,
                                           4 + plat_get_system_metric(PLAT_SM_CYCAPTION) / 2);
    const graphic_context& c = graphics.contexts[1];
    std::size_t h = c.list_write;
    for (std::size_t i = 0; i < std::min(c.list_write, c.list.size()); ++i)
        h = h * 1000003u ^ c.list[i];
    seen.list_hash = h;
    if (seen.picture_request > seen.picture_read) {
        display_x11_sync();
        const plat_point at = desktop::in_frame(s.client_area, 0, 0);
        seen.picture = plat_raster{};
        display_x11_read_back(frame_state.frame, at.x, at.y, client.width(), client.height(),
                              &seen.picture);
        seen.picture_read = seen.picture_request;
    }
}

seen_window now()
{
    const std::lock_guard<std::mutex> hold(lock);
    return seen;
}

std::string newest()
{
    const std::lock_guard<std::mutex> hold(lock);
    return newest_line;
}

// The picture as the server shows it, once the program has had time to paint it, with the
// window in front (a click on its caption) so that no other window hides a part of it.
plat_raster picture(test_x_server& server, Window frame)
{
    const plat_point caption = now().caption;
    server.click(frame, caption.x, caption.y);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    int n = 0;
    {
        const std::lock_guard<std::mutex> hold(lock);
        n = ++seen.picture_request;
    }
    test_x_server::wait_until([n] { return now().picture_read >= n; }, 10000);
    return now().picture;
}

int differing(const plat_raster& a, const plat_raster& b)
{
    if (a.width != b.width || a.height != b.height || a.width == 0) return -1;
    int n = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

}  // namespace

TEST(DisplayRegenerate, EveryWayOfDrawingAWindowAgainShowsTheLensAsItIsNow)
{
    desktop::session s;
    std::string why;
    if (!s.prepare(&why)) GTEST_SKIP() << why;
    const char* const command = "ray_analysis_window 2 0 2 4";
    struct outcome {
        const char* way;
        int from_fresh = -1;   // pixels in which the window drawn again differs from afresh
        int from_before = -1;  // and in which the fresh picture differs from the lens before
    };
    std::vector<outcome> outcomes;
    std::vector<std::string> found;
    s.run(true, watch, [&](Window frame) {
        // a line typed and run to its end: a line of its own typed after it has run
        int marks = 0;
        auto line = [&](const std::string& text) {
            const std::string mark = "print(" + std::to_string(++marks) + ")";
            s.server.type(text + "\n" + mark + "\n");
            if (!test_x_server::wait_until([&] { return newest() == mark; }, 20000))
                found.push_back("the line " + text + " did not run");
        };
        line(command);
        if (!test_x_server::wait_until([] { return now().shown; }, 20000)) {
            found.push_back("graphic window 1 did not open");
            return;
        }
        enum class by { line, double_click, popup_run, popup_repeat };
        const struct {
            const char* way;
            by kind;
            const char* radius;
        } ways[] = {{"gr_regenerate 1", by::line, "25"},
                    {"gr_regenerate_all", by::line, "30"},
                    {"a double click", by::double_click, "21"},
                    {"the popup's run", by::popup_run, "27"},
                    {"the popup's repeat", by::popup_repeat, "23"}};
        for (const auto& w : ways) {
            outcome o{w.way};
            const plat_raster before = picture(s.server, frame);
            line(std::string("rd_s 1 ") + w.radius);
            const std::size_t old = now().list_hash;
            const plat_point centre = now().centre;
            if (w.kind == by::line) {
                line(w.way);
            } else if (w.kind == by::double_click) {
                s.server.click(frame, centre.x, centre.y);
                std::this_thread::sleep_for(std::chrono::milliseconds(60));
                s.server.click(frame, centre.x, centre.y);
            } else {
                s.server.click(frame, centre.x, centre.y, 3);
                if (!test_x_server::wait_until([] { return now().menu_xid != 0; }, 10000)) {
                    found.push_back(std::string("no popup for ") + w.way);
                    continue;
                }
                const seen_window m = now();
                const plat_point item = w.kind == by::popup_run ? m.run_item : m.repeat_item;
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                s.server.click(Window(m.menu_xid), item.x, item.y);
            }
            if (!test_x_server::wait_until([&] { return now().list_hash != old; }, 20000))
                found.push_back(std::string("nothing was drawn by ") + w.way);
            const plat_raster again = picture(s.server, frame);
            s.server.focus(frame);
            line(command);
            const plat_raster afresh = picture(s.server, frame);
            o.from_fresh = differing(again, afresh);
            o.from_before = differing(before, afresh);
            outcomes.push_back(o);
        }
    });
    EXPECT_EQ(s.trouble, "");
    for (const std::string& f : found) ADD_FAILURE() << f;
    ASSERT_EQ(outcomes.size(), 5u);
    for (const outcome& o : outcomes) {
        EXPECT_EQ(o.from_fresh, 0) << o.way;
        EXPECT_GT(o.from_before, 200) << o.way;
    }
}
