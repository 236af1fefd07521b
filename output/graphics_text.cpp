// Graphics text: the text state and its commands, text records with their clipping, and the
// drawing of stroke-font glyphs and marker symbols.
#include "output/graphics_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "output/graphics_devices.h"
#include "runtime/command_args.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/stroke_font.h"
#include "runtime/result_codes.h"
#include "messages/graphics.h"
#include "defs/graphics.h"

// Turns strings into stroke-font lines, picture records and device strokes, and holds the text
// attributes behind them. A text call builds the glyph matrix from the viewport and the text
// state, reduces each line to its printable form, clips it, appends the record and, in immediate
// mode, draws it on the screen. Clipping and drawing read the shared matrix and box in
// gr_text_geo, so gr_text_setup has to run before them. The measuring functions borrow that
// geometry and put it back. Window notes are built on the same calls, with the window's state
// saved around them.
gr_text_geometry gr_text_geo;

namespace {

// Kept apart from gr_text_geo so that setting up markers leaves the matrix and clip box of a text
// untouched.
gr_text_geometry marker_geo;

// Shrinks the larger of the two extents so that a font unit covers the same real length both ways.
// With a viewport measuring a = 200 by b = 100, ex is halved and ey stays. Without a current
// context both are left as they came.
void pixel_correction(const view_record& v, double* ex, double* ey)
{
    const graphic_context* c = graphics.current;
    if (!c) return;
    const double a = c->width * c->aspect * (v.x1 - v.x0);
    const double b = c->height * (v.y1 - v.y0);
    if (a < b && b > 0) *ey *= a / b;
    if (a > b && a > 0) *ex *= b / a;
}

// Truncates toward zero, it does not round.
plat_point to_point(double x, double y) { return plat_point{int(x), int(y)}; }

// Converts the gathered device points to output units, draws them as one polyline and empties the
// vector for the next stroke. A lone point, such as a move followed by another move, draws
// nothing.
void draw_stroke(std::vector<plat_point>& stroke, bool fill_mark)
{
    if (stroke.size() >= 2) {
        std::vector<plat_point> px(stroke.size());
        for (std::size_t i = 0; i < stroke.size(); ++i)
            px[i] = gr_device_to_output(stroke[i].x, stroke[i].y);
        // Four points are the least for a closed figure with an area: a triangle with its first
        // point repeated. An open stroke stays a plain line even under a fill mark.
        const bool closed = stroke.size() >= 4 && stroke.front().x == stroke.back().x &&
                            stroke.front().y == stroke.back().y;
        gr_device_polyline(px.data(), int(px.size()),
                           fill_mark && closed ? GR_RUN_FILLED_GLYPH : GR_RUN_STROKE);
    }
    stroke.clear();
}

// Walks the words of glyph code, placing font point (gx, gy) through place().
template <class Place>
void walk_glyph(int code, Place place)
{
    if (!stroke_font.loaded) return;
    const auto& words = stroke_font.glyph_words;
    // A code outside the font falls back to the words at index 0, so the lookup stays within
    // glyph_index.
    std::size_t i = code >= 0 && code < stroke_font_glyphs ? stroke_font.glyph_index[code] : 0;
    std::vector<plat_point> stroke;
    bool fill_mark = false;
    int move_gx = 0, move_gy = 0;
    // A zero word ends the glyph, so a move to (0, 0) cannot be coded: it would read as the end.
    for (; i < words.size() && words[i] != 0; ++i) {
        const std::uint16_t w = words[i];
        const bool draw = w & 0x8000;
        const int gx = (w >> 8) & 0x7F, gy = w & 0xFF;
        // Right after a move, a draw word with x = 46 is a mark and not a point: y = 0 turns
        // filling on for the rest of the glyph, another y is a circle's radius. With more or fewer
        // points gathered, x = 46 is an ordinary coordinate.
        if (draw && gx == 46 && stroke.size() == 1) {
            if (gy == 0) {
                fill_mark = true;
                // The move point stays in the stroke, so a circle mark or a draw may still follow
                // it.
                continue;
            }
            // a circle of radius gy round the point of the move, as a 37-point polygon
            stroke.clear();
            // Steps of 10 degrees from 0 to 360. The last point repeats the first after truncation
            // to whole units or nearly so, and draw_stroke tests exactly that equality before it
            // fills.
            for (int k = 0; k <= 36; ++k) {
                const double t = k * 10 * std::numbers::pi / 180;
                stroke.push_back(place(move_gx + gy * std::cos(t), move_gy + gy * std::sin(t)));
            }
            draw_stroke(stroke, fill_mark);
            continue;
        }
        if (!draw) {
            draw_stroke(stroke, fill_mark);
            move_gx = gx;
            move_gy = gy;
        }
        stroke.push_back(place(gx, gy));
    }
    draw_stroke(stroke, fill_mark);
    flag_set(GR_FLAG_PICTURE);
}

// Font row 68 lies on the text position: a point at gy = 46 has yp = 22 and lands 22 matrix units
// from it. The slant shifts x in proportion to yp, so row 68 itself does not move.
void draw_glyph_at(int code, double tx, double ty)
{
    const gr_text_geometry& g = gr_text_geo;
    walk_glyph(code, [&](double gx, double gy) {
        const double yp = 68 - gy;
        const double sx = gx + g.slant * yp;
        return to_point(tx + g.a * sx - g.b * yp, ty + g.c * sx + g.d * yp);
    });
}

// Draws symbol k of the font at text position (tx, ty): byte pairs in units of 4 font units.
void draw_symbol_at(int k, double tx, double ty)
{
    // An unknown symbol draws nothing, unlike an unknown glyph code, which falls back to the words
    // at index 0.
    if (!stroke_font.loaded || k < 0 || k >= stroke_font_symbols) return;
    const gr_text_geometry& g = gr_text_geo;
    const auto& bytes = stroke_font.symbol_bytes;
    std::vector<plat_point> stroke;
    bool fill = false;
    // Applies the text matrix, rotation included, but not the slant.
    auto place = [&](double x, double yp) {
        return to_point(tx + 4 * (g.a * x - g.b * yp), ty + 4 * (g.c * x + g.d * yp));
    };
    double move_x = 0, move_y = 0;
    for (std::size_t i = stroke_font.symbol_index[k]; i + 1 < bytes.size(); i += 2) {
        const std::uint8_t b0 = bytes[i], b1 = bytes[i + 1];
        // Only the second byte is tested. A point with zero offset in y therefore needs the sign
        // bit, 0x40, which gives yp = 13 without ending the symbol.
        if (b1 == 0) break;  // the closing pair
        const bool draw = b0 & 0x80;
        // The counterpart of the x = 46 mark in glyphs: straight after a move, a draw pair with x
        // magnitude 63 sets filling or draws a circle round the point of the move.
        if (draw && (b0 & 63) == 63 && stroke.size() == 1) {
            if ((b1 & 63) == 0 || (b1 & 0x40)) {
                fill = true;
            } else {
                const double r = (b1 & 63);  // radius in units of 4 font units
                stroke.clear();
                for (int a = 0; a <= 36; ++a) {
                    const double t = a * 10 * std::numbers::pi / 180;
                    stroke.push_back(place(move_x + r * std::cos(t), move_y + r * std::sin(t)));
                }
                draw_stroke(stroke, fill);
            }
            continue;
        }
        // Sign and magnitude, with y counted from 13: the pair 0xC5 0x43 is a draw to x = -5, yp =
        // 16, which place() scales to -20 and 64 font units.
        const double x = (b0 & 0x40) ? -double(b0 & 63) : double(b0 & 63);
        const double yp = (b1 & 0x40) ? 13.0 + (b1 & 63) : 13.0 - (b1 & 63);
        if (!draw) {
            draw_stroke(stroke, fill);
            move_x = x;
            move_y = yp;
        }
        stroke.push_back(place(x, yp));
    }
    draw_stroke(stroke, fill);
    flag_set(GR_FLAG_PICTURE);
}

// A straight stroke between two glyph points of a character at (tx, ty).
void stroke_between(double tx, double ty, double gx0, double gy0, double gx1, double gy1)
{
    const gr_text_geometry& g = gr_text_geo;
    auto at = [&](double gx, double gy) {
        const double yp = 68 - gy;
        return gr_device_to_output(int(tx + g.a * gx - g.b * yp), int(ty + g.c * gx + g.d * yp));
    };
    const plat_point pts[2] = {at(gx0, gy0), at(gx1, gy1)};
    gr_device_polyline(pts, 2, GR_RUN_STROKE);
}

// Whether a character of the printable form advances the text position.
struct text_token {
    int kind;  // 0 glyph, 1 pen change, 2 nothing, 3 box bar, 4 symbol
    // Read according to kind: a glyph number, a pen (-1 for the "-" form) or a symbol counted from
    // 0. Kinds 2 and 3 leave it 0.
    int code;
    bool advances;
    bool plain = false;  // a character as it stands (the plotter can draw it)
};

// Splits a printable line into one token per character or two-byte pair. gr_text_clip pairs bytes
// in the same way to find where tokens start, so a change to the pairing here has to be made there
// too.
std::vector<text_token> tokens_of(const std::string& line)
{
    std::vector<text_token> out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const unsigned char ch = static_cast<unsigned char>(line[i]);
        const unsigned char next = i + 1 < line.size() ? line[i + 1] : 0;
        // "@3" and "@c" both give glyph 3, and "@B" gives symbol 1. An "@" with nothing after it
        // falls through and stands for itself.
        if (ch == '@' && next) {
            ++i;
            if (std::isdigit(next)) out.push_back({0, next - '0', true});
            else if (std::islower(next)) out.push_back({0, next - 96, true});
            else if (std::isupper(next)) out.push_back({4, next - 'A', false});  // a symbol
            else out.push_back({2, 0, false});
            continue;
        }
        // Byte 12 before a digit or "-" changes the pen; before another character it makes that
        // character literal, so byte 12 and then "@" prints an "@".
        if (ch == 12 && next) {
            ++i;
            if (std::isdigit(next) || next == '-')
                out.push_back({1, next == '-' ? -1 : next - '0', false});
            else out.push_back({0, next, true, true});
            continue;
        }
        if (ch == 11) {
            out.push_back({3, 0, true});
            continue;
        }
        // Bytes from 128 up print as a question mark.
        out.push_back({0, ch < 128 ? ch : '?', true, true});
    }
    return out;
}

// The corners are sorted first, because the box may run either way along an axis. Points on the
// edge count as inside, and an axis not asked for passes.
bool inside_box(double x, double y, bool test_x, bool test_y)
{
    const gr_text_geometry& g = gr_text_geo;
    const double x0 = std::min(g.box_x0, g.box_x1), x1 = std::max(g.box_x0, g.box_x1);
    const double y0 = std::min(g.box_y0, g.box_y1), y1 = std::max(g.box_y0, g.box_y1);
    return (!test_x || (x >= x0 && x <= x1)) && (!test_y || (y >= y0 && y <= y1));
}

}  // namespace

void gr_text_defaults() { graphics.text = graphics.text_default; }

// Fills gr_text_geo: a to d map font units to device units, then come the advance of one
// character, the clip box and the slant. It reads the text attributes in force, so they must be
// set before it is called.
void gr_text_setup(const view_record& v, int keep)
{
    gr_text_geometry& g = gr_text_geo;
    const gr_text_state& t = graphics.text;
    // The height is in tenths, so a height of 1.0 is stored as 10 and gives s = 8.
    const double s = 0.8 * t.height;
    double ex = s * (v.x1 - v.x0), ey = -s * (v.y1 - v.y0);
    if (keep) {
        // Both extents take the size that belongs to the shorter side of the viewport. In a
        // viewport 0.8 wide and 0.4 high, ex falls from 0.8 s to 0.4 s.
        if ((v.x1 - v.x0) >= (v.y1 - v.y0)) ex = -ey;
        else ey = -ex;
    } else if (v.flag && graphics.options.isomorphic_labels) {
        pixel_correction(v, &ex, &ey);
    }
    // Right angles get exact zeros instead of going through cos and sin, which would leave a tiny
    // remainder at 90 degrees. gr_text_clip compares the advances with 0 to decide which axes to
    // test, so the zeros must be exact.
    if (t.angle == 0) {
        g.a = ex, g.d = ey, g.b = g.c = 0;
    } else if (t.angle == 90) {
        g.a = g.d = 0, g.b = -ex, g.c = -ey;
    } else if (t.angle == -90) {
        g.a = g.d = 0, g.b = ex, g.c = ey;
    } else {
        const double r = t.angle * std::numbers::pi / 180;
        g.a = ex * std::cos(r), g.b = -ex * std::sin(r), g.c = -ey * std::sin(r),
        g.d = ey * std::cos(r);
    }
    // The pitch counts steps of 4 font units: a pitch of 10 moves 40 units along the baseline.
    g.advance_x = 4.0 * t.pitch * g.a;
    g.advance_y = 4.0 * t.pitch * g.c;
    g.box_x0 = graphics.cx0;
    // One edge on each axis is moved by 13 font units of glyph height. At angle 0, b is 0 and only
    // the edge from cyb moves.
    g.box_x1 = graphics.cx1 + 13 * g.b;
    g.box_y0 = graphics.cyt;
    g.box_y1 = graphics.cyb - 13 * g.d;
    g.slant = t.slant ? std::tan(t.slant * std::numbers::pi / 180) : 0;
    if (graphics.device == GR_DEVICE_PLOT)
        hpgl_text_setup(g.a, g.b, g.c, g.d, g.advance_x, g.advance_y, t.angle, t.slant);
}

// Sizes markers by the rules of gr_text_setup, but with no rotation or slant, and with the pixel
// correction applied whenever keep is off. The box is drawn in by 22 units in x and 11 in y.
void gr_marker_setup(const view_record& v, int keep, int size_tenths)
{
    gr_text_geometry& g = marker_geo;
    const double s = 0.8 * size_tenths;
    double a = s * (v.x1 - v.x0), d = -s * (v.y1 - v.y0);
    if (keep) {
        if ((v.x1 - v.x0) >= (v.y1 - v.y0)) a = -d;
        else d = -a;
    } else {
        pixel_correction(v, &a, &d);
    }
    g.a = a, g.d = d, g.b = g.c = 0, g.slant = 0;
    g.box_x0 = graphics.cx0 + 22 * a;
    g.box_x1 = graphics.cx1 - 22 * a;
    g.box_y0 = graphics.cyt - 11 * d;
    g.box_y1 = graphics.cyb + 11 * d;
}

// Puts font point (22, 46) on p. A marker whose centre lies outside the drawn-in box is left out
// whole, not cut at the edge. gr_marker_setup must have run for the current size and viewport.
void gr_draw_marker_glyph(int s, plat_point p)
{
    const gr_text_geometry& g = marker_geo;
    if (p.x < g.box_x0 || p.x > g.box_x1 || p.y < g.box_y0 || p.y > g.box_y1) return;
    walk_glyph(s, [&](double gx, double gy) {
        return to_point(p.x + g.a * (gx - 22), p.y + g.d * (46 - gy));
    });
}

// Copies the characters that can be printed and adds up their width in font units. Escapes stay in
// the result as two-byte pairs for tokens_of to read, and the length is held to GR_TEXT_LINE_MAX.
std::string gr_text_printable(const char* line, std::size_t length, bool first_of_text,
                              double* width)
{
    std::string out;
    double w = 0;
    int counted = 0;
    // The first character counts 40 whatever the pitch, later ones one pitch each: three
    // characters at pitch 12 give 40 + 48 + 48 = 136.
    auto count = [&] { w += counted++ == 0 ? 40 : 4.0 * graphics.text.pitch; };
    for (std::size_t i = 0; i < length && out.size() < std::size_t(GR_TEXT_LINE_MAX); ++i) {
        const unsigned char ch = static_cast<unsigned char>(line[i]);
        const unsigned char next = i + 1 < length ? line[i + 1] : 0;
        if (ch == '@') {
            if (next == 0 || next == '\n') continue;
            // Symbols are kept only at the very start of the text, where they add no width.
            // Elsewhere the pair is dropped and the line goes on.
            if (std::isupper(next)) {
                if (first_of_text && i == 0) {
                    out.push_back('@');
                    out.push_back(char(next));
                    break;  // a symbol is the whole first line
                }
                ++i;
                continue;
            }
            // A pair goes in whole or not at all; half of one at the limit would be read as a
            // plain character.
            if (out.size() + 2 > std::size_t(GR_TEXT_LINE_MAX)) break;
            out.push_back('@');
            out.push_back(char(next));
            ++i;
            count();
            continue;
        }
        if (ch == 12) {
            if (next == 0 || next == '\n') continue;
            if (out.size() + 2 > std::size_t(GR_TEXT_LINE_MAX)) break;
            out.push_back(char(12));
            out.push_back(char(next));
            ++i;
            // Pen changes take no room, so only a literal character is counted.
            if (!(std::isdigit(next) || next == '-')) count();
            continue;
        }
        // Byte 11, the box bar, is the one control character that passes here.
        if (ch < 32 && ch != 11) continue;
        out.push_back(char(ch));
        count();
    }
    *width = w;
    return out;
}

// Cuts the characters outside the box from both ends of line and moves the position to the first
// one kept. It returns false when nothing is left, with line, tx and ty unchanged.
bool gr_text_clip(std::string& line, double* tx, double* ty)
{
    const gr_text_geometry& g = gr_text_geo;
    // An axis along which the text does not advance has the same coordinate for the whole line, so
    // it is tested once here and left out of the tests for single characters.
    const bool along_x = g.advance_x != 0, along_y = g.advance_y != 0;
    if (!along_y && !inside_box(0, *ty, false, true)) return false;
    if (!along_x && !inside_box(*tx, 0, true, false)) return false;
    const auto tokens = tokens_of(line);
    // byte position of each token in the line
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < line.size(); ++i) {
        starts.push_back(i);
        const unsigned char ch = static_cast<unsigned char>(line[i]);
        if ((ch == '@' || ch == 12) && i + 1 < line.size()) ++i;
    }
    std::size_t first = 0;
    double x = *tx, y = *ty;
    // A pen change or symbol stops the skipping, because it does not advance. No pen change is
    // therefore lost from the front of a line.
    while (first < tokens.size() && tokens[first].advances && !inside_box(x, y, along_x, along_y)) {
        x += g.advance_x;
        y += g.advance_y;
        ++first;
    }
    if (first == tokens.size()) return false;
    // cut invisible characters at the end, tested 7 units along the base line
    double ex = x, ey = y;
    std::size_t last = first;
    for (std::size_t k = first; k < tokens.size(); ++k) {
        if (tokens[k].advances) {
            if (!inside_box(ex + 7 * g.a, ey + 7 * g.c, along_x, along_y)) break;
            ex += g.advance_x;
            ey += g.advance_y;
        }
        // Tokens that do not advance are kept without a test, as long as no character before them
        // has fallen outside.
        last = k + 1;
    }
    if (last == first) return false;
    // Cuts at token starts, so a two-byte pair is not split.
    const std::size_t from = starts[first];
    const std::size_t to = last < starts.size() ? starts[last] : line.size();
    line = line.substr(from, to - from);
    *tx = x;
    *ty = y;
    return true;
}

// Draws the tokens of a printable line and leaves tx and ty after the last character. Plain
// characters go to the plotter as labels where it draws text itself; everything else is drawn as
// strokes.
void gr_draw_text_line(const std::string& line, double* tx, double* ty)
{
    graphic_context* c = graphics.current;
    if (!c) return;
    const gr_text_geometry& g = gr_text_geo;
    const int remembered = c->pen;
    bool pen_changed = false;
    // on a plotter that draws text itself, runs of plain characters become labels
    const bool labels = graphics.device == GR_DEVICE_PLOT && hpgl_hardware_text();
    std::string label;
    double label_x = 0, label_y = 0;
    const std::vector<text_token> tokens = tokens_of(line);
    int bars = 0;
    double box_x = 0, box_y = 0, box_width = 0, box_at_second = -1;
    bool stopped = false;
    for (std::size_t index = 0; index < tokens.size(); ++index) {
        const text_token& t = tokens[index];
        if (labels) {
            // Skipped without ending the label, so the characters on both sides of a pen change go
            // out together.
            if (t.kind == 1) continue;  // no pen changes on the plotter
            if (t.kind == 0 && t.plain) {
                if (label.empty()) label_x = *tx, label_y = *ty;
                label.push_back(char(t.code));
                *tx += g.advance_x;
                *ty += g.advance_y;
                continue;
            }
            // The characters gathered so far are sent before a token that must be drawn as
            // strokes; the next plain character starts a new label at its own position.
            hpgl_label(label, label_x, label_y);
            label.clear();
        }
        switch (t.kind) {
        case 0: draw_glyph_at(t.code, *tx, *ty); break;
        case 4: draw_symbol_at(t.code, *tx, *ty); break;
        case 1:
            c->pen = gr_pen_number(t.code);
            pen_changed = true;
            break;
        case 3: {
            if (bars++ == 0) box_x = *tx, box_y = *ty;
            // The box ends at the second bar, and further bars do not widen it. For a bar, two
            // characters and a bar at pitch 10, the width is 120: the sides stand at x = 22 and
            // 142.
            if (bars == 2) box_at_second = box_width;
            stroke_between(*tx, *ty, 22, 6, 22, 85);
            // Leaves the loop before the advance, so the position stays at the closing bar.
            stopped = bars >= 2 && index + 1 == tokens.size();  // closing bars end the line
            break;
        }
        default: break;
        }
        if (stopped) break;
        if (t.advances) {
            *tx += g.advance_x;
            *ty += g.advance_y;
            if (bars > 0) box_width += 4.0 * graphics.text.pitch;
        }
    }
    if (labels) hpgl_label(label, label_x, label_y);
    // the box of the bars: its top line, and with two or more bars its bottom line
    const double width = bars >= 2 ? box_at_second : box_width;
    if (bars > 0 && width > 0) {
        stroke_between(box_x, box_y, 22, 85, width + 22, 85);
        if (bars >= 2) stroke_between(box_x, box_y, 22, 6, width + 22, 6);
    }
    if (pen_changed) {
        // A replay only puts the number back; otherwise the pen returns through gr_pen.
        if (graphics.replaying) {
            c->pen = remembered;
        } else {
            const int drawn = c->pen;
            c->pen = drawn;
            gr_pen(remembered);
        }
    }
}

// Each line is reduced, placed by the alignment, clipped unless raw, recorded, and drawn if the
// mode is immediate. Afterwards the current point is moved and attributes that were not the
// default are reset, so they hold for one text.
void gr_text(const char* text)
{
    graphic_context* c = graphics.current;
    if (!c || !text) return;
    gr_flush(c->dc);
    // An empty text leaves before the reset at the end, so attributes already set wait for the
    // next text.
    if (!*text) return;
    const int keep = c->world.flag;
    gr_text_setup(c->viewport, keep);
    const gr_text_state& t = graphics.text;
    const bool was_default = t.is_default;
    // Default attributes need one word with the low bit set. Others add four words, the last with
    // slant and height in one byte each, which is why cmd_text_attributes limits the height to 255
    // tenths.
    std::vector<std::uint16_t> attr{std::uint16_t(GR_OP_TEXT_ATTR | (t.is_default ? 1 : 0))};
    if (!t.is_default)
        attr.insert(attr.end(),
                    {std::uint16_t(std::int16_t(t.angle)), std::uint16_t(std::int16_t(t.pitch)),
                     std::uint16_t(std::int16_t(t.line_pitch)),
                     std::uint16_t(((t.slant & 0xFF) << 8) | (t.height & 0xFF))});
    if (gr_append(attr.data(), int(attr.size())) != 0) return;
    // In these cases the record keeps the line unclipped, and clipping is applied only to the copy
    // drawn now.
    const bool raw = keep || (graphics.options.isomorphic_labels && c->viewport.flag);
    plat_point start;
    gr_world_to_device(c->current_x, c->current_y, &start);
    double lx = start.x, ly = start.y;
    double fx = lx, fy = ly;
    const gr_text_geometry& g = gr_text_geo;
    const char* p = text;
    bool first = true;
    while (true) {
        const char* end = std::strchr(p, '\n');
        const std::size_t len = end ? std::size_t(end - p) : std::strlen(p);
        double w = 0;
        std::string line = gr_text_printable(p, len, first, &w);
        if (!line.empty()) {
            // A bar is counted as a full 40 units but stands near the middle of its cell, so a bar
            // at either end takes 20 off the width used for alignment.
            if (line.front() == 11) w -= 20;
            if (line.back() == 11) w -= 20;
            // With a gap of 4 and w = 120, ox is 16, -60 or -136 for halign 0, 1 or 2, and oy is
            // 16, -22 or -60 for valign 0, 1 or 2.
            double ox = 4.0 * (1 - t.halign) * t.gap - t.halign * w / 2;
            const double oy = 4.0 * t.gap - (4.0 * t.gap + 22) * t.valign;
            if (line.front() == 11) ox -= 20;
            double tx = lx + g.a * ox - g.b * oy, ty = ly + g.c * ox + g.d * oy;
            // Coordinates are stored as signed 16-bit distances from hx and hy, so a far position
            // is held to 32750 either way; beyond 32767 it would wrap round.
            const double txc = std::clamp(tx, graphics.hx - 32750.0, graphics.hx + 32750.0);
            const double tyc = std::clamp(ty, graphics.hy - 32750.0, graphics.hy + 32750.0);
            const bool limited = txc != tx || tyc != ty;
            tx = txc, ty = tyc;
            bool visible = raw || gr_text_clip(line, &tx, &ty);
            if (visible) {
                // One word more than the whole pairs guarantees a zero byte after the text: 4
                // bytes take 3 words, and so do 5. The count shares a word with the operation
                // code.
                const int n = int(line.size() / 2) + 1;
                std::vector<std::uint16_t> words;
                // Stores the anchor and the offset apart, the offset in font units. A position
                // that had to be limited is stored as a single point instead.
                if (raw && !limited && (int(ox) != 0 || int(oy) != 0)) {
                    words = {std::uint16_t(GR_OP_TEXT_OFFSET | n),
                             std::uint16_t(std::int16_t(int(lx) - graphics.hx)),
                             std::uint16_t(std::int16_t(int(ly) - graphics.hy)),
                             std::uint16_t(std::int16_t(int(ox))),
                             std::uint16_t(std::int16_t(int(oy)))};
                } else {
                    words = {std::uint16_t(GR_OP_TEXT | n),
                             std::uint16_t(std::int16_t(int(tx) - graphics.hx)),
                             std::uint16_t(std::int16_t(int(ty) - graphics.hy))};
                }
                const std::size_t at = words.size();
                words.resize(at + std::size_t(n), 0);
                std::memcpy(&words[at], line.data(), line.size());
                if (gr_append(words.data(), int(words.size())) != 0) return;
                // The record's start is counted back from list_write, so this must follow the
                // append.
                if (c->behind) c->owed_text.push_back({c->list_write - words.size(), tx, ty});
                if (graphics.immediate) {
                    if (raw) visible = gr_text_clip(line, &tx, &ty);
                    if (visible) {
                        graphics.device_dc = gr_screen_dc(*c);
                        graphics.device = GR_DEVICE_SCREEN;
                        gr_draw_text_line(line, &tx, &ty);
                    }
                }
                // After drawing this is the end of the line; when nothing was drawn it is where
                // the line starts.
                fx = tx, fy = ty;
            }
        }
        if (!end) break;
        p = end + 1;
        first = false;
        // The next line lies 4 * line_pitch font units away, at right angles to the baseline; at
        // angle 0, b is 0 and only y changes.
        lx += 4.0 * t.line_pitch * g.b;
        ly += -4.0 * t.line_pitch * g.d;
    }
    c->current_x = (fx - c->offset_x) / c->scale_x;
    c->current_y = (fy - c->offset_y) / c->scale_y;
    if (!was_default) gr_text_defaults();
}

// Width of the widest line in world units of x, at the attributes in force. It is 0 without a
// context or text, or when scale_x is 0, which would otherwise be divided by.
double gr_text_world_width(const char* text)
{
    graphic_context* c = graphics.current;
    if (!c || !text || c->scale_x == 0) return 0;
    const gr_text_geometry kept = gr_text_geo;
    gr_text_setup(c->viewport, c->world.flag);
    // The length of one font unit along the baseline, which holds for rotated text too.
    const double per_unit = std::hypot(gr_text_geo.a, gr_text_geo.c);
    gr_text_geo = kept;
    double widest = 0;
    for (const char* p = text;;) {
        const char* end = std::strchr(p, '\n');
        const std::size_t len = end ? std::size_t(end - p) : std::strlen(p);
        double w = 0;
        gr_text_printable(p, len, p == text, &w);
        widest = std::max(widest, w);
        if (!end) break;
        p = end + 1;
    }
    return widest * per_unit / std::fabs(c->scale_x);
}

// Sets the height if one is given, then scales it down when the text is wider than the room:
// height 1.0, width 8 and room 4 give 0.5. Text that fits is not enlarged.
void gr_text_fit(const char* text, double room, double height)
{
    if (height > 0) gr_text_size(height, 0, 0);
    const double width = gr_text_world_width(text);
    // a height that would round to 0 would be the default one: a tenth is the least
    if (width > room && room > 0)
        gr_text_size(std::max(graphics.text.height / 10.0 * room / width, 0.1), 0, 0);
}

// The last digit of code picks one of nine positions, with 0 taken as 1, and the tens set the gap.
// Code 15 gives halign 1, valign 1 and a gap of 4.
void gr_text_style(int code, int angle)
{
    int d = code % 10;
    if (d == 0) d = 1;
    graphics.text.halign = (d - 1) / 3;
    graphics.text.valign = (d - 1) % 3;
    graphics.text.gap = 4 * (code / 10);
    graphics.text.angle = angle;
    graphics.text.is_default = 0;
}

double gr_text_world_height()
{
    graphic_context* c = graphics.current;
    if (!c || c->scale_y == 0) return 0;
    const gr_text_geometry kept = gr_text_geo;
    gr_text_setup(c->viewport, c->world.flag);
    const double per_unit = std::hypot(gr_text_geo.b, gr_text_geo.d);
    gr_text_geo = kept;
    // a line stands 44 font units above its foot (the offset of text hung from its point), and
    // its descenders reach a third of that below it
    return 44 * 4.0 / 3.0 * per_unit / std::fabs(c->scale_y);
}

// Takes the room as fractions of the viewport and stores it as fractions of the window: in a
// viewport from 0.2 to 0.6, x0 = 0.5 becomes 0.4. An empty or reversed room is ignored.
void gr_note_room(double x0, double x1, double y0, double y1)
{
    graphic_context* c = graphics.current;
    if (!c || !(x1 > x0) || !(y1 > y0)) return;
    const view_record& v = c->viewport;
    c->note_room = {v.x0 + x0 * (v.x1 - v.x0), v.x0 + x1 * (v.x1 - v.x0), v.y0 + y0 * (v.y1 - v.y0),
                    v.y0 + y1 * (v.y1 - v.y0), 0};
    c->note_room_set = true;
}

namespace {

// The longest start of `text` (ended by "...") that is at most `room` world units wide at the
// text state in force; the whole text when it fits, "" when not even the dots do.
std::string shortened(const std::string& text, double room)
{
    if (gr_text_world_width(text.c_str()) <= room) return text;
    std::size_t n = text.size();
    while (n > 0) {
        --n;
        std::string cut = text.substr(0, n);
        while (!cut.empty() && cut.back() == ' ') cut.pop_back();
        cut += "...";
        if (gr_text_world_width(cut.c_str()) <= room) return cut;
    }
    return {};
}

}  // namespace

// Writes a note into the room set by gr_note_room and does nothing if none was set. Viewport,
// world, pen, text state and lock are saved first and put back at the end.
void gr_window_note(const char* text, bool last)
{
    graphic_context* c = graphics.current;
    if (!c || !text || !*text || !c->note_room_set) return;
    const view_record viewport = c->viewport, world = c->world;
    const gr_text_state state = graphics.text;
    const int pen = c->pen;
    // the note is the window's own word on its picture: a lock against new drawing keeps the
    // picture, not the note out
    const std::uint8_t locked = c->command.locked;
    c->command.locked = 0;
    view_record whole = viewport;
    whole.x0 = whole.y0 = 0.0;
    whole.x1 = whole.y1 = 1.0;
    // With the viewport over the whole window and the world from 0 to 1, the stored room can be
    // used directly as world coordinates.
    gr_window(0, 1, &whole);
    view_record unit{0.0, 1.0, 0.0, 1.0, 0};
    gr_window(0, 2, &unit);
    const view_record& room = c->note_room;
    const double width = room.x1 - room.x0, height = room.y1 - room.y0;
    // two lines (a notice and the mark of a stale picture) where the room holds them at three
    // fifths of the default text height or more, else one at the height that fits it
    gr_text_defaults();
    const double full = graphics.text.height / 10.0;
    const double line = gr_text_world_height();
    // For a room 0.1 high and lines of 0.08, 0.1 / 0.048 is just over 2, so there are two rows and
    // the size is 0.625 of the default.
    const int rows = line > 0 ? std::clamp(int(height / (0.6 * line)), 1, 2) : 1;
    const double size = line > 0 ? std::min(full, full * height / rows / line) : full;
    gr_text_size(size, 0, 0);
    // a note below the one before while there are lines left, else beside it on the last
    const int row = std::min(c->notes, rows - 1);
    const bool beside = c->notes >= rows;
    const double gap = 0.5 * gr_text_world_width("  ");
    double x = room.x0, room_left = width;
    if (beside) {
        x = c->note_line_end + gap;
        room_left = room.x1 - x;
    } else if (rows == 1 && !last) {
        // a lone line leaves room for a note after it
        room_left = 0.5 * width;
    }
    // With a fifth of the room or less remaining, the note is left out and not counted.
    const std::string shown = room_left > 0.2 * width ? shortened(text, room_left) : "";
    if (!shown.empty()) {
        gr_pen(2);
        gr_text_style(3, 0);  // left aligned, hanging from the point
        gr_move(x, room.y1 - row * height / rows);
        gr_text(shown.c_str());
        c->note_line_end = x + gr_text_world_width(shown.c_str());
        ++c->notes;
    }
    view_record v = viewport, w = world;
    gr_window(0, 1, &v);
    gr_window(0, 2, &w);
    gr_pen(pen);
    graphics.text = state;
    // Put back last, so that the calls restoring the window and pen still run unlocked.
    c->command.locked = locked;
}

// Stores the height in tenths, with 0 meaning the default of 10. Pitches are additions to 10 and
// 20, so p = 2 gives 12 and zeros give the normal spacing.
void gr_text_size(double h, double p, double l)
{
    int height = int(10 * h + 0.5);
    graphics.text.height = height == 0 ? 10 : height;
    graphics.text.pitch = int(p + 10.5);
    graphics.text.line_pitch = int(l + 20.5);
    graphics.text.is_default = 0;
}

namespace {

}  // namespace

// Sets the attribute of the current command for the next text. A height out of range returns the
// failure before anything is changed.
int cmd_text_attributes()
{
    gr_text_state& t = graphics.text;
    switch (dispatcher.current_command) {
    case cmd::text_angle: {
        t.angle = arg_int(0);
        const int slant = arg_int(1);
        // A slant beyond 45 degrees either way is dropped to 0, not limited to 45.
        t.slant = slant >= -45 && slant <= 45 ? slant : 0;
        break;
    }
    case cmd::text_style: {
        // gr_text_style overwrites the angle, so the present one is passed back in.
        const int angle = t.angle;
        gr_text_style(arg_int(0), angle);
        break;
    }
    case cmd::text_height: {
        // a picture keeps the height in one byte of tenths
        const double h = arg_real(0);
        const double tenths = std::trunc(10 * h + 0.5);
        // Written as a negated range so that a value that is not a number fails as well. 25.5
        // gives 255 and passes, 25.6 gives 256 and does not.
        if (!(tenths >= 0 && tenths <= 0xFF)) return fail(msg_text_height_range, h);
        t.height = tenths == 0 ? 10 : int(tenths);
        break;
    }
    case cmd::text_pitch:
        t.pitch = int(arg_real(0) + 10.5);
        t.line_pitch = int(arg_real(1) + 20.5);
        break;
    default: break;
    }
    // Makes gr_text record the full attributes and return to the defaults afterwards.
    t.is_default = 0;
    return 0;
}
