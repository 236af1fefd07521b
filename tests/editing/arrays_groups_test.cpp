// Lens arrays, surface groups, group entry and the catalog insert as typed: each refusal is
// the one the structure calls for, and a refused command leaves the lens as it was.
#include "tests/editing/entry_fixture.h"

#include "editing/lens_begin_end.h"
#include "editing/beside_surfaces_entry.h"

// The catalog test reads this global to see which surface is current after a refused insert, and
// writes to it directly to set surface 0.
extern int cursnbr;

namespace {

class ArrayGroupTest : public EntryTest {
protected:
    // This static function hides the one in EntryTest, and GoogleTest calls only the one it finds
    // in the derived class, so the base setup has to be called by hand.
    static void SetUpTestSuite()
    {
        EntryTest::SetUpTestSuite();
        lens_editing_commands_install();
    }
    // Surfaces 1..5, glass after 2 and 3 unless air_after_3, image at 6.
    static void five_surfaces(bool air_after_3)
    {
        // Each "nxt" steps on before the values that follow it: the first goes from surface 0 to
        // 1, the sixth to the image at 6. Every thickness equals its surface number.
        ASSERT_EQ(run({"nxt", "th 1", "nxt", "th 2", "gla N-BK7", "nxt", "th 3",
                       air_after_3 ? "air" : "gla N-SF5", "nxt", "th 4", "nxt", "th 5", "nxt"}),
                  0)
            << message_buffer_text();
    }
    // A failed ASSERT leaves only this helper, not the test that called it. The failure is still
    // recorded, but the test's next lines run on whatever surface is then current.
    static void go(int s) { ASSERT_EQ(set_current_surface(s), 0); }
};

}  // namespace

TEST_F(ArrayGroupTest, ElementOrElementGroupByTheMediaInside)
{
    // The group 2 to 4 holds the media after surfaces 2 and 3. Air after 3 parts the glass, giving
    // an element group; N-SF5 there keeps glass throughout, giving a single element.
    const struct {
        bool air;
        int type;
    } cases[] = {{true, group_kind::element_group}, {false, group_kind::element}};
    for (const auto& c : cases) {
        lens_new();
        five_surfaces(c.air);
        ASSERT_EQ(run1("group_create 2 4 2"), 0) << message_buffer_text();
        for (int s = 2; s <= 4; ++s) EXPECT_EQ(surfaces[s].grptype, c.type) << s;
        EXPECT_EQ(surfaces[2].grpcode, group_position::enters);
        EXPECT_EQ(surfaces[3].grpcode, group_position::member);
        EXPECT_EQ(surfaces[4].grpcode, group_position::leaves);
        EXPECT_EQ(surfaces[5].grptype, group_kind::none);
    }
    // The loop leaves its last lens in place, so these calls meet the group 2 to 4 already
    // standing.
    EXPECT_EQ(surface_group_create(2, 3, 3), -966);
    EXPECT_EQ(surface_group_create(2, 5, lens.imsnbr), -969);
    EXPECT_NE(failure_of("group_create 2 1 99"), "");
    EXPECT_EQ(surfaces[1].grptype, group_kind::none);

    // The group is named by its first surface, and dissolving it clears the members behind it too.
    ASSERT_EQ(run1("group_dissolve 2"), 0) << message_buffer_text();
    EXPECT_EQ(surfaces[3].grptype, group_kind::none);
    EXPECT_NE(failure_of("group_dissolve 3"), "");  // no group starts there now
}

TEST_F(ArrayGroupTest, GroupEntryAndElementName)
{
    five_surfaces(false);
    go(2);
    ASSERT_EQ(run1("lmo ele"), 0);
    EXPECT_EQ(surfaces[2].grptype, group_kind::element);
    EXPECT_EQ(surfaces[2].grpcode, group_position::enters);
    EXPECT_TRUE(flag_test(flag::group_entry));
    ASSERT_EQ(run1("lmo nss"), 0);  // a group is being entered: nothing happens
    EXPECT_EQ(surfaces[2].grptype, group_kind::element);
    EXPECT_EQ(lens.group_entry_kind, group_kind::element);
    go(3);
    // A label holds 11 characters: the 14 letters here are cut after K, and the shorter "AB" below
    // is filled up with nine blanks.
    ASSERT_EQ(run1("lmn \"ABCDEFGHIJKLMN\""), 0);
    EXPECT_STREQ(surfaces[3].group_label, "ABCDEFGHIJK");
    // Emptied so that the search below finds only what the next command prints.
    entry_lines().clear();
    ASSERT_EQ(run1("lmn AB"), 0);
    EXPECT_STREQ(surfaces[3].group_label, "AB         ");
    EXPECT_NE(all_lines().find("LMN AB         "), std::string::npos) << all_lines();
    ASSERT_EQ(run1("lme"), 0);
    EXPECT_FALSE(flag_test(flag::group_entry));
    EXPECT_EQ(lens.group_entry_kind, 0);
}

TEST_F(ArrayGroupTest, ArrayStartEndAndChannels)
{
    five_surfaces(false);
    go(2);
    ASSERT_EQ(run1("ary reg 1.5 2.5 0.5"), 0) << message_buffer_text();
    ASSERT_NE(surfaces[2].lens_array, nullptr);
    EXPECT_EQ(surfaces[2].array_mark, array_bracket::starts);
    EXPECT_EQ(surfaces[2].lens_array->ary_typ, 1);
    EXPECT_EQ(surfaces[2].lens_array->ary_yspac, 2.5);
    EXPECT_EQ(surfaces[2].lens_array->ary_yoff, 0.5);
    EXPECT_NE(failure_of("ach 1 0 0 0 0 0 0"), "");  // a regular array has no channels
    go(3);
    EXPECT_NE(failure_of("ary reg 1 1 0"), "");  // the array of surface 2 is still open
    EXPECT_EQ(surfaces[3].lens_array, nullptr);
    EXPECT_EQ(array_end_set(1), -651);  // before any start
    ASSERT_EQ(array_end_set(4), 0);
    EXPECT_EQ(surfaces[4].array_mark, array_bracket::ends);
    // The end surface refers back to the surface where the array starts, here 2.
    EXPECT_EQ(surfaces[4].return_coords->pickup_source, 2);
    EXPECT_EQ(array_end_set(4), -650);  // twice
    EXPECT_EQ(surface_group_create(2, 3, 4), -1029);

    go(2);
    ASSERT_EQ(run1("ary tbl 3"), 0) << message_buffer_text();
    // Taken only after "ary tbl" has set up the table, and not to be used after "array_remove",
    // which leaves the surface without a record.
    lens_array_record& a = *surfaces[2].lens_array;
    EXPECT_EQ(a.ary_typ, 2);
    ASSERT_EQ(a.ary_numchn, 3);
    // Channels are typed from 1 up to the count given to "ary tbl", so 0 and 4 fall just outside;
    // channel n is stored at index n - 1.
    for (const char* line : {"ach 0 1 2 3 4 5 6", "ach 4 1 2 3 4 5 6"})
        EXPECT_NE(failure_of(line), "") << line;
    ASSERT_EQ(run1("ach 2 off 1 2 3 4 5 6"), 0) << message_buffer_text();
    EXPECT_EQ(a.channels[1].on, 0);
    EXPECT_EQ(a.channels[1].ary_xc, 1.0);
    EXPECT_EQ(a.channels[1].ary_tlc, 6.0);
    // Without the word "off" the channel is switched on, and the six numbers fill the fields from
    // ary_xc to ary_tlc in order.
    ASSERT_EQ(run1("ach 3 7 8 9 10 11 12"), 0);
    EXPECT_EQ(a.channels[2].on, 1);
    EXPECT_EQ(a.channels[2].ary_xc, 7.0);
    EXPECT_EQ(a.channels[2].ary_tlc, 12.0);
    EXPECT_EQ(a.channels[0].on, 0);  // untouched channels stay reset
    ASSERT_EQ(run1("dac on"), 0);
    EXPECT_EQ(a.ary_dac, 1);

    // Removing the array at its start surface also clears the end mark on surface 4.
    ASSERT_EQ(run1("array_remove"), 0);
    EXPECT_EQ(surfaces[2].lens_array, nullptr);
    EXPECT_EQ(surfaces[2].array_mark, array_bracket::none);
    EXPECT_EQ(surfaces[4].array_mark, array_bracket::none);
    EXPECT_NE(failure_of("dac on"), "");  // no array starts at surface 2 any more
}

TEST_F(ArrayGroupTest, CatalogInsertKeepsTheCurrentSurfaceInTheLens)
{
    five_surfaces(false);
    go(3);
    EXPECT_NE(failure_of("catalog_insert -5"), "");
    EXPECT_EQ(cursnbr, 3);
    EXPECT_NE(failure_of("catalog_insert 99"), "");
    EXPECT_EQ(cursnbr, 3);
    // Surface 2 exists, so the command moves there before it fails, and the current surface stays
    // 2. The numbers outside the lens above fail before any move.
    EXPECT_NE(failure_of("catalog_insert 2"), "");  // no catalog selected
    EXPECT_EQ(cursnbr, 2);
    cursnbr = 0;
    EXPECT_NE(failure_of("catalog_insert_here"), "");
}
