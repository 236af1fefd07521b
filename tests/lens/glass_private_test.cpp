// The private catalog: definitions from coefficients and from three indices, replacement,
// deletion, the rewritten file, a failed write, and the conversion of the old binary form.
#include "lens/glass_catalog.h"
#include "lens/glass_dispersion.h"
#include "lens/glass_env.h"
#include "lens/glass_private.h"
#include "lens/media_used_glass.h"
#include "tests/support/program_messages.h"
#include "tests/support/test_dir.h"
#include "messages/glass.h"
#include "runtime/messages.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class PrivateCatalog : public ::testing::Test {
protected:
    fs::path base, root, data, file;

    void SetUp() override
    {
        base = fs::temp_directory_path() /
               (std::string("glass_private_") +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(base);
        root = base / "root";
        data = base / "data";
        fs::create_directories(root / "bin" / "glc");
        fs::create_directories(data / "bin" / "glc");
        file = data / "bin" / "glc" / "private.glc";
    }
    void TearDown() override
    {
        close_glass_catalogs();
        for (glass_catalog_block& b : glass_catalogs) b.count = 0;
        fs::remove_all(base);
    }
    void load() { load_glass_catalogs_from(root.c_str(), data.c_str()); }
    std::vector<std::string> lines()
    {
        std::ifstream in(file);
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
    const glass_catalog_block& block() { return glass_catalogs[private_catalog]; }
    used_glass_record details(int i)
    {
        used_glass_record d{};
        read_glass_details(block().records[i].position, private_catalog, d);
        return d;
    }
};

private_glass_data sellmeier_bk7()
{
    return {2,
            {1.03961212, 0.231792344, 1.01046945, 0.00600069867, 0.0200179144, 103.560653},
            71.0,
            {}};
}

}  // namespace

TEST_F(PrivateCatalog, DefineSellmeierGlassWritesAndReloadsTheCatalog)
{
    load();
    ASSERT_EQ(private_glass_command(0, "my-bk7", sellmeier_bk7()), 0);
    ASSERT_EQ(block().count, 1);
    EXPECT_STREQ(block().records[0].name, "MY-BK7    ");
    EXPECT_NEAR(block().records[0].n, 1.5168, 5e-5);
    EXPECT_NEAR(block().records[0].V, 64.17, 0.005);
    EXPECT_EQ(block().records[0].trans, 1.0);
    EXPECT_STREQ(block().records[0].bub, "?");
    EXPECT_EQ(block().records[0].avail, '?');
    EXPECT_EQ(block().records[0].TCE, 71.0);
    used_glass_record d = details(0);
    EXPECT_EQ(d.formula_kind, formula_sellmeier);
    EXPECT_NEAR(d.coefficients[5], 103.560653, 1e-6);
    EXPECT_EQ(d.thermal_kind, 0);

    std::vector<std::string> text = lines();
    ASSERT_EQ(text.size(), 2u);
    EXPECT_EQ(text[0].substr(text[0].find(' ')), "     1 Private");
    char name[11];
    int c = -1;
    pad_glass_name(name, "MY-BK7");
    EXPECT_GE(find_glass(name, &c), 0);
    EXPECT_EQ(c, private_catalog);
    EXPECT_EQ(glass_last_message, -1412);
}

TEST_F(PrivateCatalog, ThreeIndexDefinitionPassesThroughItsPoints)
{
    load();
    const double n[3] = {1.6204, 1.6328, 1.6150};
    const double w[3] = {0.58756, 0.48613, 0.65627};
    private_glass_data data{1, {n[0], n[1], n[2], w[0], w[1], w[2]}, 0.0, {}};
    ASSERT_EQ(private_glass_command(0, "FIT3", data), 0);
    used_glass_record d = details(0);
    ASSERT_EQ(d.formula_kind, formula_conrady);
    // The file keeps nine significant digits; the fit itself is exact.
    double a[3];
    conrady_through_points(w, n, a);
    for (int k = 0; k < 3; ++k) {
        bool failed = false;
        EXPECT_NEAR(formula_index(formula_conrady, a, w[k], &failed), n[k], 1e-12);
        EXPECT_NEAR(formula_index(formula_conrady, d.coefficients, w[k], &failed), n[k], 1e-7);
    }
    EXPECT_NEAR(block().records[0].V, (n[0] - 1) / (n[1] - n[2]), 0.005);
}

TEST_F(PrivateCatalog, InsertKeepsOrderReplaceKeepsCountDeleteRemoves)
{
    load();
    for (const char* name : {"MM", "ZZ", "AA"})
        ASSERT_EQ(private_glass_command(0, name, sellmeier_bk7()), 0);
    ASSERT_EQ(block().count, 3);
    EXPECT_STREQ(block().records[0].name, "AA        ");
    EXPECT_STREQ(block().records[2].name, "ZZ        ");

    private_glass_data schott{
        0, {2.27, -0.01, 0.011, 0.0002, 0.0, 0.0}, 0.0, {1.234e-06, 0, 0, 0, 0, 0.2}};
    ASSERT_EQ(private_glass_command(0, "mm", schott), 0);
    ASSERT_EQ(block().count, 3);
    used_glass_record d = details(1);
    EXPECT_EQ(d.formula_kind, formula_schott);
    EXPECT_EQ(d.thermal_kind, 1);
    EXPECT_EQ(d.thermal[0], 1.23e-06);  // written with three significant digits

    ASSERT_EQ(private_glass_command(1, "MM", {}), 0);
    EXPECT_EQ(glass_last_message, -1409);
    ASSERT_EQ(block().count, 2);
    EXPECT_STREQ(block().records[1].name, "ZZ        ");
    EXPECT_EQ(private_glass_command(1, "MM", {}), -9998);
    EXPECT_EQ(glass_last_message, -1401);

    ASSERT_EQ(private_glass_command(1, "AA", {}), 0);
    ASSERT_EQ(private_glass_command(1, "ZZ", {}), 0);
    EXPECT_EQ(block().count, 0);
    std::vector<std::string> text = lines();
    ASSERT_EQ(text.size(), 1u);
    EXPECT_NE(text[0].find("    0 Private"), std::string::npos);
}

TEST_F(PrivateCatalog, RefusedDefinitions)
{
    load();
    EXPECT_EQ(private_glass_command(0, "", sellmeier_bk7()), -9998);
    EXPECT_EQ(glass_last_message, -1410);

    std::string text = "6.2 400 Private\n";
    for (int i = 0; i < 400; ++i) {
        char line[128];
        std::snprintf(line, sizeof line,
                      "P%03d       1.5 60 0 0 0 1 0 0 0 ? ? 3 3 1.5 0 0 0 0 0 0\n", i);
        text += line;
    }
    std::ofstream(file) << text;
    load_private_catalog();
    ASSERT_EQ(block().count, 400);
    EXPECT_EQ(private_glass_command(0, "P999", sellmeier_bk7()), -9998);
    EXPECT_EQ(glass_last_message, -1411);
    // Replacing a glass of a full catalog is still allowed.
    EXPECT_EQ(private_glass_command(0, "P123", sellmeier_bk7()), 0);
}

TEST_F(PrivateCatalog, FailedWriteKeepsThePreviousCatalog)
{
    ASSERT_TRUE(program_messages_open());
    load();
    ASSERT_EQ(private_glass_command(0, "KEEP", sellmeier_bk7()), 0);
    std::vector<std::string> before = lines();
    // The new file cannot grow past a few bytes: its writes fail (as on a full disk). SIGXFSZ is
    // left as a user has it: the write must fail, not end the process.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int result = private_glass_command(0, "NEW", sellmeier_bk7());
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(result, -9998);
    EXPECT_EQ(glass_last_message, -1413);
    // the system's cause, and the name as typed (not the blanks of its field)
    const std::string said = message_buffer;
    EXPECT_NE(said.find("(" + std::string(std::strerror(EFBIG)) + "); NEW is not changed"),
              std::string::npos)
        << said;
    EXPECT_EQ(lines(), before);
    ASSERT_EQ(block().count, 1);
    EXPECT_EQ(details(0).formula_kind, formula_sellmeier);
}

// A definition with a value the catalog reader refuses (an infinity, a NaN) is not written:
// written, it made its line faulty, and the reload dropped it with every glass after it.
TEST_F(PrivateCatalog, ADefinitionWithoutAFiniteValueKeepsTheCatalog)
{
    load();
    ASSERT_EQ(private_glass_command(0, "A", sellmeier_bk7()), 0);
    ASSERT_EQ(private_glass_command(0, "Z", sellmeier_bk7()), 0);
    const std::vector<std::string> before = lines();
    for (const double bad : {HUGE_VAL, -HUGE_VAL, std::nan("")}) {
        SCOPED_TRACE(bad);
        private_glass_data glass = sellmeier_bk7();
        glass.numbers[1] = bad;
        EXPECT_EQ(private_glass_command(0, "M", glass), -9998);
        EXPECT_EQ(glass_last_message, msg_private_catalog_not_written);
        glass = sellmeier_bk7();
        glass.tce = bad;
        EXPECT_EQ(private_glass_command(0, "M", glass), -9998);
        EXPECT_EQ(lines(), before);
        ASSERT_EQ(block().count, 2);
        EXPECT_STREQ(block().records[1].name, "Z         ");
    }
}

// A conversion never replaces the backup of an earlier one: the old catalog goes to the
// first free numbered name, and with none free it is not converted at all.
TEST_F(PrivateCatalog, ConversionKeepsAnExistingPrivateOld)
{
    std::vector<unsigned char> bin(5614 + 48, 0);
    std::memcpy(bin.data(), "PRIVATE", 7);
    bin[12] = 1;
    std::memcpy(&bin[14], "ONLY      ", 10);
    const double a0 = 2.25;
    std::memcpy(&bin[5614], &a0, 8);
    auto write_old_catalog = [&] {
        std::ofstream(file, std::ios::binary)
            .write((const char*)bin.data(), (std::streamsize)bin.size());
    };
    const fs::path glc = data / "bin" / "glc";
    std::ofstream(glc / "private.old") << "an earlier backup";
    std::ofstream(glc / "private.old.1") << "another one";
    write_old_catalog();
    load();
    EXPECT_EQ(file_text(glc / "private.old"), "an earlier backup");
    EXPECT_EQ(file_text(glc / "private.old.1"), "another one");
    EXPECT_EQ(fs::file_size(glc / "private.old.2"), bin.size());
    EXPECT_EQ(glass_last_message, -1420);
    ASSERT_EQ(block().count, 1);
    EXPECT_STREQ(block().records[0].name, "ONLY      ");

    // Every name taken: the old catalog stays as it is, and the refusal names it.
    close_glass_catalogs();
    for (int k = 3; k <= 99; ++k) std::ofstream(glc / ("private.old." + std::to_string(k))) << k;
    write_old_catalog();
    glass_catalogs[private_catalog].count = 0;
    load();
    EXPECT_EQ(block().count, 0);
    EXPECT_EQ(fs::file_size(file), bin.size());
    EXPECT_EQ(file_text(glc / "private.old"), "an earlier backup");
    EXPECT_EQ(file_text(glc / "private.old.99"), "99");
    EXPECT_FALSE(fs::exists(glc / "private.old.100"));
}

TEST_F(PrivateCatalog, OldBinaryCatalogIsConvertedOnce)
{
    // Three glasses; data record 1 is a Conrady glass (its fourth real is 0).
    std::vector<unsigned char> bin(5614 + 3 * 48, 0);
    std::memcpy(bin.data(), "PRIVATE", 7);
    bin[12] = 3;
    const char* names[3] = {"ALPHA     ", "BETA      ", "GAMMA     "};
    const int records[3] = {1, 2, 0};  // index entries name their data records
    for (int i = 0; i < 3; ++i) {
        std::memcpy(&bin[14 + 14 * i], names[i], 10);
        bin[14 + 14 * i + 12] = (unsigned char)records[i];
    }
    const double data_records[3][6] = {{2.1, -0.009, 0.010, 0.0001, 1e-6, 0.0},
                                       {1.5, 0.004, 0.0002, 0.0, 0.0, 0.0},
                                       {2.27, -0.01, 0.011, 0.0002, 0.0, 0.0}};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 6; ++k) {
            uint64_t bits;
            std::memcpy(&bits, &data_records[r][k], 8);
            for (int b = 0; b < 8; ++b)
                bin[5614 + 48 * r + 8 * k + b] = (unsigned char)(bits >> (8 * b));
        }
    std::ofstream(file, std::ios::binary)
        .write((const char*)bin.data(), (std::streamsize)bin.size());

    load();
    EXPECT_TRUE(fs::exists(data / "bin" / "glc" / "private.old"));
    ASSERT_EQ(block().count, 3);
    const int kinds[3] = {formula_conrady, formula_schott, formula_schott};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_STREQ(block().records[i].name, names[i]);
        EXPECT_EQ(block().records[i].trans, 1.0);
        EXPECT_STREQ(block().records[i].bub, "?");
        EXPECT_EQ(details(i).formula_kind, kinds[i]);
    }
    // ALPHA is the Conrady record 1: A0 + A1/lambda + A2/lambda^3.5 at the d line.
    EXPECT_NEAR(block().records[0].n, 1.5 + 0.004 / 0.58756 + 0.0002 * std::pow(0.58756, -3.5),
                5e-7);
    // BETA is the power series of record 2: n^2 = 2.27 - 0.01 l^2 + 0.011/l^2 + 0.0002/l^4.
    double l2 = 0.58756 * 0.58756;
    EXPECT_NEAR(block().records[1].n, std::sqrt(2.27 - 0.01 * l2 + 0.011 / l2 + 0.0002 / (l2 * l2)),
                5e-7);

    // A truncated old file is not converted: it keeps its name and the catalog stays empty.
    close_glass_catalogs();
    fs::remove(data / "bin" / "glc" / "private.old");
    bin.resize(100);
    std::ofstream(file, std::ios::binary)
        .write((const char*)bin.data(), (std::streamsize)bin.size());
    glass_catalogs[private_catalog].count = 0;
    load();
    EXPECT_EQ(block().count, 0);
    EXPECT_EQ(fs::file_size(file), 100u);
    EXPECT_FALSE(fs::exists(data / "bin" / "glc" / "private.old"));
}
