// Condition flags and enable conditions: the expression evaluator, eager re-evaluation on
// flag changes, conditions compiled by the generator, refusal codes.
#include "runtime/flags.h"

#include "table_sandbox.h"

#include <cstring>

namespace {

void clear_all_flags()
{
    for (int n = 0; n < 128; ++n) flag_clear(n);
}

int eval(std::initializer_list<uint8_t> bytes)
{
    std::vector<uint8_t> v(bytes);
    return cond_eval_bytes(v);
}

}  // namespace

TEST(Conditions, ExpressionsOverFlags)
{
    clear_all_flags();
    flag_set(3);  // flag byte 4
    // [flag byte 3, 'y', flag byte 4, 'z', flag byte 5, end]: (2 and 3) or 4, flags 2, 4 clear.
    EXPECT_EQ(eval({3, 'y', 4, 'z', 5, 0}), 0);
    clear_all_flags();
    flag_set(4);
    EXPECT_EQ(eval({3, 'y', 4, 'z', 5, 0}), 1) << "and binds tighter than or";

    // ['~', '|', 1, 'z', 2, ')', end]: true only when flags 0 and 1 are both clear.
    const uint8_t expr[] = {'~', '|', 1, 'z', 2, ')', 0};
    for (int bits = 0; bits < 4; ++bits) {
        clear_all_flags();
        if (bits & 1) flag_set(0);
        if (bits & 2) flag_set(1);
        EXPECT_EQ(cond_eval_bytes(expr), bits == 0 ? 1 : 0) << bits;
    }
    clear_all_flags();
}

TEST(Conditions, RightOperandIsAlwaysConsumed)
{
    clear_all_flags();
    flag_set(9);
    // (0 and (1 or 2)) or 9: the false left side of 'y' must not leave the cursor inside
    // the group, or the final 'z 10' would be lost.
    EXPECT_EQ(eval({1, 'y', '|', 2, 'z', 3, ')', 'z', 10, 0}), 1);
    // 9 or (x and y) stays true whatever follows.
    EXPECT_EQ(eval({10, 'z', '|', 1, 'y', 2, ')', 0}), 1);
    // Malformed or truncated expressions stay inside their bytes.
    EXPECT_EQ(eval({'~'}), 1);
    EXPECT_EQ(eval({'|', 10, 'z'}), 1);
    EXPECT_EQ(eval({}), 0);
    clear_all_flags();
}

TEST(Conditions, FlagsOutsideTheRangeAreIgnored)
{
    clear_all_flags();
    flag_set(127);
    EXPECT_EQ(flag_test(127), 1);
    EXPECT_EQ(flag_bits[15], 0x80);
    flag_set(128);
    flag_set(-1);
    EXPECT_EQ(flag_test(128), 0);
    EXPECT_EQ(flag_test(-1), 0);
    clear_all_flags();
}

TEST(Conditions, RefusalCodesRoundTrip)
{
    for (int code : {-8000, -300, -65, -64, -1, 0, 1, 63, 64, 700}) {
        uint8_t b1, b2;
        cond_encode_refusal(code, &b1, &b2);
        EXPECT_LT(b2, 64) << code;
        std::vector<uint8_t> block = {2, 0, 0, b1, b2, 1, 0};
        ASSERT_TRUE(cond_install(block, 1));
        EXPECT_EQ(cond_refusal_code(0), code);
    }
    cond_install({}, 0);
}

TEST(Conditions, InstallRefusesOffsetsOutsideTheBlock)
{
    EXPECT_FALSE(cond_install({0x10, 0x00, 1, 1, 1}, 1));
    EXPECT_FALSE(cond_install({2, 0}, 2));
    EXPECT_FALSE(cond_install({0xFF, 0xFF, 0, 0, 0, 1}, 1)) << "negative offset";
    cond_install({}, 0);
}

struct GeneratedConditions : ::testing::Test {
    table_sandbox box;
    report_capture reports;
    void SetUp() override
    {
        reset_runtime();
        clear_all_flags();
        box.use();
        box.generate_runtime(
            "condition graphic refuse -300 0\n"
            "condition idle refuse -301 ~(4 | 5) & 26\n"
            "condition wide refuse -302 120 | 121 | 127\n",
            "");
        ASSERT_EQ(runtime_startup("", nullptr, 0), 0) << reports.last();
    }
    void TearDown() override
    {
        clear_all_flags();
        cond_install({}, 0);
        reset_runtime();
    }
};

TEST_F(GeneratedConditions, EvaluatedEagerly)
{
    ASSERT_EQ(cond_count(), 3);
    EXPECT_EQ(cond_disabled(0), -1);
    flag_set(0);
    EXPECT_EQ(cond_disabled(0), 0);

    struct {
        std::vector<int> flags;
        int idle_disabled;
    } cases[] = {{{}, -1}, {{26}, 0}, {{26, 4}, -1}, {{26, 5}, -1}, {{4}, -1}};
    for (const auto& c : cases) {
        clear_all_flags();
        for (int f : c.flags) flag_set(f);
        EXPECT_EQ(cond_disabled(1), c.idle_disabled) << c.flags.size();
    }
    // Flags 120 and 121 have the flag bytes 'y' and 'z' but are operands here.
    clear_all_flags();
    EXPECT_EQ(cond_disabled(2), -1);
    flag_set(121);
    EXPECT_EQ(cond_disabled(2), 0);
    EXPECT_EQ(cond_refusal_code(1), -301);
}

TEST_F(GeneratedConditions, OnlyRealChangesReevaluate)
{
    flag_set(7);
    conditions_changed = false;
    flag_set(7);
    EXPECT_FALSE(conditions_changed) << "setting a set flag";
    flag_clear(8);
    EXPECT_FALSE(conditions_changed) << "clearing a clear flag";
    flag_clear(7);
    EXPECT_TRUE(conditions_changed);
    EXPECT_EQ(cond_disabled(255), 0);
    EXPECT_EQ(cond_disabled(300), 0);
}

TEST(ConditionSources, GeneratorRefusesBadExpressions)
{
    table_sandbox box;
    struct {
        const char* expr;
        bool ok;
    } cases[] = {{"1 & (2 | ~3)", true}, {"122 | 124", true}, {"123", false}, {"125", false},
                 {"128", false},         {"(1 | 2", false},   {"1 &", false}, {"1 2", false}};
    for (const auto& c : cases) {
        std::filesystem::remove_all(box.base / "d");
        box.write("d/a.def", std::string("condition c refuse -1 ") + c.expr + "\n");
        std::string errors;
        EXPECT_EQ(box.generate(
                      {"--out", (box.base / "out").string(), "--defs", (box.base / "d").string()},
                      &errors) == 0,
                  c.ok)
            << c.expr << "\n"
            << errors;
    }
}
