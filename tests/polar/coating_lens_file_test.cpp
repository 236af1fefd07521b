// A lens with polarization parameters and a surface coated from the library is written to a
// lens file and read back: the same file again, the parameters and the loaded coating.
#include "tests/polar/library_fixture.h"

#include "editing/beside_surfaces_entry.h"
#include "editing/lens_begin_end.h"
#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "lensfile/file_commands.h"
#include "lensfile/lens_reader.h"
#include "polar/trace/coating_record.h"
#include "polar/trace/polarization_params.h"
#include "tests/support/test_dir.h"
#include "defs/lens_entry_3.h"

namespace {

// Adds to the library fixture what a round trip through a lens file needs: the lens editing and
// file commands are installed once for the suite, and entry state is reset before each test.
class CoatingLensFileTest : public LibraryTest {
protected:
    static void SetUpTestSuite()
    {
        // This static function hides the base one, so googletest would not run the base setup
        // unless it is called here.
        LibraryTest::SetUpTestSuite();
        lens_editing_commands_install();
        file_commands_install();
        // The polarization parameters are lens data, as the program declares them.
        lens_file_allow_handler_slot(slot::polarization_conditions_cmd);
    }
    void SetUp() override
    {
        LibraryTest::SetUp();
        // The flag and the call contexts are not members of the fixture, so they can outlast a
        // test; each test starts with the flag clear and the depth at 0.
        flag_clear(flag::lens_entry);
        while (call_context_depth() > 0) pop_call_context();
    }
};

}  // namespace

TEST_F(CoatingLensFileTest, PolarizationKeysAndACoatedSurfaceReadBackEqual)
{
    // Degree 0.6, axis ratio 0.5 and orientation 30 differ from the record's defaults of 1, 0 and
    // 0, so a key lost on the way shows.
    ASSERT_EQ(run({"wv 0.58756", "ebr 5", "nxt", "th 10", "gla X 1.5", "mco zed", "nxt", "th 10",
                   "nxt", "pzdp 0.6", "pzer 0.5", "pzea 30", "pzrt 1"}),
              0)
        << message_buffer_text();
    update();
    ASSERT_NE(surfaces[1].coating, nullptr);
    const std::string p = (root / "coated.len").string();
    ASSERT_EQ(write_lens_file_named(p.c_str(), nullptr), 0) << message_buffer_text();
    const std::string first = slurp(p);
    EXPECT_NE(first.find("MCO"), std::string::npos) << first;
    EXPECT_NE(first.find("PZDP 0.6"), std::string::npos) << first;
    // Emptying the lens first proves that the coating and parameters checked below come from the
    // file.
    lens_new();
    ASSERT_EQ(surfaces[1].coating, nullptr);
    ASSERT_EQ(read_lens_file_named(p.c_str(), nullptr), 0) << message_buffer_text();
    update();
    ASSERT_NE(surfaces[1].coating, nullptr);
    EXPECT_EQ(surfaces[1].coating->layer_count(), 1);
    EXPECT_NEAR(surfaces[1].coating->layers[0].n_at_wavelength[0], 1.38, 1e-15);
    ASSERT_NE(lens.polarization_params, nullptr) << all_lines();
    EXPECT_EQ(lens.polarization_params->pzdp, 0.6);
    EXPECT_EQ(lens.polarization_params->pzer, 0.5);
    EXPECT_EQ(lens.polarization_params->pzrt, 1);
    // This overwrites the same path; the earlier text survives in first, and comparing whole texts
    // also covers pzea, which has no check of its own.
    ASSERT_EQ(write_lens_file_named(p.c_str(), nullptr), 0) << message_buffer_text();
    EXPECT_EQ(slurp(p), first);
}
