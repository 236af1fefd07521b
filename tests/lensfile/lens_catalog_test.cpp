// Lens catalogs: the index and type files, the listed elements and their criteria, the
// records and their bounds, and the shipped catalog's focal lengths against a paraxial
// calculation of our own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "lensfile/lens_catalog.h"
#include "runtime/flags.h"
#include "runtime/table_files.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"
#include "tests/support/fifo_watch.h"
#include "tests/support/program_messages.h"
#include "tests/support/test_dir.h"
#include "messages/lens_catalogs.h"

namespace {

class LensCatalog : public ::testing::Test {
protected:
    std::filesystem::path dir = make_temp_dir("vk_lmo");
    std::string saved_root = root_directory;
    void SetUp() override
    {
        std::filesystem::create_directories(dir / "bin" / "lmo");
        root_directory = dir.string();
        lens_catalog_free();
    }
    void TearDown() override
    {
        lens_catalog_free();
        root_directory = saved_root;
        std::filesystem::remove_all(dir);
    }
    void write(const std::string& name, const std::string& text)
    {
        std::ofstream(dir / "bin" / "lmo" / name, std::ios::binary) << text;
    }
    // Three singlets of focal length 45, 55 and 55.001 and a doublet; the records are
    // "RD n" texts of 4 bytes each.
    void fixture()
    {
        write("fix.dat", "RD 1RD 2RD 3RD 4");
        write("fix.dir",
              "4\n0,4,1,pcx 45,45.0,20,3\n4,4,1,PCX-55,55.0,20,3\n"
              "8,4,1,P C X-56,55.001,20,3\n12,4,2,ACH-50,50.0,25,8\n");
        write("fix.nam", "2\nPCX \"Plano-convex\"\nPC \"Positive\"\n");
    }
};

// A file of the catalog that is no regular file (here a FIFO, whose open would wait for a
// writer for ever) is named as such and not read; the catalog is not loaded.
TEST_F(LensCatalog, AFileThatIsNoRegularFileIsNamedAndNotRead)
{
    ASSERT_TRUE(program_messages_open());
    for (const char* extension : {"dir", "nam", "dat"}) {
        SCOPED_TRACE(extension);
        lens_catalog_free();
        fixture();
        const std::filesystem::path fifo = dir / "bin" / "lmo" / (std::string("fix.") + extension);
        fifo_watch fifos({fifo});
        ASSERT_TRUE(fifos.made());
        message_buffer[0] = 0;
        int r = read_lens_catalog("fix");
        std::string record;
        if (r == 0) r = lens_catalog_read_record(0, record);
        EXPECT_FALSE(fifos.reader_waited()) << "an open waited for a FIFO's writer";
        EXPECT_EQ(r, result_message_in_buffer);
        EXPECT_NE(std::string(message_buffer).find(fifo.string() + " is not a regular file"),
                  std::string::npos)
            << message_buffer;
        if (std::string(extension) != "dat") {
            EXPECT_TRUE(lens_catalog.entries.empty());
        }
        std::filesystem::remove(fifo);
    }
}

TEST_F(LensCatalog, ReadsIndexAndTypesOnce)
{
    fixture();
    ASSERT_EQ(read_lens_catalog("fix"), 0);
    ASSERT_EQ(lens_catalog.entries.size(), 4u);
    EXPECT_STREQ(lens_catalog.entries[0].part_name, "PCX45");  // blanks dropped, upper case
    EXPECT_STREQ(lens_catalog.entries[2].part_name, "PCX-56");
    EXPECT_EQ(lens_catalog.entries[2].focal_length, 55001);
    EXPECT_EQ(lens_catalog.entries[3].lens_type, 2);
    EXPECT_EQ(lens_catalog.types.size(), 2u);
    EXPECT_EQ(lens_catalog.shortest_code, 2);
    EXPECT_EQ(lens_catalog.longest_code, 3);
    EXPECT_NE(flag_test(flag::lens_catalog_loaded), 0);
    EXPECT_EQ(lens_catalog_type_of(lens_catalog.entries[0]), "Plano-convex");
    // the loaded catalog is not read again: its files may go
    std::filesystem::remove(dir / "bin" / "lmo" / "fix.dir");
    EXPECT_EQ(read_lens_catalog("fix"), 0);
    EXPECT_EQ(lens_catalog.entries.size(), 4u);
}

TEST_F(LensCatalog, ListsWithinTheRangeBoundsIncluded)
{
    fixture();
    ASSERT_EQ(read_lens_catalog("fix"), 0);
    lens_catalog_set_field(field_focal_length, 50.0);
    lens_catalog_set_field(field_focal_length_range, -5.0);
    EXPECT_EQ(lens_catalog.focal_length_range.scaled, 5000);
    ASSERT_EQ(lens_catalog.lines.size(), 2u);
    EXPECT_EQ(lens_catalog.lines[0], "   45.000");
    EXPECT_EQ(lens_catalog.lines[1], "   55.000");
    // a different lens type lists the doublet alone
    lens_catalog.lens_type = 2;
    ASSERT_EQ(lens_catalog_fill_list(true, -1), 0);
    EXPECT_EQ(lens_catalog.selected, 3);
    // typed values are limited and ranges taken as magnitudes
    lens_catalog_set_field(field_focal_length, 20000.0);
    EXPECT_EQ(lens_catalog.focal_length.scaled, 10000000);
    lens_catalog_set_field(field_focal_length_range, -3.0);
    EXPECT_DOUBLE_EQ(lens_catalog.focal_length_range.value, 3.0);
    EXPECT_EQ(lens_catalog_fill_list(true, -1), msg_catalog_none_listed);
    EXPECT_EQ(lens_catalog.selected, -1);
    // a part name found takes its type and central value
    ASSERT_EQ(lens_catalog_find_name("pcx-56"), 0);
    EXPECT_EQ(lens_catalog.lens_type, 1);
    EXPECT_EQ(lens_catalog.selected, 2);
    EXPECT_EQ(lens_catalog.sort_order, catalog_sort_name);
    EXPECT_EQ(lens_catalog_find_name("NONE"), -9998);
}

TEST_F(LensCatalog, BadFilesAreRefusedAndLeaveNoCatalog)
{
    struct bad_case {
        const char* dir;
        const char* nam;
        int result;
    };
    const bad_case cases[] = {
        {"0\n", nullptr, msg_lens_catalog_catalog_malformed},
        {"2\n0,4,1,A,1,2,3\n", nullptr,
         msg_lens_catalog_catalog_malformed},  // fewer rows than counted
        {"1\n0,4,1,A,x,2,3\n", nullptr, msg_lens_catalog_catalog_malformed},
        {"1\n-5,4,1,A,1,2,3\n", nullptr, msg_lens_catalog_catalog_malformed},
        {"1\n0,4,1,A,1,2,3\n", "1\n\"no code\"\n", msg_lens_catalog_catalog_malformed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir);
        lens_catalog_free();
        std::filesystem::remove(dir / "bin" / "lmo" / "bad.nam");
        write("bad.dir", c.dir);
        if (c.nam) write("bad.nam", c.nam);
        EXPECT_EQ(read_lens_catalog("bad"), c.result);
        EXPECT_TRUE(lens_catalog.entries.empty());
        EXPECT_EQ(flag_test(flag::lens_catalog_loaded), 0);
    }
    EXPECT_EQ(read_lens_catalog("absent"), msg_catalog_index_missing);
    EXPECT_EQ(read_lens_catalog("../bad"), msg_catalog_index_missing);

    // an index whose record lies past the data
    write("short.dir", "2\n0,4,1,A,1,2,3\n2,40,1,B,1,2,3\n");
    write("short.dat", "RD 1");
    ASSERT_EQ(read_lens_catalog("short"), 0);
    std::string record;
    EXPECT_EQ(lens_catalog_read_record(0, record), 0);
    EXPECT_EQ(record, "RD 1");
    EXPECT_EQ(lens_catalog_read_record(1, record), msg_catalog_record_bad);
    EXPECT_TRUE(record.empty());
    EXPECT_EQ(lens_catalog_read_record(7, record), msg_catalog_data_missing);
}

TEST_F(LensCatalog, RecordParsesIntoTheDrawingTable)
{
    const auto s =
        parse_catalog_record("RD 20;TH 4;AP 9;GLA N-BK7;NXT;RD 1e-41;CC -1;AS0 2e-6", 12.5);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_DOUBLE_EQ(s[0].cv, 0.05);
    EXPECT_DOUBLE_EQ(s[0].th, 4.0);
    EXPECT_TRUE(s[0].glass_follows);
    EXPECT_DOUBLE_EQ(s[0].ap, 12.5) << "both apertures of the glass take the larger";
    EXPECT_DOUBLE_EQ(s[1].ap, 12.5);
    EXPECT_EQ(s[1].cv, 0.0);
    EXPECT_DOUBLE_EQ(s[1].cc, -1.0);
    EXPECT_DOUBLE_EQ(s[1].as[0], 2e-6);
}

// Paraxial focal length of thin-walled elements in air by the y-nu transfer, with the
// Sellmeier indices of N-BK7 and F2 at the d line.
double sellmeier_d(const double b[3], const double c[3])
{
    const double l2 = 0.58756 * 0.58756;
    double s = 1.0;
    for (int k = 0; k < 3; ++k) s += b[k] * l2 / (l2 - c[k]);
    return std::sqrt(s);
}

TEST_F(LensCatalog, ShippedCatalogFocalLengthsAreTheParaxialOnes)
{
    root_directory = VK_ROOT_DIR;
    ASSERT_EQ(read_lens_catalog("mg_pos"), 0);
    const double bk7_b[3] = {1.03961212, 0.231792344, 1.01046945};
    const double bk7_c[3] = {0.00600069867, 0.0200179144, 103.560653};
    const double f2_b[3] = {1.34533359, 0.209073176, 0.937357162};
    const double f2_c[3] = {0.00997743871, 0.0470450767, 111.886764};
    const double n1 = sellmeier_d(bk7_b, bk7_c), n2 = sellmeier_d(f2_b, f2_c);
    // plano-convex: f = R / (n - 1)
    const double pcx = 25.84 / (n1 - 1.0);
    // thick biconcave: 1/f = (n-1) (c1 - c2 + (n-1) t c1 c2 / n)
    const double c1 = -1 / 51.0, c2 = 1 / 51.0;
    const double bcc = 1.0 / ((n1 - 1) * (c1 - c2 + (n1 - 1) * 2.0 * c1 * c2 / n1));
    // the cemented achromat by ray transfer: y, n u
    double y = 1.0, nu = 0.0;
    const double radii[3] = {61.06, -38.67, -144.20}, th[2] = {6.0, 2.5};
    const double n[4] = {1.0, n1, n2, 1.0};
    for (int k = 0; k < 3; ++k) {
        nu -= y * (n[k + 1] - n[k]) / radii[k];
        if (k < 2) y += th[k] * nu / n[k + 1];
    }
    const double ach = -1.0 / nu;
    struct expected {
        const char* part;
        double efl;
        int stored;
    };
    const expected cases[] = {
        {"PCX-25-50", pcx, 49999}, {"BCC-25-N50", bcc, -49014}, {"ACH-25-100", ach, 99997}};
    EXPECT_NEAR(pcx, 49.99998938275247, 1e-9);
    EXPECT_NEAR(bcc, -49.0146410897321, 1e-9);
    EXPECT_NEAR(ach, 99.9971813538607, 1e-9);
    std::ifstream index(std::filesystem::path(VK_SOURCE_DIR) / "data" / "lmo" / "mg_pos.dir");
    std::string text((std::istreambuf_iterator<char>(index)), std::istreambuf_iterator<char>());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part);
        const size_t at = text.find(std::string(",") + c.part + ",");
        ASSERT_NE(at, std::string::npos);
        EXPECT_NEAR(std::stod(text.substr(at + std::strlen(c.part) + 2)), c.efl, 1e-9);
        bool found = false;
        for (const auto& e : lens_catalog.entries) {
            if (std::string(e.part_name) != c.part) continue;
            found = true;
            EXPECT_EQ(e.focal_length, c.stored);
        }
        EXPECT_TRUE(found);
    }
    for (size_t i = 0; i < lens_catalog.entries.size(); ++i) {
        std::string record;
        EXPECT_EQ(lens_catalog_read_record(int(i), record), 0);
        EXPECT_EQ(record.rfind("RD ", 0), 0u) << record;
    }
}

}  // namespace
