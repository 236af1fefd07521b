// The edges of lens entry: the end of the lens, group entry, pickup sources, solves with two
// values, apertures, vertex tables, coordinate data, fixed media, the nearest glass and the
// configuration values a removed solve leaves behind.
#include <cstring>

#include "numeric/memory.h"
#include "runtime/preferences.h"
#include "tests/editing/entry_fixture.h"
#include "messages/configurations.h"
#include "messages/lens_entry.h"

namespace {

// A plain lens of n surfaces after the object (image surface n), surface n current.
void plain_lens(int n)
{
    // Going to a surface beyond the image extends the lens up to it, so no "nxt" commands are
    // needed to build the n surfaces.
    set_current_surface(n);
    lens_update(nullptr);
}

// Both ways of extending the lens are tried at the limit, the typed "nxt" and the direct call.
// Each must refuse and leave the image and the current surface where they were; the typed one also
// names the limit in its message.
TEST_F(EntryTest, TheLensEndsAtMaxSurfaces)
{
    const int max = preference_int(PREF_MAX_SURFACES);
    plain_lens(max);
    ASSERT_EQ(lens.imsnbr, max);
    EXPECT_NE(failure_of("nxt").find(std::to_string(max)), std::string::npos);
    EXPECT_EQ(lens.imsnbr, max);
    EXPECT_EQ(cursnbr, max);
    EXPECT_EQ(set_current_surface(max + 1), msg_lens_surfaces_full);
    EXPECT_EQ(cursnbr, max);
}

TEST_F(EntryTest, SurfacesThatJoinTheLensStartEmpty)
{
    plain_lens(3);
    // What an earlier, longer lens left in the records beyond the image surface.
    surfaces[4].th = 9.0;
    surfaces[4].cv = 0.1;
    surfaces[4].gltyp = medium_kind::catalog_glass;
    // On the image surface "nxt" appends surface 4, whose record already exists in memory. It must
    // be cleared on joining, or the old thickness of 9 and the glass would turn up in the new
    // lens.
    ASSERT_EQ(run1("nxt"), 0);
    EXPECT_EQ(lens.imsnbr, 4);
    EXPECT_EQ(surfaces[4].th, 0.0);
    EXPECT_EQ(surfaces[4].cv, 0.0);
    EXPECT_EQ(surfaces[4].gltyp, medium_kind::air);
}

TEST_F(EntryTest, NonSequentialGroupEntry)
{
    plain_lens(5);
    // The curvatures serve as tags that show where the old surfaces 4 and 5 end up.
    surfaces[4].cv = 0.04;
    surfaces[5].cv = 0.05;
    set_current_surface(3);
    // nsq_begin turns the current surface into the group's entry and inserts a first member behind
    // it, so the old surfaces 4 and 5 move up to 5 and 6 and the new member becomes current.
    ASSERT_EQ(run1("nsq_begin"), 0) << message_buffer;
    EXPECT_EQ(lens.imsnbr, 6);
    EXPECT_EQ(cursnbr, 4);
    EXPECT_EQ(surfaces[3].grptype, group_kind::nonsequential);
    EXPECT_EQ(surfaces[3].grpcode, group_position::enters);
    EXPECT_EQ(surfaces[4].grpcode, group_position::member);
    EXPECT_EQ(surfaces[5].cv, 0.04);
    EXPECT_EQ(surfaces[6].cv, 0.05);

    // The group surface number of an action, counted back from surface 9 and made relative
    // to the group starting at 5.
    plain_lens(10);
    set_current_surface(9);
    lens.group_entry_first = 5;
    lens.group_entry_last = 0;
    // Counting 2 back from surface 9 gives 7, and 7 - 5 = 2 is the number stored relative to the
    // group's start.
    ASSERT_EQ(run1("nac ord pk -2 neg"), 0) << message_buffer;
    EXPECT_EQ(surfaces[9].nsq_act_ord, 1);
    EXPECT_EQ(surfaces[9].nsq_gsn_ord, 2);
    EXPECT_EQ(surfaces[9].nsq_con_ord, 1);
}

// A thickness typed on a member of a non-sequential group, which the lens file would not keep,
// is refused and the member keeps what it had.
TEST_F(EntryTest, AThicknessTypedOnAGroupMemberIsRefused)
{
    plain_lens(5);
    set_current_surface(3);
    ASSERT_EQ(run1("nsq_begin"), 0) << message_buffer;
    ASSERT_EQ(run1("nxt"), 0) << message_buffer;  // surface 5 joins the group
    // "nxt" has moved on to surface 5, so the test returns to the member that nsq_begin inserted.
    set_current_surface(4);
    ASSERT_EQ(surfaces[4].grptype, group_kind::nonsequential);
    ASSERT_EQ(surfaces[4].grpcode, group_position::member);
    const double before = surfaces[4].th;
    EXPECT_NE(failure_of("th 3").find("Surface 4 lies inside a non-sequential group"),
              std::string::npos);
    EXPECT_EQ(surfaces[4].th, before);
}

TEST_F(EntryTest, PickupSourcesAndSolves)
{
    plain_lens(6);
    set_current_surface(5);
    // A negative source counts back from the current surface, 5 - 1 = 4, and is stored as an
    // absolute number. The last value, 0.5, is kept in cvdat.
    ASSERT_EQ(run1("pk cv -1 0 0.5"), 0) << message_buffer;
    EXPECT_EQ(surfaces[5].cvpksn, 4);
    EXPECT_EQ(surfaces[5].cvdat, 0.5);
    // A source of 0 is taken as surface 0 itself, not as an offset from the current surface.
    ASSERT_EQ(run1("pk th 0 0 0"), 0) << message_buffer;
    EXPECT_EQ(surfaces[5].thpksn1, 0);
    // A surface cannot pick up from itself; the refusal leaves the aperture type at 0.
    EXPECT_NE(failure_of("pk ap 5").find("Surface 5"), std::string::npos);
    EXPECT_EQ(surfaces[5].aptyp, 0);

    set_current_surface(0);
    // Counting back from surface 0 reaches no surface, so the pickup is refused and the curvature
    // stays as it was.
    EXPECT_NE(failure_of("pk cv -1 0"), "");
    EXPECT_EQ(surfaces[0].cvtyp, 0);

    // One value of the edge-thickness solve: the second is 0, stored as the two-value solve.
    set_current_surface(2);
    entry_lines().clear();
    ASSERT_EQ(run1("et_height 1.5"), 0) << message_buffer;
    ASSERT_FALSE(entry_lines().empty());
    // The echo carries the name ET although et_height was typed; rfind with position 0 tests only
    // the start of the line.
    EXPECT_EQ(entry_lines()[0].rfind("ET ", 0), 0u) << entry_lines()[0];
    EXPECT_EQ(surfaces[2].thtyp, thickness_kind::edge_solve);
    EXPECT_EQ(surfaces[2].thdat, 1.5);
    EXPECT_EQ(surfaces[2].thdat2, 0.0);
}

TEST_F(EntryTest, PickupKeepsTheAsphereWhenItsConstantIsNotGiven)
{
    plain_lens(3);
    set_current_surface(2);
    // The command gives the surface an asphere record, which the failing pickup below must not
    // discard.
    ASSERT_EQ(run1("ad 1e-6"), 0);
    ASSERT_NE(surfaces[2].asphere, nullptr);
    // Without a prompt the constant cannot be had: nothing changes.
    EXPECT_NE(run1("pk cv -1"), 0);
    EXPECT_NE(surfaces[2].asphere, nullptr);
    // The curvature type is checked as well as the asphere, so a command that stops halfway would
    // show up here.
    EXPECT_EQ(surfaces[2].cvtyp, curvature_kind::none);
}

TEST_F(EntryTest, ApertureSwitchOnAPickedUpAperture)
{
    plain_lens(3);
    set_current_surface(2);
    ASSERT_EQ(run1("pk ap -1"), 0) << message_buffer;
    // The switch sets apchk alone and leaves the pickup in place. A typed value, by contrast,
    // replaces the pickup and turns the check off again.
    ASSERT_EQ(run1("ap chk"), 0) << message_buffer;
    EXPECT_EQ(surfaces[2].aptyp, aperture_kind::pickup);
    EXPECT_EQ(surfaces[2].apchk, 1);
    ASSERT_EQ(run1("ap 4.5"), 0);
    EXPECT_EQ(surfaces[2].aptyp, aperture_kind::given);
    EXPECT_EQ(surfaces[2].ap, 4.5);
    EXPECT_EQ(surfaces[2].apchk, 0);
    // Switching the check off on a given aperture removes the aperture too: its type returns to 0.
    ASSERT_EQ(run1("ap chk 0"), 0);
    EXPECT_EQ(surfaces[2].aptyp, 0);
}

TEST_F(EntryTest, VertexTablesAndDrawingNumbers)
{
    plain_lens(3);
    set_current_surface(1);
    // bdi makes room for 3 vertices and 1 face before vx and pf fill them by numbers counted from
    // 1.
    ASSERT_EQ(run({"bdi 3 1", "vx 1 0 0 0 0", "vx 2 1 0 0 0", "vx 3 0 1 0 0", "pf 1 1 2 3 0"}), 0)
        << message_buffer;
    const boundary_face& f = surfaces[1].boundary->faces[0];
    EXPECT_EQ(f.v[0], 1);
    EXPECT_EQ(f.v[1], 2);
    EXPECT_EQ(f.v[2], 3);
    // The fourth corner was typed as 0 and is stored as 1, which here repeats the first corner and
    // closes the triangle.
    EXPECT_EQ(f.v[3], 1);
    // Entry numbers below 1 address nothing.
    EXPECT_NE(failure_of("vx 0 5 5 5 0"), "");
    EXPECT_NE(failure_of("pf 0 1 2 3 0"), "");
    // Had entry 0 been taken as the first vertex, its x would now be 5.
    EXPECT_EQ(surfaces[1].boundary->vertices[0].x, 0.0);
    EXPECT_NE(failure_of("bdi 0 1"), "");
    EXPECT_NE(surfaces[1].boundary, nullptr);
    // A number of 300 is accepted without an error but stored as 0.
    ASSERT_EQ(run1("ldp 300"), 0);
    EXPECT_EQ(surfaces[1].ldp, 0);
    ASSERT_EQ(run1("drw off"), 0);
    // The field holds 1 when drawing is switched off.
    EXPECT_EQ(surfaces[1].drw, 1);
}

TEST_F(EntryTest, SpecialApertures)
{
    plain_lens(3);
    set_current_surface(2);
    // The letter picks the entry, a for index 0 and c for index 2, so the value set on c lies in
    // the last entry that survives the cut to 3.
    ASSERT_EQ(run({"apn 5", "ay1 c 2.5", "apn 3"}), 0) << message_buffer;
    EXPECT_EQ(surfaces[2].numsap, 3);
    EXPECT_EQ(surfaces[2].special_apertures[2].ay1, 2.5);
    ASSERT_EQ(run1("apn 5"), 0);
    EXPECT_EQ(surfaces[2].special_apertures[2].ay1, 2.5);
    // Entries added by a larger count get their letter and their default codes, while the first
    // three keep their data.
    EXPECT_EQ(surfaces[2].special_apertures[3].letter, 'D');
    EXPECT_EQ(surfaces[2].special_apertures[3].atp, 1);
    EXPECT_EQ(surfaces[2].special_apertures[3].aac, 4);
    ASSERT_EQ(run1("apn 3"), 0);
    entry_errors().clear();
    // The command returns 0 although it stores nothing; the refusal is seen only in the reported
    // text, which names C as the last letter in use. The error list is cleared beforehand so that
    // exactly one entry can be expected.
    ASSERT_EQ(run1("ay1 d 1"), 0);
    ASSERT_EQ(entry_errors().size(), 1u);
    EXPECT_NE(entry_errors()[0].find('C'), std::string::npos) << entry_errors()[0];
    ASSERT_EQ(run1("aac a 3"), 0);
    EXPECT_EQ(surfaces[2].special_apertures[0].aac, 4);
    ASSERT_EQ(run1("aac a 0"), 0);
    EXPECT_EQ(surfaces[2].special_apertures[0].aac, 1);
    // (0,0), (1,0), (0,1) as the first three points turn one way; exchanged, the other.
    ASSERT_EQ(run({"avx2 b 1", "avy3 b 1"}), 0);
    EXPECT_EQ(surfaces[2].special_apertures[1].winding, 0);
    // The points are now (0,0), (0,1), (1,0). Their cross product is 0*0 - 1*1 = -1, where the
    // first order gave 1*1 - 0*0 = 1, so the winding changes from 0 to 1.
    ASSERT_EQ(run({"avx2 b 0", "avy3 b 0", "avy2 b 1", "avx3 b 1"}), 0);
    EXPECT_EQ(surfaces[2].special_apertures[1].winding, 1);
    EXPECT_NE(failure_of("apn -1"), "");
    EXPECT_EQ(surfaces[2].numsap, 3);
}

TEST_F(EntryTest, CoordinateData)
{
    plain_lens(7);
    set_current_surface(5);
    // Here 0 means the surface itself, and -2 counts back from it: 5 - 2 = 3. Surface 6 lies
    // behind the current one and is refused.
    ASSERT_EQ(run1("rco 0"), 0) << message_buffer;
    EXPECT_EQ(surfaces[5].return_coords->pickup_source, 5);
    ASSERT_EQ(run1("rco -2"), 0);
    EXPECT_EQ(surfaces[5].return_coords->pickup_source, 3);
    EXPECT_NE(failure_of("rco 6"), "");
    EXPECT_NE(std::string(message_buffer).find("6"), std::string::npos);

    set_current_surface(1);
    // On surfaces 1 and 4 alike, naming the surface's own number as the reference is refused.
    EXPECT_NE(failure_of("gc 1"), "");
    set_current_surface(4);
    EXPECT_NE(failure_of("gc 4"), "");

    set_current_surface(3);
    ASSERT_EQ(run1("toz 0.5"), 0);
    EXPECT_NE(failure_of("ben").find("offsets"), std::string::npos);
    EXPECT_EQ(surfaces[3].ben, 0);
    // Offsets alone keep the record: it is not empty.
    entry_drop_null_coordinates(3, 0);
    EXPECT_NE(surfaces[3].decenter, nullptr);
    // With the offset back at 0, ben is accepted. It is kept on the surface and not in the
    // decentre record, so the record counts as empty and is freed although ben is 1.
    ASSERT_EQ(run1("toz 0"), 0);
    ASSERT_EQ(run1("ben"), 0);
    EXPECT_EQ(surfaces[3].ben, 1);
    entry_drop_null_coordinates(3, 0);
    EXPECT_EQ(surfaces[3].decenter, nullptr);
}

TEST_F(EntryTest, FixedMediaRefuseEveryMediumCommand)
{
    plain_lens(3);
    set_current_surface(1);
    // A glass entered with glf gets the element_catalog_glass kind, which no medium command may
    // replace, not even a second glf. Names are stored padded with blanks to 10 characters.
    ASSERT_EQ(run1("glf N-BK7"), 0) << message_buffer;
    EXPECT_EQ(surfaces[1].gltyp, medium_kind::element_catalog_glass);
    for (const char* line : {"gla F2", "air", "rfl", "glf N-SF5"}) {
        EXPECT_NE(failure_of(line).find("fixed"), std::string::npos) << line;
        EXPECT_EQ(surfaces[1].gltyp, medium_kind::element_catalog_glass) << line;
    }
    EXPECT_STREQ(surfaces[1].glass_name, "N-BK7     ");
}

TEST_F(EntryTest, NotesAndCoatingNamesAreCut)
{
    plain_lens(3);
    set_current_surface(1);
    const std::string long_text(120, 'x');
    ASSERT_EQ(run1(("not \"" + long_text + "\"").c_str()), 0) << message_buffer;
    ASSERT_NE(surfaces[1].note_text, nullptr);
    EXPECT_EQ(std::strlen(surfaces[1].note_text), 80u);
    ASSERT_EQ(run1(("mco \"" + long_text + "\"").c_str()), 0) << message_buffer;
    ASSERT_NE(surfaces[1].coating_name, nullptr);
    EXPECT_EQ(std::strlen(surfaces[1].coating_name), 32u);
    ASSERT_EQ(run1("not \"\""), 0);
    EXPECT_EQ(surfaces[1].note_text, nullptr);
}

TEST_F(EntryTest, NearestCatalogGlass)
{
    plain_lens(3);
    double indices[25] = {1.5168, 1.5224, 1.5143};
    double* kept = surfaces[1].rn;
    // The surface's index table is swapped for a local array and put back straight after the
    // search, since the surface must not keep a pointer to memory that ends with this test.
    surfaces[1].rn = indices;
    char name[11];
    std::memset(name, ' ', 10);
    name[10] = '\0';
    glass_find_nearest(1, 0, 8, name);
    surfaces[1].rn = kept;
    EXPECT_STREQ(name, "P-BK7     ");
}

TEST_F(EntryTest, WholeSurfaceLineKeepsTheMediumOfAnUnknownGlass)
{
    plain_lens(3);
    set_current_surface(1);
    ASSERT_EQ(run1("gla N-BK7"), 0);
    // The line fails because of the glass, yet everything else on it is stored: radius 50 gives a
    // curvature of 1/50 = 0.02, then thickness 5 and aperture 10, and the entry moves on to
    // surface 2.
    const std::string error = failure_of("surface_line 50 5 NOGLASS 10");
    EXPECT_NE(error.find("medium is kept"), std::string::npos) << error;
    EXPECT_STREQ(surfaces[1].glass_name, "N-BK7     ");
    EXPECT_EQ(surfaces[1].gltyp, medium_kind::catalog_glass);
    EXPECT_NEAR(surfaces[1].cv, 0.02, 1e-15);
    EXPECT_EQ(surfaces[1].th, 5.0);
    EXPECT_EQ(surfaces[1].ap, 10.0);
    EXPECT_EQ(cursnbr, 2);
}

TEST_F(EntryTest, SpreadsheetEditsEchoNothingAndUpdateAtOnce)
{
    singlet();
    set_current_surface(1);
    update();
    entry_lines().clear();
    flag_set(flag::editor_drives_entry);
    // The result is checked only after the flag is cleared: a failed ASSERT leaves the test at
    // once and would leave the flag set.
    const int r = run1("rd 40");
    flag_clear(flag::editor_drives_entry);
    ASSERT_EQ(r, 0) << message_buffer;
    EXPECT_TRUE(entry_lines().empty()) << all_lines();
    EXPECT_EQ(lens.lens_changed, 0);
    // Typed, the same change waits for the next evaluation and is echoed.
    ASSERT_EQ(run1("rd 50"), 0);
    EXPECT_EQ(lens.lens_changed, 1);
    ASSERT_FALSE(entry_lines().empty());
    EXPECT_EQ(entry_lines().back().rfind("RD", 0), 0u) << all_lines();
}

// The configuration store of the tests: configuration k gives the surface's curvature from a
// table; the items stored are recorded.
struct stored_item {
    int code, surface, configuration;
    double value;
};
// Lives outside the test, so it has to be cleared before a run whose items are counted.
std::vector<stored_item> stored;
// Indexed by configuration number from 1. Configurations 1 and 2 agree and 3 differs, so just one
// item needs storing.
const double config_cv[] = {0.0, 0.01, 0.01, 0.012};
// Must be the surface that is current when cv_clear runs, or the curvatures would change on
// another one.
int test_surface = 2;
int fake_select(int k)
{
    // Records the selected configuration, which lets the test see that the command goes back to
    // configuration 1 at the end.
    lens.cfg = k;
    surfaces[test_surface].cv = config_cv[k];
    return 0;
}
int fake_store(int code, int surface, int configuration, double value)
{
    stored.push_back({code, surface, configuration, value});
    return 0;
}
// Refuses every item by returning a message number instead of 0.
int full_store(int, int, int, double) { return msg_configuration_item_table_full; }

TEST_F(EntryTest, RemovedSolveKeepsTheValuesOfEveryConfiguration)
{
    plain_lens(3);
    set_current_surface(2);
    ASSERT_EQ(run1("pu -0.01"), 0);
    lens.maxcfg = 3;
    stored.clear();
    config_store_service.select = fake_select;
    config_store_service.store_item = fake_store;
    // Clearing the solve visits each configuration for the curvature it had. The 0.01 of
    // configuration 1 is the base value, configuration 2 equals it and needs no item, and
    // configuration 3 gets one with 0.012.
    ASSERT_EQ(run1("cv_clear"), 0) << message_buffer;
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].code, 1103);
    EXPECT_EQ(stored[0].surface, 2);
    EXPECT_EQ(stored[0].configuration, 3);
    EXPECT_EQ(stored[0].value, 0.012);
    EXPECT_EQ(surfaces[2].cvtyp, curvature_kind::none);
    EXPECT_EQ(lens.maxcfg, 3);
    EXPECT_EQ(lens.cfg, 1);

    // A store that cannot take the item leaves the solve in place.
    ASSERT_EQ(run1("pu -0.01"), 0);
    config_store_service.store_item = full_store;
    // The return value is left unchecked; what matters is that the solve is still there, since
    // removing it would lose the curvature of configuration 3.
    run1("cv_clear");
    EXPECT_EQ(surfaces[2].cvtyp, curvature_kind::marginal_angle_solve);
    // So does a lens of several configurations with no store at all.
    config_store_service = config_store_services{};
    run1("cv_clear");
    EXPECT_EQ(surfaces[2].cvtyp, curvature_kind::marginal_angle_solve);
    EXPECT_EQ(lens.maxcfg, 3);
}

}  // namespace
