// The command language end to end: typed lines and command strings compiled and run over
// small test tables, with values checked against hand-computed results.
#include "qdl_test_tables.h"

#include "runtime/arguments.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/qdl_command_line.h"
#include "runtime/qdl_compiler.h"
#include "runtime/qdl_math.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "tests/support/headless_start.h"
#include "messages/qdl.h"
#include "messages/shell.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Runs a command string the way every part of the system does.
int run(const std::string& text) { return execute_command_string(text.c_str(), 0); }

// What the test commands saw.
std::vector<value_record> seen_args;
std::vector<std::string> seen_texts;
int count_calls = 0;
std::string nested_text;
std::vector<std::string> reports;
std::vector<std::string> printed;

constexpr int SLOT_ARGS = 300, SLOT_COUNT = 301, SLOT_WRONG = 302, SLOT_NONE = 303, SLOT_REF = 304,
              SLOT_NEST = 305, SLOT_FAIL = 307, SLOT_CLEAR = 308, SLOT_CACHE = 309, SLOT_MATH = 320,
              SLOT_MATH_2 = 321;

int args_handler()
{
    seen_args.clear();
    seen_texts.clear();
    for (int i = 0; i < dispatcher.arg_count; ++i) {
        seen_args.push_back(*dispatcher.arg_list[i]);
        seen_texts.push_back(dispatcher.arg_list[i]->kind == 3 && dispatcher.arg_list[i]->count
                                 ? static_cast<const char*>(dispatcher.arg_list[i]->pointer)
                                 : "");
    }
    if (dispatcher.current_command == 312) set_result_int(dispatcher.arg_list[0]->int_value);
    return 0;
}
int count_handler()
{
    ++count_calls;
    set_result_int(0);
    return 0;
}
int wrong_handler()
{
    set_result_int(1);
    return 0;
}

int none_handler() { return 0; }
int ref_handler()
{
    dispatcher.arg_list[0]->int_value = 42;
    return 0;
}
int nest_remaining = 0;
int nest_handler()
{
    ++count_calls;
    return --nest_remaining > 0 ? execute_command_string("t_nest", 0) : 0;
}
int clear_handler()
{
    ++count_calls;
    dispatcher.error_handler_code = 0;
    return 0;
}
int cache_handler()
{
    string_cache_clear();
    const int rc = execute_command_string("x = x + 1", -1);
    return rc ? rc : execute_command_string("$$$", -1);
}
int fail_handler()
{
    dispatcher.arg_list[0]->int_value = 42;
    return msg_enter;
}

// Scripted answers of the prompt line; none left cancels like Esc.
std::vector<std::string> answers, prompts;
int scripted_prompt(const char* prompt, char* answer, const char*, int)
{
    prompts.emplace_back(prompt);
    if (answers.empty()) return result_silent_abort;
    std::snprintf(answer, ARGUMENT_TEXT_SIZE, "%s", answers.front().c_str());
    answers.erase(answers.begin());
    return 0;
}

void capture_line(int, int, const char* line, const unsigned char*) { printed.emplace_back(line); }
output_sink make_capture_sink()
{
    output_sink s{};
    s.add_line = capture_line;
    return s;
}
const output_sink capture_sink = make_capture_sink();

class Language : public ::testing::Test {
protected:
    static table_sandbox* box;

    static void SetUpTestSuite()
    {
        box = new table_sandbox;
        qdl_test_tables t;
        const int count4 = t.add_symbol("count", 1, t.add_constant(99), 2);
        const int size = t.add_symbol("size", 2, t.add_constant(1.5), 2);
        const int label = t.add_symbol("label", 3 | 0x10, 0, 2, 0, 40);
        t.add_command(2, {"_"}, -1, 0);
        t.add_command(90, {"print"}, 17, 0, {0});
        t.add_command(300, {"t_args"}, SLOT_ARGS, 0,
                      {uint16_t(count4), uint16_t(count4), uint16_t(count4), uint16_t(count4)});
        t.add_command(301, {"t_count"}, SLOT_COUNT, 1);
        t.add_command(302, {"t_wrong"}, SLOT_WRONG, 2);
        t.add_command(303, {"t_none"}, SLOT_NONE, 1);
        t.add_command(304, {"t_ref"}, SLOT_REF, 0, {uint16_t(count4 | 0x4000)});
        t.add_command(305, {"t_nest"}, SLOT_NEST, 0);
        t.add_command(306, {"t_text"}, SLOT_ARGS, 0, {uint16_t(size), uint16_t(label)});
        t.add_command(307, {"t_fail"}, SLOT_FAIL, 0, {uint16_t(count4 | 0x4000)});
        t.add_command(308, {"t_plain"}, SLOT_ARGS, 0, {1});
        t.add_command(309, {"t_clear"}, SLOT_CLEAR, 0);
        t.add_command(310, {"t_cache"}, SLOT_CACHE, 0);
        t.add_command(311, {"t_num_"}, SLOT_ARGS, 0, {uint16_t(count4), uint16_t(count4)});
        t.add_command(312, {"t_one_"}, SLOT_ARGS, 1, {uint16_t(count4)});
        t.add_command(313, {"t_debug"}, 30, 0);
        t.add_command(314, {"t_open"}, -1, 0, {}, 'l');
        t.add_command(315, {"t_close"}, -1, 0, {}, '!');
        t.add_command(316, {"t_which"}, SLOT_COUNT, 1);
        t.add_command(317, {"t_which_l"}, SLOT_WRONG, 1);
        // the math built-ins on their own handlers; exp's argument has an upper bound of 100
        const int ranged = t.add_symbol("ranged", 2, t.add_constant(1.0), 2, 0, 100);
        for (const auto& [number, name] : {std::pair{118, "sin"},
                                           {119, "cos"},
                                           {121, "asin"},
                                           {122, "acos"},
                                           {126, "sqrt"},
                                           {128, "log"},
                                           {129, "log10"}})
            t.add_command(number, {name}, SLOT_MATH, 2, {uint16_t(size)});
        t.add_command(127, {"exp"}, SLOT_MATH, 2, {uint16_t(ranged)});
        t.add_command(131, {"pow"}, SLOT_MATH, 2, {uint16_t(size), uint16_t(size)});
        t.add_command(123, {"atan2"}, SLOT_MATH_2, 2, {uint16_t(size), uint16_t(size)});
        t.add_command(130, {"abs"}, SLOT_MATH_2, 2, {uint16_t(size)});
        // ceil on the handler of the functions of one argument, which gives it no result
        t.add_command(134, {"ceil_elsewhere"}, SLOT_MATH, 2, {uint16_t(size)});
        t.add_variable("x", 1);
        t.add_variable("i", 1);
        t.add_variable("d", 2);
        t.add_variable("c", 3);
        t.add_variable("a", 1, 5);
        t.add_variable("m", 2, 2, 3);
        t.add_variable("w", 2, 3);
        t.add_source(
            "lib.qdl",
            "// recursion, locals, arrays and references\n"
            "int rec(int n) { if (n > 0) return rec(n - 1) + 1; return 0; }\n"
            "double half(double v) { return v / 2; }\n"
            "void bump(int r) { r = r + 1; }\n"
            "int sumto(int n)\n{\n    int k, t;\n    int v[10];\n"
            "    for (k = 0; k < n; k++) v[k] = k * k;\n"
            "    t = 0;\n    for (k = 0; k < n; k++) t += v[k];\n    return t;\n}\n"
            "int dirty() { int q; q = 77; return q; }\n"
            "int fresh() { int z; return z; }\n"
            "int counted() { t_count; return 5; }\n"
            "int oops() { x = 1 / 0; return 3; }\n"
            "int oops_outer() { return oops() + 1; }\n"
            "int command_fails() { t_fail(x); return 3; }\n"
            "int peek() { int secret; secret = 41; t_debug; return secret; }\n"
            "int len(char s[]) { int k; k = 0; while (s[k]) k++; return k; }\n"
            "double total(double v[], int n) { int k; double t; for (k = 0; k < n; k++) t += v[k]; "
            "return t; }\n"
            "void fill(double v[], int n) { int k; for (k = 0; k < n; k++) v[k] = k + 0.5; }\n"
            "int local_len() { char t[8]; t[0] = 'a'; t[1] = 'b'; return len(t); }\n"
            "char upper(char c) { return c - 32; }\n"
            "int trunc_it(double v) { return v * 2; }\n"
            "int grade(int n)\n{\n    switch (n) {\n    case 1: return 10;\n    case 2:\n"
            "    case 3: return 20;\n    default: break;\n    }\n    return -1;\n}\n"
            "int odd_sum(int n) { int k, t; k = 0; t = 0; while (k < n) { k++; if (k % 2 == 0) "
            "continue; t += k; } return t; }\n");
        t.install(*box);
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
        reports.clear();
        printed.clear();
        count_calls = 0;
        report_error_sink = [](int, const char* text) { reports.emplace_back(text); };
        command_table_install(SLOT_ARGS, args_handler);
        command_table_install(SLOT_COUNT, count_handler);
        command_table_install(SLOT_WRONG, wrong_handler);
        command_table_install(SLOT_NONE, none_handler);
        command_table_install(SLOT_REF, ref_handler);
        command_table_install(SLOT_NEST, nest_handler);
        command_table_install(SLOT_FAIL, fail_handler);
        command_table_install(SLOT_CLEAR, clear_handler);
        command_table_install(SLOT_CACHE, cache_handler);
        command_table_install(SLOT_MATH, math_function_command);
        command_table_install(SLOT_MATH_2, math_function_2_command);
        argument_prompt_service.prompt = scripted_prompt;
        answers.clear();
        prompts.clear();
        poll_abort_key = poll_abort_key_default;
    }

    // The value a command string handed back through its show-value statement.
    static value_temp value_of(const std::string& text)
    {
        string_result = value_temp{};
        EXPECT_EQ(run(text), 0) << text << " failed with " << last_line_error;
        return string_result;
    }
};
table_sandbox* Language::box = nullptr;

struct value_case {
    const char* text;
    int kind;
    double value;
};

TEST_F(Language, ExpressionValuesAndKinds)
{
    const value_case cases[] = {
        {"7/2", 2, 3.5},
        {"7%2", 1, 1},
        {"-7%2", 1, -1},
        {"7.5%2", 2, 1.5},
        {"-7.5%2", 2, -1.5},
        {"46340**2", 1, 46340.0 * 46340.0},
        {"46341**2", 2, 46341.0 * 46341.0},
        {"(-2)**3", 1, -8},
        {"-2**2", 1, 4},  // the prefix binds to the operand before **
        {"2**31", 2, 2147483648.0},
        {"2**-1", 1, 0},
        {"0**0", 1, 0},  // the language's own rule
        {"3**0", 1, 1},
        {"2**3**2", 1, 64},  // ** groups from the left
        {"2.0**2", 2, 4.0},
        {"2**0.5", 2, std::sqrt(2.0)},
        {"010", 1, 10},
        {"0x1F", 1, 31},
        {"'A'", 1, 65},
        {"'\\101'", 1, 65},
        {"'\\x41'", 1, 65},
        {"'\\q'", 1, 113},
        {".5+1", 2, 1.5},
        {"1e3", 2, 1000},
        {"1+2*3-4", 1, 3},
        {"(1+2)*3", 1, 9},
        {"1 < 2.5", 1, 1},
        {"2.5 == 2.5", 1, 1},
        {"3 & 5", 1, 1},
        {"3 | 4", 1, 7},
        {"3 ^ 1", 1, 2},
        {"~0", 1, -1},
        {"!5", 1, 0},
        {"!0.0", 1, 1},
        {"1 || 0", 1, 1},
        {"1.5 && 0", 1, 0},
        {"1 << 31", 1, INT_MIN},
        {"-8 >> 28", 1, 15},  // zeros are shifted in
        {"2147483647 + 1", 1, INT_MIN},
        {"1 + 2 < 4 && 2 * 3 == 6", 1, 1},
    };
    for (const value_case& c : cases) {
        const value_temp v = value_of(c.text);
        EXPECT_EQ(v.kind, c.kind) << c.text;
        if (c.kind == 2) EXPECT_DOUBLE_EQ(v.real_value, c.value) << c.text;
        else EXPECT_EQ(v.int_value, static_cast<int>(c.value)) << c.text;
    }
}

TEST_F(Language, AssignmentsConvertAndIncrementsApply)
{
    const value_case cases[] = {
        {"x = 3.7; x", 1, 3},
        {"x = -3.7; x", 1, -3},
        {"x = d = 2.5; x + d", 2, 4.5},
        {"x = 5; x += 2; x", 1, 7},
        {"x = 5; x = x++ + ++x; x", 1, 12},
        {"x = 5; x++ + ++x; x", 1, 7},  // increments show no value
        {"x = 5; x--; --x; x", 1, 3},
        {"x = 1; x <<= 3; x", 1, 8},
        {"x = 3; x < -1", 1, 0},
        {"d = 7; d /= 2; d", 2, 3.5},
        {"c = 65; c + 1", 1, 66},
        {"a[4.9] = 8; a[4]", 1, 8},
        {"m[1][2] = 2.5; m[1][2] * 2", 2, 5},
        {"i = 2; a[i] = 3; a[i]++; a[2]", 1, 4},
    };
    for (const value_case& c : cases) {
        const value_temp v = value_of(c.text);
        EXPECT_EQ(v.kind, c.kind) << c.text;
        if (c.kind == 2) EXPECT_DOUBLE_EQ(v.real_value, c.value) << c.text;
        else EXPECT_EQ(v.int_value, static_cast<int>(c.value)) << c.text;
    }
}

// Scalar operands, post-increments and the int and double operators of the short road give
// what the general rules give.
TEST_F(Language, ShortRoadOperandsFollowTheGeneralRules)
{
    const value_case cases[] = {
        {"d = 1.5; x = d++ + d; x", 1, 4},
        {"d = 1.5; d = d-- - d; d", 2, 1.0},
        {"x = 2147483647; x++; x", 1, INT_MIN},
        {"x = -2147483647 - 1; x--; x", 1, INT_MAX},
        {"x = 7; x % -1", 1, 0},
        {"x = -7; x % 3", 1, -1},
        {"x = 7; d = 2.5; x < d", 1, 0},
        {"x = 2; d = 2.5; x * d", 2, 5.0},
        {"x = 2; d = 2.5; d - x", 2, 0.5},
        {"c = 250; x = c + 10; x", 1, 260},
        {"c = 7; c++; c", 1, 8},
        {"x = 3; x += 0.5; x", 1, 3},
        {"d = 3; d += x; d", 2, 6.0},
    };
    for (const value_case& c : cases) {
        const value_temp v = value_of(c.text);
        EXPECT_EQ(v.kind, c.kind) << c.text;
        if (c.kind == 2) EXPECT_DOUBLE_EQ(v.real_value, c.value) << c.text;
        else EXPECT_EQ(v.int_value, static_cast<int>(c.value)) << c.text;
    }
}

// Expressions of one operand, or two operands and one operator, taken in one piece: the
// operator must end the expression (a following operator of any precedence takes the general
// road), and a failing operator is reported as the general road reports it.
TEST_F(Language, OneOperatorExpressionsFollowTheGeneralRules)
{
    const value_case cases[] = {
        {"2 * 3 + 1", 1, 7},
        {"1 + 2 * 3", 1, 7},
        {"8 - 2 - 1", 1, 5},
        {"x = 5; d = 0.5; x * d + x", 2, 7.5},
        {"x = 2147483647; x + 1", 1, INT_MIN},
        {"x = -7; x % 3", 1, -1},
        {"x = 7; x % -1", 1, 0},
        {"d = 0.5; d < 1", 1, 1},
        {"d = 2.5; 2.5", 2, 2.5},
        {"x = 4; x == 4", 1, 1},
        {"x = 9; x / 2", 2, 4.5},
        {"x = 3; x = x * x; x", 1, 9},
        {"d = 1.25; x = d * 4; x", 1, 5},
        {"x = 6; if (x > 5) d = 1; else d = 2; d", 2, 1},
    };
    for (const value_case& c : cases) {
        const value_temp v = value_of(c.text);
        EXPECT_EQ(v.kind, c.kind) << c.text;
        if (c.kind == 2) EXPECT_DOUBLE_EQ(v.real_value, c.value) << c.text;
        else EXPECT_EQ(v.int_value, static_cast<int>(c.value)) << c.text;
    }
}

struct error_case {
    const char* text;
    int code;
};

// Array elements on the short road (subscripts evaluated in place, increments before and after,
// nested subscripts, assignments with operators) give what the general rules give, errors
// included.
TEST_F(Language, ShortRoadElementsFollowTheGeneralRules)
{
    const value_case cases[] = {
        {"a[1] = 4; x = a[1]++ + a[1]; x", 1, 9},
        {"a[2] = 4; x = ++a[2] + a[2]; x", 1, 10},
        {"a[3] = 1; a[3]--; --a[3]; a[3]", 1, -1},
        {"m[1][2] = 0.5; m[1][2]++; m[1][2]", 2, 1.5},
        {"a[0] = 2; a[a[0]] = 7; a[2]", 1, 7},
        {"i = 1; w[i + 1] = 2.5; w[2] * 2", 2, 5},
        {"a[4] = 3; a[4] += 0.75; a[4]", 1, 3},
        {"a[1] = 6; x = -a[1]; x", 1, -6},
        {"m[0][1] = 3; m[0][1] * m[0][1]", 2, 9},
        {"w[0] = 1; w[2] = 2; w[0] = w[0] + w[2]; w[0]", 2, 3},
        {"a[0] = 2147483647; a[0]++; a[0]", 1, INT_MIN},
    };
    for (const value_case& c : cases) {
        const value_temp v = value_of(c.text);
        EXPECT_EQ(v.kind, c.kind) << c.text;
        if (c.kind == 2) EXPECT_DOUBLE_EQ(v.real_value, c.value) << c.text;
        else EXPECT_EQ(v.int_value, static_cast<int>(c.value)) << c.text;
    }
    const error_case errors[] = {
        {"w[3] = 1", -4},     {"x = w[1 / 0]", -36}, {"m[1][3]", -4},
        {"m[-1][0] = 2", -4}, {"a[0] = 3e10", -26},
    };
    for (const error_case& e : errors) {
        reports.clear();
        EXPECT_EQ(run(e.text), -9999) << e.text;
        EXPECT_EQ(last_line_error, e.code) << e.text;
        EXPECT_EQ(reports.size(), 1u) << e.text;
    }
}

TEST_F(Language, ControlFlow)
{
    const value_case cases[] = {
        {"x = 0; for (i = 0; i < 5; i++) x += i; x", 1, 10},
        {"x = 0; for (;;) { x++; if (x > 3) break }; x", 1, 4},
        {"x = 0; i = 0; while (i < 10) { i++; if (i % 2) continue; x += i }; x", 1, 30},
        {"x = 0; do x += 2; while (x < 7); x", 1, 8},
        {"x = 0; if (1 > 2) x = 1; else if (2 > 1) x = 2; else x = 3; x", 1, 2},
        {"switch (2.9) { case 2: x = 20; break; case 3: x = 30; break; default: x = 99 }; x", 1,
         20},
        {"switch (40000) { case 2: x = 20; break; default: x = 99 }; x", 1, 99},
        {"switch (-32768) { case 0: x = 20; break; default: x = 99 }; x", 1, 99},
        {"x = 0; switch (-1) { case -1: x = 5; case 7: x++ }; x", 1, 6},  // falls through
        {"x = 7; switch (3) { case 1: x = 1 }; x", 1, 7},                 // no default
        {"x = 0; for (i = 0; i < 3; i++) { switch (i) { case 1: continue; default: x += 10 } }; x",
         1, 20},
    };
    for (const value_case& c : cases) {
        const value_temp v = value_of(c.text);
        EXPECT_EQ(v.kind, c.kind) << c.text;
        EXPECT_EQ(v.int_value, static_cast<int>(c.value)) << c.text;
    }
}

TEST_F(Language, ErrorsOfCompileAndRun)
{
    const error_case cases[] = {
        {"1 << 32", -186},
        {"1.0 << 1", -175},
        {"~1.5", -175},
        {"1/0", -36},
        {"1.0 % 0", -36},
        {"0 ** -1", -36},
        {"(-8.0) ** 0.5", -85},
        {"4294967296", -41},
        {"1e400", -41},
        {"a[5]", -4},
        {"a[-1]", -4},
        {"m[2][0]", -4},
        {"a + 1", -19},
        {"m[1] + 1", -19},
        {"a", -75},  // an error at the end of the text is an unexpected end
        {"a[1][1]", -11},
        {"c = 300", -3},
        {"c = 255; c++", -3},
        {"x = 3e10", -26},
        {"while (1) break", -44},
        {"break", -44},
        {"case 1: x = 1", -44},
        {"switch (1) { x = 1 }", -27},
        {"switch (1) { case 40000: x = 1 }", -33},
        {"switch (1) { case x: x = 1 }", -28},
        {"switch (1) { case 1: case 1: x = 1 }", -42},
        {"switch (1) { default: default: x = 1 }", -44},
        {"do x = 1; x = 2", -52},
        {"do x = 1", -75},
        {"while 1", -18},
        {"if (1 x = 2", -12},
        {"1 +", -75},
        {"x = (1; x = 2", -11},
        {"/* open", -75},
        {"x.y", -11},
        {"x = 1 @ 2", -11},
        {"nosuchname", -13},
        {"-x = 1", -51},
        {"3 = 1", -51},
        {"x + x = 1", -51},
        {"int k", -13},
        {"x = str_pref(abc)", -156},
    };
    const std::string deep_parentheses = std::string(5000, '(') + "1" + std::string(5000, ')');
    const std::string deep_calls = [] {
        std::string t;
        for (int k = 0; k < 3000; ++k) t += "half(";
        return t + "1" + std::string(3000, ')');
    }();
    const std::string deep_blocks = std::string(3000, '{') + std::string(3000, '}');
    for (const std::string& text : {deep_parentheses, deep_calls, deep_blocks}) {
        EXPECT_EQ(run(text), -9999);
        // refused, the compile's stack stays bounded
        EXPECT_EQ(last_line_error, msg_statements_nested_too_deeply);
    }
    for (const error_case& c : cases) {
        reports.clear();
        EXPECT_EQ(run(c.text), -9999) << c.text;
        EXPECT_EQ(last_line_error, c.code) << c.text;
        EXPECT_EQ(reports.size(), 1u) << c.text;  // reported once
    }
}

// A text past a limit of the reader or the compiler is refused with the limit it passed, not
// as a lack of memory, even where the text ends at the point of failure.
TEST_F(Language, ALimitPassedIsNamed)
{
    std::string many_cases = "switch (1) {";
    for (int k = 0; k < 256; ++k) many_cases += " case " + std::to_string(k) + ": x = 1;";
    many_cases += " }";
    std::string last_case_fits = "switch (1) {";
    for (int k = 0; k < 255; ++k) last_case_fits += " case " + std::to_string(k) + ": x = 1;";
    last_case_fits += " }";
    const struct {
        std::string text;
        int code;
    } cases[] = {
        {many_cases, msg_program_too_large},
        {"x = " + std::string(300, '7'), msg_token_too_long},
        {"x = 1." + std::string(300, '5'), msg_token_too_long},
        {"x = \"" + std::string(300, 's') + "\"", msg_token_too_long},
        {std::string(300, '('), msg_statements_nested_too_deeply},
        {std::string(300, '{'), msg_statements_nested_too_deeply},
    };
    for (const auto& c : cases) {
        reports.clear();
        EXPECT_EQ(run(c.text), -9999) << c.text.substr(0, 40);
        EXPECT_EQ(last_line_error, c.code) << c.text.substr(0, 40);
        EXPECT_EQ(reports.size(), 1u) << c.text.substr(0, 40);
    }
    EXPECT_EQ(run(last_case_fits), 0);
}

TEST_F(Language, MalformedLineChangesNothingAndNamesTheToken)
{
    ASSERT_EQ(run("x = 5"), 0);
    EXPECT_EQ(run("x = 7; y = 1 +* 2"), -9999);
    EXPECT_EQ(last_line_error, -13);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("y"), std::string::npos) << reports[0];
    EXPECT_EQ(value_of("x").int_value, 5);

    reports.clear();
    EXPECT_EQ(run("x = 7; x = 1 +* 2"), -9999);
    EXPECT_EQ(last_line_error, -11);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("*"), std::string::npos) << reports[0];
    EXPECT_EQ(value_of("x").int_value, 5);
}

TEST_F(Language, CompilerResetForgetsTheLastError)
{
    EXPECT_EQ(run("x = 7; x = 1 +* 2"), -9999);
    EXPECT_EQ(compile_error_text, "*");
    qdl_compiler_reset();
    EXPECT_EQ(compile_error_text, "");
    EXPECT_EQ(compile_error_line, 0);
    EXPECT_EQ(value_of("1 + 2").int_value, 3);  // and the next compile starts afresh
}

TEST_F(Language, ShowValueAtTheTopLevelOnly)
{
    EXPECT_EQ(run_command_line("1+2"), 0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("3"), std::string::npos);
    reports.clear();
    EXPECT_EQ(run_command_line("x = 1; t_ref x"), 0);  // an assignment and a command show nothing
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(run_command_line(""), 0);  // an empty line runs the command "_"
    EXPECT_EQ(run_command_line(";;"), 0);

    // A deferred line run as a command string shows its first value and ends there.
    dispatch_service.pending_action = [] { return PENDING_DEFERRED_LINE; };
    EXPECT_EQ(run("x = 1; 5 * 2; x = 2"), -9999);
    dispatch_service.pending_action = nullptr;
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("10"), std::string::npos);
    EXPECT_EQ(value_of("x").int_value, 1);
}

TEST_F(Language, ArgumentFormsBind)
{
    ASSERT_EQ(run("t_args 1  2,,3"), 0);
    ASSERT_EQ(seen_args.size(), 4u);
    EXPECT_EQ(seen_args[0].int_value, 1);
    EXPECT_EQ(seen_args[1].int_value, 2);
    EXPECT_EQ(seen_args[2].int_value, 99);  // omitted: the symbol's default
    EXPECT_EQ(seen_args[3].int_value, 3);
    EXPECT_EQ(seen_args[1].given, 1);

    ASSERT_EQ(run("t_args(4, 5, , 6)"), 0);
    EXPECT_EQ(seen_args[0].int_value, 4);
    EXPECT_EQ(seen_args[2].int_value, 99);
    EXPECT_EQ(seen_args[3].int_value, 6);

    // Blanks end an argument: "1 + 2" is two arguments, 1 and +2.
    ASSERT_EQ(run("t_args 1 + 2"), 0);
    EXPECT_EQ(seen_args[0].int_value, 1);
    EXPECT_EQ(seen_args[1].int_value, 2);
    EXPECT_EQ(seen_args[2].int_value, 99);

    ASSERT_EQ(run("x = 3; t_args x*2 (x+1)*2"), 0);
    EXPECT_EQ(seen_args[0].int_value, 6);
    EXPECT_EQ(seen_args[1].int_value, 8);

    // The last text argument takes the rest of the statement, blanks and commas included.
    ASSERT_EQ(run("t_text 2.5 hello world, again; x = 1"), 0);
    ASSERT_EQ(seen_args.size(), 2u);
    EXPECT_DOUBLE_EQ(seen_args[0].real_value, 2.5);
    EXPECT_EQ(seen_texts[1], "hello world, again");
    ASSERT_EQ(run("t_text(3, \"a, b\")"), 0);
    EXPECT_DOUBLE_EQ(seen_args[0].real_value, 3.0);  // an int widened for a double symbol
    EXPECT_EQ(seen_texts[1], "a, b");
    // An empty text is an argument like any other, also first in parentheses.
    ASSERT_EQ(run("t_text(3, \"\")"), 0);
    EXPECT_EQ(seen_texts[1], "");
    // the operator lexer reads "(" with two characters ahead and puts them back
    EXPECT_EQ(run("print(\"\", \"x\")"), 0);
    EXPECT_EQ(run("print(\"\")"), 0);

    const error_case errors[] = {
        {"t_args 1.5", -38},   {"t_args 1 2 3 4 5", -11}, {"t_plain; x = 1", -53},
        {"t_ref 3", -46},      {"t_wrong", -15},          {"t_none", -16},
        {"x = t_ref(x)", -49}, {"t_args(1) extra", -67},
    };
    for (const error_case& c : errors) {
        EXPECT_EQ(run(c.text), -9999) << c.text;
        EXPECT_EQ(last_line_error, c.code) << c.text;
    }
}

TEST_F(Language, ReferencesAreCopiedBackAfterSuccessOnly)
{
    EXPECT_EQ(value_of("x = 1; t_ref x; x").int_value, 42);
    EXPECT_EQ(run("x = 1; t_fail x"), -9999);
    EXPECT_EQ(last_line_error, -23);
    EXPECT_EQ(value_of("x").int_value, 1);
}

TEST_F(Language, BothOperandsOfLogicalOperatorsRun)
{
    EXPECT_EQ(value_of("t_count() && t_count()").int_value, 0);
    EXPECT_EQ(count_calls, 2);
}

TEST_F(Language, CommandStringsNestNineteenDeep)
{
    // Each t_nest runs the string "t_nest" again until the count is used up: n strings in all.
    nest_remaining = 19;
    EXPECT_EQ(run("t_nest"), 0);
    EXPECT_EQ(count_calls, 19);
    count_calls = 0;
    reports.clear();
    nest_remaining = 20;
    EXPECT_EQ(run("t_nest"), -9999);
    EXPECT_EQ(last_line_error, msg_calls_nested_too_deeply);
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(count_calls, 19);
}

TEST_F(Language, CompiledFunctionsFromTheCodeTable)
{
    const value_temp h = value_of("half(7)");
    EXPECT_EQ(h.kind, 2);
    EXPECT_DOUBLE_EQ(h.real_value, 3.5);
    EXPECT_EQ(value_of("sumto(4)").int_value, 0 + 1 + 4 + 9);
    EXPECT_EQ(value_of("x = 1; bump(&x); x").int_value, 2);
    EXPECT_EQ(value_of("dirty() + fresh()").int_value, 77);  // locals start cleared
    EXPECT_EQ(value_of("counted() + counted()").int_value, 10);
    EXPECT_EQ(count_calls, 2);
}

TEST_F(Language, StringsAndArraysPassByReference)
{
    EXPECT_EQ(value_of("len(\"hello\")").int_value, 5);
    EXPECT_EQ(value_of("local_len()").int_value, 2);
    EXPECT_DOUBLE_EQ(value_of("w[0] = 1.5; w[2] = 2; total(w, 3)").real_value, 3.5);
    EXPECT_DOUBLE_EQ(value_of("fill(w, 3); w[0] + w[1] + w[2]").real_value, 0.5 + 1.5 + 2.5);
    EXPECT_EQ(run("total(w, 4)"), -9999);
    EXPECT_EQ(last_line_error, -4);  // the callee's index is checked against the caller's array
}

TEST_F(Language, FunctionBodiesWithControlFlowAndResultKinds)
{
    const value_temp u = value_of("upper('a')");
    EXPECT_EQ(u.kind, 1);  // a char result is handed on as an int
    EXPECT_EQ(u.int_value, 'A');
    EXPECT_EQ(value_of("trunc_it(1.8)").int_value, 3);
    EXPECT_EQ(value_of("grade(1) * 100 + grade(3) + grade(7)").int_value, 1000 + 20 - 1);
    EXPECT_EQ(value_of("odd_sum(7)").int_value, 1 + 3 + 5 + 7);
    EXPECT_EQ(run("upper(20)"), -9999);
    EXPECT_EQ(last_line_error, -3);  // a char result outside 0..255
    // Frames are freed on return: many calls do not use up the work area.
    EXPECT_EQ(value_of("x = 0; for (i = 0; i < 2000; i++) x += sumto(3); x").int_value, 2000 * 5);
}

TEST_F(Language, RecursionIsLimitedToFortyCalls)
{
    EXPECT_EQ(value_of("rec(39)").int_value, 39);
    EXPECT_EQ(run("rec(40)"), -9999);
    EXPECT_EQ(last_line_error, -5);
}

TEST_F(Language, AnErrorHandlerThatClearsTheErrorLetsTheCallerGoOn)
{
    EXPECT_EQ(run("x = 5; oops(); x = x + 1"), -9999);
    EXPECT_EQ(last_line_error, -36);
    std::snprintf(dispatcher.error_handler, sizeof dispatcher.error_handler, "t_clear");
    EXPECT_EQ(value_of("x = 5; oops(); x = x + 1; x").int_value, 6);
    EXPECT_EQ(count_calls, 1);
    dispatcher.error_handler[0] = '\0';
}

// The handler runs once for one failure, however many function levels the error leaves and
// whether a built-in command (already through the handler) or the function's own code failed.
TEST_F(Language, AnErrorHandlerRunsOnceForOneFailure)
{
    std::snprintf(dispatcher.error_handler, sizeof dispatcher.error_handler, "t_count");
    const struct {
        const char* line;
        int error;
    } cases[] = {
        {"command_fails()", -23},
        {"oops()", -36},
        {"oops_outer()", -36},
        {"t_fail(x)", -23},
    };
    for (const auto& c : cases) {
        count_calls = 0;
        EXPECT_EQ(run(c.line), -9999) << c.line;
        EXPECT_EQ(last_line_error, c.error) << c.line;
        EXPECT_EQ(count_calls, 1) << c.line;
    }
    dispatcher.error_handler[0] = '\0';
}

TEST_F(Language, CompiledBytes)
{
    // Program variables in name order: a c d i m w x, so x is global 6.
    const auto bytes_of = [](const char* text) {
        compile_begin();
        uint32_t length = 0;
        EXPECT_EQ(compile_text(text, COMPILE_STATEMENTS, 0, &length, 0), 0) << text;
        return std::vector<uint8_t>(rt_defs.code_area.begin(), rt_defs.code_area.begin() + length);
    };
    const std::vector<uint8_t> assignment = {129, 0x11, 0, 6, 0xFB, 0x62, 1, 1, 0, 0, 0, 0x6D, 136};
    EXPECT_EQ(bytes_of("x = 1"), assignment);  // no show-value statement
    const std::vector<uint8_t> sum = {129, 0x62, 1, 1, 0, 0,    0,   0x71, 0x62,
                                      1,   2,    0, 0, 0, 0x6D, 138, 136};
    EXPECT_EQ(bytes_of("1+2"), sum);
    // for (;;): no conditional jump at the head; the loop jumps back to offset 0.
    const std::vector<uint8_t> endless = {129, 0x11, 0, 6, 0x43, 0x6D, 133, 0, 0, 136};
    EXPECT_EQ(bytes_of("for (;;) x++"), endless);
    // A command call with its arguments: 1, omitted, 2 and the default of the last.
    const std::vector<uint8_t> call = {129,  0x28, 0x01, 0x2C, 0x62, 1, 1, 0,    0,    0,    0x6D,
                                       0x6D, 0x62, 1,    2,    0,    0, 0, 0x6D, 0x6D, 0x6D, 136};
    EXPECT_EQ(bytes_of("t_args 1,,2"), call);
    // A text literal carries its own array header.
    const std::vector<uint8_t> text = {129, 0x28, 0x01, 0x32, 0x62, 1,    1,  0,
                                       0,   0,    0x6D, 0x7F, 0x37, 0,    3,  0,
                                       0,   'a',  'b',  0,    0x6D, 0x6D, 136};
    EXPECT_EQ(bytes_of("t_text 1 ab"), text);
}

TEST_F(Language, ContextLettersPreferTheirVariants)
{
    // t_which gives 0, its variant t_which_l gives 1; t_open opens context l, t_close closes it.
    EXPECT_EQ(value_of("t_which").int_value, 0);
    EXPECT_EQ(value_of("t_open; t_which").int_value, 1);
    EXPECT_EQ(value_of("t_open; t_close; t_which").int_value, 0);
}

TEST_F(Language, CachedStringsRunAgain)
{
    EXPECT_EQ(value_of("x = 1; t_cache; x").int_value, 3);
    EXPECT_EQ(string_cache_count(), 1);
}

TEST_F(Language, NumberedCommandsTakeTheirNumberAsFirstArgument)
{
    ASSERT_EQ(run("t_num3(5)"), 0);
    EXPECT_EQ(seen_args[0].int_value, 3);
    EXPECT_EQ(seen_args[1].int_value, 5);
    ASSERT_EQ(run("t_num12 7"), 0);
    EXPECT_EQ(seen_args[0].int_value, 12);
    EXPECT_EQ(seen_args[1].int_value, 7);
    EXPECT_EQ(value_of("x = t_one4 + 1; x").int_value,
              5);                          // a command with a value and one argument
    EXPECT_EQ(run("t_num1234 7"), -9999);  // four digits are no number suffix
    EXPECT_EQ(last_line_error, -13);
}

TEST_F(Language, OmittedFunctionArgumentsArePrompted)
{
    answers = {"5"};
    const value_temp v = value_of("half()");
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_NE(prompts[0].find("v"), std::string::npos) << prompts[0];  // the parameter's name
    EXPECT_DOUBLE_EQ(v.real_value, 2.5);
    answers = {"2*3"};  // an answer is an expression of the language
    EXPECT_DOUBLE_EQ(value_of("half(?)").real_value, 3.0);
    EXPECT_EQ(run("half()"), -9999);  // no answer: cancelled, not reported
    EXPECT_TRUE(reports.empty());
}

TEST_F(Language, TheDebugPromptSeesTheCallersLocals)
{
    answers = {"secret = secret + 1", ""};
    debug_mode = 1;
    const value_temp v = value_of("peek()");
    debug_mode = 0;
    EXPECT_EQ(prompts.size(), 2u);
    EXPECT_EQ(v.int_value, 42);
    EXPECT_TRUE(reports.empty());
}

TEST_F(Language, TheAbortKeyStopsAnEndlessLoop)
{
    static int polls;
    polls = 0;
    poll_abort_key = [] { return ++polls > 3 ? 1 : 0; };
    EXPECT_EQ(run("while (1);"), -9999);
    EXPECT_EQ(last_line_error, -9999);
    EXPECT_TRUE(reports.empty());  // a user abort is not reported
}

// A loop that runs from its decoded form stops at the abort key's poll at the same statement
// as the evaluation of the bytes: the same variables, the same silent abort.
TEST_F(Language, TheAbortKeyStopsADecodedLoopWhereTheBytesStop)
{
    static int polls;
    int x[2], i[2];
    for (int decoded = 0; decoded < 2; ++decoded) {
        // An endless loop stopped at its first poll starts the statement count from 0.
        poll_abort_key = [] { return 1; };
        EXPECT_EQ(run("while (1);"), -9999);
        decoded_expressions_enabled = decoded != 0;
        polls = 0;
        poll_abort_key = [] { return ++polls > 3 ? 1 : 0; };
        EXPECT_EQ(run("x = 0; for (i = 0; i < 100000; i++) { x += i % 7; d = i * 0.5 }"), -9999);
        poll_abort_key = poll_abort_key_default;
        x[decoded] = value_of("x").int_value;
        i[decoded] = value_of("i").int_value;
    }
    decoded_expressions_enabled = true;
    EXPECT_EQ(x[1], x[0]);
    EXPECT_EQ(i[1], i[0]);
    EXPECT_GT(i[0], 0);
    EXPECT_LT(i[0], 100000);
    EXPECT_TRUE(reports.empty());
}

TEST_F(Language, PrintShowsItsArgumentsOnOneLine)
{
    output_set_sink(&capture_sink);
    output_slot = OUTPUT_TEXT_1;
    ASSERT_EQ(run("x = 7; print x, 2.5, \"hi\""), 0);
    output_set_sink(nullptr);
    ASSERT_FALSE(printed.empty());
    const std::string line = printed.back();
    EXPECT_EQ(line.substr(0, 4), "  7 ") << line;
    EXPECT_NE(line.find("2.5"), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - 3), " hi") << line;
}

// A code table whose blocks are damaged: the functions are refused, never run.
class DamagedCode : public ::testing::Test {
protected:
    table_sandbox box;
    void SetUp() override
    {
        qdl_test_tables t;
        t.add_command(2, {"_"}, -1, 0);
        t.add_command(301, {"t_count"}, SLOT_COUNT, 1);
        t.add_source("lib.qdl",
                     "int counted() { t_count; t_count; return 5; }\n"
                     "int cut() { return 1; }\n"
                     "int whole() { return 2; }\n");
        t.install(box, [](definitions_image& image, std::vector<uint8_t>& code) {
            compiled_function_record& counted = image.functions[0];
            code[counted.code_offset + counted.code_length - 1] = 0x20;  // the closing return
            image.functions[1].code_length = 30000;                      // past the end of the file
        });
        dispatch_reset();
        count_calls = 0;
        reports.clear();
        report_error_sink = [](int, const char* text) { reports.emplace_back(text); };
        command_table_install(SLOT_COUNT, count_handler);
    }
};

TEST_F(DamagedCode, IsRefusedWithAMessage)
{
    EXPECT_EQ(run("counted()"), -9999);
    EXPECT_EQ(last_line_error, -9);
    EXPECT_EQ(count_calls, 0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("counted"), std::string::npos) << reports[0];
    EXPECT_EQ(run("cut()"), -9999);
    EXPECT_EQ(last_line_error, -9);
    string_result = value_temp{};
    EXPECT_EQ(run("whole()"), 0);
    EXPECT_EQ(string_result.int_value, 2);
}

// The shipped tables: a function of the QDL library compiled into vkmacode.amo at build time.
TEST(ShippedTables, LibraryFunctionRunsFromATypedLine)
{
    static std::string data =
        (std::filesystem::temp_directory_path() / "vk_qdl_test_data").string();
    ASSERT_EQ(headless_start({.data = data}), 0);
    ASSERT_GE(symbol_find_word("opc_init"), 0x2000);
    dispatch_reset();
    string_result = value_temp{};
    string_result.kind = 9;
    EXPECT_EQ(execute_command_string("opc_init()", 0), 0);
    EXPECT_EQ(string_result.kind, 1);
    EXPECT_EQ(string_result.int_value, 0);
}

// Library sources with mistakes are refused with the file, the line and the error.
TEST(Library, CompileErrorsNameFileAndLine)
{
    const struct {
        const char* text;
        const char* where;
    } cases[] = {
        {"int f()\n{\n    return 1 +* 2;\n}\n", "a.qdl:3: in f: error -11 at '*'"},
        {"int f() { return g(); }\n", "a.qdl:1: in f: error -13 at 'g'"},
        {"int f() { int k; int k; }\n", "a.qdl:1: in f: error -11 at 'k'"},
        {"int f() { return 1; }\nint f() { return 2; }\n", "a.qdl:2: function f is defined twice"},
        {"float f() { }\n", "a.qdl:1: a function starts with int, double, char or void"},
        {"int f( { }\n", "a.qdl:1: a parameter starts with int, double or char"},
        {"int f() { return 1;\n", "a.qdl:2: the function body is not closed"},
    };
    for (const auto& c : cases) {
        definitions_image image;
        image.code_area_size = 65536;
        image.work_area_size = 8000;
        std::vector<uint8_t> code;
        std::string errors;
        EXPECT_EQ(qdl_build_library(image, {{"a.qdl", c.text}}, code, errors), -1) << c.text;
        EXPECT_EQ(errors.substr(0, std::string(c.where).size()), c.where) << errors;
    }
}

}  // namespace

namespace {

// What a line left behind: its outcome, the value it showed, and the variables it may change.
struct line_outcome {
    int rc = 0, error = 0;
    value_temp shown;
    std::vector<value_temp> probes;
};

}  // namespace

// The decoded expressions against the evaluation of the bytes: each line runs both ways from
// the same variables, and the outcome, the error, the value shown and every variable after it
// must be the same to the bit.
TEST_F(Language, DecodedExpressionsMatchTheByteEvaluation)
{
    const char* const reset =
        "x = 0; d = 0; i = 0; c = 0; a[0] = 0; a[1] = 0; a[2] = 0; a[3] = 0; a[4] = 0;"
        " w[0] = 0; w[1] = 0; w[2] = 0; m[1][2] = 0; m[0][1] = 0";
    const char* const probes[] = {"x",    "d",    "i",    "c",    "a[0]", "a[1]",    "a[2]",
                                  "a[3]", "a[4]", "w[0]", "w[1]", "w[2]", "m[1][2]", "m[0][1]"};
    const char* const lines[] = {
        // ints, doubles and both
        "x = 7; x = x * 3 - x / 2; x",
        "x = 9; d = x / 2; d",
        "x = 2147483647; x = x + 1; x",
        "x = -2147483647 - 1; x = x - 1; x * -1",
        "x = 46341; x * x",
        "d = 2.5; x = d * 3; x + d",
        "x = 5; d = -x + -(x - 1) * 2.5; d",
        "x = 6; !x + !0 + ~x",
        "x = 1; x = (x << 4) | (x << 1) ^ 3 & 7; x",
        "x = 5; d = 2; x ** 2 + d ** 3 + 2 ** x",
        "x = 3; d = 0.5; x < d || x >= 3 && d != 0.5",
        "x = 13; x % 4 + x % -4 + -x % 4",
        "d = 7.5; d % 2 + d / 4",
        // assignments, compound assignments, increments
        "x = d = 3.75; x + d",
        "x = 5; x += x++ + ++x; x",
        "x = 5; x -= 2.5; x",
        "d = 1; d *= 3; d /= 4; d",
        "x = 7; x %= 4; x <<= 2; x >>= 1; x",
        "x = 1; i = 2; x = i = x + i; x * 10 + i",
        "i = 3; i--; --i; ++i; i++; i",
        "d = 0.5; d++; ++d; d--; d",
        "x = 10; x = -(x = 4) + x; x",
        // elements
        "i = 2; a[i] = 5; a[i]++; ++a[i]; a[i]-- + a[2]",
        "a[0] = 1; a[a[0]] = 4; a[a[a[0]] - 2] = 9; a[0] + a[1] + a[2]",
        "w[0] = 1.5; w[2] = w[0] * 2; w[0] += w[2]; w[0]",
        "m[1][2] = 2; m[1][2] *= m[1][2] + 1; m[0][1] = m[1][2]++; m[0][1] + m[1][2]",
        "i = 1; m[i][i + 1] = 0.25; m[1][2.9]",
        "a[4.7] = 3; a[4]",
        "a[1] = 6; x = -a[1] * 2; x",
        // errors
        "x = 5; x = x / 0",
        "x = 5; x = x % 0; x = 1",
        "d = 1; d = d % 0.0",
        "x = 3; a[x + 3] = 1",
        "x = -1; a[x] = 2",
        "i = 3; x = m[1][i]",
        "i = 2; a[i]++; x = a[i * 9]",
        "d = 3e10; x = d",
        "x = 1; a[0] = x * 3e10",
        "x = 1; x = x << 40",
        "d = 1; x = ~d",
        "d = -8; d = d ** 0.5",
        "x = 0; x = x ** -1",
        "c = 250; c = c + 10",
        "x = 2; a[x] = 1 / (x - 2)",
        // control flow
        "x = 0; for (i = 0; i < 100; i++) { a[i % 5] = i * 0.5; x += i % 7 }; x + a[4]",
        ("x = 0; for (i = 0; i < 50; i++) { if (i % 3 == 0) continue; if (i > 40) break; x += i }; "
         "x"),
        "x = 0; i = 0; while (i < 8) { d = 0; while (d < i) { x += d * 2; d++ } i++ }; x",
        "x = 0; i = 10; do { x = x * 2 + i; i -= 3 } while (i > 0); x",
        "x = 0; for (i = 0; i < 6; i++) { w[i % 3] = w[(i + 1) % 3] + i } ; w[0] + w[2]",
        "x = 0; for (i = 0; i < 5; i++) x += 10 / (i - 3); x",
        "x = 0; for (i = 0; i < 12; i++) a[i] = i; x",
        // loops whose statements run together from their decoded form
        ("x = 0; d = 0; for (i = 0; i < 40; i++) { d += i / 3; x += i * i - d; "
         "a[i % 5] = x % 7 - i }; x + d"),
        "x = 2147483000; for (i = 0; i < 700; i++) x += i * 3; x",
        "d = 1; for (i = 0; i < 80; i++) { d = d * 10; x = d }; x",
        "x = 0; for (i = 10; i >= -3; i--) x += 100 % i; x",
        "x = 0; for (i = 0; i < 6; i++) { d = 2 - i; x += 7 / d }; x",
        "d = 0; i = 0; while (d < 100) { d += 7.5; i++ }; i * 1000 + d",
        "d = 0; for (i = 0; i < 30; i++) { d = -d + i; w[i % 3] += d / 2; w[0] -= 1 }; w[0] + w[2]",
        "x = 0; for (i = 0; i < 10; i++) { x = x * 2 + (i < 5) + (d <= 0.5) + (i != 3) }; x",
        "x = 0; for (i = 0; i < 4; i++) { x += i; i }; x",
        "x = 0; for (i = 0; i < 3; i++) { a[i * 1.5] = i; x++ }; a[0] + a[1] + a[3] + x",
        "c = 0; for (i = 0; i < 300; i++) c++; c",
        "for (i = 0; i < 7; i++) a[i % 5] = i * 2.5; for (i = 0; i < 3; i++) w[i] = i; a[1] + w[2]",
        "for (i = 0; i < 3; i++) a[i] = 1e10 * i; a[0]",
        "x = 0; for (i = 0; i < 9; i++) { x -= --i + 2; i += 2; a[x % 5 + 4] = i }; x",
        // remainders by constants in a loop: signs, 1, -1 and the ends of the int range
        ("x = 0; for (i = -40; i < 40; i++) { x += i % 7 + i % -3 + (i * 53) % 1 + (i * 97) % -1; "
         "d = x % 11 }; x * 100 + d"),
        ("x = 0; for (i = 2147483640; i < 2147483647; i++) x += i % 2147483647 + (-i - 1) % "
         "-2147483647 + i % -2147483646 + (i - 2147483643) % 3; x"),
        "x = 0; for (i = 0; i < 5; i++) x += (i * 1000003) % 65536 - (-i * 999983) % 4099; x",
        // every typed operation of a loop's decoded statements: conditional jumps on doubles;
        // stores and stores into elements whose value goes on; comparisons of two values, of a
        // value and a constant, of a variable and a constant; compound assignments and steps
        // inside expressions and as statements; the loop tests of each comparison
        "d = 5; x = 0; while (d) { d--; if (d) x++ }; x * 10 + d",
        "d = 3; x = 0; do { x += 2; d -= 1 } while (d); x",
        "x = 0; d = 0; for (i = 0; i < 9; i++) { if (d || i > 4) x += i; d = i % 2 }; x",
        ("x = 0; for (i = 0; i < 7; i++) { d = x = i * 3; x = d = i * 0.5; d = x = i * 0.75; "
         "x = d = i; w[2] += d }; x + d + w[2]"),
        ("x = 0; d = 0; for (i = 0; i < 7; i++) { x = a[i % 5] = i; x += w[i % 3] = i * 0.5; "
         "d = a[i % 5] = i * 0.5; d += w[i % 3] = i }; x + d"),
        "for (i = 0; i < 9; i++) { a[i % 5] += i; w[i % 3] -= i; a[i % 4] *= 2 }; a[0] + w[1]",
        ("x = 0; d = 0.5; for (i = 0; i < 9; i++) { x += (i <= x) + (i == x % 4) + (i != x); "
         "d += (d <= w[0]) + (d >= w[1]) + (d == w[2]) + (d != w[0]); w[i % 3] = d * 0.5 }; "
         "x * 100 + d"),
        "x = 0; for (i = 0; i < 9; i++) x = x * 4 + (i * 2 < 7) + (i * 2 <= 8) * 2; x",
        "x = 0; for (i = 0; i < 9; i++) x = x * 4 + (i * 2 >= 7) + (i * 2 != 6) * 2; x",
        "x = 0; for (i = 0; i < 9; i++) x = x * 4 + (i * 2 > 9) + (i * 2 == 4) * 2; x",
        ("x = 0; for (i = 0; i < 9; i++) { d = i * 0.5; "
         "x = x * 4 + (d * 2 < 5) + (d * 2 <= 6) * 2 }; x"),
        ("x = 0; for (i = 0; i < 9; i++) { d = i * 0.5; "
         "x = x * 4 + (d * 2 > 4) + (d * 2 >= 3) * 2 }; x"),
        ("x = 0; for (i = 0; i < 9; i++) { d = i * 0.5; "
         "x = x * 4 + (d * 2 == 4) + (d * 2 != 5) * 2 }; x"),
        "x = 0; for (i = 0; i < 7; i++) x = x * 2 + (i <= 3) + (i >= 3) + (i == 3) + (i != 2); x",
        "d = 0; for (i = 0; i < 7; i++) d = d * 2 + (i - 0.5) + i % 2.5 + i / 4.0 + i * 1.5; d",
        "x = 0; for (i = 0; i < 7; i++) x = x * 4 + (i < 2.5) + (i <= 2.5) * 2; x",
        "x = 0; for (i = 0; i < 7; i++) x = x * 4 + (i > 2.5) + (i >= 3.5) * 2; x",
        "x = 0; for (i = 0; i < 7; i++) x = x * 4 + (i == 3.0) + (i != 3.0) * 2; x",
        ("x = 0; d = 0.25; for (i = 0; i < 7; i++) { d = (d + 1) * 1.5 - (d - 1) + d % 3 + d / 2; "
         "x += (d > 2) + (d >= 2) + (d == 2) + (d != 2) + (d < 9) + (d <= 9) }; x + d"),
        ("x = 1; d = 0.5; for (i = 0; i < 6; i++) { w[0] = (x += i) * 2; w[1] = (x -= 1) * 3; "
         "a[1] = (x *= 2) % 100; w[2] = (d += 0.5) * 2; w[0] += (d -= 0.25) * 3; "
         "w[1] += (d *= 1.5) / 2; w[2] += (d += i); a[2] = (d -= i) < 5; a[3] = (d *= i) > 1 }; "
         "x + d + w[0] + w[1] + w[2] + a[1]"),
        "x = 1; d = 1; for (i = 1; i < 6; i++) { x *= i; d *= 0.5; d += i; d *= i }; x + d",
        ("x = 0; for (i = 0; i < 7; i++) { if (i <= 3) x += 1; if (i >= 3) x += 10; "
         "if (i == 3) x += 100; if (i != 3) x += 1000 }; x"),
        ("x = 0; for (i = 0; i <= 6; i++) x += i; for (i = 6; i > 0; i--) x += i; "
         "for (i = 6; i >= 0; i -= 2) x += i; for (i = 0; i != 9; i += 3) x++; "
         "x * 10 + i"),
        "x = 1; for (i = 0; x == 1; i++) x = 1 + (i > 4); x * 10 + i",
        ("x = 0; d = 0; for (i = 0; i < 5; i++) { ++x; w[0] = d++ * 2; w[1] = --d + 3; ++d }; "
         "x + d + w[0] + w[1]"),
        // their errors part way through a loop, at the statement where the bytes stop
        "x = 0; for (i = 0; i < 5; i++) x += i % 0; x",
        "d = 0; for (i = 0; i < 5; i++) d += i / 0.0; d",
        "d = 1; for (i = 0; i < 5; i++) { x = i; d = d % 0.0 }; d",
        "for (i = 0; i < 5; i++) x = d = i * 1e9; x",
        "for (i = 0; i < 5; i++) d = x = i * 1e9; d",
        "x = 0; for (i = 0; i < 9; i++) x += a[i]; x",
        "for (i = 0; i < 9; i++) w[i] = i; w[2]",
        // functions with locals and arrays
        "sumto(6) + odd_sum(9)",
        "fill(w, 3); total(w, 3)",
        "x = rec(12) + len(\"abcdef\"); x",
        "x = 0; for (i = 0; i < 5; i++) { x += sumto(i) * 100 + rec(i); d = half(x) }; x + d",
        // nested strings compiled into the code area while the loop runs
        "x = 0; for (i = 0; i < 3; i++) { t_cache; x += i; a[i] = x }; x * 10 + a[2]",
        // calls of pure math built-ins with value arguments, their results, domains and bounds
        ("d = 0; for (i = 0; i < 50; i++) { d += sqrt(i) + sin(i * 0.5) - cos(d) + exp(-i) * "
         "abs(d - i); w[i % 3] = log(i + 1) + log10(i + 1) + asin(i * 0.01) + acos(-0.01 * i) }; "
         "d + w[1] + w[2]"),
        "d = 2; x = 3; d = pow(d, 0.5) + atan2(d, x) + pow(x, 2) + sqrt(x) + -sqrt(sqrt(d * 8))",
        "d = 0; for (i = 5; i > -5; i--) d += sqrt(i); x = 1",
        "d = 1; d = log(d - 1)",
        "d = 1e308; d = sqrt(d * 10)",
        "d = asin(1.5)",
        "i = 4; d = sqrt(i++); d + i",
        "i = 4; x = i++ + sqrt(i) * 2; x",
        "i = 4; a[i] = sqrt(i); a[2] = sqrt(a[i] + 2); a[9] = sqrt(i); a[2]",
        "d = 0; for (i = 0; i < 20; i++) { x = sqrt(i) * 10; d = sin(x) }; d + x",
        "d = 0; for (i = 0; i < 5; i++) d += exp(i * 30); d",
        "d = sqrt(); d",
        // calls inside the statements of a loop: two arguments, ints converted, a domain error
        // and a refused argument part way through, a call after a jump, a call in the test
        "d = 0; for (i = 0; i < 30; i++) { d = pow(i, 0.5) + atan2(i, d) + abs(d - i) }; d",
        "d = 0; for (i = 0; i < 8; i++) { x = i; d += asin(i * 0.3) }; d + x",
        "d = 0; for (i = 3; i > -3; i--) { x = i; if (i > 1) continue; d += log(i) }; x",
        "d = 0; for (i = 0; i < 5; i++) { d = sqrt(d) + sqrt(i) * (i < 3); a[i] = d }; a[4]",
        "x = 0; for (i = 0; i < 10; i++) d = sqrt(i - 5); x",
        "d = 1e300; for (i = 0; i < 5; i++) { x = i; d = sqrt(d) * d * d }; x",
        "x = 0; for (i = 0; sqrt(i) < 3; i++) x += i; x",
        "d = 0; for (i = 0; i < 9; i++) { x = i; d += exp(i * 15) }; x",
        "d = 0; for (i = 0; i < 3; i++) { x = i; d += ceil_elsewhere(i + 0.5) }; x",
    };
    for (const char* line : lines) {
        line_outcome outcome[2];
        for (int decoded = 0; decoded < 2; ++decoded) {
            decoded_expressions_enabled = false;
            ASSERT_EQ(run(reset), 0) << line;
            decoded_expressions_enabled = decoded != 0;
            line_outcome& o = outcome[decoded];
            string_result = value_temp{};
            o.rc = run(line);
            o.error = last_line_error;
            o.shown = string_result;
            decoded_expressions_enabled = false;
            for (const char* probe : probes) o.probes.push_back(value_of(probe));
        }
        decoded_expressions_enabled = true;
        const line_outcome &bytes = outcome[0], &decoded = outcome[1];
        EXPECT_EQ(decoded.rc, bytes.rc) << line;
        EXPECT_EQ(decoded.error, bytes.error) << line;
        EXPECT_EQ(decoded.shown.kind, bytes.shown.kind) << line;
        EXPECT_EQ(std::memcmp(decoded.shown.bytes, bytes.shown.bytes, 8), 0) << line;
        for (size_t k = 0; k < bytes.probes.size(); ++k) {
            EXPECT_EQ(decoded.probes[k].kind, bytes.probes[k].kind) << line << " " << probes[k];
            EXPECT_EQ(std::memcmp(decoded.probes[k].bytes, bytes.probes[k].bytes, 8), 0)
                << line << " " << probes[k];
        }
    }
}

// A loop of math built-in calls gives the library's values bit for bit from its decoded form
// and from its bytes.
TEST_F(Language, CallsOfMathBuiltInsGiveTheLibraryValuesOnBothRoads)
{
    double expected = 0.0;
    for (int i = 0; i < 40; ++i) expected += std::sqrt(double(i)) * std::sin(i * 0.25);
    for (int decoded = 0; decoded < 2; ++decoded) {
        decoded_expressions_enabled = decoded != 0;
        ASSERT_EQ(run("d = 0; for (i = 0; i < 40; i++) d += sqrt(i) * sin(i * 0.25)"), 0);
        decoded_expressions_enabled = false;
        const value_temp v = value_of("d");
        EXPECT_EQ(v.kind, qdl::KIND_DOUBLE);
        EXPECT_EQ(std::memcmp(&v.real_value, &expected, 8), 0) << v.real_value;
    }
    decoded_expressions_enabled = true;
    EXPECT_TRUE(reports.empty());
}

// The abort key is polled as often with decoded expressions as without them, and a line that
// changes between runs at the same place in the code area runs its new bytes.
TEST_F(Language, DecodedExpressionsKeepThePollsAndFollowNewCode)
{
    static int polls;
    int counted[2];
    for (int decoded = 0; decoded < 2; ++decoded) {
        // both runs count their statements from 0: an endless loop stopped at its first poll
        poll_abort_key = [] { return 1; };
        EXPECT_EQ(run("while (1);"), -9999);
        poll_abort_key = [] { return ++polls, 0; };
        decoded_expressions_enabled = decoded != 0;
        polls = 0;
        EXPECT_EQ(run("x = 0; for (i = 0; i < 3000; i++) x += i % 7"), 0);
        counted[decoded] = polls;
    }
    decoded_expressions_enabled = true;
    EXPECT_EQ(counted[1], counted[0]);
    EXPECT_GT(counted[0], 0);
    const value_case cases[] = {
        {"x = 2; x * 3", 1, 6}, {"x = 2; x * 4", 1, 8},   {"x = 2; x + 4", 1, 6},
        {"d = 2; d + 4", 2, 6}, {"x = 2; x * 4.5", 2, 9},
    };
    for (const value_case& c : cases) {
        const value_temp v = value_of(c.text);
        EXPECT_EQ(v.kind, c.kind) << c.text;
        if (c.kind == 2) EXPECT_DOUBLE_EQ(v.real_value, c.value) << c.text;
        else EXPECT_EQ(v.int_value, static_cast<int>(c.value)) << c.text;
    }
}

namespace {

// Where one run of a line polled the abort key (the byte offsets of the code) when the key
// answers "pressed" at poll number `press_at` (0: never).
std::vector<long> recorded_polls;
size_t press_at_poll = 0;

// Runs `line` on one road, decoded or from the bytes, from a statement count of 0 (an endless
// loop stopped at its first poll first) and records its polls; `reset` runs just before the
// line. The byte road is left on.
int run_on_road(const std::string& line, bool decoded, std::vector<long>& polls,
                size_t press_at = 0, const std::function<void()>& reset = {})
{
    poll_abort_key = [] { return 1; };
    EXPECT_EQ(run("while (1);"), -9999);
    recorded_polls.clear();
    press_at_poll = press_at;
    poll_abort_key = [] {
        recorded_polls.push_back(code_pointer - code_start);
        return press_at_poll != 0 && recorded_polls.size() >= press_at_poll ? 1 : 0;
    };
    decoded_expressions_enabled = decoded;
    if (reset) reset();
    const int rc = run(line);
    poll_abort_key = poll_abort_key_default;
    decoded_expressions_enabled = false;
    polls = recorded_polls;
    return rc;
}

}  // namespace

// The abort key is polled before the same statements on both roads wherever the count runs out
// in a loop (also inside the statements whose plain jumps are folded together, in a nested
// loop and around calls), and a key pressed at a poll stops both at the same place.
TEST_F(Language, DecodedLoopsPollBeforeTheSameStatements)
{
    const char* const loops[] = {
        "for (i = 0; i < 900; i++) { d = i * 0.5; x += i % 7 }",
        "for (i = 0; i < 900; i++) { a[i % 5] = i * 0.5; x += i % 7 }",
        "for (i = 0; i < 900; i++) { d = sqrt(i); x += i % 7 }",
        "for (i = 0; i < 900; i++) { if (i % 3 == 0) continue; x += i; d = pow(i, 0.5) }",
        "i = 0; while (i < 900) { d = 0; while (d < 3) d++; i++ }",
        "for (i = 0; i < 900; i++) { d = sqrt(i - 450); x++ }",
    };
    for (const char* loop : loops) {
        for (int before = 0; before < 7; ++before) {
            std::string line = "x = 0; d = 0; ";
            for (int k = 0; k < before; ++k) line += "x = 0; ";
            line += loop;
            std::vector<long> at[2];
            value_temp x[2], i[2], d[2];
            int rc[2];
            for (int decoded = 0; decoded < 2; ++decoded) {
                rc[decoded] = run_on_road(line, decoded != 0, at[decoded], 10);
                x[decoded] = value_of("x");
                i[decoded] = value_of("i");
                d[decoded] = value_of("d");
            }
            decoded_expressions_enabled = true;
            EXPECT_EQ(rc[1], rc[0]) << line;
            EXPECT_EQ(at[1], at[0]) << line;
            EXPECT_EQ(std::memcmp(x[1].bytes, x[0].bytes, 8), 0) << line;
            EXPECT_EQ(std::memcmp(i[1].bytes, i[0].bytes, 8), 0) << line;
            EXPECT_EQ(std::memcmp(d[1].bytes, d[0].bytes, 8), 0) << line;
        }
    }
    reports.clear();
}

// A call that fails inside a loop running from its decoded form reports its error and runs the
// error handler (which clears the error here, so that the loop goes on) as the call from the
// bytes does, once for each failure, and the abort key is polled before the same statements.
TEST_F(Language, AFailingCallOfADecodedLoopRunsTheErrorHandlerAsTheBytesDo)
{
    // the last: exp's argument beyond its bound stops the line without the handler
    const char* const lines[] = {
        "d = 0; x = 0; for (i = -3; i < 5; i++) { d += sqrt(i); x++ }; d",
        "d = 0; for (i = 0; i < 6; i++) { x = i; d += asin(i * 0.3) + log(i - 2) }; d",
        "d = 0; for (i = 0; i < 9; i++) { x = i; d += exp(i * 15) }; d",
        "d = 0; x = 0; for (i = -300; i < 300; i++) { d += sqrt(i); x++ }; d",
    };
    const int handled[] = {3, 5, 0, 300};
    std::snprintf(dispatcher.error_handler, sizeof dispatcher.error_handler, "t_clear");
    for (int n = 0; n < 4; ++n) {
        const char* const line = lines[n];
        int rc[2], error[2], calls[2];
        std::vector<long> at[2];
        std::vector<std::string> reported[2];
        value_temp x[2], d[2];
        for (int decoded = 0; decoded < 2; ++decoded) {
            rc[decoded] = run_on_road(line, decoded != 0, at[decoded], 0, [] {
                count_calls = 0;
                reports.clear();
            });
            error[decoded] = last_line_error;
            calls[decoded] = count_calls;
            reported[decoded] = reports;
            x[decoded] = value_of("x");
            d[decoded] = value_of("d");
        }
        decoded_expressions_enabled = true;
        EXPECT_EQ(rc[1], rc[0]) << line;
        EXPECT_EQ(error[1], error[0]) << line;
        EXPECT_EQ(calls[1], calls[0]) << line;
        EXPECT_EQ(calls[0], handled[n]) << line;
        EXPECT_EQ(at[1], at[0]) << line;
        EXPECT_EQ(reported[1], reported[0]) << line;
        EXPECT_EQ(std::memcmp(x[1].bytes, x[0].bytes, 8), 0) << line;
        EXPECT_EQ(std::memcmp(d[1].bytes, d[0].bytes, 8), 0) << line;
    }
    dispatcher.error_handler[0] = '\0';
    reports.clear();
}

// Loops put together at random from the statements the runs take and the ones they leave to the
// bytes (ifs, continue, break, inner loops, calls that may fail, remainders, elements): each
// gives the same outcome, error, polls and variables from its decoded form and from its bytes.
TEST_F(Language, RandomLoopsRunAlikeOnBothRoads)
{
    uint64_t seed = 12345;
    auto next = [&](int n) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<int>((seed >> 33) % static_cast<uint64_t>(n));
    };
    const char* const values[] = {"i * 3",   "i % 7",        "x - i",        "i / 4",
                                  "d * 0.5", "sqrt(i)",      "pow(i, 0.5)",  "log(i - 5)",
                                  "-i % 5",  "a[i % 5] + 1", "w[i % 3] - d", "asin(i * 0.01)",
                                  "x % -3",  "abs(d - i)",   "i * 0.25",     "(i < 9) + x"};
    std::function<std::string(int)> statement = [&](int depth) -> std::string {
        const std::string v = values[next(16)], u = values[next(16)];
        switch (next(depth > 1 ? 8 : 11)) {
        case 0: return "x += " + v;
        case 1: return "d = " + v;
        case 2: return "a[(i + " + std::to_string(next(5)) + ") % 5] = " + v;
        case 3: return "w[i % 3] += " + v;
        case 4: return "x = x % " + std::to_string(next(1000) + 1);
        case 5: return "d -= " + v + " * " + u;
        case 6: return "i++";
        case 7: return "x++";
        case 8: return "if (" + v + " > " + u + ") " + statement(depth + 1);
        case 9: return next(2) ? "if (i % 5 == 3) continue" : "if (x > 5000) break";
        default: return "if (i % 4) { " + statement(depth + 1) + " } else " + statement(depth + 1);
        }
    };
    for (int n = 0; n < 150; ++n) {
        std::string line =
            "x = 0; d = 1; a[0] = 0; a[1] = 0; a[2] = 0; a[3] = 0; a[4] = 0; "
            "w[0] = 0; w[1] = 0; w[2] = 0; for (i = 0; i < " +
            std::to_string(next(400)) + "; i++) {";
        const int count = 1 + next(4);
        for (int k = 0; k < count; ++k) line += (k ? "; " : " ") + statement(0);
        line += next(3) ? " }" : "; d = 0; while (d < 3) d++ }";
        line_outcome outcome[2];
        std::vector<long> at[2];
        for (int decoded = 0; decoded < 2; ++decoded) {
            line_outcome& o = outcome[decoded];
            o.rc = run_on_road(line, decoded != 0, at[decoded]);
            o.error = last_line_error;
            for (const char* probe : {"x", "d", "i", "a[0]", "a[2]", "a[4]", "w[0]", "w[2]"})
                o.probes.push_back(value_of(probe));
        }
        decoded_expressions_enabled = true;
        EXPECT_EQ(outcome[1].rc, outcome[0].rc) << line;
        EXPECT_EQ(outcome[1].error, outcome[0].error) << line;
        EXPECT_EQ(at[1], at[0]) << line;
        for (size_t k = 0; k < outcome[0].probes.size(); ++k) {
            EXPECT_EQ(outcome[1].probes[k].kind, outcome[0].probes[k].kind) << line;
            EXPECT_EQ(std::memcmp(outcome[1].probes[k].bytes, outcome[0].probes[k].bytes, 8), 0)
                << line << " probe " << k;
        }
    }
    reports.clear();
}
