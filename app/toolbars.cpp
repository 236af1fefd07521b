// Toolbar definitions, bitmaps and tooltip pairs.
#include "app/toolbars.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "platform/gdi.h"
#include "runtime/lists.h"
#include "runtime/message_table.h"
#include "runtime/table_files.h"
#include "messages/runtime_keywords.h"

namespace {

constexpr int max_toolbars = 127;
// Bounds the sizes computed from a file's header: 4096 rows of 4096 pixels at 32 bits are 64 MB,
// which a 32-bit long still holds.
constexpr int max_picture_side = 4096;

// The two lists grow together, so one index names both halves of a pair.
std::vector<std::string> tips_enabled, tips_disabled;
// By toolbar number. The entries own their bitmaps, which toolbar_definitions_load deletes before
// it clears the map.
std::map<int, std::vector<toolbar_def>> definitions;

std::string bitmap_path(const std::string& name)
{
    return root_directory + "/bin/bma/" + name + ".bmp";
}

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Putting the bytes together one by one gives the file's little-endian value on any host and needs
// no alignment.
std::uint32_t u32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
std::uint16_t u16(const unsigned char* p) { return std::uint16_t(p[0] | p[1] << 8); }

}  // namespace

// The text's width in the default GUI font, in which text faces are drawn.
int toolbar_text_width(const std::string& text)
{
    const plat_hgdiobj font = plat_get_stock_object(PLAT_DEFAULT_GUI_FONT);
    const plat_hdc dc = plat_create_compatible_dc(0);
    const plat_hgdiobj old = plat_select_object(dc, font);
    int w = 0, h = 0;
    const bool ok = plat_get_text_extent(dc, text.c_str(), int(text.size()), &w, &h);
    // The old font goes back before the context is deleted, so that nothing of ours is still
    // selected in it.
    plat_select_object(dc, old);
    plat_delete_dc(dc);
    // If measuring fails, 6 pixels a character stand in: a name of 4 characters counts as 24.
    return ok ? w : 6 * int(text.size());
}

// With a null out the file is only checked. Otherwise out is written after all reads have
// succeeded, so a failed call leaves it as it was.
bool bmp_read(const std::string& path, plat_dib* out)
{
    std::unique_ptr<std::FILE, file_closer> f(std::fopen(path.c_str(), "rb"));
    if (!f) return false;
    // The 14-byte file header and the first 40 bytes of the info header, which hold the fields
    // read below.
    unsigned char h[54];
    if (std::fread(h, 1, sizeof h, f.get()) != sizeof h) return false;
    if (h[0] != 'B' || h[1] != 'M') return false;
    const std::uint32_t info_size = u32(h + 14);
    const std::int32_t w = std::int32_t(u32(h + 18));
    const std::int32_t hh = std::int32_t(u32(h + 22));
    const int bits = u16(h + 28);
    const std::uint32_t compression = u32(h + 30);
    const std::uint32_t used = u32(h + 46);
    if (info_size < 40 || info_size > 1024 || w <= 0 || w > max_picture_side || hh == 0 ||
        hh < -max_picture_side || hh > max_picture_side)
        return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    if (compression != 0) return false;  // packed pixels would be read as noise
    // A count of 0 stands for the full table of the depth, such as 16 colours at 4 bits; above 8
    // bits it means no table.
    const long colours = used ? long(used) : (bits <= 8 ? 1L << bits : 0L);
    if (colours > 256) return false;
    // A negative height marks rows stored from the top down. The sign is kept in out->height and
    // only dropped for counting.
    const long rows = hh < 0 ? -long(hh) : long(hh);
    // File rows are padded to 4 bytes: 33 pixels at 1 bit give (33 + 31) / 32 = 2 units, or 8
    // bytes.
    const long stride = ((long(bits) * w + 31) / 32) * 4;
    const long table_at = 14 + long(info_size);
    const long pixels_at = table_at + 4 * colours;
    // the colour table and the pixels behind it must be in the file
    if (std::fseek(f.get(), 0, SEEK_END) != 0) return false;
    if (std::ftell(f.get()) < pixels_at + stride * rows) return false;
    if (!out) return true;
    std::vector<unsigned char> table(size_t(4 * colours)), pixels(size_t(stride * rows));
    if (std::fseek(f.get(), table_at, SEEK_SET) != 0 ||
        std::fread(table.data(), 1, table.size(), f.get()) != table.size() ||
        std::fread(pixels.data(), 1, pixels.size(), f.get()) != pixels.size())
        return false;
    // the picture as 24-bit rows in the file's row order
    out->width = w;
    out->height = hh;
    out->bit_count = 24;
    // The same padding for 24-bit rows: 5 pixels take 15 bytes and the row 16. The padding bytes
    // stay zero from the assign below.
    const size_t out_stride = (size_t(w) * 3 + 3) & ~size_t(3);
    out->bits.assign(out_stride * size_t(rows), '\0');
    for (long y = 0; y < rows; ++y) {
        const unsigned char* row = pixels.data() + y * stride;
        char* dst = out->bits.data() + size_t(y) * out_stride;
        for (long x = 0; x < w; ++x) {
            unsigned char b = 0, g = 0, r = 0;
            if (bits <= 8) {
                const long bit = x * bits;
                // The leftmost pixel sits in the highest bits. At 4 bits, pixel 3 starts at bit
                // 12: byte 1, shifted by 8 - 4 - 4 = 0, which is its low half.
                const unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                // An index past the table leaves the pixel black instead of reading beyond the
                // table's end.
                if (long(index) < colours) {
                    b = table[4 * index];
                    g = table[4 * index + 1];
                    r = table[4 * index + 2];
                }
            } else if (bits == 16) {  // 5-5-5
                const unsigned v = u16(row + 2 * x);
                // Stretches 0 to 31 over 0 to 255: 31 becomes 255, and 16 becomes 131 after
                // rounding down.
                b = static_cast<unsigned char>((v & 31) * 255 / 31);
                g = static_cast<unsigned char>(((v >> 5) & 31) * 255 / 31);
                r = static_cast<unsigned char>(((v >> 10) & 31) * 255 / 31);
            } else {
                // Blue, green and red come first at both 24 and 32 bits; the fourth byte of a
                // 32-bit pixel is not used.
                const unsigned char* p = row + x * (bits / 8);
                b = p[0];
                g = p[1];
                r = p[2];
            }
            dst[3 * x] = char(b);
            dst[3 * x + 1] = char(g);
            dst[3 * x + 2] = char(r);
        }
    }
    return true;
}

// Reads the whole picture, so a file whose pixels are cut short gives no size either.
bool bmp_picture_size(const std::string& path, int* width, int* height)
{
    plat_dib dib;
    if (!bmp_read(path, &dib)) return false;
    *width = dib.width;
    *height = dib.height < 0 ? -dib.height : dib.height;
    return true;
}

void button_size_of_picture(int width, int height, int* button_width, int* button_height)
{
    // A 16 by 15 picture gives a 20 by 19 button, while one lower than 15 keeps its size. Such a
    // low button also stays under the 15-pixel limit below which the strip layout adds a gap.
    const int grow = height >= 15 ? 4 : 0;
    *button_width = width + grow;
    *button_height = height + grow;
}

void button_size_of_text(int text_width, int* button_width, int* button_height)
{
    *button_width = text_width + 4;
    *button_height = 14;
}

// The caller owns the returned bitmap. A readable file whose bitmap can't be created ends in the
// text face too, so the sizes are set on either path.
plat_hgdiobj button_bitmap_load(const std::string& name, int* button_width, int* button_height,
                                bool* text_face)
{
    plat_dib dib;
    if (bmp_read(bitmap_path(name), &dib))
        if (const plat_hgdiobj b = plat_create_dib_bitmap(dib)) {
            button_size_of_picture(dib.width, dib.height < 0 ? -dib.height : dib.height,
                                   button_width, button_height);
            if (text_face) *text_face = false;
            return b;
        }
    // no usable file: the name drawn on the button face
    int w = 0, h = 0;
    button_size_of_text(toolbar_text_width(name), &w, &h);
    if (text_face) *text_face = true;
    *button_width = w;
    *button_height = h;
    const plat_hgdiobj b = plat_create_bitmap(w, h, 24);
    const plat_hdc dc = plat_create_compatible_dc(0);
    const plat_hgdiobj old_bitmap = plat_select_object(dc, b);
    plat_fill_rect(dc, {0, 0, w, h}, plat_get_sys_colour_brush(PLAT_COLOR_BTNFACE));
    const plat_hgdiobj old_font =
        plat_select_object(dc, plat_get_stock_object(PLAT_DEFAULT_GUI_FONT));
    plat_set_text_colour(dc, plat_get_sys_colour(PLAT_COLOR_BTNTEXT));
    plat_set_bk_mode(dc, PLAT_TRANSPARENT);
    // Starting at x 2 leaves 2 pixels on each side, which is the 4 that button_size_of_text adds
    // to the text's width.
    plat_text_out(dc, 2, 1, name.c_str(), int(name.size()));
    // Font and bitmap are taken out before the context goes, because a bitmap still selected in a
    // context can't be handed on for free use.
    plat_select_object(dc, old_font);
    plat_select_object(dc, old_bitmap);
    plat_delete_dc(dc);
    return b;
}

// Unlike a button, a menu picture has no text face to fall back on: an unreadable file gives 0 and
// leaves the sizes untouched.
plat_hgdiobj menu_bitmap_load(const std::string& name, int* width, int* height)
{
    plat_dib dib;
    if (!bmp_read(bitmap_path(name), &dib)) return 0;
    *width = dib.width;
    *height = dib.height < 0 ? -dib.height : dib.height;
    return plat_create_dib_bitmap(dib);
}

// "Print~~Nothing to print" is split into "Print" for the enabled state and "Nothing to print" for
// the disabled one. Without the separator nothing is stored and the caller keeps the text as a
// fixed tip.
int toolbar_tip_pair_add(const std::string& tooltip)
{
    const size_t at = tooltip.find("~~");
    if (at == std::string::npos) return -1;
    tips_enabled.push_back(tooltip.substr(0, at));
    tips_disabled.push_back(tooltip.substr(at + 2));
    return int(tips_enabled.size()) - 1;
}

// The pointer goes into the tables, so it holds only until the next pair is added or the
// definitions are loaded again.
const char* toolbar_tip_text(int index, int enabled)
{
    if (index < 0 || index >= int(tips_enabled.size())) return nullptr;
    return (enabled ? tips_enabled : tips_disabled)[size_t(index)].c_str();
}

// The bytes 3, 5, -2 give the rows {3, 5} and {2}. A negative first byte opens no empty row, and
// bytes that are all 0 give no rows.
std::vector<std::vector<int>> toolbar_rows(const std::int8_t bytes[8])
{
    std::vector<std::vector<int>> rows(1);
    for (int k = 0; k < 8; ++k) {
        const int b = bytes[k];
        if (b == 0) continue;
        if (b < 0 && !rows.back().empty()) rows.emplace_back();
        rows.back().push_back(b < 0 ? -b : b);
    }
    if (rows.back().empty()) rows.pop_back();
    return rows;
}

void toolbar_definitions_load()
{
    // The buttons that show these bitmaps must be gone by now, as their handles become invalid
    // here.
    for (const auto& [n, defs] : definitions)
        for (const toolbar_def& d : defs)
            if (d.bitmap_handle) plat_delete_object(d.bitmap_handle);
    definitions.clear();
    tips_enabled.clear();
    tips_disabled.clear();
    const char* keyword = message_text(msg_toolbar);
    const std::string stem = keyword && *keyword ? keyword : "toolbar";
    for (int n = 1; n <= max_toolbars; ++n) {
        const int list = list_find((stem + std::to_string(n)).c_str(), 0);
        if (list < 0) continue;
        list_select(list);
        if (current_list_count <= 0) break;  // an empty list ends the toolbars
        // The items are copied out of the current list first, so the work on the buttons doesn't
        // depend on which list is selected.
        std::vector<std::pair<std::string, std::string>> items;
        for (int i = 0; i < current_list_count && i < int(list_item_names.size()); ++i) {
            const char* name = list_item_names[size_t(i)];
            const char* value =
                i < int(list_item_values.size()) ? list_item_values[size_t(i)] : nullptr;
            items.emplace_back(name ? name : "", value ? value : "");
        }
        std::vector<toolbar_def>& defs = definitions[n];
        for (const auto& [label, value] : items) {
            toolbar_def d;
            // "-open,Open, then read" gives the bitmap name "-open" and the tip "Open, then read":
            // only the first comma separates. Without a comma the whole label is the name.
            const size_t comma = label.find(',');
            d.bitmap = label.substr(0, comma);
            const std::string tip = comma == std::string::npos ? "" : label.substr(comma + 1);
            const bool right = !d.bitmap.empty() && d.bitmap[0] == '-';
            if (right) d.bitmap.erase(0, 1);
            d.bitmap_handle = button_bitmap_load(d.bitmap, &d.width, &d.height, &d.text_face);
            // The minus sign of the name lives on as a negative width, by which the layout
            // recognises the right-hand group; users of the size take the absolute value.
            if (right) d.width = -d.width;
            d.command = value;
            d.tip_pair = toolbar_tip_pair_add(tip);
            if (d.tip_pair < 0) d.tooltip = tip;
            defs.push_back(d);
        }
    }
}

// An unknown number gives a shared empty list, so callers can loop without a check. The reference
// to a loaded definition ends with the next load.
const std::vector<toolbar_def>& toolbar_definition(int toolbar)
{
    static const std::vector<toolbar_def> none;
    const auto it = definitions.find(toolbar);
    return it == definitions.end() ? none : it->second;
}
