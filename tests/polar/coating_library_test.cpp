// The coating library files and the loaded coating table: finding, writing and rewriting
// entries byte for byte, the growth of the table, the interpolation of the layer data, the
// lens items of the layers and the reload from the lens update.
//
// Independent: the interpolated indices are the quadratics through three of the points
// (numpy.polyfit in tests/polar/polar_reference.py); the file texts are written out by hand
// from the two formats.
#include "tests/polar/polar_fixture.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "editing/lens_entry.h"
#include "lens/coating_services.h"
#include "optim/lens_items.h"
#include "optim/variable_record.h"
#include "platform/atomic_save.h"
#include "polar/library/coating_files.h"
#include "runtime/result_codes.h"
#include "polar/library/coating_table.h"
#include "polar/install.h"
#include "polar/trace/thin_film.h"
#include "numeric/memory.h"
#include "runtime/table_files.h"
#include "messages/lens_entry.h"
#include "messages/polarization.h"
#include "tests/support/test_dir.h"

namespace {

namespace fs = std::filesystem;

void spit(const fs::path& p, const std::string& text)
{
    std::ofstream out(p, std::ios::binary);
    out << text;
}

const char* const materials_text =
    "6.2 Thin film material data\n"
    "TESTMAT    4\n"
    "0.4 1.400 0\n"
    "0.5 1.390 0\n"
    "0.6 1.385 0\n"
    "0.7 1.382 0\n"
    "\n"
    "mgf2       1\n"
    "0.55 1.38 0.0\n";

const char* const coatings_text =
    "6.2 Multilayer coatings\n"
    "MUL AR1                             \n"
    "MRW 0.55\n"
    "MTH QWT\n"
    "MLO ITS\n"
    "MNL 1\n"
    "LTH 1.0\n"
    "LIN 1.38 0.0\n"
    "\n"
    "MUL MGF2                            \n"
    "MRW 0.55\n"
    "MTH QWT\n"
    "MLO ITS\n"
    "MNL 1\n"
    "LTH 1.0\n"
    "LIN 1.38 0.0\n"
    "\n"
    "MUL TWO                             \n"
    "MRW 0.5\n"
    "mth mu\n"
    "MLO STI\n"
    "MNL 2\n"
    "LTH 0.1\n"
    "LMT TESTMAT\n"
    "LTH 0.2\n"
    "LMT NOSUCH\n";

// A private root whose bin/glc holds the two library files of the tests.
class CoatingLibraryTest : public PolarTest {
protected:
    void SetUp() override
    {
        PolarTest::SetUp();
        kept_root = root_directory;
        kept_data = data_directory;
        root = fs::temp_directory_path() / ("vk_coating_" + std::to_string(::getpid()));
        fs::create_directories(root / "bin" / "glc");
        root_directory = root.string();
        data_directory = (root / "data").string();
        spit(glc() / film_material_file_name, materials_text);
        spit(glc() / coating_file_name, coatings_text);
        polar_install();
        library_save_finish = kept_finish;
        // the files are new, as after a save: a coating file that an earlier test removed is
        // not remembered as missing
        coating_library_changed();
    }
    void TearDown() override
    {
        root_directory = kept_root;
        data_directory = kept_data;
        library_save_finish = kept_finish;
        fs::remove_all(root);
        coating_table_clear();
        PolarTest::TearDown();
    }
    // Gives surface s the coating name as a lens file would, unchecked.
    static void name_coating(int s, const std::string& name)
    {
        mem_free(surfaces[s].coating_name);
        surfaces[s].coating_name = static_cast<char*>(mem_alloc_array(name.size() + 1, 1));
        std::memcpy(surfaces[s].coating_name, name.c_str(), name.size() + 1);
    }
    fs::path glc() const { return root / "bin" / "glc"; }
    std::string kept_root, kept_data;
    fs::path root;
    // The files in bin/glc besides the two libraries (left-over new copies).
    int stray_files() const
    {
        int n = 0;
        for (const auto& e : fs::directory_iterator(glc())) {
            const std::string f = e.path().filename().string();
            n += f != film_material_file_name && f != coating_file_name;
        }
        return n;
    }
    int (*kept_finish)(plat_save_file&) = library_save_finish;
};

}  // namespace

TEST_F(CoatingLibraryTest, FindsEntriesWhateverTheCase)
{
    EXPECT_EQ(coating_exists("mgf2"), 1);
    EXPECT_EQ(coating_exists("two"), 1);
    EXPECT_EQ(coating_exists("MISSING"), 0);
    std::FILE* f = std::fopen((glc() / film_material_file_name).c_str(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(find_film_material("MGF2      ", f), 1);
    EXPECT_EQ(find_film_material("TESTMAT   ", f), 4);
    EXPECT_EQ(find_film_material("0.5       ", f), 0);  // a data line is never a header
    std::fclose(f);
}

TEST_F(CoatingLibraryTest, InterpolationOfTheLayerData)
{
    const std::vector<double> x = {0.4, 0.5, 0.6, 0.7}, y = {1.400, 1.390, 1.385, 1.382};
    struct row {
        double w, n;
    };
    const row rows[] = {{0.55, 1.38725}, {0.45, 1.394375}, {0.65, 1.38325},
                        {0.3, 1.400},    {0.8, 1.382},     {0.5, 1.390}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.w);
        double v = 0;
        ASSERT_TRUE(interpolate_layer_data(x, y, r.w, &v));
        EXPECT_NEAR(v, r.n, 1e-12);
    }
    double v = 0;
    ASSERT_TRUE(interpolate_layer_data({0.4, 0.6}, {1.4, 1.3}, 0.45, &v));
    EXPECT_NEAR(v, 1.375, 1e-15);
}

TEST_F(CoatingLibraryTest, SurfacesShareEntriesAndMissingCoatingsAreReported)
{
    glass_block();
    name_coating(1, "mgf2");
    name_coating(2, "MGF2");
    name_coating(0, "missing");
    lens.coatings_changed = 1;
    entry_errors().clear();
    ASSERT_EQ(lens_update(nullptr), 0) << message_buffer_text();
    EXPECT_EQ(lens.coatings_changed, 0);
    ASSERT_NE(surfaces[1].coating, nullptr);
    EXPECT_EQ(surfaces[1].coating, surfaces[2].coating);
    EXPECT_EQ(surfaces[0].coating, nullptr);
    EXPECT_EQ(lens_coatings.count, 1);
    ASSERT_EQ(entry_errors().size(), 1u);
    EXPECT_NE(entry_errors()[0].find("MISSING"), std::string::npos);
    // Two surfaces naming a missing coating: once per surface.
    name_coating(1, "gone");
    name_coating(2, "gone");
    lens.coatings_changed = 1;
    entry_errors().clear();
    lens_update(nullptr);
    EXPECT_EQ(entry_errors().size(), 3u);
}

TEST_F(CoatingLibraryTest, MaterialLayersAndAChangeOfWavelengths)
{
    glass_block();
    name_coating(1, "TWO");
    lens.coatings_changed = 1;
    ASSERT_EQ(lens_update(nullptr), 0);
    const coating_record* c = surfaces[1].coating;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->thickness_convention, thickness_convention::micrometres);
    EXPECT_EQ(c->layer_order, layer_order::substrate_to_incidence);
    ASSERT_EQ(c->layer_count(), 2);
    EXPECT_NEAR(c->layers[0].reference_index, 1.390, 1e-12);  // MRW 0.5
    // 0.58756 from the points 0.5, 0.6, 0.7 (numpy.polyfit).
    EXPECT_NEAR(c->layers[0].n_at_wavelength[0], 1.38551307536, 1e-10);
    EXPECT_EQ(c->layers[1].thickness, 0.0);  // unknown material: no optical effect
    EXPECT_EQ(c->layers[1].n_at_wavelength[0], 1.0);
    // A new wavelength recomputes only the tables: the entry stays where it is.
    ASSERT_EQ(run1("wv 0.45"), 0) << message_buffer_text();
    ASSERT_EQ(lens_update(nullptr), 0);
    EXPECT_EQ(surfaces[1].coating, c);
    EXPECT_NEAR(c->layers[0].n_at_wavelength[0], 1.394375, 1e-12);
}

TEST_F(CoatingLibraryTest, LensItemsOfALayerAndItsSave)
{
    glass_block();
    name_coating(1, "MGF2");
    lens.coatings_changed = 1;
    ASSERT_EQ(lens_update(nullptr), 0);
    ASSERT_NE(surfaces[1].coating, nullptr);
    EXPECT_EQ(lens_item_check_index(98, 1, 1), 0);
    EXPECT_EQ(lens_item_check_index(98, 2, 1), 1);
    EXPECT_NEAR(lens_item_get(98, 1, 1), 1.38, 1e-15);
    variable_record v{};
    v.item_code = 98;
    v.sub_index = 1;
    v.surface = 1;
    ASSERT_EQ(lens_item_set(&v, std::sqrt(1.52)), 1);
    EXPECT_EQ(surfaces[1].coating->modified, 1);
    // The matched layer: no reflection at normal incidence.
    film_surface f;
    f.coating = surfaces[1].coating;
    f.wavelength = 0.55;
    EXPECT_LT(std::norm(multilayer_coefficients(0, 0, 1.0, 1.52, f, true, false)), 1e-15);
    // Saved in place: the neighbours byte for byte, the layer as "%20.13f" trimmed.
    const std::string before = file_text(glc() / coating_file_name);
    entry_errors().clear();
    ASSERT_EQ(run1("save_surface_coating 1"), 0) << message_buffer_text();
    const std::string after = file_text(glc() / coating_file_name);
    std::string expected = before;
    const std::string old_layer =
        "MUL MGF2                            \nMRW 0.55\nMTH QWT\nMLO "
        "ITS\nMNL 1\nLTH 1.0\nLIN 1.38 0.0\n";
    const size_t at = expected.find(old_layer);
    ASSERT_NE(at, std::string::npos);
    expected.replace(at, old_layer.size(),
                     "MUL MGF2                            \nMRW 0.55\nMTH QWT\nMLO ITS\nMNL "
                     "1\nLTH 1.0\nLIN 1.2328828005938 0.0\n");
    EXPECT_EQ(after.substr(after.find('\n')), expected.substr(expected.find('\n')));
    EXPECT_EQ(stray_files(), 0);
    // Reloaded from the rewritten file, unmodified.
    ASSERT_NE(surfaces[1].coating, nullptr);
    EXPECT_EQ(surfaces[1].coating->modified, 0);
    EXPECT_NEAR(surfaces[1].coating->layers[0].data_n[0], 1.2328828005938, 1e-13);
    // A surface without a loaded coating, and one that the lens does not have.
    EXPECT_NE(run1("save_surface_coating 2"), 0);
    entry_errors().clear();
    EXPECT_NE(run1("save_surface_coating 99"), 0);
    ASSERT_EQ(entry_errors().size(), 1u);
    EXPECT_NE(entry_errors()[0].find("Surface 99 has no loaded coating"), std::string::npos);
}

TEST_F(CoatingLibraryTest, AddedEntriesFollowAnEmptyLineAndDeletionsKeepTheRest)
{
    coating_record c;
    std::snprintf(c.name, sizeof c.name, "%-32s", "NEW");
    c.reference_wavelength = 0.58756;
    coating_layer l;
    l.kind = coating_layer_kind::fixed_index;
    l.thickness = 2;
    l.data_n = {1.0e-06};
    l.data_k = {0};
    c.layers = {l};
    const std::string before = file_text(glc() / coating_file_name);
    ASSERT_EQ(save_coating(1, &c, nullptr), 0);
    const std::string after = file_text(glc() / coating_file_name);
    EXPECT_EQ(after.substr(after.find('\n')),
              before.substr(before.find('\n')) +
                  "\nMUL NEW                             \nMRW 0.58756\nMTH QWT\nMLO ITS\nMNL "
                  "1\nLTH 2.0\nLIN 1.0e-06 0.0\n");
    // Deleting it gives the old body back; deleting it again finds nothing.
    ASSERT_EQ(save_coating(2, nullptr, "new"), 0);
    const std::string deleted = file_text(glc() / coating_file_name);
    EXPECT_EQ(deleted.substr(deleted.find('\n')), before.substr(before.find('\n')) + "\n");
    EXPECT_EQ(save_coating(2, nullptr, "new"), msg_coating_not_found);
    // Film materials: rows cleaned and sorted, replaced in place.
    std::vector<film_row> rows = {{0.6, 1.5, 0}, {0, 1.4, 0}, {0.4, 1.6, 0.001}};
    ASSERT_EQ(save_film_material(1, "mgf2", rows), 0);
    const std::string m = file_text(glc() / film_material_file_name);
    EXPECT_NE(m.find("\nMGF2       2\n0.4 1.6 0.001\n0.6 1.5 0.0\n"), std::string::npos);
    EXPECT_NE(m.find("TESTMAT    4\n0.4 1.400 0\n"), std::string::npos);
    std::vector<film_row> none = {{0, 0, 0}};
    EXPECT_EQ(save_film_material(1, "EMPTY", none), msg_material_invalid);
}

TEST_F(CoatingLibraryTest, AFailedSaveLeavesTheLibraryAsItWas)
{
    const std::string before = file_text(glc() / coating_file_name);
    // The save fails at its end, after the whole new copy was written.
    library_save_finish = [](plat_save_file& save) {
        plat_save_abandon(save);
        return static_cast<int>(plat_save_error::incomplete);
    };
    coating_record c;
    std::snprintf(c.name, sizeof c.name, "%-32s", "AR1");
    // the message names the library file
    EXPECT_EQ(save_coating(1, &c, nullptr), result_message_in_buffer);
    EXPECT_NE(
        message_buffer_text().find("The coating library " + (glc() / coating_file_name).string() +
                                   " cannot be rewritten"),
        std::string::npos)
        << message_buffer_text();
    EXPECT_EQ(file_text(glc() / coating_file_name), before);
    EXPECT_EQ(stray_files(), 0);
    const std::string materials_before = file_text(glc() / film_material_file_name);
    std::vector<film_row> rows = {{0.5, 1.5, 0}};
    EXPECT_EQ(save_film_material(1, "X", rows), result_message_in_buffer);
    EXPECT_NE(message_buffer_text().find((glc() / film_material_file_name).string()),
              std::string::npos)
        << message_buffer_text();
    EXPECT_EQ(file_text(glc() / film_material_file_name), materials_before);
    EXPECT_EQ(stray_files(), 0);
    library_save_finish = kept_finish;
    // The program's tree cannot take the library (its folder is a plain file): the save makes
    // the user's own copy in the data folder, which is read from then on.
    fs::remove_all(glc());
    spit(glc(), "not a folder");
    ASSERT_EQ(save_coating(1, &c, nullptr), 0) << message_buffer_text();
    const fs::path own = root / "data" / "bin" / "glc" / coating_file_name;
    EXPECT_EQ(coating_library_path(coating_file_name), own.string());
    EXPECT_NE(file_text(own).find("\nMUL AR1 "), std::string::npos) << file_text(own);
    EXPECT_EQ(coating_exists("AR1"), 1);
    // Neither can: the file is named with the system's reason.
    fs::remove_all(root / "data");
    spit(root / "data", "not a folder either");
    EXPECT_EQ(save_coating(1, &c, nullptr), result_message_in_buffer);
    EXPECT_NE(
        message_buffer_text().find((root / "data" / "bin" / "glc" / coating_file_name).string() +
                                   " cannot be rewritten: its new copy cannot be created "
                                   "or renamed (Not a directory)."),
        std::string::npos)
        << message_buffer_text();
    fs::remove(root / "data");
    fs::remove(glc());
    fs::create_directories(glc());
}

TEST_F(CoatingLibraryTest, LongLinesAndUnbelievableCounts)
{
    const std::string long_name(300, 'Q');
    spit(glc() / coating_file_name, std::string("6.2 Multilayer coatings\n") + "MUL A" + long_name +
                                        "\n" + "MRW 0.5\nMTH QWT\nMLO ITS\n" +
                                        "MNL 2000000000\nLTH 1\nLIN 1.5 0\n\n" +
                                        "MUL AFTER\nMRW 0.5\nMTH QWT\nMLO ITS\nMNL 0\n");
    spit(glc() / film_material_file_name,
         "6.2 Thin film material data\nHUGE       2000000000\n0.5 1.4 0\n");
    EXPECT_EQ(coating_exists("AFTER"), 1);  // the rest of the long line is no header
    EXPECT_EQ(coating_exists(("A" + long_name.substr(0, 31)).c_str()), 1);
    glass_block();
    name_coating(1, ("A" + long_name.substr(0, 40)).c_str());
    lens.coatings_changed = 1;
    entry_errors().clear();
    EXPECT_EQ(lens_update(nullptr), 0);
    ASSERT_NE(surfaces[1].coating, nullptr);
    EXPECT_EQ(surfaces[1].coating->layer_count(), 0);  // cut short
    EXPECT_EQ(entry_errors().size(), 1u);
    std::FILE* f = std::fopen((glc() / film_material_file_name).c_str(), "r");
    EXPECT_EQ(find_film_material("HUGE", f), 0);
    std::fclose(f);
}

// A quarter wave of a film material from the library on n = 1.52, read through both files and
// traced: at normal incidence a quarter-wave layer of index n1 on ns reflects
// R = ((ns - n1^2) / (ns + n1^2))^2 = 0.0126007902146303 for n1 = 1.38, so the coated face
// passes 1 - R; the bare exit face passes 1 - (0.52 / 2.52)^2 (tests/polar/polar_reference.py).
TEST_F(CoatingLibraryTest, ACoatingReadFromTheLibraryTransmitsAsAQuarterWave)
{
    spit(glc() / film_material_file_name,
         "6.2 Thin film material data\nFLUOR      2\n0.5 1.38 0\n0.6 1.38 0\n");
    spit(glc() / coating_file_name,
         "6.2 Multilayer coatings\nMUL QW\nMRW 0.55\nMTH QWT\n"
         "MLO ITS\nMNL 1\nLTH 1\nLMT fluor\n");
    ASSERT_EQ(run({"wv 0.55", "ebr 5", "nxt", "th 10", "gla X 1.52", "mco qw", "nxt", "th 10",
                   "nxt", "pzrt 1"}),
              0)
        << message_buffer_text();
    ASSERT_EQ(lens_update(nullptr), 0) << message_buffer_text();
    ASSERT_NE(surfaces[1].coating, nullptr);
    ASSERT_EQ(surfaces[1].coating->layer_count(), 1);
    EXPECT_NEAR(surfaces[1].coating->layers[0].n_at_wavelength[0], 1.38, 1e-12);
    entry_lines().clear();
    ASSERT_EQ(run1("trace_ray 0 0 1 0 0 0"), 0) << message_buffer_text();
    const double R = 0.0126007902146303, T2 = 1 - std::pow(0.52 / 2.52, 2);
    EXPECT_NEAR(intensity_after(1), 1 - R, 1e-6);
    EXPECT_NEAR(intensity_after(2), (1 - R) * T2, 1e-6);
}

// A lens update reads the library only for a lens that names a coating; a coating file found
// missing is looked for again once the library's time stamps have changed (looked at no more
// than once a second), or at once after a save.
TEST_F(CoatingLibraryTest, TheUpdatesGoToTheDiskOnlyForANamedCoatingAndAChangedLibrary)
{
    glass_block();
    lens.coatings_changed = 1;
    const int reads = coating_library_reads;
    for (int k = 0; k < 50; ++k) ASSERT_EQ(lens_update(nullptr), 0);
    EXPECT_EQ(coating_library_reads, reads);  // nothing named: nothing read
    EXPECT_EQ(lens.coatings_changed, 1);      // the reload waits
    EXPECT_EQ(surfaces[1].coating, nullptr);

    // named, the file missing: one look, then none while nothing changes
    fs::remove(glc() / coating_file_name);
    name_coating(1, "MGF2");
    for (int k = 0; k < 50; ++k) ASSERT_EQ(lens_update(nullptr), 0);
    EXPECT_EQ(coating_library_reads, reads + 1);
    EXPECT_EQ(lens.coatings_changed, 1);
    EXPECT_EQ(surfaces[1].coating, nullptr);

    // the file comes back: the first look at the stamps after a second finds it
    spit(glc() / coating_file_name, coatings_text);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ASSERT_EQ(lens_update(nullptr), 0);
    EXPECT_EQ(coating_library_reads, reads + 2);
    EXPECT_EQ(lens.coatings_changed, 0);
    ASSERT_NE(surfaces[1].coating, nullptr);
    EXPECT_NEAR(surfaces[1].coating->layers[0].reference_index, 1.38, 1e-15);

    // missing again; a save of the library is read by the next update without waiting
    fs::remove(glc() / coating_file_name);
    lens.coatings_changed = 1;
    ASSERT_EQ(lens_update(nullptr), 0);
    EXPECT_EQ(coating_library_reads, reads + 3);
    spit(glc() / coating_file_name, coatings_text);
    coating_library_changed();
    ASSERT_EQ(lens_update(nullptr), 0);
    EXPECT_EQ(coating_library_reads, reads + 4);
    EXPECT_EQ(lens.coatings_changed, 0);
    EXPECT_NE(surfaces[1].coating, nullptr);
}
