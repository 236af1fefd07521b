// The running command written back as a command line for the history, on the shipped
// definitions: list values as their item words, defaulted arguments left out, the line ended
// by an argument that defaults to nothing, and the pending history line replaced.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/history.h"
#include "runtime/command_record.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/startup.h"
#include "tests/support/headless_start.h"
#include "tests/support/test_dir.h"

namespace {

constexpr int cmd_set_preference = 360;
constexpr int cmd_set_graphics = 365;

// An argument vector for the running command: ints, doubles and texts by position.
struct running_command {
    std::vector<value_record> records;
    std::vector<value_record*> pointers;
    std::vector<std::string> texts;
    running_command(int command, int count) : records(count), pointers(count), texts(count)
    {
        for (int k = 0; k < count; ++k) pointers[k] = &records[k];
        dispatcher.current_command = command;
        dispatcher.arg_list = pointers.data();
        dispatcher.arg_count = count;
    }
    ~running_command()
    {
        dispatcher.arg_list = nullptr;
        dispatcher.arg_count = 0;
    }
    void set_int(int k, int v, int given = 1)
    {
        records[k].int_value = v, records[k].kind = 1, records[k].given = int16_t(given);
    }
    void set_real(int k, double v, int given = 1)
    {
        records[k].real_value = v, records[k].kind = 2, records[k].given = int16_t(given);
    }
    void set_text(int k, const char* t)
    {
        texts[k] = t;
        records[k].pointer = texts[k].data();
        records[k].count = uint16_t(texts[k].size() + 1);
        records[k].kind = 3;
        records[k].given = 1;
    }
};

class CommandRecord : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        namespace fs = std::filesystem;
        const fs::path data = test_process_dir("command_record_test_data");
        ASSERT_EQ(headless_start({.data = data}), 0);
    }
    static void TearDownTestSuite()
    {
        std::filesystem::remove_all(test_process_dir("command_record_test_data"));
    }
    void SetUp() override
    {
        history_reset();
        pending_flag = 0;
    }
    void TearDown() override { command_record_service = command_record_services{}; }
};

TEST_F(CommandRecord, SwitchesAreWrittenAsTheirItemsAndTheLineEndsAtTheEmptyDefault)
{
    running_command c(cmd_set_graphics, 9);
    for (int k = 0; k < 6; ++k) c.set_int(k, k % 2 == 0 ? 1 : 0);
    c.set_real(6, 2.5);
    c.set_real(7, 0.125);
    c.set_text(8, "1 2 3");  // the pens default to nothing: the line ends before them
    std::string line;
    EXPECT_EQ(format_command_line(line, 0), 9);
    EXPECT_EQ(line, "set_graphics on off on off on off 2.5 0.125");
}

TEST_F(CommandRecord, DefaultedArgumentsAreLeftOutAndAnUnknownItemIsAStar)
{
    running_command c(cmd_set_graphics, 8);
    c.set_int(0, 1);
    c.set_int(1, 0, -1);  // taken by default
    c.set_int(2, 7);      // no item of on/off has the value 7
    c.set_int(3, 0);
    c.set_int(4, 1, -1);
    c.set_int(5, 1);
    c.set_real(6, 0.0, -1);
    c.set_real(7, 0.0, -1);
    std::string line;
    format_command_line(line, 0);
    EXPECT_EQ(line, "set_graphics on * off on");
    // From a later first argument on.
    format_command_line(line, 3);
    EXPECT_EQ(line, "set_graphics off on");
}

TEST_F(CommandRecord, APreferenceNumberIsWrittenAsItsName)
{
    running_command c(cmd_set_preference, 8);
    c.set_int(0, 35);  // Designer
    for (int k = 1; k < 4; ++k) c.set_int(k, 0);
    c.set_real(4, 0.0, -1);
    c.set_int(5, 5);
    c.set_text(6, "Smith");
    c.set_int(7, 1);
    std::string line;
    format_command_line(line, 0);
    EXPECT_EQ(line, "set_preference designer 0 0 0 5");
}

TEST_F(CommandRecord, TheRewrittenCommandReplacesOnlyAPendingLine)
{
    history_install_services();
    running_command c(cmd_set_graphics, 6);
    for (int k = 0; k < 6; ++k) c.set_int(k, 1);
    std::snprintf(history_next_slot(), HISTORY_LINE, "%s", "typed line");
    pending_flag = 0;
    history_record_current_command();
    EXPECT_STREQ(history_next_slot(), "typed line");
    pending_flag = 1;
    history_record_current_command();
    EXPECT_STREQ(history_next_slot(), "set_graphics on on on on on on");
}

}  // namespace
