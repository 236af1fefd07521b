// The shell font file: records written and read back byte for byte, the first record of a
// role, the stock font without one, and the chooser that writes nothing when cancelled.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/font_file.h"
#include "app/window_framework.h"
#include "platform/font_dialog.h"
#include "runtime/messages.h"
#include "tests/support/test_dir.h"
#include "messages/sheet_labels.h"

namespace fs = std::filesystem;

namespace {

// Checks the font file from its bytes up to the dialogs that fill it. Descriptors built here are
// written, read back and compared field by field, and one test pins the byte offsets of the
// records. The fixture points frame_state.font_file at a temporary file, which is how font_load
// and choose_fonts, called without a path, come to use it. A policy callback stands in for the
// user in the chooser test, while the last test feeds the console form of the font dialog from
// temporary files.
plat_logfont font(int height, int weight, const char* face, std::uint8_t pitch)
{
    plat_logfont lf;
    lf.height = height;
    lf.width = 7;
    lf.escapement = -1;  // negative values keep their bytes
    lf.weight = weight;
    lf.italic = 1;
    lf.char_set = 0xEE;
    lf.quality = 3;
    lf.pitch_and_family = pitch;
    std::snprintf(lf.face_name, sizeof lf.face_name, "%s", face);
    return lf;
}

// Compares names up to their terminator, so bytes after it do not count. A field added to
// plat_logfont has to be added here too, or its loss in the file would go unnoticed.
bool same(const plat_logfont& a, const plat_logfont& b)
{
    return a.height == b.height && a.width == b.width && a.escapement == b.escapement &&
           a.orientation == b.orientation && a.weight == b.weight && a.italic == b.italic &&
           a.underline == b.underline && a.strike_out == b.strike_out && a.char_set == b.char_set &&
           a.out_precision == b.out_precision && a.clip_precision == b.clip_precision &&
           a.quality == b.quality && a.pitch_and_family == b.pitch_and_family &&
           std::strcmp(a.face_name, b.face_name) == 0;
}

struct FontFile : ::testing::Test {
    fs::path dir;
    std::string path;
    void (*saved_sink)(int, const char*) = nullptr;
    void SetUp() override
    {
        dir = make_temp_dir("vk_fonts");
        path = (dir / "fonts.bin").string();
        std::snprintf(frame_state.font_file, sizeof frame_state.font_file, "%s", path.c_str());
        saved_sink = report_error_sink;
        // Error texts are dropped; the tests go by return values and by what is on disk.
        report_error_sink = [](int, const char*) {};
    }
    // The sink, the dialog policy and the font path are global, so each is put back, or the next
    // test would inherit a callback or a path into a removed folder.
    void TearDown() override
    {
        report_error_sink = saved_sink;
        plat_set_font_dialog_policy(nullptr, nullptr);
        frame_state.font_file[0] = 0;
        fs::remove_all(dir);
    }
};

TEST_F(FontFile, WrittenAndReadBackIsByteIdentical)
{
    const plat_logfont fixed = font(-13, 400, "DejaVu Sans Mono", PLAT_FIXED_PITCH);
    const plat_logfont variable = font(-12, 700, "DejaVu Sans", PLAT_VARIABLE_PITCH);
    ASSERT_EQ(font_file_write(path, fixed, variable), 0);
    const std::string bytes = file_text(path);
    ASSERT_EQ(bytes.size(), 2u * font_record_size);
    // the layout: the role, then height 13 below zero as little-endian bytes at 32
    EXPECT_EQ(bytes.substr(0, 6), std::string("fixed\0", 6));
    // -13 is 0xFFFFFFF3 in 32 bits, so its lowest byte, F3, comes first.
    EXPECT_EQ(bytes.substr(32, 4), std::string("\xF3\xFF\xFF\xFF", 4));
    // The second record starts at 92: 32 bytes of role and 60 of font make up one record. The
    // explicit length keeps the terminator in the comparison.
    EXPECT_EQ(bytes.substr(92, 9), std::string("variable\0", 9));
    plat_logfont f, v;
    ASSERT_TRUE(font_file_read(path, "fixed", f));
    ASSERT_TRUE(font_file_read(path, "variable", v));
    EXPECT_TRUE(same(f, fixed));
    EXPECT_TRUE(same(v, variable));
    // Writing the fonts just read must give the same file, which also covers bytes that same()
    // passes over.
    ASSERT_EQ(font_file_write(path, f, v), 0);
    EXPECT_EQ(file_text(path), bytes);
}

TEST_F(FontFile, TheFirstRecordOfTheRoleCountsAndWithoutOneTheStockFontIsUsed)
{
    {
        // The inner block closes the stream, so the records are on disk before the file is read.
        std::ofstream out(path, std::ios::binary);
        for (const font_record& r : {font_record_encode("variable", font(-9, 400, "A", 0)),
                                     font_record_encode("variable", font(-20, 400, "B", 0))})
            out.write(reinterpret_cast<const char*>(r.data()), r.size());
        out.write("fixed", 5);  // a record cut short is not read
    }
    plat_logfont lf;
    ASSERT_TRUE(font_file_read(path, "variable", lf));
    EXPECT_STREQ(lf.face_name, "A");
    EXPECT_FALSE(font_file_read(path, "fixed", lf));
    // A missing file gives the same false as a missing role.
    EXPECT_FALSE(font_file_read((dir / "none.bin").string(), "fixed", lf));
    // the shell's fixed font is then the stock one
    plat_logfont stock, loaded;
    ASSERT_TRUE(plat_get_font_logfont(plat_get_stock_object(PLAT_ANSI_FIXED_FONT), &stock));
    // The second argument names the stock font to fall back on. The two are compared by
    // description, so it does not matter whether the stock object itself or a new font comes back.
    const plat_hgdiobj made = font_load("fixed", PLAT_ANSI_FIXED_FONT);
    ASSERT_TRUE(plat_get_font_logfont(made, &loaded));
    EXPECT_TRUE(same(loaded, stock));
    // a role name filling its 32 bytes without a terminator is read to its end
    font_record full = font_record_encode("", font(-9, 400, "C", 0));
    // The byte after the role is the first of the height, -9, and not zero, so decoding has to
    // stop at 32 bytes by count rather than look for a terminator.
    std::memset(full.data(), 'r', 32);
    std::string role;
    font_record_decode(full, role, lf);
    EXPECT_EQ(role, std::string(32, 'r'));
}

TEST_F(FontFile, TheChooserWritesBothFontsOrNothing)
{
    // The folder "no" does not exist, so the file cannot be created.
    EXPECT_EQ(font_file_write((dir / "no" / "fonts.bin").string(), {}, {}),
              msg_font_file_unwritten);
    // Static because the policy lambda captures nothing; set to 0 separately, as a static keeps
    // its value if the test is repeated in one process.
    static int asked;
    asked = 0;
    // the first dialog takes a mono face at 15 pixels, the second is cancelled
    plat_set_font_dialog_policy(
        [](plat_font_request& r, void*) -> int {
            ++asked;
            if (asked == 2) return PLAT_IDCANCEL;
            EXPECT_TRUE(r.fixed_only);
            r.font = font(-15, 400, "DejaVu Sans Mono", PLAT_FIXED_PITCH);
            return PLAT_IDOK;
        },
        nullptr);
    // A cancel is no error, so the result is 0, but the font accepted in the first dialog is not
    // written either.
    EXPECT_EQ(choose_fonts(), 0);
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(fs::exists(path));
    plat_set_font_dialog_policy(
        [](plat_font_request& r, void*) -> int {
            // The two dialogs get different heights and faces, so a swap of the roles would show
            // in the records.
            r.font = font(r.fixed_only ? -15 : -11, 400,
                          r.fixed_only ? "DejaVu Sans Mono" : "DejaVu Sans", 0);
            return PLAT_IDOK;
        },
        nullptr);
    EXPECT_EQ(choose_fonts(), 0);
    plat_logfont f, v;
    ASSERT_TRUE(font_file_read(path, "fixed", f));
    ASSERT_TRUE(font_file_read(path, "variable", v));
    EXPECT_EQ(f.height, -15);
    EXPECT_STREQ(v.face_name, "DejaVu Sans");
}

// A line holds a face, by number or by name in either case, and an optional size, which is stored
// as a negative height: 14 gives -14. An empty line or a number beyond the list cancels and leaves
// the request's face and height as they were.
TEST(FontDialog, TheConsoleFormTakesAFaceAndASize)
{
    const struct {
        const char* line;
        int answer;
        const char* face;
        int height;
    } cases[] = {
        {"1 14\n", PLAT_IDOK, "DejaVu Sans Mono", -14},
        {"dejavu serif\n", PLAT_IDOK, "DejaVu Serif", -12},  // the size stays
        {"\n", PLAT_IDCANCEL, "Start", -12},
        {"9\n", PLAT_IDCANCEL, "Start", -12},
    };
    for (const auto& c : cases) {
        std::FILE* in = std::tmpfile();
        std::FILE* err = std::tmpfile();
        std::fputs(c.line, in);
        std::rewind(in);
        plat_font_dialog_console_streams(in, err);
        plat_font_request r;
        r.subject = "a test";
        r.font.height = -12;
        std::snprintf(r.font.face_name, sizeof r.font.face_name, "Start");
        EXPECT_EQ(plat_font_dialog(r), c.answer) << c.line;
        EXPECT_STREQ(r.font.face_name, c.face) << c.line;
        EXPECT_EQ(r.font.height, c.height) << c.line;
        plat_font_dialog_console_streams(nullptr, nullptr);
        std::fclose(in);
        std::fclose(err);
    }
    // True keeps only the fixed-pitch faces. With three faces in all, the 9 in the table above is
    // out of range.
    EXPECT_EQ(plat_font_faces(true), std::vector<std::string>{"DejaVu Sans Mono"});
    EXPECT_EQ(plat_font_faces(false).size(), 3u);
}

}  // namespace
