// Device contexts and drawing into RGB rasters: objects, state, clipping, lines, rectangles,
// polygons, text, blits and window snapshots.
#include "platform/gdi.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>

#include "platform/font.h"
#include "platform/window_internal.h"

using namespace plat_internal;

namespace {

enum class obj_kind { pen, brush, font, bitmap, palette, region };
enum class brush_kind { solid, hatch, null, system };

// One record serves every kind of object. Only the fields of its kind mean anything, so code that
// takes a handle checks the kind before it reads them.
struct gdi_obj {
    obj_kind kind = obj_kind::pen;
    // plat_delete_object refuses objects with this flag and plat_gdi_object_count leaves them out.
    // The default bitmap of a memory context carries it too, though that one is erased with its
    // context.
    bool stock = false;
    // pen
    int pen_style = PLAT_PS_SOLID, pen_width = 1;
    plat_colour colour = 0;  // pen, solid and hatch brush colour
    // brush
    brush_kind brush = brush_kind::solid;
    int hatch = 0, sys_index = 0;
    // font
    plat_logfont logfont;
    // Comes from font_open and is not closed when the font object is erased. It can be null, in
    // which case dc_face falls back to the system font.
    plat_font_face* face = nullptr;
    // bitmap
    plat_raster raster;
    bool mono = false;
    // palette
    std::vector<plat_palette_entry> entries;
    // region
    plat_rect rect;
};

// The state of one context. It holds handles, not pointers, and each drawing call looks them up
// again, so changes to a selected palette or bitmap show in the next call.
struct dc_rec {
    plat_hwnd hwnd = 0;
    // An own context belongs to a window whose class has PLAT_CS_OWNDC. Releasing or deleting it
    // leaves it in place, so its state lasts from one plat_get_dc to the next.
    bool memory = false, own = false;
    plat_hgdiobj pen = 0, brush = 0, font = 0, bitmap = 0, palette = 0;
    plat_colour text_colour = 0, bk_colour = 0xFFFFFF;
    int bk_mode = PLAT_OPAQUE, rop2 = PLAT_R2_COPYPEN, fill_mode = PLAT_ALTERNATE;
    unsigned align = 0;
    // The current position: moved by plat_move_to and plat_line_to, and by text drawn with
    // PLAT_TA_UPDATECP.
    plat_point pos;
    // Without this flag the clip rectangle is ignored. An empty clip with the flag set is
    // different: it blocks all drawing.
    bool has_clip = false;
    plat_rect clip;
};

// The maps keep their elements in place, so a pointer from obj or dc_of stays good while other
// entries are added. It dies when its own entry is erased or reset_gdi runs.
struct gdi_state {
    std::map<plat_hgdiobj, gdi_obj> objects;
    std::map<plat_hdc, dc_rec> dcs;
    // Handles count up and are not reused before reset_gdi, so a stale one is not mistaken for a
    // newer object. They start far above 63 because brush_colour reads the values 1 to 63 as
    // system colours.
    std::uintptr_t next_obj = 0x40000, next_dc = 0x80000;
    plat_hgdiobj stock[PLAT_STOCK_COUNT] = {};
    plat_hgdiobj sys_brushes[PLAT_COLOR_COUNT] = {};
};

gdi_state& gs()
{
    static gdi_state s;
    return s;
}

// Null for an unknown or erased handle, and for 0, which is not given out. Callers rely on this to
// treat bad handles as absent objects.
gdi_obj* obj(plat_hgdiobj h)
{
    auto it = gs().objects.find(h);
    return it == gs().objects.end() ? nullptr : &it->second;
}

dc_rec* dc_of(plat_hdc h)
{
    auto it = gs().dcs.find(h);
    return it == gs().dcs.end() ? nullptr : &it->second;
}

plat_hgdiobj add(gdi_obj o)
{
    const plat_hgdiobj h = gs().next_obj++;
    gs().objects.emplace(h, std::move(o));
    return h;
}

// Chooses among fixed, serif and sans faces from the pitch and from words in the name. Fixed wins
// over serif, and "sans" rules serif out: "MS Sans Serif" contains "serif" but still gets the sans
// face.
plat_font_face* face_for(const plat_logfont& lf)
{
    std::string face = lower(lf.face_name);
    const bool fixed =
        (lf.pitch_and_family & 3) == PLAT_FIXED_PITCH || face.find("mono") != std::string::npos ||
        face.find("courier") != std::string::npos || face.find("fixed") != std::string::npos ||
        face.find("terminal") != std::string::npos || face.find("console") != std::string::npos;
    const bool serif =
        !fixed && face.find("sans") == std::string::npos &&
        (face.find("serif") != std::string::npos || face.find("times") != std::string::npos ||
         face.find("roman") != std::string::npos);
    // Exactly one of the two heights is set. A negative logical height is a character height (-12
    // asks for 12 pixels), a positive one is the height of the whole cell, and zero means 13
    // pixels of character height.
    int char_h = 0, cell_h = 0;
    if (lf.height < 0) char_h = -lf.height;
    else if (lf.height > 0) cell_h = lf.height;
    else char_h = 13;
    return font_open(char_h, cell_h, lf.weight >= 600, lf.italic != 0, fixed, serif);
}

// The face is opened once, here, and kept with the object. The object is added even if no face was
// found, so a caller that cares has to look at its face afterwards.
plat_hgdiobj make_font(const plat_logfont& lf, bool stock)
{
    gdi_obj o;
    o.kind = obj_kind::font;
    o.stock = stock;
    o.logfont = lf;
    o.face = face_for(lf);
    return add(std::move(o));
}

plat_logfont stock_logfont(int height, int weight, std::uint8_t pitch, const char* face)
{
    plat_logfont lf;
    lf.height = height;
    lf.weight = weight;
    lf.pitch_and_family = pitch;
    std::snprintf(lf.face_name, sizeof lf.face_name, "%s", face);
    return lf;
}

// A memory context draws into its selected bitmap, a window context into the pixels of its window.
// Null means there is nothing to draw on, for instance because the window is gone.
plat_raster* target_of(dc_rec& d)
{
    if (d.memory) {
        gdi_obj* b = obj(d.bitmap);
        return b ? &b->raster : nullptr;
    }
    window_rec* w = find(d.hwnd);
    return w ? &window_pixels(*w) : nullptr;
}

bool target_mono(const dc_rec& d)
{
    if (!d.memory) return false;
    const gdi_obj* b = obj(d.bitmap);
    return b && b->mono;
}

// The drawable rectangle: raster bounds and clip.
plat_rect bounds_of(dc_rec& d)
{
    // With no target the rectangle is empty, and a clip outside the raster makes it empty or
    // inverted. Either way no pixel passes the tests against it, so the drawing code needs no
    // special case.
    const plat_raster* r = target_of(d);
    plat_rect b{0, 0, r ? r->width : 0, r ? r->height : 0};
    if (d.has_clip) {
        b.left = std::max(b.left, d.clip.left);
        b.top = std::max(b.top, d.clip.top);
        b.right = std::min(b.right, d.clip.right);
        b.bottom = std::min(b.bottom, d.clip.bottom);
    }
    return b;
}

std::uint32_t mono_of(std::uint32_t c)
{
    // The weights add up to 100, so the brightness stays within 0 to 255. Full green gives 150 and
    // turns white; full red gives 76 and turns black.
    const int lum = (plat_red(c) * 30 + plat_green(c) * 59 + plat_blue(c) * 11) / 100;
    return lum >= 128 ? 0xFFFFFFu : 0u;
}

// Applies a binary raster operation (R2_ code) bit by bit.
std::uint32_t apply_rop2(int rop, std::uint32_t pen, std::uint32_t dst)
{
    // The code less one is a truth table of four bits. Its index is made of the pen bit (2) and
    // the destination bit (1). Code 13 gives table 12, whose bits 2 and 3 are set: the result is
    // the pen, whatever the destination holds.
    const unsigned table = unsigned(rop - 1) & 15;
    std::uint32_t out = 0;
    for (unsigned idx = 0; idx < 4; ++idx) {
        if (!((table >> idx) & 1)) continue;
        const std::uint32_t p = (idx & 2) ? pen : ~pen;
        const std::uint32_t d = (idx & 1) ? dst : ~dst;
        out |= p & d;
    }
    // The complements also set the top byte, which is no part of a colour, so it is cut off.
    return out & 0xFFFFFF;
}

// Applies a ternary raster operation bit by bit.
std::uint32_t apply_rop3(std::uint32_t rop, std::uint32_t pat, std::uint32_t src, std::uint32_t dst)
{
    // The third byte of the code is a truth table of eight bits, indexed by pattern (4), source
    // (2) and destination (1). Table 0xCC has bits 2, 3, 6 and 7 set, just those where the source
    // bit is one, so it copies the source.
    const unsigned table = (rop >> 16) & 0xFF;
    std::uint32_t out = 0;
    for (unsigned idx = 0; idx < 8; ++idx) {
        if (!((table >> idx) & 1)) continue;
        const std::uint32_t p = (idx & 4) ? pat : ~pat;
        const std::uint32_t s = (idx & 2) ? src : ~src;
        const std::uint32_t d = (idx & 1) ? dst : ~dst;
        out |= p & s & d;
    }
    return out & 0xFFFFFF;
}

// The target, the drawable rectangle and the depth of a context, worked out once per drawing call.
// A painter does not notice later changes of clip or bitmap, so those must be made before it is
// constructed.
struct painter {
    dc_rec& d;
    plat_raster* r;
    plat_rect b;
    bool mono;
    explicit painter(dc_rec& dc) : d(dc), r(target_of(dc)), b(bounds_of(dc)), mono(target_mono(dc))
    {
    }
    bool inside(int x, int y) const
    {
        return x >= b.left && y >= b.top && x < b.right && y < b.bottom;
    }
    // Drops pixels outside the clip and turns colours to black or white for a mono target. It
    // replaces the old pixel and takes no notice of the drawing mode.
    void put(int x, int y, std::uint32_t c)
    {
        if (!r || !inside(x, y)) return;
        r->set_pixel(x, y, mono ? mono_of(c) : c);
    }
    // Reads the old pixel for the raster operation, so the bounds must be tested before the read
    // and not only inside put.
    void mix(int x, int y, std::uint32_t c)
    {  // with the drawing mode
        if (!r || !inside(x, y)) return;
        put(x, y, apply_rop2(d.rop2, c, r->pixel(x, y)));
    }
};

bool hatch_bit(int hatch, int x, int y)
{
    // The pattern repeats every 8 pixels and is tied to the raster's origin, not to the shape
    // being filled. Hatched areas drawn separately therefore join without a seam.
    const int hx = x & 7, hy = y & 7;
    switch (hatch) {
    case PLAT_HS_HORIZONTAL: return hy == 0;
    case PLAT_HS_VERTICAL: return hx == 0;
    case PLAT_HS_FDIAGONAL: return hx == hy;
    case PLAT_HS_BDIAGONAL: return hx == 7 - hy;
    case PLAT_HS_CROSS: return hx == 0 || hy == 0;
    case PLAT_HS_DIAGCROSS: return hx == hy || hx == 7 - hy;
    default: return false;
    }
}

// A colour value as drawn in a context: palette indexes through the context's palette.
std::uint32_t resolve_in(const dc_rec& d, plat_colour colour)
{
    // A top byte of 1 marks a palette index in the low 16 bits. With the default palette
    // 0x01000005 is entry 5, (128, 0, 128). An index past the end, or a missing palette, gives
    // black.
    if ((colour >> 24) == 1) {
        const gdi_obj* p = obj(d.palette);
        const unsigned i = colour & 0xFFFF;
        if (!p || i >= p->entries.size()) return 0;
        const auto& e = p->entries[i];
        return plat_rgb(e.red, e.green, e.blue);
    }
    return colour & 0xFFFFFF;
}

// Colour of a brush at a pixel; false where it leaves the pixel alone.
bool brush_colour(const dc_rec& d, plat_hgdiobj brush, int x, int y, std::uint32_t* out)
{
    // Small values are not handles but a system colour's index plus one, the form window classes
    // use for their background: 1 means colour 0.
    if (brush > 0 && brush < 64) {
        *out = plat_get_sys_colour(int(brush) - 1);
        return true;
    }
    const gdi_obj* o = obj(brush);
    if (!o || o->kind != obj_kind::brush) return false;
    switch (o->brush) {
    case brush_kind::null: return false;
    case brush_kind::system: *out = plat_get_sys_colour(o->sys_index); return true;
    case brush_kind::solid: *out = resolve_in(d, o->colour); return true;
    case brush_kind::hatch:
        // The gaps of a hatch take the background colour in opaque mode. In transparent mode false
        // tells the caller to leave the pixel as it is.
        if (hatch_bit(o->hatch, x, y)) *out = o->colour & 0xFFFFFF;
        else if (d.bk_mode == PLAT_OPAQUE) *out = d.bk_colour & 0xFFFFFF;
        else return false;
        return true;
    }
    return true;
}

// Fills the pixels from x0 up to but not including x1 on one row. The filled shapes come down to
// this, with the drawing mode for polygons and rectangles and without it for plat_fill_rect and
// plat_frame_rect.
void fill_span(painter& p, plat_hgdiobj brush, int x0, int x1, int y, bool with_rop)
{
    // The clipping has to come first: the direct path below writes into the raster's bytes without
    // another test.
    x0 = std::max(x0, p.b.left);
    x1 = std::min(x1, p.b.right);
    if (y < p.b.top || y >= p.b.bottom || x1 <= x0 || !p.r) return;
    // Other drawing modes depend on the old pixel, so they must go through mix one pixel at a
    // time.
    if (!with_rop || p.d.rop2 == PLAT_R2_COPYPEN) {
        // a brush of one colour: write the run directly
        const gdi_obj* o = (brush > 0 && brush < 64) ? nullptr : obj(brush);
        // No object means either a system colour number or an unknown handle. For the latter
        // brush_colour returns false, and the loop at the end then draws nothing.
        const bool uniform = !o || (o->kind == obj_kind::brush && (o->brush == brush_kind::solid ||
                                                                   o->brush == brush_kind::system));
        std::uint32_t c = 0;
        if (uniform && brush_colour(p.d, brush, x0, y, &c)) {
            if (p.mono) c = mono_of(c);
            // Three bytes a pixel, low byte of the colour first, with no padding between rows: in
            // a raster 100 wide, row 2 and column 5 start at byte 615.
            std::uint8_t* row = &p.r->rgb[(std::size_t(y) * p.r->width + x0) * 3];
            for (int x = x0; x < x1; ++x, row += 3) {
                row[0] = std::uint8_t(c);
                row[1] = std::uint8_t(c >> 8);
                row[2] = std::uint8_t(c >> 16);
            }
            return;
        }
    }
    for (int x = x0; x < x1; ++x) {
        std::uint32_t c = 0;
        if (!brush_colour(p.d, brush, x, y, &c)) continue;
        if (with_rop) p.mix(x, y, c);
        else p.put(x, y, c);
    }
}

const int* pen_pattern(int style, int* count)
{
    // Lengths in pixels, drawn and skipped in turn, starting with a drawn run. Each list has an
    // even number of entries, so repeating it begins with a drawn run again.
    static const int dash[] = {18, 6}, dot[] = {3, 3}, dashdot[] = {9, 6, 3, 6},
                     dashdotdot[] = {9, 3, 3, 3, 3, 3};
    switch (style) {
    case PLAT_PS_DASH: *count = 2; return dash;
    case PLAT_PS_DOT: *count = 2; return dot;
    case PLAT_PS_DASHDOT: *count = 4; return dashdot;
    case PLAT_PS_DASHDOTDOT: *count = 6; return dashdotdot;
    default: *count = 0; return nullptr;
    }
}

struct pen_state {
    int style = PLAT_PS_SOLID, width = 1;
    std::uint32_t colour = 0;
};

// Without a valid pen the default state applies: solid, black, one pixel wide. The colour is
// handed on unresolved, and draw_line looks it up in the palette of the context.
pen_state pen_of(const dc_rec& d)
{
    pen_state ps;
    const gdi_obj* o = obj(d.pen);
    if (!o || o->kind != obj_kind::pen) return ps;
    ps.style = o->pen_style;
    ps.width = std::max(o->pen_width, 1);
    ps.colour = o->colour;
    return ps;
}

// A line from (x0, y0) to (x1, y1) without its end point, in the pen's style.
void draw_line(painter& p, int x0, int y0, int x1, int y1)
{
    const pen_state pen = pen_of(p.d);
    if (pen.style == PLAT_PS_NULL) return;
    const std::uint32_t colour = resolve_in(p.d, pen.colour);
    int count = 0;
    // Only pens one pixel wide have patterns; a wider pen draws a solid line whatever dash style
    // it has.
    const int* pattern = pen.width == 1 ? pen_pattern(pen.style, &count) : nullptr;
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    // Bresenham's line for every direction: dy is kept negative and err holds the balance of the
    // two axes. From (0, 0) to (4, 2) it starts at 2 and draws (0, 0), (1, 1), (2, 1) and (3, 2).
    int err = dx + dy, x = x0, y = y0, step = 0;
    int period = 0;
    for (int i = 0; i < count; ++i) period += pattern[i];
    // Since the end point is left out, lines that follow each other touch their common point only
    // once. With an inverting mode a second touch would undo the first.
    while (!(x == x1 && y == y1)) {
        bool on = true;
        if (pattern) {
            // Finds the run this step falls in; even runs are drawn. For the dotted pen the period
            // is 6, so step 4 leaves k = 1 in run 1, which is a gap.
            int k = step % period, i = 0;
            while (k >= pattern[i]) k -= pattern[i++];
            on = (i % 2) == 0;
        }
        if (on) {
            if (pen.width == 1) p.mix(x, y, colour);
            else {
                // A wide pen stamps a square around each point. Width 3 covers y - 1 to y + 1; an
                // even width reaches one pixel further up and left, so width 2 covers y - 1 and y.
                const int h = pen.width / 2;
                for (int yy = y - h; yy < y - h + pen.width; ++yy)
                    for (int xx = x - h; xx < x - h + pen.width; ++xx) p.mix(xx, yy, colour);
            }
        } else if (p.d.bk_mode == PLAT_OPAQUE) {
            // The gaps of a dashed pen are drawn in the background colour unless the mode is
            // transparent, and they go through the drawing mode as well.
            p.mix(x, y, p.d.bk_colour & 0xFFFFFF);
        }
        ++step;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

// Fills row by row: collects where the edges cross the middle of the row, sorts the crossings from
// left to right and fills between neighbours that are inside. Fewer than three points enclose
// nothing.
void fill_polygon(painter& p, std::span<const plat_point> pts, plat_hgdiobj brush, int fill_mode)
{
    if (pts.size() < 3) return;
    int ymin = pts[0].y, ymax = pts[0].y;
    for (const auto& q : pts) ymin = std::min(ymin, q.y), ymax = std::max(ymax, q.y);
    ymin = std::max(ymin, p.b.top);
    ymax = std::min(ymax, p.b.bottom);
    std::vector<std::pair<double, int>> xs;
    for (int y = ymin; y < ymax; ++y) {
        // Vertices have whole coordinates, so a row's middle cannot hit one. Each edge is either
        // crossed or missed, and the closed outline gives an even number of crossings.
        const double yc = y + 0.5;
        xs.clear();
        for (std::size_t i = 0; i < pts.size(); ++i) {
            // The modulo adds the closing edge from the last point to the first, so callers need
            // not repeat the first point.
            const plat_point a = pts[i], c = pts[(i + 1) % pts.size()];
            // A level edge cannot cross the middle of a row, and it would divide by zero below.
            if (a.y == c.y) continue;
            const bool up = c.y > a.y;
            const double lo = std::min(a.y, c.y), hi = std::max(a.y, c.y);
            if (yc < lo || yc >= hi) continue;
            xs.emplace_back(a.x + (yc - a.y) * double(c.x - a.x) / double(c.y - a.y), up ? 1 : -1);
        }
        std::sort(xs.begin(), xs.end());
        // The sum of edge directions passed so far. In winding mode a stretch is inside while the
        // sum is not zero; otherwise every second stretch is inside, starting with the first.
        int wind = 0;
        for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
            wind += xs[i].second;
            const bool inside = fill_mode == PLAT_WINDING ? wind != 0 : (i % 2) == 0;
            if (!inside) continue;
            // Takes the pixels whose centres lie from the left crossing up to but not including
            // the right one. Crossings at 2.0 and 5.0 give pixels 2, 3 and 4, so two polygons with
            // a common edge neither overlap nor leave a gap.
            const int x0 = int(std::ceil(xs[i].first - 0.5)),
                      x1 = int(std::ceil(xs[i + 1].first - 0.5));
            fill_span(p, brush, x0, x1, y, true);
        }
    }
}

}  // namespace

namespace plat_internal {

// Starts the drawing layer afresh: earlier handles of objects and contexts become invalid, and the
// stock objects are made again. Because the counters go back and the order of creation is fixed,
// the stock objects get the same handles each time.
void reset_gdi()
{
    auto& s = gs();
    s.objects.clear();
    s.dcs.clear();
    s.next_obj = 0x40000;
    s.next_dc = 0x80000;
    // the face cache is kept: it holds no state a caller can see
    auto brush = [](std::uint32_t c, brush_kind k) {
        gdi_obj o;
        o.kind = obj_kind::brush;
        o.stock = true;
        o.brush = k;
        o.colour = c;
        return add(std::move(o));
    };
    auto pen = [](std::uint32_t c, int style) {
        gdi_obj o;
        o.kind = obj_kind::pen;
        o.stock = true;
        o.pen_style = style;
        o.colour = c;
        return add(std::move(o));
    };
    s.stock[PLAT_WHITE_BRUSH] = brush(0xFFFFFF, brush_kind::solid);
    s.stock[PLAT_LTGRAY_BRUSH] = brush(plat_rgb(192, 192, 192), brush_kind::solid);
    s.stock[PLAT_GRAY_BRUSH] = brush(plat_rgb(128, 128, 128), brush_kind::solid);
    s.stock[PLAT_DKGRAY_BRUSH] = brush(plat_rgb(64, 64, 64), brush_kind::solid);
    s.stock[PLAT_BLACK_BRUSH] = brush(0, brush_kind::solid);
    s.stock[PLAT_NULL_BRUSH] = brush(0, brush_kind::null);
    s.stock[PLAT_WHITE_PEN] = pen(0xFFFFFF, PLAT_PS_SOLID);
    s.stock[PLAT_BLACK_PEN] = pen(0, PLAT_PS_SOLID);
    s.stock[PLAT_NULL_PEN] = pen(0, PLAT_PS_NULL);
    // The names only steer face_for, with the pitch, to one of its faces. The negative heights are
    // character heights, and weight 700 gives the bold face.
    s.stock[PLAT_OEM_FIXED_FONT] =
        make_font(stock_logfont(-12, 400, PLAT_FIXED_PITCH, "Terminal"), true);
    s.stock[PLAT_ANSI_FIXED_FONT] =
        make_font(stock_logfont(-12, 400, PLAT_FIXED_PITCH, "Courier"), true);
    s.stock[PLAT_ANSI_VAR_FONT] =
        make_font(stock_logfont(-11, 400, PLAT_VARIABLE_PITCH, "MS Sans Serif"), true);
    s.stock[PLAT_SYSTEM_FONT] =
        make_font(stock_logfont(-13, 700, PLAT_VARIABLE_PITCH, "System"), true);
    s.stock[PLAT_DEVICE_DEFAULT_FONT] =
        make_font(stock_logfont(-13, 700, PLAT_VARIABLE_PITCH, "System"), true);
    s.stock[PLAT_SYSTEM_FIXED_FONT] =
        make_font(stock_logfont(-13, 400, PLAT_FIXED_PITCH, "Fixedsys"), true);
    s.stock[PLAT_DEFAULT_GUI_FONT] =
        make_font(stock_logfont(-11, 400, PLAT_VARIABLE_PITCH, "MS Shell Dlg"), true);
    {
        gdi_obj o;
        o.kind = obj_kind::palette;
        o.stock = true;
        // Sixteen entries of red, green and blue. The order matters, because colours that carry a
        // palette index refer to entries by position.
        const std::uint8_t base[16][3] = {
            {0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
            {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
            {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
            {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
        for (const auto& e : base) o.entries.push_back({e[0], e[1], e[2], 0});
        s.stock[PLAT_DEFAULT_PALETTE] = add(std::move(o));
    }
    for (int i = 0; i < PLAT_COLOR_COUNT; ++i) {
        gdi_obj o;
        o.kind = obj_kind::brush;
        o.stock = true;
        o.brush = brush_kind::system;
        // The brush keeps the index, not the colour, so it shows the system colour as it is when
        // something is drawn.
        o.sys_index = i;
        s.sys_brushes[i] = add(std::move(o));
    }
}

// Erases the contexts of a destroyed window, its own context included, so later drawing through
// their handles fails at the lookup. Memory contexts are not tied to a window and stay.
void gdi_window_destroyed(plat_hwnd hwnd)
{
    auto& d = gs().dcs;
    for (auto it = d.begin(); it != d.end();) {
        if (!it->second.memory && it->second.hwnd == hwnd) it = d.erase(it);
        else ++it;
    }
}

}  // namespace plat_internal

// ---- device contexts ----

namespace {

// The starting objects are copied from the stock table, so reset_gdi has to have filled it; before
// that their handles would be 0.
plat_hdc new_dc(plat_hwnd hwnd, bool memory)
{
    dc_rec d;
    d.hwnd = hwnd;
    d.memory = memory;
    d.pen = gs().stock[PLAT_BLACK_PEN];
    d.brush = gs().stock[PLAT_WHITE_BRUSH];
    d.font = gs().stock[PLAT_SYSTEM_FONT];
    d.palette = gs().stock[PLAT_DEFAULT_PALETTE];
    const plat_hdc h = gs().next_dc++;
    gs().dcs.emplace(h, d);
    return h;
}

}  // namespace

plat_hdc plat_get_dc(plat_hwnd hwnd)
{
    // what an unseen window owes is painted before this drawing, as the loop would have
    pay_owed_paint(hwnd);
    // The lookup comes after the owed painting: if that takes the window away, the result is 0 and
    // no stale record is used.
    window_rec* w = find(hwnd);
    if (!w) return 0;
    if (w->class_style & PLAT_CS_OWNDC) {
        // The handle in the window's record may have outlived its context, so it is checked and a
        // new context is made if needed.
        if (!w->own_dc || !dc_of(w->own_dc)) {
            w->own_dc = new_dc(hwnd, false);
            dc_of(w->own_dc)->own = true;
        }
        return w->own_dc;
    }
    return new_dc(hwnd, false);
}

int plat_release_dc(plat_hwnd, plat_hdc dc)
{
    dc_rec* d = dc_of(dc);
    if (!d || d->memory) return 0;
    // An own context is not erased, though the call still reports success. Any other handle is
    // dead after this.
    if (!d->own) gs().dcs.erase(dc);
    return 1;
}

// The context given is ignored. The new one starts on a mono bitmap of a single pixel, so a caller
// has to select a bitmap of its own before drawing anything larger. A compatible bitmap made from
// the fresh context is mono too.
plat_hdc plat_create_compatible_dc(plat_hdc)
{
    const plat_hdc h = new_dc(0, true);
    gdi_obj b;
    b.kind = obj_kind::bitmap;
    b.stock = true;  // the default 1 x 1 bitmap of a memory context
    b.mono = true;
    raster_resize(b.raster, 1, 1, 0);
    dc_of(h)->bitmap = add(std::move(b));
    return h;
}

bool plat_delete_dc(plat_hdc dc)
{
    dc_rec* d = dc_of(dc);
    if (!d) return false;
    // A window's own context goes when the window is destroyed, not before.
    if (d->own) return false;
    if (d->memory) {
        // Only a default bitmap is erased with the context. A bitmap the caller made and left
        // selected survives and can then be deleted by its owner.
        if (gdi_obj* b = obj(d->bitmap); b && b->stock) {
            // the context's own default bitmap goes with it
            const plat_hgdiobj bh = d->bitmap;
            // The handle can have been selected into another memory context, which would lose its
            // target if the bitmap were erased here.
            bool shared = false;
            for (const auto& [h, other] : gs().dcs)
                if (h != dc && other.bitmap == bh) shared = true;
            if (!shared) gs().objects.erase(bh);
        }
    }
    gs().dcs.erase(dc);
    return true;
}

plat_hwnd plat_window_from_dc(plat_hdc dc)
{
    const dc_rec* d = dc_of(dc);
    return d ? d->hwnd : 0;
}

// ---- objects ----

plat_hgdiobj plat_get_stock_object(int index)
{
    plat_get_system_metric(0);  // makes sure the layer is initialised
    return index >= 0 && index < PLAT_STOCK_COUNT ? gs().stock[index] : 0;
}

plat_hgdiobj plat_create_pen(int style, int width, plat_colour colour)
{
    gdi_obj o;
    o.kind = obj_kind::pen;
    // A style outside the range moves to the nearest end, so a number above PLAT_PS_NULL makes a
    // pen that draws nothing.
    o.pen_style = std::clamp(style, 0, int(PLAT_PS_NULL));
    o.pen_width = std::max(width, 1);
    o.colour = colour;
    return add(std::move(o));
}

plat_hgdiobj plat_create_solid_brush(plat_colour colour)
{
    gdi_obj o;
    o.kind = obj_kind::brush;
    o.brush = brush_kind::solid;
    // The top byte is kept: a palette index is resolved when the brush is used, through the
    // palette then selected. Hatch brushes drop that byte and take the rest as a plain colour.
    o.colour = colour;
    return add(std::move(o));
}

plat_hgdiobj plat_create_hatch_brush(int hatch, plat_colour colour)
{
    gdi_obj o;
    o.kind = obj_kind::brush;
    o.brush = brush_kind::hatch;
    o.hatch = hatch;
    o.colour = colour & 0xFFFFFF;
    return add(std::move(o));
}

plat_hgdiobj plat_get_sys_colour_brush(int index)
{
    // Brings the layer up first, as for the stock objects, so that the table of brushes is filled.
    plat_get_system_metric(0);
    return index >= 0 && index < PLAT_COLOR_COUNT ? gs().sys_brushes[index] : 0;
}

plat_hgdiobj plat_create_font_indirect(const plat_logfont& font)
{
    plat_get_system_metric(0);
    plat_logfont lf = font;
    // The caller's name may fill the whole array without a final zero, and face_for reads it as a
    // string.
    lf.face_name[sizeof lf.face_name - 1] = 0;
    const plat_hgdiobj h = make_font(lf, false);
    // make_font adds the object even without a face. It is taken out again here, so the caller
    // gets either a usable font or 0.
    if (!obj(h)->face) {
        gs().objects.erase(h);
        return 0;
    }
    return h;
}

bool plat_get_font_logfont(plat_hgdiobj font, plat_logfont* out)
{
    const gdi_obj* o = obj(font);
    if (!o || o->kind != obj_kind::font || !out) return false;
    *out = o->logfont;
    return true;
}

plat_hgdiobj plat_create_palette(std::span<const plat_palette_entry> entries)
{
    gdi_obj o;
    o.kind = obj_kind::palette;
    o.entries.assign(entries.begin(), entries.end());
    return add(std::move(o));
}

bool plat_resize_palette(plat_hgdiobj palette, int entries)
{
    gdi_obj* o = obj(palette);
    if (!o || o->kind != obj_kind::palette || entries < 0) return false;
    // Added entries start with default values. After shrinking, colours that refer to a removed
    // index come out black.
    o->entries.resize(std::size_t(entries));
    return true;
}

int plat_set_palette_entries(plat_hgdiobj palette, int start,
                             std::span<const plat_palette_entry> entries)
{
    gdi_obj* o = obj(palette);
    if (!o || o->kind != obj_kind::palette || start < 0) return 0;
    int n = 0;
    // Writes what fits and returns that number; the palette does not grow. Four entries from
    // position 14 of a palette of 16 store two.
    for (std::size_t i = 0; i < entries.size() && std::size_t(start) + i < o->entries.size();
         ++i, ++n)
        o->entries[std::size_t(start) + i] = entries[i];
    return n;
}

int plat_get_palette_entries(plat_hgdiobj palette, int start, std::span<plat_palette_entry> out)
{
    const gdi_obj* o = obj(palette);
    if (!o || o->kind != obj_kind::palette || start < 0) return 0;
    // An empty span asks for the palette's size and copies nothing.
    if (out.empty()) return int(o->entries.size());
    int n = 0;
    for (std::size_t i = 0; i < out.size() && std::size_t(start) + i < o->entries.size(); ++i, ++n)
        out[i] = o->entries[std::size_t(start) + i];
    return n;
}

plat_hgdiobj plat_create_bitmap(int width, int height, int bits_per_pixel)
{
    gdi_obj o;
    o.kind = obj_kind::bitmap;
    o.mono = bits_per_pixel == 1;
    // A size below one is raised to one, so a bitmap has at least one pixel.
    raster_resize(o.raster, std::max(width, 1), std::max(height, 1), o.mono ? 0 : 0);
    return add(std::move(o));
}

plat_hgdiobj plat_create_compatible_bitmap(plat_hdc dc, int width, int height)
{
    const dc_rec* d = dc_of(dc);
    const bool mono = d && target_mono(*const_cast<dc_rec*>(d));
    // Only a depth of 1 makes a difference to plat_create_bitmap; 24 merely stands for colour.
    return plat_create_bitmap(width, height, mono ? 1 : 24);
}

plat_hgdiobj plat_create_dib_bitmap(const plat_dib& dib)
{
    // A negative height is allowed and means that the top row comes first. Only zero is refused.
    if (dib.width <= 0 || dib.height == 0) return 0;
    const plat_hgdiobj h = plat_create_bitmap(dib.width, std::abs(dib.height), 24);
    const plat_hdc dc = plat_create_compatible_dc(0);
    const plat_hgdiobj old = plat_select_object(dc, h);
    plat_set_dib_bits_to_device(dc, 0, 0, dib);
    // Putting the old bitmap back lets plat_delete_dc erase the context's default one. It also
    // leaves the new bitmap unselected, so the caller can delete it later.
    plat_select_object(dc, old);
    plat_delete_dc(dc);
    return h;
}

bool plat_get_bitmap_size(plat_hgdiobj bitmap, int* width, int* height)
{
    const gdi_obj* o = obj(bitmap);
    if (!o || o->kind != obj_kind::bitmap) return false;
    if (width) *width = o->raster.width;
    if (height) *height = o->raster.height;
    return true;
}

plat_hgdiobj plat_create_rect_rgn(int left, int top, int right, int bottom)
{
    gdi_obj o;
    o.kind = obj_kind::region;
    o.rect = {left, top, right, bottom};
    return add(std::move(o));
}

bool plat_delete_object(plat_hgdiobj object)
{
    gdi_obj* o = obj(object);
    if (!o || o->stock) return false;
    // an object still selected into a context stays (deleting it would leave the context dangling)
    for (const auto& [h, d] : gs().dcs)
        if (d.pen == object || d.brush == object || d.font == object || d.bitmap == object ||
            d.palette == object)
            return false;
    gs().objects.erase(object);
    return true;
}

std::size_t plat_gdi_object_count()
{
    std::size_t n = 0;
    for (const auto& [h, o] : gs().objects)
        if (!o.stock) ++n;
    return n;
}

// Puts an object in the slot of its kind and returns the one it replaces. A caller selects that
// one back when done, because plat_delete_object refuses an object that is still selected.
plat_hgdiobj plat_select_object(plat_hdc dc, plat_hgdiobj object)
{
    dc_rec* d = dc_of(dc);
    gdi_obj* o = obj(object);
    if (!d || !o) return 0;
    plat_hgdiobj old = 0;
    switch (o->kind) {
    case obj_kind::pen:
        old = d->pen;
        d->pen = object;
        break;
    case obj_kind::brush:
        old = d->brush;
        d->brush = object;
        break;
    case obj_kind::font:
        old = d->font;
        d->font = object;
        break;
    case obj_kind::bitmap:
        // A window context draws into its window's pixels and would ignore a bitmap, so the
        // request is refused.
        if (!d->memory) return 0;
        old = d->bitmap;
        d->bitmap = object;
        break;
    case obj_kind::palette:
        old = d->palette;
        d->palette = object;
        break;
    // A region is copied into the clip and not kept by handle, so there is no earlier one to
    // return, and the region may be deleted straight away.
    case obj_kind::region: plat_select_clip_rgn(dc, object); return 0;
    }
    return old;
}

plat_hgdiobj plat_select_palette(plat_hdc dc, plat_hgdiobj palette, bool)
{
    dc_rec* d = dc_of(dc);
    const gdi_obj* o = obj(palette);
    if (!d || !o || o->kind != obj_kind::palette) return 0;
    const plat_hgdiobj old = d->palette;
    d->palette = palette;
    return old;
}

// Nothing has to be mapped: the rasters hold RGB values, and palette indexes are resolved when
// colours are set or drawn.
unsigned plat_realize_palette(plat_hdc) { return 0; }

plat_colour plat_resolve_colour(plat_hdc dc, plat_colour colour)
{
    if ((colour >> 24) == 1) {
        const dc_rec* d = dc_of(dc);
        // An unknown context falls back to the default palette, so an index can be resolved
        // without one.
        const gdi_obj* p = obj(d ? d->palette : gs().stock[PLAT_DEFAULT_PALETTE]);
        const unsigned i = colour & 0xFFFF;
        if (!p || i >= p->entries.size()) return 0;
        const auto& e = p->entries[i];
        return plat_rgb(e.red, e.green, e.blue);
    }
    return colour & 0xFFFFFF;
}

// ---- state ----

plat_colour plat_set_text_colour(plat_hdc dc, plat_colour colour)
{
    dc_rec* d = dc_of(dc);
    if (!d) return PLAT_CLR_INVALID;
    const plat_colour old = d->text_colour;
    // The colour is resolved now, so a later change of palette does not affect text. Pens and
    // solid brushes differ: their index is looked up at each drawing.
    d->text_colour = plat_resolve_colour(dc, colour);
    return old;
}

plat_colour plat_set_bk_colour(plat_hdc dc, plat_colour colour)
{
    dc_rec* d = dc_of(dc);
    if (!d) return PLAT_CLR_INVALID;
    const plat_colour old = d->bk_colour;
    d->bk_colour = plat_resolve_colour(dc, colour);
    return old;
}

int plat_set_bk_mode(plat_hdc dc, int mode)
{
    dc_rec* d = dc_of(dc);
    if (!d) return 0;
    const int old = d->bk_mode;
    d->bk_mode = mode;
    return old;
}

unsigned plat_set_text_align(plat_hdc dc, unsigned align)
{
    dc_rec* d = dc_of(dc);
    if (!d) return 0;
    const unsigned old = d->align;
    d->align = align;
    return old;
}

int plat_set_rop2(plat_hdc dc, int mode)
{
    dc_rec* d = dc_of(dc);
    // The range keeps the code less one within the four table bits of apply_rop2. Zero is no valid
    // mode, so it can serve as the sign of failure.
    if (!d || mode < 1 || mode > 16) return 0;
    const int old = d->rop2;
    d->rop2 = mode;
    return old;
}

// ---- clipping ----

int plat_select_clip_rgn(plat_hdc dc, plat_hgdiobj region)
{
    dc_rec* d = dc_of(dc);
    if (!d) return 0;
    const gdi_obj* o = obj(region);
    // Any handle that is not a region, 0 included, removes the clip, and drawing reaches the whole
    // raster again.
    if (!o || o->kind != obj_kind::region) {
        d->has_clip = false;
        return 1;
    }
    d->has_clip = true;
    d->clip = o->rect;
    return 2;
}

int plat_intersect_clip_rect(plat_hdc dc, int left, int top, int right, int bottom)
{
    dc_rec* d = dc_of(dc);
    if (!d) return 0;
    // Without a clip the rectangle is taken as it is, even where it goes beyond the raster;
    // bounds_of cuts it when drawing starts.
    if (!d->has_clip) {
        d->has_clip = true;
        d->clip = {left, top, right, bottom};
    } else {
        d->clip = {std::max(d->clip.left, left), std::max(d->clip.top, top),
                   std::min(d->clip.right, right), std::min(d->clip.bottom, bottom)};
    }
    // An empty intersection stays in force and blocks drawing until the clip is replaced or
    // removed. The result 1 reports it, 2 means some area is left.
    return d->clip.empty() ? 1 : 2;
}

// ---- drawing ----

bool plat_move_to(plat_hdc dc, int x, int y, plat_point* old)
{
    dc_rec* d = dc_of(dc);
    if (!d) return false;
    if (old) *old = d->pos;
    d->pos = {x, y};
    return true;
}

bool plat_line_to(plat_hdc dc, int x, int y)
{
    dc_rec* d = dc_of(dc);
    if (!d) return false;
    painter p(*d);
    draw_line(p, d->pos.x, d->pos.y, x, y);
    // The position moves even if the line was clipped away. The end pixel left out by this line is
    // the first one of the next.
    d->pos = {x, y};
    return true;
}

bool plat_polyline(plat_hdc dc, std::span<const plat_point> points)
{
    dc_rec* d = dc_of(dc);
    if (!d || points.size() < 2) return false;
    painter p(*d);
    // The current position is neither used nor moved.
    for (std::size_t i = 0; i + 1 < points.size(); ++i)
        draw_line(p, points[i].x, points[i].y, points[i + 1].x, points[i + 1].y);
    return true;
}

bool plat_polygon(plat_hdc dc, std::span<const plat_point> points)
{
    dc_rec* d = dc_of(dc);
    if (!d || points.size() < 2) return false;
    painter p(*d);
    // The fill comes first so that the outline lies on top. With two points there is no fill, but
    // the line is still drawn there and back.
    fill_polygon(p, points, d->brush, d->fill_mode);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const plat_point a = points[i], b = points[(i + 1) % points.size()];
        draw_line(p, a.x, a.y, b.x, b.y);
    }
    return true;
}

bool plat_rectangle(plat_hdc dc, int left, int top, int right, int bottom)
{
    dc_rec* d = dc_of(dc);
    if (!d) return false;
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    painter p(*d);
    const pen_state pen = pen_of(*d);
    const bool outline = pen.style != PLAT_PS_NULL;
    // The fill stays inside the outline, so an inverting mode does not hit a pixel twice. For 0,
    // 0, 10, 5 the outline runs along columns 0 and 9 and rows 0 and 4, and the fill covers
    // columns 1 to 8 and rows 1 to 3. Without an outline it covers everything.
    const int inset = outline ? 1 : 0;
    for (int y = top + inset; y < bottom - inset; ++y)
        fill_span(p, d->brush, left + inset, right - inset, y, true);
    if (outline && right - left >= 1 && bottom - top >= 1) {
        // The four sides run in one direction round the rectangle, and each leaves its end to the
        // next, so every corner is drawn once.
        draw_line(p, left, top, right - 1, top);
        draw_line(p, right - 1, top, right - 1, bottom - 1);
        draw_line(p, right - 1, bottom - 1, left, bottom - 1);
        draw_line(p, left, bottom - 1, left, top);
    }
    return true;
}

int plat_fill_rect(plat_hdc dc, const plat_rect& rect, plat_hgdiobj brush)
{
    dc_rec* d = dc_of(dc);
    if (!d) return 0;
    painter p(*d);
    // The right and bottom edges are exclusive, and the drawing mode is ignored. An inverted
    // rectangle draws nothing, because it is not put in order as in plat_rectangle.
    for (int y = rect.top; y < rect.bottom; ++y)
        fill_span(p, brush, rect.left, rect.right, y, false);
    return 1;
}

int plat_frame_rect(plat_hdc dc, const plat_rect& rect, plat_hgdiobj brush)
{
    dc_rec* d = dc_of(dc);
    if (!d || rect.empty()) return 0;
    painter p(*d);
    // The corners are written by two of the sides. That does no harm, since the brush gives the
    // same colour again and no drawing mode is applied.
    fill_span(p, brush, rect.left, rect.right, rect.top, false);
    fill_span(p, brush, rect.left, rect.right, rect.bottom - 1, false);
    for (int y = rect.top; y < rect.bottom; ++y) {
        fill_span(p, brush, rect.left, rect.left + 1, y, false);
        fill_span(p, brush, rect.right - 1, rect.right, y, false);
    }
    return 1;
}

plat_colour plat_set_pixel(plat_hdc dc, int x, int y, plat_colour colour)
{
    dc_rec* d = dc_of(dc);
    if (!d) return PLAT_CLR_INVALID;
    painter p(*d);
    // Tested here as well as in put, so that the caller learns when the pixel was clipped away.
    if (!p.r || !p.inside(x, y)) return PLAT_CLR_INVALID;
    p.put(x, y, plat_resolve_colour(dc, colour));
    // Read back because a mono target stores black or white and not the colour asked for.
    return p.r->pixel(x, y);
}

plat_colour plat_get_pixel(plat_hdc dc, int x, int y)
{
    dc_rec* d = dc_of(dc);
    if (!d) return PLAT_CLR_INVALID;
    const plat_raster* r = target_of(*d);
    // Reading stops at the raster's bounds only; the clip limits drawing, not this.
    if (!r || !r->contains(x, y)) return PLAT_CLR_INVALID;
    return r->pixel(x, y);
}

namespace {

// Falls back to the system font when the selected font has no face. Measuring and drawing both use
// it, so their widths agree.
plat_font_face* dc_face(const dc_rec& d)
{
    const gdi_obj* f = obj(d.font);
    if (f && f->face) return f->face;
    const gdi_obj* sys = obj(gs().stock[PLAT_SYSTEM_FONT]);
    return sys ? sys->face : nullptr;
}

bool draw_text(dc_rec& d, int x, int y, const char* text, int length, const plat_rect* opaque)
{
    plat_font_face* face = dc_face(d);
    if (!face || length < 0) return false;
    const plat_font_metrics& m = font_metrics(face);
    const int width = font_text_width(face, text, length);
    // With PLAT_TA_UPDATECP the text starts at the current position and the x and y given are
    // ignored.
    int start = (d.align & PLAT_TA_UPDATECP) ? d.pos.x : x;
    if (d.align & PLAT_TA_UPDATECP) y = d.pos.y;
    // The centre flag includes the bit of the right one, so the masked value is compared as a
    // whole instead of testing single bits.
    const unsigned h = d.align & PLAT_TA_CENTER;
    if (h == PLAT_TA_CENTER) start -= width / 2;
    else if (h == PLAT_TA_RIGHT) start -= width;
    // y is the top of the text by default, its baseline or its bottom. With y = 10, ascent 11 and
    // descent 3 the baseline lies at 21, 10 or 7. The baseline flag is tested first because it
    // includes the bottom one.
    int baseline = y + m.ascent;
    if ((d.align & PLAT_TA_BASELINE) == PLAT_TA_BASELINE) baseline = y;
    else if (d.align & PLAT_TA_BOTTOM) baseline = y - m.descent;
    painter p(d);
    // The background goes down before the glyphs. A given rectangle replaces the text's own cell,
    // so text outside it has no background of its own, even in opaque mode.
    if (opaque) {
        for (int yy = opaque->top; yy < opaque->bottom; ++yy)
            for (int xx = opaque->left; xx < opaque->right; ++xx)
                p.put(xx, yy, d.bk_colour & 0xFFFFFF);
    } else if (d.bk_mode == PLAT_OPAQUE) {
        for (int yy = baseline - m.ascent; yy < baseline + m.descent; ++yy)
            for (int xx = start; xx < start + width; ++xx) p.put(xx, yy, d.bk_colour & 0xFFFFFF);
    }
    // Only inked pixels are written, and always as a plain copy, since text ignores the drawing
    // mode. A glyph may reach outside its advance, because its left offset is added to the pen.
    int pen = start;
    for (int i = 0; i < length; ++i) {
        const plat_glyph& g = font_glyph(face, static_cast<unsigned char>(text[i]));
        for (int gy = 0; gy < g.rows; ++gy)
            for (int gx = 0; gx < g.width; ++gx)
                if (g.ink[std::size_t(gy) * g.width + gx])
                    p.put(pen + g.left + gx, baseline - g.top + gy, d.text_colour & 0xFFFFFF);
        pen += g.advance;
    }
    // Leaves the position where text continuing in the same direction would go on: at the left end
    // for right-aligned text, at the right end otherwise.
    if (d.align & PLAT_TA_UPDATECP) d.pos.x = (h == PLAT_TA_RIGHT) ? start : start + width;
    return true;
}

}  // namespace

bool plat_text_out(plat_hdc dc, int x, int y, const char* text, int length)
{
    dc_rec* d = dc_of(dc);
    if (!d || !text) return false;
    return draw_text(*d, x, y, text, length, nullptr);
}

bool plat_ext_text_out(plat_hdc dc, int x, int y, unsigned options, const plat_rect* rect,
                       const char* text, int length)
{
    dc_rec* d = dc_of(dc);
    if (!d) return false;
    // The rectangle narrows the clip for this call only, so both the flag and the rectangle are
    // saved. The narrowing has to come before draw_text, whose painter reads the clip when it is
    // made.
    const bool had_clip = d->has_clip;
    const plat_rect old_clip = d->clip;
    if (rect && (options & PLAT_ETO_CLIPPED))
        plat_intersect_clip_rect(dc, rect->left, rect->top, rect->right, rect->bottom);
    // Null text counts as empty, so a call with only an opaque rectangle still fills it.
    const bool ok = draw_text(*d, x, y, text ? text : "", text ? length : 0,
                              rect && (options & PLAT_ETO_OPAQUE) ? rect : nullptr);
    d->has_clip = had_clip;
    d->clip = old_clip;
    return ok;
}

bool plat_get_text_extent(plat_hdc dc, const char* text, int length, int* width, int* height)
{
    dc_rec* d = dc_of(dc);
    if (!d || !text) return false;
    plat_font_face* face = dc_face(*d);
    if (!face) return false;
    if (width) *width = font_text_width(face, text, length);
    if (height) *height = font_metrics(face).height;
    return true;
}

bool plat_get_text_metrics(plat_hdc dc, plat_textmetric* out)
{
    dc_rec* d = dc_of(dc);
    if (!d || !out) return false;
    plat_font_face* face = dc_face(*d);
    if (!face) return false;
    const plat_font_metrics& m = font_metrics(face);
    out->height = m.height;
    out->ascent = m.ascent;
    out->descent = m.descent;
    out->internal_leading = m.internal_leading;
    out->external_leading = m.external_leading;
    out->ave_char_width = m.ave_char_width;
    out->max_char_width = m.max_char_width;
    const gdi_obj* f = obj(d->font);
    // The weight and pitch are those requested in the logical font, while the measures above come
    // from the face in use.
    out->weight = f ? f->logfont.weight : 400;
    out->pitch_and_family = f ? f->logfont.pitch_and_family : 0;
    return true;
}

// ---- blits ----

bool plat_bit_blt(plat_hdc dst, int x, int y, int width, int height, plat_hdc src, int sx, int sy,
                  std::uint32_t rop)
{
    dc_rec* d = dc_of(dst);
    if (!d) return false;
    painter p(*d);
    if (!p.r) return false;
    const unsigned table = (rop >> 16) & 0xFF;
    // An operand matters if flipping its bit changes some table entry, so the two halves are
    // compared. Table 0xCC gives 0x33 against 0 for the source and 12 against 12 for the pattern:
    // it needs only the source. Table 0xF0 needs only the pattern.
    const bool uses_src = ((table >> 2) & 0x33) != (table & 0x33);
    const bool uses_pat = ((table >> 4) & 0x0F) != (table & 0x0F);
    dc_rec* s = uses_src ? dc_of(src) : nullptr;
    // A source context is required only if the operation reads it, so a pure pattern or blackness
    // fill works with 0.
    if (uses_src && !s) return false;
    const plat_raster* sr = s ? target_of(*s) : nullptr;
    if (uses_src && !sr) return false;
    const bool src_mono = s && target_mono(*s);
    if (rop == PLAT_SRCCOPY && sr && src_mono == p.mono) {
        // plain copy: clip the destination, then move whole rows (overlap-safe)
        int dx = std::max(x, p.b.left), dy = std::max(y, p.b.top);
        // What the clip cuts off on the left or top also moves the start in the source: with x =
        // -5 and a left bound of 0, the copy begins at column 0 and reads from sx + 5.
        const int ex = std::min(x + width, p.b.right), ey = std::min(y + height, p.b.bottom);
        if (ex > dx && ey > dy)
            raster_copy(*p.r, dx, dy, *sr, sx + (dx - x), sy + (dy - y), ex - dx, ey - dy);
        return true;
    }
    // Take the source block first: source and destination may overlap (scrolling).
    plat_raster block;
    if (sr) {
        raster_resize(block, std::max(width, 0), std::max(height, 0), 0);
        raster_copy(block, 0, 0, *sr, sx, sy, width, height);
    }
    for (int j = 0; j < height; ++j) {
        const int yy = y + j;
        if (yy < p.b.top || yy >= p.b.bottom) continue;
        for (int i = 0; i < width; ++i) {
            const int xx = x + i;
            if (xx < p.b.left || xx >= p.b.right) continue;
            std::uint32_t sv = 0, pv = 0;
            if (sr) {
                // Where the source block reaches outside its raster the destination is left alone.
                // Without this test the zeros in the block would be drawn as black.
                if (!sr->contains(sx + i, sy + j)) continue;
                // Between depths the context colours decide. From mono to colour, white takes the
                // destination's background colour and black its text colour. From colour to mono,
                // the source's background colour turns white and all else black, which makes a
                // mask.
                sv = block.pixel(i, j);
                if (src_mono && !p.mono)
                    sv = sv ? (d->bk_colour & 0xFFFFFF) : (d->text_colour & 0xFFFFFF);
                else if (!src_mono && p.mono) sv = sv == (s->bk_colour & 0xFFFFFF) ? 0xFFFFFFu : 0u;
            }
            // Where the brush leaves a pixel alone, the pattern counts as black and the operation
            // is still carried out.
            if (uses_pat && !brush_colour(*d, d->brush, xx, yy, &pv)) pv = 0;
            p.put(xx, yy, apply_rop3(rop, pv, sv, p.r->pixel(xx, yy)));
        }
    }
    return true;
}

int plat_set_dib_bits_to_device(plat_hdc dc, int x, int y, const plat_dib& dib)
{
    dc_rec* d = dc_of(dc);
    if (!d || dib.width <= 0 || dib.height == 0 || (dib.bit_count != 24 && dib.bit_count != 32))
        return 0;
    const int rows = std::abs(dib.height);
    const int bpp = dib.bit_count / 8;
    // Rows are padded to a multiple of four bytes: five pixels of 24 bits are 15 bytes and take
    // 16.
    const std::size_t stride = (std::size_t(dib.width) * bpp + 3) & ~std::size_t(3);
    if (dib.bits.size() < stride * rows) return 0;  // short pixel data is refused, not read past
    painter p(*d);
    for (int r = 0; r < rows; ++r) {
        // A positive height means that the bottom row is stored first, so the rows are read in
        // reverse.
        const int src_row = dib.height > 0 ? rows - 1 - r : r;
        // Each pixel is stored as blue, green, red; with 32 bits the fourth byte is skipped.
        const auto* row = reinterpret_cast<const std::uint8_t*>(dib.bits.data()) + stride * src_row;
        for (int c = 0; c < dib.width; ++c)
            p.put(x + c, y + r, plat_rgb(row[c * bpp + 2], row[c * bpp + 1], row[c * bpp]));
    }
    return rows;
}

// ---- rasters and snapshots ----

const plat_raster* plat_window_raster(plat_hwnd hwnd)
{
    window_rec* w = find(hwnd);
    return w ? &window_pixels(*w) : nullptr;
}

namespace {

void fill_box(plat_raster& out, int left, int top, int right, int bottom, plat_colour colour)
{
    for (int yy = top; yy < bottom; ++yy)
        for (int xx = left; xx < right; ++xx) out.set_pixel(xx, yy, colour);
}

// A scroll bar of a child in its frame: the track, and the thumb when the content is larger
// than the page (its length the page's share, its place the position's).
void draw_scroll_bar(plat_raster& out, int left, int top, int length, int thick,
                     const scroll_bar& b, bool vertical)
{
    if (length <= 0 || thick <= 0) return;
    const plat_colour track = plat_get_sys_colour(PLAT_COLOR_SCROLLBAR);
    const plat_colour thumb = plat_get_sys_colour(PLAT_COLOR_BTNSHADOW);
    if (vertical) fill_box(out, left, top, left + thick, top + length, track);
    else fill_box(out, left, top, left + length, top + thick, track);
    // Worked out in long, since the difference of two int limits may not fit an int. The thumb is
    // left out when the page is 0 or covers the whole range.
    const long range = long(b.max) - long(b.min) + 1;
    if (range <= 0 || b.page == 0 || long(b.page) >= range) return;
    // For a range of 100, a page of 20 and a bar 100 long the thumb is 20 long. Position 40 of the
    // 80 possible steps puts it 40 along. The minimum of 8 keeps it visible for very long content.
    const int size = std::max(8, int(double(length) * b.page / range));
    const long span = std::max(1L, range - long(b.page));
    const int at =
        int(double(length - size) * std::clamp(long(b.pos) - b.min, 0L, span) / double(span));
    if (vertical) fill_box(out, left + 2, top + at, left + thick - 2, top + at + size, thumb);
    else fill_box(out, left + at, top + 2, left + at + size, top + thick - 2, thumb);
}

}  // namespace

namespace {

// A close box: a raised button face with a cross, in the button text colour when Close can
// be chosen and greyed when it cannot.
void draw_close_box(plat_raster& out, const plat_rect& b, bool enabled)
{
    fill_box(out, b.left, b.top, b.right, b.bottom, plat_get_sys_colour(PLAT_COLOR_BTNFACE));
    const plat_colour light = plat_get_sys_colour(PLAT_COLOR_BTNHIGHLIGHT);
    const plat_colour dark = plat_get_sys_colour(PLAT_COLOR_BTNSHADOW);
    fill_box(out, b.left, b.top, b.right, b.top + 1, light);
    fill_box(out, b.left, b.top, b.left + 1, b.bottom, light);
    fill_box(out, b.left, b.bottom - 1, b.right, b.bottom, dark);
    fill_box(out, b.right - 1, b.top, b.right, b.bottom, dark);
    const plat_colour ink = plat_get_sys_colour(enabled ? PLAT_COLOR_BTNTEXT : PLAT_COLOR_GRAYTEXT);
    // Leaves four pixels around the cross: a box of 16 by 16 gets a cross of 8. In a box of 8 or
    // less the side is not positive and the loops draw nothing.
    const int side = std::min(b.width(), b.height()) - 8;
    const int x0 = b.left + (b.width() - side) / 2, y0 = b.top + (b.height() - side) / 2;
    for (int k = 0; k < side; ++k)
        for (int t = 0; t < 2; ++t) {  // two pixels thick
            out.set_pixel(x0 + k + t, y0 + k, ink);
            out.set_pixel(x0 + side - 1 - k + t, y0 + k, ink);
        }
    if (!enabled)  // the greyed cross's embossed light edge
        for (int k = 0; k < side; ++k) out.set_pixel(x0 + k + 2, y0 + k + 1, light);
}

// The caption band of a child window with a caption: the active caption colour for the active
// MDI child, the inactive one otherwise, its text and its close box.
void draw_child_caption(plat_raster& out, const window_rec& parent, plat_hwnd child,
                        const window_rec& c)
{
    // The band sits directly above the client area, between the left and right insets, so its
    // place follows from the client's top edge and the caption height.
    const plat_rect in = client_insets(c, false);
    const int band = plat_get_system_metric(PLAT_SM_CYCAPTION);
    const plat_rect r{c.rect.left + in.left, c.rect.top + in.top - band, c.rect.right - in.right,
                      c.rect.top + in.top};
    // The three values plat_draw_caption expects: 0 for no box, 1 for a usable one, 2 for a greyed
    // one.
    const int close = close_box_of(c, c.rect).empty() ? 0 : close_enabled(c) ? 1 : 2;
    plat_draw_caption(out, r, c.text, parent.mdi_active == child, close);
}

}  // namespace

plat_rect plat_caption_close_box(const plat_rect& band)
{
    // A square with two pixels free above, below and to the right. A band 18 high that ends at 200
    // gives a box from 184 to 198. An empty rectangle means the band is too small for one.
    const int side = band.height() - 4;
    if (side < 4 || band.right - side - 2 <= band.left) return {};
    return {band.right - side - 2, band.top + 2, band.right - 2, band.top + 2 + side};
}

void plat_draw_caption(plat_raster& out, const plat_rect& band, const std::string& text,
                       bool active, int close)
{
    if (band.right <= band.left || band.height() <= 0) return;
    const plat_colour fill =
        plat_get_sys_colour(active ? PLAT_COLOR_ACTIVECAPTION : PLAT_COLOR_INACTIVECAPTION);
    const plat_colour ink =
        plat_get_sys_colour(active ? PLAT_COLOR_CAPTIONTEXT : PLAT_COLOR_INACTIVECAPTIONTEXT);
    fill_box(out, band.left, band.top, band.right, band.bottom, fill);
    // The box is settled before the text, because the text has to end where the box begins.
    const plat_rect box = close ? plat_caption_close_box(band) : plat_rect{};
    if (!box.empty()) draw_close_box(out, box, close == 1);
    const int text_end = box.empty() ? band.right : box.left;
    // The font's cell is six pixels lower than the band. With empty text no face is opened, and
    // the caption ends with its band and box.
    plat_font_face* face =
        text.empty() ? nullptr : font_open(0, band.height() - 6, true, false, false, false);
    if (!face) return;
    const plat_font_metrics& m = font_metrics(face);
    const int baseline = band.top + (band.height() - m.height) / 2 + m.ascent;
    int pen = band.left + 3;
    const auto draw = [&](const plat_glyph& g) {
        for (int gy = 0; gy < g.rows; ++gy)
            for (int gx = 0; gx < g.width; ++gx) {
                const int yy = baseline - g.top + gy;
                // Only rows are tested here. The width is kept by measuring the text beforehand.
                if (g.ink[std::size_t(gy) * g.width + gx] && yy >= band.top && yy < band.bottom)
                    out.set_pixel(pen + g.left + gx, yy, ink);
            }
        pen += g.advance;
    };
    // a caption wider than its band is cut where "…" still fits after it
    const int room = text_end - 2 - pen;
    const bool cut = font_text_width(face, text.data(), int(text.size())) > room;
    // When the text must be cut, the ellipsis gets its place first: with room for 50 and an
    // ellipsis of 9, characters may use 41. The first one that does not fit ends the text, even if
    // a narrower one follows.
    const int end = cut ? room - font_ellipsis(face).advance : room;
    int used = 0;
    for (const char ch : text) {
        const plat_glyph& g = font_glyph(face, static_cast<unsigned char>(ch));
        if (used + g.advance > end) break;
        used += g.advance;
        draw(g);
    }
    // A negative end means that not even the ellipsis fits, and then nothing is drawn.
    if (cut && end >= 0) draw(font_ellipsis(face));
}

// Builds the picture of a window and its children, each child composed the same way by recursion.
// An unknown window gives an empty raster.
plat_raster plat_compose_window(plat_hwnd hwnd)
{
    plat_raster out;
    window_rec* w = find(hwnd);
    if (!w) return out;
    // A copy, so painting the children into it leaves the window's own pixels as they were.
    out = window_pixels(*w);
    // Goes through the list from its end, so the first child is painted last and covers its
    // siblings where they overlap.
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
        window_rec* c = find(*it);
        if (!c || !c->visible) continue;
        // the child's frame in the button-face colour, its client area from its own raster
        const plat_colour face = plat_get_sys_colour(PLAT_COLOR_BTNFACE);
        for (int yy = c->rect.top; yy < c->rect.bottom; ++yy)
            for (int xx = c->rect.left; xx < c->rect.right; ++xx) out.set_pixel(xx, yy, face);
        const plat_raster inner = plat_compose_window(*it);
        const plat_rect in = client_insets(*c);
        raster_copy(out, c->rect.left + in.left, c->rect.top + in.top, inner, 0, 0, inner.width,
                    inner.height);
        // Scroll bar controls and minimized children get neither a caption nor bars of their own
        // here.
        if (c->class_name == "scrollbar" || c->minimized) continue;
        if ((c->style & PLAT_WS_CAPTION) == PLAT_WS_CAPTION) draw_child_caption(out, *w, *it, *c);
        const int cw = client_width(*c), ch = client_height(*c);
        const int x = c->rect.left + in.left, y = c->rect.top + in.top;
        // The bars lie just outside the client area, to its right and below it, so they do not
        // cover what the child has drawn.
        if (c->vbar.exists && c->vbar.shown)
            draw_scroll_bar(out, x + cw, y, ch, plat_get_system_metric(PLAT_SM_CXVSCROLL), c->vbar,
                            true);
        if (c->hbar.exists && c->hbar.shown)
            draw_scroll_bar(out, x, y + ch, cw, plat_get_system_metric(PLAT_SM_CYHSCROLL), c->hbar,
                            false);
    }
    return out;
}

int plat_save_window_image(plat_hwnd hwnd, const std::string& path)
{
    if (!find(hwnd)) return -1;
    const plat_raster r = plat_compose_window(hwnd);
    // The ending is compared in lower case, so ".PNG" works too; every other name gets the PPM
    // format. The length test keeps the subtraction from wrapping for short names.
    const bool png = path.size() >= 4 && lower(path.substr(path.size() - 4).c_str()) == ".png";
    return png ? raster_write_png(r, path) : raster_write_ppm(r, path);
}
