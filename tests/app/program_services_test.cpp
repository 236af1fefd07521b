// What the assembled program does not provide: the service-table entries that are still
// empty once every subsystem has installed its services. Each piece of work that fills an
// entry removes it from the list below.
#include "app/program_services.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "lens/editing_link.h"
#include "lens/surface_record.h"
#include "optim/field_point_sheet.h"
#include "lens/global_access.h"
#include "lens/global_table.h"
#include "lens/optimisation_link.h"
#include "raytrace/evaluation/aiming.h"
#include "runtime/dispatch.h"
#include "runtime/user_database.h"
#include "runtime/user_database_commands.h"

namespace {

const std::vector<std::string> expected_empty = {
    "entry_coatings.coating_exists",
    "lens_sheet_service.refresh_word",
    "opt_sheet_service.refresh_word",
    "analyses.image_eval_params_free",
    "analyses.diffraction_cache_free",
    "coatings.load_lens_coatings",
    "coatings.coating_index_tables",
    "coatings.polarization_params_free",
    "tolerancing.default_block_free",
    "tolerancing.change_buffers_free",
    "tolerancing.change_tables_free",
    "tolerancing.sensitivities_free",
    "tolerancing.image_quality_free",
    "tolerancing.default_block_init",
    "tolerancing.defaults_convert_angles",
    "tolerancing.change_entry_clear",
    "tolerancing.sens_invalidate",
    "listing_hooks.print_coating_definition",
    "listing_hooks.image_eval_defaults",
    "listing_hooks.polarization_defaults",
    "listing_hooks.tol_defaults",
    // empty by design: the drawing layer has no batch of drawing calls to limit
    "graphic_window_service.batch_limit",
    "otf_plot_service.nice_plot_scale",
};

TEST(ProgramServices, EmptyEntriesAreTheKnownGaps)
{
    program_services_install();
    const std::vector<std::string> empty = program_empty_service_entries();
    std::printf("%zu empty service entries:\n", empty.size());
    for (const std::string& e : empty) std::printf("  %s\n", e.c_str());
    EXPECT_EQ(empty, expected_empty);
}

// Every one of the 619 variables has the storage its class gives it, and a variable whose value
// another part of the program keeps reads that part's own storage, not a copy of it.
TEST(ProgramServices, EveryBuiltInVariableReadsWhatTheProgramHolds)
{
    program_services_install();
    globaldata_bind_lens();
    const std::map<int, const void*> owners = {
        {gv_cursnbr, &cursnbr},
        {gv_error_handler, error_handler},
        {gv_varnbr, &varnbr},
        {gv_oprnbr, &oprnbr},
        {gv_oprmax, &oprmax},
        {gv_raynbr, &raynbr},
        {gv_fptnbr, &fptnbr},
        {gv_raymax, &raymax},
        {gv_fptmax, &fptmax},
        {gv_sdsnbr, &sdsnbr},
        {gv_trr_fbx, &trr_fbx},
        {gv_trr_fby, &trr_fby},
        {gv_trr_fbz, &trr_fbz},
        {gv_trr_fxrf, &trr_fxrf},
        {gv_trr_fyrf, &trr_fyrf},
        {gv_trr_fds, &trr_fds},
        {gv_trr_fpt, &trr_fpt},
        {gv_dbcbfct, user_db.callback_function.text},
        {gv_dbtitle, user_db.title.text},
        {gv_dbenv, &user_db.state},
        {gv_command_argument_database, command_argument_database.text},
        {gv_imsnbr, &lens.imsnbr},
        {gv_ebr, &lens.ebr},
        {gv_cfg, &lens.cfg},
        {gv_numw, &lens.numw},
        {gv_fptssopen, &fptssopen},
    };
    int walked = 0;
    for (int n = 0; n < GLOBALDATA_COUNT; ++n, ++walked) {
        SCOPED_TRACE(globaldata_name(n));
        const void* address = globaldata_table[n].address;
        switch (globaldata_storage_of(n)) {
        case globaldata_storage::fixed:
        case globaldata_storage::bound_lens:
            EXPECT_NE(address, nullptr);
            EXPECT_EQ(globaldata_address_hook(n, 0, 0), address);
            break;
        case globaldata_storage::per_call:
            EXPECT_EQ(address, nullptr);  // bound only while a procedure runs
            break;
        case globaldata_storage::computed: EXPECT_EQ(address, nullptr); break;
        }
        if (const auto o = owners.find(n); o != owners.end()) {
            EXPECT_EQ(address, o->second);
        }
    }
    EXPECT_EQ(walked, 619);
    // A set through the variable is what the program works with.
    *static_cast<int32_t*>(globaldata_table[gv_fptnbr].address) = 7;
    *static_cast<double*>(globaldata_table[gv_trr_fby].address) = 0.5;
    EXPECT_EQ(fptnbr, 7);
    EXPECT_EQ(trr_fby, 0.5);
    fptnbr = 1;
    trr_fby = 0.0;
}

// The handler slots that stay empty in the assembled program, each with the reason.
TEST(ProgramServices, EmptyHandlerSlotsAreTheKnownOnes)
{
    program_services_install();
    const char* const why0 = "user-database menu providers, not built yet";
    const char* const why1 =
        "spot-command list providers of argument symbols these definitions do not have";
    const char* const why2 = "coatings, unbuilt";
    const char* const why3 = "no command and no Part uses the slot";
    const char* const why4 = "element drawing spreadsheets, unbuilt";
    const char* const why5 = "diffraction analyses, unbuilt";
    const char* const why6 = "analysis windows and report pages, unbuilt";
    const char* const why7 = "lens and ray drawings and CAD export, unbuilt";
    const char* const why8 = "tolerancing, unbuilt";
    const char* const why9 =
        "import line slots, unused on purpose: the readers run their lines themselves";
    const std::map<int, const char*> expected = {
        {4, why0},   {5, why0},   {6, why0},   {63, why1},  {66, why2},  {68, why3},  {73, why4},
        {75, why1},  {76, why1},  {78, why2},  {82, why3},  {83, why3},  {84, why3},  {85, why3},
        {163, why4}, {164, why4}, {269, why5}, {270, why5}, {271, why5}, {272, why5}, {273, why5},
        {278, why5}, {279, why5}, {280, why5}, {281, why5}, {282, why5}, {283, why5}, {284, why5},
        {285, why5}, {286, why5}, {288, why5}, {289, why6}, {290, why6}, {291, why6}, {292, why6},
        {293, why6}, {294, why6}, {295, why6}, {296, why6}, {297, why6}, {298, why6}, {299, why6},
        {300, why6}, {301, why6}, {302, why6}, {303, why6}, {304, why6}, {305, why6}, {306, why6},
        {307, why6}, {308, why6}, {309, why6}, {310, why6}, {311, why6}, {312, why6}, {313, why6},
        {314, why6}, {315, why6}, {316, why6}, {317, why6}, {318, why6}, {319, why6}, {320, why6},
        {321, why6}, {322, why6}, {323, why6}, {324, why6}, {325, why6}, {326, why6}, {327, why6},
        {328, why6}, {329, why6}, {330, why6}, {331, why6}, {341, why7}, {344, why7}, {345, why7},
        {346, why7}, {347, why2}, {348, why2}, {349, why2}, {350, why2}, {351, why2}, {352, why2},
        {353, why2}, {354, why2}, {355, why2}, {356, why2}, {357, why2}, {358, why2}, {359, why5},
        {360, why5}, {361, why5}, {366, why8}, {367, why8}, {368, why8}, {369, why8}, {370, why8},
        {371, why8}, {372, why8}, {373, why8}, {374, why8}, {375, why8}, {376, why8}, {377, why8},
        {378, why8}, {379, why8}, {380, why8}, {381, why8}, {382, why8}, {383, why8}, {384, why8},
        {385, why8}, {387, why9}, {388, why9}, {389, why9}, {390, why9},
    };
    std::map<int, const char*> empty;
    for (int n = 1; n < COMMAND_TABLE_SIZE; ++n)
        if (!command_table[n]) {
            const auto e = expected.find(n);
            empty[n] = e == expected.end() ? "?" : e->second;
        }
    std::printf("%zu empty handler slots:\n", empty.size());
    for (const auto& [n, why] : empty) std::printf("  %d: %s\n", n, why);
    EXPECT_EQ(empty, expected);
}

}  // namespace
