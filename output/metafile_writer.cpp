// Windows metafiles and enhanced metafiles written from the display list: the replay draws
// on the metafile device, whose polylines, polygons and dots become records with the pens
// and brushes they need, made when they change and deleted when they are replaced.
#include "output/metafile_writer.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "output/gl_window.h"
#include "output/graphics_context.h"
#include "output/graphics_devices.h"
#include "output/picture_export.h"
#include "platform/atomic_save.h"
#include "platform/gdi.h"
#include "platform/raster.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/result_codes.h"
#include "runtime/save_failure.h"
#include "messages/graphics.h"

namespace {

constexpr int PREF_GRAPHICS_EMF_SIZING = 127;

// Record functions of Windows metafiles.
constexpr std::uint32_t WMF_EOF = 0x0000;
constexpr std::uint32_t WMF_SETBKMODE = 0x0102;
constexpr std::uint32_t WMF_SETMAPMODE = 0x0103;
constexpr std::uint32_t WMF_SETPOLYFILLMODE = 0x0106;
constexpr std::uint32_t WMF_SETWINDOWORG = 0x020B;
constexpr std::uint32_t WMF_SETWINDOWEXT = 0x020C;
constexpr std::uint32_t WMF_SELECTOBJECT = 0x012D;
constexpr std::uint32_t WMF_DELETEOBJECT = 0x01F0;
constexpr std::uint32_t WMF_CREATEPENINDIRECT = 0x02FA;
constexpr std::uint32_t WMF_CREATEBRUSHINDIRECT = 0x02FC;
constexpr std::uint32_t WMF_POLYGON = 0x0324;
constexpr std::uint32_t WMF_POLYLINE = 0x0325;
constexpr std::uint32_t WMF_STRETCHDIB = 0x0F43;
// Record types of enhanced metafiles.
constexpr std::uint32_t EMR_HEADER = 1;
constexpr std::uint32_t EMR_SETWINDOWEXTEX = 9;
constexpr std::uint32_t EMR_SETWINDOWORGEX = 10;
constexpr std::uint32_t EMR_SETVIEWPORTEXTEX = 11;
constexpr std::uint32_t EMR_EOF = 14;
constexpr std::uint32_t EMR_SETMAPMODE = 17;
constexpr std::uint32_t EMR_SETBKMODE = 18;
constexpr std::uint32_t EMR_SETPOLYFILLMODE = 19;
constexpr std::uint32_t EMR_SELECTOBJECT = 37;
constexpr std::uint32_t EMR_CREATEPEN = 38;
constexpr std::uint32_t EMR_CREATEBRUSHINDIRECT = 39;
constexpr std::uint32_t EMR_DELETEOBJECT = 40;
constexpr std::uint32_t EMR_STRETCHDIBITS = 81;
constexpr std::uint32_t EMR_POLYGON16 = 86;
constexpr std::uint32_t EMR_POLYLINE16 = 87;
constexpr int MM_ANISOTROPIC = 8, TRANSPARENT = 1, WINDING = 2;
constexpr int PS_NULL = 5, BS_SOLID = 0, BS_NULL = 1;
constexpr std::uint32_t SRCCOPY = 0x00CC0020;

// The picture's metafile while it is written.
struct metafile_target {
    bool enhanced = false;
    // The records without the file header. The header needs the total size, the record count and
    // the slot count, so metafile_bytes makes it after the last record.
    std::vector<std::uint8_t> records;
    // Counted when a record closes. The header of an enhanced metafile is not built as a record,
    // so it is added separately there.
    std::uint32_t count = 0;    // records written
    std::uint32_t largest = 0;  // the longest record, in 16-bit words (Windows metafiles)
    std::vector<bool> used;     // object slots (enhanced: handle 0 is the metafile's own)
    std::size_t slots = 0;      // the most slots in use at once
    // -1 means that no object of the metafile's own is selected yet, so there is nothing to delete
    // at the first change.
    int pen_slot = -1, brush_slot = -1;
    // The start value of brush_key is also the key of the hollow brush. A picture that begins with
    // lines therefore makes no brush until a fill needs one.
    long pen_key = -1, brush_key = -1;  // what the selected pen and brush are made of
    int pen_width = 1;
    // A maximum below the minimum marks empty bounds, which include() replaces with the first
    // point it gets.
    int min_x = 0, min_y = 0, max_x = -1, max_y = -1;  // logical bounds of what was drawn
};

// Set by metafile_bytes for the time of the replay. It points to a local variable there, and the
// device functions do nothing while it is null.
metafile_target* target = nullptr;

// Low byte first, as metafiles need it whatever the machine. Negative values keep their two's
// complement form: -2 becomes FE FF.
void put16(std::vector<std::uint8_t>& b, int v)
{
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(unsigned(v) >> 8));
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v)
{
    for (int k = 0; k < 4; ++k) b.push_back(std::uint8_t(v >> (8 * k)));
}
// Overwrites four bytes that must already be there. Closing records use it to fill in their size.
void set32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    for (int k = 0; k < 4; ++k) b[at + std::size_t(k)] = std::uint8_t(v >> (8 * k));
}

// A record: opened with its function, filled with its parameters, closed with its size.
struct record {
    metafile_target& t;
    // An offset and not a pointer, since the vector may move its bytes while the record grows.
    std::size_t start;
    record(metafile_target& target_, std::uint32_t function) : t(target_), start(t.records.size())
    {
        // The two formats open differently: enhanced records have the type and then the size in 32
        // bits each, the others a 32-bit size and then a 16-bit function. The size is written as 0
        // until the record closes.
        if (t.enhanced) {
            put32(t.records, function);
            put32(t.records, 0);
        } else {
            put32(t.records, 0);
            put16(t.records, int(function));
        }
    }
    // Closes the record when it goes out of scope. Enhanced records are padded to a multiple of 4
    // bytes first, and the size covers the head and the padding. A WMF_SELECTOBJECT record has 4 +
    // 2 + 2 = 8 bytes, so its size is 4 words. Two records must not be open at once, because the
    // first would count the bytes of the second as its own.
    ~record()
    {
        while (t.enhanced && (t.records.size() - start) % 4) t.records.push_back(0);
        const std::uint32_t bytes = std::uint32_t(t.records.size() - start);
        if (t.enhanced) {
            set32(t.records, start + 4, bytes);
        } else {
            set32(t.records, start, bytes / 2);
            t.largest = std::max(t.largest, bytes / 2);
        }
        ++t.count;
    }
    void p16(int v) { put16(t.records, v); }
    void p32(std::uint32_t v) { put32(t.records, v); }
    void bytes(const std::uint8_t* b, std::size_t n)
    {
        t.records.insert(t.records.end(), b, b + n);
    }
};

// The lowest free object slot, taken.
int take_slot(metafile_target& t)
{
    // Windows metafile records that create objects carry no slot number: the player gives the
    // object the lowest free slot. The search here must follow the same rule, or later select and
    // delete records would name the wrong object.
    const std::size_t first = t.enhanced ? 1 : 0;
    if (t.used.size() < first) t.used.resize(first, true);
    std::size_t k = first;
    while (k < t.used.size() && t.used[k]) ++k;
    if (k == t.used.size()) t.used.push_back(true);
    t.used[k] = true;
    // The highest slot number plus one, which is the size of the handle table the player needs. It
    // includes handle 0 of enhanced metafiles, so a first pen in slot 1 gives 2.
    t.slots = std::max(t.slots, k + 1);
    return int(k);
}

void select_slot(metafile_target& t, int slot)
{
    record r(t, t.enhanced ? EMR_SELECTOBJECT : WMF_SELECTOBJECT);
    if (t.enhanced) r.p32(std::uint32_t(slot));
    else r.p16(slot);
}

// The new object is selected before the one it replaces is deleted.
void replace_slot(metafile_target& t, int* held, int slot)
{
    select_slot(t, slot);
    // The old slot becomes free after the new one is taken. With a pen in 0 and a brush in 1, a
    // new pen goes to 2 and frees 0, and the next pen goes to 0 again.
    if (*held >= 0) {
        record r(t, t.enhanced ? EMR_DELETEOBJECT : WMF_DELETEOBJECT);
        if (t.enhanced) r.p32(std::uint32_t(*held));
        else r.p16(*held);
        t.used[std::size_t(*held)] = false;
    }
    *held = slot;
}

// Selects a pen of a colour, a line style (0 solid .. 4 dash-dot-dot, PS_NULL none) and the
// metafile's pen width.
void use_pen(metafile_target& t, plat_colour colour, int style)
{
    // Colour in the low 24 bits and style above them: style 5 with colour 0x0000FF gives
    // 0x050000FF. The pen width is the same for the whole metafile and needs no place in the key.
    const long key = long(colour) | long(style) << 24;
    if (key == t.pen_key) return;
    t.pen_key = key;
    const int slot = take_slot(t);
    {
        // The block closes this record before replace_slot opens the next one.
        record r(t, t.enhanced ? EMR_CREATEPEN : WMF_CREATEPENINDIRECT);
        if (t.enhanced) {
            r.p32(std::uint32_t(slot));
            r.p32(std::uint32_t(style));
            r.p32(std::uint32_t(t.pen_width));
            // The width is stored as a point, whose y has no use.
            r.p32(0);
            r.p32(colour);
        } else {
            r.p16(style);
            r.p16(t.pen_width);
            r.p16(0);
            r.p32(colour);
        }
    }
    replace_slot(t, &t.pen_slot, slot);
}

// Selects a solid brush of a colour, or the hollow brush (colour < 0).
void use_brush(metafile_target& t, long colour)
{
    // An unchanged brush writes nothing, which keeps runs of shapes in one colour short.
    if (colour == t.brush_key) return;
    t.brush_key = colour;
    const int slot = take_slot(t);
    {
        record r(t, t.enhanced ? EMR_CREATEBRUSHINDIRECT : WMF_CREATEBRUSHINDIRECT);
        if (t.enhanced) r.p32(std::uint32_t(slot));
        const bool hollow = colour < 0;
        if (t.enhanced) r.p32(hollow ? BS_NULL : BS_SOLID);
        else r.p16(hollow ? BS_NULL : BS_SOLID);
        r.p32(hollow ? 0 : std::uint32_t(colour));
        if (t.enhanced) r.p32(0);
        else r.p16(0);
    }
    replace_slot(t, &t.brush_slot, slot);
}

// Widens the drawn bounds by the points as given, before shape() clamps them to 16 bits. The
// bounds go into the header of an enhanced metafile.
void include(metafile_target& t, const plat_point* pts, int m)
{
    for (int i = 0; i < m; ++i) {
        if (t.max_x < t.min_x) {
            t.min_x = t.max_x = pts[i].x;
            t.min_y = t.max_y = pts[i].y;
        }
        t.min_x = std::min(t.min_x, pts[i].x);
        t.max_x = std::max(t.max_x, pts[i].x);
        t.min_y = std::min(t.min_y, pts[i].y);
        t.max_y = std::max(t.max_y, pts[i].y);
    }
}

// Both formats store points in 16 bits here. Clamping puts 40000 at 32767, where a plain cast
// would wrap it to -25536 on the other side of the picture.
std::int16_t clamp16(int v) { return std::int16_t(std::clamp(v, -32768, 32767)); }

// A polyline or polygon record of points in logical units.
void shape(metafile_target& t, bool polygon, const plat_point* pts, int m)
{
    // Needs at least one point, since the first one starts the record's bounds.
    include(t, pts, m);
    if (t.enhanced) {
        record r(t, polygon ? EMR_POLYGON16 : EMR_POLYLINE16);
        int x0 = pts[0].x, x1 = x0, y0 = pts[0].y, y1 = y0;
        for (int i = 1; i < m; ++i) {
            x0 = std::min(x0, pts[i].x), x1 = std::max(x1, pts[i].x);
            y0 = std::min(y0, pts[i].y), y1 = std::max(y1, pts[i].y);
        }
        for (int v : {x0, y0, x1, y1}) r.p32(std::uint32_t(v));
        r.p32(std::uint32_t(m));
        for (int i = 0; i < m; ++i) {
            r.p16(clamp16(pts[i].x));
            r.p16(clamp16(pts[i].y));
        }
        return;
    }
    record r(t, polygon ? WMF_POLYGON : WMF_POLYLINE);
    // The Windows form has no bounds, just the number of points and the points themselves.
    r.p16(m);
    for (int i = 0; i < m; ++i) {
        r.p16(clamp16(pts[i].x));
        r.p16(clamp16(pts[i].y));
    }
}

// The DIB of a raster: the 40-byte header and its 24-bit rows, bottom-up.
std::vector<std::uint8_t> dib_of(const plat_raster& r)
{
    // The first 14 bytes of a BMP are its file header, which a bitmap inside a metafile does not
    // have.
    std::vector<std::uint8_t> bmp = raster_encode_bmp(r);
    return std::vector<std::uint8_t>(bmp.begin() + 14, bmp.end());
}

// A raster stretched over the logical rectangle (x, y, w, h).
void stretched_raster(metafile_target& t, const plat_raster& raster, int x, int y, int w, int h)
{
    const std::vector<std::uint8_t> dib = dib_of(raster);
    // Bounds include their last unit, so a raster of width w at x ends at x + w - 1.
    const plat_point corners[2] = {{x, y}, {x + w - 1, y + h - 1}};
    include(t, corners, 2);
    if (t.enhanced) {
        record r(t, EMR_STRETCHDIBITS);
        for (int v : {x, y, x + w - 1, y + h - 1}) r.p32(std::uint32_t(v));
        for (int v : {x, y, 0, 0, raster.width, raster.height}) r.p32(std::uint32_t(v));
        // The bytes before the bitmap: 8 of type and size, 16 of bounds, 24 of target position and
        // source rectangle, 16 of offsets and sizes, 8 of colour use and raster operation, and 8
        // of target size. The pixels follow the 40-byte bitmap header at 120. Offsets count from
        // the start of the record.
        constexpr std::uint32_t fixed = 80;
        r.p32(fixed);                           // header of the bitmap
        r.p32(40);                              // its size
        r.p32(fixed + 40);                      // the bits
        r.p32(std::uint32_t(dib.size() - 40));  // their size
        r.p32(0);                               // colours as RGB values
        r.p32(SRCCOPY);
        r.p32(std::uint32_t(w));
        r.p32(std::uint32_t(h));
        r.bytes(dib.data(), dib.size());
        return;
    }
    record r(t, WMF_STRETCHDIB);
    r.p32(SRCCOPY);
    r.p16(0);  // colours as RGB values
    // Windows metafiles store the parameters of a call in reverse order, so the source height
    // comes first and the target x last.
    for (int v : {raster.height, raster.width, 0, 0, h, w, y, x}) r.p16(v);
    r.bytes(dib.data(), dib.size());
}

// Writes a record with two values. Calls made for enhanced metafiles alone pass 0 for the other
// format's function, as set_one's callers do too.
void set_pair(metafile_target& t, std::uint32_t emf, std::uint32_t wmf, int a, int b)
{
    record r(t, t.enhanced ? emf : wmf);
    if (t.enhanced) {
        r.p32(std::uint32_t(a));
        r.p32(std::uint32_t(b));
    } else {  // y before x
        r.p16(b);
        r.p16(a);
    }
}

void set_one(metafile_target& t, std::uint32_t emf, std::uint32_t wmf, int v)
{
    record r(t, t.enhanced ? emf : wmf);
    if (t.enhanced) r.p32(std::uint32_t(v));
    else r.p16(v);
}

std::vector<std::uint8_t> utf16(const std::string& text)
{
    std::vector<std::uint8_t> out;
    // Bytes outside ASCII become a question mark each, so a character of two bytes gives two of
    // them.
    for (unsigned char ch : text) put16(out, ch < 128 ? ch : '?');
    return out;
}

// The half sizes of the virtual device as the metafile's picture size.
void picture_size(int* w2, int* h2)
{
    *w2 = graphics.hx;
    *h2 = graphics.hy;
    // The sides change places in this mode: hx 1000 and hy 700 give a picture 700 wide and 1000
    // high.
    if (graphics.options.alternate_mode) std::swap(*w2, *h2);
}

}  // namespace

void metafile_device_polyline(const plat_point* pts, int m, int pen, int line_style, int brush,
                              bool stroke_only)
{
    if (!target || m < 1) return;
    metafile_target& t = *target;
    // A filled shape is a single polygon record that carries both inside and outline.
    if (brush >= 0 && !stroke_only) {
        use_brush(t, long(gr_pen_colour(brush)));
        // An outline in the colour of the fill is left out by using the null pen. Otherwise the
        // style is brought into 0 to 4, so that 7 gives 2 and -1 gives 4.
        use_pen(t, gr_pen_colour(pen), brush == pen ? PS_NULL : ((line_style % 5) + 5) % 5);
        shape(t, true, pts, m);
        return;
    }
    use_brush(t, -1);
    use_pen(t, gr_pen_colour(pen), ((line_style % 5) + 5) % 5);
    // the last point repeated, so that the line reaches it
    std::vector<plat_point> run(pts, pts + m);
    run.push_back(pts[m - 1]);
    shape(t, false, run.data(), int(run.size()));
}

void metafile_device_dots(const plat_point* pts, int m, int pen)
{
    if (!target) return;
    use_brush(*target, -1);
    use_pen(*target, gr_pen_colour(pen), 0);
    for (int i = 0; i < m; ++i) {
        // A line leaves out its end point, so a line to the next unit on the right marks the dot's
        // own place.
        const plat_point dot[2] = {pts[i], {pts[i].x + 1, pts[i].y}};
        shape(*target, false, dot, 2);
    }
}

std::vector<std::uint8_t> metafile_placeable_header(int w2, int h2)
{
    std::vector<std::uint8_t> h;
    put32(h, 0x9AC6CDD7u);
    put16(h, 0);                        // handle
    put16(h, 0);                        // left
    put16(h, 0);                        // top
    // Scales the side by 2540 / 1440, so a side of 1440 becomes 2540. The product is formed in 64
    // bits to keep large sizes from overflowing.
    put16(h, int(w2 * 2540LL / 1440));  // right
    put16(h, int(h2 * 2540LL / 1440));  // bottom
    put16(h, 1440);                     // units per inch
    put32(h, 0);
    int sum = 0;
    // The checksum is the exclusive or of the ten 16-bit words before it, each put together low
    // byte first. It has to be computed after the other fields are in place.
    for (std::size_t k = 0; k < 20; k += 2) sum ^= h[k] | h[k + 1] << 8;
    put16(h, sum);
    return h;
}

// Writes the set-up records, replays the picture into the record buffer, and then puts the header
// for the wanted kind in front. Without a current graphic window the result is empty. The window's
// size and zoom are changed during the replay, so a new exit between those changes and their
// restoring would leave the window altered.
std::vector<std::uint8_t> metafile_bytes(int kind)
{
    graphic_context* c = graphics.current;
    if (!c || graphics.current_n < 1) return {};
    int w2, h2;
    picture_size(&w2, &h2);
    // A plot pen width of 100 gives 6 units. A width of 10 gives 0, which leaves no margin, and
    // the pen itself is then raised to 1.
    const int pw = graphics.plot_pen_width * 6 / 100;
    metafile_target t;
    t.enhanced = kind == METAFILE_ENHANCED;
    t.pen_width = std::max(pw, 1);
    // Room for half a pen width on both sides. With w2 = 1000 and pw = 6 the window starts at -3
    // and is 1007 units wide.
    const int ext_x = w2 + pw + 1, ext_y = h2 + pw + 1;
    // the reference device: the screen's pixels and millimetres
    int px = 0, py = 0;
    double mmx = 0, mmy = 0;
    gr_device_width(&px, &mmx);
    gr_device_height(&py, &mmy);
    // These values divide further down, so a device that reports 0 must not get through.
    px = std::max(px, 1), py = std::max(py, 1);
    mmx = std::max(mmx, 0.1), mmy = std::max(mmy, 0.1);
    const bool sized = t.enhanced && preference_flag(PREF_GRAPHICS_EMF_SIZING) != 0;
    int view_x = w2, view_y = h2;
    if (sized) {
        // Makes the picture 150 mm wide at the screen's pixels per millimetre. With ext_x 1007, w2
        // 1000 and 1920 pixels on 480 mm, the result is 1007 * 4 * 150 / 1000, cut to 604. The
        // height is divided by w2 as well, which keeps the proportions.
        view_x = int(ext_x * double(px) * 150 / w2 / mmx);
        view_y = int(ext_y * double(py) * 150 / w2 / mmy);
    }
    set_one(t, EMR_SETMAPMODE, WMF_SETMAPMODE, MM_ANISOTROPIC);
    set_pair(t, EMR_SETWINDOWORGEX, WMF_SETWINDOWORG, -pw / 2, -pw / 2);
    set_pair(t, EMR_SETWINDOWEXTEX, WMF_SETWINDOWEXT, ext_x, ext_y);
    if (t.enhanced) set_pair(t, EMR_SETVIEWPORTEXTEX, 0, view_x, view_y);
    set_one(t, EMR_SETBKMODE, WMF_SETBKMODE, TRANSPARENT);
    set_one(t, EMR_SETPOLYFILLMODE, WMF_SETPOLYFILLMODE, WINDING);

    // the replay on the metafile device, the picture W2 x H2 units large
    const int w = c->width, h = c->height;
    const gr_device_kind device = graphics.device;
    c->width = w2;
    c->height = h2;
    const int saved_zoom = c->zoom, saved_level = c->zoom_level;
    c->zoom = 1000;
    c->zoom_level = GR_UNZOOMED_LEVEL;
    graphics.device = GR_DEVICE_METAFILE;
    graphics.printing = true;
    // -1 stands for no selection, set before the replay and again after it, so that neither device
    // starts from the other's pen, style or fill.
    graphics.device_pen = graphics.device_style = graphics.device_fill = -1;
    // Set once the set-up records are written, since the device functions start to add records
    // from here on.
    target = &t;
    if (gr_clear_is_black(*c, graphics.current_n)) {
        // A metafile has no background of its own, so a black one is drawn as a filled rectangle.
        // It must come first to lie under the picture.
        const plat_point black[4] = {{0, 0}, {w2, 0}, {w2, h2}, {0, h2}};
        use_brush(t, 0);
        use_pen(t, 0, PS_NULL);
        shape(t, true, black, 4);
    }
    if (gl_picture_in_list(*c)) {
        // the window's pixels hold what OpenGL drew, with the rest of the picture
        if (const plat_raster* r = c->window ? plat_window_raster(c->window) : nullptr)
            stretched_raster(t, *r, 0, 0, w2, h2);
    } else {
        replay_display_list(c->dc, GR_REPLAY_NORMAL);
    }
    // The pointer is cleared before the local metafile goes away, and the window's own size, zoom
    // and clip are put back.
    target = nullptr;
    graphics.printing = false;
    graphics.device = device;
    graphics.device_pen = graphics.device_style = graphics.device_fill = -1;
    c->width = w;
    c->height = h;
    c->zoom = std::int16_t(saved_zoom);
    c->zoom_level = std::int16_t(saved_level);
    gr_set_clip(c->viewport, c->world.flag);
    // the stock objects back in place, so that the pen and brush can go
    if (t.enhanced) {
        // Handles with the high bit set name stock objects and take no slot. An object that is
        // still selected cannot be deleted, so these two records come before the deletes.
        set_one(t, EMR_SELECTOBJECT, 0, int(0x80000008u));  // NULL_PEN
        set_one(t, EMR_SELECTOBJECT, 0, int(0x80000005u));  // NULL_BRUSH
        for (int slot : {t.pen_slot, t.brush_slot})
            if (slot >= 0) set_one(t, EMR_DELETEOBJECT, WMF_DELETEOBJECT, slot);
    }

    std::vector<std::uint8_t> out;
    if (t.enhanced) {
        {
            // The inner block closes the end record before its size and count go into the header.
            record r(t, EMR_EOF);
            r.p32(0);   // palette entries
            r.p32(16);  // their offset
            r.p32(20);  // the size of this record
        }
        const std::vector<std::uint8_t> text = utf16(std::string(program_title) + '\0' + '\0');
        // The fixed header of 108 bytes plus the title, rounded up to 4. A title of 5 characters
        // with its two zeros takes 14 bytes, so the header is 108 + 16 = 124 bytes long.
        const std::uint32_t header = 108 + std::uint32_t((text.size() + 3) & ~std::size_t(3));
        // bounds in device units, frame in hundredths of a millimetre
        auto device_x = [&](int x) { return int((x + pw / 2) * double(view_x) / ext_x); };
        // Adding half the pen width undoes the shifted window origin, so the window's top edge
        // comes out at 0.
        auto device_y = [&](int y) { return int((y + pw / 2) * double(view_y) / ext_y); };
        const bool drawn = t.max_x >= t.min_x;
        // The sized frame agrees with the viewport: 1007 * 100 * 150 / 1000 is 15105, or 151.05
        // mm. Without sizing, one unit counts as one screen pixel. One is taken off later because
        // the frame includes its last unit.
        const int frame_x = sized ? int(ext_x * 100.0 * 150 / w2) : int(mmx * ext_x * 100 / px);
        const int frame_y = sized ? int(ext_y * 100.0 * 150 / w2) : int(mmy * ext_y * 100 / py);
        put32(out, EMR_HEADER);
        put32(out, header);
        for (int v : {drawn ? device_x(t.min_x) : 0, drawn ? device_y(t.min_y) : 0,
                      drawn ? device_x(t.max_x) : -1, drawn ? device_y(t.max_y) : -1})
            put32(out, std::uint32_t(v));
        for (int v : {0, 0, frame_x - 1, frame_y - 1}) put32(out, std::uint32_t(v));
        put32(out, 0x464D4520u);  // " EMF"
        put32(out, 0x00010000u);
        put32(out, header + std::uint32_t(t.records.size()));
        // One more than the records written, for the header itself.
        put32(out, t.count + 1);
        put16(out, int(std::max<std::size_t>(t.slots, 1)));
        put16(out, 0);
        // The length in 16-bit characters, with both zeros but without the padding.
        put32(out, std::uint32_t(text.size() / 2));
        put32(out, 108);
        put32(out, 0);  // palette entries
        put32(out, std::uint32_t(px));
        put32(out, std::uint32_t(py));
        put32(out, std::uint32_t(mmx + 0.5));
        put32(out, std::uint32_t(mmy + 0.5));
        put32(out, 0);  // no pixel format
        put32(out, 0);
        put32(out, 0);  // not OpenGL records
        // The same screen size in micrometres, finer than the whole millimetres above.
        put32(out, std::uint32_t(mmx * 1000 + 0.5));
        put32(out, std::uint32_t(mmy * 1000 + 0.5));
        out.insert(out.end(), text.begin(), text.end());
        // Fills the gap after the title with zeros, so that the first record starts at the offset
        // the header gives.
        out.resize(header, 0);
        out.insert(out.end(), t.records.begin(), t.records.end());
        return out;
    }
    {
        // This record too must be closed before the sizes below are read.
        record r(t, WMF_EOF);
    }
    if (kind == METAFILE_PLACEABLE) out = metafile_placeable_header(w2, h2);
    put16(out, 1);       // in memory
    put16(out, 9);       // header words
    put16(out, 0x0300);  // version
    // The file size in 16-bit words: the 18 bytes of this header and the records. The placeable
    // header in front does not count. Records of 982 bytes give 500.
    put32(out, std::uint32_t((18 + t.records.size()) / 2));
    put16(out, int(t.slots));
    put32(out, t.largest);
    put16(out, 0);
    out.insert(out.end(), t.records.begin(), t.records.end());
    return out;
}

int graphics_to_metafile(const char* name, int kind)
{
    if (!graphics.current || graphics.current_n < 1) return fail(msg_there_no_graphic_window);
    // Without a file name the picture goes to the clipboard, and kind has no effect.
    if (!name) return graphics_copy_to_clipboard();
    // The whole picture is built in memory first, so the file is touched by a single save call. An
    // incomplete write has its own message, and other failures go through save_failure.
    const std::vector<std::uint8_t> bytes = metafile_bytes(kind);
    const int saved = plat_save_whole(
        name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (saved == plat_save_error::incomplete) return fail(msg_file_could_not_written_full, name);
    if (saved != 0) return save_failure(saved, name, msg_picture_file_cannot_opened, true);
    return 0;
}
