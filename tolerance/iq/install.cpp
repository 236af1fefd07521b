/*
 * Binds five image-quality tolerancing handlers to the dispatch slots of the same names, then
 * enters engine 2's release function in the service table.
 */
#include "tolerance/iq/install.h"

#include "lens/tolerance_services.h"
#include "runtime/dispatch.h"
#include "runtime/service_tables.h"
#include "tolerance/iq/iq_engine1.h"
#include "tolerance/iq/iq_engine2.h"
#include "defs/iq_tolerancing.h"

void tolerance_iq_install()
{
    command_table_install(slot::tol_iq_engine1, tol_iq_engine1);
    command_table_install(slot::tol_iq_engine1_var, tol_iq_engine1_var);
    command_table_install(slot::tol_iq_engine1_cmd, tol_iq_engine1_cmd);
    command_table_install(slot::tol_iq_engine2, tol_iq_engine2);
    command_table_install(slot::tol_iq_engine2_cmd, tol_iq_engine2_cmd);
    // Only image_quality_free is named, so the initializer leaves its other members at their
    // defaults.
    fill_given(tolerance_service, {.image_quality_free = tol_iq2_release});
}
