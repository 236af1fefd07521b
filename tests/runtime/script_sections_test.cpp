// Script sections: finding a section in the script files of the data and root folders,
// its parameters, and running a section again from the compiled-string cache.
#include "qdl_test_tables.h"

#include "runtime/arguments.h"
#include "runtime/dispatch.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/qdl_command_line.h"
#include "runtime/script_sections.h"
#include "messages/qdl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int SLOT_COUNT = 300, SLOT_CAPTURE = 301;
int count_calls = 0;
script_parameters captured;
std::vector<std::string> reports;

int count_handler()
{
    ++count_calls;
    return 0;
}
int capture_handler()
{
    captured = script_args;
    return 0;
}

class ScriptSections : public ::testing::Test {
protected:
    static table_sandbox* box;
    static void SetUpTestSuite()
    {
        box = new table_sandbox;
        qdl_test_tables t;
        t.add_command(2, {"_"}, -1, 0);
        t.add_command(3988, {"script"}, 31, 0, {0});
        t.add_command(300, {"t_count"}, SLOT_COUNT, 0);
        t.add_command(301, {"t_capture"}, SLOT_CAPTURE, 0);
        t.add_variable("x", 1);
        t.install(*box);
        box->write("data/scp/default.scp",
                   "*ALPHA\n  t_count;\n   x = x + 1\n\n"
                   "*twice\nscript(\"alpha\"); script(\"alpha\"); script(\"alpha\")\n\n"
                   "*params\nt_capture\n\n"
                   "*empty\n\n"
                   "*late\nx = 100\n\nx = 5\n"
                   "*hidden\nx = 200\n\n"
                   "* spaced\nx = 1\n\n"
                   "*alpha2 extra\nx = 2\n");
        box->write("data/scp/broken.scp", "\n\n*bad\nx = 1;\nx = ;\n");
        // sections that call themselves: without an end, and bounded at 10 and at 25 calls
        box->write("data/scp/rec.scp",
                   "*self\nx = x + 1; script(\"self\")\n\n"
                   "*ten\nx = x + 1; if (x < 10) script(\"ten\")\n\n"
                   "*deep\nx = x + 1; if (x < 25) script(\"deep\")\n");
        // two sections whose names differ only after their 24th character
        box->write("data/scp/long_names.scp",
                   "*abcdefghijklmnopqrstuvwx_one\nx = x + 1\n\n"
                   "*abcdefghijklmnopqrstuvwx_two\nx = x + 10\n\n"
                   "*both\nscript(\"abcdefghijklmnopqrstuvwx_one\");"
                   " script(\"abcdefghijklmnopqrstuvwx_two\")\n");
        box->write("data/scp/other.scp", "*alpha\nx = 50\n\n*outer\nscript(\"alpha\")\n");
        box->write("root/public/scp/rooted.scp", "*alpha\nx = 70\n");
        box->write("root/public/scp/default.scp", "*fromroot\nx = 80\n");
        std::string long_body = "*long\n";
        for (int k = 0; k < 1200; ++k) long_body += "x = 1;\n";
        box->write("data/scp/long.scp", long_body);
        // a line of 300 characters is read as two: the header on its second part is no
        // header because the first part is not blank
        box->write("data/scp/split.scp", std::string(255, 'y') + "*cut\nx = 9\n");
    }
    static void TearDownTestSuite()
    {
        delete box;
        box = nullptr;
    }
    void SetUp() override
    {
        dispatch_reset();
        arguments_reset();
        runtime_ready = 1;
        count_calls = 0;
        captured = script_parameters{};
        reports.clear();
        report_error_sink = [](int, const char* text) { reports.emplace_back(text); };
        command_table_install(SLOT_COUNT, count_handler);
        command_table_install(SLOT_CAPTURE, capture_handler);
        script_sections_install();
    }
    static int x_after(const std::string& line)
    {
        string_result = value_temp{};
        EXPECT_EQ(execute_command_string(("x = 0; " + line + "; x").c_str(), 0), 0)
            << line << ": " << (reports.empty() ? "" : reports.back());
        return string_result.int_value;
    }
    static int error_of(const std::string& line)
    {
        reports.clear();
        EXPECT_EQ(execute_command_string(line.c_str(), 0), -9999) << line;
        return last_line_error;
    }
};
table_sandbox* ScriptSections::box = nullptr;

TEST_F(ScriptSections, SectionsAreFoundByName)
{
    const struct {
        const char* call;
        int x;
    } cases[] = {
        {"script(\"alpha\")", 1},          // ALPHA found as alpha, in default
        {"script(\"late\")", 100},         // its body ends at the blank line
        {"script(\"alpha:other\")", 50},   // only the file named
        {"script(\"alpha:rooted\")", 70},  // the root folder after the data folder
        {"script(\"fromroot\")", 80},      // default of the root when the data's lacks it
        {"script(\"empty\")", 0},          // an empty body runs nothing
    };
    for (const auto& c : cases) EXPECT_EQ(x_after(c.call), c.x) << c.call;
}

TEST_F(ScriptSections, HeadersThatAreNoHeaders)
{
    // after a non-blank line, with a blank inside, with more after the name, or on the second
    // part of a long line
    for (const char* call : {"script(\"hidden\")", "script(\"spaced\")", "script(\"alpha2\")",
                             "script(\"cut:split\")"})
        EXPECT_EQ(error_of(call), -9998) << call;
    EXPECT_NE(reports.back().find("cut:split"), std::string::npos);
}

TEST_F(ScriptSections, ASectionRunTwiceInAScriptIsCompiledOnce)
{
    EXPECT_EQ(x_after("script(\"twice\")"), 3);
    EXPECT_EQ(count_calls, 3);
    // the outer section and alpha: alpha's second and third calls ran its cached code
    EXPECT_EQ(string_cache_count(), 2);
    EXPECT_EQ(script_nesting(), 0);
    // a new outermost script starts from an empty cache
    EXPECT_EQ(x_after("script(\"alpha\")"), 1);
    EXPECT_EQ(string_cache_count(), 1);
}

// A section that runs itself again runs its cached code at a new nesting level each time:
// the level is counted there too, and the call past the limit is refused (the typed line
// and 18 sections; 19 nested strings at most) while the program goes on.
TEST_F(ScriptSections, ASectionThatCallsItselfStopsAtTheNestingLimit)
{
    for (const char* call : {"script(\"self:rec\")", "script(\"deep:rec\")"}) {
        SCOPED_TRACE(call);
        EXPECT_EQ(execute_command_string((std::string("x = 0; ") + call).c_str(), 0), -9999);
        EXPECT_EQ(last_line_error, msg_calls_nested_too_deeply);
        ASSERT_FALSE(reports.empty());
        EXPECT_NE(reports.back().find("Calls are nested too deeply"), std::string::npos)
            << reports.back();
        string_result = value_temp{};
        ASSERT_EQ(execute_command_string("x", 0), 0);
        EXPECT_EQ(string_result.int_value, MAX_NEST_LEVELS - 2);
        EXPECT_EQ(script_nesting(), 0);
        EXPECT_EQ(nest_level, 1);
    }
    // a recursion within the limit runs to its end, and the run time is whole after the
    // refused ones
    EXPECT_EQ(x_after("script(\"ten:rec\")"), 10);
    EXPECT_EQ(x_after("script(\"alpha\")"), 1);
}

// The section that failed is named in the report of its own error only: a later line's
// error is reported at its own place.
TEST_F(ScriptSections, AFailedSectionIsNotNamedInALaterLinesError)
{
    EXPECT_EQ(execute_command_string("x = 0; script(\"self:rec\")", 0), -9999);
    EXPECT_EQ(error_of("script(\"nowhere\")"), -9998);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().find("*self"), std::string::npos) << reports.back();
    EXPECT_NE(reports.back().find("script"), std::string::npos) << reports.back();
}

// Code compiled for one section is run again for that section only, whatever the length of
// the names.
TEST_F(ScriptSections, LongSectionNamesKeepTheirOwnCode)
{
    EXPECT_EQ(x_after("script(\"both:long_names\")"), 11);
}

TEST_F(ScriptSections, InsideAScriptItsOwnFileComesFirst)
{
    EXPECT_EQ(x_after("script(\"outer:other\")"), 50);
}

TEST_F(ScriptSections, ParametersInTheirOrder)
{
    ASSERT_EQ(execute_command_string("script(\"params\", 1.5, \"abc\", 2, \"de\")", 0), 0);
    EXPECT_DOUBLE_EQ(captured.numbers[0], 1.5);
    EXPECT_DOUBLE_EQ(captured.numbers[1], 2.0);
    EXPECT_DOUBLE_EQ(captured.numbers[2], 0.0);
    EXPECT_STREQ(captured.texts[0], "abc");
    EXPECT_STREQ(captured.texts[1], "de");
    EXPECT_STREQ(captured.texts[2], "");
    // cleared at the next call
    ASSERT_EQ(execute_command_string("script(\"params\", 7)", 0), 0);
    EXPECT_DOUBLE_EQ(captured.numbers[0], 7.0);
    EXPECT_DOUBLE_EQ(captured.numbers[1], 0.0);
    EXPECT_STREQ(captured.texts[0], "");
}

TEST_F(ScriptSections, FailuresAreReported)
{
    EXPECT_EQ(error_of("script(\"nowhere\")"), -9998);
    // a file of that name without the section, and default without it
    EXPECT_EQ(error_of("script(\"other\")"), -9998);
    EXPECT_EQ(error_of("script(\"long\")"), -9998);
    EXPECT_NE(reports.back().find("8191"), std::string::npos) << reports.back();
    EXPECT_EQ(error_of("script(\"alpha:../scp/other\")"), -9998);
    EXPECT_EQ(error_of("script(\"alpha:/etc/passwd\")"), -9998);
    EXPECT_NE(reports.back().find("/etc/passwd"), std::string::npos);
}

TEST_F(ScriptSections, ACompileErrorNamesTheLineOfTheScriptFile)
{
    EXPECT_EQ(error_of("script(\"bad:broken\")"), -9999);
    ASSERT_FALSE(reports.empty());
    EXPECT_NE(reports.back().find("line 5 of broken.scp"), std::string::npos) << reports.back();
}

TEST(ScriptSectionText, BodiesKeepLineEndsWithoutLeadingBlanks)
{
    const script_section_text s = find_script_section("x\n\n  *Sec  \n  a = 1\n\tb\n\nc\n", "sec");
    EXPECT_TRUE(s.found);
    EXPECT_EQ(s.header_line, 3);
    EXPECT_EQ(s.body, "a = 1\nb\n");
    EXPECT_FALSE(find_script_section("x\n*sec\na\n", "sec").found);
    EXPECT_TRUE(find_script_section("*sec\na", "SEC").found);
}

}  // namespace
