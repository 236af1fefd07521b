// Message formatting and reporting: the bounded, argument-checked formatter, the detail
// text of reports, the location line of pending errors, boxes and questions.
#include "platform/message_box.h"
#include "runtime/definitions.h"
#include "runtime/messages.h"
#include "runtime/startup.h"
#include "runtime/text_output.h"
#include "tests/support/headless_start.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Checks message formatting and reporting by putting recorders where messages normally end up:
// reports, boxes, splash closes, prompt lines and trace lines land in namespace-level variables
// that the assertions read back. The formatter tests call format_message_text directly and the
// box-default tests are plain calls too. The Messages fixture starts the runtime once for its
// suite, then before each test empties the main recordings and installs the capturing sink and the
// scripted box. A test sets global error state, calls a reporting function and compares the
// recorded text. Because that state is global, a test that changes further hooks or switches puts
// them back itself.
struct report {
    int msg_class;
    std::string text;
};
std::vector<report> reports;
// Copies the text, so a recorded report stays as it was when the message buffer is written again.
// The text must not be null.
void capture(int msg_class, const char* text) { reports.push_back({msg_class, text}); }

struct box {
    std::string caption, text;
    int style;
};
std::vector<box> boxes;
// The reply scripted_box gives to each box. SetUp sets it back to OK, so a test that needs a
// cancel sets it just before asking.
int box_answer = PLAT_IDOK;
int scripted_box(const char* caption, const char* text, int style, void*)
{
    boxes.push_back({caption, text, style});
    return box_answer;
}
int splash_closes = 0;
void count_splash_close() { ++splash_closes; }

// size counts the terminator: 16 leaves 15 characters, 8 leaves 7. The result is read up to the
// first zero byte, so it relies on the formatter terminating its output.
std::string format(const char* f, std::initializer_list<message_arg> args, size_t size = 256)
{
    std::vector<char> out(size);
    std::vector<message_arg> a(args);
    format_message_text(out.data(), size, f, a);
    return out.data();
}

TEST(MessageFormat, ConversionsTakeOnlyFittingArguments)
{
    struct format_case {
        const char* format;
        std::vector<message_arg> args;
        const char* expected;
    };
    // A conversion without a fitting argument is expected back as written, and so are %n, %p and a
    // * width even with two arguments at hand. %5.2f rounds 3.14159 to 3.14 and pads it to five
    // characters, hence the leading space.
    const format_case cases[] = {
        {"%d items in %s", {message_arg(3), message_arg("lens.len")}, "3 items in lens.len"},
        {"%5.2f|%-4d|%03d",
         {message_arg(3.14159), message_arg(7), message_arg(5)},
         " 3.14|7   |005"},
        {"%g", {message_arg(2)}, "2"},                      // an int widened for a real conversion
        {"%d", {message_arg("text")}, "%d"},                // a text never feeds a number
        {"%s", {message_arg(12)}, "%s"},                    // nor a number a text
        {"%s and %s", {message_arg("one")}, "one and %s"},  // a missing argument
        {"100%% sure", {}, "100% sure"},
        {"%n%p%*d", {message_arg(1), message_arg(2)}, "%n%p%*d"},
        {"%ld %x %c", {message_arg(40000L), message_arg(255), message_arg('A')}, "40000 ff A"},
        {"%.3s", {message_arg("abcdef")}, "abc"},
        {"end %", {}, "end %"},
    };
    for (const format_case& c : cases) {
        char out[256];
        format_message_text(out, sizeof out, c.format, c.args);
        EXPECT_STREQ(out, c.expected) << c.format;
    }
}

TEST(MessageFormat, OutputIsBounded)
{
    std::string long_text(1000, 'x');
    // The 15 usable characters go to the opening bracket and 14 of the 1000 x; the closing bracket
    // is lost.
    EXPECT_EQ(format("<%s>", {message_arg(long_text)}, 16), "<xxxxxxxxxxxxxx");
    EXPECT_EQ(format("%999999d", {message_arg(1)}, 8).size(), 7u);  // width digits are capped
    // Starts as a question mark so that the written terminator shows. The result 0 for a
    // three-letter text counts what was stored, not what was wanted as snprintf would.
    char tiny[1] = {'?'};
    EXPECT_EQ(format_message_text(tiny, 1, "abc", {}), 0u);
    EXPECT_EQ(tiny[0], '\0');
}

class Messages : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static std::string data =
            (std::filesystem::temp_directory_path() / "vk_messages_test_data").string();
        ASSERT_EQ(headless_start({.data = data, .root = VK_TEST_ROOT_DIR}), 0);
    }
    void SetUp() override
    {
        reports.clear();
        boxes.clear();
        box_answer = PLAT_IDOK;
        splash_closes = 0;
        report_error_sink = capture;
        runtime_ready = 1;
        error_detail = nullptr;
        // Clears the pending code, source name and line together, so no location prefix leaks in
        // from an earlier test.
        error_location = error_location_state{};
        plat_set_message_box_policy(scripted_box, nullptr);
        message_output_service.splash_close = count_splash_close;
    }
    // Runs even after a failed ASSERT, which only leaves the test body, so the hooks set in SetUp
    // are taken out in either case.
    void TearDown() override
    {
        plat_set_message_box_policy(nullptr, nullptr);
        message_output_service.splash_close = nullptr;
        report_error_sink = message_show_default;
        runtime_ready = 0;
    }
};

TEST_F(Messages, DetailIsCutAfterThirtyTwoCharacters)
{
    const std::string exact(32, 'a');
    error_detail = exact.c_str();
    report_error(-21);
    // 33 characters, one over the limit: the first 17 are kept and three dots added, 20 in all.
    // The change from b to c lies exactly at the cut, so an error by one character would show.
    const std::string longer = std::string(17, 'b') + std::string(16, 'c');
    error_detail = longer.c_str();
    report_error(-21);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].text, exact + " is not one of the choices.");
    EXPECT_EQ(reports[0].msg_class, 2);
    EXPECT_EQ(reports[1].text, std::string(17, 'b') + "... is not one of the choices.");
    EXPECT_EQ(error_detail, nullptr);
}

TEST_F(Messages, DetailWithConversionsStaysText)
{
    const char* hostile = "%s%n%d%x";
    // The detail is inserted as text and not expanded again; a second pass would look for
    // arguments that nobody gave.
    error_detail = hostile;
    report_error(-13);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].text, "Unknown name %s%n%d%x.");
}

TEST_F(Messages, OverLongFormattedMessageFitsTheBuffer)
{
    // Leaves no zero byte in the buffer, so the length checked below is right only if the
    // formatter itself ends the text in the last byte.
    std::memset(message_buffer, 'z', sizeof message_buffer);
    const std::string name(1000, 'n');
    format_message(-116, name);
    EXPECT_EQ(std::strlen(message_buffer), sizeof message_buffer - 1);
    EXPECT_EQ(std::string(message_buffer, 26), "Unknown string preference ");
    // Reports the text format_message left in message_buffer, so the two calls belong together in
    // this order.
    report_error(-9998);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].msg_class, 2);
    EXPECT_EQ(reports[0].text.size(), sizeof message_buffer - 1);
}

TEST_F(Messages, CancelShowsNothingAndKeepsTheDetail)
{
    const char* detail = "kept";
    error_detail = detail;
    report_error(-9999);
    EXPECT_TRUE(reports.empty());
    // Compares the pointers, not the letters: a cancel leaves error_detail set, while the -21
    // reports above reset it to null.
    EXPECT_EQ(error_detail, detail);
}

TEST_F(Messages, PendingErrorCarriesItsLocation)
{
    error_location.pending_code = -53;
    report_pending_error();
    error_location.pending_code = -53;
    error_location.compiling_source = 1;
    error_location.source_line = 12;
    error_location.source_name = "optics.qdl";
    report_pending_error();
    error_location.source_line = 0;
    error_location.pending_code = -53;
    report_pending_error();
    // A fresh state ends the compiling case, so that failing_string supplies the prefix.
    error_location = error_location_state{};
    error_location.failing_string = "startup";
    error_location.pending_code = -53;
    report_pending_error();
    // A pending cancel adds no report, which is why four are expected after five calls.
    error_location.pending_code = -9999;
    report_pending_error();
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[0].text, "Error: \nThis argument cannot be omitted.");
    EXPECT_EQ(reports[1].text, "Error in line 12 of optics.qdl:\nThis argument cannot be omitted.");
    EXPECT_EQ(reports[2].text, "Error in the source file:\nThis argument cannot be omitted.");
    EXPECT_EQ(reports[3].text, "Error in *startup: \nThis argument cannot be omitted.");
    report_error(-53);  // the prefix is dropped after the report
    EXPECT_EQ(reports.back().text, "This argument cannot be omitted.");
}

TEST_F(Messages, BoxesBeforeTheMainWindow)
{
    report_error_sink = message_show_default;
    // With the default sink and the runtime not ready, the message has to come out as a box, which
    // scripted_box answers.
    runtime_ready = 0;
    show_error(-30, 20);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, program_title);
    EXPECT_EQ(boxes[0].text, "The text must not be longer than 20 characters.");
    EXPECT_TRUE(boxes[0].style & PLAT_MB_TASKMODAL);
    EXPECT_EQ(splash_closes, 1);
    show_info("started %d", 2);
    EXPECT_EQ(boxes.back().text, "started 2");
}

TEST_F(Messages, QuestionsAnswerThroughTheBox)
{
    EXPECT_EQ(ask_question(0), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Do you want to continue?");
    // The style holds other flags as well, so the button bits are masked out before comparing.
    EXPECT_EQ(boxes[0].style & PLAT_MB_BUTTONS, PLAT_MB_OKCANCEL);
    box_answer = PLAT_IDCANCEL;
    // Cancel comes back as -9999, the code report_error passes over silently; OK came back as 0.
    EXPECT_EQ(ask_question(-13, "x"), -9999);
    EXPECT_EQ(boxes.back().text, "Unknown name x.");
    EXPECT_EQ(question_active, 0);
}

TEST_F(Messages, ValuePrinter)
{
    value_record v;
    // kind selects the field that is printed: 2 takes real_value, 1 takes int_value.
    v.kind = 2;
    v.real_value = 1.5;
    value_printer(v);
    v.kind = 1;
    v.int_value = -4;
    value_printer(v);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].text, "Value: 1.5");
    EXPECT_EQ(reports[1].text, "Value: -4");
}

std::vector<std::string> prompt_texts, echoed;
void record_prompt(const char* text) { prompt_texts.push_back(text); }
void record_echo(const char* text, int) { echoed.push_back(text); }

TEST_F(Messages, StatusMessagesGoToThePromptLine)
{
    message_line_service.prompt_text_set = record_prompt;
    message_line_service.echo_lines = record_echo;
    prompt_texts.clear();
    echoed.clear();
    output_prefs.output_echo = 1;
    status_message(0);
    status_message(-30, 12);
    // With echo off the third message still reaches the prompt, so three prompts stand against one
    // echo.
    output_prefs.output_echo = 0;
    status_message(-30, 13);
    // Hooks are put back before the first ASSERT, since a failing one would leave the body and
    // skip this.
    message_line_service.prompt_text_set = nullptr;
    message_line_service.echo_lines = nullptr;
    ASSERT_EQ(prompt_texts.size(), 3u);
    EXPECT_EQ(prompt_texts[0], "Enter a command");
    EXPECT_EQ(prompt_texts[2], "The text must not be longer than 13 characters.");
    ASSERT_EQ(echoed.size(), 1u);  // the default prompt is never echoed
    EXPECT_EQ(echoed[0], "The text must not be longer than 12 characters.");
}

std::vector<std::string> trace_lines;
void record_trace_line(int, int, const char* text, const unsigned char*)
{
    trace_lines.push_back(text);
}
// Stands in for the call stack: entries 0 and 1 give slots 390 and 389, then -1 ends the walk.
int trace_entry(int i)
{
    static const int stack[] = {390, 389};
    return i < 2 ? stack[i] : -1;
}

TEST_F(Messages, CallTraceInDebugMode)
{
    // Only the line callback is filled in. The sink is a local, so it is detached before the test
    // returns.
    const output_sink sink = {record_trace_line, nullptr, nullptr, nullptr,
                              nullptr,           nullptr, nullptr, nullptr};
    output_set_sink(&sink);
    message_output_service.call_stack_entry = trace_entry;
    trace_lines.clear();
    print_call_trace(2);  // Debug off: nothing
    debug_mode = 1;
    error_location.pending_code = -53;
    // The trace comes from the report itself: a heading, then one indented name for each stack
    // entry, three lines. The earlier call with debug off would have raised that count.
    report_pending_error();
    debug_mode = 0;
    message_output_service.call_stack_entry = nullptr;
    output_set_sink(nullptr);
    ASSERT_EQ(trace_lines.size(), 3u);
    EXPECT_EQ(trace_lines[0], "Called from:");
    EXPECT_EQ(trace_lines[1], "   shell_test_args");
    EXPECT_EQ(trace_lines[2], "   shell_test_clear_error");
}

TEST(MessageBox, DefaultAnswers)
{
    EXPECT_EQ(plat_message_box_default_answer(PLAT_MB_OK), PLAT_IDOK);
    EXPECT_EQ(plat_message_box_default_answer(PLAT_MB_YESNO), PLAT_IDYES);
    // Without an UNATTENDED flag the answer follows the default button: the second of Yes, No,
    // Cancel is No, and the second of OK, Cancel is Cancel.
    EXPECT_EQ(plat_message_box_default_answer(PLAT_MB_YESNOCANCEL | PLAT_MB_DEFBUTTON2), PLAT_IDNO);
    EXPECT_EQ(plat_message_box_default_answer(PLAT_MB_OKCANCEL | PLAT_MB_DEFBUTTON2),
              PLAT_IDCANCEL);
    // a save question: Enter gives its default yes, nobody answering gives no
    const int save = PLAT_MB_YESNOCANCEL | PLAT_MB_UNATTENDED2;
    EXPECT_EQ(plat_message_box_default_button(save), PLAT_IDYES);
    EXPECT_EQ(plat_message_box_default_answer(save), PLAT_IDNO);
    EXPECT_EQ(plat_message_box_default_answer(PLAT_MB_YESNOCANCEL | PLAT_MB_UNATTENDED3),
              PLAT_IDCANCEL);
    EXPECT_EQ(plat_message_box_default_button(PLAT_MB_YESNO | PLAT_MB_DEFBUTTON2), PLAT_IDNO);
    // a box without a third button takes no third one
    EXPECT_EQ(plat_message_box_default_answer(PLAT_MB_YESNO | PLAT_MB_UNATTENDED3), PLAT_IDYES);
}

}  // namespace
