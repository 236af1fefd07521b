// The error handler through the command language: errno holds the code of the error that
// started the handler, and a handler that sets errno to 0 absorbs the error, so that the line
// goes on as if the command had succeeded.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ErrorHandler : public ProgramRun {
protected:
    std::vector<std::string> printed() const
    {
        std::vector<std::string> lines;
        for (const std::string& l : out_lines())
            if (const size_t p = l.find_first_not_of(' '); p != std::string::npos)
                lines.push_back(l.substr(p));
        return lines;
    }
};

TEST_F(ErrorHandler, TheHandlerReadsTheCodeOfTheError)
{
    // -34: the square root of a negative number (tables/messages/math.msg)
    ASSERT_EQ(run("on_error \"print(errno)\"\nx = sqrt(-1)\n"), 0) << err;
    const std::vector<std::string> lines = printed();
    ASSERT_FALSE(lines.empty()) << out;
    EXPECT_EQ(lines[0], "-34") << out;
    // the handler left the code as it was: the error is reported
    EXPECT_NE(err.find("square root of a negative number"), std::string::npos) << err;
}

TEST_F(ErrorHandler, AHandlerThatClearsTheCodeAbsorbsTheError)
{
    ASSERT_EQ(run("on_error \"errno = 0\"\nx = sqrt(-1); print(4711)\nprint(x)\n"
                  "on_error_clear\nx = sqrt(-1); print(4712)\n"),
              0)
        << err;
    const std::vector<std::string> lines = printed();
    ASSERT_GE(lines.size(), 2u) << out;
    // the line goes on after the absorbed error, and the call's result is 0 ("--")
    EXPECT_EQ(lines[0], "4711") << out;
    EXPECT_EQ(lines[1], "--") << out;
    EXPECT_EQ(out.find("4712"), std::string::npos) << out;
    // only the error after the handler was cleared is reported
    const size_t first = err.find("square root of a negative number");
    ASSERT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find("square root of a negative number", first + 1), std::string::npos) << err;
    EXPECT_EQ(err.find("returned no result"), std::string::npos) << err;
}

// A handler runs for each failing call of a loop, and the calls that succeed give their values.
TEST_F(ErrorHandler, AHandlerRunsForEachFailingCallOfALoop)
{
    ASSERT_EQ(run("x = 0; on_error \"x += 100; errno = 0\"\n"
                  "d = 0; for (i = -3; i < 5; i++) d += sqrt(i); print(x); print(d)\n"),
              0)
        << err;
    const std::vector<std::string> lines = printed();
    ASSERT_GE(lines.size(), 2u) << out;
    EXPECT_EQ(lines[0], "300.000000") << out;  // sqrt(-3), sqrt(-2), sqrt(-1)
    // 0 + 1 + sqrt(2) + sqrt(3) + 2 = 6.14626436994197
    EXPECT_EQ(lines[1], "6.146264") << out;
    EXPECT_EQ(err.find("square root of a negative number"), std::string::npos) << err;
}

}  // namespace
