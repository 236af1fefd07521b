// Interferogram files: headers, grids, Zernike data and their polynomials, the refusals, and
// the record of a surface that a failed read leaves alone.
#include "tests/lens/lens_test_support.h"

#include "lens/config_select.h"
#include "lens/special_data.h"
#include "lens/interferogram_file.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary folder and runs with it as the working folder, so bare names
// such as "one" or "bad" resolve to the files the test has just written. Surface 1 is the target
// wherever a test reads into the lens.
class InterferogramFile : public LensTest {
protected:
    fs::path dir, previous;
    void SetUp() override
    {
        LensTest::SetUp();
        // mkdtemp overwrites the six X in place, so the template must be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/vk_int_XXXXXX";
        dir = mkdtemp(tmpl);
        previous = fs::current_path();
        fs::current_path(dir);  // the interferogram folder: the working folder here
        // SurfaceGetsANewRecordWithTheFile expects this aperture back as itr.
        surfaces[1].ap = 2.0;
        lens.imsnbr = 2;
    }
    void TearDown() override
    {
        // The process leaves the folder before it is removed; APathIsReadAsItStands even ends
        // inside a subfolder of it.
        fs::current_path(previous);
        fs::remove_all(dir);
        interferogram_record_free(surfaces[1].interferogram);
        surfaces[1].interferogram = nullptr;
    }
    void write(const std::string& name, const std::string& text)
    {
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before a read opens it.
        std::ofstream(dir / name) << text;
    }
    // Reads text as a file into a fresh record.
    int read(const std::string& text, interferogram_record& r)
    {
        write("t.int", text);
        // This entry takes the full file name, extension included, and the aperture as an
        // argument. The negative value is deliberate: the grid test expects its magnitude, 3.0, in
        // itr.
        return read_interferogram_into((dir / "t.int").c_str(), r, -3.0);
    }
    // Frees the three arrays a read can attach, the grid through the two-dimensional free, then
    // clears the record so that the same variable can serve the next read.
    static void release(interferogram_record& r)
    {
        mem_free_2d(r.grid);
        mem_free(r.file_coefs);
        mem_free(r.poly_coefs);
        r = interferogram_record{};
    }
};

TEST_F(InterferogramFile, GridHeadersGiveTheirKindsAndSizes)
{
    // "GRD 5 R" is one row of 5 and kind 2, "GRD 1 7" is a single column and kind 1, and the other
    // grids are kind 0. SUR, WFR and FIL give meanings 0, 1 and 2. The cases also cover a comment
    // line before the title and keywords in lower case.
    const struct {
        const char* text;
        int kind, nx, ny, meaning;
    } cases[] = {
        {"! made by hand\nRadial\nGRD 5 R SUR WVL 0.6328 SSZ 100\n1 2 3 4 5\n", 2, 5, 1, 0},
        {"Column\nGRD 1 7 WFR WVL 0.5 SSZ 1\n1 2 3 4 5 6 7\n", 1, 1, 7, 1},
        {"Lower case\ngrd 3 2 wfr wvl 0.5 ssz 2 nda -1\n1 2 3\n4\n", 0, 3, 2, 1},
        {"Filter\nGRD 2 2 FIL SSZ 1\n1 2 3 4\n", 0, 2, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        interferogram_record r{};
        ASSERT_EQ(read(c.text, r), 0);
        EXPECT_EQ(r.data_kind, c.kind);
        EXPECT_EQ(r.counts[0], c.nx);
        EXPECT_EQ(r.counts[1], c.ny);
        EXPECT_EQ(r.data_meaning, c.meaning);
        EXPECT_DOUBLE_EQ(r.itr, 3.0);
        ASSERT_NE(r.grid, nullptr);
        EXPECT_EQ(r.grid[0][0], 1);
        release(r);
    }
    interferogram_record r{};
    ASSERT_EQ(read("Short grid\nGRD 3 2 WFR WVL 0.5 SSZ 2 NDA -1 NNB\n1 2 3\n4\n", r), 0);
    // The grid is indexed by row, then column. The header asks for 3 by 2 = 6 samples but the file
    // has 4, so the fourth value starts row 1 and the other two cells of that row hold the -1
    // given by NDA.
    EXPECT_EQ(r.grid[1][0], 4);
    EXPECT_EQ(r.grid[1][1], -1);  // missing samples keep the no-data value
    EXPECT_EQ(r.grid[1][2], -1);
    EXPECT_EQ(r.nnb, 1);
    EXPECT_DOUBLE_EQ(r.scale_size, 2.0);
    EXPECT_STREQ(r.note, "Short grid");
    release(r);
    // no wavelength is needed for a filter; a comment after the title is data
    ASSERT_EQ(read("F\nGRD 1 1 FIL SSZ 1\n! 5\n", r), 0);
    // With no WVL in the header the wavelength reads as -1.
    EXPECT_DOUBLE_EQ(r.data_wavelength, -1.0);
    release(r);
}

TEST_F(InterferogramFile, ZernikeCountsAndPolynomials)
{
    // The polynomial count is the number of x, y terms up to order n, (n+1)(n+2)/2. ZRN 12 is
    // raised to the full order 4, 5*6/2 = 15, and ZRN 0 gives order 6, 28 terms. ZFR 40 is cut to
    // 37 terms, which reach order 12, hence 13*14/2 = 91; ZFR 4 reaches order 2, hence 6.
    const struct {
        const char* header;
        int read, polynomial;
    } cases[] = {
        {"ZRN 10", 10, 10}, {"ZRN 12", 15, 15}, {"ZRN 0", 28, 28},
        {"ZFR 40", 37, 91}, {"ZFR 4", 4, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        interferogram_record r{};
        // The text ends after the header, so a Zernike file without coefficients is still accepted
        // and its counts come from the header alone.
        ASSERT_EQ(read(std::string("Z\n") + c.header + " WFR WVL 0.5 SSZ 1\n", r), 0);
        EXPECT_EQ(r.counts[0], c.read);
        EXPECT_EQ(r.counts[1], c.polynomial);
        release(r);
    }
    // the defocus term 2 rho^2 - 1 of order 2: -1 + 2 x^2 + 2 y^2
    interferogram_record r{};
    ASSERT_EQ(read("Defocus\nZRN 6 SUR WVL 0.5 SSZ 1\n0 0 0 0 1 0\n", r), 0);
    EXPECT_EQ(r.data_kind, 4);
    // Terms run by rising degree: the constant first, the squares at 3 and 5 with the xy term
    // between them.
    const double expected[6] = {-1, 0, 0, 2, 0, 2};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(r.poly_coefs[k], expected[k], 1e-12) << k;
    release(r);
}

TEST_F(InterferogramFile, UnreadableFilesAreRefusedAndTheRecordStays)
{
    // Each text breaks one rule. 100000 by 100000 is 10^10 samples, beyond a 32-bit count, while
    // 4097 by 4096 is 16781312, which fits one and so must meet a size limit instead.
    const char* bad[] = {
        "Title only\n",
        "No kind\nGRD 2 2 SSZ 1\n",
        "No data keyword\nWFR WVL 0.5 SSZ 1\n",
        "No scale size\nGRD 2 2 WFR WVL 0.5\n",
        "No wavelength\nGRD 2 2 SUR SSZ 1\n",
        "Negative wavelength\nGRD 2 2 WFR WVL -1 SSZ 1\n",
        "Too large\nGRD 100000 100000 FIL SSZ 1\n",
        "Too large\nGRD 4097 4096 FIL SSZ 1\n",
        "No rows\nGRD 3 0 FIL SSZ 1\n",
        "Order too high\nZRN 300 FIL SSZ 1\n",
    };
    // The surface starts with a marked record, so the loop can tell a replaced record (other
    // pointer) from one changed in place (itm no longer 7).
    ASSERT_EQ(surface_make_interferogram(1), 0);
    surfaces[1].interferogram->itm = 7;
    const interferogram_record* before = surfaces[1].interferogram;
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        write("bad.int", text);
        // The name has no extension; "bad" finds bad.int.
        EXPECT_EQ(read_interferogram_file("bad", 1, 0, 0, 0), -9998);
        EXPECT_EQ(surfaces[1].interferogram, before);
        EXPECT_EQ(surfaces[1].interferogram->itm, 7);
    }
    EXPECT_EQ(read_interferogram_file("missing", 1, 0, 0, 0), -9998);
    // names of folders
    EXPECT_EQ(read_interferogram_file("..", 1, 0, 0, 0), -9998);
    EXPECT_EQ(read_interferogram_file("sub/", 1, 0, 0, 0), -9998);
    EXPECT_EQ(surfaces[1].interferogram, before);
}

TEST_F(InterferogramFile, SurfaceGetsANewRecordWithTheFile)
{
    fs::create_directory(dir / "sub");
    write("sub/good.int", "Good\nGRD 2 1 WFR WVL 0.55 SSZ 10 XSC 2\n7 8\n");
    ASSERT_EQ(read_interferogram_file("sub/good", 1, 0, 0, 0), 0);
    interferogram_record* r = surfaces[1].interferogram;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->grid[0][1], 8);
    EXPECT_DOUBLE_EQ(r->itr, 2.0);  // the surface's aperture
    EXPECT_DOUBLE_EQ(r->data_scale, 2.0);
    EXPECT_DOUBLE_EQ(r->data_wavelength, 0.55);
    // the name as given, which a lens file writes and reads back the same way
    EXPECT_STREQ(r->file_name, "sub/good");
}

TEST_F(InterferogramFile, APathIsReadAsItStands)
{
    fs::create_directory(dir / "sub");
    write("sub/good.int", "Good\nGRD 2 1 WFR WVL 0.55 SSZ 10 XSC 2\n7 8\n");
    const std::string path = (dir / "sub" / "good").string();
    ASSERT_EQ(read_interferogram_file(path.c_str(), 1, 0, 0, 0), 0);
    ASSERT_NE(surfaces[1].interferogram, nullptr);
    EXPECT_EQ(surfaces[1].interferogram->grid[0][1], 8);
    // file_name is compared with a std::string, so this checks the characters and not the pointer.
    EXPECT_EQ(surfaces[1].interferogram->file_name, path);
    fs::current_path(dir / "sub");
    // A name that already ends in .int is taken without a second extension, and ".." is followed
    // from the current folder, now sub.
    ASSERT_EQ(read_interferogram_file("../sub/good.int", 1, 0, 0, 0), 0);
    EXPECT_STREQ(surfaces[1].interferogram->file_name, "../sub/good.int");
}

// Configuration 2 overrides the file name and one real value of surface 1. Selecting it must give
// the surface a separate record, and going back to 1 must restore the original one by pointer.
TEST_F(InterferogramFile, ConfigurationCopyReadsItsOwnFile)
{
    write("one.int", "One\nGRD 2 1 WFR WVL 0.5 SSZ 1\n1 2\n");
    write("two.int", "Two\nGRD 3 1 WFR WVL 0.5 SSZ 1\n5 6 7\n");
    ASSERT_EQ(read_interferogram_file("one", 1, 0, 0, 0), 0);
    interferogram_record* own = surfaces[1].interferogram;
    config_item& file = config_items[0];
    file = config_item{};
    // Item 1291 carries the file name as text; item 1294 below carries the real value that ends up
    // in ita.
    file.item_code = 1291;
    file.surface = 1;
    file.configuration = 2;
    file.value_kind = config_value_kind::text;
    file.value.text = static_cast<char*>(mem_alloc_array(1, 261));
    std::snprintf(file.value.text, 261, "two");
    config_item& tilt = config_items[1];
    tilt = config_item{};
    tilt.item_code = 1294;
    tilt.surface = 1;
    tilt.configuration = 2;
    tilt.value_kind = config_value_kind::real;
    tilt.value.d = 12.0;
    lens.config_item_count = 2;
    lens.maxcfg = 2;
    config_select(2, nullptr);
    ASSERT_NE(surfaces[1].interferogram, own);
    EXPECT_EQ(surfaces[1].interferogram->counts[0], 3);
    EXPECT_EQ(surfaces[1].interferogram->grid[0][2], 7);
    EXPECT_DOUBLE_EQ(surfaces[1].interferogram->ita, 12.0);
    // The 12.0 went into the copy alone: the surface's own record still has ita 0 and the grid of
    // one.int.
    config_select(1, nullptr);
    EXPECT_EQ(surfaces[1].interferogram, own);
    EXPECT_EQ(own->grid[0][1], 2);
    EXPECT_DOUBLE_EQ(own->ita, 0.0);
    // The item owns its text. Changing the kind to real after the free keeps the stale pointer
    // from being taken for text, and the zero count takes both items out of use for later tests.
    mem_free(file.value.text);
    file.value_kind = config_value_kind::real;
    lens.config_item_count = 0;
    lens.maxcfg = 1;
}

}  // namespace
