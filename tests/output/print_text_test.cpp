// Printing a text window to a file: all lines, from the first visible one, the selection,
// the name asked for in the dialog, and the refusals (no lines, an unwritable name, nobody to
// give the name).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "output/print_settings.h"
#include "output/print_text.h"
#include "output/text_window.h"
#include "output/window_slots.h"
#include "platform/window.h"
#include "runtime/definitions.h"
#include "runtime/message_table.h"
#include "runtime/messages.h"
#include "runtime/table_files.h"
#include "runtime/text_output.h"
#include "tests/support/test_dir.h"
#include "messages/file_chooser.h"
#include "messages/print_files.h"

namespace fs = std::filesystem;

namespace {

class PrintText : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        plat_window_reset();
        window_slots_reset();
        text_windows_reset_all();
        text_output_reset();
        printers_reset();
        runtime_ready = 1;
        active_text_window = 1;
        output_slot = 1;
        txt_window = 1;
        const text_font_info fi{0, 11, 7, 14};
        ASSERT_EQ(text_window_init(0, 1, fi, 1999, 10, 0), 0);
        window_slots[1].window = 1;  // the slot is open
        for (int i = 1; i <= 5; ++i)
            text_window_add_line(1, 0, ("line " + std::to_string(i)).c_str(), nullptr);
        dir = make_temp_dir("vk_print_text");
        report_error_sink = [](int, const char*) {};
        root_directory = VK_ROOT_DIR;
        table_choice_flags = 1;
        ASSERT_EQ(msg_open(), 0);
    }
    void TearDown() override
    {
        report_error_sink = message_show_default;
        fs::remove_all(dir);
    }
};

}  // namespace

TEST_F(PrintText, RangesChooseTheLines)
{
    text_window_record& r = text_windows[1];
    const int slot_of_third = (r.ring_start + 2) % r.capacity;
    struct {
        int range;
        int anchor, end, top;
        const char* text;
    } cases[] = {
        {0, -1, -1, 0, "line 1\nline 2\nline 3\nline 4\nline 5\n"},
        {1, -1, -1, slot_of_third, "line 3\nline 4\nline 5\n"},
        {2, (r.ring_start + 3) % r.capacity, (r.ring_start + 1) % r.capacity, 0,
         "line 2\nline 3\nline 4\n"},
        {3, -1, -1, 0, "line 1\nline 2\nline 3\nline 4\nline 5\n"},
    };
    for (const auto& c : cases) {
        r.sel_anchor = c.anchor;
        r.sel_end = c.end;
        r.top_line = c.top;
        const fs::path file = dir / ("range" + std::to_string(c.range) + ".txt");
        ASSERT_EQ(print_text_window(0, 1, 0, c.range, file.c_str()), 0);
        EXPECT_EQ(file_text(file), c.text) << c.range;
        EXPECT_STREQ(current_print_settings.print_file, file.c_str());
        EXPECT_EQ(current_print_settings.print_destination, 1);
    }
}

TEST_F(PrintText, AnUnwritableNameAndAnEmptyWindowWriteNothing)
{
    const fs::path bad = dir / "no/such/dir/x.txt";
    EXPECT_EQ(print_text_window(1, 1, 0, 0, bad.c_str()), -9998);
    EXPECT_NE(std::string(message_buffer).find(bad.string()), std::string::npos);
    text_window_reset(1, 0);
    const fs::path empty = dir / "empty.txt";
    EXPECT_EQ(print_text_window(1, 1, 0, 0, empty.c_str()), 0);
    EXPECT_FALSE(fs::exists(empty));
    // nor does an empty window whose name would be asked for
    EXPECT_EQ(print_text_window(1, 1, 0, 0, ""), 0);
}

// The name asked for in the "Print to file" dialog, of the text files, offering the last
// file printed to; with nobody to answer the print is refused, a cancel prints nothing.
TEST_F(PrintText, TheNameIsAskedInThePrintToFileDialog)
{
    ASSERT_EQ(print_file_service.choose, nullptr);
    EXPECT_EQ(print_text_window(1, 1, 1, 0, (dir / "t.txt").c_str()), -9998);
    EXPECT_STREQ(message_buffer, message_text(msg_print_name_needed));
    EXPECT_EQ(print_text_window(1, 1, 0, 0, ""), -9998);
    EXPECT_FALSE(fs::exists(dir / "t.txt"));
    static std::string offered, answer;
    static int answered;
    answered = 0;
    print_file_service.choose = [](const char* title, const char* list, int* type,
                                   std::string& name) {
        EXPECT_STREQ(title, "Print to file");
        EXPECT_STREQ(list, "text_file_types");
        EXPECT_EQ(*type, 1);
        offered = name;
        ++answered;
        if (answer.empty()) return msg_chooser_cancelled;
        name = answer;
        return 0;
    };
    answer = (dir / "chosen.txt").string();
    ASSERT_EQ(print_text_window(1, 1, 1, 0, (dir / "given.txt").c_str()), 0);
    EXPECT_EQ(offered, (dir / "given.txt").string());
    EXPECT_EQ(file_text(dir / "chosen.txt"), "line 1\nline 2\nline 3\nline 4\nline 5\n");
    EXPECT_FALSE(fs::exists(dir / "given.txt"));
    // without a name the last file's is offered; a cancel writes nothing
    answer.clear();
    static std::vector<std::string> said;
    said.clear();
    report_error_sink = [](int, const char* text) { said.push_back(text); };
    EXPECT_EQ(print_text_window(1, 1, 0, 0, ""), 0);
    EXPECT_EQ(offered, (dir / "chosen.txt").string());
    EXPECT_EQ(said, std::vector<std::string>{"Printing cancelled."});
    EXPECT_EQ(answered, 2);
    print_file_service.choose = nullptr;
}

TEST_F(PrintText, AFailedWriteIsAnErrorAndOnlyRegularFilesAreRemoved)
{
    static int written_reports;
    written_reports = 0;
    report_error_sink = [](int, const char*) { ++written_reports; };
    // every write to this device fails; it is reported, and the device itself stays
    EXPECT_EQ(print_text_window(1, 1, 0, 0, "/dev/full"), -9998);
    EXPECT_NE(std::string(message_buffer).find("/dev/full"), std::string::npos);
    EXPECT_EQ(written_reports, 0);
    EXPECT_TRUE(fs::exists("/dev/full"));
}
