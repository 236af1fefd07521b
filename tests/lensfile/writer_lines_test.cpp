// Lines of the lens section writer for records filled directly (whatever lens entry can type
// or not yet): special data, notes, tolerances and the operating-condition blocks.
#include <cstring>

#include "lens/optimisation_services.h"
#include "lens/tolerance_services.h"
#include "numeric/memory.h"
#include "tests/lensfile/lens_file_fixture.h"
#include "tolerance/data/tolerance_record.h"

namespace {

// The lines of surface n, as the surface-data copy collects them.
std::vector<std::string> lines_of(int n)
{
    std::vector<std::string> out;
    const std::string text = surface_lines_text(n, n);
    size_t start = 0;
    for (size_t at; (at = text.find(';', start)) != std::string::npos; start = at + 1)
        out.push_back(text.substr(start, at - start));
    return out;
}

bool holds(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

template <class T>
T* fresh()
{
    void* block = mem_alloc_array(1, sizeof(T));
    std::memset(block, 0, sizeof(T));
    return static_cast<T*>(block);
}

class WriterLines : public LensFileTest {
protected:
    void SetUp() override
    {
        LensFileTest::SetUp();
        build(sample_lenses()[1]);
    }
    // The lens section's lines after "END  4" (configurations, user tolerances, conditions).
    std::vector<std::string> tail_lines()
    {
        const std::string text = written();
        std::vector<std::string> out;
        size_t start = text.find("END  4\r\n") + 8;
        for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
            out.push_back(text.substr(start, at - start));
        return out;
    }
};

TEST_F(WriterLines, SpecialDataRecords)
{
    ASSERT_EQ(surface_make_diffractive(2, 0, 6), 0);
    ASSERT_NE(surfaces[2].diffractive, nullptr);
    // a diffractive record of kind 0 with four user coefficients writes the header order 6
    surfaces[2].diffractive->user_count = 4;
    surfaces[2].diffractive->user[1] = 2.5e-4;
    surfaces[2].dor = 1;
    auto l = lines_of(2);
    EXPECT_TRUE(holds(l, "DOE DFR  6")) << surface_lines_text(2, 2);
    EXPECT_TRUE(holds(l, "DOR  1"));
    EXPECT_TRUE(holds(l, "DF1  0.00025"));
    EXPECT_FALSE(holds(l, "GOR  1")) << "the order is the diffractive one";
    // picked up from surface 1 on surface 3: only the pickup and the order
    ASSERT_EQ(surface_make_diffractive(3, 0, 6), 0);
    surfaces[3].diffractive->dfcsn = 1;
    surfaces[3].dor = 2;
    l = lines_of(3);
    EXPECT_TRUE(holds(l, "PK  DFC  -2"));
    EXPECT_TRUE(holds(l, "DOR  2"));
    EXPECT_FALSE(holds(l, "DOE DFR  6"));

    // a decentre of dcy alone writes its kind and dcy
    ASSERT_EQ(surface_ensure_coordinates(1), 0);
    surfaces[1].decenter->dcy = 0.5;
    l = lines_of(1);
    EXPECT_TRUE(holds(l, "DCY  0.5"));
    EXPECT_FALSE(holds(l, "DCX  0.0"));
    EXPECT_FALSE(holds(l, "TLA  0.0"));

    // a user surface: the coefficient of 1e-41 is left out
    ASSERT_EQ(surface_make_user_record(3, 3, 2), 0);
    surfaces[3].user_surface->ut[1] = 0.25;
    surfaces[3].user_surface->ut[2] = 1e-41;
    std::snprintf(surfaces[3].user_surface->proc_name, 24, "%s", "sag[mylib]");
    l = lines_of(3);
    EXPECT_TRUE(holds(l, "UDS  3"));
    EXPECT_TRUE(holds(l, "UNM \"sag[mylib]\""));
    EXPECT_TRUE(holds(l, "UT1 0.25"));
    EXPECT_FALSE(holds(l, "UT2 1.0e-41"));
}

TEST_F(WriterLines, SpecialAperturePickupAndNote)
{
    // entry B of surface 3 picked up from entry A of surface 1
    surfaces[3].special_apertures =
        static_cast<special_aperture_entry*>(mem_alloc_array(2, sizeof(special_aperture_entry)));
    std::memset(surfaces[3].special_apertures, 0, 2 * sizeof(special_aperture_entry));
    surfaces[3].numsap = 2;
    surfaces[3].special_apertures[0].atp = aperture_shape::ellipse;
    surfaces[3].special_apertures[0].ay1 = 4.0;
    surfaces[3].special_apertures[1].pickup_surface = 1;
    surfaces[3].special_apertures[1].pickup_letter = 'A';
    auto l = lines_of(3);
    EXPECT_TRUE(holds(l, "APN  2"));
    EXPECT_TRUE(holds(l, "AY1 A 4.0"));
    EXPECT_TRUE(holds(l, "APK B -2 A"));

    // a note of 200 characters: the line stops at 90 characters, its closing quote kept
    surfaces[2].note_text = static_cast<char*>(mem_alloc_array(201, 1));
    std::memset(surfaces[2].note_text, 'n', 200);
    surfaces[2].note_text[200] = '\0';
    l = lines_of(2);
    const std::string note = "NOT \"" + std::string(84, 'n') + "\"";
    EXPECT_TRUE(holds(l, note));
    // an escaped character that does not fit whole is left out with its backslash
    surfaces[2].note_text[83] = '"';
    l = lines_of(2);
    EXPECT_TRUE(holds(l, "NOT \"" + std::string(83, 'n') + "\""));
}

TEST_F(WriterLines, SurfaceTolerancesByModeAndValue)
{
    surfaces[1].tolerances = fresh<tolerance_record>();
    tolerance_record& t = *surfaces[1].tolerances;
    t.values[tol_field::rdt] = 0.001;  // written by its value, mode 0 plain
    t.values[tol_field::spt] = 0.001;  // mode 0: not written
    t.values[tol_field::tht] = 0.05;
    t.modes[4] = 2;  // tht "HLD"
    t.values[tol_field::cdx] = 0.01, t.values[tol_field::cdy] = 0.02;
    t.modes[13] = t.modes[14] = 1;
    auto l = lines_of(1);
    EXPECT_TRUE(holds(l, "RDT  0.001"));
    EXPECT_FALSE(holds(l, "SPT  0.001"));
    EXPECT_TRUE(holds(l, "THT HLD  0.05"));
    const auto y = std::find(l.begin(), l.end(), "CDY  0.02");
    const auto x = std::find(l.begin(), l.end(), "CDX  0.01");
    ASSERT_NE(y, l.end());
    ASSERT_NE(x, l.end());
    EXPECT_LT(y, x) << "the y decentre comes first";
    t.modes[2] = 2;
    EXPECT_TRUE(holds(lines_of(1), "RDT HLD  0.001"));
}

TEST_F(WriterLines, UserTolerancesAndToleranceConditions)
{
    user_tolerance_record u[2]{};
    u[0].ugt_type = 1, u[0].ugt_fsn = 2, u[0].ugt_lsn = 5, u[0].ugt_dcx = 0.1;
    u[1].ugt_type = 3, u[1].mode = 2, u[1].ugt_fsn = 1, u[1].ugt_lsn = 3, u[1].ugt_tla = 0.5;
    u[1].ugt_tosn = 2, u[1].ugt_toy = 1, u[1].ugt_tox = 2, u[1].ugt_toz = 3;
    user_tolerance_table = u;
    numugt = 2;
    lens.tol_default_block = fresh<tol_default_block_record>();
    tol_default_block_record& b = *lens.tol_default_block;
    // every row at its default in inch units (the radius row scales by 0.04), thresholds 0.01
    lens.uni = 25.4;
    b.toth = 0.01;
    const double s = 0.04;
    const double rd[5] = {0.02 * s, s, 0.02 * s, 0.05 * s, 0.2 * s};
    std::copy(rd, rd + 5, b.rows[tol_default_row::rd].limits);
    b.rows[tol_default_row::sd].distribution = 0;  // uniform: written (Gaussian is quiet)
    for (int r :
         {tol_default_row::sd, tol_default_row::st, tol_default_row::cd, tol_default_row::ct})
        if (r != tol_default_row::sd) b.rows[r].distribution = 1;
    const std::vector<std::string> l = tail_lines();
    user_tolerance_table = nullptr;
    numugt = 0;
    EXPECT_TRUE(holds(l, "UDC 2 5 0.0 0.1")) << "the y decentre first";
    EXPECT_TRUE(holds(l, "UTL HLD 1 3 0.5 0.0 2 1.0 2.0 3.0"));
    EXPECT_FALSE(holds(l, "TLRD 0.0008 0.04 0.0008 0.002 0.008"));
    EXPECT_TRUE(holds(l, "TDSD  UNF"));
    EXPECT_FALSE(holds(l, "TDST  GAU"));
    EXPECT_FALSE(holds(l, "TOTH  0.01"));
    // a row off its defaults writes its five limits
    b.rows[tol_default_row::sp].limits[0] = 2;
    EXPECT_TRUE(holds(tail_lines(), "TLSP 2.0 0.0 0.0 0.0 0.0"));
}

TEST_F(WriterLines, ConditionBlocksWriteOnlyWhatDiffersFromTheDefaults)
{
    ASSERT_NE(lens.drawing_conditions, nullptr);
    drawing_conditions_record& d = *lens.drawing_conditions;
    auto l = tail_lines();
    for (const std::string& line : l)
        EXPECT_NE(line.substr(0, 2), "DL")
            << line << ": the new lens's drawing conditions are defaults";
    d.dlhr = 0;
    ASSERT_GE(d.fans_allocated, 3);
    d.fans[1].dlnr = 3;  // fan 1 defaults to no rays
    d.fans[0].dlnr = 3;  // fan 0 defaults to three
    l = tail_lines();
    EXPECT_TRUE(holds(l, "DLHR Off"));
    EXPECT_TRUE(holds(l, "DLNR  1 3"));
    EXPECT_FALSE(holds(l, "DLNR  0 3"));
    // fans at and above dlnf are not written
    d.dlnf = 1;
    l = tail_lines();
    EXPECT_TRUE(holds(l, "DLNF 1"));
    EXPECT_FALSE(holds(l, "DLNR  1 3"));
}

TEST_F(WriterLines, ConfigurationItemsAndElementDrawingDefaults)
{
    ASSERT_NE(config_items, nullptr);
    config_items[0] = config_item{796, 2, 2, 0, config_value_kind::real, {}};
    config_items[0].value.d = 50.0;
    config_items[1] = config_items[0];
    config_items[1].item_code = -796;  // a marked item keeps the keyword of its magnitude
    config_items[1].configuration = 3;
    config_items[2] = config_items[0];
    config_items[2].item_code = 39999;  // no command of that number: no line
    lens.config_item_count = 3;
    lens.maxcfg = 3;
    element_drawing_defaults.in_use = 1;
    std::snprintf(element_drawing_defaults.t1, sizeof element_drawing_defaults.t1, "%s", "a\"b");
    const std::string text = written();
    lens.config_item_count = 0;
    element_drawing_defaults = element_drawing_defaults_block{};
    EXPECT_NE(text.find("\r\nEND  4\r\nCFG NEW\r\nRD 2 2 50.0\r\nRD 2 3 50.0\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\r\nELMDF3 \"a\\\"b\" \"\"\r\n"), std::string::npos) << text;
}

TEST_F(WriterLines, WavelengthsThatDoNotFitOneLineFollowOneByOne)
{
    lens.numw = 25;
    for (int k = 0; k < 25; k++) wavelengths[k] = wavelength_row{0.4 + 0.0123456 * k, 1.0};
    const std::string text = written();
    const size_t at = text.find("\r\nWV ") + 2;
    const std::string line = text.substr(at, text.find("\r\n", at) - at);
    EXPECT_LT(line.size(), 90u);
    // each value is " 0.4123456" or so: as many as fit, then the rest numbered on
    const int fitted = static_cast<int>(std::count(line.begin(), line.end(), ' '));
    EXPECT_GT(fitted, 5);
    EXPECT_LT(fitted, 25);
    const std::string next = "\r\nWV" + std::to_string(fitted + 1) + " " +
                             lens_file_number(wavelengths[fitted].wavelength) + "\r\n";
    EXPECT_NE(text.find(next), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nWV25 " + lens_file_number(wavelengths[24].wavelength)),
              std::string::npos);
}

}  // namespace

// What a picture of the lens is drawn from: the variables and the tolerances are not, the
// surfaces and the drawing conditions are. A window drawn before a variable or a tolerance
// was set still shows the lens in memory.
TEST_F(WriterLines, ThePictureHashLeavesOutTheVariablesAndTolerances)
{
    lens_checksums_compute();
    const std::uint64_t picture = lens_picture_text_hash;
    const std::uint16_t len = lens_file_checksums.len;
    variable_record v[1]{};
    v[0].item_code = 1, v[0].surface = 1, v[0].configuration = 0;
    std::memcpy(v[0].name, "CV", 2);
    variable_record* const kept_table = variable_table;
    const int kept_capacity = variable_capacity, kept_last = variable_last;
    variable_table = v, variable_capacity = 1, variable_last = 0;
    surfaces[1].tolerances = fresh<tolerance_record>();
    surfaces[1].tolerances->values[tol_field::rdt] = 0.001;
    user_tolerance_record u[1]{};
    u[0].ugt_type = 2, u[0].ugt_fsn = 1, u[0].ugt_lsn = 2, u[0].ugt_dcz = 0.01;
    user_tolerance_table = u;
    numugt = 1;
    const std::string text = written();
    lens_checksums_compute();
    const std::uint64_t with_both = lens_picture_text_hash;
    const std::uint16_t len_with_both = lens_file_checksums.len;
    variable_table = kept_table, variable_capacity = kept_capacity, variable_last = kept_last;
    user_tolerance_table = nullptr;
    numugt = 0;
    // the lines are in the lens section, so its checksum moves; the picture hash does not
    EXPECT_NE(text.find("\r\nV 1 1 0 CV"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nRDT  0.001\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nUSH 1 2 0.01\r\n"), std::string::npos) << text;
    EXPECT_NE(len_with_both, len);
    EXPECT_EQ(with_both, picture);
    // a radius and a drawing condition are what pictures are drawn from
    surfaces[1].cv *= 1.01;
    lens_checksums_compute();
    EXPECT_NE(lens_picture_text_hash, picture);
    surfaces[1].cv /= 1.01;
    lens_checksums_compute();
    EXPECT_EQ(lens_picture_text_hash, picture);
    ASSERT_NE(lens.drawing_conditions, nullptr);
    lens.drawing_conditions->dlid = 3;
    lens_checksums_compute();
    EXPECT_NE(lens_picture_text_hash, picture);
}
