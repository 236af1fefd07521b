// Find, replace and go to line of the edit window on its text and selection: replace-all goes
// on behind each replacement, an empty find text is refused, and line numbers past the end
// are refused with nothing changed.
#include "app/edit_window_commands.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(EditWindow, ReplaceGoesOnBehindEachReplacement)
{
    struct {
        const char* text;
        const char* find;
        const char* with;
        bool all;
        size_t caret;
        const char* result;
        size_t caret_after;
        int code;
    } const cases[] = {
        {"banana", "a", "aa", true, 0, "baanaanaa", 9, 0},
        {"banana", "a", "aa", false, 0, "baanana", 3, 0},
        {"banana", "an", "", true, 0, "ba", 1, 0},
        {"banana", "a", "aa", true, 6, "banana", 6, -102},  // nothing after the caret
        {"banana", "x", "y", true, 0, "banana", 0, -102},
        {"banana", "", "y", true, 0, "banana", 0, -102},  // an empty find text never loops
    };
    for (const auto& c : cases) {
        edit_buffer b{c.text, c.caret, c.caret};
        EXPECT_EQ(edit_replace(b, c.find, c.with, c.all), c.code) << c.text << " " << c.find;
        EXPECT_EQ(b.text, c.result) << c.find;
        EXPECT_EQ(b.sel_start, c.caret_after) << c.find;
        EXPECT_EQ(b.sel_end, c.caret_after) << c.find;
    }
    // a selection is replaced itself when it is the find text
    edit_buffer b{"one two two", 4, 7};
    ASSERT_EQ(edit_replace(b, "two", "2", false), 0);
    EXPECT_EQ(b.text, "one 2 two");
}

TEST(EditWindow, FindSelectsFromTheEndOfTheSelection)
{
    edit_buffer b{"abcabc", 0, 0};
    ASSERT_EQ(edit_find(b, "bc"), 0);
    EXPECT_EQ(b.sel_start, 1u);
    EXPECT_EQ(b.sel_end, 3u);
    ASSERT_EQ(edit_find(b, "bc"), 0);
    EXPECT_EQ(b.sel_start, 4u);
    EXPECT_EQ(edit_find(b, "bc"), -102);
    EXPECT_EQ(b.sel_start, 4u);  // unchanged
    EXPECT_EQ(edit_find(b, ""), -102);
    EXPECT_EQ(edit_find(b, "ABC"), -102);  // letter case counts
}

TEST(EditWindow, GoToLine)
{
    const std::string text = "first\nsecond\n\nfourth";
    struct {
        int line;
        int code;
        size_t caret;
    } const cases[] = {
        {1, 0, 0}, {2, 0, 6}, {3, 0, 13}, {4, 0, 14}, {0, 0, 3}, {-5, 0, 3}, {5, -113, 3},
    };
    for (const auto& c : cases) {
        edit_buffer b{text, 3, 3};
        EXPECT_EQ(edit_go_to_line(b, c.line), c.code) << c.line;
        EXPECT_EQ(b.sel_start, c.caret) << c.line;
    }
    EXPECT_EQ(edit_line_count(text), 4);
}

TEST(EditWindow, ExternalEditorFromThePreferenceOrTheEnvironment)
{
    setenv("VISUAL", "my-editor --wait", 1);
    setenv("EDITOR", "other", 1);
    EXPECT_EQ(external_editor_command("a b.qdl"),
              (std::vector<std::string>{"my-editor", "--wait", "a b.qdl"}));
    unsetenv("VISUAL");
    EXPECT_EQ(external_editor_command("f"), (std::vector<std::string>{"other", "f"}));
    unsetenv("EDITOR");
    EXPECT_TRUE(external_editor_command("f").empty());
}
