// DejaVu faces through FreeType, rendered as one-bit glyphs with hinting so that text at a
// given size always gives the same pixels.
#include "platform/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>

namespace {

// Turns a font request into a DejaVu file and an em size in pixels, and keeps one opened face for
// each such pair. font_open picks the file, works out the em and fills in the metrics; glyphs are
// rendered only when first asked for and then stay in the face. Text width is summed from those
// same glyphs, so measuring and drawing agree on the advances. The caches are plain statics
// without locking, so calls must not run at the same time on several threads.
const char* const kFontDir = "/usr/share/fonts/truetype/dejavu/";

// FreeType is started once, on first use; a failed start is remembered as null and not tried
// again.
FT_Library library()
{
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) return FT_Library(nullptr);
        return l;
    }();
    return lib;
}

std::string face_file(bool bold, bool italic, bool fixed, bool serif)
{
    std::string name = fixed ? "DejaVuSansMono" : serif ? "DejaVuSerif" : "DejaVuSans";
    // The serif files call their slanted style Italic, the others Oblique: bold italic sans gives
    // "DejaVuSans-BoldOblique.ttf".
    if (bold && italic) name += serif ? "-BoldItalic" : "-BoldOblique";
    else if (bold) name += "-Bold";
    else if (italic) name += serif ? "-Italic" : "-Oblique";
    return std::string(kFontDir) + name + ".ttf";
}

}  // namespace

// Owns the FreeType face and the rendered glyphs. A null glyph slot means not rendered yet; the
// array is indexed by the character code.
struct plat_font_face {
    FT_Face face = nullptr;
    std::string file;
    plat_font_metrics metrics;
    std::array<std::unique_ptr<plat_glyph>, 256> glyphs;
    std::unique_ptr<plat_glyph> ellipsis;
    ~plat_font_face()
    {
        // The handle is still null if opening the file failed, and then there is nothing to
        // release.
        if (face) FT_Done_Face(face);
    }
};

namespace {

using face_key = std::tuple<std::string, int>;
// Nothing here removes an entry, so the raw pointers font_open hands out stay valid while the map
// exists; callers must not delete them.
std::map<face_key, std::unique_ptr<plat_font_face>>& cache()
{
    static std::map<face_key, std::unique_ptr<plat_font_face>> c;
    return c;
}

// FreeType measures in 64ths of a pixel. 641 is just over 10 pixels: rounding up gives 11, and
// floor26 gives 10.
int ceil26(long v) { return int((v + 63) >> 6); }
int floor26(long v) { return int(v >> 6); }

}  // namespace

plat_font_face* font_open(int char_height, int cell_height, bool bold, bool italic, bool fixed,
                          bool serif)
{
    FT_Library lib = library();
    if (!lib) return nullptr;
    std::string file = face_file(bold, italic, fixed, serif);
    FT_Face probe = nullptr;
    // The em size in pixels: a cell height is turned into the em that gives that ascent + descent.
    int em = char_height > 0 ? char_height : 0;
    if (em == 0) {
        // Remember the em found for each cell request; the probe opens the file once.
        static std::map<face_key, int> cell_em;
        const face_key cell_key{file, std::max(cell_height, 1)};
        auto it = cell_em.find(cell_key);
        if (it == cell_em.end()) {
            if (FT_New_Face(lib, file.c_str(), 0, &probe) != 0) return nullptr;
            // The descender is negative in FreeType, so the subtraction adds the two extents. For
            // example, 2048 units per em and a span of 2400 turn a cell of 20 into 20 * 2048 /
            // 2400 = 17.07, an em of 17.
            const double span = double(probe->ascender - probe->descender);
            const int found = std::max(
                1, int(std::lround(std::max(cell_height, 1) * probe->units_per_EM / span)));
            FT_Done_Face(probe);
            it = cell_em.emplace(cell_key, found).first;
        }
        em = it->second;
    }
    auto& c = cache();
    // Holds the file asked for, even if the fallback below replaces it. The same request then
    // finds the fallback face in the cache, while font_file tells what was really loaded.
    const face_key key{file, em};
    if (auto it = c.find(key); it != c.end()) return it->second.get();
    auto face = std::make_unique<plat_font_face>();
    if (FT_New_Face(lib, file.c_str(), 0, &face->face) != 0) {
        file = face_file(false, false, fixed, false);
        if (FT_New_Face(lib, file.c_str(), 0, &face->face) != 0) return nullptr;
    }
    face->file = file;
    // A width of 0 means the same as the height.
    FT_Set_Pixel_Sizes(face->face, 0, FT_UInt(em));
    const FT_Size_Metrics& m = face->face->size->metrics;
    auto& fm = face->metrics;
    fm.ascent = ceil26(m.ascender);
    // Negated first, so the descent comes out as a positive count rounded up to whole pixels.
    fm.descent = ceil26(-m.descender);
    fm.height = fm.ascent + fm.descent;
    fm.internal_leading = std::max(0, fm.height - em);
    fm.external_leading = std::max(0, floor26(m.height) - fm.height);
    fm.max_char_width = ceil26(m.max_advance);
    // The average width is the advance of 'x', rounded to the nearest pixel: 600 / 64 is 9.4 and
    // gives 9. If that yields nothing, half the em stands in, at least 1.
    if (FT_Load_Char(face->face, 'x', FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) == 0)
        fm.ave_char_width = int((face->face->glyph->advance.x + 32) >> 6);
    if (fm.ave_char_width <= 0) fm.ave_char_width = std::max(1, em / 2);
    // Taken before the move, which leaves the local pointer empty.
    plat_font_face* result = face.get();
    c[key] = std::move(face);
    return result;
}

const plat_font_metrics& font_metrics(const plat_font_face* face) { return face->metrics; }

const std::string& font_file(const plat_font_face* face) { return face->file; }

namespace {

// The glyph of Unicode character `code`, rendered into the slot.
const plat_glyph& render_glyph(plat_font_face* face, FT_ULong code,
                               std::unique_ptr<plat_glyph>& slot)
{
    if (slot) return *slot;
    // The slot is filled before loading, so a failed character is cached too: an empty bitmap with
    // the average advance, not tried again.
    slot = std::make_unique<plat_glyph>();
    plat_glyph& g = *slot;
    if (FT_Load_Char(face->face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) !=
        0) {
        g.advance = face->metrics.ave_char_width;
        return g;
    }
    // FreeType reuses this slot on the next load, so everything needed is copied out.
    const FT_GlyphSlot gs = face->face->glyph;
    g.left = gs->bitmap_left;
    g.top = gs->bitmap_top;
    g.width = int(gs->bitmap.width);
    g.rows = int(gs->bitmap.rows);
    g.advance = int((gs->advance.x + 32) >> 6);
    g.ink.assign(std::size_t(g.width) * g.rows, 0);
    const FT_Bitmap& bm = gs->bitmap;
    for (int y = 0; y < g.rows; ++y) {
        // Rows are pitch bytes apart, which may be more than the width needs; pitch is signed,
        // hence the signed cast.
        const unsigned char* row = bm.buffer + std::ptrdiff_t(y) * bm.pitch;
        for (int x = 0; x < g.width; ++x) {
            // One-bit rows hold eight pixels a byte, the leftmost in the highest bit: x = 10 is
            // byte 1, shifted right by 5. Other bitmaps are read as a byte per pixel and cut at
            // half coverage.
            const bool on = bm.pixel_mode == FT_PIXEL_MODE_MONO
                                ? ((row[x >> 3] >> (7 - (x & 7))) & 1)
                                : row[x] >= 128;
            g.ink[std::size_t(y) * g.width + x] = on ? 1 : 0;
        }
    }
    return g;
}

}  // namespace

const plat_glyph& font_glyph(plat_font_face* face, unsigned char code)
{
    // Latin-1 codes equal the first 256 Unicode code points, so the code serves unchanged as
    // character and slot index.
    return render_glyph(face, code, face->glyphs[code]);
}

const plat_glyph& font_ellipsis(plat_font_face* face)
{
    // U+2026 lies beyond the 256 slots, so it has a slot of its own.
    return render_glyph(face, 0x2026, face->ellipsis);
}

// Counts exactly length characters and does not stop at a null; a length of 0 or less gives 0. The
// cast keeps codes above 127 from turning negative where char is signed.
int font_text_width(plat_font_face* face, const char* text, int length)
{
    int w = 0;
    for (int i = 0; i < length; ++i)
        w += font_glyph(face, static_cast<unsigned char>(text[i])).advance;
    return w;
}
