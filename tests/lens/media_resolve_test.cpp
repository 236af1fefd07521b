// Resolution of surface media against small fixture catalogs: air, shared records, lookup
// order, failures, mirrors and pickups, growth of the used-glass table, model and table
// glasses, and the refresh after a private glass changes.
#include "tests/support/test_dir.h"
#include "lens/glass_catalog.h"
#include "lens/glass_dispersion.h"
#include "lens/glass_env.h"
#include "lens/glass_private.h"
#include "lens/lens_data.h"
#include "lens/media_resolve.h"
#include "lens/media_used_glass.h"
#include "runtime/preferences.h"
#include "numeric/memory.h"
#include "runtime/messages.h"
#include "runtime/table_files.h"
#include "messages/glass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

namespace fs = std::filesystem;

namespace {

fs::path fixture_dir() { return test_process_dir("glass_media_fixture"); }

// A Conrady glass of constant index a0.
std::string conrady_line(const char* name, double a0)
{
    char buf[160];
    std::snprintf(buf, sizeof buf, "%-10s %.6f 0 0 0 70 0 0 0 0 - - 3 3 %.6f 0 0 0 0 0 0", name, a0,
                  a0);
    return buf;
}

class Media : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fs::path base = fixture_dir();
        fs::remove_all(base);
        fs::create_directories(base / "root" / "bin" / "glc");
        fs::create_directories(base / "data" / "bin" / "glc");
        std::string schott = "1.0 28 SCHOTT\n" + conrady_line("BOTH", 1.6) + "\n";
        for (int i = 1; i <= 25; ++i) {
            char name[8];
            std::snprintf(name, sizeof name, "G%02d", i);
            schott += conrady_line(name, 1.5 + 0.001 * i) + "\n";
        }
        schott += conrady_line("SCH", 1.65) + "\n";
        // A glass with an internal transmittance table of two pairs.
        schott += "TRANS      1.5 0 0 0 0 0 0 0 0 - - 3 3 1.5 0 0 0 0 1 2 0.4 0.8 0.7 0.95\n";
        std::ofstream(base / "root" / "bin" / "glc" / "schott.glc") << schott;
        std::ofstream(base / "root" / "bin" / "glc" / "obsolete.glc")
            << "1.0 1 OBSOLETE\n"
            << conrady_line("OLD", 1.55) << "\n";
        // A glass whose summary is sound and whose formula holds a NaN: the catalog loads it,
        // and a surface that takes it is refused.
        std::ofstream(base / "root" / "bin" / "glc" / "misc.glc")
            << "1.0 2 MISC\n"
            << "BADDATA    1.5 0 0 0 0 0 0 0 0 - - 3 3 nan 0 0 0 0 0 0\n"
            << conrady_line("MISCOK", 1.52) << "\n";
        std::ofstream(base / "data" / "bin" / "glc" / "private.glc")
            << "6.2 1 Private\n"
            << conrady_line("BOTH", 1.7) << "\n";
        root_directory = (base / "root").string();
        data_directory = (base / "data").string();
        report_error_sink = [](int, const char*) {};
        ASSERT_EQ(lens_alloc(), 0);
    }
    static void TearDownTestSuite()
    {
        close_glass_catalogs();
        lens_storage_release();
        fs::remove_all(fixture_dir());
    }
    void SetUp() override
    {
        lens_new();
        lens.numw = 3;
        const double dFC[3] = {0.58756, 0.48613, 0.65627};
        for (int k = 0; k < 3; ++k) wavelengths[k].wavelength = dFC[k];
        lens.imsnbr = 6;
        glass_last_message = 0;
    }

    static void set(int s, int kind, const char* name, int source = 0)
    {
        ASSERT_EQ(surface_set_glass(s, kind, name, source), 0);
    }
    // Appends a definition record (formula kind 5) as the medium commands build one.
    static int definition(const char* name, const double* wl, const double* values, int n)
    {
        if (used_glass_count >= used_glass_capacity()) used_glass_grow();
        int b = used_glass_count++;
        used_glass_record& r = used_glasses[b];
        pad_glass_name(r.name, name);
        r.formula_kind = formula_definition;
        r.definition.wavelengths = static_cast<double*>(mem_alloc_array(26, sizeof(double)));
        r.definition.values = static_cast<double*>(mem_alloc_array(26, sizeof(double)));
        for (int k = 0; k < 26; ++k) r.definition.wavelengths[k] = r.definition.values[k] = 0.0;
        for (int k = 0; k < n; ++k) {
            r.definition.wavelengths[k] = wl[k];
            r.definition.values[k] = values[k];
        }
        return b;
    }
};

}  // namespace

TEST_F(Media, AirAndSharedCatalogRecords)
{
    set(1, 2, "G01");
    set(3, 2, "g01");
    resolve_surface_media();
    EXPECT_EQ(glass_last_message, 0);
    // AIR takes record 0; the glass used twice has one record.
    EXPECT_EQ(surfaces[0].rn, used_glasses[0].rn);
    EXPECT_EQ(surfaces[2].rn, used_glasses[0].rn);
    EXPECT_EQ(used_glass_count, 2);
    EXPECT_EQ(surfaces[1].rn, surfaces[3].rn);
    EXPECT_NEAR(surfaces[1].rn[1], 1.501, 1e-12);
    EXPECT_EQ(surfaces[1].tce, 70.0);
}

TEST_F(Media, PrivateCatalogWinsAndObsoleteIsFound)
{
    set(1, 2, "BOTH");
    set(2, 2, "OLD");
    resolve_surface_media();
    EXPECT_NEAR(surfaces[1].rn[0], 1.7, 1e-12);
    EXPECT_NEAR(surfaces[2].rn[0], 1.55, 1e-12);
}

TEST_F(Media, UnknownGlassStopsResolution)
{
    set(1, 2, "G01");
    set(2, 2, "NOPE");
    set(3, 2, "G02");
    double old_index[25] = {};
    surfaces[3].rn = old_index;
    resolve_surface_media();
    EXPECT_EQ(glass_last_message, -402);
    EXPECT_NEAR(surfaces[1].rn[0], 1.501, 1e-12);
    EXPECT_EQ(surfaces[3].rn, old_index);
    EXPECT_EQ(catalog_glass_medium(surfaces[2].glass_name), -1);
    EXPECT_EQ(glass_last_message, -1401);
}

// A value that no calculation can use in a glass's detail part is found when a surface takes
// the glass: it is named, and the glass is refused as an unknown one is, instead of giving
// the lens NaN indices. The glasses around it in its catalog are taken as usual.
TEST_F(Media, UnusableGlassDataIsRefusedWhenTheGlassIsTaken)
{
    EXPECT_EQ(glass_catalogs[1].count, 2);
    set(1, 2, "MISCOK");
    set(2, 2, "BADDATA");
    resolve_surface_media();
    EXPECT_EQ(glass_last_message, -402);
    EXPECT_NEAR(surfaces[1].rn[0], 1.52, 1e-12);
    glass_last_message = 0;
    EXPECT_EQ(catalog_glass_medium(surfaces[2].glass_name), -1);
    EXPECT_EQ(glass_last_message, msg_glass_details_unusable);
    EXPECT_EQ(used_catalog_glass_find(surfaces[2].glass_name), -1);
}

TEST_F(Media, MirrorsAndPickups)
{
    // Outside a group a mirror takes the medium before it.
    set(1, 2, "G01");
    set(2, 4, "REFL");
    // A pickup of the mirror: the mirror's name, the medium before the mirror.
    set(3, 5, "", 2);
    resolve_surface_media();
    EXPECT_EQ(surfaces[2].rn, surfaces[1].rn);
    EXPECT_EQ(surfaces[3].rn, surfaces[1].rn);
    EXPECT_STREQ(surfaces[3].glass_name, "REFL      ");

    // Inside a non-sequential group a mirror takes the medium of the group's entry.
    lens_new();
    lens.imsnbr = 6;
    set(1, 2, "G05");
    set(2, 2, "G06");
    set(3, 4, "REFL");
    surfaces[1].grptype = surfaces[2].grptype = surfaces[3].grptype = surfaces[4].grptype = 1;
    surfaces[1].grpcode = 1;
    surfaces[2].grpcode = surfaces[3].grpcode = 2;
    surfaces[4].grpcode = 3;
    resolve_surface_media();
    EXPECT_EQ(surfaces[3].rn, surfaces[1].rn);
    EXPECT_NE(surfaces[3].rn, surfaces[2].rn);
}

TEST_F(Media, UsedGlassTableGrowsPastTwenty)
{
    lens.imsnbr = 26;
    for (int i = 1; i <= 25; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "G%02d", i);
        set(i, 2, name);
    }
    resolve_surface_media();
    const double* first = surfaces[1].rn;
    EXPECT_EQ(used_glass_count, 26);
    EXPECT_EQ(used_glass_capacity(), 40);
    for (int i = 1; i <= 25; ++i) EXPECT_NEAR(surfaces[i].rn[2], 1.5 + 0.001 * i, 1e-12);
    // The index arrays keep their place when the table grows.
    resolve_surface_media();
    EXPECT_EQ(surfaces[1].rn, first);
}

TEST_F(Media, ModelGlassFromIndexAndAbbeNumber)
{
    const double wl[3] = {0.58756, 0.48613, 0.65627};
    const double v_number[3] = {1.5, 60.0, 0.0};
    definition("MODEL", wl, v_number, 3);
    surfaces[1].gltyp = 3;
    pad_glass_name(surfaces[1].glass_name, "MODEL");
    resolve_surface_media();
    ASSERT_EQ(glass_last_message, 0);
    EXPECT_EQ(surfaces[1].gltyp, 3);
    // nF = nd + b0 (nd - 1)/V + b1 (nd - 1) with the basis of the d, F and C lines.
    EXPECT_NEAR(surfaces[1].rn[0], 1.5, 1e-12);
    EXPECT_NEAR(surfaces[1].rn[1], 1.505793903843778, 1e-12);
    EXPECT_NEAR(surfaces[1].rn[2], 1.497460570510445, 1e-12);

    // A dispersion parameter in place of the V-number: nF - nC = b3 + (nd - b2)(b5 + x (b4 - b5)).
    const double parameter[3] = {1.6, 0.5, 0.0};
    int b = definition("MODELX", wl, parameter, 3);
    model_glass_complete(b);
    const double* v = used_glasses[b].definition.values;
    double delta =
        0.006924105143404 + (1.6 - 1.48749006855839) *
                                (0.025283911063413 + 0.5 * (0.079208499674583 - 0.025283911063413));
    EXPECT_NEAR(v[1] - v[2], delta, 1e-14);
}

TEST_F(Media, ModelBasisFollowsTheWavelengths)
{
    double basis[6];
    wavelengths[0].wavelength = 0.55;
    model_glass_basis(basis);
    EXPECT_GT(std::fabs(basis[2] - 1.48749006855839), 1e-4);
    wavelengths[0].wavelength = 0.58756;
    model_glass_basis(basis);
    // Recomputed from the five reference glasses: the values for the d, F and C lines.
    const double expected[6] = {0.724006757580147, -0.000478971605446, 1.48749006855839,
                                0.006924105143404, 0.079208499674583,  0.025283911063413};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(basis[k], expected[k], 1e-12) << k;
}

// A model glass entered while the d, F and C lines are in force, resolved after the lens has
// taken other wavelengths (as a lens file's "WV" line after the surfaces does): completed once
// at the lines it was entered at, then interpolated, one index at one wavelength whatever the
// lens's wavelengths.
// Independent: nF = nd + b0 (nd - 1)/V + b1 (nd - 1) and nC = nF - (nd - 1)/V with the basis of
// the lines (1.52238333, 1.51432973); the index at 550 nm is the quadratic through the three
// points in u = 1/(w - 0.143), by Lagrange's formula: 1.51852408; at 480 nm 1.52283608.
TEST_F(Media, AModelGlassHasOneIndexWhateverTheLensWavelengths)
{
    // wavelength and index (independent, above)
    const std::pair<double, double> indices[] = {{0.55, 1.51852408},    {0.48, 1.52283608},
                                                 {0.64, 1.51484992},    {0.58756, 1.5168},
                                                 {0.48613, 1.52238333}, {0.65627, 1.51432973}};
    const auto index_at = [&](double w) {
        for (const auto& [wl, n] : indices)
            if (wl == w) return n;
        return 0.0;
    };
    const struct {
        int count;
        double w[3];
    } lenses[] = {{1, {0.55, 0, 0}},
                  {3, {0.55, 0.48, 0.64}},
                  {3, {0.55, 0.48613, 0.65627}},
                  {3, {0.58756, 0.48613, 0.65627}},
                  {3, {0.48, 0.64, 0.55}}};
    for (const auto& l : lenses) {
        SCOPED_TRACE(std::to_string(l.w[0]) + " " + std::to_string(l.w[1]));
        SetUp();
        const double dFC[3] = {0.58756, 0.48613, 0.65627};
        const double entered[3] = {1.5168, 64.17, 0.0};
        const int b = definition("MYG", dFC, entered, 3);
        surfaces[1].gltyp = 3;
        pad_glass_name(surfaces[1].glass_name, "MYG");
        // another basis last in the cache: the completion must not take it
        double other[6];
        wavelengths[0].wavelength = 0.5;
        model_glass_basis(other);
        lens.numw = l.count;
        for (int k = 0; k < 3; ++k) wavelengths[k].wavelength = l.w[k];
        resolve_surface_media();
        ASSERT_EQ(glass_last_message, 0);
        const double* v = used_glasses[b].definition.values;
        EXPECT_NEAR(v[1], 1.52238333, 5e-9);
        EXPECT_NEAR(v[2], 1.51432973, 5e-9);
        for (int k = 0; k < l.count; ++k)
            EXPECT_NEAR(surfaces[1].rn[k], index_at(l.w[k]), 5e-9) << l.w[k];
        // the recomputation after a change of conditions gives the same indices
        recompute_used_glasses();
        for (int k = 0; k < l.count; ++k)
            EXPECT_NEAR(surfaces[1].rn[k], index_at(l.w[k]), 5e-9) << l.w[k];
    }
}

TEST_F(Media, TableGlassAndItsFallback)
{
    const double wl[2] = {0.48613, 0.65627};
    const double values[2] = {1.52, 1.51};
    definition("TAB", wl, values, 2);
    surfaces[1].gltyp = 0;
    pad_glass_name(surfaces[1].glass_name, "TAB");
    resolve_surface_media();
    EXPECT_EQ(surfaces[1].gltyp, 6);
    EXPECT_NEAR(surfaces[1].rn[1], 1.52, 1e-12);
    EXPECT_NEAR(surfaces[1].rn[2], 1.51, 1e-12);

    // Values that interpolate to nothing usable fall back to a copy of the given values,
    // which later recomputations leave alone.
    const double tiny[2] = {1e-30, 1e-30};
    definition("BAD", wl, tiny, 2);
    surfaces[2].gltyp = 0;
    pad_glass_name(surfaces[2].glass_name, "BAD");
    resolve_surface_media();
    EXPECT_EQ(glass_last_message, -1402);
    EXPECT_EQ(surfaces[2].gltyp, 0);
    EXPECT_EQ(surfaces[2].rn[0], 1e-30);
    lens.pre = 0.5;
    recompute_used_glasses();
    EXPECT_EQ(surfaces[2].rn[0], 1e-30);

    surfaces[3].gltyp = 3;
    pad_glass_name(surfaces[3].glass_name, "NOMODEL");
    resolve_surface_media();
    EXPECT_EQ(glass_last_message, -402);
}

// The fallback of definition record b is told as -1 - b: for record 9 that is -10, the number
// of "Not enough memory.", which must not be taken for it.
TEST_F(Media, TheFallbackOfTheTenthRecordIsNotAMemoryFailure)
{
    const double wl[2] = {0.48613, 0.65627};
    const double good[2] = {1.52, 1.51}, tiny[2] = {1e-30, 1e-30};
    char name[16];
    while (used_glass_count < 9) {
        std::snprintf(name, sizeof name, "T%d", used_glass_count);
        definition(name, wl, good, 2);
    }
    ASSERT_EQ(definition("BAD", wl, tiny, 2), 9);
    surfaces[2].gltyp = 0;
    pad_glass_name(surfaces[2].glass_name, "BAD");
    EXPECT_EQ(surface_medium_resolve(2, 0), 0);
    EXPECT_EQ(glass_last_message, -1402);
    EXPECT_EQ(surfaces[2].rn[0], 1e-30) << "the given values are copied";
}

TEST_F(Media, PrivateGlassChangeReachesTheLens)
{
    set(1, 2, "BOTH");
    resolve_surface_media();
    ASSERT_NEAR(surfaces[1].rn[0], 1.7, 1e-12);
    private_glass_data data{0, {3.24, 0, 0, 0, 0, 0}, 0.0, {}};  // n^2 = 3.24
    lens.indices_changed = 0;
    ASSERT_EQ(private_glass_command(0, "BOTH", data), 0);
    // The lens update run by the reload consumed the flag and recomputed the indices.
    EXPECT_EQ(lens.indices_changed, 0);
    EXPECT_NEAR(surfaces[1].rn[0], 1.8, 1e-12);
    EXPECT_EQ(private_glass_command(1, "BOTH", {}), -9998);
    EXPECT_EQ(glass_last_message, -1408);
    private_glass_data restore{0, {2.89, 0, 0, 0, 0, 0}, 0.0, {}};  // back to n = 1.7
    EXPECT_EQ(private_glass_command(0, "BOTH", restore), 0);
}

TEST_F(Media, ObsoleteGlassWarnsOnlyWhenAsked)
{
    for (int warn : {0, 1}) {
        lens_new();
        lens.imsnbr = 3;
        preference_set_flag(130, warn);
        glass_last_message = 0;
        set(1, 2, "OLD");
        resolve_surface_media();
        EXPECT_NEAR(surfaces[1].rn[0], 1.55, 1e-12);
        EXPECT_EQ(glass_last_message, warn ? -1414 : 0);
    }
    preference_set_flag(130, 0);
}

TEST_F(Media, BirefringentMediumAndItsPickup)
{
    set(1, 2, "G01");
    set(2, 5, "", 1);
    auto* b = static_cast<birefringence_record*>(mem_alloc_array(1, sizeof(birefringence_record)));
    std::memset(b, 0, sizeof *b);
    b->rne = static_cast<double*>(mem_alloc_array(25, sizeof(double)));
    b->kind = 2;
    b->formula = 3;  // Conrady: 1.6 + 0.01/lambda
    b->coefficients[0] = 1.6;
    b->coefficients[1] = 0.01;
    b->cak = 1.0;
    surfaces[1].birefringence = b;
    resolve_surface_media();
    EXPECT_NEAR(b->rne[0], 1.6 + 0.01 / 0.58756, 1e-14);
    // The pickup gets its own copy of the record with the same indices and axis.
    ASSERT_NE(surfaces[2].birefringence, nullptr);
    EXPECT_NE(surfaces[2].birefringence, b);
    EXPECT_NE(surfaces[2].birefringence->rne, b->rne);
    EXPECT_EQ(surfaces[2].birefringence->cak, 1.0);
    EXPECT_NEAR(surfaces[2].birefringence->rne[2], 1.6 + 0.01 / 0.65627, 1e-14);
    // Resolved as air, a surface loses its birefringent medium.
    set(2, 1, "AIR");
    resolve_surface_media();
    EXPECT_EQ(surfaces[2].birefringence, nullptr);
}

TEST_F(Media, CatalogTransmittanceFollowsTheGlass)
{
    set(1, 2, "TRANS");
    resolve_surface_media();
    ASSERT_NE(surfaces[1].catalog_transmittance, nullptr);
    // Linear between (0.4, 0.8) and (0.7, 0.95), three digits: 0.8 + 0.15 (l - 0.4)/0.3.
    EXPECT_NEAR(surfaces[1].catalog_transmittance[0], 0.894, 1e-12);  // 0.89378
    EXPECT_NEAR(surfaces[1].catalog_transmittance[1], 0.843, 1e-12);  // 0.843065
    wavelengths[0].wavelength = 0.8;
    recompute_used_glasses();
    EXPECT_EQ(surfaces[1].catalog_transmittance[0], 0.95);
}
