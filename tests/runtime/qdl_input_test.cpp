// The input request: variables that cannot take an answer are refused before anything is
// asked, and typed through the program the answer lands in the variable.
#include "runtime/qdl_print.h"

#include "runtime/dispatch.h"
#include "tests/runtime/handler_call.h"
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <vector>

// Tests the input request at two levels: direct handler calls with hand-built arguments must
// return the refusal code, and a typed program must store its answer and carry on after a refused
// request.
TEST(InputRequest, UnusableVariablesAreRefused)
{
    // Filled with ones so that the comparisons after the loop show a write to any element, unless
    // it stored 1.0 again.
    std::vector<double> matrix(6, 1.0), row(3, 1.0);
    std::vector<char> prompt, one_char;
    struct {
        const char* what;
        call_args args;
    } cases[] = {
        {"two dimensions", call_args().array(matrix, 2, 3).text(prompt, "p")},
        {"an array of numbers", call_args().array(row, 3).text(prompt, "p")},
        {"a text without room", call_args().text(one_char, "", 1).text(prompt, "p")},
        {"nothing", call_args()},
    };
    for (auto& c : cases) {
        EXPECT_EQ(c.args.run(INPUT_COMMAND, print_text_command), msg_input_variable) << c.what;
    }
    EXPECT_EQ(matrix, std::vector<double>(6, 1.0));
    EXPECT_EQ(row, std::vector<double>(3, 1.0));
}

class InputTyped : public ProgramRun {};

TEST_F(InputTyped, AnswersLandInTheVariables)
{
    ASSERT_EQ(run("x = 5\ninput(&x, \"value %d?\", 3)\n41\nprint(x)\n"
                  "input(xa, \"array\")\nprint(7)\n"),
              0);
    EXPECT_NE(err.find("value 3?"), std::string::npos) << err;
    EXPECT_NE(out.find("  41.000000\n"), std::string::npos) << out << err;
    EXPECT_NE(err.find("cannot receive an input"), std::string::npos) << err;
    // The refused array request does not end the program: the print after it still runs.
    EXPECT_NE(out.find("  7\n"), std::string::npos) << out;
}
