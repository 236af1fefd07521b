// Opening, redrawing and closing the surface data spreadsheet: the command that starts it
// (optionally on a new lens), the refresh after another subsystem changed the lens, the lens
// edit callback that runs after each edit, and the open, cancel-query and close events.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "editing/element_drawing.h"
#include "editing/entry_common.h"
#include "editing/lens_entry.h"
#include "editing/lens_sheet.h"
#include "lens/config_select.h"
#include "lens/editing_services.h"
#include "lens/global_variable_services.h"
#include "lens/lens_data.h"
#include "lens/lens_file_services.h"
#include "lens/surface_texts.h"
#include "lens/update.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/name_index.h"
#include "runtime/preferences.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/lens_entry.h"
#include "messages/lens_sheet.h"

namespace {

// Opens the spreadsheet and then reacts to the events its window sends back. The command prepares
// a new or existing lens and hands surface_spreadsheet_callback to the window service; SHEET_FILL
// then updates the lens, saves a snapshot and draws. A covered sheet notes its configuration in
// srf_sheet so that the next fill can return to it, while a real close goes through the snapshot
// restore and drops the active and built marks. Events other than fill, close request and close
// pass on to surface_sheet_edit_event.
int begin_sheet(sheet_callback callback, int rows, int mode)
{
    return call_or_not_available(lens_sheet_service.begin, "the spreadsheet window", callback, rows,
                                 mode);
}

void quiet_config_select(int n)
{
    const output_switch_scope quiet(0);
    config_select(n, nullptr);
}

}  // namespace

int sheet_end_fill() { return call_or(lens_sheet_service.end_output_block, 0); }

int sheet_lens_update()
{
    if (const int u = lens_update(nullptr); u != 0) {
        return fail(u, lens.update_surface);
    }
    return 0;
}

// Argument 0 is 1 for a new lens, 1 the radius mode, 2 the surface number n and 3 the title; the
// last two are read only for a new lens.
int surface_spreadsheet_cmd()
{
    // The preference works inverted: when it is set the radius mode is 0, otherwise 1.
    if (!arg_given(1)) srf_sheet.radius_mode = preference_flag(sheet_pref::curvature_mode) ? 0 : 1;
    else srf_sheet.radius_mode = arg_integer(1) > 0 ? 1 : 0;
    const bool new_lens = arg_integer(0) == 1;
    if (new_lens) {
        const int n = arg_integer(2);
        // The image surface must name an allocated record; a larger lens is refused whole.
        if (n < 0 || n + 1 > preference_int(PREF_MAX_SURFACES) || n + 1 > max_surfaces()) {
            return fail(msg_lens_surfaces_full, preference_int(PREF_MAX_SURFACES));
        }
        lens_new();
        // With n = 3 the image surface becomes 4. The number is set before globaldata_resize,
        // which is given no size.
        lens.imsnbr = n + 1;
        globaldata_resize();
        // The title keeps 32 characters and its end mark.
        std::snprintf(lens.lens_title, sizeof lens.lens_title, "%s", arg_string(3).c_str());
        globaldata_copy_lens_texts(lens.lens_title, lens.designer_name);
        flag_set(flag::lens_entered);
    } else {
        if (!flag_test(flag::lens_entered)) return msg_there_no_lens_yet_start;
        quiet_config_select(1);
        cursnbr = 0;
    }
    // A new lens, or an image surface below 3, gets 9 rows; otherwise five more than its number,
    // so 10 gives 15.
    const int rows = new_lens || lens.imsnbr < 3 ? 9 : lens.imsnbr + 5;
    if (const int r = begin_sheet(surface_spreadsheet_callback, rows, 1); r != 0) return r;
    call_if(lens_sheet_service.set_cursor, std::fabs(surfaces[0].th) > 9.9e7 ? 613 : 614, 0, 0);
    // the starting cell is on the lens-wide row: a typed line acts on surface 0
    surface_sheet_prompt(0, true);
    return 0;
}

// An odd mode draws the lens window first. If the Lse_callback word is found, its result replaces
// that of the drawing.
int lens_edit_callback(int kind, int mode, int item)
{
    if (lens.imsnbr < 2) return 0;
    if (kind == 1 && srf_sheet.range_first > srf_sheet.range_last) return 0;
    int r = 0;
    if (mode % 2 != 0)
        r = call_or_not_available(lens_sheet_service.draw_lens_window, "the lens drawing window");
    if (symbol_find_word("Lse_callback") >= 8191) {
        char text[64];
        // Three ints of at most 11 characters make 51 characters in all, so 64 is enough.
        std::snprintf(text, sizeof text, "Lse_callback(%d, %d, %d)", kind, mode, item);
        return execute_command_string(text, 1);
    }
    return r;
}

int surface_spreadsheet_refresh(int reopen_catalog)
{
    // A covered sheet also has open at 0; its next SHEET_FILL redraws it.
    if (!srf_sheet.open) return 0;
    if (lens.callback) {
        push_call_context('L');
        lens_edit_callback(1, lens.callback, 3);
    }
    call_if(lens_sheet_service.end_spreadsheet);
    surface_spreadsheet_display();
    sheet_end_fill();
    if (reopen_catalog) return call_or(lens_sheet_service.lens_catalog_window_open, 0);
    return 0;
}

int surface_spreadsheet_callback(sheet_event* event)
{
    switch (event->event_code) {
    case SHEET_FILL: {
        srf_sheet.open = 1;
        srf_sheet.active = 1;
        flag_clear(flag::special_sheet_open);
        output_switch_scope quiet(0);
        flag_set(flag::editor_drives_entry);
        // Only a fresh opening saves a snapshot. After a cover the earlier one stays, so
        // abandoning still refers to the state at the first opening.
        if (!srf_sheet.suspended) {
            lens_update(nullptr);
            call_if(lens_file_service.snapshot_save, sheet_snapshot::surface);
        } else {
            if (srf_sheet.saved_config == lens.cfg) lens_update(nullptr);
            else config_select(srf_sheet.saved_config, nullptr);
            // The count is only ever raised here: a saved 3 lifts 1 to 3, a saved 2 leaves 4
            // alone.
            if (lens.maxcfg < srf_sheet.saved_config_count)
                lens.maxcfg = srf_sheet.saved_config_count;
        }
        // The quiet scope covers the update and configuration change only; it must end before the
        // sheet is displayed.
        quiet.end();
        call_if(lens_sheet_service.set_columns, 4);
        srf_sheet.range_first = srf_sheet.range_last = 0;
        flag_set(flag::editor_drives_entry);
        flag_set(flag::surface_sheet_open);
        clipboard_get_surface_data();
        if (!command_text_buffer.empty() && command_text_buffer[0] != '\0' &&
            command_text_buffer[0] != ' ')
            flag_set(flag::row_clipboard_filled);
        else flag_clear(flag::row_clipboard_filled);
        // SHEET_CLOSE pops this context, for a covered sheet too.
        push_call_context('L');
        // the cell that becomes current names its row on the prompt again
        srf_sheet.prompt_row = -1;
        surface_spreadsheet_display();
        int r = sheet_end_fill();
        if (r == 0 && lens.callback) r = lens_edit_callback(1, lens.callback, 1);
        srf_sheet.built = 1;
        return r;
    }
    case SHEET_CLOSE_REQUEST:
        // Without the snapshot service the answer is 1, as for an unchanged lens.
        return call_or(lens_file_service.snapshot_unchanged, 1, sheet_snapshot::surface);
    case SHEET_CLOSE:
        srf_sheet.open = 0;
        srf_sheet.range_first = srf_sheet.range_last = 0;
        pop_call_context();
        flag_clear(flag::surface_sheet_open);
        srf_sheet.suspended = event->sub_code == SHEET_COVERED ? 1 : 0;
        if (event->sub_code == SHEET_COVERED) {
            // A cover that arrives before the first fill has finished leaves the saved
            // configuration as it was.
            if (srf_sheet.built) {
                srf_sheet.saved_config = lens.cfg;
                srf_sheet.saved_config_count = lens.maxcfg;
            }
            // Returning here leaves the snapshot, editor_drives_entry and active in place for the
            // sheet's return.
            return 0;
        }
        call_if(lens_file_service.snapshot_restore, sheet_snapshot::surface,
                event->sub_code == SHEET_CLOSE_ABANDONED ? 1 : 0);
        flag_clear(flag::editor_drives_entry);
        call_if(lens_sheet_service.graphic_window_close, 33);
        drawing_records_prune(0);
        group_selection_clear();
        show_error(msg_surface_data_spreadsheet_closed);
        srf_sheet.active = 0;
        srf_sheet.built = 0;
        return 0;
    default: return surface_sheet_edit_event(event);
    }
}
