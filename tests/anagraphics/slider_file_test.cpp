// The slider table and the slider file: the exact lines written, the round trip, the files
// that are refused with the table left as it was, the names that are refused, and the
// default half-ranges and live moves of the singlet's sliders.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "anagraphics/sliders/slider_sheet.h"
#include "anagraphics/sliders/slider_table.h"
#include "anagraphics/sliders/slider_windows.h"
#include "app/prefs_access.h"
#include "app/sliders.h"
#include "output/sheet_cells.h"
#include "runtime/arguments.h"
#include "runtime/preferences.h"
#include "runtime/result_codes.h"
#include "window_pictures.h"
#include "messages/slider_windows.h"

namespace {

// The tests share one setting: a singlet lens, an emptied slider table, reset settings and a
// slider folder below the test's own directory. A test fills the table with set_slider, from a
// file or through sheet events, and then checks slider_table, slider_settings, the sliders
// controls or the lens itself. All of these are globals, so they are cleared both before and after
// each test.
class SliderFile : public WindowPictures {
protected:
    // Where a bare slider name such as "s1" ends up. The tests read and write files here directly,
    // beside the functions under test.
    std::filesystem::path folder;
    void SetUp() override
    {
        WindowPictures::SetUp();
        // a private folder whose own name holds a "."
        const std::filesystem::path priv = dir / "home.vesk";
        // The slider functions add bin/vkw to the Private_directory preference themselves, so this
        // path has to match theirs while the preference below is given only priv.
        folder = priv / "bin" / "vkw";
        std::filesystem::create_directories(folder);
        // The preference source is global and outlives the test, so the old one is saved before it
        // is replaced and put back in TearDown.
        kept_text = preference_service.text;
        preference_service.text = pref_address;
        ASSERT_EQ(pref_set_string(pref_key_number("Private_directory"), priv.c_str()), 0);
        slider_settings_reset();
        slider_clear_all();
        // the singlet S
        ASSERT_EQ(run({"wv 0.58756", "ebr 5", "nxt", "rd 50", "th 5", "gla N-BK7", "ast", "nxt",
                       "rd -50", "py 0", "nxt"}),
                  0)
            << message_buffer_text();
    }
    const char* (*kept_text)(int, int) = nullptr;
    void TearDown() override
    {
        preference_service.text = kept_text;
        slider_clear_all();
        slider_settings_reset();
        WindowPictures::TearDown();
    }
    // Fills only the four numbers that identify what a slider drives. The name, value and
    // half-range keep what they held, so a test that needs them calls slider_complete_entry
    // afterwards.
    static void set_slider(int i, int surface, int configuration, int item, int sub)
    {
        variable_record& v = slider_table[i];
        v.surface = int16_t(surface), v.configuration = int16_t(configuration);
        v.item_code = int16_t(item), v.sub_index = int16_t(sub);
    }
    // One event of the slider spreadsheet on field id of row entry.
    static int sheet(int code, int id = 0, int entry = 0, int value = 0, int sub_code = 0)
    {
        sheet_event e{};
        e.event_code = code, e.item_code = id, e.first_row = entry, e.sub_code = sub_code;
        // The kind has to agree with the member i filled next, also for events that carry no
        // number and pass 0.
        e.value_kind = VALUE_INT;
        e.value.i = value;
        return slider_sheet(&e);
    }
    // Counts from surface 0 up to and including the image, so a lens with a record on every
    // surface gives lens.imsnbr + 1.
    static int decentred_surfaces()
    {
        int n = 0;
        for (int s = 0; s <= lens.imsnbr; ++s) n += surfaces[s].decenter != nullptr;
        return n;
    }
    // The leading :: reaches the free function; without it the lookup would stop at this member of
    // the same name.
    std::string file_text(const char* name) const { return ::file_text(folder / name); }
    void write_file(const char* name, const std::string& text) const
    {
        // The temporary stream closes at the end of the statement, so the text is on disk before a
        // reader opens it. An existing file is replaced, which lets a loop reuse one name.
        std::ofstream(folder / name) << text;
    }
    // The settings and the table as one comparable text.
    static std::string state()
    {
        // The file name, the values and the half-ranges are left out of this text, so two equal
        // states may still differ in those.
        const slider_settings_record& s = slider_settings;
        std::string t = std::to_string(s.plot_type) + "," + std::to_string(s.plot_scale) + "," +
                        std::to_string(s.field_mode) + "," + std::to_string(s.field_value) + "," +
                        std::to_string(s.continuous_tracking) + "," +
                        std::to_string(s.callback_enabled) + "," +
                        std::to_string(s.callback_argument) + "," + std::to_string(s.slider_count);
        // Every entry is taken, not only the first slider_count, so a change beyond the count
        // shows too.
        for (const variable_record& v : slider_table)
            t += ";" + std::to_string(v.surface) + "," + std::to_string(v.configuration) + "," +
                 std::to_string(v.item_code) + "," + std::to_string(v.sub_index) + "," + v.name;
        return t;
    }
    // These settings give the header "12,0.0,1,0.7,1,0,0,2" and the slider lines "1,1,1,0" and
    // "2,1,3,0"; a slider line holds surface, configuration, item and sub-index in that order.
    void the_written_settings()
    {
        slider_settings_record& s = slider_settings;
        s.plot_type = 12, s.plot_scale = 0, s.field_mode = true, s.field_value = 0.7;
        s.continuous_tracking = true, s.callback_enabled = false, s.callback_argument = 0;
        s.slider_count = 2;
        set_slider(0, 1, 1, 1, 0);
        set_slider(1, 2, 1, 3, 0);
    }
};

}  // namespace

TEST_F(SliderFile, TheWriterWritesTheHeaderAndOneLinePerSlider)
{
    the_written_settings();
    ASSERT_EQ(write_slider_file("s1"), 0) << message_buffer_text();
    // ".vkw" is added although the private folder's name holds a "."
    EXPECT_EQ(file_text("s1.vkw"), "12,0.0,1,0.7,1,0,0,2\n1,1,1,0\n2,1,3,0\n");
}

TEST_F(SliderFile, TheFirstFileMakesTheSliderFolder)
{
    // Removes only the last level, vkw; its parent bin stays, so the writer has one folder to
    // make.
    std::filesystem::remove_all(folder);
    the_written_settings();
    ASSERT_EQ(write_slider_file("s2"), 0) << message_buffer_text();
    EXPECT_EQ(file_text("s2.vkw"), "12,0.0,1,0.7,1,0,0,2\n1,1,1,0\n2,1,3,0\n");
}

TEST_F(SliderFile, ReadingTheFileBackReproducesEveryField)
{
    the_written_settings();
    // The scale and the argument are 0 in the_written_settings; other values here show that the
    // file carries them.
    slider_settings.plot_scale = 12.5;
    slider_settings.callback_argument = 7;
    ASSERT_EQ(write_slider_file("round.vkw"), 0) << message_buffer_text();
    slider_settings_reset();
    // Every entry is made a used slider first, so the entries from 2 on can come out unused only
    // if the reader clears them.
    for (int i = 0; i < slider_table_size; ++i) set_slider(i, 1, 1, 3, 0);
    ASSERT_EQ(read_slider_file(5, "round.vkw"), 0) << message_buffer_text();
    const slider_settings_record& s = slider_settings;
    EXPECT_EQ(s.plot_type, 12);
    EXPECT_EQ(s.plot_scale, 12.5);
    EXPECT_TRUE(s.field_mode);
    EXPECT_EQ(s.field_value, 0.7);
    EXPECT_TRUE(s.continuous_tracking);
    EXPECT_FALSE(s.callback_enabled);
    EXPECT_EQ(s.callback_argument, 7);
    EXPECT_EQ(s.slider_count, 2);
    // The name is kept as it was given, without the folder it was found in.
    EXPECT_EQ(s.file_name, "round.vkw");
    EXPECT_EQ(slider_table[0].item_code, 1);
    EXPECT_EQ(slider_table[0].surface, 1);
    // The file holds only numbers, so the name must come from the item code, and the value below
    // from the lens.
    EXPECT_STREQ(slider_table[0].name, "cv");
    // Independent: the curvature of R 50 is 1 / 50.
    EXPECT_NEAR(slider_table[0].value, 0.02, 1e-15);
    EXPECT_EQ(slider_table[1].item_code, 3);
    EXPECT_EQ(slider_table[1].surface, 2);
    EXPECT_STREQ(slider_table[1].name, "th");
    for (int i = 2; i < slider_table_size; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(slider_table[i].item_code, 0);
        EXPECT_STREQ(slider_table[i].name, "?");
        EXPECT_STREQ(slider_labels[i], "?");
    }
}

TEST_F(SliderFile, ABrokenFileIsRefusedAndTheTableStaysAsItWas)
{
    the_written_settings();
    const std::string before = state();
    const struct {
        const char* why;
        const char* text;
    } cases[] = {
        {"count above 32", "12,0.0,1,0.7,1,0,0,40\n"},
        {"one slider line for three", "12,0.0,1,0.7,1,0,0,3\n1,1,1,0\n"},
        {"a header that does not parse", "12,zero,1,0.7,1,0,0,1\n1,1,1,0\n"},
        {"a slider line that does not parse", "12,0.0,1,0.7,1,0,0,1\n1,1\n"},
        {"a negative count", "12,0.0,1,0.7,1,0,0,-1\n"},
        {"an empty file", ""},
    };
    // The state is compared after each file. In the case of one line for three sliders the header
    // and the first line are good, so nothing may be stored until the whole file has been read.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        write_file("bad.vkw", c.text);
        EXPECT_EQ(read_slider_file(5, "bad.vkw"), result_message_in_buffer);
        EXPECT_NE(message_buffer_text().find("bad.vkw"), std::string::npos);
        EXPECT_EQ(state(), before);
    }
}

TEST_F(SliderFile, AnItemOrSurfaceOutOfRangeLeavesThatSliderUnused)
{
    // The second line has an item code out of range, 130, and the third a surface beyond the
    // singlet's image, 9. Neither makes the file fail as an unreadable line would.
    write_file("odd.vkw", "11,0.0,0,0.0,1,0,0,3\n1,1,1,0\n1,1,130,0\n9,1,3,0\n");
    ASSERT_EQ(read_slider_file(5, "odd"), 0) << message_buffer_text();
    EXPECT_EQ(slider_table[0].item_code, 1);
    EXPECT_EQ(slider_table[1].item_code, 0);
    EXPECT_STREQ(slider_table[1].name, "?");
    EXPECT_EQ(slider_table[2].item_code, 0);
    // The count stays 3 though one slider is used: the unused ones keep their places, so later
    // entries don't move up.
    EXPECT_EQ(slider_settings.slider_count, 3);
}

TEST_F(SliderFile, APathIsTakenAsItStandsAndAFolderNameIsRefused)
{
    the_written_settings();
    const std::string path = (dir / "out" / "s2").string();
    std::filesystem::create_directories(dir / "out");
    ASSERT_EQ(write_slider_file(path.c_str()), 0) << message_buffer_text();
    EXPECT_TRUE(std::filesystem::exists(dir / "out" / "s2.vkw"));
    EXPECT_EQ(read_slider_file(5, path.c_str()), 0) << message_buffer_text();
    // The extension is added only to find the file and is not part of the remembered name.
    EXPECT_EQ(slider_settings.file_name, path);
    std::string resolved;
    ASSERT_EQ(slider_file_path("./s3", &resolved), 0);
    EXPECT_EQ(resolved, "./s3.vkw");
    // A slash alone does not make a name stand as it is: "./s3" does, but "sub/s4" is placed below
    // the slider folder.
    ASSERT_EQ(slider_file_path("sub/s4", &resolved), 0);
    EXPECT_EQ(resolved, (folder / "sub" / "s4.vkw").string());

    // Each of these ends in a folder, which leaves no file name to take the extension.
    for (const char* name : {"..", "a/", "a/.."}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(write_slider_file(name), result_message_in_buffer);
        EXPECT_EQ(read_slider_file(5, name), result_message_in_buffer);
    }
    // a file that cannot be made is named with the reason
    const std::string missing = (dir / "no" / "such" / "s5").string();
    // Missing parent folders of a given path are not made, unlike the slider folder itself.
    EXPECT_EQ(write_slider_file(missing.c_str()), result_message_in_buffer);
    EXPECT_NE(message_buffer_text().find(missing + ".vkw cannot be created: "), std::string::npos)
        << message_buffer_text();
}

TEST_F(SliderFile, ANameOfNoFileOnlyBecomesTheFileName)
{
    the_written_settings();
    const std::string before = state();
    // A missing file is no error here: the call returns 0, and since state() omits the file name,
    // the comparison below shows that nothing else changed.
    ASSERT_EQ(read_slider_file(5, "later"), 0);
    EXPECT_EQ(slider_settings.file_name, "later");
    EXPECT_EQ(state(), before);
}

TEST_F(SliderFile, CodesAboveAThousandSplitIntoItemAndSubIndex)
{
    // Exactly 1000 stays whole; above it the last three digits are the sub-index, so 98003 gives
    // item 98 and sub-index 3.
    const struct {
        int code, item, sub;
    } cases[] = {{1000, 1000, 0}, {1001, 1, 1}, {98003, 98, 3}, {3, 3, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Neither -1 is an expected result, so an output left unwritten fails the test.
        int item = -1, sub = -1;
        slider_split_code(c.code, &item, &sub);
        EXPECT_EQ(item, c.item);
        EXPECT_EQ(sub, c.sub);
    }
}

TEST_F(SliderFile, DefaultHalfRangesAndTheRangeOfTheControl)
{
    slider_settings.plot_type = slider_plot_type::none;
    set_slider(0, 1, 1, 1, 0);
    set_slider(1, 2, 1, 3, 0);
    for (int i : {0, 1}) slider_complete_entry(i);
    ASSERT_EQ(open_slider_graphics(), 0) << message_buffer_text();
    // No half-range was entered, so each kind of item gets its own: 0.1 for a curvature, 10 for a
    // thickness.
    EXPECT_EQ(slider_table[0].upper, 0.1);
    EXPECT_EQ(slider_table[1].upper, 10.0);
    const slider_record& c = sliders[0];
    ASSERT_EQ(c.id, 100);
    // Independent: 0.02 -/+ 0.1
    EXPECT_NEAR((0 + c.offset) * c.step + c.base, -0.08, 1e-12);
    // A control position p stands for (p + offset) * step + base, so position 0 is the lower end
    // and range_max the upper, here 0.02 + 0.1.
    EXPECT_NEAR((c.range_max + c.offset) * c.step + c.base, 0.12, 1e-12);
    // Controls are numbered from 100 by their place in the table.
    EXPECT_EQ(sliders[1].id, 101);
}

TEST_F(SliderFile, NoUsedSliderOpensNothing)
{
    // The count alone is not enough: both entries have item code 0 and are unused, so no control
    // is made.
    slider_settings.slider_count = 2;
    EXPECT_EQ(open_slider_graphics(), msg_no_used_slider);
    EXPECT_EQ(sliders[0].id, 0);
}

// Independent: the thick lens 1/f = (n - 1)(c1 - c2) + (n - 1)^2 t c1 c2 / n with n 1.5168
// (N-BK7 at 0.58756), t 5, c2 -0.02 gives 49.212999 at c1 0.02, 48.032986 at 0.021 and
// 46.908236 at 0.022 (python3).
TEST_F(SliderFile, MovingTheCurvatureSliderChangesTheFocalLength)
{
    EXPECT_NEAR(efl(), 49.212999, 49.212999 * 2e-6);
    slider_settings.plot_type = slider_plot_type::none;
    set_slider(0, 1, 1, 1, 0);
    slider_complete_entry(0);
    ASSERT_EQ(open_slider_graphics(), 0) << message_buffer_text();
    for (const auto& [c, f] : {std::pair{0.021, 48.032986}, std::pair{0.022, 46.908236}}) {
        SCOPED_TRACE(c);
        // The value passed is the new curvature itself, not a step from the last one: the second
        // pass gives 0.022 and not 0.043.
        ASSERT_EQ(slider_changed(0, 100, c), 0) << message_buffer_text();
        EXPECT_NEAR(efl(), f, f * 2e-6);
    }
}

// The sheet gives every surface a decentre/tilt record while it is open and takes the ones it
// made away again when it closes; closed without acceptance it opens no control.
TEST_F(SliderFile, TheSheetAddsCoordinateRecordsOnlyWhileItIsOpen)
{
    ASSERT_EQ(decentred_surfaces(), 0);
    sheet(SHEET_FILL);
    EXPECT_TRUE(flag_test(90));
    // The image and surface 0 get a record as well, hence the + 1.
    EXPECT_EQ(decentred_surfaces(), lens.imsnbr + 1);
    EXPECT_EQ(sheet(SHEET_CLOSE, 0, 0, 0, SHEET_CLOSE_ABANDONED), 0);
    EXPECT_FALSE(flag_test(90));
    EXPECT_EQ(decentred_surfaces(), 0);
    EXPECT_EQ(sliders[0].id, 0);
}

// A slider on a decentre keeps its surface's record; accepted, the controls open.
TEST_F(SliderFile, AcceptingTheSheetOpensTheControlsAndKeepsADrivenRecord)
{
    sheet(SHEET_FILL);
    sheet(SHEET_HAND_BACK, 10);  // no windows
    set_slider(0, 2, 1, 14, 0);  // dcy of surface 2
    slider_complete_entry(0);
    set_slider(1, 1, 1, 1, 0);
    slider_complete_entry(1);
    ASSERT_EQ(sheet(SHEET_CLOSE, 0, 0, 0, SHEET_CLOSED), 0) << message_buffer_text();
    // Of the records added on opening only that of surface 2 is left; the curvature slider on
    // surface 1 needs none.
    EXPECT_EQ(decentred_surfaces(), 1);
    EXPECT_NE(surfaces[2].decenter, nullptr);
    EXPECT_EQ(sliders[0].id, 100);
    EXPECT_EQ(sliders[1].id, 101);
    EXPECT_EQ(slider_table[0].upper, 10.0);
    EXPECT_FALSE(flag_test(90));
}

TEST_F(SliderFile, TheSheetsEntriesChangeTheTableAsTyped)
{
    sheet(SHEET_FILL);
    set_slider(0, 1, 1, 1, 0);
    set_slider(1, 2, 1, 3, 0);
    // count 33 changes nothing, 1 clears the entries from 1 on
    sheet(SHEET_VALUE_CHANGED, 64, 0, 33);
    EXPECT_EQ(slider_settings.slider_count, 2);
    // Entry 0 lies below the new count and is kept, as the checks after it show.
    sheet(SHEET_VALUE_CHANGED, 64, 0, 1);
    EXPECT_EQ(slider_settings.slider_count, 1);
    EXPECT_EQ(slider_table[1].item_code, 0);
    EXPECT_EQ(slider_table[0].item_code, 1);
    // a surface beyond the image changes nothing; -1 leaves the slider unused on surface 0
    sheet(SHEET_VALUE_CHANGED, 1, 0, lens.imsnbr + 1);
    EXPECT_EQ(slider_table[0].surface, 1);
    EXPECT_EQ(slider_table[0].item_code, 1);
    sheet(SHEET_VALUE_CHANGED, 1, 0, -1);
    EXPECT_EQ(slider_table[0].surface, 0);
    EXPECT_EQ(slider_table[0].item_code, 0);
    EXPECT_STREQ(slider_labels[0], "?");
    // turning the callback off clears its argument
    sheet(SHEET_HAND_BACK, 61);
    sheet(SHEET_VALUE_CHANGED, 62, 0, 5);
    EXPECT_EQ(slider_settings.callback_argument, 5);
    sheet(SHEET_HAND_BACK, 61);
    EXPECT_FALSE(slider_settings.callback_enabled);
    EXPECT_EQ(slider_settings.callback_argument, 0);
    // count 0 resets every entry
    set_slider(5, 1, 1, 1, 0);
    sheet(SHEET_VALUE_CHANGED, 64, 0, 0);
    for (const variable_record& v : slider_table) EXPECT_EQ(v.item_code, 0);
    // Closing clears flag 90 and takes back the added records, which would otherwise still be
    // there after the test.
    sheet(SHEET_CLOSE, 0, 0, 0, SHEET_CLOSE_ABANDONED);
}

TEST_F(SliderFile, AnItemIsChosenByNameOrByCode)
{
    set_slider(0, 2, 1, 0, 0);
    ASSERT_EQ(slider_pick_item(0, 5, "th"), 0) << message_buffer_text();
    EXPECT_EQ(slider_table[0].item_code, 3);
    EXPECT_STREQ(slider_table[0].name, "th");
    // An unknown name returns its code and leaves the earlier choice, item 3, in place.
    EXPECT_EQ(slider_pick_item(0, 5, "nosuchitem"), msg_slider_unknown_item);
    EXPECT_EQ(slider_table[0].item_code, 3);
    const auto saved = argument_prompt_service.prompt;
    // Stands in for the user's typed answer; "1" is read as an item code, not as a name.
    argument_prompt_service.prompt = [](const char*, char* answer, const char*, int) {
        std::snprintf(answer, ARGUMENT_TEXT_SIZE, "1");
        return 0;
    };
    set_slider(0, 1, 1, 0, 0);
    // With no text given the item is asked for through the prompt.
    EXPECT_EQ(slider_pick_item(0, 4, nullptr), 0);
    EXPECT_EQ(slider_table[0].item_code, 1);
    // Independent: the curvature of R 50.
    EXPECT_NEAR(slider_table[0].value, 0.02, 1e-15);
    // The prompt is global too. The checks above are EXPECTs, which do not leave the test on
    // failure, so this line is still reached.
    argument_prompt_service.prompt = saved;
}
