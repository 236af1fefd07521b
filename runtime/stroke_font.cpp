#include "runtime/stroke_font.h"

#include "runtime/table_files.h"

stroke_font_table stroke_font;

int stroke_font_encode(const std::vector<std::vector<uint16_t>>& glyphs,
                       const std::vector<std::vector<uint8_t>>& symbols, std::vector<uint8_t>& out)
{
    out.assign(stroke_font_identifier, stroke_font_identifier + 8);
    std::vector<uint16_t> words;
    for (const auto& g : glyphs) {
        for (uint16_t w : g) {
            if (w == 0) return -1;
            words.push_back(w);
        }
        words.push_back(0);
    }
    std::vector<uint8_t> pairs;
    for (const auto& s : symbols) {
        if (s.size() < 2 || s.size() % 2 || s.back() != 0) return -1;
        for (size_t i = 1; i + 2 < s.size(); i += 2)
            if (s[i] == 0) return -1;
        pairs.insert(pairs.end(), s.begin(), s.end());
    }
    if (words.size() > 0xFFFF || pairs.size() > 0xFFFF) return -1;
    out.push_back(uint8_t(words.size() >> 8));
    out.push_back(uint8_t(words.size()));
    for (uint16_t w : words) {
        out.push_back(uint8_t(w));
        out.push_back(uint8_t(w >> 8));
    }
    out.push_back(uint8_t(pairs.size() >> 8));
    out.push_back(uint8_t(pairs.size()));
    out.insert(out.end(), pairs.begin(), pairs.end());
    return 0;
}

void stroke_font_build_index(stroke_font_table& font)
{
    // index[0] = 0; index[k] = position after the k-th 0 word. Codes without glyphs keep 0,
    // also the one after the last glyph, whose position would be the end of the words.
    for (uint32_t& i : font.glyph_index) i = 0;
    int k = 1;
    for (size_t pos = 0; pos + 1 < font.glyph_words.size() && k < stroke_font_glyphs; ++pos)
        if (font.glyph_words[pos] == 0) font.glyph_index[k++] = uint32_t(pos + 1);
    // Symbols: the second bytes sit at odd positions.
    for (uint32_t& i : font.symbol_index) i = 0;
    k = 1;
    for (size_t pos = 1; pos + 1 < font.symbol_bytes.size() && k < stroke_font_symbols; pos += 2)
        if (font.symbol_bytes[pos] == 0) font.symbol_index[k++] = uint32_t(pos + 1);
}

int load_stroke_font()
{
    int rc = amo_open(1, "gsfont.amo", stroke_font_identifier);
    if (rc) return amo_close(rc);
    stroke_font_table font;
    unsigned n1 = amo_read_be16();
    std::vector<uint8_t> raw;
    if (amo_read_block(size_t(n1) * 2, raw)) return -1;
    font.glyph_words.resize(n1);
    for (unsigned i = 0; i < n1; ++i)
        font.glyph_words[i] = uint16_t(raw[2 * i] | (raw[2 * i + 1] << 8));
    unsigned n2 = amo_read_be16();
    if (n2 && amo_read_block(n2, font.symbol_bytes)) return -1;
    rc = amo_close(0);
    if (rc) return rc;
    // A glyph or symbol index past the words would be built wrong: the last word must end a
    // glyph and the last pair a symbol.
    if (!font.glyph_words.empty() && font.glyph_words.back() != 0) return amo_close(-8);
    stroke_font_build_index(font);
    font.loaded = true;
    stroke_font = std::move(font);
    return 0;
}
