// A full repaint of a 1000 x 700 frame (a filled client area with 40 lines of text and two
// child windows) in memory, and the same repaint reaching the X server: through shared memory
// and through plain image requests. Every repaint changes every pixel, so the whole frame is
// copied each time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "platform/display_x11.h"
#include "platform/gdi.h"
#include "platform/window.h"
#include "tests/support/x_server.h"

namespace {

// Times full repaints of a small window tree, either composed in memory or pushed to a test X
// server. Each run builds a fresh frame, then loops over repaint, which bumps this counter and
// redraws frame and children at once; paint_proc reads the counter's parity to choose the
// background. The display variants differ only in the VK_NO_XSHM variable, set before the display
// is opened, and they end each iteration with a sync so that the transfer is part of the measured
// time.
int g_turn = 0;

plat_lresult paint_proc(plat_hwnd h, unsigned msg, plat_wparam w, plat_lparam l)
{
    if (msg != PLAT_WM_PAINT) return plat_def_window_proc(h, msg, w, l);
    plat_paintstruct ps;
    const plat_hdc dc = plat_begin_paint(h, &ps);
    plat_rect r;
    plat_get_client_rect(h, &r);
    // The red component alternates between 255 on odd turns and 250 on even ones, so two
    // successive repaints never fill with the same colour.
    const plat_hgdiobj brush = plat_create_solid_brush(plat_rgb(g_turn & 1 ? 255 : 250, 250, 240));
    plat_fill_rect(dc, r, brush);
    plat_delete_object(brush);
    plat_select_object(dc, plat_get_stock_object(PLAT_ANSI_FIXED_FONT));
    plat_set_bk_mode(dc, PLAT_TRANSPARENT);
    for (int line = 0; line < 40; ++line) {
        const std::string text = "  " + std::to_string(line) + "   0.000000   12.345678   -0.5";
        // Lines are 16 pixels apart: the last starts at y = 4 + 39 * 16 = 628, inside the
        // 700-pixel frame. In the 300-pixel child, lines from number 19 (y = 308) on start below
        // its client area.
        plat_text_out(dc, 4, 4 + line * 16, text.c_str(), int(text.size()));
    }
    plat_end_paint(h, &ps);
    return 0;
}

plat_hwnd make_frame()
{
    plat_window_reset();
    plat_wndclass c;
    c.proc = paint_proc;
    c.class_name = "Bench_frame";
    plat_register_class(c);
    const plat_hwnd frame = plat_create_window(0, "Bench_frame", "Bench", PLAT_WS_POPUP, 0, 0, 1000,
                                               700, 0, 0, 0, nullptr);
    // The children use the frame's class, so paint_proc fills them and draws all 40 lines again
    // for each.
    plat_create_window(0, "Bench_frame", "", PLAT_WS_CHILD | PLAT_WS_VISIBLE, 500, 20, 480, 300,
                       frame, 1, 0, nullptr);
    plat_create_window(0, "Bench_frame", "", PLAT_WS_CHILD | PLAT_WS_VISIBLE, 500, 340, 480, 340,
                       frame, 2, 0, nullptr);
    plat_show_window(frame, PLAT_SW_SHOWNORMAL);
    return frame;
}

void repaint(plat_hwnd frame)
{
    ++g_turn;
    plat_redraw_window(frame, nullptr,
                       PLAT_RDW_INVALIDATE | PLAT_RDW_ALLCHILDREN | PLAT_RDW_UPDATENOW);
}

test_x_server& server()
{
    static test_x_server s;
    // One server serves both display benchmarks and their repeated runs; a failed start leaves
    // this false, so the next call tries again.
    static bool started = false;
    if (!started) {
        std::string why;
        started = s.start(&why, 1280, 1024);
    }
    return s;
}

void BM_RepaintInMemory(benchmark::State& state)
{
    const plat_hwnd frame = make_frame();
    for (auto _ : state) {
        repaint(frame);
        benchmark::DoNotOptimize(plat_compose_window(frame));
    }
}
BENCHMARK(BM_RepaintInMemory)->Unit(benchmark::kMillisecond);

void repaint_on_display(benchmark::State& state, bool shared_memory)
{
    if (!server().dpy()) {
        state.SkipWithError("Xvfb is not installed");
        return;
    }
    if (shared_memory) unsetenv("VK_NO_XSHM");
    else setenv("VK_NO_XSHM", "1", 1);
    const plat_hwnd frame = make_frame();
    if (!display_x11_open(server().name().c_str())) {
        state.SkipWithError("the display does not open");
        return;
    }
    // Its result is dropped, so pixels sent for the first showing stay out of the count below.
    display_x11_sync();
    long pixels = 0;
    for (auto _ : state) {
        repaint(frame);
        pixels += display_x11_sync();  // waits until the server has the pixels
    }
    // Average per repaint; one copy of the whole frame would give 1000 * 700 = 700000.
    state.counters["pixels"] = double(pixels) / double(state.iterations());
    // The label reports the path the display says it uses, not the one requested, and is read
    // before the display closes.
    state.SetLabel(display_x11_uses_shared_memory() ? "shared memory" : "image requests");
    display_x11_close();
}

void BM_RepaintOnDisplaySharedMemory(benchmark::State& state) { repaint_on_display(state, true); }
void BM_RepaintOnDisplayImageRequests(benchmark::State& state) { repaint_on_display(state, false); }
BENCHMARK(BM_RepaintOnDisplaySharedMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintOnDisplayImageRequests)->Unit(benchmark::kMillisecond);

}  // namespace
