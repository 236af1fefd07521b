// Value lists that code selects by symbol number: the glass catalogs (620) that name the
// catalogs in the glass listings, the current names of maker-coded glass names (1015) that the
// glass look-up takes, and the numbers the spot commands' list providers select (800, 807,
// 410), for which no list is defined: the providers then offer no choices, not those of
// another symbol.
#include "tests/analysis/spot_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lens/glass_env.h"
#include "lens/media_used_glass.h"
#include "runtime/arguments.h"
#include "runtime/lists.h"

namespace {

class ListProviders : public SpotTest {};

TEST_F(ListProviders, TheCatalogListNamesTheElevenCatalogsByNumber)
{
    ASSERT_EQ(call_symbol(620), 0);
    EXPECT_EQ(current_list_count, 11);
    EXPECT_STREQ(list_label_of_value(4), "Ohara");
    EXPECT_STREQ(list_label_of_value(10), "Private");
    // the headings of the glass listings take the list's labels
    EXPECT_STREQ(glass_catalog_label(7), "Schott 2000");
    EXPECT_STREQ(glass_catalog_label(0), "Obsolete");
}

TEST_F(ListProviders, AMakerCodedGlassNameIsFoundUnderItsCurrentName)
{
    // O_S-BSL7 is the maker-coded form of the catalog glass S-BSL7 (data/glc/ohara.glc)
    char name[16] = "O_S-BSL7";
    int catalog = -1;
    EXPECT_GE(find_glass(name, &catalog), 0);
    EXPECT_EQ(std::string(name).substr(0, 6), "S-BSL7");
    ASSERT_EQ(call_symbol(1015), 0);
    EXPECT_GT(current_list_count, 100);
}

TEST_F(ListProviders, TheSpotProvidersOfferNoOtherSymbolsChoices)
{
    for (const int slot : {63, 75, 76}) {
        SCOPED_TRACE(slot);
        ASSERT_NE(command_table[slot], nullptr);
        // a list selected before stays selected by none of them
        ASSERT_EQ(call_symbol(620), 0);
        ASSERT_GT(current_list_count, 0);
        EXPECT_EQ(command_table[slot](), 0);
        EXPECT_EQ(current_list_count, 0);
    }
}

}  // namespace
