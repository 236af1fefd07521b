// The regeneration text of a confirmed command form: a "trr;" prefix becomes the reference-ray
// command with every value in full (not cut to six decimals), the graphics scale follows when
// one is set, and the commands whose arguments draw nothing worth regenerating give none.
#include <gtest/gtest.h>

#include <string>

#include "app/command_form_sheet.h"
#include "app/prefs_access.h"
#include "app/prefs_store.h"
#include "lens/global_table.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/text_output.h"
#include "defs/analysis_windows.h"
#include "defs/pupil_integration.h"

namespace {

class FormRegeneration : public ::testing::Test {
protected:
    int fds = 3, fpt = 2;
    double fby = 0.123456789, fbx = -1e-7, fbz = 0.0, fyrf = 1.0 / 3.0, fxrf = 2.5;
    void* saved[7] = {};
    const int numbers[7] = {gv_trr_fds, gv_trr_fpt,  gv_trr_fby, gv_trr_fbx,
                            gv_trr_fbz, gv_trr_fyrf, gv_trr_fxrf};
    value_record first;
    value_record* args[4] = {&first, &first, &first, &first};
    void SetUp() override
    {
        ASSERT_EQ(prefs_layout(), 0);
        void* mine[7] = {&fds, &fpt, &fby, &fbx, &fbz, &fyrf, &fxrf};
        for (int k = 0; k < 7; ++k) {
            saved[k] = globaldata_table[numbers[k]].address;
            globaldata_table[numbers[k]].address = mine[k];
        }
        first.kind = 1;
        dispatcher.arg_list = args;
        dispatcher.arg_count = 4;
    }
    void TearDown() override
    {
        for (int k = 0; k < 7; ++k) globaldata_table[numbers[k]].address = saved[k];
        dispatcher.arg_list = nullptr;
        dispatcher.arg_count = 0;
        pref_store_double_for_test(0.0);
    }
    static void pref_store_double_for_test(double v) { pref_set_double(0, v); }
    static std::string full(double v) { return format_real(v, 2, 0); }
};

TEST_F(FormRegeneration, ReferenceRayPrefixCarriesTheValuesInFull)
{
    pref_store_double_for_test(0.0);
    const char* text = command_form_regeneration(cmd::plot_spread_function, "trr;spot 1;");
    ASSERT_NE(text, nullptr);
    const std::string expected = "ref_ray_trace 3 " + full(fby) + " " + full(fbx) + " " +
                                 full(fbz) + " " + full(fyrf) + " " + full(fxrf) + " 2;spot 1;";
    EXPECT_EQ(text, expected);
    EXPECT_EQ(std::string(text).find("0.333333 "), std::string::npos);  // not six decimals
    // with a graphics scale the scale setting follows
    pref_store_double_for_test(2.0);
    text = command_form_regeneration(cmd::plot_spread_function, "trr;spot 1;");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text, expected + "stp gsca " + full(2.0) + ";");
    // a text without the prefix stays as it is
    EXPECT_STREQ(command_form_regeneration(cmd::plot_spread_function, "draw;"), "draw;");
    EXPECT_EQ(command_form_regeneration(cmd::plot_spread_function, nullptr), nullptr);
}

TEST_F(FormRegeneration, SomeArgumentsGiveNoRegeneration)
{
    struct row {
        int command, first, dropped;
    };
    // (every argument here is `first`: for the extended image, argument 3 is the output)
    const row rows[] = {{cmd::spot_diagram_window, 0, 1},     {cmd::spot_diagram_window, 1, 0},
                        {cmd::spread_function_window, 3, 1},  {cmd::spread_function_window, 2, 0},
                        {cmd::geometric_lsf_window, 0, 1},    {cmd::geometric_lsf_window, 1, 0},
                        {cmd::geometric_energy_window, 1, 1}, {cmd::geometric_energy_window, 2, 0},
                        {cmd::extended_image, 0, 1},          {cmd::extended_image, 1, 0}};
    for (const row& r : rows) {
        first.int_value = r.first;
        const char* text = command_form_regeneration(r.command, "x;");
        EXPECT_EQ(text == nullptr, r.dropped != 0) << r.command << " " << r.first;
    }
}

}  // namespace
