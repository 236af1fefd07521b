// The surface sheet on a private X server with a cell current while commands are typed: the
// triplet's sheet is opened, the radius of surface 1 clicked and a command typed, the
// thickness of surface 2 clicked and another command typed, and the Down key pressed past the
// image surface. After each, the sheet's pixels on the server equal a fresh drawing of the
// sheet (every line painted again from its values): no cell shows a command line, no row is
// painted twice. The sheet's prompt names the surface a typed line acts on while it is open
// and goes when it closes.
#include <cstdio>
#include <cstring>
#include <mutex>

#include "app/command_line.h"
#include "app/history.h"
#include "output/sheet_cells.h"
#include "output/text_window.h"
#include "runtime/messages.h"
#include "messages/lens_sheet.h"
#include "tests/app/desktop_session.h"

namespace {

text_window_record& sheet() { return text_windows[3]; }

// The screen row and column of the first visible sheet line that holds `text` (after the
// first occurrence of `after` when given); false when none does.
bool find_line(const char* text, int* row, int* column, const char* after = nullptr)
{
    const text_window_record& r = sheet();
    for (int n = 0; n < r.line_count; ++n) {
        const char* line = text_window_line(3, n);
        if (!line) break;
        const char* from = line;
        if (after) {
            const char* a = std::strstr(line, after);
            if (!a) continue;
            from = a + std::strlen(after);
        }
        if (const char* at = std::strstr(from, text)) {
            const int shown = n - ((r.top_line - r.ring_start + r.capacity) % r.capacity);
            if (shown < 0 || shown >= r.visible_rows) return false;
            *row = shown;
            *column = int(at - line);
            return true;
        }
    }
    return false;
}

// The sheet area's pixels as the server holds them.
plat_raster sheet_pixels()
{
    plat_raster shown;
    const plat_hwnd area = window_slots[SLOT_SHEET].client_area;
    display_x11_sync();
    plat_rect client{};
    plat_get_client_rect(area, &client);
    const plat_point at = desktop::in_frame(area, 0, 0);
    display_x11_read_back(frame_state.frame, at.x, at.y, client.width(), client.height(), &shown);
    return shown;
}

// Whether the sheet as shown equals the sheet drawn again from its lines; the rows that
// differ are listed.
std::string differs_from_fresh_drawing()
{
    const plat_raster before = sheet_pixels();
    const plat_hwnd area = window_slots[SLOT_SHEET].client_area;
    plat_invalidate_rect(area, nullptr, true);
    plat_update_window(area);
    const plat_raster after = sheet_pixels();
    if (before.width != after.width || before.height != after.height || before.width == 0)
        return "the sheet could not be read back";
    std::string rows;
    const text_window_record& r = sheet();
    const std::size_t row_bytes = std::size_t(before.width) * 3;
    int last = -1;
    for (int y = 0; y < before.height; ++y) {
        if (std::memcmp(before.rgb.data() + row_bytes * y, after.rgb.data() + row_bytes * y,
                        row_bytes) == 0)
            continue;
        const int line = r.line_height > 0 ? (y - r.top_margin) / r.line_height : y;
        if (line != last) rows += " " + std::to_string(line);
        last = line;
    }
    return rows.empty() ? std::string() : "sheet rows drawn otherwise than their values:" + rows;
}

struct step {
    const char* anchor;  // text of the row
    const char* cell;    // the cell's text in it, after the anchor
};

// Written by the watch (the program's thread), read by the user's thread.
std::mutex lock;
std::atomic<int> wanted{-1};  // the step whose cell is to be found
std::atomic<int> cell_x{-1}, cell_y{-1};
std::atomic<bool> cell_current{false};
std::atomic<int> cell_line{-1};  // the sheet line of the current cell
std::atomic<int> compare_request{0}, compared{0};
std::string comparison[4];
std::string prompt_open, prompt_closed;
std::atomic<bool> prompt_read{false}, sheet_closed{false};

const step steps[] = {{"22.730000", nullptr}, {"-167.460000", "5.000000"}, {"171.730000", nullptr}};

std::string label_text()
{
    const plat_hwnd label = window_slots[SLOT_FRAME].prompt_label;
    return label ? plat_get_window_text(label) : std::string();
}

void watch(plat_hwnd, unsigned, std::uintptr_t, std::uint32_t)
{
    if (!frame_state.frame) return;
    const plat_hwnd area = window_slots[SLOT_SHEET].client_area;
    const bool open = area && plat_is_window_visible(area) && sheet().line_count > 0;
    if (const int k = wanted; k >= 0 && open && cell_x < 0) {
        int row = 0, column = 0;
        const step& s = steps[k];
        if (find_line(s.cell ? s.cell : s.anchor, &row, &column, s.cell ? s.anchor : nullptr)) {
            const text_window_record& r = sheet();
            const plat_point p =
                desktop::in_frame(area, r.left_margin + (column + 3) * r.char_width,
                                  r.top_margin + row * r.line_height + r.char_height / 2);
            cell_y = p.y;
            cell_x = p.x;
        }
    }
    cell_current = current_cell.item_code != 0;
    cell_line = current_cell.item_code ? current_cell.cell_line : -1;
    if (const int n = compare_request; n > compared && open && !pending_line) {
        const std::string d = differs_from_fresh_drawing();
        const std::lock_guard<std::mutex> hold(lock);
        comparison[n - 1] = d;
        compared = n;
        if (n == 1) {
            prompt_open = label_text();
            prompt_read = true;
        }
    }
    if (prompt_read && !open && !sheet_closed) {
        const std::lock_guard<std::mutex> hold(lock);
        prompt_closed = label_text();
        sheet_closed = true;
    }
}

bool history_newest_is(const char* text)
{
    const char* e = history_entry(0);
    return e && std::strncmp(e, text, std::strlen(text)) == 0;
}

}  // namespace

TEST(DisplayCells, ACellShowsItsValueNeverATypedCommandAndEveryRowIsDrawnOnce)
{
    desktop::session s;
    std::string why;
    if (!s.prepare(&why)) GTEST_SKIP() << why;
    std::string found;
    s.run(true, watch, [&](Window frame) {
        s.server.type("lse\n");
        for (int k = 0; k < 2; ++k) {
            cell_x = -1;
            wanted = k;
            if (!test_x_server::wait_until([] { return cell_x >= 0; }, 20000)) {
                found += " the cell of step " + std::to_string(k) + " was not found;";
                return;
            }
            s.server.click(frame, cell_x, cell_y);
            if (!test_x_server::wait_until([] { return cell_current.load(); }, 10000))
                found += " no cell became current;";
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const char* command = k == 0 ? "first_order 0 1 1 0" : "list_radii";
            s.server.type(std::string(command) + "\n");
            test_x_server::wait_until([&] { return history_newest_is(command); }, 20000);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            compare_request = k + 1;
            test_x_server::wait_until([&] { return compared >= k + 1; }, 20000);
        }
        // the radius of surface 5, then Down past the image surface, the cell moving row by row
        cell_x = -1;
        wanted = 2;
        if (!test_x_server::wait_until([] { return cell_x >= 0; }, 20000)) {
            found += " the radius of surface 5 was not found;";
            return;
        }
        s.server.click(frame, cell_x, cell_y);
        const int clicked_line = cell_line;
        test_x_server::wait_until([&] { return cell_line >= 0 && cell_line != clicked_line; },
                                  10000);
        const int from = cell_line;
        for (int k = 0; k < 12; ++k) {
            const int before = cell_line;
            s.server.key(XK_Down);
            test_x_server::wait_until([&] { return cell_line != before; }, 1000);
        }
        if (cell_line <= from) found += " Down did not move the cell;";
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        compare_request = 3;
        test_x_server::wait_until([] { return compared >= 3; }, 20000);
        // Esc ends the cell, Esc again closes the sheet
        for (int k = 0; k < 3 && !sheet_closed; ++k) {
            s.server.key(XK_Escape);
            test_x_server::wait_until([] { return sheet_closed.load(); }, 3000);
        }
    });
    EXPECT_EQ(s.trouble, "");
    EXPECT_EQ(found, "");
    EXPECT_EQ(compared, 3);
    const std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(comparison[0], "") << "after a command typed over the radius of surface 1";
    EXPECT_EQ(comparison[1], "") << "after a command typed over the thickness of surface 2";
    EXPECT_EQ(comparison[2], "") << "after Down past the image surface";
    // after a line typed over the radius of surface 1 the prompt names surface 1, the one the
    // next typed line acts on
    const char* format = message_text(msg_surface_data_command_for_surface);
    ASSERT_NE(format, nullptr);
    char prompt[256];
    std::snprintf(prompt, sizeof prompt, format, 1);
    EXPECT_EQ(prompt_open, prompt);
    EXPECT_TRUE(sheet_closed);
    EXPECT_NE(prompt_closed, prompt);
    EXPECT_NE(prompt_closed, prompt_open);
}
