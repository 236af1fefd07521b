/*
 * Ties lens-entry handlers to the global state around them: one flag decides whether text output
 * is silenced and whether a success runs the lens update straight away. A handler calls
 * entry_changed first and then returns through entry_finish, so that the update finds the change
 * marked. The output switch, the lens-entry flag and the current configuration are borrowed here
 * and put back afterwards.
 */
#include "editing/entry_common.h"

#include <cmath>
#include <cstdio>

#include "lens/config_select.h"
#include "lens/lens_data.h"
#include "lens/update.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/result_codes.h"

extern int cursnbr;

bool from_sheet() { return flag_test(flag::editor_drives_entry) != 0; }

bool from_editor() { return from_sheet() || flag_test(flag::surface_command_running); }

sheet_output_scope::sheet_output_scope()
    : switched_(from_sheet()), saved_(preference_flag(PREF_OUTPUT_SWITCH))
{
    if (switched_) preference_set_flag(PREF_OUTPUT_SWITCH, 0);
}

sheet_output_scope::~sheet_output_scope()
{
    if (switched_) preference_set_flag(PREF_OUTPUT_SWITCH, saved_);
}

int entry_update()
{
    const int r = lens_update(nullptr);
    if (r == 0) return 0;
    // A failure already reported passes through unchanged, so that it is not shown a second time.
    if (result_is_reported(r)) return r;
    return fail(r, lens.update_surface);
}

int entry_finish(int r)
{
    if (r == 0) return from_sheet() ? entry_update() : 0;
    if (result_is_reported(r)) return r;
    return fail(r, cursnbr);
}

void entry_changed(bool media)
{
    lens.lens_changed = 1;
    if (media) lens.media_changed = 1;
}

double entry_inverse(double x) { return std::fabs(x) <= 1e-40 ? 0.0 : 1.0 / x; }

void entry_lens_ready()
{
    if (surfaces && lens.imsnbr == 0) lens_new();
}

void entry_delete_variable(int index)
{
    const int cfg = lens.cfg;
    // the optimiser's table commands are no lens-entry commands: lens entry steps aside
    const bool entry = flag_test(flag::lens_entry) != 0;
    if (entry) flag_clear(flag::lens_entry);
    {
        const output_switch_scope quiet(0);
        char text[48];
        // The command counts variables from 1, so index 0 is sent as "variable_delete 1".
        std::snprintf(text, sizeof text, "variable_delete %d", index + 1);
        execute_command_string(text, 0);
    }
    if (entry) flag_set(flag::lens_entry);
    config_select(cfg, nullptr);
}
