// A 640 x 400 graphic window 1 on white with pen 1 black and pen 2 red, the stroke font and
// the message table loaded, and the reports collected.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/graphic_windows.h"
#include "output/graphics_context.h"
#include "output/print_settings.h"
#include "output/window_slots.h"
#include "platform/gdi.h"
#include "platform/window.h"
#include "runtime/flags.h"
#include "runtime/message_table.h"
#include "runtime/messages.h"
#include "runtime/stroke_font.h"
#include "runtime/table_files.h"

// Red is in the lowest byte and blue in the third, so 0x0000FF is red.
inline constexpr plat_colour WHITE = 0xFFFFFF, BLACK = 0x000000, RED = 0x0000FF;

// This is a global because the sink that fills it is a lambda without captures. SetUp empties it,
// so a test sees the reports made since its own start.
inline std::vector<std::string> reports;

// The graphics state is global, so SetUp rebuilds it for each test. A test may also call TearDown
// and SetUp itself to begin again on a blank window, as the comparisons of two drawings do.
class GraphicsWindow : public ::testing::Test {
protected:
    plat_hwnd w = 0;
    void SetUp() override
    {
        plat_window_reset();
        window_slots_reset();
        graphics_reset_all();
        printers_reset();
        std::fill(std::begin(flag_bits), std::end(flag_bits), 0);
        root_directory = VK_ROOT_DIR;
        table_choice_flags = 1;
        ASSERT_EQ(msg_open(), 0);
        // The font is kept from one test to the next and loaded by the first that needs it.
        if (!stroke_font.loaded) {
            ASSERT_EQ(load_stroke_font(), 0);
        }
        reports.clear();
        report_error_sink = [](int, const char* text) { reports.push_back(text); };
        plat_wndclass c;
        c.proc = plat_def_window_proc;
        c.style = PLAT_CS_OWNDC;
        c.class_name = "GraphicArea";
        plat_register_class(c);
        w = plat_create_window(0, "GraphicArea", "", PLAT_WS_POPUP | PLAT_WS_VISIBLE, 0, 0, 640,
                               400, 0, 0, 0, nullptr);
        // The slot must know its window before the context for slot 7 is created below; that
        // context is then selected as graphic window 1.
        window_slots[7].client_area = w;
        plat_colour colours[256];
        // Pens without a colour of their own are black, so a test using pen 3 or 5 still draws ink
        // that the black count sees. Entry 0 is the background.
        for (auto& col : colours) col = BLACK;
        colours[0] = WHITE;
        colours[2] = RED;
        graphics_set_pen_colours(colours, 256, 8);
        ASSERT_EQ(gr_context_create(7, 640, 400), 0);
        gr_select_window(1);
        gr_begin(1);
    }
    void TearDown() override
    {
        // The default sink is put back so that later reports do not go on into `reports`.
        report_error_sink = message_show_default;
        graphics_reset_all();
    }
    const plat_raster& raster() const { return *plat_window_raster(w); }
    int count(plat_colour c) const
    {
        int n = 0;
        const plat_raster& r = raster();
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x) n += r.pixel(x, y) == c;
        return n;
    }
    // Ink bounding box (non-white pixels): x0, y0, x1, y1; all -1 when blank.
    std::vector<int> ink_box() const
    {
        const plat_raster& r = raster();
        // The minima start past the raster and the maxima at -1, so x1 stays negative exactly when
        // no ink is found.
        int x0 = r.width, y0 = r.height, x1 = -1, y1 = -1;
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x)
                if (r.pixel(x, y) != WHITE) {
                    x0 = std::min(x0, x), y0 = std::min(y0, y);
                    x1 = std::max(x1, x), y1 = std::max(y1, y);
                }
        if (x1 < 0) return {-1, -1, -1, -1};
        return {x0, y0, x1, y1};
    }
    // A copy of the list up to and including its terminating zero, hence the + 1; it stays
    // unchanged while a test draws on. A list with no storage yet gives the same {0} as an empty
    // picture.
    std::vector<std::uint16_t> words() const
    {
        const graphic_context& c = *graphics.current;
        if (c.list.empty()) return {0};
        return std::vector<std::uint16_t>(c.list.begin(),
                                          c.list.begin() + std::ptrdiff_t(c.list_write + 1));
    }
};
