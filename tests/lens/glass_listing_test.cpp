// Catalog listings, the one-glass data text and the catalog commands driven through their
// argument vectors.
#include "tests/support/test_dir.h"
#include "lens/glass_catalog.h"
#include "lens/glass_env.h"
#include "lens/glass_listing.h"
#include "lens/media_used_glass.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/startup.h"
#include "runtime/text_output.h"
#include "tests/support/headless_start.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Shared capture buffer: record_line appends each line the sink receives, and the tests read it by
// index. SetUp empties it once per test, so a test that runs several commands has to clear it
// between them.
std::vector<std::string> lines;

void record_line(int, int, const char* line, const unsigned char*) { lines.push_back(line); }
// Reports 200 columns whatever the argument, well beyond the 77 that seven 11-column names take.
int width_of(int) { return 200; }
output_sink make_sink()
{
    output_sink s{};
    s.add_line = record_line;
    s.line_width = width_of;
    return s;
}
// Kept at namespace scope because output_set_sink receives its address, which must stay valid
// until TearDown passes null.
const output_sink sink = make_sink();

fs::path base() { return test_process_dir("glass_listing_fixture"); }

class Listing : public ::testing::Test {
protected:
    // Runs once for the whole suite. Both catalog files must be complete before the load; each
    // temporary ofstream closes at the end of its statement, which flushes the text in time.
    static void SetUpTestSuite()
    {
        fs::remove_all(base());
        fs::create_directories(base() / "root" / "bin" / "glc");
        fs::create_directories(base() / "data" / "bin" / "glc");
        headless_start({.data = base() / "data", .report = headless_quiet});
        // Fifteen glasses; AB-7 has a Sellmeier formula, density and cost are not given.
        std::string text = "1.0 15 HOYA\n";
        text +=
            "AB-7       1.516800 64.17 0 1.5 71 0.995 0 3 0 - A 2 6 1.03961212 0.231792344 "
            "1.01046945 0.00600069867 0.0200179144 103.560653 0 0 0 0\n";
        // Fourteen generated glasses plus AB-7 make the 15 announced in the header line. The
        // two-digit numbers keep the names in alphabetical order.
        for (int i = 2; i <= 15; ++i) {
            char line[160];
            std::snprintf(
                line, sizeof line,
                "G%02d        1.5 60 2.5 0 70 0 1.5 2 1 A B 3 3 1.5 0.01 0.0001 0 0 0 0\n", i);
            text += line;
        }
        std::ofstream(base() / "root" / "bin" / "glc" / "hoya.glc") << text;
        // The private catalog starts with a count of zero, so the private-glass test can expect
        // exactly one record after its definition.
        std::ofstream(base() / "data" / "bin" / "glc" / "private.glc") << "6.2 0 Private\n";
        load_glass_catalogs_from((base() / "root").c_str(), (base() / "data").c_str());
    }
    static void TearDownTestSuite()
    {
        close_glass_catalogs();
        fs::remove_all(base());
    }
    void SetUp() override
    {
        output_prefs = output_preferences{};
        output_slot = OUTPUT_TEXT_1;
        active_text_window = 1;
        runtime_ready = 1;
        output_set_sink(&sink);
        text_output_reset();
        lines.clear();
    }
    void TearDown() override { output_set_sink(nullptr); }

    // Runs a handler with the given arguments.
    static int run(int (*handler)(), std::vector<value_record>& args)
    {
        // The handler gets pointers to the caller's own records, so changes it makes to an
        // argument are visible in args afterwards. The dispatcher fields are cleared before return
        // because the pointer array dies with this function.
        std::vector<value_record*> pointers;
        for (value_record& v : args) pointers.push_back(&v);
        dispatcher.arg_list = pointers.data();
        dispatcher.arg_count = (int)args.size();
        int r = handler();
        dispatcher.arg_list = nullptr;
        dispatcher.arg_count = 0;
        return r;
    }
    static value_record integer(int v)
    {
        value_record r;
        r.kind = 1;
        r.int_value = v;
        r.given = 1;
        return r;
    }
    static value_record real(double v)
    {
        value_record r;
        r.kind = 2;
        r.real_value = v;
        r.given = 1;
        return r;
    }
    // Keeps the caller's pointer without copying, so the text must outlive the record; the tests
    // pass string literals.
    static value_record text(const char* t)
    {
        value_record r;
        r.kind = 3;
        r.pointer = const_cast<char*>(t);
        r.given = 1;
        return r;
    }
};

}  // namespace

TEST_F(Listing, NamesSevenToALine)
{
    std::vector<value_record> args = {integer(0), integer(5), integer(0), integer(0), text("")};
    ASSERT_EQ(run(glass_catalog_list_cmd, args), 0);
    // One heading, then 7 + 7 + 1 names: AB-7 to G07, G08 to G14, and G15 alone. Each name fills
    // ten columns plus a separating blank, also at the end of a line.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find("15"), std::string::npos);
    EXPECT_EQ(lines[1].rfind("AB-7       G02        ", 0), 0u);
    EXPECT_NE(lines[2].find("G09"), std::string::npos);
    EXPECT_EQ(lines[3], "G15        ");
}

TEST_F(Listing, FormulaRanges)
{
    struct range_case {
        int first, last;
        size_t glasses;
        const char* first_line;
    };
    const range_case cases[] = {
        {3, 2, 13, "  3 G03"},    // last before first: to the end of the catalog
        {0, 99, 15, "  1 AB-7"},  // first below 1 counts as 1; last beyond the count
        {2, 4, 3, "  2 G02"},
    };
    for (const range_case& c : cases) {
        lines.clear();
        std::vector<value_record> args = {integer(1), integer(5), integer(c.first), integer(c.last),
                                          text("")};
        ASSERT_EQ(run(glass_catalog_list_cmd, args), 0);
        // The heading adds one line to the glasses; the range 3..2 runs from 3 to 15, which is 13
        // glasses and 14 lines.
        ASSERT_EQ(lines.size(), c.glasses + 1) << c.first << ".." << c.last;
        EXPECT_EQ(lines[1].rfind(c.first_line, 0), 0u) << lines[1];
    }
}

TEST_F(Listing, OneGlassFormulaAndMissingGlass)
{
    // The name is given in lower case and must still find AB-7.
    std::vector<value_record> args = {integer(2), integer(0), integer(0), integer(0), text("ab-7")};
    ASSERT_EQ(run(glass_catalog_list_cmd, args), 0);
    ASSERT_EQ(lines.size(), 2u);
    // The padded name, then the six Sellmeier coefficients.
    EXPECT_EQ(lines[1].rfind(" AB-7       ", 0), 0u);
    EXPECT_NE(lines[1].find("1.039612"), std::string::npos);

    std::vector<value_record> missing = {integer(2), integer(0), integer(0), integer(0),
                                         text("nope")};
    EXPECT_EQ(run(glass_catalog_list_cmd, missing), -9998);
    EXPECT_EQ(glass_last_message, -1401);
}

TEST_F(Listing, DataTextShowsDashesForMissingValues)
{
    // AB-7 has 0 for density, chem and cost in its catalog line: the first two print as a dash,
    // the cost as an asterisk. The dash after bub is the character stored in the file.
    std::string t = glass_data_text(0, 5);
    EXPECT_EQ(t,
              "AB-7; n=1.516800; V=64.17; dens= - ; hard=3; chem= - ;\n"
              " dndT=1.5; TCE=71; bub=-; trans=0.995; cost= * ; avail=A");
    t = glass_data_text(1, 5);
    EXPECT_EQ(t.substr(0, t.find('\n')), "G02; n=1.500000; V=60.00; dens=2.50; hard=2; chem=1;");
}

TEST_F(Listing, NamedPrivateCommandExchangesItsArguments)
{
    std::vector<value_record> args = {integer(0),          text("priv1"),      integer(2),
                                      real(1.03961212),    real(0.231792344),  real(1.01046945),
                                      real(0.00600069867), real(0.0200179144), real(103.560653),
                                      real(71.0)};
    // Six zero thermal values complete the 16 arguments: action, name, formula kind, six
    // coefficients, expansion and these.
    for (int k = 0; k < 6; ++k) args.push_back(real(0.0));
    ASSERT_EQ(run(private_glass_cmd_named, args), 0);
    EXPECT_EQ(dispatcher.current_command, 1305);
    // The call passed the name before the formula kind; the handler swaps the two records in
    // place, so the kind 2 is now at index 1 and the text at index 2.
    EXPECT_EQ(args[1].kind, 1);
    EXPECT_EQ(args[1].int_value, 2);
    EXPECT_EQ(args[2].kind, 3);
    // A reference to the live catalog block, so the same b shows the count falling back to 0 after
    // the deletion below.
    const glass_catalog_block& b = glass_catalogs[private_catalog];
    ASSERT_EQ(b.count, 1);
    // The name typed as priv1 is stored in upper case and padded to ten characters.
    EXPECT_STREQ(b.records[0].name, "PRIV1     ");
    EXPECT_NEAR(b.records[0].n, 1.5168, 5e-5);

    std::vector<value_record> del = {integer(1), text("PRIV1"), integer(0)};
    ASSERT_EQ(run(private_glass_cmd_named, del), 0);
    EXPECT_EQ(b.count, 0);
}
