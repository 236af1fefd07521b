// The shipped maker catalogs against the published reference data: every published glass is
// in the catalog of its maker under its (listed) name, its copied formula gives the published
// formula's indices, its fitted formula stays within the listed deviation, and its summary is
// the published nd and Vd. The catalog files are sorted, their names unique, 400 at most.
#include "lens/glass_catalog.h"
#include "lens/glass_dispersion.h"
#include "lens/media_used_glass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The tests check the catalog files under data/glc against tab-separated tables in the same
// directory. The first parses reference.tsv into records, keys the short names and fit bounds by
// maker/name, loads the catalogs, then finds each glass by name and compares the index from its
// stored coefficients with one worked out here from the published coefficients. The second treats
// the files as plain text and needs no loaded catalog.
const fs::path glc_dir = fs::path(VK_SOURCE_DIR) / "data" / "glc";
// Wavelengths in micrometres, in the order d, F, C.
const double d_F_C[3] = {0.58756, 0.48613, 0.65627};

// A file that cannot be opened gives an empty result, not an error, so the callers have to notice
// missing data. Blank lines and rows with fewer than two fields are dropped, as is an empty field
// at the end of a line.
std::vector<std::vector<std::string>> read_tsv(const fs::path& path)
{
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        for (std::string field; std::getline(ss, field, '\t');) f.push_back(field);
        if (f.size() >= 2) rows.push_back(f);
    }
    return rows;
}

struct published {
    std::string maker, name;
    int formula = 0;
    // c[0] is the constant term; the rest are pairs, read two at a time.
    std::vector<double> c;
    double low = 0, high = 0, nd = 0, vd = 0;
};

// The published formula, evaluated here from its own numbering (2: Sellmeier with a constant
// term, 3: power series with the powers given).
double published_index(const published& g, double l)
{
    double s = g.c[0];
    if (g.formula == 2) {
        // The second number of a pair is already a squared wavelength and is subtracted as it
        // stands. A last number without a partner is ignored.
        for (size_t i = 1; i + 1 < g.c.size(); i += 2) s += g.c[i] * l * l / (l * l - g.c[i + 1]);
        return std::sqrt(1.0 + s);
    }
    // The series gives n squared itself, so no 1 is added before the root as in formula 2.
    for (size_t i = 1; i + 1 < g.c.size(); i += 2) s += g.c[i] * std::pow(l, g.c[i + 1]);
    return std::sqrt(s);
}

std::string upper(std::string s)
{
    // toupper is undefined for a negative char, hence the cast.
    for (char& c : s) c = char(std::toupper((unsigned char)c));
    return s;
}

// The maker's catalog: OHARA's older names (no S- or L- prefix) are obsolete, CDGM is misc.
std::string catalog_file_of(const published& g)
{
    // rfind with start position 0 can match at the beginning alone, which makes it a prefix test.
    if (g.maker == "OHARA")
        return g.name.rfind("S-", 0) == 0 || g.name.rfind("L-", 0) == 0 ? "ohara.glc"
                                                                        : "obsolete.glc";
    if (g.maker == "CDGM") return "misc.glc";
    std::string file = g.maker;
    for (char& ch : file) ch = char(std::tolower((unsigned char)ch));
    return file + ".glc";
}

int catalog_number(const std::string& file)
{
    for (int c = 0; c < glass_catalog_count; ++c)
        if (file == glass_catalog_file_names[c]) return c;
    return -1;
}

}  // namespace

TEST(ReferenceGlasses, EveryPublishedGlassIsShippedWithItsFormulaAndSummary)
{
    const fs::path ref_path = glc_dir / "reference.tsv";
    ASSERT_TRUE(fs::exists(ref_path)) << "reference glass data not found at " << ref_path;
    std::vector<published> glasses;
    for (const auto& f : read_tsv(ref_path)) {
        published g;
        g.maker = f[0];
        g.name = f[1];
        g.formula = std::stoi(f[2]);
        std::stringstream cs(f[3]);
        for (double v; cs >> v;) g.c.push_back(v);
        std::stringstream rs(f[4]);
        rs >> g.low >> g.high;
        g.nd = std::stod(f[5]);
        g.vd = std::stod(f[6]);
        glasses.push_back(g);
    }
    // A missing or truncated table would otherwise let the loop below pass with little or nothing
    // compared.
    ASSERT_GT(glasses.size(), 1000u);

    std::map<std::string, std::string> short_names;
    for (const auto& f : read_tsv(glc_dir / "long_names.tsv")) {
        ASSERT_EQ(f.size(), 3u);
        // Ten characters is the width of the name column, which the second test cuts from the
        // catalog lines.
        ASSERT_LE(f[2].size(), 10u);
        short_names[f[0] + "/" + f[1]] = f[2];
    }
    struct fit_bound {
        double lines, range;
    };
    // lines bounds the deviation at d, F and C; range bounds it over the whole published
    // wavelength range.
    std::map<std::string, fit_bound> fits;
    for (const auto& f : read_tsv(glc_dir / "fitted.tsv")) {
        ASSERT_EQ(f.size(), 4u);
        fits[f[0] + "/" + f[1]] = {std::stod(f[2]), std::stod(f[3])};
    }

    // every catalog file once
    std::map<std::string, int> loaded;
    for (const char* file : {"schott.glc", "ohara.glc", "obsolete.glc", "hoya.glc", "hikari.glc",
                             "sumita.glc", "misc.glc"}) {
        const int c = catalog_number(file);
        ASSERT_GE(c, 0);
        ASSERT_EQ(load_catalog_file(c, (glc_dir / file).c_str()), 0) << file;
        loaded[file] = c;
    }
    for (const published& g : glasses) {
        const std::string key = g.maker + "/" + g.name;
        SCOPED_TRACE(key);
        const auto listed = short_names.find(key);
        if (g.name.size() > 10) {
            ASSERT_NE(listed, short_names.end()) << "no listed short name";
        }
        // A listed short name is used exactly as written, while other names are put in upper case
        // to match the catalog.
        const std::string name = listed != short_names.end() ? listed->second : upper(g.name);
        const int c = loaded.at(catalog_file_of(g));
        const glass_catalog_block& b = glass_catalogs[c];
        int found = -1;
        for (int i = 0; i < b.count; ++i) {
            std::string n = b.records[i].name;
            // Record names are padded with blanks. For an all-blank name find_last_not_of gives
            // npos, and npos + 1 wraps to 0, so the whole string is erased.
            n.erase(n.find_last_not_of(' ') + 1);
            if (n == name) found = i;
        }
        ASSERT_GE(found, 0) << name << " is missing from " << glass_catalog_file_names[c];
        // Half a unit in the sixth decimal of nd, and on the next line half a unit in the second
        // decimal of Vd.
        EXPECT_NEAR(b.records[found].n, g.nd, 5e-7);
        EXPECT_NEAR(b.records[found].V, g.vd, 0.005);

        used_glass_record d{};
        read_glass_details(b.records[found].position, c, d);
        auto deviation = [&](double l) {
            bool failed = false;
            const double n = formula_index(d.formula_kind, d.coefficients, l, &failed);
            EXPECT_FALSE(failed) << l;
            return std::fabs(n - published_index(g, l));
        };
        const auto fit = fits.find(key);
        if (fit == fits.end()) {
            for (double l : d_F_C) EXPECT_LT(deviation(l), 1e-9) << l;
        } else {
            EXPECT_EQ(d.formula_kind, formula_sellmeier);
            // The listed bounds are capped too, so that a generous entry in fitted.tsv cannot
            // excuse a poor fit.
            EXPECT_LE(fit->second.lines, 1e-5);
            EXPECT_LE(fit->second.range, 5e-5);
            for (double l : d_F_C) EXPECT_LE(deviation(l), fit->second.lines) << l;
            // 51 evenly spaced points with both ends included: k = 0 is low, k = 25 the middle, k
            // = 50 high.
            for (int k = 0; k <= 50; ++k) {
                const double l = g.low + (g.high - g.low) * k / 50.0;
                EXPECT_LE(deviation(l), fit->second.range) << l;
            }
        }
    }
    close_glass_catalogs();
}

TEST(ReferenceGlasses, ShippedFilesAreSortedUniqueAndWithinTheLimit)
{
    // One set serves all makers, so a short name may not be repeated even between two makers.
    std::set<std::string> short_names;
    for (const auto& f : read_tsv(glc_dir / "long_names.tsv")) {
        EXPECT_TRUE(short_names.insert(f[2]).second) << f[2] << " listed twice";
        EXPECT_EQ(f[2], upper(f[2]));
    }
    for (int c = 0; c < glass_catalog_count - 1; ++c) {
        SCOPED_TRACE(glass_catalog_file_names[c]);
        std::ifstream in(glc_dir / glass_catalog_file_names[c]);
        std::string header;
        ASSERT_TRUE(std::getline(in, header));
        std::vector<std::string> names;
        for (std::string line; std::getline(in, line);) names.push_back(line.substr(0, 10));
        std::stringstream hs(header);
        double version = 0;
        // If the version cannot be read, count stays -1, which no number of lines can equal.
        int count = -1;
        hs >> version >> count;
        EXPECT_EQ(count, int(names.size()));
        EXPECT_LE(names.size(), 400u);
        for (size_t k = 1; k < names.size(); ++k)
            EXPECT_LT(names[k - 1], names[k]) << "sorted and unique in byte order";
    }
}
