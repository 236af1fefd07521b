// A list item chosen for an argument can carry a flag prefix (the byte 1, then bit numbers):
// the arguments those bits name are compiled as defaulted (0x60), which the call takes
// without asking and without the symbol's default reference (0 or empty), while the source's
// words go on to the arguments after them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qdl_test_tables.h"
#include "runtime/dispatch.h"
#include "runtime/lists.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/qdl_command_line.h"
#include "runtime/table_files.h"

namespace {

constexpr int SLOT_ARGS = 300;
std::vector<int> seen;

int args_handler()
{
    seen.clear();
    for (int i = 0; i < dispatcher.arg_count; ++i)
        seen.push_back(dispatcher.arg_list[i]->int_value);
    return 0;
}

class DefaultMask : public ::testing::Test {
protected:
    static table_sandbox* box;

    static void SetUpTestSuite()
    {
        box = new table_sandbox;
        qdl_test_tables t;
        const int count = t.add_symbol("count", 1, t.add_constant(99), 2);
        const int pick = t.add_symbol("pick", 1);
        t.image.symbols[size_t(pick)].provider = 0x4000;  // list 0 of the lists below
        t.add_command(300, {"t_args"}, SLOT_ARGS, 0,
                      {uint16_t(pick), uint16_t(count), uint16_t(count), uint16_t(count)});
        t.install(*box);
        // the choices: "first" defaults argument 2, "both" arguments 1 and 3, "plain" none
        const std::vector<list_source> lists = {
            {"picks",
             false,
             {{"first", std::string("\x01\x02") + "7"},
              {"both", std::string("\x01\x01\x03") + "8"},
              {"plain", std::string("9")}}},
        };
        std::vector<uint8_t> bytes;
        ASSERT_EQ(list_table_encode(lists, 0, bytes), 0);
        ASSERT_EQ(table_write_file(box->root_amo() + "/vkalists.amo", bytes), 0);
        list_close();
        ASSERT_EQ(list_open(0), 0);
        ASSERT_EQ(list_find("picks", 0), 0);
    }
    static void TearDownTestSuite()
    {
        list_close();
        delete box;
        box = nullptr;
    }
    void SetUp() override
    {
        dispatch_reset();
        runtime_ready = 1;
        command_table_install(SLOT_ARGS, args_handler);
    }
};
table_sandbox* DefaultMask::box = nullptr;

std::vector<uint8_t> bytes_of(const char* text)
{
    compile_begin();
    uint32_t length = 0;
    EXPECT_EQ(compile_text(text, COMPILE_STATEMENTS, 0, &length, 0), 0) << text;
    return std::vector<uint8_t>(rt_defs.code_area.begin(), rt_defs.code_area.begin() + length);
}

// An int literal as the compiler writes it, closed by the argument's end.
std::vector<uint8_t> literal(int v) { return {0x62, 1, uint8_t(v), 0, 0, 0, qdl::END}; }

TEST_F(DefaultMask, AChosenItemsFlagPrefixDefaultsTheArgumentsItNames)
{
    const struct {
        const char* text;
        std::vector<std::vector<uint8_t>> arguments;
        std::vector<int> run;
    } cases[] = {
        // bit 2: argument 2 defaults, the next word goes to argument 3
        {"t_args first 5 6",
         {literal(7), literal(5), {qdl::ARG_DEFAULT}, literal(6)},
         {7, 5, 0, 6}},
        // bits 1 and 3
        {"t_args both 5",
         {literal(8), {qdl::ARG_DEFAULT}, literal(5), {qdl::ARG_DEFAULT}},
         {8, 0, 5, 0}},
        // no prefix: every argument from the source
        {"t_args plain 5 6 4", {literal(9), literal(5), literal(6), literal(4)}, {9, 5, 6, 4}},
        // a number is no list item and sets no bits; the omitted last one takes its default
        {"t_args 7 5 6", {literal(7), literal(5), literal(6), {qdl::END}}, {7, 5, 6, 99}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> expected = {129, 0x28, 0x01, 0x2C};
        for (const auto& a : c.arguments) expected.insert(expected.end(), a.begin(), a.end());
        expected.push_back(qdl::END);  // the end of the call
        expected.push_back(136);
        EXPECT_EQ(bytes_of(c.text), expected) << c.text;
        seen.clear();
        EXPECT_EQ(execute_command_string(c.text, 0), 0) << c.text;
        EXPECT_EQ(seen, c.run) << c.text;
    }
}

}  // namespace
