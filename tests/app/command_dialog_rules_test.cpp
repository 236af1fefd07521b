// The entry rules of the command dialogs: the number an entry stands for past its marks, and
// the arguments a chosen entry greys and keeps.
#include <gtest/gtest.h>

#include <vector>

#include "app/command_dialog_rules.h"

namespace {

TEST(CommandDialogRules, EntryIntegerSkipsMarks)
{
    EXPECT_EQ(dialog_entry_integer("\x02\x03"
                                   "12",
                                   0),
              12);
    EXPECT_EQ(dialog_entry_integer("-4", 0), -4);
    EXPECT_EQ(dialog_entry_integer(nullptr, 5), 5);
}

TEST(CommandDialogRules, DependencyGreysLaterArgumentsNotNamed)
{
    struct dependency_case {
        const char* value;
        int i;
        std::vector<int> before, after;
    };
    const dependency_case cases[] = {
        // Argument 0's entry names 2 and 3: 1, 4 and 5 grey.
        {"\x02\x03"
         "1",
         0,
         {0, 0, 0, 0, 0, 0},
         {0, -1, 0, 0, -1, -1}},
        // A plain entry changes nothing.
        {"1", 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
        // Only arguments after the chosen one are affected; argument 0 stays as it was.
        {"\x01", 2, {0, 0, 0, 0, 0}, {0, 0, 0, -1, -1}},
        // Marks accumulate: a named argument greyed earlier stays greyed.
        {"\x02", 0, {0, 0, -1, 0}, {0, -1, -1, -1}},
        // A byte naming no argument of the command is ignored.
        {"\x09\x01", 0, {0, 0, 0}, {0, 0, -1}},
    };
    for (const dependency_case& k : cases) {
        std::vector<int> given = k.before;
        dialog_dependency_apply(k.value, k.i, static_cast<int>(given.size()), given.data());
        EXPECT_EQ(given, k.after) << k.i;
    }
}

}  // namespace
