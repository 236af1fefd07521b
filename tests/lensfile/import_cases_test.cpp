// The formats' edge cases: unknown keywords, names that look like commands, mirrors by glass
// and by the sign of the indices, field values, titles, field points, the layout skip of the
// fixed layout, the floating aperture, and what saving does after an import.
#include <cmath>
#include <cstring>
#include <vector>

#include "editing/config_items.h"
#include "runtime/service_tables.h"
#include "tests/lensfile/import_fixture.h"
#include "messages/file_chooser.h"
#include "messages/shell.h"

namespace {

using namespace import_test;

constexpr double degree = M_PI / 180.0;

std::string inserted_after(std::string text, const std::string& line, const std::string& what)
{
    const size_t at = text.find(line);
    EXPECT_NE(at, std::string::npos) << line;
    text.insert(text.find('\n', at) + 1, what);
    return text;
}

// How many printed lines and shown messages hold the text.
size_t count_of(const std::string& part)
{
    size_t n = 0;
    for (const auto* lines : {&entry_lines(), &entry_errors()})
        for (const std::string& l : *lines) n += l.find(part) != std::string::npos;
    return n;
}

TEST_F(ImportTest, AnUnknownKeywordIsSkippedWithOneWarning)
{
    const std::string zmx =
        inserted_after(zmx_achromat, "MODE SEQ", "FUTR 1 2 3\nNOTE 0 \nNOTE 2 second note\n");
    ASSERT_EQ(import_text("newer.zmx", zmx), 0) << message_buffer;
    expect_achromat("unknown .zmx keyword");
    EXPECT_EQ(count_of("line 3: the keyword FUTR is not known"), 1u);
    EXPECT_EQ(std::string(lens.system_notes[1]), "second note");

    const std::string len = inserted_after(len_achromat(), "STOP, 1", "COLOUR, 3\n");
    ASSERT_EQ(import_text("newer.len", len), 0) << message_buffer;
    expect_achromat("unknown .len keyword");
    EXPECT_EQ(count_of("line 8: the keyword COLOUR is not known"), 1u);
    // keywords taken and ignored say nothing
    EXPECT_EQ(count_of("MODE"), 0u);
}

TEST_F(ImportTest, GlassNamesStayNames)
{
    // a name with a quote and a semicolon is no catalog glass: it becomes a model glass of
    // that name, and nothing after the semicolon runs
    std::string zmx = zmx_achromat;
    zmx.replace(zmx.find("GLAS N-BK7"), 10, "GLAS X\";LEN");
    ASSERT_EQ(import_text("quote.zmx", zmx), 0) << message_buffer;
    EXPECT_EQ(glass(1), "X\";LEN");
    EXPECT_EQ(surfaces[1].gltyp, medium_kind::model_glass);
    EXPECT_EQ(lens.imsnbr, 4);
    EXPECT_NEAR(surfaces[2].cv, -1 / 38.67, 1e-15);

    const std::string crown = "GLASS, A\";END 2, 1.5168, 1.5224, 1.5143";
    ASSERT_EQ(import_text("quote.len", len_achromat(crown)), 0) << message_buffer;
    EXPECT_EQ(glass(1).substr(0, 7), "A\";END ");
    EXPECT_EQ(lens.imsnbr, 4);
}

// Mirrors of a .zmx file: each mirror glass toggles the parity, and a glass thickness runs
// backwards while the parity is odd.
TEST_F(ImportTest, ZmxMirrorParity)
{
    const std::string head = "ENPD 10\nSURF 0\nDISZ 100\nSURF 1\nGLAS MIRROR\nDISZ -20\n";
    const std::string glass_surface = "SURF 3\nCURV 0.01\nDISZ 5\nGLAS N-BK7\nSURF 4\nDISZ ";
    ASSERT_EQ(import_text("one.zmx", head + "SURF 2\nDISZ -10\n" + glass_surface + "-10\nSURF 5\n"),
              0)
        << message_buffer;
    EXPECT_EQ(surfaces[1].gltyp, medium_kind::mirror);
    EXPECT_DOUBLE_EQ(surfaces[3].th, -5.0);
    ASSERT_EQ(import_text("two.zmx",
                          head + "SURF 2\nGLAS mirror\nDISZ 10\n" + glass_surface + "10\nSURF 5\n"),
              0)
        << message_buffer;
    EXPECT_EQ(surfaces[2].gltyp, medium_kind::mirror);
    EXPECT_DOUBLE_EQ(surfaces[3].th, 5.0);
}

TEST_F(ImportTest, ZmxFieldValues)
{
    struct row {
        const char* values;
        double obh;
    };
    for (const row& r : {row{"0 -5 3", -5.0}, row{"0 0 0", 1e-10}, row{"2 -2", 2.0}}) {
        std::string zmx = zmx_achromat;
        zmx.replace(zmx.find("FTYP 0"), 6, "FTYP 1");
        zmx.replace(zmx.find("YFLN 0 0.7 1"), 12, std::string("YFLN ") + r.values);
        zmx.replace(zmx.find("DISZ INFINITY"), 13, "DISZ 1000");
        ASSERT_EQ(import_text("field.zmx", zmx), 0) << message_buffer;
        EXPECT_EQ(lens.fldspec, field_spec::obh) << r.values;
        EXPECT_DOUBLE_EQ(lens.obh, r.obh) << r.values;
    }
}

TEST_F(ImportTest, KeywordTitleAndMirrorByTheIndexSign)
{
    const std::string title(40, 'T');
    std::string text = keyword_achromat;
    text.replace(text.find("WJS00 ACHROMAT"), 14, title);
    // a plane mirror behind the lens: indices 1 then -1
    text.replace(text.find("END\n"), 4,
                 "TH 20\nAIR 1 1 1\nTH -20\nAIR -1 -1 -1\nAIR -1 -1 -1\nEND\n");
    ASSERT_EQ(import_text("mirror.txt", text), 0) << message_buffer;
    EXPECT_EQ(std::string(lens.lens_title), title.substr(0, 29) + "...");
    EXPECT_EQ(std::string(lens.system_notes[0]), title);
    EXPECT_EQ(surfaces[3].gltyp, medium_kind::air);
    EXPECT_EQ(surfaces[4].gltyp, medium_kind::air);
    EXPECT_EQ(surfaces[5].gltyp, medium_kind::mirror);
    EXPECT_EQ(surfaces[6].gltyp, medium_kind::air);  // -1 after the mirror is no reflection
}

TEST_F(ImportTest, LnsFieldPointsAreScaledToTheLargestAngle)
{
    ASSERT_EQ(import_text("fields.lns", len_achromat("GLASS, N-BK7", "FIELD, 0, 7, 10\n")), 0)
        << message_buffer;
    EXPECT_EQ(lens.fldspec, field_spec::ang);
    EXPECT_NEAR(lens.ang, 10 * degree, 1e-15);
    ASSERT_EQ(fptmax, 3);
    const double expected[] = {0.0, std::tan(7 * degree) / std::tan(10 * degree), 1.0};
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(field_points[i].fby, expected[i], 1e-14) << i;
        EXPECT_DOUBLE_EQ(field_points[i].pupil_x_min, -1.0);
        EXPECT_DOUBLE_EQ(field_points[i].weight, 1.0);
    }
    // the .len variant pairs its two lists: the longer one counts, a missing value is 0
    ASSERT_EQ(
        import_text("fields.len", len_achromat("GLASS, N-BK7", "FIELD, 0, 5\nFIELD2, 1, 2, 10\n")),
        0)
        << message_buffer;
    ASSERT_EQ(fptmax, 3);
    EXPECT_NEAR(field_points[2].fby, 0.0, 1e-15);
    EXPECT_NEAR(field_points[2].fbx, 1.0, 1e-14);
    EXPECT_NEAR(field_points[1].fby, std::tan(5 * degree) / std::tan(10 * degree), 1e-14);
}

// The field lists of .zmx and .seq files become the ray-set field points, each the fraction of
// the lens's field. Independent: a field angle a of a lens whose field is A is the fraction
// tan(a) / tan(A) (the object-space tangent scales linearly with the field point); a height
// is the fraction h / H.
TEST_F(ImportTest, FieldListsOfZmxAndSeqFilesBecomeTheFieldPoints)
{
    const double t = std::tan(14 * degree) / std::tan(20 * degree);
    struct row {
        const char* file;
        const char* from;  // the field lines of the sample file
        std::string to;    // replaced by these
        std::vector<double> fby, fbx;
    } const rows[] = {
        // the unused slots of a .zmx table are zeros after the last point
        {"a.zmx",
         "XFLN 0 0 0\nYFLN 0 0.7 1",
         "XFLN 0 0 0 0 0 0\nYFLN 0 14 20 0 0 0",
         {0, t, 1},
         {0, 0, 0}},
        {"b.zmx",
         "XFLN 0 0 0\nYFLN 0 0.7 1",
         "XFLN 0 10 0\nYFLN 0 0 20",
         {0, 0, 1},
         {0, std::tan(10 * degree) / std::tan(20 * degree), 0}},
        // object heights, the largest of them negative: the fractions keep their signs
        {"c.zmx", "FTYP 0", "FTYP 1", {}, {}},
        {"a.seq", "YAN 0 0.7 1", "YAN 0 14 20", {0, t, 1}, {}},
        {"b.seq", "YAN 0 0.7 1", "YAN 20", {1}, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.file);
        std::string text = std::string(r.file).find(".zmx") != std::string::npos
                               ? std::string(zmx_achromat)
                               : std::string(seq_achromat);
        text.replace(text.find(r.from), std::strlen(r.from), r.to);
        std::vector<double> fby = r.fby, fbx = r.fbx;
        if (std::string(r.file) == "c.zmx") {
            text.replace(text.find("YFLN 0 0.7 1"), 12, "YFLN 0 -5 3");
            text.replace(text.find("DISZ INFINITY"), 13, "DISZ 1000");
            fby = {0, 1, -0.6};
            fbx = {0, 0, 0};
        }
        ASSERT_EQ(import_text(r.file, text), 0) << message_buffer;
        ASSERT_EQ(fptmax, static_cast<int>(fby.size()));
        for (size_t i = 0; i < fby.size(); i++) {
            EXPECT_NEAR(field_points[i].fby, fby[i], 1e-14) << i;
            EXPECT_NEAR(field_points[i].fbx, fbx.empty() ? 0.0 : fbx[i], 1e-14) << i;
            EXPECT_DOUBLE_EQ(field_points[i].pupil_y_max, 1.0);
            EXPECT_DOUBLE_EQ(field_points[i].weight, 1.0);
        }
    }
}

// A glass given with its maker's code reaches the lookup with the maker's prefix, which no
// catalog holds: the synonym list names the catalog glass it stands for.
TEST_F(ImportTest, KeywordGlassesWithTheirMakerFindTheCatalogGlass)
{
    struct row {
        const char* line;
        const char* glass;
    } const rows[] = {{"OHARA BSL7 1.5168 1.52238 1.51432", "BSL7"},
                      {"OHARA S-BSL7 1.5168 1.52238 1.51432", "S-BSL7"},
                      {"HOYA BSC7 1.5168 1.52238 1.51432", "BSC7"},
                      {"GLASS N-BK7 1.5168 1.52238 1.51432", "N-BK7"}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.line);
        std::string text = keyword_achromat;
        text.replace(text.find("SCHOTN-BK7 1.5168 1.52238 1.51432"), 33, r.line);
        ASSERT_EQ(import_text("maker.txt", text), 0) << message_buffer;
        EXPECT_EQ(surfaces[1].gltyp, medium_kind::catalog_glass);
        EXPECT_EQ(glass(1), r.glass);
    }
}

TEST_F(ImportTest, DatLayoutsThreeAndFiveSkipOneHundredLines)
{
    for (int layout : {3, 5}) {
        ASSERT_EQ(import_text("skip.dat", dat_achromat(layout)), 0) << message_buffer;
        expect_achromat("layout with the skipped block");
    }
    // one line fewer in the skipped block reads a header line as the first surface
    std::string short_skip = dat_achromat(3);
    short_skip.erase(short_skip.find("999,not a surface\n"), 18);
    EXPECT_NE(import_text("short.dat", short_skip), 0);
}

TEST_F(ImportTest, FloatingApertureFollowsTheStop)
{
    ASSERT_EQ(import_text("achromat.zmx", zmx_achromat), 0) << message_buffer;
    struct row {
        double height, ap, ebr;
    };
    for (const row& r : {row{0.0, 7.0, 1.0}, row{10.0, 5.0, 2.5}, row{4.0, 2.0, 2.5}}) {
        lens.ebr = 5.0;
        surfaces[lens.ast].par_ya = r.height;
        surfaces[lens.ast].ap = r.ap;
        convert_import_aperture(import_aperture::floating);
        EXPECT_DOUBLE_EQ(lens.ebr, r.ebr) << r.height;
    }
}

TEST_F(ImportTest, TheImportedFileIsNeverTheLensFile)
{
    preference_set_string(PREF_LENS_FILE, path("old.len").c_str());
    ASSERT_EQ(import_text("achromat.len", len_achromat()), 0) << message_buffer;
    // saving asks for a name: the lens has no file, and the imported one is not it
    EXPECT_STREQ(preference_text(PREF_LENS_FILE), "");
    EXPECT_TRUE(lens_differs_from_file(path("achromat.len").c_str(), nullptr));
    EXPECT_EQ(count_of("has been imported from"), 1u);
}

}  // namespace

namespace {

using namespace import_test;

std::string chosen_file;
int chosen_type = 0;

TEST_F(ImportTest, TheDialogImportsTheChosenFileAsTheChosenType)
{
    import_dialog_service = import_dialog_services{};
    dispatcher.arg_count = 0;
    EXPECT_EQ(import_lens_dialog_cmd(), msg_service_tables_result_not_available);

    chosen_file = path("chosen.txt");  // a .zmx file by its contents, whatever its name
    write_text(chosen_file, zmx_achromat);
    import_dialog_service.choose = [](int* type, std::string& p) {
        EXPECT_EQ(*type, 2);  // the preselected type
        *type = chosen_type;
        p = chosen_file;
        return chosen_type < 0 ? msg_chooser_cancelled : 0;
    };
    chosen_type = 4;
    ASSERT_EQ(execute_command_string("import_lens_dialog 2", 0), 0) << message_buffer;
    expect_achromat("chosen as .zmx");

    for (int type : {-1, 0, 5}) {
        chosen_type = type;
        lens_new();
        EXPECT_EQ(execute_command_string("import_lens_dialog 2", 0), 0) << type;
        EXPECT_EQ(lens.imsnbr, 2) << type;  // nothing imported
    }
    import_dialog_service = import_dialog_services{};
}

TEST_F(ImportTest, DebugPrintsEveryLine)
{
    preference_set_flag(PREF_DEBUG, 1);
    ASSERT_EQ(import_text("achromat.seq", seq_achromat), 0) << message_buffer;
    preference_set_flag(PREF_DEBUG, 0);
    EXPECT_EQ(count_of("Line    3:  TITLE 'ACHROMAT'"), 1u);
    EXPECT_EQ(count_of("Line   15:  GO"), 1u);
    ASSERT_EQ(import_text("achromat.seq", seq_achromat), 0) << message_buffer;
    EXPECT_EQ(count_of("Line "), 0u);
}

}  // namespace

namespace {

using namespace import_test;

// A decentred surface of a .len file: the coordinates return to the start of the run, each
// surface of the run taking the thickness summed from there.
TEST_F(ImportTest, LenDecentresGetCoordinateReturns)
{
    ASSERT_EQ(import_text("plain.len", len_achromat()), 0) << message_buffer;
    for (int s = 0; s <= lens.imsnbr; s++) EXPECT_EQ(surfaces[s].return_coords, nullptr) << s;

    std::string text = len_achromat();
    text.insert(text.find("THICK, 6.0"), "DECENTER, 0, 0.1, 0, 0, 0, 0\n");
    ASSERT_EQ(import_text("decentred.len", text), 0) << message_buffer;
    ASSERT_EQ(lens.imsnbr, 4);
    ASSERT_NE(surfaces[2].decenter, nullptr);
    EXPECT_DOUBLE_EQ(surfaces[2].decenter->dcy, 0.1);
    ASSERT_NE(surfaces[1].return_coords, nullptr);
    ASSERT_NE(surfaces[2].return_coords, nullptr);
    EXPECT_EQ(surfaces[1].return_coords->pickup_source, 1);
    EXPECT_EQ(surfaces[2].return_coords->pickup_source, 1);
    EXPECT_DOUBLE_EQ(surfaces[1].th, 6.0);
    EXPECT_DOUBLE_EQ(surfaces[2].th, 8.5);
    EXPECT_EQ(surfaces[3].return_coords, nullptr);

    // a decentre on surface 1 puts a surface in front of it
    text = len_achromat();
    text.insert(text.find("SURFACE, 2"), "DECENTER, 0, 0.1, 0, 0, 0, 0\n");
    ASSERT_EQ(import_text("first.len", text), 0) << message_buffer;
    EXPECT_EQ(lens.imsnbr, 5);
    EXPECT_NE(surfaces[2].decenter, nullptr);
}

}  // namespace

namespace {

using namespace import_test;

bool has_item(int code, int surface, int configuration, double value)
{
    for (int i = 0; i < lens.config_item_count; i++) {
        const config_item& it = config_items[i];
        if (it.item_code == code && it.surface == surface && it.configuration == configuration &&
            std::fabs(it.value.d - value) < 1e-9)
            return true;
    }
    return false;
}

// Zoom positions of a .len file: the second position's ray record gives its object distance
// (p / q) and beam radius, and its thickness records the thicknesses that differ.
TEST_F(ImportTest, LenZoomPositionsBecomeConfigurations)
{
    configuration_install();
    std::string text = len_achromat();
    text.insert(text.find("FIELD,"),
                "NCONFIG, 2\nNRAY, 4\n"
                "RAY\n0,0,0,10,0,0,0,0\nRAY\n0,0,0,10,0,0,0,0\n"
                "RAY\n0,0,0,5,0,0,0,0.01\nRAY\n0,0,0,5,0,0,0,0.01\n");
    text.insert(text.find("ENDFILE"),
                "CONFIG, 2\nSURFACE, 3\nTHICK, 2.5\nSURFACE, 4\nTHICK, 90\nFIELD, 0, 3\n"
                "CONFIG, 1\n");
    ASSERT_EQ(import_text("zoom.len", text), 0) << message_buffer;
    expect_achromat("configuration 1 of the zoom");
    EXPECT_EQ(lens.maxcfg, 2);
    EXPECT_TRUE(has_item(1106, 0, 2, 500.0));
    EXPECT_TRUE(has_item(1247, 0, 2, 5.0));
    EXPECT_TRUE(has_item(1106, 3, 2, 90.0));
    // position 2 sees its object at 500: its field is an object height, of field kind 0
    EXPECT_TRUE(has_item(1243, 0, 2, 3.0));
    for (int i = 0; i < lens.config_item_count; i++) {
        if (config_items[i].item_code == 1243) {
            EXPECT_EQ(config_items[i].sub_index, 0);
        }
    }
    EXPECT_EQ(lens.config_item_count, 4);  // the equal thickness of surface 2 makes none
    config_store_service = config_store_services{};
}

}  // namespace

namespace {

using namespace import_test;

// Zoom positions of the fixed layout: position 2's ray line, then after a line without a
// comma its thickness lines (one a surface from surface 2 on) and three lines, the last
// giving its field (an object height, as its object is at 500).
TEST_F(ImportTest, DatZoomPositionsBecomeConfigurations)
{
    configuration_install();
    std::string text = dat_achromat();
    text.replace(text.find(",0,,,,,,1\n"), 10, ",0,,,,,,2\n");
    text.replace(text.find("3,1,1,3,3"), 9, "3,2,1,3,3");
    text +=
        "0,0,0,0,5,0,0.01\n"
        "END OF THE RAYS\n"
        "6.0\n2.5\n90\n"
        "1,1\n1,1\n0,3,0,0,0\n";
    ASSERT_EQ(import_text("zoom.dat", text), 0) << message_buffer;
    expect_achromat("configuration 1 of the zoom");
    EXPECT_EQ(lens.maxcfg, 2);
    EXPECT_TRUE(has_item(1106, 0, 2, 500.0));
    EXPECT_TRUE(has_item(1247, 0, 2, 5.0));
    EXPECT_TRUE(has_item(1106, 3, 2, 90.0));
    EXPECT_TRUE(has_item(1243, 0, 2, 3.0));
    EXPECT_EQ(lens.config_item_count, 4);
    // a position cut short fails the import
    text.resize(text.find("1,1\n"));
    EXPECT_EQ(import_text("zoom.dat", text), -9998);
    config_store_service = config_store_services{};
}

}  // namespace

namespace {

using namespace import_test;

TEST_F(ImportTest, SeqGlobalReferenceSurface)
{
    std::string text = seq_achromat;
    text.insert(text.find("S -144.20"), "GLB G1\n");
    // surface 2 is placed in the coordinates of surface 1 (with no offsets given, at its vertex)
    ASSERT_EQ(import_text("global.seq", text), 0) << message_buffer;
    ASSERT_NE(surfaces[2].global_coords, nullptr);
    EXPECT_EQ(surfaces[2].global_coords->pickup_source, 1);
    // a surface that does not exist: the line is skipped, and said so
    text.replace(text.find("GLB G1"), 6, "GLB G9999");
    EXPECT_EQ(import_text("global.seq", text), 0) << message_buffer;
    EXPECT_EQ(surfaces[2].global_coords, nullptr);
    EXPECT_EQ(count_of("line 12: the line could not be read and has been skipped"), 1u);
}

}  // namespace

namespace {

using namespace import_test;

// A polynomial surface of a .len file: order n gives a user asphere of order n + 1 whose
// coefficients from index 2 on are the record's values.
TEST_F(ImportTest, LenPolynomialSurface)
{
    std::string text = len_achromat();
    text.insert(text.find("SURFACE, 3"), "POLY, 4, 1e-5, 0, -2e-7\n");
    ASSERT_EQ(import_text("poly.len", text), 0) << message_buffer;
    const asphere_record* r = surfaces[2].asphere;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->asp, 11);
    ASSERT_GT(r->user_count, 4);
    EXPECT_DOUBLE_EQ(r->user[2], 1e-5);
    EXPECT_DOUBLE_EQ(r->user[3], 0.0);
    EXPECT_DOUBLE_EQ(r->user[4], -2e-7);
    text.replace(text.find("POLY, 4"), 7, "POLY, 999");
    EXPECT_EQ(import_text("poly.len", text), -9998);
}

}  // namespace

namespace {

using namespace import_test;

// A .zmx glass that no catalog holds and no model gives leaves air, with a line of the
// summary naming the surface and the glass; with a model (index and dispersion) it is that model.
TEST_F(ImportTest, ZmxUnknownGlass)
{
    std::string text = zmx_achromat;
    text.replace(text.find("GLAS F2 0 0 1.62004 36.37"), 25, "GLAS NOSUCH 0 0 0 0");
    ASSERT_EQ(import_text("unknown.zmx", text), 0) << message_buffer;
    EXPECT_EQ(surfaces[2].gltyp, medium_kind::air);
    EXPECT_EQ(count_of("NOSUCH of surface 2 is in no loaded catalog"), 1u);
    text.replace(text.find("GLAS NOSUCH 0 0 0 0"), 19, "GLAS NOSUCH 0 0 1.62 36.4");
    ASSERT_EQ(import_text("model.zmx", text), 0) << message_buffer;
    EXPECT_EQ(surfaces[2].gltyp, medium_kind::model_glass);
    EXPECT_EQ(glass(2), "NOSUCH");
}

}  // namespace

namespace {

using namespace import_test;

// The reference wavelength a .seq file leaves to the reader: the middle one of an odd count,
// the lower middle of an even count, then the shortest and the longest of the rest.
TEST_F(ImportTest, SeqWavelengthOrderWithoutAReference)
{
    struct row {
        const char* line;
        std::vector<double> expected;
    };
    const row rows[] = {
        {"WL 486.13 587.56 656.27", {0.58756, 0.48613, 0.65627}},
        {"WL 656.27 587.56 486.13 435.83", {0.58756, 0.43583, 0.65627, 0.48613}},
        {"WL 587.56 486.13", {0.58756, 0.48613}},
    };
    for (const row& r : rows) {
        std::string text = seq_achromat;
        text.replace(text.find("WL 486.13 587.56 656.27"), 23, r.line);
        ASSERT_EQ(import_text("order.seq", text), 0) << message_buffer;
        ASSERT_EQ(lens.numw, static_cast<int>(r.expected.size())) << r.line;
        for (size_t i = 0; i < r.expected.size(); i++)
            EXPECT_NEAR(wavelengths[i].wavelength, r.expected[i], 1e-12) << r.line << " " << i;
    }
}

TEST_F(ImportTest, SeqSurfaceLines)
{
    std::string text = seq_achromat;
    // a surface line without values makes no surface; a radius of 0 is a plane
    text.insert(text.find("S -38.67"), "S\n");
    text.replace(text.find("SO 0 1e20"), 9, "SO 0 1e20\nS 0 0");
    ASSERT_EQ(import_text("lines.seq", text), 0) << message_buffer;
    EXPECT_EQ(lens.imsnbr, 5);
    EXPECT_EQ(surfaces[1].cv, 0.0);
    EXPECT_NEAR(surfaces[2].cv, 1 / 61.06, 1e-15);
    EXPECT_NEAR(surfaces[3].cv, -1 / 38.67, 1e-15);
}

// A coordinate break of a .zmx file: parameters 1 to 4 are held until parameter 5 makes the
// record (tilts a and b with their sign changed); without parameter 5 there is none.
TEST_F(ImportTest, ZmxCoordinateBreak)
{
    std::string text = zmx_achromat;
    const std::string brk =
        "SURF 4\n  TYPE COORDBRK\n  PARM 1 0.5\n  PARM 2 -0.25\n  PARM 3 2\n"
        "  PARM 4 3\n  PARM 5 4\n  DISZ 0\nSURF 5\n";
    text.replace(text.find("SURF 4\n"), 7, brk);
    ASSERT_EQ(import_text("break.zmx", text), 0) << message_buffer;
    ASSERT_NE(surfaces[4].decenter, nullptr);
    const decenter_record& d = *surfaces[4].decenter;
    EXPECT_DOUBLE_EQ(d.dcx, 0.5);
    EXPECT_DOUBLE_EQ(d.dcy, -0.25);
    EXPECT_DOUBLE_EQ(d.tla, -2.0);
    EXPECT_DOUBLE_EQ(d.tlb, -3.0);
    EXPECT_DOUBLE_EQ(d.tlc, 4.0);
    text.erase(text.find("  PARM 5 4\n"), 11);
    ASSERT_EQ(import_text("break.zmx", text), 0) << message_buffer;
    EXPECT_EQ(surfaces[4].decenter, nullptr);
}

TEST_F(ImportTest, ZmxClearApertures)
{
    for (const char* radius : {"0", "1e10"}) {
        std::string text = zmx_achromat;
        text.insert(text.find("SURF 2"), std::string("  CLAP 0 ") + radius + "\n");
        ASSERT_EQ(import_text("clap.zmx", text), 0) << message_buffer;
        EXPECT_EQ(surfaces[1].apchk, aperture_check::off) << radius;
    }
    std::string text = zmx_achromat;
    text.insert(text.find("SURF 2"), "  CLAP 0 7.5\n");
    ASSERT_EQ(import_text("clap.zmx", text), 0) << message_buffer;
    EXPECT_EQ(surfaces[1].apchk, aperture_check::on);
    EXPECT_DOUBLE_EQ(surfaces[1].ap, 7.5);
}

// A .len GLASS record without a name: index 1 is air and skipped; any other index makes a
// glass named GLASS with the surface's number, given by its indices.
TEST_F(ImportTest, LenGlassWithoutName)
{
    ASSERT_EQ(import_text("air.len", len_achromat("GLASS, , 1.0, 1.0, 1.0")), 0) << message_buffer;
    EXPECT_EQ(surfaces[1].gltyp, medium_kind::air);
    ASSERT_EQ(import_text("index.len", len_achromat("GLASS, , 1.5, 1.51, 1.49")), 0)
        << message_buffer;
    EXPECT_EQ(glass(1), "GLASS2");
    ASSERT_NE(surfaces[1].rn, nullptr);
    EXPECT_DOUBLE_EQ(surfaces[1].rn[0], 1.5);
}

TEST_F(ImportTest, KeywordSurfaceLimit)
{
    std::string text = "LENS\nMANY\nWAVL 0.5876\nOBJ 0 5\n";
    for (int i = 0; i < preference_int(PREF_MAX_SURFACES) + 1; i++) text += "TH 1\nAIR 1\n";
    EXPECT_EQ(import_text("many.txt", text), -9998);
    EXPECT_NE(std::string(message_buffer).find("more surfaces than"), std::string::npos)
        << message_buffer;
}

}  // namespace

namespace {

using namespace import_test;

// Special apertures of every format reach the lens as entries of the surface.
TEST_F(ImportTest, SpecialApertures)
{
    struct row {
        const char* file;
        std::string text;
        int surface;
        int entries;
    };
    std::string zmx = zmx_achromat;
    zmx.insert(zmx.find("SURF 2"), "  OBSC 4 1.5\n");
    std::string seq = seq_achromat;
    seq.insert(seq.find("S -38.67"), "REX 3\nREY 2\n");
    std::string keyword = keyword_achromat;
    keyword.insert(keyword.find("SCHOTN-BK7"), "SAP 6\n");
    std::string len = len_achromat();
    len.insert(len.find("THICK, 6.0"), "RECT, 3, 2\nOBSCURE, 1\n");
    std::string dat = dat_achromat();
    dat.replace(dat.find("0,0,0,0,0,0,0,0,0,0,N-BK7"), 25, "0,0,1.5,0,0,0,0,0,0,0,N-BK7");
    const row rows[] = {{"ap.zmx", zmx, 1, 2},
                        {"ap.seq", seq, 1, 1},
                        {"ap.txt", keyword, 1, 1},
                        {"ap.len", len, 2, 2},
                        {"ap.dat", dat, 2, 1}};
    for (const row& r : rows) {
        ASSERT_EQ(import_text(r.file, r.text), 0) << r.file << ": " << message_buffer;
        EXPECT_EQ(surfaces[r.surface].numsap, r.entries) << r.file;
    }
    // the .len rectangle is a clear aperture, the circle an obstruction around its centre
    ASSERT_EQ(import_text("ap.len", len), 0) << message_buffer;
    const special_aperture_entry* e = surfaces[2].special_apertures;
    EXPECT_EQ(e[0].atp, 2);
    EXPECT_EQ(e[0].aac, 4);
    EXPECT_DOUBLE_EQ(e[0].ax2, 3.0);
    EXPECT_DOUBLE_EQ(e[0].ay2, 2.0);
    EXPECT_EQ(e[1].atp, 1);
    EXPECT_EQ(e[1].aac, 2);
    EXPECT_DOUBLE_EQ(e[1].ay1, -1.0);
}

}  // namespace

namespace {

using namespace import_test;

// The own lines the readers build: the keyword format's aspheric lines and glass pickup, the
// .seq bend and the .len aperture decentre.
TEST_F(ImportTest, OwnLinesOfTheReaders)
{
    std::string keyword = keyword_achromat;
    keyword.insert(keyword.find("SCHOTN-BK7"), "ASPH 1e-5 2e-7 0 0\nASPH 0 0 3e-9 0\n");
    keyword.replace(keyword.find("SCHOT F2 1.62004 1.63208 1.61503"), 32, "GPK 1");
    ASSERT_EQ(import_text("own.txt", keyword), 0) << message_buffer;
    ASSERT_NE(surfaces[1].asphere, nullptr);
    EXPECT_EQ(surfaces[2].gltyp, medium_kind::pickup);
    EXPECT_EQ(surfaces[2].glpksn, 1);

    std::string seq = seq_achromat;
    seq.insert(seq.find("S -144.20"), "BEN\n");
    ASSERT_EQ(import_text("own.seq", seq), 0) << message_buffer;
    EXPECT_EQ(surfaces[2].ben, 1);

    std::string len = len_achromat();
    len.insert(len.find("THICK, 6.0"), "APDEC, 0.5\n");
    len.replace(len.find("CURV, -0.02585983966899405, 0, 0"), 32,
                "CURV, -0.02585983966899405, 0, 4");
    ASSERT_EQ(import_text("own.len", len), 0) << message_buffer;
    ASSERT_EQ(surfaces[2].numsap, 1);
    EXPECT_DOUBLE_EQ(surfaces[2].special_apertures[0].ay1, 0.5 - 4.0);
    EXPECT_DOUBLE_EQ(surfaces[2].special_apertures[0].ay2, 0.5 + 4.0);
}

}  // namespace

namespace {

using namespace import_test;

// A run of coordinate returns started by the letter Z: the return surface is the run's start,
// the thickness summed from there, and the axial ray, meeting every surface on its sag,
// marks no alternate intersection.
TEST_F(ImportTest, LenCoordinateReturnRunsStartAtZ)
{
    std::string text = len_achromat();
    text.replace(text.find("SURFACE, 2\n"), 11, "SURFACE, 2, Z\n");
    text.insert(text.find("THICK, 2.5"), "DECENTER, 0, 0.2, 0, 1, 0, 0\n");
    ASSERT_EQ(import_text("run.len", text), 0) << message_buffer;
    ASSERT_NE(surfaces[3].decenter, nullptr);
    EXPECT_EQ(surfaces[2].return_coords, nullptr);  // the run's start returns nowhere
    ASSERT_NE(surfaces[3].return_coords, nullptr);
    EXPECT_EQ(surfaces[3].return_coords->pickup_source, 2);
    EXPECT_NEAR(surfaces[3].th, 2.5 + achromat_image_distance, 1e-12);
    for (int s = 0; s <= lens.imsnbr; s++) {
        EXPECT_EQ(surfaces[s].asi, 0) << s;
        EXPECT_EQ(surfaces[s].kco, 0) << s;
    }
}

}  // namespace
