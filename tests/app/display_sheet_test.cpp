// The surface sheet on a private X server, edited as a user edits it: the Cooke triplet is
// opened at start, `lse` typed into the frame shows its surfaces, a click on the radius of
// surface 1 and a typed value change the lens, and afterwards every surface row of the sheet
// still shows its text on the server, not only the row of the edited cell (the refill after
// an edit erased the window and drew only the current cell's line).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/front_end.h"
#include "app/program_services.h"
#include "app/startup.h"
#include "app/window_framework.h"
#include "lens/surface_record.h"
#include "output/text_window.h"
#include "output/window_slots.h"
#include "platform/display_x11.h"
#include "tests/support/test_dir.h"
#include "tests/support/x_server.h"

namespace fs = std::filesystem;

namespace {

// The sheet's surface rows as the layer lays them out, found by the program's own loop.
struct sheet_view {
    std::atomic<bool> shown{false};           // lse filled the sheet with the triplet
    std::atomic<int> cell_x{-1}, cell_y{-1};  // radius of surface 1, in the frame's X window
    std::atomic<bool> edited{false};          // surface 1's radius is 30 in the lens
    std::atomic<int> rows_checked{0};
    std::atomic<int> rows_inked{0};
    std::atomic<bool> checked{false};
    std::atomic<bool> wheeled{false};    // the wheel was turned down over the sheet
    std::atomic<int> image_row_ink{-1};  // dark pixels of the IMS row once it shows
    std::string empty_rows;              // written before `checked` is set
    // The sheet's and the first text window's rectangles in the frame's client area, and that
    // area's width, when the sheet first shows the triplet.
    plat_rect sheet_rect{}, text_rect{};
    int client_width = 0;
};
sheet_view seen;

text_window_record& sheet() { return text_windows[3]; }

// The screen row of the sheet's line that holds `text`, and its column; false when no
// visible line holds it.
bool find_line(const char* text, int* row, int* column)
{
    const text_window_record& r = sheet();
    for (int n = 0; n < r.line_count; ++n) {
        const char* line = text_window_line(3, n);
        if (!line) break;
        if (const char* at = std::strstr(line, text)) {
            const int shown = n - ((r.top_line - r.ring_start + r.capacity) % r.capacity);
            if (shown < 0 || shown >= r.visible_rows) return false;
            *row = shown;
            *column = int(at - line);
            return true;
        }
    }
    return false;
}

// Where a point of the sheet's client area lies in the frame's X window.
plat_point in_frame(plat_hwnd area, int x, int y)
{
    plat_point at{x, y}, origin{0, 0};
    plat_client_to_screen(area, &at);
    plat_client_to_screen(frame_state.frame, &origin);
    return {at.x - origin.x, at.y - origin.y + display_x11_band_height(frame_state.frame)};
}

// A slot's outer window in the coordinates of the area that holds the child windows.
plat_rect rect_in_client(int slot)
{
    const window_slot& s = window_slots[slot];
    plat_rect r{};
    plat_get_window_rect(s.outer_window ? s.outer_window : s.window, &r);
    plat_point a{r.left, r.top}, b{r.right, r.bottom};
    plat_screen_to_client(frame_state.mdi_client, &a);
    plat_screen_to_client(frame_state.mdi_client, &b);
    return {a.x, a.y, b.x, b.y};
}

// The dark pixels of one shown row of the sheet, read back from the server; 0 when the read-back
// fails.
int ink_of_row(plat_hwnd area, int row)
{
    display_x11_sync();
    const text_window_record& r = sheet();
    plat_rect client{};
    plat_get_client_rect(area, &client);
    const plat_point at = in_frame(area, 0, 0);
    plat_raster shown;
    if (!display_x11_read_back(frame_state.frame, at.x, at.y, client.width(), client.height(),
                               &shown))
        return 0;
    const int top = r.top_margin + row * r.line_height;
    int dark = 0;
    for (int y = top; y < top + r.char_height && y < shown.height; ++y)
        for (int x = 0; x < shown.width; ++x) {
            const std::uint8_t* p = shown.rgb.data() + (std::size_t(y) * shown.width + x) * 3;
            dark += p[0] < 64 && p[1] < 64 && p[2] < 64;
        }
    return dark;
}

// Reads the sheet's rows back from the server: each surface row (OBJ, 1 to 6, IMS) that the
// sheet shows must have dark pixels in its text band.
void check_rows(plat_hwnd area)
{
    display_x11_sync();
    const text_window_record& r = sheet();
    plat_rect client{};
    plat_get_client_rect(area, &client);
    const plat_point at = in_frame(area, 0, 0);
    plat_raster shown;
    if (!display_x11_read_back(frame_state.frame, at.x, at.y, client.width(), client.height(),
                               &shown))
        return;
    int first = -1, column = 0;
    if (!find_line("OBJ", &first, &column)) return;
    int inked = 0, checked = 0;
    for (int k = 0; k < 8; ++k) {
        const int top = r.top_margin + (first + k) * r.line_height;
        if (top + r.char_height > shown.height) break;  // scrolled below the sheet's bottom
        int dark = 0;
        for (int y = top; y < top + r.char_height && y < shown.height; ++y)
            for (int x = 0; x < shown.width; ++x) {
                const std::uint8_t* p = shown.rgb.data() + (std::size_t(y) * shown.width + x) * 3;
                dark += p[0] < 64 && p[1] < 64 && p[2] < 64;
            }
        ++checked;
        if (dark > 20) ++inked;
        else seen.empty_rows += " " + std::to_string(k);
    }
    seen.rows_checked = checked;
    seen.rows_inked = inked;
    seen.checked = true;
}

void watch(plat_hwnd, unsigned, std::uintptr_t, std::uint32_t)
{
    if (!frame_state.frame || seen.image_row_ink >= 0) return;
    const plat_hwnd area = window_slots[SLOT_SHEET].client_area;
    if (!area || !plat_is_window_visible(area)) return;
    int row = 0, column = 0;
    if (seen.checked) {
        // The rows below the sheet's bottom come into view with the wheel, drawn.
        if (seen.wheeled && find_line("IMS", &row, &column))
            seen.image_row_ink = ink_of_row(area, row);
        return;
    }
    if (!seen.shown && find_line("22.730000", &row, &column)) {
        const text_window_record& r = sheet();
        const plat_point p = in_frame(area, r.left_margin + (column + 4) * r.char_width,
                                      r.top_margin + row * r.line_height + r.char_height / 2);
        seen.cell_x = p.x;
        seen.cell_y = p.y;
        seen.sheet_rect = rect_in_client(SLOT_SHEET);
        seen.text_rect = rect_in_client(SLOT_TEXT_1);
        plat_rect client{};
        plat_get_client_rect(frame_state.mdi_client, &client);
        seen.client_width = client.width();
        seen.shown = true;
    }
    if (seen.shown && !seen.edited && surfaces[1].cv > 0.03 && surfaces[1].cv < 0.04)
        seen.edited = true;
    if (seen.edited && find_line("30.000000", &row, &column)) check_rows(area);
}

}  // namespace

TEST(DisplaySheet, AnEditedCellLeavesEverySurfaceRowDrawn)
{
    test_x_server server;
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << why;
    char tmpl[] = "/tmp/vk_display_sheet_XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    const fs::path data = dir / "data";
    fs::create_directories(data / "bin" / "glc");
    std::ofstream(data / "bin" / "glc" / "private.glc") << "1 0 Private\n";
    const fs::path lens = dir / "triplet.len";
    fs::copy_file(fs::path(VK_SOURCE_DIR) / "data" / "len" / "cooke_triplet.len", lens);
    setenv("DISPLAY", server.name().c_str(), 1);
    setenv("VKDATA", data.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);

    char name[] = "veskapp";
    std::string lens_arg = lens.string();
    char* argv[] = {name, lens_arg.data(), nullptr};
    ASSERT_TRUE(front_end_install(false));
    program_services_install();
    plat_set_timer(0, 0, 40, watch);

    std::string trouble;
    std::atomic<bool> ended{false};
    std::thread user([&] {
        const Window frame = server.wait_window("VESK", 20000);
        if (!frame) {
            trouble = "no frame window";
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(3));  // the splash closes on its timer
        server.focus(frame);
        server.type("lse\n");
        if (!test_x_server::wait_until([] { return seen.shown.load(); }, 20000)) {
            trouble = "the sheet did not show the triplet";
        } else {
            server.click(frame, seen.cell_x, seen.cell_y);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            server.type("30\n");
            if (!test_x_server::wait_until([] { return seen.checked.load(); }, 20000)) {
                trouble = seen.edited ? "the sheet was not read back" : "the radius was not taken";
            } else {
                for (int k = 0; k < 5; ++k) {
                    server.click(frame, seen.cell_x, seen.cell_y, 5);
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                seen.wheeled = true;
                if (!test_x_server::wait_until([] { return seen.image_row_ink.load() >= 0; },
                                               20000))
                    trouble = "the image surface's row did not come into view";
            }
        }
        // the lens differs from its file: the question at the exit takes its default (save
        // the changes) from Enter, pressed until the program has ended
        server.close_button(frame);
        for (int k = 0; k < 40 && !ended; ++k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            if (!ended) server.key(XK_Return);
        }
    });
    win_main(2, argv, PLAT_SW_SHOWNORMAL);
    ended = true;
    user.join();
    front_end_close();

    EXPECT_EQ(trouble, "");
    // The sheet is placed inside the frame and opens with every row of the triplet (the image
    // surface + 5 lines); the text window moved below it, which it must not hide.
    const plat_rect& sr = seen.sheet_rect;
    const plat_rect& tr = seen.text_rect;
    EXPECT_LE(sr.bottom, tr.top) << "sheet " << sr.top << ".." << sr.bottom << ", text window "
                                 << tr.top << ".." << tr.bottom;
    EXPECT_GE(sr.left, 0);
    EXPECT_LE(sr.right, seen.client_width);
    EXPECT_EQ(seen.rows_checked, 8);  // OBJ, 1 to 6 and IMS
    EXPECT_EQ(seen.rows_inked, seen.rows_checked) << "rows without ink:" << seen.empty_rows;
    EXPECT_GT(seen.image_row_ink, 20);
    // Enter on the exit question saved the edit into the lens's file
    const std::string saved = file_text(lens);
    EXPECT_NE(saved.find("RD   30.0\r\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("RD   22.73"), std::string::npos) << saved;
    fs::remove_all(dir);
}
