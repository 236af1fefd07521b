// The wavelength spreadsheet: one row per wavelength with its number, wavelength, weight and
// the current-wavelength choice, the generator button, and the row operations (insert,
// delete, reverse, cut, copy, paste).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "editing/config_items.h"
#include "editing/entry_common.h"
#include "editing/lens_entry.h"
#include "editing/lens_sheet.h"
#include "lens/lens_data.h"
#include "lens/lens_file_services.h"
#include "lens/update.h"
#include "runtime/arguments.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/lists.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/config_editor.h"
#include "messages/lens_entry_2.h"
#include "messages/lens_sheet.h"
#include "output/sheet_cells.h"

// The wavelength sheet's generate button.
namespace wavelength_cell {
// cell_action compares with this number as a literal, so both must change together.
constexpr int generate = 1339;
}  // namespace wavelength_cell

namespace {

}  // namespace

// Holds the copied rows, whether typed indices block changes, and whether the next fill is a
// return from being covered. The callback sets these and the row operations read them.
wavelength_sheet_state wl_sheet;

namespace {

// Set when the sheet is filled and cleared on a final close; it stays set while the sheet is only
// covered.
constexpr int flag_wavelength_sheet = 63;

// Sheet event codes of the row operations.
enum : int {
    event_insert = 1,
    event_delete = 2,
    event_reverse = 12,
    event_cut = 13,
    event_copy = 14,
    event_paste = 15,
};

// Only marks the indices and the lens as out of date. The recalculation comes later, when the
// callback goes through update_and_show.
void changed()
{
    lens.indices_changed = 1;
    lens.lens_changed = 1;
}

// First and last selected rows; an upward selection has a negative count.
void selection(const sheet_event& e, int* first, int* last)
{
    // A negative last row means up to the last wavelength. With 5 wavelengths, rows 3 to 1 become
    // 1 to 3, and row 2 with last row -1 becomes 2 to 4. The clamping below keeps both ends inside
    // the table.
    int a = e.first_row, b = e.last_row < 0 ? lens.numw - 1 : e.last_row;
    if (a > b) std::swap(a, b);
    *first = std::max(a, 0);
    *last = std::min(b, lens.numw - 1);
}

// Rows the event selects: |extent| + 1 (a single cell is one row).
int selected_rows(const sheet_event& e) { return std::abs(e.row_count) + 1; }

void delete_rows(int first, int last)
{
    for (int k = last; k >= first; --k) {
        for (int i = k; i < lens.numw - 1; ++i) wavelengths[i] = wavelengths[i + 1];
        wavelengths[lens.numw - 1] = wavelength_row{0.0, 0.0};
        --lens.numw;
        if (lens.wav == k) lens.wav = 0;
        else if (lens.wav > k) --lens.wav;
    }
}

bool index_media()
{
    // Looks for a surface with its own index table whose first index is neither 1 nor -1. Such
    // indices go with the wavelength rows, so the sheet refuses several changes to the table while
    // one exists. The pointer is tested before rn[0] is read.
    for (int s = 1; s <= lens.imsnbr; ++s)
        if (surfaces[s].gltyp == medium_kind::table_glass && surfaces[s].rn &&
            std::fabs(surfaces[s].rn[0]) != 1.0)
            return true;
    return false;
}

// Digits needed to print n without padding, such as 2 for 12. Larger numbers still print in full,
// because the width is only a minimum.
int narrow(int n) { return n < 10 ? 1 : n < 100 ? 2 : n < 1000 ? 3 : n < 10000 ? 4 : 5; }

// A change that the sheet makes to the table: the update and the redisplay follow.
int update_and_show(int r)
{
    // A failed update replaces the result of the operation, but the table is still shown again so
    // that the screen matches the stored rows.
    if (sheet_lens_update() != 0) r = result_message_in_buffer;
    call_if(lens_sheet_service.end_spreadsheet);
    wavelength_sheet_display();
    call_if(lens_sheet_service.end_output_block);
    return r;
}

// Refused values show an error and return 0; the caller then redisplays the sheet, which puts the
// old value back on screen.
int value_entered(const sheet_event& e)
{
    const int row = e.first_row;
    if (row < 0 || row >= lens.numw) return 0;
    const double v = e.value_kind == VALUE_DOUBLE ? e.value.d : double(e.value.i);
    const int c = lens.cfg;
    if (e.item_code == 627) {
        if (wl_sheet.index_media)
            return show_error(msg_indices_typed_present_wavelengths_remove), 0;
        if (v <= 0.0) return show_error(msg_wavelength_must_above_0_default), 0;
        // In a configuration above 1 the value goes into that configuration's item and the table
        // row is not written directly.
        if (c > 1) store_config_item(config_code::wavelength, 0, c, row, v);
        else wavelengths[row].wavelength = v;
        changed();
        // Only a warning, given after the value is stored: 0.2 is kept and reported, while 0 was
        // refused above.
        if (v < 0.24 || v > 2.4) show_error(msg_wavelength_lies_outside_0_24);
    } else if (e.item_code == 628) {
        // A weight of 0 is accepted; only negative ones are refused.
        if (v < 0.0) return show_error(msg_weight_cannot_negative_left_was), 0;
        if (c > 1) store_config_item(config_code::weight, 0, c, row, v);
        else wavelengths[row].weight = v;
        changed();
    }
    return 0;
}

int insert_row(const sheet_event& e)
{
    if (wl_sheet.index_media) return show_error(msg_indices_typed_present_wavelengths_remove), 0;
    if (lens.numw >= max_wavelengths()) return show_error(msg_wavelength_table_full), 0;
    int first = 0, last = 0;
    selection(e, &first, &last);
    // Sub code 0 inserts before the selection, any other after it.
    const int at = e.sub_code == 0 ? first : last + 1;
    // Shifts from the end so that no row is overwritten before it is moved. With 3 rows and at =
    // 1, row 2 goes to 3 and then row 1 to 2. The check for a full table above guarantees the
    // extra place.
    for (int i = lens.numw; i > at; --i) wavelengths[i] = wavelengths[i - 1];
    const double dw = std::fabs(preference_double(sheet_pref::wavelength_default));
    const double dg = std::fabs(preference_double(sheet_pref::weight_default));
    // A preference of 0 or above 100 gives 0.58756 instead; the sign was already dropped. A weight
    // preference of 0 gives 1.
    wavelengths[at].wavelength = dw > 0.0 && dw <= 100.0 ? dw : 0.58756;
    wavelengths[at].weight = dg > 0.0 ? dg : 1.0;
    ++lens.numw;
    // Keeps the same wavelength current: with lens.wav 2 and an insertion at 1 it becomes 3. A
    // first row put into an empty table leaves it alone.
    if (lens.wav >= at && lens.numw > 1) ++lens.wav;
    changed();
    return 0;
}

int delete_selected(const sheet_event& e)
{
    // |extent| + 1 rows are selected: at least one wavelength must stay
    if (lens.numw - selected_rows(e) < 1)
        return show_error(msg_least_one_wavelength_must_remain), 0;
    int first = 0, last = 0;
    selection(e, &first, &last);
    delete_rows(first, last);
    changed();
    return 0;
}

// The rows are copied to the clip before a cut removes them. A refused cut returns before that, so
// the earlier clip is kept.
int copy_rows(const sheet_event& e, bool cut)
{
    if (cut && lens.numw - selected_rows(e) < 1)
        return show_error(msg_least_one_wavelength_must_remain), 0;
    int first = 0, last = 0;
    selection(e, &first, &last);
    wl_sheet.clip.assign(wavelengths + first, wavelengths + last + 1);
    if (cut) {
        delete_rows(first, last);
        changed();
    }
    flag_set(flag::row_clipboard_filled);
    return 0;
}

// Pastes before the first selected row and keeps the clip, so it can be pasted again. The whole
// clip must fit, or nothing is pasted.
int paste_rows(const sheet_event& e)
{
    const int n = int(wl_sheet.clip.size());
    if (n == 0) return msg_clip_empty;
    if (lens.numw + n > max_wavelengths()) return show_error(msg_wavelength_table_full), 0;
    int first = 0, last = 0;
    selection(e, &first, &last);
    // The highest row moves first because old and new places can overlap. With 3 rows, a clip of 2
    // and first = 1, row 2 goes to 4 and row 1 to 3, which frees rows 1 and 2.
    for (int i = lens.numw - 1; i >= first; --i) wavelengths[i + n] = wavelengths[i];
    for (int k = 0; k < n; ++k) wavelengths[first + k] = wl_sheet.clip[std::size_t(k)];
    lens.numw += n;
    changed();
    return 0;
}

int cell_action(const sheet_event& e)
{
    const int row = e.first_row;
    if (e.item_code == 935) {
        if (row >= 0 && row < lens.numw) lens.wav = row;
        return 0;
    }
    if (e.item_code == 1339) {
        // The table is marked as changed only if the generating command succeeded.
        if (execute_command_string("wavelengths_generate", 0) == 0) changed();
        return 0;
    }
    if (e.item_code != 627) return 0;
    // The result is dropped, so a prompt that was left without a value counts as no change and the
    // sheet is simply shown again.
    prompt_row_wavelength(row, false);
    return 0;
}

}  // namespace

int prompt_row_wavelength(int row, bool every_configuration)
{
    if (row < 0 || row >= lens.numw) return 0;
    const int symbol = command_arg_symbol(lse_prompt_command, 6);
    // the default is the list's line at the row's wavelength, else the e line
    double wanted = 0.54607;
    // The call fills the choice list read below. If it fails, the count is set to 0 so that
    // entries left by an earlier list are not searched.
    if (call_symbol(symbol) != 0) current_list_count = 0;
    // The tolerance is so small that, in effect, the listed number must equal the row's wavelength
    // exactly. Otherwise the default stays at 0.54607.
    for (int k = 0; k < current_list_count && k < int(list_item_values.size()); ++k)
        if (list_item_values[std::size_t(k)] &&
            std::fabs(std::atof(list_item_values[std::size_t(k)]) - wavelengths[row].wavelength) <
                1e-40)
            wanted = wavelengths[row].wavelength;
    value_record v{};
    char text[ARGUMENT_TEXT_SIZE] = {};
    v.kind = value_kind::real;
    v.real_value = wanted;
    argument_set_default(symbol, v);
    if (const int r = prompt_argument(symbol, v, text)) return r;
    // The answer may be an integer or a real. The sign is dropped, so -0.5 counts as 0.5, and 0
    // leaves the row as it was.
    const double w = std::fabs(v.kind == value_kind::integer ? v.int_value : v.real_value);
    if (w <= 0.0) return 0;
    wavelengths[row].wavelength = w;
    // the other configurations keep the row's wavelength in their items
    if (every_configuration)
        for (int i = 0; i < lens.config_item_count; ++i)
            if (config_items[i].item_code == config_code::wavelength &&
                config_items[i].sub_index == row)
                config_items[i].value.d = w;
    changed();
    if (w < 0.24 || w > 2.4) show_error(msg_wavelength_lies_outside_0_24);
    return 0;
}

// Opens the window and hands over the callback; the rows themselves are printed when the fill
// event arrives. If opening fails, its code is returned and no hint is shown.
int wavelength_sheet_cmd()
{
    if (const int r = call_or_not_available(lens_sheet_service.begin, "the spreadsheet window",
                                            wavelength_sheet_callback, lens.numw + 3, 1);
        r != 0)
        return r;
    status_message(msg_wavelengths_type_wavelength_micrometres_wei);
    return 0;
}

void wavelength_sheet_display()
{
    set_sheet_context(-1039, msg_wavelengths_2);
    // The generate button and the row ranges are only offered in configuration 1; higher
    // configurations get a closing line with their number and the total instead.
    const bool config1 = lens.cfg <= 1;
    print_text("\\2`\\45`\n");
    print_message(msg_no_wavelength_weight_current);
    if (config1) {
        print_text("`\\7");
        set_line_attribute(CELL_BUTTON | wavelength_cell::generate, 0);
        print_message(msg_generate);
    } else {
        print_text("`");
    }
    print_text("\n");
    for (int i = 0; i < lens.numw; ++i) {
        print_text("\\2|");
        if (config1) set_line_attribute(CELL_ROW_RANGE, i);
        print_formatted("%3d ", i + 1);
        print_text("|   ");
        // The low digits are the item codes that value_entered tests: 0x273 is 627 for the
        // wavelength and 0x274 is 628 for the weight. Rows are passed from 0 but numbered from 1
        // on screen.
        print_value_cell(0x4273, i, wavelengths[i].wavelength);
        print_text("  | ");
        print_value_cell(0x274, i, wavelengths[i].weight);
        print_text(" |");
        print_blanks(4);
        print_choice_item_text(935, i, -1, i == lens.wav, i == lens.wav ? "*" : "-");
        print_blanks(3);
        print_text("|`\n");
    }
    if (!config1) {
        print_message(msg_wavelength_sheet_configuration);
        print_formatted("%*d", narrow(lens.cfg), lens.cfg);
        print_message(msg_surface_sheet_display_of);
        print_formatted("%*d", narrow(lens.maxcfg), lens.maxcfg);
        print_text("\n");
    }
}

// Most edits run their operation first and then update_and_show with its result, so the lens is
// updated and the table redrawn even when the operation was refused.
int wavelength_sheet_callback(sheet_event* event)
{
    const sheet_event& e = *event;
    switch (e.event_code) {
    case SHEET_FILL:
        // A sheet coming back from being covered keeps its first snapshot, so the comparison on
        // closing still covers the changes made before.
        if (!wl_sheet.reopen && lens_file_service.snapshot_save)
            lens_file_service.snapshot_save(sheet_snapshot::wavelengths);
        call_if(lens_sheet_service.set_columns, 2);
        wavelength_sheet_display();
        flag_set(flag_wavelength_sheet);
        // The flag and the clip are emptied together, so rows copied earlier are not offered for
        // pasting after a fill.
        flag_clear(flag::row_clipboard_filled);
        wl_sheet.clip.clear();
        // Found once per fill; the row operations and typed wavelengths rely on this stored
        // answer.
        wl_sheet.index_media = index_media() ? 1 : 0;
        return call_or(lens_sheet_service.end_output_block, 0);
    case SHEET_CLOSE_REQUEST:
        return call_or(lens_file_service.snapshot_unchanged, 1, sheet_snapshot::wavelengths);
    case SHEET_CLOSE:
        wl_sheet.clip.clear();
        // The wavelengths may have changed, so the coefficients of gradient-index surfaces are
        // filled again for the table as it now stands, also when the sheet is only covered.
        for (int s = 1; s < lens.imsnbr; ++s)
            if (surfaces[s].grin) grin_fill_wavelength_coefs(s);
        wl_sheet.reopen = e.sub_code == SHEET_COVERED ? 1 : 0;
        if (!wl_sheet.reopen) {
            // Only a final close ends the snapshot. The last argument is 1 when the sheet was
            // abandoned and 0 otherwise.
            call_if(lens_file_service.snapshot_restore, sheet_snapshot::wavelengths,
                    e.sub_code == SHEET_CLOSE_ABANDONED ? 1 : 0);
            flag_clear(flag_wavelength_sheet);
        }
        return 0;
    case SHEET_CELL_CURRENT: {
        char* out = sheet_event_text(event);
        if (out && (e.item_code == 627 || e.item_code == 628))
            std::snprintf(out, 256, "%s",
                          format_real(command_cell_map(e.item_code, e.first_row), 2, 0));
        return 0;
    }
    case SHEET_COMMAND_LINE: {
        const int r = execute_command_string(e.value.text, 1);
        // A refresh word of 0 means the typed command needs no redisplay, and its result goes back
        // directly. Without that service the sheet is always updated.
        if (lens_sheet_service.refresh_word && lens_sheet_service.refresh_word() == 0) return r;
        return update_and_show(r);
    }
    case SHEET_VALUE_CHANGED: return update_and_show(value_entered(e));
    case SHEET_HAND_BACK: return update_and_show(cell_action(e));
    case event_insert: return update_and_show(insert_row(e));
    case event_delete:
        if (wl_sheet.index_media)
            return show_error(msg_indices_typed_present_wavelengths_remove), update_and_show(0);
        return update_and_show(delete_selected(e));
    case event_reverse: {
        if (wl_sheet.index_media)
            return show_error(msg_indices_typed_present_wavelengths_remove), update_and_show(0);
        int first = 0, last = 0;
        selection(e, &first, &last);
        // Swaps from both ends towards the middle: rows 1 to 4 exchange 1 with 4 and 2 with 3. A
        // single row is left as it is.
        for (int a = first, b = last; a < b; ++a, --b) std::swap(wavelengths[a], wavelengths[b]);
        changed();
        return update_and_show(0);
    }
    case event_cut: return update_and_show(copy_rows(e, true));
    case event_copy: return update_and_show(copy_rows(e, false));
    case event_paste: {
        const int r = paste_rows(e);
        if (r == -744) return r;
        return update_and_show(r);
    }
    default: return update_and_show(0);
    }
}
