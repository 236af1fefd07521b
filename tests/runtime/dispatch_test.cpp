// Command dispatch and argument binding over the generated tables: the test commands of
// tests/runtime/tables/defs/shell_test.def run by number and by command string, with defaults, prompts,
// bounds, list choices and the user's error handler.
#include "runtime/arguments.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/qdl_command_line.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/lists.h"
#include "runtime/messages.h"
#include "runtime/name_index.h"
#include "runtime/startup.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "tests/support/headless_start.h"
#include "messages/qdl.h"
#include "messages/shell.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct report {
    int msg_class;
    std::string text;
};
std::vector<report> reports;
// Serves both as the report function of the headless start and as report_error_sink, so errors
// from either way end up in one list.
void capture_report(int msg_class, const char* text) { reports.push_back({msg_class, text}); }

// Scripted answers of the prompt line; an empty queue cancels like Esc.
std::deque<std::string> answers;
std::vector<std::string> prompts, shown_defaults;
// Logs the prompt before it looks for an answer, so a cancelled prompt is counted as well.
// Returning 0 means that answer holds the typed text.
int scripted_prompt(const char* prompt, char* answer, const char* default_text, int)
{
    prompts.push_back(prompt);
    shown_defaults.push_back(default_text ? default_text : "(none)");
    if (answers.empty()) return result_silent_abort;
    // A longer answer is cut to the caller's buffer, which must have ARGUMENT_TEXT_SIZE bytes.
    std::snprintf(answer, ARGUMENT_TEXT_SIZE, "%s", answers.front().c_str());
    answers.pop_front();
    return 0;
}

// What the test handlers saw.
int seen_count = 0;
double seen_size = 0;
std::string seen_label, seen_unit;
int seen_args = 0;
int fail_calls = 0;
int args_given[3];

// Reads the arguments without checking them, relying on the dispatcher to have bound three records
// and converted them to int, double and text. The result is twice the count, so a test can tell
// the returned value from the argument.
int args_handler()
{
    seen_args = dispatcher.arg_count;
    seen_count = dispatcher.arg_list[0]->int_value;
    seen_size = dispatcher.arg_list[1]->real_value;
    // Copies the text, so the test can compare it after the call whatever becomes of the
    // argument's buffer.
    seen_label = static_cast<const char*>(dispatcher.arg_list[2]->pointer);
    for (int i = 0; i < 3; ++i) args_given[i] = dispatcher.arg_list[i]->given;
    set_result_int(seen_count * 2);
    return 0;
}
int unit_handler()
{
    seen_unit = static_cast<const char*>(dispatcher.arg_list[0]->pointer);
    return 0;
}
// Fails on purpose; callers of run_command_number see this code as -23.
int fail_handler()
{
    ++fail_calls;
    return msg_enter;
}
// Run as the user's error handler, this turns a failure into success, because the code left in
// error_handler_code decides the result. It sets no result value, which ResultKindMismatch also
// makes use of.
int clear_error_handler()
{
    dispatcher.error_handler_code = 0;
    return 0;
}
// Gives a double where shell_test_args is defined to return an int.
int wrong_result_handler()
{
    set_result_double(1.0);
    return 0;
}

// These numbers must agree with the test definitions the tables are generated from;
// TestCommandsAreDefined checks CMD_ARGS.
constexpr int CMD_CLEAR = 389, CMD_ARGS = 390, CMD_UNITS = 391, CMD_FAIL = 392;

class Dispatch : public ::testing::Test {
protected:
    // The runtime is started once for the whole suite. Changes to the loaded definitions therefore
    // last into later tests unless a test restores them.
    static void SetUpTestSuite()
    {
        static std::string data =
            (std::filesystem::temp_directory_path() / "vk_dispatch_test_data").string();
        ASSERT_EQ(
            headless_start({.data = data, .root = VK_TEST_ROOT_DIR, .report = capture_report}), 0);
    }

    void SetUp() override
    {
        reports.clear();
        answers.clear();
        prompts.clear();
        shown_defaults.clear();
        seen_count = seen_args = fail_calls = 0;
        seen_size = 0;
        seen_label.clear();
        seen_unit.clear();
        // Clears the dispatcher's state but not the service hooks, which tests that set them have
        // to remove.
        dispatch_reset();
        arguments_reset();
        runtime_ready = 1;
        report_error_sink = capture_report;
        argument_prompt_service.prompt = scripted_prompt;
        // Installed again before each test because some tests replace or empty these slots.
        command_table_install(CMD_CLEAR, clear_error_handler);
        command_table_install(CMD_ARGS, args_handler);
        command_table_install(CMD_UNITS, unit_handler);
        command_table_install(CMD_FAIL, fail_handler);
    }
    void TearDown() override
    {
        argument_prompt_service.prompt = nullptr;
        runtime_ready = 0;
    }

    // A failing line returns -9999 whatever went wrong; the real code is in last_line_error, so
    // the tests check both.
    int run(const char* text) { return execute_command_string(text, 0); }
};

TEST_F(Dispatch, TestCommandsAreDefined)
{
    EXPECT_EQ(symbol_find_word("shell_test_args"), CMD_ARGS);
    EXPECT_EQ(symbol_find_word("sta"), CMD_ARGS);
    ASSERT_GT(rt_defs.descriptors.size(), size_t(CMD_FAIL));
    EXPECT_EQ(rt_defs.descriptors[CMD_ARGS].argument_count, 3);
    EXPECT_EQ(rt_defs.descriptors[CMD_ARGS].handler, CMD_ARGS);
}

TEST_F(Dispatch, RunByNumber)
{
    // Running by number does no parsing: the caller fills the shared frame and then sets arg_list
    // and arg_count. Records may hold values from earlier use, so kind and value are both written.
    value_record** frame = args_scratch_frame();
    static char label[] = "direct";
    frame[0]->kind = 1;
    frame[0]->int_value = 6;
    frame[1]->kind = 2;
    frame[1]->real_value = 0.5;
    frame[2]->kind = 3;
    frame[2]->pointer = label;
    // The count of a text includes its NUL: "direct" gives 7.
    frame[2]->count = sizeof label;
    dispatcher.arg_list = frame;
    dispatcher.arg_count = 3;
    EXPECT_EQ(run_command_number(CMD_ARGS), 0);
    EXPECT_EQ(dispatcher.current_command, CMD_ARGS);
    EXPECT_EQ(seen_count, 6);
    EXPECT_DOUBLE_EQ(seen_size, 0.5);
    EXPECT_EQ(seen_label, "direct");
    EXPECT_EQ(dispatcher.result_value.kind, 1);
    EXPECT_EQ(dispatcher.result_value.int_value, 12);
}

TEST_F(Dispatch, RunByStringWithAllForms)
{
    // A command with a value takes its arguments in parentheses.
    EXPECT_EQ(run("shell_test_args(4, 1.25, hello world, again)"), 0);
    EXPECT_EQ(seen_args, 3);
    EXPECT_EQ(seen_count, 4);
    EXPECT_DOUBLE_EQ(seen_size, 1.25);
    EXPECT_EQ(seen_label, "hello world, again");  // the last text takes the rest
    EXPECT_EQ(string_result.kind, 1);             // the value handed to the command string
    EXPECT_EQ(string_result.int_value, 8);

    // Both statements run, and the values seen are those of the second. The first would have left
    // 7 as the count, from 2*3+1.
    EXPECT_EQ(run("sta(2*3+1, 4, \"ab\"); sta(1, 2, xyz)"), 0);
    EXPECT_EQ(seen_count, 1);
    EXPECT_DOUBLE_EQ(seen_size, 2.0);  // an int widened for a double argument
    EXPECT_EQ(seen_label, "xyz");

    // Parentheses inside an argument group the expression: (1+2)*2 gives 6. The quoted comma
    // belongs to the text and does not start a fourth argument.
    EXPECT_EQ(run("sta((1+2)*2, (3), \"a,b\")"), 0);
    EXPECT_EQ(seen_count, 6);
    EXPECT_DOUBLE_EQ(seen_size, 3.0);
    EXPECT_EQ(seen_label, "a,b");
    EXPECT_EQ(run("sta(1, 1, \"x;y\")"), 0);  // a quoted ';' does not end the statement
    EXPECT_EQ(seen_label, "x;y");
    EXPECT_EQ(run("sta(1,,  ab  )"), 0);  // an empty entry is omitted: the default is taken
    EXPECT_DOUBLE_EQ(seen_size, 2.5);
    EXPECT_EQ(seen_label, "ab");
    EXPECT_TRUE(reports.empty());
}

TEST_F(Dispatch, OmittedArgumentsTakeDefaultsOrPrompt)
{
    // Two answers are enough for three arguments: the count has a default but still asks, the size
    // takes its default without asking, and the label has no default to take.
    answers = {"3", "typed label"};
    EXPECT_EQ(run("sta()"), 0);
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(shown_defaults[0], "3");                // shown default of the count
    EXPECT_EQ(prompts[1], "Enter shell test label");  // generic prompt with the symbol's name
    EXPECT_EQ(shown_defaults[1], "(none)");
    EXPECT_EQ(seen_count, 3);          // answering the default keeps it
    EXPECT_DOUBLE_EQ(seen_size, 2.5);  // taken without asking
    EXPECT_EQ(args_given[1], 1);
    EXPECT_EQ(seen_label, "typed label");
}

TEST_F(Dispatch, BoundViolationReportsAndAsksAgain)
{
    // 12 is above the upper bound of 10, 2.5 is not whole and 7 is accepted, which makes three
    // prompts and two reports. A refused answer does not end the command.
    answers = {"12", "2.5", "7"};
    EXPECT_EQ(run("sta(?, 1, abc)"), 0);
    EXPECT_EQ(seen_count, 7);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].text, "argument 1: The value must not be greater than 10.");
    EXPECT_EQ(reports[1].text, "argument 1: A whole number is needed here.");
    EXPECT_EQ(prompts.size(), 3u);

    // "?" on an argument that takes its default silently still takes it.
    prompts.clear();
    EXPECT_EQ(run("sta(1, ?, abc)"), 0);
    EXPECT_TRUE(prompts.empty());
    EXPECT_DOUBLE_EQ(seen_size, 2.5);

    // An explicit prompt shows the default; an expression answer is evaluated.
    reports.clear();
    answers = {"12", "2+3"};
    const int size_symbol = command_arg_symbol(CMD_ARGS, 1);
    value_record value;
    char text[ARGUMENT_TEXT_SIZE];
    // Asking outside a running command gives reports without the "argument 2:" prefix. The answer
    // 2+3 is an int expression, widened to 5.0 because the symbol is a double.
    EXPECT_EQ(prompt_argument(size_symbol, value, text), 0);
    EXPECT_EQ(shown_defaults.back(), "2.5");
    ASSERT_EQ(reports.size(), 1u);
    // The bound is printed as 10.0 for this double and as 10 for the int above.
    EXPECT_EQ(reports[0].text, "The value must not be greater than 10.0.");
    EXPECT_EQ(value.kind, 2);
    EXPECT_DOUBLE_EQ(value.real_value, 5.0);
    EXPECT_EQ(value.given, 1);
    // An impossible symbol number ends with the same code as a cancelled prompt.
    EXPECT_EQ(prompt_argument(100000, value, text), -9999);
}

TEST_F(Dispatch, ErrorsOfTypedArgumentsStopTheCommand)
{
    struct error_case {
        const char* line;
        int code;
    } cases[] = {
        {"sta(11, 1, abc)", -9998},  // int upper bound: text prepared in message_buffer
        {"sta(0, 1, abc)", -9998},
        {"sta(2.5, 1, abc)", -38},
        {"sta(1, 10.5, abc)", -9998},
        {"sta(1, 1, \"a\")", -9998},  // text shorter than 2
        {"sta(1, 1, abcdefghijklmnopqrstuvwxyz)", -9998},
        {"sta(1, 1, \"ab\", 4)", -11},
        {"sta(1, 1, \"ab\") extra", -11},  // a command with a value is an expression
        {"no_such_command 1", -13},
        {"sta(1/0, 1, ab)", -36},
    };
    for (const error_case& c : cases) {
        reports.clear();
        // -1 is a value the handler could not have stored from these lines, so finding it
        // afterwards shows that the handler did not run.
        seen_count = -1;
        EXPECT_EQ(run(c.line), -9999) << c.line;
        EXPECT_EQ(last_line_error, c.code) << c.line;
        EXPECT_EQ(seen_count, -1) << c.line;
        // Exactly one report: a typed argument that fails is not asked for again, unlike an answer
        // given at a prompt.
        EXPECT_EQ(reports.size(), 1u) << c.line;
    }
    // The heading depends on how far the line got. A failing argument names the command and the
    // argument, whereas an unknown name has no command to mention.
    run("sta(1, 1, \"a\")");
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(
        reports.back().text,
        "Error in the arguments of shell_test_args: \nargument 3: The text must be at least 2 "
        "characters long.");
    run("no_such_command");
    EXPECT_EQ(reports.back().text, "Error: \nUnknown name no_such_command.");
}

TEST_F(Dispatch, MalformedLinesAreRefused)
{
    struct line_case {
        std::string line;
        int code;
    } cases[] = {
        {"(((", -75},  // errors at the end of the text are an unexpected end
        {"sta(", -75},
        {"sta(1, 2", -75},
        {"12abc", -11},
        {"sta(\"unterminated)", -75},  // the open quote swallows the rest
        {"sta(1,,,,,,,,,,,,,,,,,,,,,,,,,,,,)", -11},
        {"sta(1, (2, ab)", -11},
        {std::string(5000, 'a'), -13},
        // a number longer than a token
        {"sta(" + std::string(3000, '9') + ", 1, ab)", msg_token_too_long},
        {";;;", 0},
    };
    for (const line_case& c : cases) {
        reports.clear();
        // Leaves one answer for any line that gets as far as asking; without it, such a line would
        // end as a cancelled prompt.
        answers = {"5"};
        const int rc = run(c.line.c_str());
        EXPECT_EQ(rc, c.code == 0 ? 0 : -9999) << c.line.substr(0, 40);
        EXPECT_EQ(last_line_error, c.code) << c.line.substr(0, 40);
        // However long the offending word is, the report stays below 512 characters.
        for (const report& r : reports) EXPECT_LT(r.text.size(), 512u);
    }
}

TEST_F(Dispatch, ListChoices)
{
    // A choice may be given by its value, "in", or by its shown name, "Millimeters", and the
    // handler receives the value in both cases.
    EXPECT_EQ(run("shell_test_units in"), 0);
    EXPECT_EQ(seen_unit, "in");
    EXPECT_EQ(run("shell_test_units Millimeters"), 0);
    EXPECT_EQ(seen_unit, "mm");
    EXPECT_EQ(run("shell_test_units cm"), -9999);
    EXPECT_EQ(last_line_error, -21);
    ASSERT_FALSE(reports.empty());
    EXPECT_NE(reports.back().text.find("cm is not one of the choices."), std::string::npos);

    // A prompted answer outside the list is reported and asked again.
    reports.clear();
    // "MM" matches mm, so upper and lower case do not matter.
    answers = {"cm", "MM"};
    EXPECT_EQ(run("shell_test_units"), 0);
    EXPECT_EQ(seen_unit, "mm");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(shown_defaults[0], "(none)");  // a plain list symbol without a default
    EXPECT_EQ(prompts[0], "Choose shell test unit");
}

TEST_F(Dispatch, CancelledPromptEndsSilently)
{
    EXPECT_EQ(run("sta()"), -9999);  // no scripted answer: the prompt is cancelled
    // Cancelling is the one failure here that keeps -9999 as its own code and produces no report.
    EXPECT_EQ(last_line_error, -9999);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(seen_count, 0);
}

TEST_F(Dispatch, ErrorHandlerRunsOnceAndDecidesTheResult)
{
    // The handler is a command string. Here it runs clear_error_handler, which sets the code to 0,
    // so the failed command returns 0.
    std::snprintf(dispatcher.error_handler, sizeof dispatcher.error_handler, "%s",
                  "shell_test_clear_error");
    EXPECT_EQ(run_command_number(CMD_FAIL), 0);
    EXPECT_EQ(fail_calls, 1);

    // A failing handler string does not start the error handler again.
    std::snprintf(dispatcher.error_handler, sizeof dispatcher.error_handler, "%s",
                  "shell_test_fail");
    EXPECT_EQ(run_command_number(CMD_FAIL), -23);
    // The counter stood at 1. The command itself makes it 2 and the handler string, which runs the
    // same failing command, makes it 3. A handler started again from within would push it higher.
    EXPECT_EQ(fail_calls, 3);
    EXPECT_EQ(dispatcher.error_handler_running, 0);

    dispatcher.error_handler[0] = '\0';
    // An empty string means no error handler, so the code comes back unchanged and the command ran
    // just once more.
    EXPECT_EQ(run_command_number(CMD_FAIL), -23);
    EXPECT_EQ(fail_calls, 4);
}

TEST_F(Dispatch, EmptySlotsAreSafe)
{
    command_table_install(CMD_FAIL, nullptr);
    // An empty slot counts as a command that does nothing, not as an error. The same goes for slot
    // numbers outside the table and for a command number without a descriptor.
    EXPECT_EQ(run_command_number(CMD_FAIL), 0);
    EXPECT_EQ(command_table_call(-7), 0);
    EXPECT_EQ(command_table_call(command_table_size), 0);
    // Installing outside the table is refused, unlike calling there.
    EXPECT_EQ(command_table_install(command_table_size, fail_handler), -1);
    EXPECT_EQ(run_command_number(100000), 0);  // no descriptor at all
    // Slots 12 and 13 belong to the output values, matching the rule that commands 0 to 10 use
    // handler 12 and commands 11 and 12 use handler 13.
    EXPECT_EQ(command_table_handler(12), outbuf_value_cmd);
    EXPECT_EQ(command_table_handler(13), outbuf_count_cmd);
}

int dialog_calls = 0, dialog_result = 0, plain_calls = 0, state_in_dialog = 0;
// Keeps the prompt state as it is during the call, since the dispatcher changes it again before
// the test can look.
int dialog_handler()
{
    ++dialog_calls;
    state_in_dialog = dispatcher.prompt_state;
    return dialog_result;
}
int plain_handler()
{
    ++plain_calls;
    return 0;
}

TEST_F(Dispatch, DialogVariant)
{
    // The dialog variant has a handler slot of its own, apart from the command's plain slot, so
    // the two counters show which way was taken.
    constexpr int CMD_DIALOG = 387, SLOT_DIALOG = 386;
    command_table_install(CMD_DIALOG, plain_handler);
    command_table_install(SLOT_DIALOG, dialog_handler);
    dialog_calls = plain_calls = 0;

    EXPECT_EQ(run_command_number(CMD_DIALOG), 0);  // idle: the plain handler
    EXPECT_EQ(plain_calls, 1);

    // A request is used up by one command: the dialog runs with state -1, and the request and the
    // pending echo are cleared afterwards.
    dispatcher.dialog_request = 1;
    echo_pending = 1;
    EXPECT_EQ(run_command_number(CMD_DIALOG), 0);
    EXPECT_EQ(dialog_calls, 1);
    EXPECT_EQ(state_in_dialog, -1);
    EXPECT_EQ(dispatcher.dialog_request, 0);
    EXPECT_EQ(echo_pending, 0);

    // Prompt state 1 leads to the dialog without a request. The dialog's result is passed on, and
    // the state returns to 0 even though the dialog was cancelled.
    dispatcher.prompt_state = 1;
    dialog_result = -9999;
    EXPECT_EQ(run_command_number(CMD_DIALOG), -9999);
    EXPECT_EQ(dispatcher.prompt_state, 0);
    EXPECT_EQ(dialog_calls, 2);

    // A command without a command-text record never takes the dialog path.
    dispatcher.prompt_state = 1;
    EXPECT_EQ(run_command_number(CMD_CLEAR), 0);
    EXPECT_EQ(dialog_calls, 2);
    // Nor while a dialog is running (negative prompt state).
    dispatcher.prompt_state = -1;
    dispatcher.dialog_request = 1;
    EXPECT_EQ(run_command_number(CMD_DIALOG), 0);
    EXPECT_EQ(plain_calls, 2);
    // SetUp does not fill these two slots, so they are emptied by hand.
    command_table_install(SLOT_DIALOG, nullptr);
    command_table_install(CMD_DIALOG, nullptr);
}

TEST_F(Dispatch, ResultKindMismatch)
{
    command_table_install(CMD_ARGS, wrong_result_handler);
    EXPECT_EQ(run("sta(1, 1, ab)"), -9999);
    EXPECT_EQ(last_line_error, -15);
    // This handler succeeds without setting a result, which is a different error (-16) from a
    // result of the wrong kind (-15).
    command_table_install(CMD_ARGS, clear_error_handler);
    EXPECT_EQ(run("sta(1, 1, ab)"), -9999);
    EXPECT_EQ(last_line_error, -16);
}

TEST_F(Dispatch, ConvertValuesFromDialogs)
{
    value_record out, in;
    char text[ARGUMENT_TEXT_SIZE];
    in.kind = 1;
    in.int_value = 4;
    // Arguments are counted from 0 here, so 1 is the size. The reports shown to the user count
    // from 1.
    ASSERT_EQ(convert_call_argument(CMD_ARGS, 1, in, out, text), 0);  // int into a double argument
    EXPECT_EQ(out.kind, 2);
    EXPECT_DOUBLE_EQ(out.real_value, 4.0);
    EXPECT_EQ(out.given, 1);

    in.int_value = 40;
    // A marker to detect a write: 40 is above the bound of 10, and the output must stay as it was.
    out.real_value = -1;
    EXPECT_EQ(convert_call_argument(CMD_ARGS, 0, in, out, text), -9998);
    EXPECT_DOUBLE_EQ(out.real_value, -1);  // unchanged on error
    in.kind = 2;
    in.real_value = 1.5;
    EXPECT_EQ(convert_call_argument(CMD_ARGS, 0, in, out, text), -38);

    static char typed[] = "Inches";
    in.kind = 3;
    in.pointer = typed;
    ASSERT_EQ(convert_call_argument(CMD_UNITS, 0, in, out, text),
              0);  // a text goes through the list
    EXPECT_STREQ(static_cast<const char*>(out.pointer), "in");
    // The converted text lies in the caller's buffer and out just points to it, so the buffer must
    // live as long as out is used.
    EXPECT_EQ(out.pointer, static_cast<void*>(text));
    static char unknown[] = "feet";
    in.pointer = unknown;
    EXPECT_EQ(convert_call_argument(CMD_UNITS, 0, in, out, text), -21);
}

window_command_record window_record;
bool window_exists = true;
int select_result = 0;
std::string window_title = "(unset)";
int dialogs_opened = 0;
// Stands in for the window lookup. Window 1 is found even when window_exists is false, so a test
// that wants no window at all has to install another function.
window_command_record* window_of(int window)
{
    return window_exists || window == 1 ? &window_record : nullptr;
}
int select_window(int) { return select_result; }
void title_window(int, const char* text) { window_title = text; }
void open_function_dialog(int) { ++dialogs_opened; }

TEST_F(Dispatch, WindowCommandRecords)
{
    dispatch_service.graphic_window_record = window_of;
    dispatch_service.select_output_window = select_window;
    dispatch_service.graphic_window_title = title_window;
    dispatch_service.window_function_dialog = open_function_dialog;
    window_command_clear(window_record);
    window_record.locked = 0;
    window_exists = true;
    select_result = 0;

    // An empty record cannot be run again and gives -219, a code apart from that of a locked
    // window (-220).
    EXPECT_EQ(window_command_rerun(), -219);  // nothing stored
    const int values[] = {9};
    // One int is given for a command with three arguments. The record is filled up to three, with
    // the defaults of the symbols for the other two.
    window_command_set(0, CMD_ARGS, 1, values);
    EXPECT_EQ(window_record.command_arg_count, 3);
    EXPECT_EQ(window_command_rerun(), 0);
    EXPECT_EQ(seen_count, 9);          // the given int
    EXPECT_DOUBLE_EQ(seen_size, 2.5);  // the symbol's default
    EXPECT_EQ(seen_label, "");         // no default: empty text
    EXPECT_TRUE(prompts.empty());      // defaults are taken without asking

    window_record.locked = 1;
    EXPECT_EQ(window_command_rerun(), -220);
    window_record.locked = 0;
    // If the window cannot be selected, its code is returned unchanged.
    select_result = -7;
    EXPECT_EQ(window_command_rerun(), -7);
    select_result = 0;

    // The stored command text and values given by the caller.
    static char label[] = "from caller";
    value_record size, text;
    size.kind = 2;
    size.given = 1;
    size.real_value = 0.75;
    text.kind = 3;
    text.given = 1;
    text.pointer = label;
    text.count = sizeof label;
    value_record unset;  // not given: the default stays
    value_record* given[] = {&unset, &size, &text};
    // Only records marked as given replace a default. The count is therefore the default 3, while
    // the size and the label come from the caller. The text is stored for the title and is not
    // parsed for values.
    gfx_window_command_set("sta 3, 0.75", CMD_ARGS, 3, given);
    label[0] = 'X';  // the record keeps its own copy
    EXPECT_EQ(window_title, "sta 3, 0.75");
    EXPECT_EQ(window_command_rerun(), 0);
    EXPECT_EQ(seen_count, 3);
    EXPECT_DOUBLE_EQ(seen_size, 0.75);
    EXPECT_EQ(seen_label, "from caller");

    // A compiled function without arguments: re-running does nothing.
    window_command_clear(window_record);
    // 0x2000 is the number of the first compiled function.
    window_record.command_number = 0x2000;
    EXPECT_EQ(window_command_rerun(), 0);
    EXPECT_EQ(dialogs_opened, 0);

    window_exists = false;
    // window_of would still find window 1, so a lookup that finds nothing takes its place. Having
    // no window to run in is not an error.
    dispatch_service.graphic_window_record = [](int) -> window_command_record* { return nullptr; };
    EXPECT_EQ(window_command_rerun(), 0);  // no graphic window
    EXPECT_EQ(gfx_window_open(0), 0);
    // dispatch_reset keeps the hooks, so without these lines later tests would still call into
    // this one's functions.
    dispatch_service.graphic_window_record = nullptr;
    dispatch_service.select_output_window = nullptr;
    dispatch_service.graphic_window_title = nullptr;
    dispatch_service.window_function_dialog = nullptr;
}

// The names begin with a marker in braces that the user does not see: the default shown for the
// first one is "Red". The values are what the command receives.
std::vector<const char*> filled_names = {"{r}Red", "{g}Green"}, filled_values = {"1", "2"};
int fill_calls = 0;
int fill_handler()
{
    ++fill_calls;
    // The provider runs inside the binding of another command's argument, and this flag marks that
    // time.
    EXPECT_EQ(provider_running, 1);
    list_item_names = filled_names;
    list_item_values = filled_values;
    // The count is set along with the names and values, since filling the two lists is not all a
    // provider has to do.
    current_list_count = 2;
    return 0;
}
std::string picked;
int pick_handler()
{
    picked = static_cast<const char*>(dispatcher.arg_list[0]->pointer);
    return 0;
}

TEST_F(Dispatch, ProviderCommandFillsTheList)
{
    command_table_install(384, pick_handler);
    command_table_install(385, fill_handler);
    const int symbol = command_arg_symbol(384, 0);
    // A symbol filled by a provider command has kind 2, and one without choices has kind 0.
    EXPECT_EQ(symbol_kind(symbol), 2);
    EXPECT_EQ(symbol_kind(command_arg_symbol(CMD_ARGS, 0)), 0);
    fill_calls = 0;
    EXPECT_EQ(run("shell_test_pick green"), 0);
    EXPECT_EQ(picked, "2");
    EXPECT_EQ(fill_calls, 1);
    answers = {"R"};
    EXPECT_EQ(run("shell_test_pick"), 0);
    EXPECT_EQ(picked, "1");
    // Without a default of its own, this symbol offers the first item of the filled list. The
    // plain list of shell_test_units shows "(none)" in that case.
    EXPECT_EQ(shown_defaults.back(), "Red");

    // A provider that leaves the list empty for a must-match symbol: -43.
    command_table_install(385, [] { return 0; });
    EXPECT_EQ(run("shell_test_pick red"), -9999);
    EXPECT_EQ(last_line_error, -43);
    command_table_install(384, nullptr);
    command_table_install(385, nullptr);
}

TEST_F(Dispatch, RememberedListDefault)
{
    const int symbol = command_arg_symbol(CMD_UNITS, 0);
    // The definitions are loaded once for the suite, so the changed symbol is put back at the end;
    // otherwise ListChoices could see a default where it expects none.
    const symbol_record saved = rt_defs.symbols[static_cast<size_t>(symbol)];
    static char inches[] = "in";
    value_record v;
    v.pointer = inches;
    // Just the pointer is set beforehand; the call fills in kind 3 and the count 3, which is "in"
    // with its NUL.
    argument_set_default(symbol, v);
    EXPECT_EQ(v.kind, 3);
    EXPECT_EQ(v.count, 3);
    // The default is remembered as the number of a list item, not as a text.
    EXPECT_EQ(rt_defs.symbols[static_cast<size_t>(symbol)].default_ref, VREF_LIST_ITEM + 1);
    EXPECT_EQ(rt_defs.symbols[static_cast<size_t>(symbol)].default_mode, 6);
    answers = {"Inches"};  // the remembered default is shown and kept
    EXPECT_EQ(run("shell_test_units"), 0);
    EXPECT_EQ(shown_defaults.back(), "Inches");
    EXPECT_EQ(seen_unit, "in");
    rt_defs.symbols[static_cast<size_t>(symbol)] = saved;
}

TEST_F(Dispatch, StringPreferenceAnswers)
{
    // An answer counts as a string preference only if the closing parenthesis ends it; anything
    // after it makes the whole answer ordinary text.
    answers = {"str_pref(ab) x"};  // ')' not last: plain text
    EXPECT_EQ(run("sta(1, 1, ?)"), 0);
    EXPECT_EQ(seen_label, "str_pref(ab) x");
    // The word is recognised in capitals and with a space before the parenthesis. The unknown name
    // is reported, and the next prompt finds the queue empty and cancels.
    answers = {"STR_PREF (nothing_here)"};  // reported, asked again, then cancelled
    EXPECT_EQ(run("sta(1, 1, ?)"), -9999);
    ASSERT_FALSE(reports.empty());
    EXPECT_NE(reports.back().text.find("Unknown string preference nothing_here."),
              std::string::npos);
}

TEST_F(Dispatch, DebugPromptRunsAnswersUntilEmpty)
{
    answers = {"sta(4, 1, ab)", "no_such_command", ""};
    // With Debug off the command returns before it prompts, so all three answers are still there
    // for the second call.
    EXPECT_EQ(command_table_call(30), 0);  // Debug off: nothing asked
    EXPECT_TRUE(prompts.empty());
    debug_mode = 1;
    EXPECT_EQ(command_table_call(30), 0);
    debug_mode = 0;
    // One prompt for the valid command, one for the unknown name and one for the empty answer that
    // ends the loop.
    EXPECT_EQ(prompts.size(), 3u);
    EXPECT_EQ(prompts[0], "Debug:");
    EXPECT_EQ(seen_count, 4);
    // The first answer's value is shown; the failing answer is reported and the prompt repeats.
    ASSERT_EQ(reports.size(), 2u);
    // 8 is twice the count of 4, the value returned by args_handler.
    EXPECT_NE(reports[0].text.find("8"), std::string::npos);
}

TEST_F(Dispatch, CallContextStack)
{
    EXPECT_EQ(push_call_context('L'), 0);
    // Pushing the letter that is already on top adds no second entry, so the depth stays 1.
    // Entries are stored as an underscore and the small letter.
    EXPECT_EQ(push_call_context('L'), 0);
    EXPECT_EQ(call_context_depth(), 1);
    EXPECT_STREQ(call_context_entry(1), "_l");
    for (char c : {'a', 'b', 'c', 'd'}) EXPECT_EQ(push_call_context(c), 0);
    // L and a to d fill the five places. A sixth letter is refused with -45 and the stack stays as
    // it was.
    EXPECT_EQ(push_call_context('e'), -45);
    EXPECT_EQ(call_context_depth(), 5);
    pop_call_context();
    // Entries are numbered from 1, so the depth is also the number of the top entry. Removing d
    // brings c to the top.
    EXPECT_STREQ(call_context_entry(call_context_depth()), "_c");
    // A number beyond the depth gives an empty string, not a null pointer.
    EXPECT_STREQ(call_context_entry(9), "");
}

TEST_F(Dispatch, ExpressionsOfAnswers)
{
    struct eval_case {
        const char* text;
        int kind;
        double value;
    } cases[] = {
        {"2+3", 1, 5},     {"7/2", 2, 3.5}, {"7/2.0", 2, 3.5},    {"-(1+2)*4", 1, -12},
        {"1.5e2", 2, 150}, {" 3 ", 1, 3},   {"2*(3+4)-1", 1, 13},
    };
    for (const eval_case& c : cases) {
        value_temp v;
        ASSERT_EQ(qdl_evaluate_text(c.text, v), 0) << c.text;
        EXPECT_EQ(v.kind, c.kind) << c.text;
        EXPECT_DOUBLE_EQ(v.kind == 2 ? v.real_value : v.int_value, c.value) << c.text;
    }
    value_temp v;
    // Text that ends too early gives -76 here, whereas a command line cut short gives -75.
    EXPECT_EQ(qdl_evaluate_text("2+", v), -76);
    EXPECT_EQ(qdl_evaluate_text("(1", v), -76);
    EXPECT_EQ(qdl_evaluate_text("abc", v), -13);
    EXPECT_EQ(qdl_evaluate_text("1/0", v), -36);
}

// The dispatcher's state is one record: the public names are its fields, and a reset clears
// every one of them, the context stack included, while the hooks stay.
TEST(DispatchState, ResetClearsTheWholeRecordAndKeepsTheHooks)
{
    EXPECT_EQ(&dispatcher.current_command, &dispatcher.current_command);
    EXPECT_EQ(&dispatch_service.exit, &dispatch_service.exit);
    static int (*const exit_hook)() = [] { return 0; };
    dispatch_service.exit = exit_hook;
    // Each field gets a value different from its reset value, so one that the reset forgets shows
    // up below.
    dispatcher.current_command = 17;
    dispatcher.arg_count = 3;
    dispatcher.prompt_state = 1;
    dispatcher.dialog_request = 1;
    dispatcher.handler_depth = 2;
    dispatcher.command_string_quiet = 4;
    std::snprintf(dispatcher.error_handler, sizeof dispatcher.error_handler, "%s", "print(1)");
    set_result_int(5);
    ASSERT_EQ(push_call_context('a'), 0);
    ASSERT_EQ(call_context_depth(), 1);
    dispatch_reset();
    // The idle value is -1 because 0 is a valid command number.
    EXPECT_EQ(dispatcher.current_command, -1);
    EXPECT_EQ(dispatcher.arg_count, 0);
    EXPECT_EQ(dispatcher.prompt_state, 0);
    EXPECT_EQ(dispatcher.dialog_request, 0);
    EXPECT_EQ(dispatcher.handler_depth, 0);
    EXPECT_EQ(dispatcher.command_string_quiet, 0);
    EXPECT_EQ(dispatcher.error_handler[0], '\0');
    EXPECT_EQ(dispatcher.result_value.kind, 0);
    EXPECT_EQ(call_context_depth(), 0);
    // The old entry "_a" must be gone as well; a reset that merely lowered the depth might leave
    // it readable.
    EXPECT_STREQ(call_context_entry(1), "");
    EXPECT_EQ(dispatch_service.exit, exit_hook);
    // As the reset keeps hooks, this one has to be removed by hand.
    dispatch_service.exit = nullptr;
}

}  // namespace
