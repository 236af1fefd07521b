// The interpreter on hand-written byte code: jumps relative to the running code, switch
// tables, local arrays and their limits, statement bytes, and the check of code blocks.
#include "runtime/definitions.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/qdl_command_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

class Bytecode : public ::testing::Test {
protected:
    void SetUp() override
    {
        rt_defs.code_area.assign(65536, 0);
        rt_defs.work_area.assign(300000, 0xAB);  // leftovers that locals must not show
        rt_defs.functions.clear();
        rt_defs.descriptors.clear();
        interp_reset();
        local_capacity = 4000;
        local_table.assign(4000, nullptr);
    }

    // Runs code placed at offset `at` of the code area.
    int run(const std::vector<uint8_t>& code, value_temp& v, size_t at = 100)
    {
        std::memcpy(rt_defs.code_area.data() + at, code.data(), code.size());
        code_start = rt_defs.code_area.data() + at;
        code_limit = code_start + code.size();
        code_pointer = code_start;
        run_error = 0;
        exec_statements(v);
        return run_error;
    }

    static std::vector<uint8_t> int_constant(int32_t n)
    {
        std::vector<uint8_t> b = {qdl::CONSTANT, 1, 0, 0, 0, 0};
        std::memcpy(b.data() + 2, &n, 4);
        return b;
    }
    static std::vector<uint8_t> double_constant(double d)
    {
        std::vector<uint8_t> b(10);
        b[0] = qdl::CONSTANT;
        b[1] = 2;
        std::memcpy(b.data() + 2, &d, 8);
        return b;
    }
    static void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& more)
    {
        // Byte by byte: GCC 12 misreads a range insert into a 3-byte vector as out of bounds.
        for (uint8_t b : more) to.push_back(b);
    }
};

TEST_F(Bytecode, JumpsAreRelativeToTheRunningCode)
{
    // 0: jump 9; 3: expression 1 (skipped); 9: expression 2; return. Placed at offset 500.
    std::vector<uint8_t> code = {qdl::ST_JUMP, 0, 12};
    append(code, {qdl::ST_EXPRESSION});
    append(code, int_constant(1));
    append(code, {qdl::END, qdl::ST_RETURN});  // offset 11 is the skipped return
    ASSERT_EQ(code.size(), 12u);
    append(code, {qdl::ST_EXPRESSION});
    append(code, int_constant(2));
    append(code, {qdl::END, qdl::ST_RETURN});
    value_temp v;
    EXPECT_EQ(run(code, v, 500), 0);
    EXPECT_EQ(v.int_value, 2);

    // A backward jump: count down a local from 3 and jump back while it is not zero.
    std::vector<uint8_t> loop = {qdl::ST_DECLARE, 1, 0};
    append(loop, {qdl::ST_EXPRESSION, 1, 0, 0xFB});
    append(loop, int_constant(3));
    append(loop, {qdl::END});
    const uint8_t top = static_cast<uint8_t>(loop.size());
    append(loop, {qdl::ST_EXPRESSION, 1, 0, qdl::PRE_DECREMENT, qdl::END});
    append(loop, {qdl::ST_JUMP_TRUE, 0, top, 1, 0, qdl::END, qdl::ST_RETURN});
    EXPECT_EQ(run(loop, v, 3000), 0);
    EXPECT_EQ(v.int_value, 0);
}

TEST_F(Bytecode, SwitchTablesChooseTheirTarget)
{
    // Table with the cases 2 -> A and -5 -> B, default C; each target returns its own value.
    auto build = [&](const std::vector<uint8_t>& value) {
        std::vector<uint8_t> code = {qdl::ST_SWITCH, 0, 0};
        append(code, value);
        append(code, {qdl::END});
        auto target = [&](int n) {
            const int at = static_cast<int>(code.size());
            append(code, {qdl::ST_EXPRESSION});
            append(code, int_constant(n));
            append(code, {qdl::END, qdl::ST_RETURN});
            return at;
        };
        const int a = target(20), b = target(-50), c = target(99);
        const int table = static_cast<int>(code.size());
        code[1] = static_cast<uint8_t>(table >> 8);
        code[2] = static_cast<uint8_t>(table);
        const int entries[][2] = {{2, a}, {-5 & 0xFFFF, b}};
        append(code, {0, 2, static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)});
        for (const auto& e : entries)
            append(code, {static_cast<uint8_t>(e[0] >> 8), static_cast<uint8_t>(e[0]),
                          static_cast<uint8_t>(e[1] >> 8), static_cast<uint8_t>(e[1])});
        return code;
    };
    struct {
        std::vector<uint8_t> value;
        int expected;
    } cases[] = {
        {int_constant(2), 20},        {double_constant(2.9), 20},     {int_constant(-5), -50},
        {double_constant(-5.7), -50}, {int_constant(3), 99},          {int_constant(40000), 99},
        {int_constant(-32768), 99},   {double_constant(32767.0), 99}, {int_constant(65538), 99},
    };
    for (const auto& c : cases) {
        value_temp v;
        const std::vector<uint8_t> code = build(c.value);
        EXPECT_EQ(code_check(code.data(), static_cast<int>(code.size())), 0);
        EXPECT_EQ(run(code, v), 0);
        EXPECT_EQ(v.int_value, c.expected);
    }
}

TEST_F(Bytecode, LocalArraysAndTheirLimits)
{
    auto declare = [&](int dim1, int dim2) {
        std::vector<uint8_t> code = {qdl::ST_DECLARE, 1 | 4, 0};
        append(code, int_constant(dim1));
        append(code, {qdl::END});
        if (dim2) {
            append(code, int_constant(dim2));
            append(code, {qdl::END});
        } else {
            append(code, {qdl::END});
        }
        append(code, {qdl::ST_RETURN});
        return code;
    };
    value_temp v;
    EXPECT_EQ(run(declare(32000, 2), v), 0);
    const uint8_t* block = local_table[0];
    ASSERT_NE(block, nullptr);
    EXPECT_EQ((block[0] << 8) | block[1], 32000);
    EXPECT_EQ((block[2] << 8) | block[3], 2);
    // The elements start cleared.
    for (int k = 0; k < 64000; ++k) ASSERT_EQ(block[4 + 4 * k], 0) << k;

    for (int bad : {0, 32001, -1}) {
        interp_reset();
        local_table.assign(4000, nullptr);
        EXPECT_EQ(run(declare(bad, 0), v), -70) << bad;
    }
    // A block larger than the work area: -25, nothing allocated.
    rt_defs.work_area.assign(1000, 0);
    interp_reset();
    EXPECT_EQ(run(declare(300, 0), v), -25);
    EXPECT_EQ(work_fill, 0u);
}

TEST_F(Bytecode, BadBytesStopTheRun)
{
    value_temp v;
    EXPECT_EQ(run({0x20}, v), -2);
    // An expression that runs past the end of its code.
    EXPECT_EQ(run({qdl::ST_EXPRESSION, qdl::CONSTANT, 1, 0}, v), -2);
    // A jump outside the running code.
    EXPECT_EQ(run({qdl::ST_JUMP, 0x7F, 0, qdl::ST_RETURN}, v), -2);
    // A local that was never declared.
    EXPECT_EQ(run({qdl::ST_EXPRESSION, 1, 5, qdl::END, qdl::ST_RETURN}, v), -2);
    // A return byte where an operand belongs.
    EXPECT_EQ(run({qdl::ST_EXPRESSION, qdl::ST_RETURN, qdl::END, qdl::ST_RETURN}, v), -10003);
}

TEST_F(Bytecode, CodeCheckRefusesDamagedBlocks)
{
    std::vector<uint8_t> good = {qdl::ST_EXPRESSION};
    append(good, int_constant(1));
    append(good, {qdl::END, qdl::ST_RETURN});
    EXPECT_EQ(code_check(good.data(), static_cast<int>(good.size())), 0);

    const std::vector<std::vector<uint8_t>> bad = {
        {0x20},                                         // no statement
        {qdl::ST_EXPRESSION, qdl::CONSTANT, 1, 0, 0},   // constant cut short
        {qdl::ST_JUMP, 0, 2, qdl::ST_RETURN},           // jump into a statement
        {qdl::ST_JUMP, 0x40, 0, qdl::ST_RETURN},        // jump outside
        {qdl::ST_SWITCH, 0, 1, qdl::CONSTANT},          // switch table behind itself
        {qdl::ST_EXPRESSION, 0x28, 0x10, 0, qdl::END},  // unknown command
    };
    for (const auto& code : bad)
        EXPECT_EQ(code_check(code.data(), static_cast<int>(code.size())), -1);
}

}  // namespace
