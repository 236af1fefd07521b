// The paraxial commands reached by name through the run time's definitions and handler table.
#include "paraxial_fixture.h"

namespace {

TEST_F(ParaxialTest, CommandsRunByNameThroughTheHandlerTable)
{
    paraxial_commands_install();
    singlet();
    update();
    text_output_reset();
    ASSERT_EQ(execute_command_string("first_order 0 1.0 1.0 0", 0), 0);
    const double efl = 1.0 / (0.02 - 0.25 * 5.0 * 0.0004 / 1.5);
    EXPECT_NEAR(outbuf_value(1, 1), efl, 1e-9);

    printed_lines().clear();
    ASSERT_EQ(execute_command_string("third_order_sums 0 0 0 0", 0), 0);
    EXPECT_FALSE(printed_lines().empty());
}

}  // namespace
