// The formatted-text commands: conversions checked against the texts the C conversions give,
// the rules for arguments that are missing or do not fit, and the string target's size.
#include "runtime/qdl_print.h"

#include "runtime/messages.h"
#include "tests/runtime/handler_call.h"
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The string that sprintf stores from the format and one argument (or none), and its result.
struct formatted {
    int code;
    int result;
    std::string text;
};

template <typename Add>
formatted sprintf_with(const std::string& format, Add add, size_t size = 256)
{
    std::vector<char> target, format_text;
    call_args a;
    a.text(target, "", size).text(format_text, format);
    add(a);
    dispatcher.result_value.int_value = 12345;
    const int code = a.run(143, print_text_command);
    return {code, dispatcher.result_value.int_value, std::string(target.data())};
}

}  // namespace

TEST(FormattedText, ConversionsAsTheCConversionsWriteThem)
{
    struct {
        const char* format;
        double real;
        int integer;
        int kind;  // 0 no argument, 1 int, 2 double
        const char* expected;
    } const cases[] = {
        {"%6.2f", 3.14159, 0, 2, "  3.14"},
        {"%e", 1500.0, 0, 2, "1.500000e+03"},
        {"%e", 1e150, 0, 2, "1.000000e+150"},
        {"%10.4g", 123456.789, 0, 2, " 1.235e+05"},
        {"%-6.1f|", 2.25, 0, 2, "2.2   |"},
        {"100%% done", 0, 0, 0, "100% done"},
        {"%d", 0, 0, 0, "%d"},        // nothing left: the conversion stands
        {"%5.1f", 0, 7, 1, "%5.1f"},  // an int for a double: the conversion text
        {"%d", 2.5, 0, 2, "%d"},      // a double for an int: the same
        {"%c", 0, 7, 1, "7"},         // not printable: its code in hexadecimal
        {"%c", 0, 65, 1, "A"},
        {"%04x", 0, 255, 1, "00ff"},
        {"%ld items", 0, 12, 1, "12 items"},  // the length letter is dropped
    };
    for (const auto& c : cases) {
        const formatted f = sprintf_with(c.format, [&](call_args& a) {
            if (c.kind == 1) a.integer(c.integer);
            if (c.kind == 2) a.real(c.real);
        });
        EXPECT_EQ(f.code, 0) << c.format;
        EXPECT_EQ(f.result, 0) << c.format;
        EXPECT_EQ(f.text, c.expected) << c.format;
    }
}

TEST(FormattedText, ErrorsAndTheStringSize)
{
    // An unknown conversion is reported through the message buffer; nothing is stored.
    const formatted unknown = sprintf_with("a %q", [](call_args& a) { a.integer(1); });
    EXPECT_EQ(unknown.code, -9998);
    EXPECT_EQ(unknown.text, "");

    // Ten characters need a string of eleven.
    const auto ten = [](call_args&) {};
    const formatted small = sprintf_with("0123456789", ten, 10);
    EXPECT_EQ(small.result, -17);
    EXPECT_EQ(small.text, "");
    const formatted fits = sprintf_with("0123456789", ten, 11);
    EXPECT_EQ(fits.result, 0);
    EXPECT_EQ(fits.text, "0123456789");

    // Without a format text: -89 as the result.
    std::vector<char> target;
    call_args no_format;
    no_format.text(target, "", 8).real(1.0);
    EXPECT_EQ(no_format.run(143, print_text_command), 0);
    EXPECT_EQ(dispatcher.result_value.int_value, -89);
    call_args print_none;
    print_none.real(1.0);
    EXPECT_EQ(print_none.run(92, print_text_command), -89);
}

class FormattedTyped : public ProgramRun {};

TEST_F(FormattedTyped, PrintfWritesOneLineAndMessagesGoToTheMessageWindow)
{
    ASSERT_EQ(run("printf(\"%6.2f|%d|%s\", 3.14159, 42, \"ok\")\nmessage(\"done %d\", 3)\n"
                  "printf(\"%q\", 1)\nprintf(\"[%s]\", -39)\n"),
              0);
    EXPECT_NE(err.find("unknown conversion %q"), std::string::npos) << err;
    EXPECT_NE(out.find("[Cancel]"), std::string::npos) << out;  // a message number as a text
    EXPECT_NE(out.find("  3.14|42|ok\n"), std::string::npos) << out;
    EXPECT_NE((out + err).find("done 3"), std::string::npos) << out << err;
}

TEST_F(FormattedTyped, FprintfWritesTheTextToAnOpenFile)
{
    ASSERT_EQ(run("n = fopen(\"" + (dir / "written.txt").string() +
                  "\", \"w\")\nm = fprintf(n, \"%d items at %5.2f\", 12, 2.5)\n"
                  "fclose(n)\nprint(m)\nprint(fprintf(7, \"x\"))\n"),
              0)
        << err;
    EXPECT_EQ(file_text(dir / "written.txt"), "12 items at  2.50");
    EXPECT_NE(out.find(" 17\n"), std::string::npos) << out;   // the bytes written
    EXPECT_NE(out.find("-162\n"), std::string::npos) << out;  // file 7 is not open
}
