// The command line in the window framework: the history ring and its keys, Enter and Esc,
// prompts answered through the local message loop, aborting keys, and the pending actions.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "app/history.h"
#include "app/main_loop.h"
#include "app/spreadsheet_services.h"
#include "app/window_framework.h"
#include "app/window_show.h"
#include "output/graphics_context.h"
#include "output/text_window.h"
#include "output/window_slots.h"
#include "runtime/definitions.h"
#include "runtime/lists.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "tests/support/headless_program.h"

// The spreadsheet levels, recorded here in place of the spreadsheet part.
static int open_levels = 0;
static std::vector<int> actions_seen;
static int level_count() { return open_levels; }
static void close_level()
{
    actions_seen.push_back(109);
    if (open_levels > 0) --open_levels;
}
static int dispatch_event()
{
    actions_seen.push_back(110);
    return 5;  // the level stays; the loop goes on with its counter
}

namespace {

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat_window_reset();
        window_framework_reset();
        text_output_reset();
        history_reset();
        runtime_ready = 1;
        pending_line = nullptr;
        pending_flag = 0;
        pending_action = 0;
        repeat_counter = 0;
        open_levels = 0;
        actions_seen.clear();
        spreadsheet_service = {};
        spreadsheet_service.level_count = level_count;
        spreadsheet_service.close_level = close_level;
        spreadsheet_service.dispatch_event = dispatch_event;
        ASSERT_EQ(headless_frame(), 0);
        set_focus_target(frame_state.command_box);
    }
    void TearDown() override
    {
        output_set_sink(nullptr);
        spreadsheet_service = {};
    }

    static plat_hwnd edit() { return plat_combo_edit(frame_state.command_box); }
    // Keys for the next prompt, typed once the prompt waits (keys typed before it are dropped).
    static inline std::string typed_ahead;
    static void answer_when_the_prompt_waits()
    {
        plat_set_idle_hook([] {
            if (typed_ahead.empty()) return false;
            for (char c : typed_ahead)
                plat_post_message(edit(), PLAT_WM_CHAR, plat_wparam(static_cast<unsigned char>(c)),
                                  0);
            typed_ahead.clear();
            return true;
        });
    }
    static std::string box() { return command_box_text(); }
    // Routes one message through the key filter as the main loop does.
    static void route(unsigned message, plat_wparam w)
    {
        loop_msg = plat_msg{edit(), message, w, 0, 0, {}};
        key_filter();
    }
    static void type(const std::string& text)
    {
        for (char c : text) route(PLAT_WM_CHAR, plat_wparam(static_cast<unsigned char>(c)));
    }
    static void key(int vk, bool ctrl = false)
    {
        plat_set_key_state(PLAT_VK_CONTROL, ctrl);
        route(PLAT_WM_KEYDOWN, plat_wparam(vk));
        plat_set_key_state(PLAT_VK_CONTROL, false);
    }
    // Types a line, presses Enter and commits it as the loop does after running it.
    static void enter_line(const std::string& text)
    {
        type(text);
        type("\r");
        history_commit();
        pending_line = nullptr;
    }
    static std::vector<std::string> ring()
    {
        std::vector<std::string> v;
        for (int k = 0; history_entry(k); ++k) v.push_back(history_entry(k));
        return v;
    }
    static int drop_down_count()
    {
        return int(plat_send_message(frame_state.command_box, PLAT_CB_GETCOUNT, 0, 0));
    }
};

}  // namespace

TEST_F(CommandLine, EnterQueuesTheTypedLineAndEmptiesTheBox)
{
    type("print(1)");
    EXPECT_EQ(box(), "print(1)");
    type("\r");
    ASSERT_NE(pending_line, nullptr);
    EXPECT_STREQ(pending_line, "print(1)");
    EXPECT_EQ(pending_flag, 1);
    EXPECT_EQ(box(), "");
    pending_line = nullptr;
    pending_flag = 0;
    type("\r");  // an empty Enter queues nothing
    EXPECT_EQ(pending_line, nullptr);
    type("abc");
    type("\x1b");  // Esc empties the box
    EXPECT_EQ(box(), "");
}

TEST_F(CommandLine, HistoryStoresEachLineOnceNewestFirst)
{
    enter_line("a");
    enter_line("a");
    enter_line("b");
    enter_line("a");
    const std::vector<std::string> expected = {"a", "b", "a"};
    EXPECT_EQ(ring(), expected);
    EXPECT_EQ(drop_down_count(), 3);
}

TEST_F(CommandLine, TheFortyFirstLineDropsTheOldest)
{
    for (int k = 0; k < 41; ++k) enter_line("line " + std::to_string(k));
    const std::vector<std::string> v = ring();
    ASSERT_EQ(v.size(), 40u);
    EXPECT_EQ(v.front(), "line 40");
    EXPECT_EQ(v.back(), "line 1");
    EXPECT_EQ(drop_down_count(), 40);
    // the newest again is not stored and does not overwrite the oldest entry
    enter_line("line 40");
    EXPECT_EQ(ring().back(), "line 1");
    EXPECT_EQ(ring().size(), 40u);
}

TEST_F(CommandLine, TrailingQuestionMarkIsCutOnlyWhenNothingFollows)
{
    struct {
        const char* typed;
        const char* stored;
    } cases[] = {
        {"show_preference ?  ", "show_preference"},
        {"show_preference?", "show_preference"},
        {"print(\"a?b\")", "print(\"a?b\")"},
        {"x ? y", "x ? y"},
    };
    for (const auto& c : cases) {
        history_reset();
        enter_line(c.typed);
        ASSERT_EQ(ring().size(), 1u) << c.typed;
        EXPECT_EQ(ring()[0], c.stored);
    }
    history_reset();
    enter_line("?");  // nothing left: not stored
    EXPECT_TRUE(ring().empty());
}

TEST_F(CommandLine, HistoryKeysBrowseAndRestoreTheTyping)
{
    key(PLAT_VK_PRIOR, true);  // empty history: nothing happens
    EXPECT_EQ(box(), "");
    enter_line("first");
    enter_line("second");
    type("draft");
    key(PLAT_VK_PRIOR, true);
    EXPECT_EQ(box(), "second");
    key(PLAT_VK_PRIOR, true);
    EXPECT_EQ(box(), "first");
    key(PLAT_VK_PRIOR, true);  // at the oldest entry: stays
    EXPECT_EQ(box(), "first");
    key(PLAT_VK_NEXT, true);
    EXPECT_EQ(box(), "second");
    key(PLAT_VK_NEXT, true);  // past the newest: the typing from before browsing
    EXPECT_EQ(box(), "draft");
}

TEST_F(CommandLine, HomeWithAllSelectedMovesTheCaretWithoutDeleting)
{
    command_line_set_text("print(2)");  // all selected
    key(PLAT_VK_HOME);
    EXPECT_EQ(box(), "print(2)");
    const plat_lresult sel = plat_send_message(edit(), PLAT_EM_GETSEL, 0, 0);
    EXPECT_EQ(plat_loword(std::uintptr_t(sel)), 0u);
    EXPECT_EQ(plat_hiword(std::uintptr_t(sel)), 0u);
    type("x");
    EXPECT_EQ(box(), "xprint(2)");
    type("\b");
    EXPECT_EQ(box(), "print(2)");
}

TEST_F(CommandLine, PollAbortKeyDropsKeysAndSeesEsc)
{
    plat_post_message(edit(), PLAT_WM_KEYDOWN, 'A', 0);
    plat_post_message(edit(), PLAT_WM_PAINT, 0, 0);
    EXPECT_EQ(command_line_poll_abort(), 0);
    plat_msg m;
    EXPECT_FALSE(plat_peek_message(&m, 0, PLAT_WM_KEYDOWN, PLAT_WM_KEYUP, PLAT_PM_NOREMOVE));
    plat_post_message(edit(), PLAT_WM_KEYDOWN, PLAT_VK_ESCAPE, 0);
    plat_post_message(edit(), PLAT_WM_KEYUP, PLAT_VK_ESCAPE, 0);
    EXPECT_EQ(command_line_poll_abort(), -9999);
    EXPECT_EQ(command_line_poll_abort(), 0);
}

TEST_F(CommandLine, PromptsAreAnsweredThroughTheLocalLoop)
{
    answer_when_the_prompt_waits();
    plat_post_message(edit(), PLAT_WM_CHAR, 'z', 0);  // typed before the prompt: dropped
    char answer[256] = {};
    typed_ahead = "  \"4.5\" \r";
    EXPECT_EQ(prompt_argument_loop("Value", answer, nullptr, 0), 0);
    EXPECT_STREQ(answer, "4.5");
    EXPECT_EQ(command_prompt_state, 0);

    typed_ahead = "\rnext\r";  // an empty answer asks again
    EXPECT_EQ(prompt_argument_loop("Value", answer, nullptr, 0), 0);
    EXPECT_STREQ(answer, "next");

    typed_ahead = "\r";  // allowed empty (flags bit 3 without bit 1)
    EXPECT_EQ(prompt_argument_loop("Value", answer, nullptr, 8), 0);
    EXPECT_STREQ(answer, "");

    typed_ahead = "abc\x1b";
    EXPECT_EQ(prompt_argument_loop("Value", answer, nullptr, 0), -9999);

    typed_ahead = "\r";  // a default is proposed in the box and taken by Enter
    EXPECT_EQ(prompt_argument_loop("Value", answer, "25", 0), 0);
    EXPECT_STREQ(answer, "25");
}

// The text-window echo of prompts and answers, as echo_message_lines receives it.
static std::vector<std::pair<std::string, int>> echoed;
static void record_echo(const char* text, int is_input) { echoed.emplace_back(text, is_input); }

TEST_F(CommandLine, APromptAskedAgainIsEchoedOnlyTheFirstThreeTimes)
{
    answer_when_the_prompt_waits();
    echoed.clear();
    message_line_service.echo_lines = record_echo;
    output_prefs.output_echo = 1;
    char answer[256] = {};
    // five empty answers ask again five times; the sixth showing takes the answer
    typed_ahead = "\r\r\r\r\rok\r";
    EXPECT_EQ(prompt_argument_loop("Radius", answer, nullptr, 0), 0);
    EXPECT_STREQ(answer, "ok");
    const std::vector<std::pair<std::string, int>> expected = {
        {"Radius", 0}, {"Radius", 0}, {"Radius", 0}, {"ok", 1}};
    EXPECT_EQ(echoed, expected);
    // the label holds the prompt; once the prompt is over the current prompt text is again the
    // one from before it, which the label shows at the main loop's next turn
    EXPECT_EQ(plat_get_window_text(window_slots[SLOT_FRAME].prompt_label), "Radius");
    EXPECT_EQ(window_slots[SLOT_FRAME].prompt_active, 1u);
    EXPECT_STREQ(current_prompt_text, "");
    prompt_label_show_current();
    EXPECT_EQ(plat_get_window_text(window_slots[SLOT_FRAME].prompt_label), "");

    // without echo the prompt is shown but not echoed; the answer neither
    echoed.clear();
    output_prefs.output_echo = 0;
    typed_ahead = "7\r";
    EXPECT_EQ(prompt_argument_loop("Thickness", answer, nullptr, 0), 0);
    EXPECT_TRUE(echoed.empty());
    EXPECT_EQ(plat_get_window_text(window_slots[SLOT_FRAME].prompt_label), "Thickness");

    // outside a prompt the text only becomes the current prompt text
    output_prefs.output_echo = 1;
    prompt_show("Glass");
    EXPECT_STREQ(current_prompt_text, "Glass");
    EXPECT_EQ(plat_get_window_text(window_slots[SLOT_FRAME].prompt_label), "Thickness");
    EXPECT_TRUE(echoed.empty());
    EXPECT_EQ(command_prompt_state, 0);
    message_line_service.echo_lines = nullptr;
    output_prefs.output_echo = 0;
    plat_set_idle_hook(nullptr);
}

TEST(WindowOptionMarks, EntriesMatchingAnOptionByteOfTheWindowAreStarred)
{
    window_slots_reset();
    graphics.current_slot = SLOT_GRAPHIC_FIRST + 1;  // graphic window 2
    active_text_window = 2;
    const std::int8_t frame[8] = {6, 0, 0, 0, 0, 0, 0, 0};
    const std::int8_t text[8] = {3, -4, 0, 0, 0, 0, 0, 0};  // a new row before toolbar 4
    const std::int8_t graphic[8] = {9, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(window_slots[SLOT_FRAME].toolbars, frame, 8);
    std::memcpy(window_slots[SLOT_TEXT_2].toolbars, text, 8);
    std::memcpy(window_slots[SLOT_GRAPHIC_FIRST + 1].toolbars, graphic, 8);

    // labels with a key in braces and their marker at the sixth character
    const char* labels[] = {"{tb3}*Lens",  "{tb4}*Rays", "{tb6}!Plot", "{tb9}~Spot",
                            "{t-4}*Minus", "{nul}*Zero", "{non}*None", "{x}"};
    const char* values[] = {"3", "4", "6", "9", "-4", "0", nullptr, "3"};
    struct {
        int which;
        const char* marks;  // the sixth character of the first seven labels
    } cases[] = {
        {2, "**~~~~~"},  // text window 2: toolbars 3 and 4 (-4 breaks the row before 4)
        {3, "~~~*~~~"},  // graphic window 2: toolbar 9
        {0, "~~*~~~~"},  // the frame: toolbar 6
        {7, "~~*~~~~"},  // any other value: the frame
    };
    for (const auto& c : cases) {
        current_list_count = 8;
        list_item_names.assign(std::begin(labels), std::end(labels));
        list_item_values.assign(std::begin(values), std::end(values));
        window_option_marks(c.which);
        for (int k = 0; k < 7; ++k) {
            ASSERT_GE(std::strlen(list_item_names[size_t(k)]), 6u);
            EXPECT_EQ(list_item_names[size_t(k)][5], c.marks[k]) << c.which << " " << labels[k];
            // the rest of the label is kept
            EXPECT_STREQ(list_item_names[size_t(k)] + 6, labels[k] + 6);
        }
        EXPECT_STREQ(list_item_names[7], "{x}");  // too short for a marker
        EXPECT_STREQ(labels[0], "{tb3}*Lens");    // the list's own texts are not written
    }
    window_slots_reset();
    graphics.current_slot = 0;
    active_text_window = 1;
    current_list_count = 0;
    list_item_names.clear();
    list_item_values.clear();
}

TEST_F(CommandLine, PromptAnswersAreAppendedToTheLine)
{
    queue_command_line("show_preference ?");
    history_append_counter = 2;
    history_append_argument("max_surfaces", 1);
    history_append_argument("3", 0);
    history_append_argument("9", 0);  // the counter is spent
    EXPECT_STREQ(pending_line, "show_preference  max_surfaces, 3");
    queue_command_line("f(? 2)");
    history_append_counter = 1;
    history_append_argument("x", 0);  // text after the "?": nothing is appended
    EXPECT_STREQ(pending_line, "f(? 2)");
    EXPECT_EQ(history_append_counter, 0);
}

TEST(StrTrimQuotes, Cases)
{
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"  \"abc\"  ", "abc"}, {"abc", "abc"}, {"\"a\\\"", "a\\\""}, {"\"", ""}, {"  ", ""},
        {"x\"", "x"},
    };
    for (const auto& c : cases) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%s", c.in);
        EXPECT_STREQ(str_trim_quotes(buffer), c.out) << c.in;
    }
}

TEST_F(CommandLine, PendingActionsCloseLevelsInSuccessiveTurns)
{
    struct {
        int code;
        int levels;
        std::vector<int> seen;
    } cases[] = {
        {114, 0, {}},         {114, 3, {109, 109, 109}}, {115, 1, {110}}, {115, 3, {109, 109, 110}},
        {118, 2, {109, 109}}, {109, 2, {109}},
    };
    for (const auto& c : cases) {
        open_levels = c.levels;
        actions_seen.clear();
        repeat_counter = 0;
        pending_action = c.code;
        for (int turn = 0; turn < 10 && pending_action; ++turn) run_pending_action();
        EXPECT_EQ(actions_seen, c.seen) << c.code << " with " << c.levels;
        EXPECT_EQ(pending_action, 0);
    }
}
