// Outline fonts of the platform layer: a logical font (height, weight, pitch, face name) is
// mapped onto one of the DejaVu faces installed with the system and rendered through
// FreeType as one-bit glyphs, so text drawn at a given size always gives the same pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct plat_glyph {
    int left = 0, top = 0;          // bitmap origin relative to the pen position on the baseline
    int width = 0, rows = 0;        // bitmap size
    int advance = 0;                // pen advance in pixels
    std::vector<std::uint8_t> ink;  // width x rows, 1 where the glyph covers the pixel
};

struct plat_font_face;  // one face at one pixel size

struct plat_font_metrics {
    int ascent = 0, descent = 0, height = 0, internal_leading = 0, external_leading = 0;
    int ave_char_width = 0, max_char_width = 0;
};

// Opens (or finds in the cache) the face for a request: char_height > 0 is the em height in
// pixels, cell_height > 0 the ascent + descent wanted; bold, italic and fixed pitch choose the
// file; serif a serif face. Null when no font file can be loaded.
plat_font_face* font_open(int char_height, int cell_height, bool bold, bool italic, bool fixed,
                          bool serif);
const plat_font_metrics& font_metrics(const plat_font_face* face);
// The glyph of a character (Latin-1 code); a character without a glyph gives the face's
// missing-glyph box.
const plat_glyph& font_glyph(plat_font_face* face, unsigned char code);
// The glyph of the horizontal ellipsis "…" (U+2026), which ends a text cut to fit.
const plat_glyph& font_ellipsis(plat_font_face* face);
// Pixel width of a text run.
int font_text_width(plat_font_face* face, const char* text, int length);
// File a face was loaded from (for tests and diagnostics).
const std::string& font_file(const plat_font_face* face);
