// Calls of the window framework into parts that are not built: an empty entry gives the least
// behaviour its caller needs, a "not available" result names what is missing, and a filled
// entry receives the call.
#include <gtest/gtest.h>

#include <string>

#include "app/help_services.h"
#include "app/window_framework.h"
#include "runtime/messages.h"
#include "runtime/service_tables.h"
#include "messages/shell.h"

namespace {

int shown_kind = -1, shown_id = -1;
int show(int kind, int id)
{
    shown_kind = kind;
    shown_id = id;
    return 0;
}
int context_of(int command) { return command == 91 ? 4321 : 0; }

class ServiceCalls : public ::testing::Test {
protected:
    void SetUp() override
    {
        help_service = {};
        error_detail = nullptr;
        shown_kind = shown_id = -1;
    }
    void TearDown() override { help_service = {}; }
};

TEST_F(ServiceCalls, HelpWithoutViewerIsNotAvailableAndNamesIt)
{
    EXPECT_EQ(show_context_help(17), msg_service_tables_result_not_available);
    ASSERT_NE(error_detail, nullptr);
    EXPECT_EQ(std::string(error_detail), "Help");
    // no context of the command and no viewer: the contents' code, not a stale text
    EXPECT_EQ(show_context_help(0), -100);
    EXPECT_EQ(show_context_help(8191), -100);
}

TEST_F(ServiceCalls, HelpGoesToTheViewerOnceItIsInstalled)
{
    help_service.show = show;
    EXPECT_EQ(show_context_help(17), 0);
    EXPECT_EQ(shown_kind, 1);
    EXPECT_EQ(shown_id, 17);
    help_service.context_of_command = context_of;  // 0: the help of the command box's command
    EXPECT_EQ(show_context_help(0), 0);
    EXPECT_EQ(shown_id, 4321);
}

}  // namespace
