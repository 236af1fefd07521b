// Committing typed field texts in the command dialogs, through the command language's own
// expression evaluator and command names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/command_dialog_commit.h"
#include "app/command_dialog_layout.h"
#include "runtime/startup.h"
#include "tests/support/headless_start.h"
#include "tests/support/test_dir.h"
#include "messages/command_dialog.h"
#include "messages/spreadsheet.h"

namespace {

// Runs typed texts through dialog_field_commit with the runtime's own steps and checks both the
// result code and the field value. Each case first fills a dialog_field_value with known old
// contents, so a value that was wrongly kept or wrongly changed shows up. A result of 0 means the
// text was taken; a refusal gives another code. The runtime behind the steps is started once for
// the suite and shared by its tests.
class CommandDialogCommit : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The folder belongs to this test process and is removed by TearDownTestSuite, which has
        // to name the same one.
        const std::filesystem::path data = test_process_dir("dialog_commit_test_data");
        ASSERT_EQ(headless_start({.data = data}), 0);
    }
    static void TearDownTestSuite()
    {
        std::filesystem::remove_all(test_process_dir("dialog_commit_test_data"));
    }
};

// -7.9 must give -7, where rounding down would give -8, and 65+0.5 gives the character code 65. A
// real field keeps the fraction: 7/2 is 3.5, not 3.
TEST_F(CommandDialogCommit, NumbersAreEvaluatedAndTruncatedTowardZero)
{
    struct commit_case {
        const char* typed;
        int kind;
        long long integer;
        double real;
    } cases[] = {
        {"2*3", dialog_kind::integer, 6, 0.0},       {"7.9", dialog_kind::integer, 7, 0.0},
        {"-7.9", dialog_kind::integer, -7, 0.0},     {"(1+2)*4", dialog_kind::integer, 12, 0.0},
        {"7/2", dialog_kind::real, 0, 3.5},          {"4", dialog_kind::real, 0, 4.0},
        {"65+0.5", dialog_kind::character, 65, 0.0},
    };
    for (const commit_case& c : cases) {
        dialog_field_value v;
        v.kind = c.kind;
        // No case expects 99, so a commit that returns 0 without storing its result fails.
        v.integer = 99;
        v.real = 99.0;
        EXPECT_EQ(dialog_field_commit(c.typed, dialog_commit_runtime_steps(), v), 0) << c.typed;
        if (c.kind == dialog_kind::real) {
            EXPECT_DOUBLE_EQ(v.real, c.real) << c.typed;
        } else {
            EXPECT_EQ(v.integer, c.integer) << c.typed;
        }
    }
}

// A command name is refused in a text field as well as in a number field, and also with an
// argument after it.
TEST_F(CommandDialogCommit, UnusableTextsKeepTheOldValue)
{
    struct refusal_case {
        std::string typed;
        int kind;
        int result;  // 0 means any negative code
    } cases[] = {
        {"2+", dialog_kind::integer, 0},
        {"(1", dialog_kind::real, 0},
        {"history", dialog_kind::integer, msg_dialog_command_name},
        {"history 3", dialog_kind::text, msg_dialog_command_name},
        {std::string(256, 'a'), dialog_kind::text, msg_cell_text_cut},
        {"300", dialog_kind::character, 0},
    };
    for (const refusal_case& c : cases) {
        dialog_field_value v;
        v.kind = c.kind;
        // All three members are preset and checked whatever the kind, so a refused text may not
        // touch even a member its kind does not use.
        v.integer = 5;
        v.real = 2.5;
        v.text = "old";
        const int rc = dialog_field_commit(c.typed.c_str(), dialog_commit_runtime_steps(), v);
        if (c.result) {
            EXPECT_EQ(rc, c.result) << c.typed;
        } else {
            EXPECT_LT(rc, 0) << c.typed;
        }
        EXPECT_EQ(v.integer, 5) << c.typed;
        EXPECT_DOUBLE_EQ(v.real, 2.5) << c.typed;
        EXPECT_EQ(v.text, "old") << c.typed;
    }
    // A plain word is a text field's value; 255 characters still fit.
    dialog_field_value v;
    v.kind = dialog_kind::text;
    EXPECT_EQ(dialog_field_commit("fast", dialog_commit_runtime_steps(), v), 0);
    EXPECT_EQ(v.text, "fast");
    // The longest text that fits; the 256 characters in the table above are one too many and must
    // be refused, not shortened.
    const std::string longest(255, 'b');
    EXPECT_EQ(dialog_field_commit(longest.c_str(), dialog_commit_runtime_steps(), v), 0);
    EXPECT_EQ(v.text, longest);
}

}  // namespace
