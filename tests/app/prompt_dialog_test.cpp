// The prompt dialog as the argument prompt uses it during a spreadsheet cell event: the
// answers come from the console lines the idle hook hands it, as the console front end does.
#include "app/prompt_dialog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/command_dialog_window.h"
#include "app/dialog_services.h"
#include "app/history.h"
#include "app/spreadsheet_levels.h"
#include "app/window_framework.h"
#include "platform/window.h"
#include "runtime/arguments.h"

namespace {

std::vector<std::string> lines;  // the console lines still to come
int asked = 0;                   // how many times the dialog was shown

bool answer_next()
{
    if (!prompt_dialog_shown() || lines.empty()) return false;
    ++asked;
    const std::string line = lines.front();
    lines.erase(lines.begin());
    return prompt_dialog_console_line(line);
}

struct PromptDialog : ::testing::Test {
    void SetUp() override
    {
        plat_window_reset();
        frame_state = framework_state{};
        prompt_dialog_install();
        plat_set_idle_hook(answer_next);
        command_dialog_stream = std::tmpfile();
        sheet_edit_prompt = 1;  // the sheet's callback handles a cell event
        asked = 0;
    }
    void TearDown() override
    {
        sheet_edit_prompt = 0;
        dialog_service.prompt_dialog = nullptr;
        plat_set_idle_hook(nullptr);
        std::fclose(command_dialog_stream);
        command_dialog_stream = nullptr;
        plat_window_reset();
    }
};

}  // namespace

TEST_F(PromptDialog, AnEmptyAnswerAsksAgainUnlessTheCallerAllowsIt)
{
    const struct {
        std::vector<std::string> typed;
        int flags;
        int result;
        const char* answer;
        int asked;
    } cases[] = {
        {{"42"}, 0, 0, "42", 1},
        {{"\"quoted\" "}, 0, 0, "quoted", 1},  // trimmed of its quotes and blanks
        {{"   ", "7"}, 0, 0, "7", 2},          // empty after trimming: asked again
        {{"   "}, 8, 0, "", 1},                // bit 3 allows the empty answer
        {{"   ", "8"}, 8 | 2, 0, "8", 2},      // unless bit 1 is set too
        {{"."}, 0, -9999, "", 1},              // cancelled
        {{"\\type 5", "\\key enter"}, 0, 0, "5", 2},
    };
    for (const auto& c : cases) {
        lines = c.typed;
        asked = 0;
        char answer[ARGUMENT_TEXT_SIZE] = {};
        const int rc = prompt_argument_loop("Value", answer, "", c.flags);
        EXPECT_EQ(rc, c.result) << c.typed[0];
        if (rc == 0) {
            EXPECT_STREQ(answer, c.answer) << c.typed[0];
        }
        EXPECT_EQ(asked, c.asked) << c.typed[0];
        EXPECT_FALSE(prompt_dialog_shown());
    }
}

TEST_F(PromptDialog, AnEmptyLineTakesTheDefault)
{
    lines = {""};
    char answer[ARGUMENT_TEXT_SIZE] = {};
    EXPECT_EQ(prompt_argument_loop("Value", answer, "3.5", 0), 0);
    EXPECT_STREQ(answer, "3.5");
}
