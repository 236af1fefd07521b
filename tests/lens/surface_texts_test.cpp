// Lens texts handed to the command language through the string variables' transfer buffers,
// the posted spreadsheet commands, and the surface-data clipboard block.
#include "tests/lens/lens_test_support.h"

#include <cstring>
#include <string>
#include <vector>

#include "lens/global_table.h"
#include "lens/surface_texts.h"
#include "platform/clipboard.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"

namespace {

// The sinks installed in SetUp are lambdas without captures, so what they record has to live at
// namespace scope. SetUp empties both lists, so counts start at zero in each test.
std::vector<int> reported;
std::vector<std::pair<int, int>> posted;

// Calls the command handlers directly: the dispatcher's argument list is the single record number,
// run() fills it, and buffer() reads the text that the handler left at the variable's address in
// globaldata_table.
class SurfaceTexts : public LensTest {
protected:
    static void SetUpTestSuite()
    {
        // This function hides the base class's suite set-up, which googletest would then not run,
        // so it is called here by hand before the variable table is installed and bound.
        LensTest::SetUpTestSuite();
        globaldata_install();
        globaldata_bind_lens();
    }
    value_record number;
    value_record* args[1] = {&number};
    void SetUp() override
    {
        LensTest::SetUp();
        // The image is surface 3, so surface numbers above 3 lie outside the lens.
        lens.imsnbr = 3;
        number.kind = 1;
        dispatcher.arg_list = args;
        dispatcher.arg_count = 1;
        reported.clear();
        posted.clear();
        report_error_sink = [](int, const char*) { reported.push_back(1); };
        sheet_command_service.post = [](int code, int argument) {
            posted.push_back({code, argument});
        };
        sheet_command_service.request_update = nullptr;
    }
    void TearDown() override
    {
        // args and number are members of the fixture, so the dispatcher must let go of them before
        // the test object is destroyed.
        dispatcher.arg_list = nullptr;
        dispatcher.arg_count = 0;
        report_error_sink = message_show_default;
        sheet_command_service = {};
        flag_clear(flag::row_range_mode);
        LensTest::TearDown();
    }
    int run(int (*handler)(), int n)
    {
        number.int_value = n;
        return handler();
    }
    // Returns a copy, so a later command that rewrites the same buffer does not change a text
    // already taken.
    static std::string buffer(int variable)
    {
        return static_cast<const char*>(globaldata_table[variable].address);
    }
};

TEST_F(SurfaceTexts, NoteOfASurfaceAndASurfaceWithoutOne)
{
    static char note[] = "cemented doublet";
    surfaces[2].note_text = note;
    ASSERT_EQ(run(surface_note_cmd, 2), 0);
    EXPECT_EQ(buffer(gv_surface_note), "cemented doublet");
    // The note is a static array, not an allocated text, so the surface gives up the pointer
    // before the lens is torn down.
    surfaces[2].note_text = nullptr;
    // A surface without a note is no error: the command returns 0, and it must empty the buffer
    // that still holds "cemented doublet".
    ASSERT_EQ(run(surface_note_cmd, 1), 0);
    EXPECT_EQ(buffer(gv_surface_note), "");
    EXPECT_TRUE(reported.empty());
}

TEST_F(SurfaceTexts, SystemNoteLinesOneToTenAndOthersRefused)
{
    std::strcpy(lens.system_notes[0], "first line");
    std::strcpy(lens.system_notes[9], "last line");
    ASSERT_EQ(run(system_note_cmd, 1), 0);
    EXPECT_EQ(buffer(gv_system_note), "first line");
    ASSERT_EQ(run(system_note_cmd, 10), 0);
    EXPECT_EQ(buffer(gv_system_note), "last line");
    // The values just outside 1 to 10, and a negative one. The buffer holds "last line" when the
    // loop starts, so the empty text shows that a refusal clears it.
    for (int n : {0, 11, -1}) {
        reported.clear();
        EXPECT_EQ(run(system_note_cmd, n), -9998) << n;
        EXPECT_EQ(buffer(gv_system_note), "") << n;
        // the refusal is the command's error text (the error line shows it), not a report
        // of its own before an empty error line
        EXPECT_TRUE(reported.empty()) << n;
    }
}

TEST_F(SurfaceTexts, GlassNameAndASurfaceBeyondTheImageRefused)
{
    std::strcpy(surfaces[1].glass_name, "BK7");
    ASSERT_EQ(run(glass_name_cmd, 1), 0);
    EXPECT_EQ(buffer(gv_glass_name), "BK7");
    EXPECT_EQ(run(glass_name_cmd, 4), -9998);  // the image is surface 3
    EXPECT_EQ(buffer(gv_glass_name), "");
    EXPECT_EQ(run(glass_name_cmd, -1), -9998);
    // Unlike the system note, each refused surface number, 4 and -1, sends one report to the sink.
    EXPECT_EQ(reported.size(), 2u);
    // absent records give the empty text
    ASSERT_EQ(run(itf_file_name_cmd, 1), 0);
    EXPECT_EQ(buffer(gv_itf_file_name), "");
    ASSERT_EQ(run(extra_glass_name_cmd, 1), 0);
    EXPECT_EQ(buffer(gv_extra_glass_name), "");
}

TEST_F(SurfaceTexts, SpreadsheetCommandsPostTheirCodes)
{
    struct row {
        int command, argument, code, posted_argument;
    };
    // Each row gives the command, its argument, the expected code and the expected posted
    // argument. Only 268 and 273 pass their own argument on (7 and 9); the others post 0 although
    // they were given 5.
    const row rows[] = {{264, 5, 14, 0}, {266, 5, 2, 0},  {268, 7, 1, 7},
                        {273, 9, 20, 9}, {275, 5, 23, 0}, {269, 5, 12, 0}};
    flag_set(flag::row_range_mode);
    for (const row& r : rows) {
        posted.clear();
        dispatcher.current_command = r.command;
        EXPECT_EQ(run(sheet_open_cmd, r.argument), 0);
        ASSERT_EQ(posted.size(), 1u) << r.command;
        EXPECT_EQ(posted[0], std::make_pair(r.code, r.posted_argument)) << r.command;
    }
    // without selected rows 268, 271 and 272 ask for a refresh instead of posting
    flag_clear(flag::row_range_mode);
    static std::vector<std::pair<int, int>> refreshed;
    refreshed.clear();
    sheet_command_service.request_update = [](int code, int argument) {
        refreshed.push_back({code, argument});
        // An unusual value, so that the -7 expected below can only be the service's result handed
        // back by the command.
        return -7;
    };
    for (int command : {268, 271, 272}) {
        posted.clear();
        dispatcher.current_command = command;
        EXPECT_EQ(run(sheet_open_cmd, 3), -7);
        EXPECT_TRUE(posted.empty());
    }
    // Only 268 passes the argument 3 on; 271 and 272 ask with 0.
    EXPECT_EQ(refreshed, (std::vector<std::pair<int, int>>{{1, 3}, {18, 0}, {17, 0}}));
    dispatcher.current_command = 263;
    posted.clear();
    EXPECT_EQ(run(sheet_open_cmd, 3), 0);
    EXPECT_TRUE(posted.empty());
    // TearDown does not reset the current command, so it is done here.
    dispatcher.current_command = -1;
}

TEST_F(SurfaceTexts, LargerClipboardBlockGrowsTheBufferToItsSizePlusOne)
{
    // The buffer is one character longer than the capacity, which leaves room for the terminating
    // null: 8 and 9 here.
    command_text_capacity = 8;
    command_text_buffer.assign(9, 'x');
    text_buffer_clear();
    EXPECT_EQ(command_text_buffer[0], '\0');
    // Clearing puts a null in front and blanks behind it, up to the last character.
    EXPECT_EQ(command_text_buffer[8], ' ');
    const std::string text = "NXT;RD 50;TH 5;";
    std::string block = text;
    block.push_back('\0');
    block.append(10, ' ');  // filler up to the copying buffer's capacity
    clipboard_put_surface_data(block.data(), int(block.size()));
    clipboard_get_surface_data();
    // 15 characters of text, the null and 10 blanks make 26, so the capacity grows from 8 to 26
    // and the buffer to 27.
    EXPECT_EQ(command_text_capacity, int(block.size()));
    EXPECT_EQ(command_text_buffer.size(), block.size() + 1);
    EXPECT_STREQ(command_text_buffer.data(), text.c_str());
    // a buffer large enough keeps its capacity
    command_text_capacity = 100;
    // Filled with nulls, so the text found afterwards must come from the clipboard and not from
    // the first copy.
    command_text_buffer.assign(101, '\0');
    clipboard_get_surface_data();
    EXPECT_EQ(command_text_capacity, 100);
    EXPECT_STREQ(command_text_buffer.data(), text.c_str());
    // plain text on the clipboard is no surface data: the buffer stays
    plat_set_clipboard_text("RD 1;");
    clipboard_get_surface_data();
    EXPECT_STREQ(command_text_buffer.data(), text.c_str());
}

}  // namespace
