// Import of other programs' lens files: every format gives the achromat, whose first-order
// data a paraxial trace of the imported prescription checks as well; the reader choice, and
// the glass names and codes of the formats.
#include "tests/lensfile/import_fixture.h"

namespace {

using namespace import_test;

// Each test here imports into the same global lens, surfaces and wavelengths, so the checks of one
// import have to stand before the next import_text call overwrites them. The first two tests write
// a prescription as text, import it under a file name whose extension picks the reader, and let
// expect_achromat judge the lens in memory. The last two call the reader choice and the glass name
// helpers directly and need no lens.
TEST_F(ImportTest, EveryFormatGivesTheAchromat)
{
    // A failed import ends the test here; otherwise the checks below would judge whatever lens was
    // in memory before.
    ASSERT_EQ(import_text("achromat.zmx", zmx_achromat), 0) << message_buffer;
    expect_achromat(".zmx");
    // The text gives ENPD 2.0E+1 and ebr is half of it: 20 / 2 = 10.
    EXPECT_NEAR(lens.ebr, 10.0, 1e-9);
    EXPECT_EQ(std::string(lens.lens_title), "ACHROMAT");

    ASSERT_EQ(import_text("achromat.seq", seq_achromat), 0) << message_buffer;
    expect_achromat(".seq");
    EXPECT_EQ(glass(1), "N-BK7");
    EXPECT_EQ(glass(2), "F2");
    // 486.13, 587.56, 656.27 nm without a reference line: the middle one first
    EXPECT_NEAR(wavelengths[1].wavelength, 0.48613, 1e-12);
    EXPECT_NEAR(wavelengths[2].wavelength, 0.65627, 1e-12);
    // The lens keeps its field angle in radians, so 1 degree in the file becomes about 0.01745.
    EXPECT_NEAR(lens.ang, 1.0 * M_PI / 180.0, 1e-15);

    ASSERT_EQ(import_text("achromat.txt", keyword_achromat), 0) << message_buffer;
    expect_achromat("keyword");
    EXPECT_EQ(std::string(lens.lens_title), "ACHROMAT");
    EXPECT_EQ(glass(1), "N-BK7");

    ASSERT_EQ(import_text("achromat.len", len_achromat()), 0) << message_buffer;
    expect_achromat(".len");
    EXPECT_EQ(glass(1), "BK7");  // the dash rule

    // This variant adds an index after the glass name and a FIELD line with several values;
    // neither may change the achromat that results.
    ASSERT_EQ(
        import_text("achromat.lns", len_achromat("GLASS, N-BK7, 1.5168", "FIELD, 0, 0.7, 1\n")), 0)
        << message_buffer;
    expect_achromat(".lns");

    ASSERT_EQ(import_text("achromat.dat", dat_achromat()), 0) << message_buffer;
    expect_achromat(".dat");
    EXPECT_EQ(glass(1), "BK7");
    EXPECT_NEAR(lens.ebr, 10.0, 1e-12);
}

TEST_F(ImportTest, ApertureByFNumberAndCrownByIndices)
{
    std::string zmx = zmx_achromat;
    // The count 11 is the length of "ENPD 2.0E+1". The fixture text must keep exactly this
    // spelling, since replace throws when find returns npos.
    zmx.replace(zmx.find("ENPD 2.0E+1"), 11, "FNUM 5 0");
    ASSERT_EQ(import_text("fnumber.zmx", zmx), 0) << message_buffer;
    // The aperture follows from the focal length and the f-number: 99.9971813538607 / (2 * 5) =
    // 9.99971813538607.
    EXPECT_NEAR(lens.ebr, 9.99971813538607, 1e-9 * 10);
    // The f-number is converted during the import; the lens itself still holds its aperture as
    // ebr.
    EXPECT_EQ(lens.apspec, aperture_spec::ebr);

    // The empty field stands where the glass name would be, so the crown is known only by its
    // indices at 0.58756, 0.48613 and 0.65627, in that order.
    const std::string crown = "GLASS, , 1.516800109740, 1.522376485074, 1.514322425203";
    ASSERT_EQ(import_text("indices.len", len_achromat(crown)), 0) << message_buffer;
    expect_achromat("crown by indices", 99.99718135381717);
    EXPECT_TRUE(surfaces[1].gltyp == medium_kind::table_glass ||
                surfaces[1].gltyp == medium_kind::table_glass_matched);
}

TEST_F(ImportTest, ReaderByFormatAndExtension)
{
    struct row {
        int format;
        const char* name;
        import_reader_kind kind;
    };
    // Format 0 goes by the text after the last dot of the file name, in either case; a dot in a
    // folder name does not count, and no extension means the keyword reader. Formats 1, 3 and 4
    // name their reader whatever the extension, as in {3, "a.zmx"}, which gives seq. Format 2
    // gives len, or lns for a .lns name. Numbers outside the range, here -1 and 5, fall back to
    // keyword.
    const row rows[] = {
        {0, "a.ZMX", import_reader_kind::zmx},           {0, "a.b.seq", import_reader_kind::seq},
        {0, "noext", import_reader_kind::keyword},       {2, "noext", import_reader_kind::len},
        {0, "dir.x/noext", import_reader_kind::keyword}, {5, "a.zmx", import_reader_kind::keyword},
        {-1, "a.seq", import_reader_kind::keyword},      {0, "a.Lns", import_reader_kind::lns},
        {0, "a.DAT", import_reader_kind::dat},           {2, "a.lns", import_reader_kind::lns},
        {3, "a.zmx", import_reader_kind::seq},           {4, "a.seq", import_reader_kind::zmx},
        {1, "a.len", import_reader_kind::keyword},
    };
    for (const row& r : rows)
        EXPECT_EQ(static_cast<int>(import_reader_for(r.format, r.name)), static_cast<int>(r.kind))
            << r.format << " " << r.name;
}

TEST_F(ImportTest, GlassNamesAndCodes)
{
    // The part after the underscore picks the prefix: O_ for OHARA, H_ for HOYA, none for SCHOTT
    // or an unknown maker. A dash is put back after a leading S, L or N where the glass name has
    // one, so SBSL7 becomes S-BSL7, while SSBSL7, BSL7 and SF5 stay whole.
    const std::pair<const char*, const char*> seq_names[] = {{"SBSL7_OHARA", "O_S-BSL7"},
                                                             {"SSBSL7_OHARA", "O_SSBSL7"},
                                                             {"LBAL35_OHARA", "O_L-BAL35"},
                                                             {"BSL7_OHARA", "O_BSL7"},
                                                             {"NBK7_SCHOTT", "N-BK7"},
                                                             {"SF5_SCHOTT", "SF5"},
                                                             {"BACD5_HOYA", "H_BACD5"},
                                                             {"BK7", "BK7"},
                                                             {"X_OTHER", "X"}};
    for (const auto& [word, name] : seq_names) EXPECT_EQ(seq_glass_name(word), name) << word;
    // Stars and a leading N- are dropped, letters become upper case, and the name is cut to ten
    // characters: the twelve letters A to L end at J.
    const std::pair<const char*, const char*> len_names[] = {{"*N-BK7*", "BK7"},
                                                             {"N-BK7", "BK7"},
                                                             {"n-sf5", "SF5"},
                                                             {"F2", "F2"},
                                                             {"ABCDEFGHIJKL", "ABCDEFGHIJ"}};
    for (const auto& [given, name] : len_names) EXPECT_EQ(len_glass_name(given), name) << given;
    // The first three digits are the decimals of the index, 1 + 0.517, and the last three are ten
    // times the dispersion, 642 / 10 = 64.2; the dot between them is optional.
    for (const char* code : {"517.642", "517642"}) {
        double index = 0.0, dispersion = 0.0;
        ASSERT_TRUE(seq_glass_code(code, index, dispersion)) << code;
        EXPECT_NEAR(index, 1.517, 1e-12) << code;
        EXPECT_NEAR(dispersion, 64.2, 1e-9) << code;
    }
}
}  // namespace
