// Configuration items of the special-data families: which items a surface accepts, the
// shadow records they make and the type commands shape, their release when the last item of
// the family goes, and the shadow in service while its configuration is current.
#include "editing/config_items.h"
#include "entry_fixture.h"
#include "lens/config_select.h"

#include <cstddef>
#include <string>

namespace {

class ConfigShadowTest : public EntryTest {
protected:
    static void SetUpTestSuite()
    {
        EntryTest::SetUpTestSuite();
        configuration_install();
    }
    void SetUp() override
    {
        EntryTest::SetUp();
        configuration_install();
        flag_clear(flag::editor_drives_entry);
        ASSERT_EQ(run({"nxt", "rd 50", "th 5", "gla X 1.5168", "nxt", "rd -50", "th 40", "nxt",
                       "configuration_edit new"}),
                  0)
            << message_buffer_text();
    }
    void TearDown() override
    {
        run1("END");
        config_items_empty();
        config_shadows_release_all();
    }
    template <class T>
    static T* shadow(int table, int s)
    {
        return static_cast<T*>(surface_side_table[table][s].copy);
    }
    static int items_of(int code)
    {
        int n = 0;
        for (int k = 0; k < lens.config_item_count; k++) n += config_items[k].item_code == code;
        return n;
    }
};

TEST_F(ConfigShadowTest, FirstAsphereItemMakesADefaultShadowThatConfigurationTwoUses)
{
    ASSERT_EQ(surfaces[1].asphere, nullptr);
    ASSERT_EQ(run1("AD 1 2 0.001"), 0) << message_buffer_text();
    const auto* a = shadow<asphere_record>(side_asphere, 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->user_count, 6);
    EXPECT_EQ(a->working_count, 6);
    EXPECT_EQ(a->asp, asphere_kind::plain);
    ASSERT_EQ(run1("END"), 0);
    // configuration 2 has the asphere with its coefficient; configuration 1 has none
    ASSERT_EQ(config_select(2, nullptr), 0);
    ASSERT_NE(surfaces[1].asphere, nullptr);
    EXPECT_DOUBLE_EQ(surfaces[1].asphere->user[2], 0.001);
    ASSERT_EQ(config_select(1, nullptr), 0);
    EXPECT_EQ(surfaces[1].asphere, nullptr);
    // starting entry anew clears the items and releases the shadow
    ASSERT_EQ(run1("configuration_edit new"), 0);
    EXPECT_EQ(lens.config_item_count, 0);
    EXPECT_EQ(shadow<asphere_record>(side_asphere, 1), nullptr);
}

TEST_F(ConfigShadowTest, CoefficientFamiliesAcceptTheOrdersOfTheKind)
{
    ASSERT_EQ(surface_make_asphere(1, asphere_kind::toric_x, 8), 0);
    const int count = surfaces[1].asphere->user_count;
    // order number, accepted
    const struct {
        const char* line;
        bool accepted;
    } cases[] = {
        {"ASC4 1 2 0.5", false},  // kind 4 holds only odd orders in the third family
        {"ASC5 1 2 0.5", true},  {"ASC2 1 2 0.5", false},
        {"ASA4 1 2 0.5", true},  {"ASB4 1 2 0.5", false},  // no second family on kind 4
    };
    for (const auto& c : cases) {
        const int before = lens.config_item_count;
        entry_errors().clear();
        EXPECT_EQ(run1(c.line), 0) << c.line;
        EXPECT_EQ(lens.config_item_count, before + (c.accepted ? 1 : 0)) << c.line;
        EXPECT_EQ(entry_errors().empty(), c.accepted) << c.line;
    }
    // the accepted items made a copy of the surface's asphere header
    const auto* a = shadow<asphere_record>(side_asphere, 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->asp, asphere_kind::toric_x);
    EXPECT_EQ(a->user_count, count);
}

TEST_F(ConfigShadowTest, TypeCommandsShapeTheShadowByTheirCountTables)
{
    // fringe Zernike terms to 40 are cut to the 37 terms of the table; they reach the x-y
    // polynomial term 90, so 91 working coefficients
    ASSERT_EQ(run1("ASP 1 3 10 40"), 0) << message_buffer_text();
    const auto* a = shadow<asphere_record>(side_asphere, 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->user_count, 37);
    EXPECT_EQ(a->working_count, 91);
    EXPECT_EQ(items_of(1274), 1);
    // diffractive even radial, order 0: 6 and 6; order 4 needs 3 and keeps the shadow
    ASSERT_EQ(run1("DOE 1 2 DFR 0"), 0) << message_buffer_text();
    const auto* d = shadow<diffractive_record>(side_diffractive, 1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->user_count, 6);
    EXPECT_EQ(d->working_count, 6);
    ASSERT_EQ(run1("DOE 1 2 DFR 4"), 0) << message_buffer_text();
    EXPECT_EQ(shadow<diffractive_record>(side_diffractive, 1), d);
    EXPECT_EQ(items_of(1272), 1);
    // a user-surface count given again replaces the value only
    ASSERT_EQ(run({"USR 1 2 4", "USR 1 2 6"}), 0) << message_buffer_text();
    EXPECT_EQ(items_of(1279), 1);
    EXPECT_EQ(shadow<user_surface_record>(side_user_surface, 1)->count, 6);
}

TEST_F(ConfigShadowTest, DeletingTheLastItemOfAFamilyReleasesItsShadow)
{
    ASSERT_EQ(run({"DCX 1 2 0.1", "DCY 1 2 0.2"}), 0) << message_buffer_text();
    ASSERT_NE(shadow<decenter_record>(side_decenter, 1), nullptr);
    ASSERT_EQ(run1("DCX DEL 1 2"), 0);
    EXPECT_NE(shadow<decenter_record>(side_decenter, 1), nullptr);  // one item is left
    ASSERT_EQ(run1("DCY DEL 1 2"), 0);
    EXPECT_EQ(shadow<decenter_record>(side_decenter, 1), nullptr);
    EXPECT_EQ(lens.config_item_count, 0);
}

TEST_F(ConfigShadowTest, AnUnreadableInterferogramFileTakesItsItemBack)
{
    EXPECT_NE(run1("ITF 1 2 no_such_file.int"), 0);
    EXPECT_EQ(items_of(1291), 0);
    EXPECT_EQ(shadow<interferogram_record>(side_interferogram, 1), nullptr);
}

TEST_F(ConfigShadowTest, WavelengthNumbersAreCheckedBeforeAnythingIsStored)
{
    const char* refused[] = {"WV0 2 0.55", "NR1 1 2 WV 1.6", "NR1 1 2 WV0 1.6"};
    ASSERT_EQ(surface_make_diffractive(1, 0, 4), 0);  // any record: the check comes first
    for (const char* line : refused) {
        EXPECT_NE(run1(line), 0) << line;  // reported with the formatted message
        EXPECT_NE(message_buffer_text().find("wavelength"), std::string::npos) << line;
    }
    EXPECT_EQ(lens.config_item_count, 0);
    ASSERT_EQ(run1("WV3 2 0.7"), 0) << message_buffer_text();
    int index = 0;
    ASSERT_TRUE(config_item_find(config_code::wavelength, 0, 2, 2, &index, 1));
    EXPECT_DOUBLE_EQ(config_items[index].value.d, 0.7);
}

// The lens as bytes: every double of the surface records up to their pointers, which records
// a surface has, its medium and glass name, and the lens-wide values the items change.
std::string lens_fingerprint()
{
    std::string f;
    auto put = [&f](const void* p, size_t n) { f.append(static_cast<const char*>(p), n); };
    for (int s = 0; s <= lens.imsnbr; s++) {
        const surface_record& r = surfaces[s];
        put(&r.cv, offsetof(surface_record, global_frame) - offsetof(surface_record, cv));
        const void* records[] = {r.asphere, r.decenter,    r.hologram, r.profile,
                                 r.jones,   r.diffractive, r.grin,     r.special_apertures};
        for (const void* p : records) f += p ? '1' : '0';
        if (r.asphere) put(r.asphere->user, sizeof(double) * size_t(r.asphere->user_count));
        put(&r.gltyp, 1);
        put(&r.drw, 1);
        put(r.glass_name, sizeof r.glass_name);
    }
    put(&lens.ebr, sizeof lens.ebr);
    put(&lens.apspec, 1);
    put(&lens.raim, sizeof lens.raim);
    put(&lens.ast, sizeof lens.ast);
    put(wavelengths, sizeof(wavelength_row) * size_t(lens.numw));
    return f;
}

TEST_F(ConfigShadowTest, SelectingOtherConfigurationsAndBackLeavesTheLensBitIdentical)
{
    ASSERT_EQ(run({"TH 1 2 8", "CC 2 3 -1", "DRW 1 2 1", "EBR 2 4", "RAIM 3 3", "WV2 2 0.55",
                   "GLA 1 3 AIR", "AD 1 2 0.001", "DCX 2 3 0.1", "TLA 2 2 3", "PFL 1 3 0.02",
                   "JAA 1 2 0.5", "HX1 1 3 1", "ASP 2 2 ISR 6", "END"}),
              0)
        << message_buffer_text();
    ASSERT_GE(lens.config_item_count, 14);
    update();
    const std::string before = lens_fingerprint();
    const int orders[][3] = {{2, 1, 0}, {3, 1, 0}, {2, 3, 1}, {3, 2, 1}};
    for (const auto& order : orders) {
        for (int n : order) {
            if (n == 0) break;
            ASSERT_EQ(config_select(n, nullptr), 0) << n;
        }
        EXPECT_EQ(lens_fingerprint(), before) << order[0] << " " << order[1];
    }
    // and configuration 2 really differs
    ASSERT_EQ(config_select(2, nullptr), 0);
    EXPECT_NE(lens_fingerprint(), before);
    EXPECT_DOUBLE_EQ(surfaces[1].th, 8.0);
    ASSERT_NE(surfaces[1].asphere, nullptr);
    ASSERT_EQ(config_select(1, nullptr), 0);
    EXPECT_EQ(lens_fingerprint(), before);
}

TEST_F(ConfigShadowTest, LettersOutsideTheAlphabetAreRefused)
{
    entry_errors().clear();
    EXPECT_EQ(run1("AY1 1 2 ? 3"), 0);
    EXPECT_EQ(lens.config_item_count, 0);
    EXPECT_FALSE(entry_errors().empty());
}

}  // namespace
