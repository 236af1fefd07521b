// The lens-catalog commands as typed: reading a catalog by name and its failures, the
// catalogs as the choices of the catalog argument, reopening the window while an element is
// chosen, and the new lens that waits for a catalog element.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "lens/editing_services.h"
#include "lens/lens_data.h"
#include "lensfile/lens_catalog.h"
#include "runtime/arguments.h"
#include "runtime/flags.h"
#include "runtime/lists.h"
#include "runtime/table_files.h"
#include "tests/lensfile/lens_file_fixture.h"
#include "messages/lens_catalogs.h"

namespace {

int reopen_calls = 0;
// Zero plays a window that opened; a message number plays one that could not.
int reopen_result = 0;

class LensCatalogCommands : public LensFileTest {
protected:
    // This hides the base class's function of the same name, so the base has to be called by hand
    // before the catalog commands are added.
    static void SetUpTestSuite()
    {
        LensFileTest::SetUpTestSuite();
        lens_catalog_commands_install();
    }
    std::string saved_root;
    void SetUp() override
    {
        // The base makes dir, which the lines below use, so it has to run first.
        LensFileTest::SetUp();
        saved_root = root_directory;
        root_directory = dir.string();
        std::filesystem::create_directories(dir / "bin" / "lmo");
        // A catalog already loaded is not read again, so one left from an earlier test would hide
        // the files of this one.
        lens_catalog_free();
        lens_catalog.insertion_mode = false;
        reopen_calls = reopen_result = 0;
        lens_catalog_window_service.reopen = [] {
            ++reopen_calls;
            return reopen_result;
        };
    }
    // Global state is put back before the base removes the folder. The pending new lens is cleared
    // here because the last test leaves it set.
    void TearDown() override
    {
        lens_catalog_window_service.reopen = nullptr;
        lens_catalog.insertion_mode = false;
        lens_catalog.new_lens_pending = false;
        lens_catalog_free();
        root_directory = saved_root;
        LensFileTest::TearDown();
    }
    // One element is enough: the index says 1 row, whose record starts at byte 0 and is 4 bytes
    // long, exactly "RD 1", followed by type 1, the part name and the focal length 45. Each stream
    // is a temporary, so its file is closed before a command reads it.
    void catalog(const std::string& name) const
    {
        const auto lmo = dir / "bin" / "lmo";
        std::ofstream(lmo / (name + ".dat")) << "RD 1";
        std::ofstream(lmo / (name + ".dir")) << "1\n0,4,1,PCX-1,45.0,20,3\n";
    }
    static std::string last_error() { return entry_errors().empty() ? "" : entry_errors().back(); }
};

TEST_F(LensCatalogCommands, SelectReadsTheNamedCatalog)
{
    catalog("stock");
    ASSERT_EQ(run1("select_lens_catalog stock"), 0) << last_error();
    EXPECT_EQ(lens_catalog.name, "stock");
    EXPECT_EQ(lens_catalog.entries.size(), 1u);
    EXPECT_TRUE(flag_test(flag::lens_catalog_loaded));
    // No element is being chosen, so the command leaves the window alone.
    EXPECT_EQ(reopen_calls, 0);

    // a missing catalog: its message with the name, and no catalog is left loaded
    EXPECT_NE(run1("select_lens_catalog nothing"), 0);
    EXPECT_NE(last_error().find("nothing"), std::string::npos) << last_error();
    EXPECT_TRUE(lens_catalog.entries.empty());
    EXPECT_FALSE(flag_test(flag::lens_catalog_loaded));
}

TEST_F(LensCatalogCommands, WhileAnElementIsChosenTheWindowShowsTheNewCatalog)
{
    catalog("stock");
    lens_catalog.insertion_mode = true;
    ASSERT_EQ(run1("select_lens_catalog stock"), 0) << last_error();
    EXPECT_EQ(reopen_calls, 1);
    EXPECT_TRUE(lens_catalog.insertion_mode);
    // a window that cannot open ends the choosing
    lens_catalog_free();
    reopen_result = msg_catalog_data_missing;
    EXPECT_NE(run1("select_lens_catalog stock"), 0);
    // The counter runs on from the first selection: 1 + 1 = 2.
    EXPECT_EQ(reopen_calls, 2);
    EXPECT_FALSE(lens_catalog.insertion_mode);
}

TEST_F(LensCatalogCommands, TheCatalogsAreTheArgumentsChoices)
{
    // With the folder still empty the listing returns a message of its own instead of an empty
    // list.
    EXPECT_EQ(list_lens_catalogs_cmd(), msg_catalog_no_catalogs);
    catalog("beta");
    // Written after beta, yet expected first: the list is sorted by name.
    catalog("alpha");
    std::ofstream(dir / "bin" / "lmo" / "notes.txt") << "x";
    ASSERT_EQ(read_lens_catalog("beta"), 0);
    ASSERT_EQ(list_lens_catalogs_cmd(), 0);
    // Only the two catalogs count; notes.txt in the same folder is passed over.
    ASSERT_EQ(current_list_count, 2);
    EXPECT_STREQ(list_item_names[0], "alpha");
    EXPECT_STREQ(list_item_names[1], "beta");
    // the loaded catalog is the default of the catalog argument
    int symbol = -1;
    for (int n = 0; n < symbol_count(); ++n)
        if (std::string(symbol_name(n)) == "lens_catalog_name") symbol = n;
    ASSERT_GE(symbol, 0);
    // The loaded catalog is beta, item 1 of the sorted list counted from 0, hence the offset of 1.
    EXPECT_EQ(rt_defs.symbols[size_t(symbol)].default_ref, VREF_LIST_ITEM + 1);
    // 23 catalogs are more than the listing takes
    for (int k = 0; k < 21; ++k) catalog("c" + std::to_string(k));
    // alpha, beta and c0 to c20 make 2 + 21 = 23, one over the limit of 22 that the message names.
    EXPECT_EQ(list_lens_catalogs_cmd(), -9998);
    EXPECT_NE(std::string(message_buffer).find("22"), std::string::npos) << message_buffer;
}

TEST_F(LensCatalogCommands, ANewLensOfTypeOneWaitsForItsElement)
{
    ASSERT_EQ(run1(("new_lens \"" + path("stock_lens") + "\" 1 0 0 -0.5").c_str()), 0)
        << last_error();
    EXPECT_EQ(lens.imsnbr, 1);
    EXPECT_EQ(cursnbr, 1);
    EXPECT_TRUE(lens_catalog.new_lens_pending);
    // The last argument of new_lens is kept until the element is chosen.
    EXPECT_DOUBLE_EQ(lens_catalog.new_lens_value, -0.5);
}

}  // namespace
