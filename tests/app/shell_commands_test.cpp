// The shell's own commands called as the dispatcher calls them, and typed through the program:
// the exit and its hook, the error handler text, random numbers, the timer, array shapes,
// the layout arrays and the output-value ring.
#include "app/shell_commands.h"

#include "app/window_show.h"
#include "output/window_slots.h"
#include "runtime/dispatch.h"
#include "runtime/qdl_bytecode.h"
#include "tests/support/program_run.h"
#include "messages/graphics.h"
#include "messages/shell_commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Fills the dispatcher's globals with argument records and calls the command handlers directly, so
// a test sees both the return code and dispatcher.result_value. A test chains integer, array and
// text in argument order and ends with run, which builds the pointer list, sets the command number
// and calls the handler. Records point at the caller's data without copying, so a buffer must
// outlive the run and receives what the command writes. The dispatcher, window slots and exit hook
// are globals shared by the tests. The ring test instead feeds a script to the program and reads
// its output.
struct call {
    std::vector<value_record> records;
    call& integer(int n)
    {
        value_record r;
        r.kind = 1;
        r.int_value = n;
        r.given = 1;
        records.push_back(r);
        return *this;
    }
    // Callers pass kind 1 for int elements, 2 for double and 3 for text; columns stays 0 for a
    // one-dimensional array. Both dimensions are cut to 16 bits, so neither may exceed 65535.
    call& array(void* data, int kind, int rows, int columns = 0)
    {
        value_record r;
        r.kind = static_cast<uint16_t>(kind);
        r.pointer = data;
        r.count = static_cast<uint16_t>(rows);
        r.second_dimension = static_cast<uint16_t>(columns);
        r.given = 1;
        records.push_back(r);
        return *this;
    }
    // The count includes the terminating zero: "print(1)" gives 9 and an empty text 1. The cast is
    // needed because array takes a pointer to non-const data.
    call& text(const char* s) { return array(const_cast<char*>(s), 3, int(std::strlen(s) + 1)); }
    int run(int command, int (*handler)() = shell_command)
    {
        // The pointers are taken here and not while records are added, because a growing vector
        // moves its elements. The list is local, so a handler has to read its arguments before it
        // returns.
        std::vector<value_record*> list;
        for (auto& r : records) list.push_back(&r);
        dispatcher.current_command = command;
        dispatcher.arg_count = int(list.size());
        dispatcher.arg_list = list.data();
        // Cleared so that a real result left by an earlier call cannot pass for this one's.
        dispatcher.result_value.real_value = 0.0;
        return handler();
    }
};

// The test sets hook_result to choose the hook's answer and zeroes hook_calls before counting.
int hook_result = 0;
int hook_calls = 0;
int counting_hook()
{
    ++hook_calls;
    return hook_result;
}

}  // namespace

// A nonzero hook result is handed back as the command's own and frame_alive stays 1; a zero lets
// the exit go on, which returns -9999 and clears frame_alive. Both command numbers must behave
// alike.
TEST(ShellCommands, ExitAsksTheHookAndAStopKeepsTheProgramRunning)
{
    int (*saved)() = dispatch_service.exit;
    dispatch_service.exit = counting_hook;
    for (const int command : {96, 97}) {
        hook_calls = 0;
        frame_alive = 1;
        hook_result = -9998;  // saving cancelled
        EXPECT_EQ(call().run(command), -9998);
        EXPECT_EQ(frame_alive, 1);
        hook_result = 0;
        EXPECT_EQ(call().run(command), -9999);
        EXPECT_EQ(frame_alive, 0);
        // One call for the refused exit and one for the accepted exit.
        EXPECT_EQ(hook_calls, 2);
    }
    // With no hook installed there is nothing to ask, so the exit goes straight through.
    dispatch_service.exit = nullptr;
    frame_alive = 1;
    EXPECT_EQ(call().run(96), -9999);
    EXPECT_EQ(frame_alive, 0);
    dispatch_service.exit = saved;
}

TEST(ShellCommands, ErrorHandlerTextIsSetTruncatedAndCleared)
{
    ASSERT_EQ(call().text("print(1)").run(100, shell_text_command), 0);
    EXPECT_STREQ(dispatcher.error_handler, "print(1)");
    // 400 characters, chosen to be longer than the handler buffer; what is kept leaves one byte
    // for the terminating zero.
    const std::string long_text(400, 'x');
    ASSERT_EQ(call().text(long_text.c_str()).run(100, shell_text_command), 0);
    EXPECT_EQ(std::strlen(dispatcher.error_handler), size_t(ERROR_HANDLER_SIZE - 1));
    ASSERT_EQ(call().run(101), 0);
    EXPECT_STREQ(dispatcher.error_handler, "");
}

TEST(ShellCommands, RandomNumbersFollowTheirSeeds)
{
    ASSERT_EQ(call().integer(1).run(138), 0);
    EXPECT_NEAR(dispatcher.result_value.real_value, 0.415999356850981, 1e-15);
    // Seed 0 goes on with the sequence that seed 1 started, so the order of these calls matters.
    ASSERT_EQ(call().integer(0).run(138), 0);
    EXPECT_NEAR(dispatcher.result_value.real_value, 0.091964890757559, 1e-15);
    // a positive seed restarts: the same number again
    call().integer(1).run(138);
    EXPECT_NEAR(dispatcher.result_value.real_value, 0.415999356850981, 1e-15);

    // normal deviates come in pairs; a nonzero seed discards the spare and restarts
    call().integer(3).run(139);
    const double first = dispatcher.result_value.real_value;
    call().integer(0).run(139);
    const double second = dispatcher.result_value.real_value;
    EXPECT_NE(first, second);
    call().integer(3).run(139);
    // Compared exactly, since the same seed repeats the same arithmetic.
    EXPECT_EQ(dispatcher.result_value.real_value, first);
}

TEST(ShellCommands, TimerRestartsAndCounts)
{
    ASSERT_EQ(call().run(141, shell_timer_command), 0);
    ASSERT_EQ(call().run(140, shell_timer_command), 0);
    // The elapsed count depends on the machine, so just a range is checked after the restart by
    // command 141.
    EXPECT_GE(dispatcher.result_value.int_value, 0);
    EXPECT_LT(dispatcher.result_value.int_value, 60000);
}

TEST(ShellCommands, ArrayShapesOfTheArguments)
{
    double m[3][4] = {}, v[7] = {};
    int w[2][9] = {};
    double scalar_unused = 0;
    struct {
        bool matrix, vector, wide;
        int rows, columns;
    } const cases[] = {
        {true, false, false, 3, 4},
        {false, true, false, 1, 7},
        {true, true, true, 3, 9},
        {false, false, false, 0, 0},
    };
    // Command 157 gives the largest row count among the arguments and 158 the largest column
    // count, taken separately. With 3x4, a vector of 7 and 2x9 the result is 3 rows and 9 columns,
    // a shape none of them has. A vector counts as one row.
    for (const auto& c : cases) {
        call a;
        a.array(&scalar_unused, 2, 0);  // a scalar counts for nothing
        if (c.matrix) a.array(m, 2, 3, 4);
        if (c.vector) a.array(v, 2, 7);
        if (c.wide) a.array(w, 1, 2, 9);
        ASSERT_EQ(a.run(157), 0);
        EXPECT_EQ(dispatcher.result_value.int_value, c.rows);
        ASSERT_EQ(a.run(158), 0);
        EXPECT_EQ(dispatcher.result_value.int_value, c.columns);
    }
}

TEST(ShellCommands, LayoutArraysNeedTheirSizeAndReadZerosWithoutWindows)
{
    window_slots_reset();
    // Filled with 7 so that an array left alone can be told from one set to zeros. 40 rows are too
    // few, and the command must not touch the array.
    std::vector<int> small(40 * LAYOUT_COLUMNS, 7);
    ASSERT_EQ(
        call().array(small.data(), 1, 40, LAYOUT_COLUMNS).text("").run(204, window_layout_command),
        0);
    EXPECT_EQ(dispatcher.result_value.int_value, 0);
    EXPECT_EQ(small, std::vector<int>(small.size(), 7));

    std::vector<int> layout(LAYOUT_ROWS * LAYOUT_COLUMNS, 7);
    ASSERT_EQ(call()
                  .array(layout.data(), 1, LAYOUT_ROWS, LAYOUT_COLUMNS)
                  .text("")
                  .run(204, window_layout_command),
              0);
    EXPECT_EQ(dispatcher.result_value.int_value, 0);  // no window exists
    EXPECT_EQ(layout, std::vector<int>(layout.size(), 0));

    // the option bytes go back into the slots and read back; slot 4 reads zeros
    std::vector<int> options(OPTION_ROWS * OPTION_COLUMNS, 0);
    // Column 0 of a slot's row is set to 1 and columns 1 to 8 hold slot * 10 + k, so a value found
    // later tells its slot and position: toolbars[3] of slot 7 must be 73.
    for (const int slot : {1, 4, 7}) {
        options[slot * OPTION_COLUMNS] = 1;
        for (int k = 0; k < 8; ++k) options[slot * OPTION_COLUMNS + 1 + k] = slot * 10 + k;
    }
    window_options_changed = 0;
    ASSERT_EQ(call()
                  .array(options.data(), 1, OPTION_ROWS, OPTION_COLUMNS)
                  .text("write")
                  .run(205, window_layout_command),
              0);
    EXPECT_EQ(window_options_changed, 1);
    EXPECT_EQ(window_slots[7].toolbars[3], 73);
    // The read gives zeros for a slot without state, so these three get one first; slot 2 is left
    // without for comparison.
    window_slots[1].state = window_slots[4].state = window_slots[7].state = 1;
    // Starts at -1, so the zeros expected below must have been written by the command.
    std::vector<int> back(OPTION_ROWS * OPTION_COLUMNS, -1);
    ASSERT_EQ(call()
                  .array(back.data(), 1, OPTION_ROWS, OPTION_COLUMNS)
                  .text("")
                  .run(205, window_layout_command),
              0);
    // Column 8 holds k = 7, hence 1 * 10 + 7.
    EXPECT_EQ(back[1 * OPTION_COLUMNS + 8], 17);
    EXPECT_EQ(back[4 * OPTION_COLUMNS + 1], 0);
    EXPECT_EQ(back[7 * OPTION_COLUMNS + 1], 70);
    EXPECT_EQ(back[2 * OPTION_COLUMNS + 1], 0);  // slot without state
    window_slots_reset();
}

TEST(ShellCommands, PlotFileNeedsAGraphicWindow)
{
    // without a current graphic window nothing is written, and the refusal says so rather
    // than reporting a lack of memory
    const std::string name = testing::TempDir() + "vk_no_plot.hgl";
    EXPECT_EQ(call().text(name.c_str()).run(32, shell_text_command), msg_there_no_graphic_window);
    EXPECT_FALSE(std::ifstream(name).good());
}

TEST(ShellCommands, CallTraceNeedsARunningFunction)
{
    // No function is running, so command 111 has no calls to list and returns the message code.
    active_calls = 0;
    EXPECT_EQ(call().run(111), msg_no_calls_active);
}

TEST(ShellCommands, UnbuiltServicesAreReportedNotFaked)
{
    // An empty service entry must give an error code, not a result that looks like success.
    shell_service.run_program = nullptr;
    EXPECT_EQ(call().text("true").integer(1).run(117), -3900);
}

class ShellTyped : public ProgramRun {};

TEST_F(ShellTyped, RingRandomAndShapes)
{
    // The two prints fill rows 1 and 2, so ring_b(1) is 2.25, ring_a(2) is 7.0, ring_row() has
    // moved on to 3 and ring_recorded() is 2. The random numbers must match those of the direct
    // calls above.
    ASSERT_EQ(run("ring_block(1, 0)\nprint(1.5, 2.25)\nprint(7.0)\n"
                  "printf(\"ring %.2f %.1f %d %d\", ring_b(1), ring_a(2), ring_row(), "
                  "ring_recorded())\n"
                  "printf(\"random %.15f\", random(1))\nprintf(\"next %.15f\", random(0))\n"),
              0);
    EXPECT_NE(out.find("ring 2.25 7.0 3 2\n"), std::string::npos) << out << err;
    EXPECT_NE(out.find("random 0.415999356850981\n"), std::string::npos) << out;
    EXPECT_NE(out.find("next 0.091964890757559\n"), std::string::npos) << out;
}
