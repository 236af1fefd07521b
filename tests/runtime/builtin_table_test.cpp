// The table source of the built-in variables: the shipped one is complete, and the generator
// refuses a table with a number twice or missing, a name twice, an unknown type code, a wrong
// count of a type code, or dimensions that do not fit the kind.
#include "tests/runtime/table_sandbox.h"

#include <cstdlib>
#include <fstream>
#include <cstring>
#include <sstream>

namespace {

std::string shipped_table()
{
    const char* source = std::getenv("VK_SOURCE_DIR");
    if (!source) return {};
    std::ifstream in(std::string(source) + "/tables/defs/globals.def");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(BuiltinTable, ShippedTableIsCompleteAndMistakesAreRefused)
{
    const std::string table = shipped_table();
    if (table.empty()) GTEST_SKIP() << "VK_SOURCE_DIR is not set";
    const struct {
        const char* from;
        const char* to;
        const char* message;  // null: accepted
    } cases[] = {
        {"builtin 0 print_file", "builtin 0 print_file", nullptr},
        {"builtin 148 cv 30", "builtin 147 cv 30", "given twice"},
        {"builtin 148 cv 30", "builtin 148 ww 30", "defined twice"},
        {"builtin 41 l 9", "builtin 41 l 8", "unknown type code"},
        {"builtin 41 l 9", "builtin 41 l 10", "type code 9: 37 variables, 38 expected"},
        {"builtin 110 imsnbr 25", "builtin 110 imsnbr 25 5 0", "a scalar has no dimensions"},
        {"builtin 53 ua 14 2000 0", "builtin 53 ua 14", "needs a first dimension"},
        {"builtin 618 wwin 30 100 1", "builtin 619 wwin 30 100 1", "outside 0..618"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        const size_t at = table.find(c.from);
        ASSERT_NE(at, std::string::npos);
        std::string changed = table;
        changed.replace(at, std::strlen(c.from), c.to);
        table_sandbox box;
        box.write("src/defs/globals.def", changed);
        std::string errors;
        const int rc =
            box.generate({"--out", box.root_amo(), "--defs", (box.base / "src/defs").string(),
                          "--globals-out", (box.base / "entries.inc").string()},
                         &errors);
        if (!c.message) {
            EXPECT_EQ(rc, 0) << errors;
            std::ifstream in(box.base / "entries.inc");
            std::stringstream s;
            s << in.rdbuf();
            EXPECT_NE(s.str().find("VK_GLOBAL(cv, 148, 30, 100, 1, 0, 0)"), std::string::npos);
            EXPECT_NE(s.str().find("VK_GLOBAL(wwin, 618, 30, 100, 1, 0, 0)"), std::string::npos);
        } else {
            EXPECT_NE(rc, 0);
            EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        }
    }
}

}  // namespace
