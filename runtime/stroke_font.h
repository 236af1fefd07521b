// The stroke font table ("gsfont.amo", "amgf_01"): glyph words for codes 0..127 and symbol
// byte pairs for symbols 0..63. File: identifier; BE N1 and N1 little-endian glyph words
// (each glyph ends with a 0 word); BE N2 and N2 bytes of symbol pairs (each symbol ends with
// the pair whose second byte is 0).
#pragma once

#include <cstdint>
#include <vector>

inline constexpr const char stroke_font_identifier[] = "amgf_01";
inline constexpr int stroke_font_glyphs = 128;
inline constexpr int stroke_font_symbols = 64;

// Glyph word: bit 15 draw (else move), bits 8-14 gx, bits 0-7 gy.
constexpr uint16_t glyph_word(bool draw, unsigned gx, unsigned gy)
{
    return uint16_t((draw ? 0x8000u : 0u) | ((gx & 0x7Fu) << 8) | (gy & 0xFFu));
}

struct stroke_font_table {
    std::vector<uint16_t> glyph_words;
    uint32_t glyph_index[stroke_font_glyphs] = {};
    std::vector<uint8_t> symbol_bytes;
    uint32_t symbol_index[stroke_font_symbols] = {};
    bool loaded = false;
};

extern stroke_font_table stroke_font;

// Serialises glyphs (each without its closing 0 word; a glyph containing a 0 word is
// refused) and symbols (each ending with its pair whose second byte is 0). 0 or -1.
int stroke_font_encode(const std::vector<std::vector<uint16_t>>& glyphs,
                       const std::vector<std::vector<uint8_t>>& symbols, std::vector<uint8_t>& out);

// Builds the glyph and symbol indexes of a table from its words and bytes.
void stroke_font_build_index(stroke_font_table& font);

// Reads "gsfont.amo" from the root table directory into stroke_font; 0 or -1 (reported).
int load_stroke_font();
