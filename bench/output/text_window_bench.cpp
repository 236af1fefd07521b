// Storing lines into a full text window (each line scrolls the view by a blit and paints one
// row), a full repaint of the view, and storing lines in page mode (nothing painted).
#include <benchmark/benchmark.h>

#include "bench/rates.h"

#include <cstdio>

#include "output/text_window.h"
#include "output/window_slots.h"
#include "platform/gdi.h"
#include "platform/window.h"
#include "runtime/definitions.h"
#include "runtime/text_output.h"

namespace {

// Resets the window state and builds a new area on every call, so no benchmark, nor a repeated
// trial of one, starts with lines left by another.
plat_hwnd make_text_area(int width, int height)
{
    plat_window_reset();
    window_slots_reset();
    text_windows_reset_all();
    runtime_ready = 1;
    active_text_window = 1;
    plat_wndclass c;
    c.style = PLAT_CS_OWNDC;
    c.proc = plat_def_window_proc;
    // The window class convention: a system colour index plus one, which keeps 0 free to mean no
    // brush.
    c.background = PLAT_COLOR_WINDOW + 1;
    c.class_name = "Bench_area";
    plat_register_class(c);
    const plat_hwnd w =
        plat_create_window(0, "Bench_area", "", PLAT_WS_POPUP | PLAT_WS_VISIBLE | PLAT_WS_VSCROLL,
                           0, 0, width, height, 0, 0, 0, nullptr);
    const plat_hdc dc = plat_get_dc(w);
    const plat_hgdiobj font = plat_get_stock_object(PLAT_ANSI_FIXED_FONT);
    // The metrics describe the font selected in the context, so the selection has to come before
    // they are read.
    plat_select_object(dc, font);
    plat_textmetric tm;
    plat_get_text_metrics(dc, &tm);
    text_window_init(w, 1, text_font_info{font, tm.ascent, tm.ave_char_width, tm.height}, 1999, 40,
                     0);
    text_window_resized(1, 0, 0);
    return w;
}

void BM_AddLineScrolling(benchmark::State& state)
{
    make_text_area(1000, 700);
    char line[96];
    long n = 0;
    for (auto _ : state) {
        // The running number makes each row differ. The text takes 62 characters up to n = 999999,
        // and even a 19-digit number leaves room in the 96. The formatting is part of the timed
        // work.
        std::snprintf(line, sizeof line,
                      "%6ld  1.234567e+00  2.345678e+01  3.456789e+02  surface data", n++);
        text_window_add_line(1, 0, line, nullptr);
    }
    state.SetItemsProcessed(state.iterations());
    label_rates(state, false);
}
BENCHMARK(BM_AddLineScrolling);

void BM_AddLinePageMode(benchmark::State& state)
{
    make_text_area(1000, 700);
    text_page_mode = 1;
    for (auto _ : state) {
        // Worked out anew before each line: 1 once the page has no lines left, otherwise 0, so the
        // request for a new page does not carry over to the lines after it.
        new_page_pending = (text_windows[1].page_lines_left <= 0) ? 1 : 0;
        text_window_add_line(1, 0, "a line of a page of output", nullptr);
    }
    // The mode is global; left on, it would also govern the lines stored by the repaint benchmark
    // that follows.
    text_page_mode = 0;
    state.SetItemsProcessed(state.iterations());
    label_rates(state, false);
}
BENCHMARK(BM_AddLinePageMode);

void BM_FullRepaint(benchmark::State& state)
{
    const plat_hwnd w = make_text_area(1000, 700);
    // At 700 pixels of height, 100 lines fill the view if a row is at least 7 pixels high.
    for (int i = 0; i < 100; ++i)
        text_window_add_line(1, 0, "Line of the listing with some numbers 1.000000 2.000000",
                             nullptr);
    for (auto _ : state) {
        // Marks the whole area for painting in each iteration, since a paint normally uses up the
        // region marked before it.
        plat_invalidate_rect(w, nullptr, true);
        text_window_paint(1, 0, 0, w);
    }
}
BENCHMARK(BM_FullRepaint);

}  // namespace
