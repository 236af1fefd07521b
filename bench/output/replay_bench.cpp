// Replaying a picture of 5000 polylines of 200 points into a 1280 x 800 window, against
// drawing the same pixel polylines directly through the platform (the replay should cost at
// most 1.3 times the direct drawing).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "output/graphic_windows.h"
#include "output/graphics_context.h"
#include "output/window_slots.h"
#include "platform/gdi.h"
#include "platform/window.h"

namespace {

// What the two benchmarks share: the window drawn into, and the picture's polylines in pixels for
// the direct drawing.
struct picture {
    plat_hwnd window = 0;
    std::vector<std::vector<plat_point>> pixel_lines;
};

// The first call builds the window, records the picture and reads its pixels back, all before
// timing starts. The recorded list stays in the current context, where the replay finds it.
picture& the_picture()
{
    static picture p = [] {
        picture pic;
        plat_window_reset();
        window_slots_reset();
        graphics_reset_all();
        plat_wndclass c;
        c.style = PLAT_CS_OWNDC;
        c.proc = plat_def_window_proc;
        c.class_name = "Bench_graphic";
        plat_register_class(c);
        pic.window = plat_create_window(0, "Bench_graphic", "", PLAT_WS_POPUP | PLAT_WS_VISIBLE, 0,
                                        0, 1280, 800, 0, 0, 0, nullptr);
        window_slots[7].client_area = pic.window;
        gr_context_create(7, 1280, 800);
        gr_select_window(1);
        gr_begin(1);
        // The fixed seed gives the same picture in every run with the same standard library, so
        // timings can be compared.
        std::mt19937 random(7);
        std::uniform_real_distribution<double> start(0.05, 0.95), step(-0.01, 0.01);
        for (int k = 0; k < 5000; ++k) {
            double x = start(random), y = start(random);
            gr_move(x, y);
            // The move gives the first point and this loop the other 199, making 200.
            for (int i = 1; i < 200; ++i) {
                // A walk of 199 steps of up to 0.01 could drift nearly 2 units, so each step is
                // held to the unit square: 0.995 + 0.008 becomes 1.
                x = std::clamp(x + step(random), 0.0, 1.0);
                y = std::clamp(y + step(random), 0.0, 1.0);
                gr_draw(x, y);
            }
        }
        gr_update(0);
        // the same polylines in pixels, read back from the list
        const graphic_context& ctx = *graphics.current;
        // A polyline entry is one head word, holding the operation and the point count n, followed
        // by n pairs of x and y.
        for (std::size_t pos = 0; pos < ctx.list_write;) {
            const int op = ctx.list[pos] & GR_OP_MASK, n = ctx.list[pos] & GR_OPERAND_MASK;
            if (op != GR_OP_POLYLINE) {
                ++pos;
                continue;
            }
            std::vector<plat_point> line;
            // The coordinates are stored relative to (hx, hy) as signed 16-bit values; the cast
            // brings the sign back before the offset is added, so a stored 65535 counts as -1.
            for (int i = 0; i < n; ++i)
                line.push_back(gr_device_to_output(
                    std::int16_t(ctx.list[pos + 1 + 2 * std::size_t(i)]) + graphics.hx,
                    std::int16_t(ctx.list[pos + 2 + 2 * std::size_t(i)]) + graphics.hy));
            pic.pixel_lines.push_back(std::move(line));
            // Steps over the head word and the pairs: 401 words for 200 points.
            pos += 1 + 2 * std::size_t(n);
        }
        return pic;
    }();
    return p;
}

void BM_ReplayPicture(benchmark::State& state)
{
    picture& p = the_picture();
    for (auto _ : state) gr_update(1);
    // Counts the polyline entries read back from the list, not the 5000 lines asked for, so a
    // different figure shows that the list holds them otherwise than drawn.
    state.counters["polylines"] = double(p.pixel_lines.size());
}
BENCHMARK(BM_ReplayPicture)->Unit(benchmark::kMillisecond);

void BM_DrawPixelPolylinesDirectly(benchmark::State& state)
{
    picture& p = the_picture();
    const plat_hdc dc = plat_get_dc(p.window);
    const plat_hgdiobj pen = plat_create_pen(PLAT_PS_SOLID, 1, 0);
    plat_select_object(dc, pen);
    for (auto _ : state)
        for (const auto& line : p.pixel_lines) {
            plat_polyline(dc, line);
            // GDI's Polyline leaves the last point undrawn, so the end pixel is set separately.
            plat_set_pixel(dc, line.back().x, line.back().y, 0);
        }
    plat_delete_object(pen);
}
BENCHMARK(BM_DrawPixelPolylinesDirectly)->Unit(benchmark::kMillisecond);

}  // namespace
