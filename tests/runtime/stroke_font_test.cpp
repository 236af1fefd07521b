// The stroke font table: format, indexes, and the glyphs converted from the Hershey font.
#include "runtime/stroke_font.h"

#include "table_sandbox.h"

#include <filesystem>
#include <fstream>

TEST(StrokeFont, IndexesFollowTheEndMarks)
{
    std::vector<std::vector<uint16_t>> glyphs = {
        {}, {glyph_word(false, 1, 2), glyph_word(true, 3, 4)}, {glyph_word(false, 5, 6)}};
    std::vector<std::vector<uint8_t>> symbols = {{0x01, 0x41, 0x81, 0x02, 0, 0}, {0x03, 0}};
    std::vector<uint8_t> bytes;
    ASSERT_EQ(stroke_font_encode(glyphs, symbols, bytes), 0);
    // identifier, N1 = 1 + 3 + 2 = 6 words (big-endian count, little-endian words), N2 = 8.
    ASSERT_EQ(bytes.size(), 8u + 2 + 12 + 2 + 8);
    EXPECT_EQ(bytes[8], 0);
    EXPECT_EQ(bytes[9], 6);
    EXPECT_EQ(bytes[12], 0x02) << "low byte first";
    EXPECT_EQ(bytes[13], 0x01);

    stroke_font_table font;
    for (size_t i = 0; i < 6; ++i)
        font.glyph_words.push_back(uint16_t(bytes[10 + 2 * i] | (bytes[11 + 2 * i] << 8)));
    font.symbol_bytes.assign(bytes.end() - 8, bytes.end());
    stroke_font_build_index(font);
    EXPECT_EQ(font.glyph_index[0], 0u);
    EXPECT_EQ(font.glyph_index[1], 1u);
    EXPECT_EQ(font.glyph_index[2], 4u);
    EXPECT_EQ(font.glyph_index[3], 0u) << "past the last glyph: 0, never the end of the words";
    EXPECT_EQ(font.glyph_index[50], 0u) << "codes without glyph keep 0";
    EXPECT_EQ(font.symbol_index[1], 6u);
    EXPECT_EQ(font.symbol_index[2], 0u);

    // A glyph holding a 0 word, or a symbol without its end pair, cannot be written.
    EXPECT_EQ(stroke_font_encode({{0}}, {}, bytes), -1);
    EXPECT_EQ(stroke_font_encode({}, {{1, 2}}, bytes), -1);
}

TEST(StrokeFont, GlyphsComeFromTheHersheyFont)
{
    reset_runtime();
    table_sandbox box;
    box.use();
    box.generate_runtime("", "");
    report_capture reports;
    ASSERT_EQ(amo_init_dirs(), 0);
    ASSERT_EQ(load_stroke_font(), 0) << reports.last();
    ASSERT_TRUE(stroke_font.loaded);

    // Hyphen, a Hershey stroke from x = -9 to x = 9 at y = 0 (base line y = 9): font units
    // gx = 20 + 2x, gy = 68 + 2(y - 9), so a move to (2, 50) and a line to (38, 50).
    const uint16_t* minus =
        stroke_font.glyph_words.data() + stroke_font.glyph_index[static_cast<unsigned char>('-')];
    EXPECT_EQ(minus[0], glyph_word(false, 2, 50));
    EXPECT_EQ(minus[1], glyph_word(true, 38, 50));
    EXPECT_EQ(minus[2], 0);
    // Space has no strokes.
    EXPECT_EQ(stroke_font.glyph_words[stroke_font.glyph_index[static_cast<unsigned char>(' ')]], 0);
    // Capital I: one stroke from the cap line (y = -12: gy = 26) to the base line (gy = 68).
    const uint16_t* i =
        stroke_font.glyph_words.data() + stroke_font.glyph_index[static_cast<unsigned char>('I')];
    EXPECT_EQ(i[0], glyph_word(false, 20, 26));
    EXPECT_EQ(i[1], glyph_word(true, 20, 68));
    // Symbols exist for "@A" on.
    EXPECT_GT(stroke_font.symbol_bytes.size(), 2u);
    reset_runtime();
}

TEST(StrokeFont, TruncatedFontIsReported)
{
    reset_runtime();
    table_sandbox box;
    box.use();
    box.generate_runtime("", "");
    std::string path = box.root_amo() + "/vkgsfont.amo";
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
    report_capture reports;
    ASSERT_EQ(amo_init_dirs(), 0);
    msg_open();
    reports.reports.clear();
    EXPECT_EQ(load_stroke_font(), -1);
    ASSERT_EQ(reports.reports.size(), 1u);
    EXPECT_EQ(reports.last_detail(), path);
    reset_runtime();
}
