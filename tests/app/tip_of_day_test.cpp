// The tip of the day: tips are the lines that are not empty, the counter moves on and wraps,
// and a changed check box switches Show_tips_at_startup when the window closes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/prefs_access.h"
#include "app/prefs_store.h"
#include "app/tip_of_day.h"
#include "runtime/preferences.h"
#include "runtime/table_files.h"
#include "tests/support/test_dir.h"
#include "messages/menus.h"

namespace fs = std::filesystem;

namespace {

// Exercises the tip reader, the counter and the tip window on a tips file in a temporary folder.
// The fixture points root_directory at that folder before a test runs and puts the old value back
// afterwards. A test writes the file first and then opens the window, because opening is what
// reads the tips and moves the counter on. tip_counter, tip_window and the preferences are
// globals: SetUp zeroes only the counter, so tests set any other state they depend on.
struct Tips : ::testing::Test {
    fs::path root;
    std::string saved_root;
    void SetUp() override
    {
        ASSERT_EQ(prefs_layout(), 0);
        root = make_temp_dir("vk_tips");
        fs::create_directories(root / "hlp");
        saved_root = root_directory;
        root_directory = root.string();
        tip_counter = 0;
    }
    void TearDown() override
    {
        root_directory = saved_root;
        fs::remove_all(root);
        prefs_release();
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // reader opens the file; a second call replaces the first text.
    void write_tips(const std::string& text) { std::ofstream(tips_file_path()) << text; }
};

TEST_F(Tips, TheLinesBetweenBlankLinesAreTheTips)
{
    write_tips("\nFirst tip\n\n\nSecond tip\r\n\nThird tip");
    std::vector<std::string> tips;
    ASSERT_EQ(tips_read(tips_file_path(), tips), 0);
    EXPECT_EQ(tips, (std::vector<std::string>{"First tip", "Second tip", "Third tip"}));
    write_tips("\n\n");
    EXPECT_EQ(tips_read(tips_file_path(), tips), msg_no_tip);
    EXPECT_EQ(tips_read((root / "none.txt").string(), tips), msg_no_tip);
    // The vector held three tips from the first read, so a read that finds none must also empty
    // it.
    EXPECT_TRUE(tips.empty());
    // a line longer than the buffer counts as several
    write_tips(std::string(8191 + 10, 'x') + "\n");
    ASSERT_EQ(tips_read(tips_file_path(), tips), 0);
    // 8201 characters fill one piece of 8191 and leave 10 for the second.
    ASSERT_EQ(tips.size(), 2u);
    EXPECT_EQ(tips[1].size(), 10u);
}

TEST_F(Tips, TheCounterShowsItsTipAndWraps)
{
    // With three tips, counter 2 shows the last and wraps to 0. Counters outside 0 to 2 show tip 0
    // and leave 0, not 1.
    const struct {
        int counter, shown, after;
    } cases[] = {{0, 0, 1}, {1, 1, 2}, {2, 2, 0}, {5, 0, 0}, {-3, 0, 0}};
    for (const auto& c : cases) {
        tip_counter = c.counter;
        EXPECT_EQ(tip_pick(3), c.shown) << c.counter;
        EXPECT_EQ(tip_counter, c.after) << c.counter;
    }
    tip_counter = 4;
    EXPECT_EQ(tip_pick(0), -1);
    EXPECT_EQ(tip_counter, 4);
}

TEST_F(Tips, OpeningShowsTheCountersTipAndNextWraps)
{
    write_tips("one\n\ntwo\n\nthree\n");
    tip_counter = 2;
    EXPECT_EQ(tip_window_open(true), 0);
    EXPECT_EQ(tip_window.current, 2);
    EXPECT_EQ(tip_counter, 0);
    tip_window_next();
    EXPECT_EQ(tip_window.current, 0);
    EXPECT_EQ(tip_counter, 1);
    fs::remove(tips_file_path());
    EXPECT_EQ(tip_window_open(false), msg_no_tip);
    EXPECT_EQ(tip_window.current, -1);
}

TEST_F(Tips, UncheckingAndClosingSwitchesTheStartupTipsOff)
{
    write_tips("one\n");
    pref_set_flag(PREF_SHOW_TIPS, 1);
    tip_window_open(false);
    ASSERT_TRUE(tip_window.checked_at_open);
    tip_window_close();  // unchanged: nothing
    EXPECT_EQ(pref_flag(PREF_SHOW_TIPS), 1);
    // Closing compares this with checked_at_open, so only a difference reaches the preference.
    tip_window.checked = false;
    tip_window_close();
    EXPECT_EQ(pref_flag(PREF_SHOW_TIPS), 0);
}

}  // namespace
