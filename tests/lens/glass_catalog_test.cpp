// Catalog files: loading and its limits, reading a glass's details, lookup order, and the
// shipped catalogs checked against the published reference data.
#include "lens/glass_catalog.h"
#include "lens/glass_dispersion.h"
#include "lens/glass_env.h"
#include "lens/media_used_glass.h"

#include "messages/glass.h"
#include "messages/runtime_tables.h"

#include "tests/support/fifo_watch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The name fills ten columns, then come the summary numbers and two letter fields. "2 6" gives the
// formula kind and the coefficient count; the six numbers after it are the coefficients, so
// 103.560653 is read back as coefficients[5].
const char* const bk7_line =
    "N-BK7      1.516800 64.17 2.51 0.0 71.0 0.000 0.00 0 0 - S 2 6 1.03961212 0.231792344 "
    "1.01046945 0.00600069867 0.0200179144 103.560653 0 0 0 0";

// A root and a data directory with catalog folders, removed afterwards.
class CatalogDirs : public ::testing::Test {
protected:
    fs::path base, root, data;

    // The test name in the path gives each test of this fixture a folder of its own.
    // glass_last_message is global and must be cleared, or a message from an earlier test would be
    // taken for one of this test.
    void SetUp() override
    {
        base =
            fs::temp_directory_path() /
            ("glass_catalog_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        root = base / "root";
        data = base / "data";
        fs::create_directories(root / "bin" / "glc");
        fs::create_directories(data / "bin" / "glc");
        glass_last_message = 0;
    }
    void TearDown() override
    {
        // Closing comes before the folder is removed, because the loaded catalogs stay open for
        // later detail reads. The counts are global as well and are zeroed so that no record of
        // this test is found by the next.
        close_glass_catalogs();
        for (glass_catalog_block& b : glass_catalogs) b.count = 0;
        fs::remove_all(base);
    }
    void write(const fs::path& path, const std::string& text)
    {
        // Binary mode keeps each newline one byte, so byte positions in the file match string
        // lengths. The temporary stream closes at the end of the statement, so the text is
        // complete on disk before a load.
        std::ofstream(path, std::ios::binary) << text;
    }
    // A negative count writes the true number of lines into the header; another value lets a test
    // make the header disagree with the content. Files go below root, so the private catalog,
    // which lives below data, has to be written with write().
    void catalog(const char* file, const std::vector<std::string>& lines, int count = -1)
    {
        std::string text =
            "1.0 " + std::to_string(count < 0 ? (int)lines.size() : count) + " TEST\n";
        for (const std::string& l : lines) text += l + "\n";
        write(root / "bin" / "glc" / file, text);
    }
    void load() { load_glass_catalogs_from(root.c_str(), data.c_str()); }
};

// Builds a complete line with formula kind 3 and three coefficients. The first coefficient is nd -
// 0.01, so the default line contains "1.500000" and "1.490000", which a later test searches for
// and replaces.
std::string glass_line(const std::string& name, double nd = 1.5)
{
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "%-10s %.6f 60.00 2.50 1.5 70.0 0.990 1.00 450 2 A P 3 3 %.6f 0.01 0.0001 2 1 "
                  "2.5 0 0",
                  name.c_str(), nd, nd - 0.01);
    return buf;
}

}  // namespace

TEST_F(CatalogDirs, LoadsNamesPositionsAndSummaryFields)
{
    catalog("schott.glc", {glass_line("AB7"), bk7_line});
    load();
    const glass_catalog_block& b = glass_catalogs[8];
    ASSERT_EQ(b.count, 2);
    // Names are stored with their blanks, always ten characters and a terminator; comparisons and
    // lookups have to use the padded form.
    EXPECT_STREQ(b.records[1].name, "N-BK7     ");
    EXPECT_EQ(b.records[1].n, 1.5168);
    EXPECT_EQ(b.records[1].V, 64.17);
    EXPECT_EQ(b.records[1].TCE, 71.0);
    EXPECT_STREQ(b.records[1].bub, "-");
    EXPECT_EQ(b.records[1].avail, 'S');
    // A position is the byte offset of the glass's line. The first glass starts right behind the
    // header line, here at 11.
    EXPECT_EQ(b.records[0].position, (int)std::strlen("1.0 2 TEST\n"));

    used_glass_record d{};
    // Only the summary is kept in the record; the coefficients are fetched from the file through
    // the stored position.
    read_glass_details(b.records[1].position, 8, d);
    EXPECT_STREQ(d.name, "N-BK7     ");
    EXPECT_EQ(d.formula_kind, formula_sellmeier);
    EXPECT_EQ(d.coefficients[5], 103.560653);
    EXPECT_EQ(d.TCE, 71.0);
    EXPECT_EQ(d.thermal_kind, 0);
}

TEST_F(CatalogDirs, NameShorterThanTenColumnsIsPadded)
{
    catalog("misc.glc", {"AB7        1.5 60 0 0 0 0 0 0 0 - - 0 0 0 0 0 0"});
    load();
    ASSERT_EQ(glass_catalogs[1].count, 1);
    EXPECT_STREQ(glass_catalogs[1].records[0].name, "AB7       ");
}

TEST_F(CatalogDirs, HeaderCountLimits)
{
    catalog("hoya.glc", {}, 0);
    std::vector<std::string> many;
    // 401 glasses, G0000 to G0400, are one more than a catalog block takes. The last one is
    // dropped and G0399 becomes the final record.
    for (int i = 0; i < 401; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "G%04d", i);
        many.push_back(glass_line(name));
    }
    catalog("ohara.glc", many);
    load();
    EXPECT_EQ(glass_catalogs[5].count, 0);
    EXPECT_EQ(glass_catalogs[4].count, 400);
    EXPECT_STREQ(glass_catalogs[4].records[399].name, "G0399     ");
}

TEST_F(CatalogDirs, MalformedCatalogsAreReportedAndNotReadPast)
{
    // A line beyond the longest allowed, and a file shorter than its header says: the
    // glasses before the fault stay, the catalog is reported.
    std::string too_long = glass_line("B") + " " + std::string(1100, '7');
    const fs::path file = root / "bin" / "glc" / "sumita.glc";
    catalog("sumita.glc", {glass_line("A"), too_long, glass_line("C")});
    // Loading stops at the faulty line, so the well-formed glass C behind it is not taken either.
    EXPECT_EQ(load_catalog_file(3, file.c_str()), -1404);
    EXPECT_EQ(glass_catalogs[3].count, 1);

    // The header promises five glasses and the file ends after two; both are kept although the
    // load reports the fault.
    catalog("sumita.glc", {glass_line("A"), glass_line("B")}, 5);
    EXPECT_EQ(load_catalog_file(3, file.c_str()), -1404);
    EXPECT_EQ(glass_catalogs[3].count, 2);

    // A line of exactly the longest length is fine.
    std::string longest = glass_line("A");
    // The limit counts the characters of the line without its newline, which catalog() appends
    // afterwards.
    longest += std::string(catalog_line_max - longest.size(), ' ');
    catalog("sumita.glc", {longest});
    EXPECT_EQ(load_catalog_file(3, file.c_str()), 0);
    EXPECT_EQ(glass_catalogs[3].count, 1);
}

// A value that no calculation can use (NaN, an infinity, a number beyond the double range)
// in the summary of a line makes that line as faulty as a cut one: the glasses before it
// stay, the catalog is named. The same in the detail part, which the start does not scan,
// is named when the glass's details are read (a surface takes it). Before, such a glass
// loaded and every first-order number of a lens made of it printed as "--".
TEST_F(CatalogDirs, ValuesNoCalculationCanUseMakeTheLineFaulty)
{
    const fs::path file = root / "bin" / "glc" / "sumita.glc";
    const std::string good = glass_line("B");
    // The offsets are taken from the unchanged line: the first number is the index in the summary,
    // the second the first coefficient in the detail part.
    const size_t n_at = good.find("1.500000"), coefficient_at = good.find("1.490000");
    ASSERT_NE(n_at, std::string::npos);
    ASSERT_NE(coefficient_at, std::string::npos);
    // The last two are written as ordinary numbers but exceed the largest double, about 1.8e308,
    // so they have to be refused like the written infinities.
    for (const char* value : {"nan", "NaN", "inf", "-inf", "1e400", "-1e400"}) {
        std::string bad = good;
        // The replacement may have another length. That shifts only what follows, and those fields
        // are separated by blanks; the ten-column name stands before it.
        bad.replace(n_at, 8, value);
        SCOPED_TRACE(bad);
        catalog("sumita.glc", {glass_line("A"), bad, glass_line("C")});
        EXPECT_EQ(load_catalog_file(3, file.c_str()), msg_glass_catalog_catalog_malformed);
        EXPECT_EQ(glass_catalogs[3].count, 1);

        std::string bad_detail = good;
        bad_detail.replace(coefficient_at, 8, value);
        SCOPED_TRACE(bad_detail);
        catalog("sumita.glc", {glass_line("A"), bad_detail, glass_line("C")});
        EXPECT_EQ(load_catalog_file(3, file.c_str()), 0);
        // Fatal, because records[1] and records[2] are used below and would be stale if fewer
        // glasses had loaded.
        ASSERT_EQ(glass_catalogs[3].count, 3);
        used_glass_record d{};
        EXPECT_EQ(read_glass_details(glass_catalogs[3].records[1].position, 3, d),
                  msg_glass_details_unusable);
        // One unusable glass must not spoil its neighbours: the lines before and after it still
        // read without error.
        for (const int i : {0, 2})
            EXPECT_EQ(read_glass_details(glass_catalogs[3].records[i].position, 3, d), 0);
    }
    // a number that merely underflows, or is large but a double, is a value
    std::string small = good;
    small.replace(coefficient_at, 8, "1e-400");
    std::string large = good;
    large.replace(n_at, 8, "1e300");
    catalog("sumita.glc", {glass_line("A"), small, large});
    EXPECT_EQ(load_catalog_file(3, file.c_str()), 0);
    EXPECT_EQ(glass_catalogs[3].count, 3);
    used_glass_record d{};
    EXPECT_EQ(read_glass_details(glass_catalogs[3].records[1].position, 3, d), 0);
}

// What is no regular file where a catalog is read (a FIFO, a folder) is named by its path and
// skipped, and the start goes on: before, the open of a FIFO waited for a writer for ever.
TEST_F(CatalogDirs, WhatIsNoRegularFileIsNamedAndSkipped)
{
    const fs::path folder = root / "bin" / "glc";
    // private_catalog is the slot behind the ten shipped catalogs, so this fills slots 0 to 9 and
    // leaves the private one out.
    for (int c = 0; c < private_catalog; ++c)
        catalog(glass_catalog_file_names[c], {glass_line("G" + std::to_string(c))});
    fs::remove(folder / "hoya.glc");
    fs::create_directory(folder / "hoya.glc");
    // Two cases are covered at once, one FIFO among the shipped catalogs and one in the data
    // folder. They have to exist before load() runs, which made() confirms.
    fifo_watch fifos({folder / "schott.glc", data / "bin" / "glc" / "private.glc"});
    ASSERT_TRUE(fifos.made());
    glass_last_message = 0;
    load();
    EXPECT_FALSE(fifos.reader_waited()) << "a catalog open waited for a FIFO's writer";
    EXPECT_EQ(glass_last_message, msg_not_regular_file_skipped);
    EXPECT_EQ(glass_catalogs[8].count, 0);
    EXPECT_EQ(glass_catalogs[5].count, 0);
    EXPECT_EQ(glass_catalogs[private_catalog].count, 0);
    EXPECT_EQ(glass_catalogs[7].count, 1);  // the catalogs around them load
    EXPECT_EQ(glass_catalogs[9].count, 1);
}

TEST_F(CatalogDirs, DetailsOfEveryFormulaAndTransmissionKind)
{
    // "4 0" is formula kind 4 without coefficients, "2 1 3.5" thermal kind 2 with one value, and
    // "1 55" transmission kind 1 with 55 pairs.
    std::string k4 = "K4         1 0 0 0 0 0 0 0 0 - - 4 0 2 1 3.5 1 55";
    for (int i = 0; i < 55; ++i) {
        char pair[32];
        // Each pair is a wavelength and a transmission value, with wavelengths rising by 0.01 from
        // 0.30.
        std::snprintf(pair, sizeof pair, " %.2f 0.9", 0.3 + 0.01 * i);
        k4 += pair;
    }
    catalog("corning.glc",
            {"K0         1 0 0 0 0 0 0 0 0 - - 0 0 1 6 1e-6 2e-8 3e-11 4e-7 5e-10 0.2 0 0", k4,
             glass_line("K5")});
    load();
    // The same record is reused for all reads, so each read has to replace what the previous glass
    // left in the fields checked.
    used_glass_record d{};
    read_glass_details(glass_catalogs[6].records[0].position, 6, d);
    EXPECT_EQ(d.formula_kind, 0);
    EXPECT_EQ(d.thermal_kind, 1);  // follows the two kind integers at once
    EXPECT_EQ(d.thermal[5], 0.2);
    read_glass_details(glass_catalogs[6].records[1].position, 6, d);
    EXPECT_EQ(d.formula_kind, 4);
    EXPECT_EQ(d.thermal_kind, 2);
    EXPECT_EQ(d.thermal[0], 3.5);
    EXPECT_EQ(d.transmission_kind, 1);
    // Of the 55 pairs in the file only the first 40 are kept; the last of them has wavelength 0.30
    // + 39 * 0.01 = 0.69.
    EXPECT_EQ(d.pair_count, 40);
    EXPECT_NEAR(d.trans_wavelength[39], 0.69, 1e-12);
    read_glass_details(glass_catalogs[6].records[2].position, 6, d);
    EXPECT_EQ(d.formula_kind, formula_conrady);
    EXPECT_NEAR(d.coefficients[0], 1.49, 1e-12);

    // A catalog that is not open reads as AIR.
    read_glass_details(0, 2, d);
    EXPECT_STREQ(d.name, "AIR       ");
    EXPECT_EQ(d.formula_kind, 0);
}

TEST_F(CatalogDirs, MissingCatalogsGiveEmptyBlocks)
{
    load();
    for (const glass_catalog_block& b : glass_catalogs) EXPECT_EQ(b.count, 0);
    EXPECT_EQ(glass_last_message, -1400);
}

TEST_F(CatalogDirs, AFreshDataFolderWithoutPrivateCatalogLoadsQuietly)
{
    // All shipped catalogs are present and only the private one is absent. That is the normal
    // state of a new user and must leave no message, unlike the empty folders of the test above.
    for (int c = 0; c < private_catalog; ++c)
        catalog(glass_catalog_file_names[c], {glass_line("G" + std::to_string(c))});
    load();
    EXPECT_EQ(glass_last_message, 0);
    EXPECT_EQ(glass_catalogs[private_catalog].count, 0);
    EXPECT_EQ(glass_catalogs[0].count, 1);
}

TEST_F(CatalogDirs, LookupPrefersPrivateAndEndsWithObsolete)
{
    catalog("schott.glc", {glass_line("SAME", 1.6), glass_line("ZZ")});
    catalog("obsolete.glc", {glass_line("OLD")});
    // The same name with another index goes into the private catalog, so the slot returned by
    // find_glass tells which of the two was found.
    write(data / "bin" / "glc" / "private.glc", "6.2 1 Private\n" + glass_line("SAME", 1.7) + "\n");
    load();
    char name[11];
    int c = -1;
    pad_glass_name(name, "SAME");
    EXPECT_GE(find_glass(name, &c), 0);
    EXPECT_EQ(c, 10);
    pad_glass_name(name, "ZZ");
    EXPECT_GE(find_glass(name, &c), 0);
    EXPECT_EQ(c, 8);
    pad_glass_name(name, "OLD");
    EXPECT_GE(find_glass(name, &c), 0);
    EXPECT_EQ(c, 0);
    pad_glass_name(name, "NONE");
    EXPECT_EQ(find_glass(name, &c), -1);
    // After a failed search c is 0, which is also the slot of the obsolete catalog. Callers have
    // to test the return value and not c.
    EXPECT_EQ(c, 0);
}

// ---- Shipped catalogs ----

namespace {

// c[0] is a constant term, and the rest are pairs whose meaning depends on formula.
struct reference_glass {
    int formula = 0;
    std::vector<double> c;
    double nd = 0, vd = 0;
};

// Computes the index independently of the library. Formula 2 sums B l^2 / (l^2 - C) on top of 1 +
// c[0]; otherwise n^2 is c[0] plus terms A * l^B. The wavelength l is in micrometres. g.c must not
// be empty, and an unpaired last coefficient is ignored.
double reference_index(const reference_glass& g, double l)
{
    double l2 = l * l, s = g.c[0];
    if (g.formula == 2) {
        for (size_t i = 1; i + 1 < g.c.size(); i += 2) s += g.c[i] * l2 / (l2 - g.c[i + 1]);
        return std::sqrt(1.0 + s);
    }
    for (size_t i = 1; i + 1 < g.c.size(); i += 2) s += g.c[i] * std::pow(l, g.c[i + 1]);
    return std::sqrt(s);
}

// Reads tab-separated rows into a map keyed by maker and upper-case glass name, such as
// "SCHOTT/N-BK7". Of two rows with the same key the later one wins. A file that cannot be opened
// gives an empty map, so the caller checks that it exists.
std::map<std::string, reference_glass> read_reference(const std::string& path)
{
    std::map<std::string, reference_glass> out;
    std::ifstream in(path);
    std::string line;
    // The first line holds the column titles and is dropped.
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, '\t')) f.push_back(field);
        if (f.size() < 7) continue;
        reference_glass g;
        g.formula = std::stoi(f[2]);
        std::stringstream cs(f[3]);
        for (double v; cs >> v;) g.c.push_back(v);
        g.nd = std::stod(f[5]);
        g.vd = std::stod(f[6]);
        std::string name = f[1];
        // The cast matters: std::toupper is undefined for a negative char other than EOF.
        for (char& ch : name) ch = (char)std::toupper((unsigned char)ch);
        out[f[0] + "/" + name] = g;
    }
    return out;
}

}  // namespace

TEST(ShippedCatalogs, SortedAndCountedAsTheirHeadersSay)
{
    const fs::path dir = fs::path(VK_SOURCE_DIR) / "data" / "glc";
    for (int c = 0; c < 10; ++c) {
        SCOPED_TRACE(glass_catalog_file_names[c]);
        ASSERT_EQ(load_catalog_file(c, (dir / glass_catalog_file_names[c]).c_str()), 0);
        std::ifstream in(dir / glass_catalog_file_names[c]);
        std::string line;
        // Starts at -1 so that the header line is not counted as a glass.
        int lines = -1;
        while (std::getline(in, line)) ++lines;
        EXPECT_EQ(glass_catalogs[c].count, lines);
        // Strictly less also rules out duplicate names, not just wrong order.
        for (int i = 1; i < glass_catalogs[c].count; ++i)
            EXPECT_LT(std::strcmp(glass_catalogs[c].records[i - 1].name,
                                  glass_catalogs[c].records[i].name),
                      0);
    }
    close_glass_catalogs();
}

TEST(ShippedCatalogs, AgreeWithPublishedReferenceData)
{
    const std::string ref_path = std::string(VK_SOURCE_DIR) + "/data/glc/reference.tsv";
    ASSERT_TRUE(fs::exists(ref_path)) << "reference glass data not found at " << ref_path;
    std::map<std::string, reference_glass> ref = read_reference(ref_path);
    const fs::path dir = fs::path(VK_SOURCE_DIR) / "data" / "glc";
    // Maps catalog slots to the maker names used in the reference keys. Two slots may share a
    // maker; slots without an entry are not compared.
    const std::map<int, std::string> makers = {{0, "OHARA"}, {2, "HIKARI"}, {3, "SUMITA"},
                                               {4, "OHARA"}, {5, "HOYA"},   {7, "SCHOTT"},
                                               {8, "SCHOTT"}};
    // The d, F and C lines in micrometres. The order matters, as the Abbe number below takes
    // elements 0, 1 and 2 as nd, nF and nC.
    const double dFC[3] = {0.58756, 0.48613, 0.65627};
    int compared = 0;
    for (const auto& [c, maker] : makers) {
        ASSERT_EQ(load_catalog_file(c, (dir / glass_catalog_file_names[c]).c_str()), 0);
        const glass_catalog_block& b = glass_catalogs[c];
        for (int i = 0; i < b.count; ++i) {
            std::string name = b.records[i].name;
            // The reference keys have no trailing blanks, so the padding is cut off before the
            // lookup.
            name.erase(name.find_last_not_of(' ') + 1);
            auto it = ref.find(maker + "/" + name);
            if (it == ref.end()) continue;
            SCOPED_TRACE(maker + " " + name);
            used_glass_record d{};
            read_glass_details(b.records[i].position, c, d);
            double n[3], r[3];
            ASSERT_EQ(glass_indices_at(d, {dFC, 3, 20.0, 1.0}, n), 0);
            for (int k = 0; k < 3; ++k) {
                r[k] = reference_index(it->second, dFC[k]);
                EXPECT_NEAR(n[k], r[k], 1e-5);
            }
            // The Abbe number divides by the small difference nF - nC, which magnifies small index
            // errors; it is therefore checked on its own with a wider tolerance.
            EXPECT_NEAR((n[0] - 1) / (n[1] - n[2]), (r[0] - 1) / (r[1] - r[2]), 0.01);
            // The listed summary is the maker's published nd and Vd.
            EXPECT_NEAR(b.records[i].n, it->second.nd, 5e-7);
            EXPECT_NEAR(b.records[i].V, it->second.vd, 0.005);
            ++compared;
        }
    }
    close_glass_catalogs();
    // Glasses without a reference row are skipped silently, so this keeps the test from passing
    // with few or no comparisons.
    EXPECT_GT(compared, 300);
}

TEST(ShippedCatalogs, TextbookGlassNamesResolve)
{
    // The glasses of the classic achromats, triplets and double Gauss lenses.
    // The runnable tree holds the shipped catalogs in bin/glc.
    load_glass_catalogs_from(VK_ROOT_DIR, "/nonexistent");
    struct known {
        const char* name;
        double nd;
    };
    const known glasses[] = {{"N-BK7", 1.5168},   {"F2", 1.62004},       {"SF2", 1.64769},
                             {"N-SK16", 1.62041}, {"N-LAK9", 1.691},     {"SF5", 1.6727},
                             {"N-SF11", 1.78472}, {"N-BAF10", 1.67003},  {"LAFN7", 1.7495},
                             {"N-SSK8", 1.61773}, {"S-BSL7", 1.51633},   {"BSC7", 1.5168},
                             {"CAF2", 1.43385},   {"F_SILICA", 1.45846}, {"BK7", 1.5168}};
    const double dFC[3] = {0.58756, 0.48613, 0.65627};
    for (const known& g : glasses) {
        SCOPED_TRACE(g.name);
        char name[11];
        pad_glass_name(name, g.name);
        int c = -1;
        int p = find_glass(name, &c);
        // The result is used as the file position in the next read and c as its slot, so a failed
        // lookup has to end the test here.
        ASSERT_GE(p, 0);
        used_glass_record d{};
        read_glass_details(p, c, d);
        double n[3];
        ASSERT_EQ(glass_indices_at(d, {dFC, 3, 20.0, 1.0}, n), 0);
        EXPECT_NEAR(n[0], g.nd, 1e-4);
    }
    close_glass_catalogs();
}

TEST_F(CatalogDirs, RecomputedIndexAndAbbeNumberFollowTheFormula)
{
    catalog("schott.glc", {bk7_line});
    load();
    ASSERT_EQ(catalog_recompute_nv(), 0);
    double n = 0, v = 0;
    catalog_glass_nv(0, 8, &n, &v);
    // The listed 64.17 becomes the formula's own value at the d, F and C lines.
    EXPECT_NEAR(n, 1.5168001097, 1e-9);
    // The tolerances are tight enough to tell recomputed from listed values: 64.17 is off by about
    // 0.0036 and 1.5168 by about 1.1e-7, so both would fail.
    EXPECT_NEAR(v, 64.166410, 1e-5);
}
