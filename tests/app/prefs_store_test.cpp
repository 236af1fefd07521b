// The preference block layout and the ini file passes.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/prefs_access.h"
#include "app/prefs_ini.h"
#include "app/prefs_store.h"
#include "tests/support/test_dir.h"

namespace fs = std::filesystem;

namespace {

// Value of key in the written file (first match), or "<missing>".
std::string file_value(const std::string& text, const std::string& key)
{
    std::istringstream in(text);
    std::string line;
    // The match is anchored at column 0 and includes the equals sign, so asking for Graphics_scale
    // cannot stop at a Graphics_current_scale line. Sections are ignored and case counts, so a key
    // that stands in two sections gives the upper one.
    while (std::getline(in, line))
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return "<missing>";
}

// Gives each test a temporary folder, a freshly laid out preference block and a path for vesk.ini,
// which is not created here. A test writes the file if it needs one, calls prefs_read, and then
// looks at values or at the text that prefs_write leaves.
class PrefsFile : public ::testing::Test {
protected:
    fs::path dir;
    std::string ini;
    void SetUp() override
    {
        dir = make_temp_dir("vk_prefs");
        ini = (dir / "vesk.ini").string();
        // A fatal failure here keeps the test body from running, so no test works on a block that
        // was not laid out.
        ASSERT_EQ(prefs_layout(), 0);
        // Set before any read, because the default of entry 136 is built from it: the folder
        // followed by "/int".
        pref_set_string(PREF_DATA_DIRECTORY, dir.c_str());
    }
    void TearDown() override
    {
        prefs_release();
        ini_forget();
        fs::remove_all(dir);
    }
    // The stream is a temporary, so it is flushed and closed at the end of the statement, before a
    // following prefs_read opens the file. Earlier contents are replaced.
    void write_ini(const std::string& text) { std::ofstream(ini) << text; }
    // Throws the block away and lays out a new one, so what a test then sees comes from the file
    // or the defaults and not from its own setters. A failed ASSERT leaves only this helper; the
    // calling test goes on.
    void read_fresh()
    {
        prefs_release();
        ASSERT_EQ(prefs_layout(), 0);
        pref_set_string(PREF_DATA_DIRECTORY, dir.c_str());
        prefs_read(ini.c_str());
    }
};

}  // namespace

TEST(PrefsLayout, OffsetsAreAlignedAndDisjoint)
{
    ASSERT_EQ(prefs_layout(), 0);
    long end = 0;
    for (int n = 0; n < PREF_COUNT; ++n) {
        const pref_descriptor& d = pref_descriptors[n];
        // Entries without a type take no room, so their offsets are not checked.
        if (d.type == PREF_NONE) continue;
        const int width = d.type == PREF_INT ? 4 : d.type == PREF_DOUBLE ? 8 : 1;
        EXPECT_EQ(d.offset % width, 0) << n;
        EXPECT_GE(d.offset, end) << n;  // in number order, no overlap
        // Entry 3, for example, starts at 40 and holds three doubles, so end becomes 40 + 8 * 3 =
        // 64, the lowest offset the next entry may have.
        end = d.offset + long(width) * pref_element_count(n);
    }
    // The block ends with its last entry; no padding is counted after it.
    EXPECT_EQ(end, pref_block_size);
    // hand-laid start of the table: two doubles, two double[3], two doubles, then ints
    EXPECT_EQ(pref_descriptors[1].offset, 8);
    EXPECT_EQ(pref_descriptors[3].offset, 40);
    EXPECT_EQ(pref_descriptors[6].offset, 80);
    // Entry 15 holds the window geometry: 41 slots of 7 ints, 287 in all. The tests address it by
    // slot and then by word.
    EXPECT_EQ(pref_element_count(15), 41 * 7);
    EXPECT_EQ(pref_element_count(17), 0);
    prefs_release();
}

TEST(PrefsLayout, BlockLimitIs32767Bytes)
{
    struct {
        int ints;
        int chars;
        int result;
    } cases[] = {
        {8191, 3, 0},   // 32764 + 3 bytes: exactly at the limit
        {8191, 4, -1},  // one byte over
        {8192, 0, -1},
    };
    for (const auto& c : cases) {
        // The counts are cast because braces do not allow an int variable to narrow to a 16-bit
        // field.
        pref_descriptor table[2] = {{PREF_INT, 0, std::int16_t(c.ints), 0, 0},
                                    {PREF_CHAR, 0, std::int16_t(c.chars), 0, 0}};
        // The caller owns the block. Starting from null lets the loop free it after refused tables
        // too, as std::free accepts null.
        unsigned char* block = nullptr;
        int size = 0;
        EXPECT_EQ(prefs_layout_table(table, 2, &block, &size), c.result)
            << c.ints << " " << c.chars;
        std::free(block);
    }
}

TEST_F(PrefsFile, MissingFileGivesTheTableDefaults)
{
    // SetUp only names the file, so this read finds nothing at that path.
    prefs_read(ini.c_str());
    EXPECT_DOUBLE_EQ(pref_double(2, 0), 0.58756);
    EXPECT_DOUBLE_EQ(pref_double(2, 2), 0.65627);
    EXPECT_DOUBLE_EQ(pref_double(3, 1), 1.0);
    EXPECT_DOUBLE_EQ(pref_double(4), 1e-10);
    EXPECT_DOUBLE_EQ(pref_double(5), 0.5);
    struct {
        int n;
        int value;
    } ints[] = {{6, 50}, {7, 300}, {9, 150}, {10, 25},  {11, 32000}, {18, 100},
                {20, 3}, {21, 2},  {30, 30}, {32, 200}, {34, 20}};
    for (const auto& c : ints) EXPECT_EQ(pref_int(c.n), c.value) << c.n;
    struct {
        int n;
        int on;
    } flags[] = {{36, 1}, {38, 0}, {47, 1}, {51, 1},  {58, 0},  {59, 0},  {67, 1},
                 {70, 1}, {71, 1}, {97, 1}, {105, 1}, {125, 1}, {133, 0}, {134, 1}};
    for (const auto& c : flags) EXPECT_EQ(pref_flag(c.n), c.on) << c.n;
    EXPECT_STREQ(pref_address(35), "VESK");
    EXPECT_STREQ(pref_address(54), "vesk.txt");
    EXPECT_STREQ(pref_address(55), "vesk");
    EXPECT_STREQ(pref_address(98), "mg.tgl");
    EXPECT_STREQ(pref_address(99), "6.2");
    EXPECT_STREQ(pref_address(PREF_CURRENT_DIRECTORY), "");
    EXPECT_EQ(std::string(pref_address(136)), dir.string() + "/int");
    // This default follows the locale, so the expected value is worked out at run time; a fixed 0
    // or 1 would fail on some machines.
    EXPECT_EQ(pref_flag(68), locale_decimal_separator() == ',' ? 1 : 0);
    const int pens[] = {1, 2, 3, 4, 5, 6, 7, 8, 0};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(pref_int(16, k), pens[k]);
    EXPECT_EQ(pref_int(19, 2), 6);
    // window geometry rows: four zeros, the slot's word, two zeros
    struct {
        int slot;
        int word;
    } rows[] = {{0, 2561}, {1, 12802}, {3, 16514051}, {7, 7686}, {38, 7686}, {39, 0}, {40, 0}};
    // Slot 40 is the last of the 41, so the table reaches both ends of the entry.
    for (const auto& r : rows) {
        EXPECT_EQ(pref_int(15, r.slot, 4), r.word) << r.slot;
        EXPECT_EQ(pref_int(15, r.slot, 0), 0);
    }
}

TEST_F(PrefsFile, ValuesAreReadWhateverTheCaseAndGarbageFallsBack)
{
    // Section and key names differ in case from the written form on purpose. Address1 stands under
    // both [program] and [LENS]; the value expected below is the one from [LENS], so a key counts
    // only in its own section.
    write_ini(
        "[program]\nmax_spd_rays = 123\nOUTPUT_ECHO=on\nWindow_geometry_3=1 2 "
        "3\nWindow_geometry_5=1 2 3 4 5 6 7\n"
        "Current_directory=/no/such/folder\nVersion_number=1.0\nAddress1=x\n"
        "[LENS]\nMax_surfaces=abc\nMax_wavelengths=-7\nWavelength_default_1=junk\nAddress1=" +
        std::string(37, 'a') + "\nAddress2=" + std::string(36, 'b') +
        "\nDesigner=\"Q\"\n"
        "[Graphics]\nGraphics_pen_sequence=3 0 5\nRay_arrow_length=2.5e1x\n");
    prefs_read(ini.c_str());
    EXPECT_EQ(pref_int(11), 123);
    EXPECT_EQ(pref_flag(39), 1);
    EXPECT_EQ(pref_int(9), 150);               // no number: the default
    EXPECT_EQ(pref_int(10), 25);               // no wavelength table can have -7 rows: the default
    EXPECT_DOUBLE_EQ(pref_double(2, 1), 0.0);  // a double without a number reads as 0
    // Reading stops at the first character that cannot belong to the number: 2.5e1x gives 25.
    EXPECT_DOUBLE_EQ(pref_double(5), 25.0);
    // Slot 3 has three numbers where seven are needed, so the whole row falls back to its default
    // instead of mixing 1 2 3 with default words. Slot 5 is complete and is taken as it stands.
    const int row3[7] = {0, 0, 0, 0, 16514051, 0, 0}, row5[7] = {1, 2, 3, 4, 5, 6, 7};
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(pref_int(15, 3, k), row3[k]);
        EXPECT_EQ(pref_int(15, 5, k), row5[k]);
    }
    EXPECT_STREQ(pref_address(PREF_CURRENT_DIRECTORY), "");
    // The version is the program's own: 1.0 in the file is not taken over, and the save below puts
    // 6.2 in its place.
    EXPECT_STREQ(pref_address(99), "6.2");
    EXPECT_EQ(std::string(pref_address(61)), std::string(36, 'a'));  // 37 do not fit: cut
    EXPECT_EQ(std::string(pref_address(62)), std::string(36, 'b'));
    EXPECT_STREQ(pref_address(35), "Q");
    EXPECT_EQ(pref_int(16, 0), 3);
    EXPECT_EQ(pref_int(16, 1), 0);
    EXPECT_EQ(pref_int(16, 2), 5);

    ASSERT_EQ(prefs_write(ini.c_str()), 0);
    const std::string text = file_text(ini);
    // The pen list is written up to its first zero, with a blank after each number. In memory the
    // entry still holds 3 0 5, but the 5 behind the zero does not reach the file.
    EXPECT_EQ(file_value(text, "Graphics_pen_sequence"), "3 ");
    EXPECT_EQ(file_value(text, "Version_number"), "6.2");
}

TEST_F(PrefsFile, FlagTextsReadAsOnOnlyWhenTheyStartWithOn)
{
    struct {
        const char* text;
        int on;
    } cases[] = {{"On", 1},  {"ON", 1}, {"on", 1}, {"onward", 1}, {"Off", 0},
                 {"Yes", 0}, {"1", 0},  {"", 0},   {"o", 0}};
    // The rule is a prefix test without regard to case: "onward" passes, "o" is too short, and
    // "Yes" and "1" count as off. The fresh block for each text keeps the previous case's flag
    // from showing through.
    for (const auto& c : cases) {
        write_ini(std::string("[Program]\nRevert_enable=") + c.text + "\n");
        read_fresh();
        EXPECT_EQ(pref_flag(56), c.on) << '"' << c.text << '"';
    }
}

TEST_F(PrefsFile, WrittenFileReadsBackTheSameValues)
{
    // The comment, the unknown key and the foreign section must outlive the save, which therefore
    // has to edit the existing text and not write a new file from the table alone.
    write_ini("; kept comment\n[Program]\nUnknown_key=kept\n[Other]\nA=1\n");
    prefs_read(ini.c_str());
    pref_set_int(9, 77);
    // A small negative number checks that sign and exponent survive the way through text.
    pref_set_double(0, -1.25e-7);
    pref_set_double(3, 0.5, 2);
    pref_set_flag(39, 1);
    pref_set_flag(36, 0);
    pref_set_string(61, "Street 1");
    pref_set_string(98, "lab.tgl");
    for (int k = 0; k < 7; ++k) pref_set_int(15, 10 + k, 12, k);
    pref_set_int(19, 9, 15);
    ASSERT_EQ(prefs_write(ini.c_str()), 0);

    const std::string text = file_text(ini);
    EXPECT_EQ(file_value(text, "Window_geometry_12"), "10 11 12 13 14 15 16");
    // Entry 19 has 16 numbers: the defaults 1 2 6, twelve zeros, and the 9 set at index 15. Unlike
    // the geometry row above, the list ends with a blank, which is part of the expected text.
    EXPECT_EQ(file_value(text, "Status_bar_field"), "1 2 6 0 0 0 0 0 0 0 0 0 0 0 0 9 ");
    EXPECT_EQ(file_value(text, "Output_echo"), "On");
    EXPECT_EQ(file_value(text, "Unknown_key"), "kept");
    EXPECT_NE(text.find("; kept comment"), std::string::npos);
    EXPECT_NE(text.find("[Other]"), std::string::npos);
    // Debug was neither in the file nor set by the test, so a save also adds lines for entries the
    // file lacks.
    EXPECT_EQ(file_value(text, "Debug"), "Off");

    read_fresh();
    EXPECT_EQ(pref_int(9), 77);
    EXPECT_DOUBLE_EQ(pref_double(0), -1.25e-7);
    EXPECT_DOUBLE_EQ(pref_double(3, 2), 0.5);
    EXPECT_EQ(pref_flag(39), 1);
    EXPECT_EQ(pref_flag(36), 0);
    EXPECT_STREQ(pref_address(61), "Street 1");
    EXPECT_STREQ(pref_address(98), "lab.tgl");
    EXPECT_EQ(pref_int(15, 12, 6), 16);
    // nothing but the file itself is left in the folder
    int entries = 0;
    for (const auto& e : fs::directory_iterator(dir)) entries += e.path().filename() != "vesk.ini";
    EXPECT_EQ(entries, 0);
}

// Values replaced for the run keep the file's lines at the next save, until the run changes
// them: then the new value is saved like any other.
TEST_F(PrefsFile, ReplacedValuesKeepTheFileLinesUntilChanged)
{
    write_ini(
        "[Lens]\nDesigner=ABCDEFGHIJK\nMax_config_items=2147483647\nMax_surfaces=-4\n"
        "Wavelength_default_1=nan\nWavelength_default_2=1e999\n"
        "[Program]\nWindow_geometry_4=5 5 100000 300 0 0 0\n");
    prefs_read(ini.c_str());
    EXPECT_STREQ(pref_address(35), "ABCDEFGHIJ");  // cut to its ten characters, not emptied
    EXPECT_EQ(pref_int(32), 200);
    EXPECT_EQ(pref_int(9), 150);
    // nan, and 1e999, which is too large for a double, give the table default. Text without any
    // number, such as junk in the earlier test, reads as 0 instead.
    EXPECT_DOUBLE_EQ(pref_double(2, 1), 0.48613);
    EXPECT_DOUBLE_EQ(pref_double(2, 2), 0.65627);
    // Only the word that is out of range is replaced: 100000 becomes 1280 while the 300 beside it
    // stays.
    EXPECT_EQ(pref_int(15, 4, 2), 1280);  // the screen's width
    EXPECT_EQ(pref_int(15, 4, 3), 300);
    // Nothing has been set since the read, so this save must leave the user's lines as they were
    // and not write the replacements 200, 150 and 1280.
    ASSERT_EQ(prefs_write(ini.c_str()), 0);
    std::string text = file_text(ini);
    EXPECT_EQ(file_value(text, "Designer"), "ABCDEFGHIJK");
    EXPECT_EQ(file_value(text, "Max_config_items"), "2147483647");
    EXPECT_EQ(file_value(text, "Max_surfaces"), "-4");
    EXPECT_EQ(file_value(text, "Wavelength_default_1"), "nan");
    EXPECT_EQ(file_value(text, "Wavelength_default_2"), "1e999");
    EXPECT_EQ(file_value(text, "Window_geometry_4"), "5 5 100000 300 0 0 0");

    EXPECT_EQ(pref_set_string(35, "NEW"), 0);
    EXPECT_EQ(pref_set_int(32, 300), 0);
    EXPECT_EQ(pref_set_double(2, 0.5, 1), 0);
    ASSERT_EQ(prefs_write(ini.c_str()), 0);
    text = file_text(ini);
    EXPECT_EQ(file_value(text, "Designer"), "NEW");
    EXPECT_EQ(file_value(text, "Max_config_items"), "300");
    EXPECT_EQ(file_value(text, "Wavelength_default_1"), "0.5");
    EXPECT_EQ(file_value(text, "Max_surfaces"), "-4");  // unchanged: still the user's line
}

// Setters refuse what the program cannot live with, whoever calls them.
TEST_F(PrefsFile, SettersRefuseLimitsOutOfRangeAndRealsNotFinite)
{
    // The cases sit on the edges: entry 9 takes 3 to 10000, and entry 10 refuses 0 but takes 1000.
    // For entries 32 and 11 the first value above the limit is tried.
    const struct {
        int n, value, result;
    } limits[] = {{9, 2, -1},        {9, 3, 0},     {9, 10000, 0},    {9, 10001, -1},
                  {10, 0, -1},       {10, 1000, 0}, {32, 100001, -1}, {32, 1, 0},
                  {11, 1000001, -1}, {11, 32000, 0}};
    for (const auto& c : limits)
        EXPECT_EQ(pref_set_int(c.n, c.value), c.result) << c.n << " " << c.value;
    // The refused 10001 came after the accepted 10000, so a refusal leaves the stored value alone.
    EXPECT_EQ(pref_int(9), 10000);  // the last accepted value
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL})
        EXPECT_EQ(pref_set_double(2, bad, 0), -1);
    EXPECT_EQ(pref_set_double(2, 0.7, 0), 0);
}

TEST_F(PrefsFile, FailedSaveLeavesNoTemporaryFile)
{
    fs::create_directory(ini);  // the target cannot be replaced
    prefs_read(ini.c_str());
    EXPECT_EQ(prefs_write(ini.c_str()), -1);
    int entries = 0;
    // Whatever stands beside the target counts as a leftover. Both paths are built from dir, so
    // comparing them whole is enough.
    for (const auto& e : fs::directory_iterator(dir)) entries += e.path() != fs::path(ini);
    EXPECT_EQ(entries, 0);
    EXPECT_TRUE(fs::is_directory(ini));
}

TEST_F(PrefsFile, ExistingCurrentDirectoryIsKept)
{
    const fs::path sub = dir / "work";
    fs::create_directory(sub);
    // Taken before the read, so that a change of the process's folder made by prefs_read would
    // show.
    const fs::path before = fs::current_path();
    write_ini("[Program]\nCurrent_directory=" + sub.string() + "\n");
    prefs_read(ini.c_str());
    EXPECT_EQ(std::string(pref_address(PREF_CURRENT_DIRECTORY)), sub.string());
    // the program resolves relative names against it; the process keeps its own folder
    EXPECT_EQ(fs::current_path(), before);
}

// The scale the last picture of a run used belongs to that run: a lens drawing's scale saved
// by an earlier run is not the next run's, and a save keeps none for the next.
TEST_F(PrefsFile, TheLastPicturesScaleStaysWithItsRun)
{
    write_ini("[Graphics]\nGraphics_current_scale=2.037\nGraphics_scale=0.5\n");
    prefs_read(ini.c_str());
    EXPECT_EQ(pref_double(PREF_CURRENT_SCALE), 0.0);
    EXPECT_DOUBLE_EQ(pref_double(0), 0.5) << "a scale asked for is the user's own";
    // Set during the run, yet the save below must write 0.0. The other scale, 0.5, is saved with
    // its value.
    pref_set_double(PREF_CURRENT_SCALE, 0.011887);
    ASSERT_EQ(prefs_write(ini.c_str()), 0);
    EXPECT_EQ(file_value(file_text(ini), "Graphics_current_scale"), "0.0");
    EXPECT_EQ(file_value(file_text(ini), "Graphics_scale"), "0.5");
}
