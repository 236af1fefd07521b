// What the assembled program does not provide: the service-table entries that are still
// empty once every subsystem has installed its services. Each piece of work that fills an
// entry removes it from the list below.
#include "app/program_services.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "lens/editing_services.h"
#include "lens/surface_record.h"
#include "optim/field_point_sheet.h"
#include "lens/global_access.h"
#include "lens/global_table.h"
#include "lens/optimisation_services.h"
#include "raytrace/evaluation/aiming.h"
#include "runtime/dispatch.h"
#include "runtime/user_database.h"
#include "runtime/user_database_commands.h"

namespace {

const std::vector<std::string> expected_empty = {
    // empty by design: the drawing layer has no batch of drawing calls to limit
    "graphic_window_service.batch_limit",
    // the annealing program's own: veskapp's engine prints through the text output
    "asa_service.print",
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
        {gv_error_handler, dispatcher.error_handler},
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

}  // namespace
