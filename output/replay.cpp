// Display-list replay onto a window raster, a cairo page or a plot file, and the device
// output of polylines, dots and frames.
#include <algorithm>
#include <cstring>
#include <vector>

#include "output/gl_window.h"
#include <cmath>

#include "output/graphics_context.h"
#include "output/graphics_devices.h"
#include "output/graphics_text.h"
#include "runtime/flags.h"

namespace {

// Set only while an erase replay runs. gr_device_polyline and gr_device_dots then draw with pen 0,
// whatever c->pen holds.
bool erasing = false;

// The shift rounds down on both sides of zero: -3 shifted by 1 gives -2, where a division would
// give -1. Figures that cross the origin keep an even grid this way.
int shift_right(std::int64_t v, int s) { return int(v >> s); }

plat_hdc screen_dc() { return graphics.device_dc; }

// Needs a current context, whose pen_handle and brush_handle own the objects made here. Both new
// objects are selected before the old ones are deleted, because a GDI object must not be deleted
// while a DC still holds it. The brush changes along with the pen, so callers set device_fill to
// -1 afterwards.
void select_screen_objects(int pen, int style)
{
    graphic_context* c = graphics.current;
    const plat_colour colour = gr_pen_colour(pen);
    const plat_hgdiobj p = plat_create_pen(style, 1, colour);
    const plat_hgdiobj b = plat_create_solid_brush(colour);
    plat_select_object(screen_dc(), p);
    plat_select_object(screen_dc(), b);
    if (c->pen_handle) plat_delete_object(c->pen_handle);
    if (c->brush_handle) plat_delete_object(c->brush_handle);
    c->pen_handle = p;
    c->brush_handle = b;
}

}  // namespace

// Pens outside 0 to 255 take the nearest end. On an inverse background pens 0 and 1 change places,
// so pen -5 is clamped to 0 and then gets the colour of entry 1.
plat_colour gr_pen_colour(int pen)
{
    int c = std::clamp(pen, 0, 255);
    if (graphics.current && graphics.current->inverse_background && c <= 1) c = 1 - c;
    const plat_colour* colours =
        graphics.palette_colours ? graphics.palette_colours : graphics.pen_colours;
    return colours[c] & 0xFFFFFF;
}

void gr_device_select_pen(int p)
{
    graphics.device_pen = p;
    if (graphics.device == GR_DEVICE_PLOT) {
        // replay_display_list holds plot_pen_selected false while it sets its starting state, so
        // those defaults send no pen command to the plot. The pen number is remembered either way.
        if (graphics.plot_pen_selected) hpgl_select_pen(p);
        return;
    }
    if (graphics.device == GR_DEVICE_SCREEN && screen_dc())
        select_screen_objects(p, graphics.current->line_style);
    graphics.device_fill = -1;
}

void gr_device_select_style(int s)
{
    // Maps any number to 0 to 4, negative ones included: 7 becomes 2, and -1 becomes 4 because 5
    // is added before the second remainder.
    s = ((s % 5) + 5) % 5;
    graphics.device_style = s;
    graphics.current_line_style = s;
    if (graphics.device == GR_DEVICE_PLOT) {
        if (graphics.plot_pen_selected) hpgl_select_line_style(s);
        return;
    }
    if (graphics.device == GR_DEVICE_SCREEN && screen_dc())
        select_screen_objects(graphics.current->pen, s);
    graphics.device_fill = -1;
}

void gr_device_select_fill(int f)
{
    // Fill 0 keeps its meaning of no fill, and higher numbers wrap within the pen count: with 8
    // pens, 8 stays 8 and 9 becomes 1.
    if (f != 0) f = ((f - 1) % gr_pen_count()) + 1;
    graphics.device_fill = f;
    if (graphics.device != GR_DEVICE_SCREEN || !screen_dc()) return;
    graphic_context* c = graphics.current;
    // The stock brush is not stored in brush_handle, so it is never deleted here. On an inverse
    // background fill 0 goes on to a solid brush in the colour of pen 0 instead.
    if (f == 0 && !c->inverse_background) {
        plat_select_object(screen_dc(), plat_get_stock_object(PLAT_NULL_BRUSH));
        return;
    }
    const plat_hgdiobj b = plat_create_solid_brush(gr_pen_colour(f));
    plat_select_object(screen_dc(), b);
    if (c->brush_handle) plat_delete_object(c->brush_handle);
    c->brush_handle = b;
}

// The factors are fixed-point numbers with 15 fraction bits for a plot and graphics.shift bits
// otherwise: pmx 16384 and pax 0 take x 100 to 1638400 >> 15 = 50. Products are formed in 64 bits
// so that large coordinates do not overflow. px0 and py0 are added after the shift and so count
// whole output units.
plat_point gr_device_to_output(int x, int y)
{
    if (graphics.device == GR_DEVICE_PLOT)
        return {shift_right(std::int64_t(x) * graphics.pmx + graphics.pax, 15),
                shift_right(std::int64_t(y) * graphics.pmy + graphics.pay, 15)};
    return {
        shift_right(std::int64_t(x) * graphics.mx + graphics.ax, graphics.shift) + graphics.px0,
        shift_right(std::int64_t(y) * graphics.my + graphics.ay, graphics.shift) + graphics.py0};
}

// Expects points already in output coordinates. A stroke is never filled, a filled glyph without a
// context fill takes the pen's colour, and other runs are filled only when c->fill is not 0. Plot,
// cairo and metafile output return early, so the cached objects further down concern the screen
// alone.
void gr_device_polyline(const plat_point* pts, int m, int mode)
{
    graphic_context* c = graphics.current;
    if (!c || m < 1) return;
    const int pen = erasing ? 0 : c->pen;
    // the pen whose colour fills the figure, -1 none; erased fills take the background
    int brush = -1;
    if (mode != GR_RUN_STROKE && c->fill) brush = erasing ? 0 : c->fill;
    if (mode == GR_RUN_FILLED_GLYPH && brush < 0) brush = pen;
    flag_set(GR_FLAG_PICTURE);
    if (graphics.device == GR_DEVICE_PLOT) {
        hpgl_polyline(pts, m, brush < 0 ? 0 : brush);
        return;
    }
    if (graphics.device == GR_DEVICE_CAIRO) {
        cairo_device_polyline(pts, m, pen, c->line_style, brush, mode == GR_RUN_STROKE);
        return;
    }
    if (graphics.device == GR_DEVICE_METAFILE) {
        metafile_device_polyline(pts, m, pen, c->line_style, brush, mode == GR_RUN_STROKE);
        return;
    }
    const plat_hdc dc = screen_dc();
    if (!dc) return;
    // New objects are made only when the pen or style differs from the ones last selected. That
    // also replaces the brush, so the remembered fill is dropped and a filled figure makes its
    // brush again.
    if (graphics.device_pen != pen || graphics.device_style != c->line_style) {
        graphics.device_style = c->line_style;
        graphics.device_pen = pen;
        select_screen_objects(pen, c->line_style);
        graphics.device_fill = -1;
    }
    if (brush >= 0) {
        // Brushes made here are remembered as the number plus 1000, so brush 3 is 1003.
        // gr_device_select_fill stores a bare 3, which does not match, and the figure then makes
        // its own brush.
        if (graphics.device_fill != brush + 1000) {
            const plat_hgdiobj b = plat_create_solid_brush(gr_pen_colour(brush));
            plat_select_object(dc, b);
            if (c->brush_handle) plat_delete_object(c->brush_handle);
            c->brush_handle = b;
            graphics.device_fill = brush + 1000;
        }
        const std::span<const plat_point> span(pts, std::size_t(m));
        // A figure filled in its pen's colour is drawn without an outline. The earlier pen is put
        // back at once, so device_pen and device_style still tell what the DC holds.
        if (brush == pen) {
            const plat_hgdiobj old = plat_select_object(dc, plat_get_stock_object(PLAT_NULL_PEN));
            plat_polygon(dc, span);
            plat_select_object(dc, old);
        } else {
            plat_polygon(dc, span);
        }
        return;
    }
    if (m < 2) return;
    plat_polyline(dc, std::span<const plat_point>(pts, std::size_t(m)));
    // A GDI polyline stops short of its end point, so the last pixel is set separately.
    plat_set_pixel(dc, pts[m - 1].x, pts[m - 1].y, gr_pen_colour(pen));
}

void gr_device_dots(const plat_point* pts, int m)
{
    graphic_context* c = graphics.current;
    if (!c || m < 1) return;
    const int pen = erasing ? 0 : c->pen;
    flag_set(GR_FLAG_PICTURE);
    if (graphics.device == GR_DEVICE_PLOT) {
        hpgl_dots(pts, m);
        return;
    }
    if (graphics.device == GR_DEVICE_CAIRO) {
        cairo_device_dots(pts, m, pen);
        return;
    }
    if (graphics.device == GR_DEVICE_METAFILE) {
        metafile_device_dots(pts, m, pen);
        return;
    }
    const plat_hdc dc = screen_dc();
    if (!dc) return;
    const plat_colour colour = gr_pen_colour(pen);
    for (int i = 0; i < m; ++i) plat_set_pixel(dc, pts[i].x, pts[i].y, colour);
}

// Scales the corners itself instead of calling gr_device_to_output. The fifth point repeats the
// first to close the outline, which then goes through gr_device_polyline and so takes the current
// pen, style and fill.
void gr_device_frame(const view_record& v)
{
    graphic_context* c = graphics.current;
    if (!c) return;
    double X0, Yb, X1, Yt;
    gr_fraction_to_device(v.x0, v.y0, &X0, &Yb);
    gr_fraction_to_device(v.x1, v.y1, &X1, &Yt);
    const double dx = 2.0 * graphics.hx, dy = 2.0 * graphics.hy;
    plat_point corners[5];
    const int xs[5] = {int(X0), int(X1), int(X1), int(X0), int(X0)};
    const int ys[5] = {int(Yb), int(Yb), int(Yt), int(Yt), int(Yb)};
    if (graphics.device == GR_DEVICE_PLOT) {
        // The full device extent dx maps to the page width with 15 fraction bits: dx 32768 and a
        // page width of 10000 give mx 10000, and x 16384 lands at 5000.
        const std::int64_t mx = std::int64_t(32768.0 / dx * graphics.plot_page_w);
        const std::int64_t my = std::int64_t(32768.0 / dy * graphics.plot_page_h);
        for (int i = 0; i < 5; ++i)
            corners[i] = {shift_right(xs[i] * mx, 15), shift_right(ys[i] * my, 15)};
    } else {
        const double z = c->zoom / 1000.0;
        // A higher zoom_level makes this divisor smaller, and the shift by zoom_level below takes
        // that back, so the size follows zoom alone: zoom 2000 draws twice as large as 1000.
        // zoom_level must not exceed GR_UNZOOMED_LEVEL, or the shift count here would be negative.
        const double f = z / double(1 << (GR_UNZOOMED_LEVEL - c->zoom_level));
        const std::int64_t mx = std::int64_t(262144.0 / dx * c->width * f);
        const std::int64_t my = std::int64_t(262144.0 / dy * c->height * f);
        for (int i = 0; i < 5; ++i)
            corners[i] = {shift_right(xs[i] * mx, c->zoom_level) + graphics.px0,
                          shift_right(ys[i] * my, c->zoom_level) + graphics.py0};
    }
    gr_device_polyline(corners, 5, GR_RUN);
}

// Counts 16-bit words including the head word, so a polyline of 3 points takes 1 + 2 * 3 = 7. The
// result must match the layout replay_display_list reads, since the replay finds the next record
// by this length alone. An invalid record gives 0, which ends the replay instead of holding it on
// one spot.
std::size_t gr_record_length(std::uint16_t w)
{
    const int op = w & GR_OP_MASK, n = w & GR_OPERAND_MASK;
    switch (op) {
    case GR_OP_VIEWPORT: return 5;
    case GR_OP_TEXT_ATTR: return n ? 1 : 5;
    case GR_OP_TEXT: return std::size_t(n) + 3;
    case GR_OP_TEXT_OFFSET: return std::size_t(n) + 5;
    case GR_OP_MARKERS: return 2 + 2 * std::size_t(n);
    case GR_OP_DOTS:
    case GR_OP_POLYLINE: return 1 + 2 * std::size_t(n);
    case GR_OP_DEVICE_STRING: return std::size_t(n) + 1;
    case GR_OP_GL_LIST: return n ? 10 : 2;
    case GR_OP_INVALID: return 0;
    default: return 1;
    }
}

// Walks the current context's list record by record, updating pen, viewport, text and aspect state
// and sending figures to the chosen device. An erase replay starts at the mark instead of the
// beginning and draws everything in pen 0; a redraw replay leaves out the text records. Nothing
// happens without a current context, a window and immediate mode.
void replay_display_list(plat_hdc dc, int mode)
{
    graphic_context* c = graphics.current;
    if (!c || !graphics.current_hwnd || !graphics.immediate) return;
    // Comes before the replay changes the pen and clip and reuses graphics.points for its own
    // clipped polylines.
    gr_flush(c->dc);
    // a replay onto the screen draws over the picture the window's pixels are owed
    if (graphics.device == GR_DEVICE_SCREEN && c->behind) gr_draw_owed_picture(graphics.current_n);
    if (graphics.device == GR_DEVICE_SCREEN) {
        graphics.device_dc = dc;
        // The remembered objects belong to the DC used before; -1 matches no pen, style or fill,
        // so none is taken as already selected in the new one.
        graphics.device_pen = graphics.device_style = graphics.device_fill = -1;
    }
    erasing = mode == GR_REPLAY_ERASE;
    std::size_t pos = 0;
    view_record local;
    int keep = 0;
    graphics.plot_pen_selected = false;
    if (erasing) {
        // Records before the mark are skipped, so the viewport and aspect state that held at the
        // mark must be loaded here. A negative mark counts as 0.
        pos = std::size_t(std::max<std::ptrdiff_t>(c->list_mark, 0));
        local = c->mark_viewport;
        keep = c->mark_keep_aspect;
        c->pen = 0;
        gr_device_select_pen(0);
    } else {
        c->pen = 1;
        c->line_style = 0;
        c->fill = 0;
        gr_device_select_pen(1);
        gr_device_select_style(0);
        gr_device_select_fill(0);
    }
    // From here on, pen and style records reach the plot.
    graphics.plot_pen_selected = true;
    graphics.replay_keep = keep;
    gr_set_clip(local, keep);
    const gr_text_state saved_text = graphics.text;
    gr_text_defaults();
    graphics.replaying = true;
    const auto& list = c->list;
    const std::size_t end = std::min(c->list_write, list.size());
    static std::vector<plat_point> out;
    std::size_t next_text = 0;  // of the owed texts' origins
    // List words are unsigned but coordinates are signed: 0xFFFF reads as -1.
    auto word = [&](std::size_t i) { return std::int16_t(list[i]); };
    while (pos < end && list[pos] != 0) {
        const std::uint16_t w = list[pos];
        const int op = w & GR_OP_MASK, n = w & GR_OPERAND_MASK;
        const std::size_t len = gr_record_length(w);
        if (len == 0 || pos + len > end) break;  // a damaged record ends the replay
        // Clipped polylines are copied into graphics.points, so a larger count would write past
        // its end.
        if ((op == GR_OP_POLYLINE || op == GR_OP_DOTS) && n > GR_POINT_CAPACITY) break;
        switch (op) {
        case GR_OP_PEN:
            // Pen records are ignored while erasing, which keeps pen 0 in force to the end.
            if (!erasing) {
                c->pen = n;
                gr_device_select_pen(n);
            }
            break;
        case GR_OP_VIEWPORT:
            // Viewport edges are stored in ten-thousandths, so 2500 reads as 0.25.
            local.x0 = list[pos + 1] * 0.0001;
            local.y0 = list[pos + 2] * 0.0001;
            local.x1 = list[pos + 3] * 0.0001;
            local.y1 = list[pos + 4] * 0.0001;
            local.flag = n;
            gr_set_clip(local, keep);
            break;
        case GR_OP_TEXT_ATTR:
            if (n) {
                gr_text_defaults();
            } else {
                graphics.text.is_default = 0;
                graphics.text.angle = word(pos + 1);
                graphics.text.pitch = word(pos + 2);
                graphics.text.line_pitch = word(pos + 3);
                // One word holds a signed slant in its high byte and an unsigned height in its low
                // byte: 0xF60F gives slant -10 and height 15.
                graphics.text.slant = std::int8_t(list[pos + 4] >> 8);
                graphics.text.height = list[pos + 4] & 0xFF;
            }
            gr_text_setup(local, keep);
            break;
        case GR_OP_TEXT:
        case GR_OP_TEXT_OFFSET: {
            if (mode == GR_REPLAY_REDRAW) break;
            const std::size_t head = op == GR_OP_TEXT ? 3 : 5;
            // Stored coordinates count from the middle of the device area, so adding hx and hy
            // moves them to its corner origin.
            double tx = word(pos + 1) + graphics.hx, ty = word(pos + 2) + graphics.hy;
            if (op == GR_OP_TEXT_OFFSET) {
                const double dx = word(pos + 3), dy = word(pos + 4);
                // The offset is given along the text's own axes, so it passes through the text
                // matrix before it is added to the origin.
                tx += gr_text_geo.a * dx - gr_text_geo.b * dy;
                ty += gr_text_geo.c * dx + gr_text_geo.d * dy;
            }
            // Owed texts take their origin from owed_text, matched by record position. next_text
            // only moves forward, so the entries must be in ascending order of their positions.
            if (graphics.replaying_owed) {
                const auto& origins = c->owed_text;
                while (next_text < origins.size() && origins[next_text].at < pos) ++next_text;
                if (next_text < origins.size() && origins[next_text].at == pos)
                    tx = origins[next_text].x, ty = origins[next_text].y;
            }
            const char* bytes = reinterpret_cast<const char*>(&list[pos + head]);
            // Characters are packed two to a word and may fill the last word without a terminator,
            // so the search stops after 2 * n bytes.
            std::string line(bytes, strnlen(bytes, std::size_t(n) * 2));
            bool visible = true;
            if (keep || (graphics.options.isomorphic_labels && local.flag))
                visible = gr_text_clip(line, &tx, &ty);
            if (!visible) break;
            if (graphics.device == GR_DEVICE_CAIRO) {
                const gr_text_geometry& g = gr_text_geo;
                // gr_draw_text_line moves tx and ty along, so the start is kept to hand cairo both
                // ends of the line.
                const double x0 = tx, y0 = ty;
                gr_draw_text_line(line, &tx, &ty);
                // the capital height is 21 font units along the glyph's vertical
                const plat_point a = gr_device_to_output(int(x0), int(y0));
                const plat_point b = gr_device_to_output(int(tx), int(ty));
                const plat_point up = gr_device_to_output(int(x0 - 21 * g.b), int(y0 + 21 * g.d));
                cairo_device_text(line, a.x, a.y, b.x, b.y, std::hypot(up.x - a.x, up.y - a.y));
            } else {
                gr_draw_text_line(line, &tx, &ty);
            }
            break;
        }
        case GR_OP_MARKERS: {
            // The high byte is the symbol and the low byte the size: 0x0305 means symbol 3 at size
            // 5.
            const int symbol = list[pos + 1] >> 8, size = list[pos + 1] & 0xFF;
            gr_marker_setup(local, keep, size);
            for (int i = 0; i < n; ++i)
                gr_draw_marker_glyph(symbol, {word(pos + 2 + 2 * std::size_t(i)) + graphics.hx,
                                              word(pos + 3 + 2 * std::size_t(i)) + graphics.hy});
            break;
        }
        case GR_OP_DOTS: {
            out.clear();
            for (int i = 0; i < n; ++i) {
                const plat_point p{word(pos + 1 + 2 * std::size_t(i)) + graphics.hx,
                                   word(pos + 2 + 2 * std::size_t(i)) + graphics.hy};
                // With keep set, dots outside the clip area are dropped here. If none remain,
                // gr_device_dots returns without drawing.
                if (keep && gr_outcode(p) != 0) continue;
                out.push_back(gr_device_to_output(p.x, p.y));
            }
            gr_device_dots(out.data(), int(out.size()));
            break;
        }
        case GR_OP_KEEP_ASPECT:
            keep = n;
            graphics.replay_keep = keep;
            gr_set_clip(local, keep);
            break;
        case GR_OP_GL_LIST:
            // OpenGL draws on the window's own pixels; pages and files copy those instead
            if (!erasing && graphics.device == GR_DEVICE_SCREEN) gl_replay_record(dc, &list[pos]);
            break;
        case GR_OP_FRAME: gr_device_frame(local); break;
        case GR_OP_POLYLINE:
            // Without keep the points are mapped and drawn directly. With keep they stay in device
            // coordinates and go through graphics.points and gr_flush.
            if (!keep) {
                out.resize(std::size_t(n));
                for (int i = 0; i < n; ++i)
                    out[std::size_t(i)] =
                        gr_device_to_output(word(pos + 1 + 2 * std::size_t(i)) + graphics.hx,
                                            word(pos + 2 + 2 * std::size_t(i)) + graphics.hy);
                gr_device_polyline(out.data(), n, GR_RUN);
            } else {
                for (int i = 0; i < n; ++i)
                    graphics.points[std::size_t(i)] = {
                        word(pos + 1 + 2 * std::size_t(i)) + graphics.hx,
                        word(pos + 2 + 2 * std::size_t(i)) + graphics.hy};
                graphics.point_count = n;
                gr_flush(dc);
            }
            break;
        case GR_OP_DEVICE_STRING:
            if (graphics.device == GR_DEVICE_PLOT) {
                const char* bytes = reinterpret_cast<const char*>(&list[pos + 1]);
                hpgl_device_string(std::string(bytes, strnlen(bytes, std::size_t(n) * 2)).c_str());
            }
            break;
        case GR_OP_LINE_STYLE:
            c->line_style = n % 5;
            gr_device_select_style(n);
            break;
        case GR_OP_FILL:
            c->fill = n;
            gr_device_select_fill(n);
            break;
        default: break;  // pictures of other kinds are not drawn here
        }
        pos += len;
    }
    graphics.replaying = false;
    // Must be cleared before anything else is drawn, or later figures would also come out in pen
    // 0.
    erasing = false;
    if (mode == GR_REPLAY_ERASE) c->pen = 0;
    // The clip and text state return to the context's own. Pen, style and fill stay as the last
    // records left them, except that an erase ends with pen 0.
    gr_set_clip(c->viewport, c->world.flag);
    graphics.text = saved_text;
    graphics.replay_keep = 0;
}

namespace {

// The bitmap that came with the DC is kept so it can be selected again before the picture's own
// bitmap is deleted.
struct offscreen_picture {
    plat_hdc dc = 0;
    plat_hgdiobj bitmap = 0, previous_bitmap = 0;
};
offscreen_picture offscreen;

}  // namespace

// A positive mode resets the picture and makes the offscreen bitmap, 0 replays the list and shows
// it, and a negative mode releases the bitmap.
void gr_offscreen(int mode)
{
    graphic_context* c = graphics.current;
    if (!c || !c->dc) return;
    if (mode > 0) {
        gr_reset_picture(0);
        gr_set_aspect(c->aspect);
        gr_transform();
        gr_set_clip(c->viewport, 0);
        gr_text_defaults();
        // A repeated positive mode still resets the picture above but keeps the existing DC and
        // bitmap.
        if (offscreen.dc) return;
        offscreen.dc = plat_create_compatible_dc(c->dc);
        offscreen.bitmap = plat_create_compatible_bitmap(c->dc, c->width, c->height);
        offscreen.previous_bitmap = plat_select_object(offscreen.dc, offscreen.bitmap);
        plat_set_bk_mode(offscreen.dc, PLAT_TRANSPARENT);
    } else if (mode == 0) {
        // Without an offscreen DC the replay draws straight onto the window, and the copy below is
        // left out.
        const plat_hdc target = offscreen.dc ? offscreen.dc : c->dc;
        gr_clear_window(target);
        graphics.device = GR_DEVICE_SCREEN;
        replay_display_list(target, GR_REPLAY_NORMAL);
        if (offscreen.dc)
            plat_bit_blt(c->dc, 0, 0, c->width, c->height, offscreen.dc, 0, 0, PLAT_SRCCOPY);
        // The replay left its target in device_dc. Clearing it makes later screen output return
        // early instead of drawing on that DC.
        graphics.device_dc = 0;
    } else if (offscreen.dc) {
        // A bitmap cannot be deleted while a DC holds it, so the earlier one goes back first.
        plat_select_object(offscreen.dc, offscreen.previous_bitmap);
        plat_delete_object(offscreen.bitmap);
        plat_delete_dc(offscreen.dc);
        offscreen = offscreen_picture{};
    }
}
