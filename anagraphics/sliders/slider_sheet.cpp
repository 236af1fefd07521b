// The slider spreadsheet and its events.
#include "anagraphics/sliders/slider_sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "anagraphics/sliders/slider_table.h"
#include "anagraphics/sliders/slider_windows.h"
#include "app/spreadsheet_levels.h"
#include "editing/lens_entry.h"
#include "editing/lens_sheet.h"
#include "lens/config_select.h"
#include "lens/surface_record.h"
#include "lens/update.h"
#include "numeric/memory.h"
#include "output/sheet_cells.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/result_codes.h"
#include "runtime/text_output.h"
#include "messages/slider_windows.h"

// Cells of the slider sheet's rows and its slider count.
namespace slider_cell {
// These ids come back in an event's item_code, where field_text, clicked and entered match them as
// plain numbers, so a change here needs the same change in their case labels.
constexpr int surface = 1;  // the slider's surface
constexpr int configuration = 2;
constexpr int value = 4;  // the slider's value
constexpr int callback_argument = 62;
constexpr int slider_count = 64;
}  // namespace slider_cell

namespace {

constexpr int help_topic = 1019;
constexpr int sheet_open_flag = 90;  // the slider spreadsheet is open
constexpr int disabled = SHEET_GREYED;
constexpr int file_field = CELL_CLICK_TEXT | 70;

// Surfaces whose decentre/tilt record the sheet made, freed again when it closes unless a
// slider drives a decentre or tilt of them.
std::vector<unsigned char> added_coordinates;

bool is_coordinate_item(int code)
{
    return (code >= 13 && code <= 18) || (code >= 115 && code <= 117);
}

void end_row() { print_text("@\n"); }
void end_wide_row() { print_text("@@\n"); }

void option(int id, bool selected, int label, bool greyed = false)
{
    print_choice_item(id | (greyed ? disabled : 0), 0, selected ? 1 : 0, label);
}

void real_field(int id, double v, bool greyed)
{
    set_line_attribute(id | (greyed ? disabled : 0), 0);
    print_real(v);
}

void free_added_coordinates()
{
    // The lens may have fewer surfaces now than when the sheet opened, so the loop is bounded by
    // the marks and by the present last surface.
    for (size_t n = 0; n < added_coordinates.size() && int(n) <= lens.imsnbr; ++n)
        if (added_coordinates[n] && surfaces[n].decenter) {
            mem_free(surfaces[n].decenter);
            // Other code tests this pointer to see whether a record exists, so it must not outlive
            // the memory.
            surfaces[n].decenter = nullptr;
        }
    added_coordinates.clear();
}

// Clears the settings and all sliders but carries the lens name across, because a lost name would
// make the next opening take the same lens for a new one and clear the sliders again.
void reset_settings_for_new_lens()
{
    const std::string lens_file = slider_settings.remembered_lens;
    slider_settings_reset();
    slider_settings.remembered_lens = lens_file;
}

int update_reported()
{
    const int r = lens_update(nullptr);
    if (r != 0) report_error(r);
    return r;
}

// Gives every surface a decentre/tilt record while the sheet is open, noting which ones it had to
// make, then brings the sliders in line with the current lens and prints the sheet. It works in
// configuration 1, the one slider_read_value returns to.
int sheet_open()
{
    added_coordinates.assign(size_t(lens.imsnbr) + 1, 0);
    config_select(1, nullptr);
    for (int n = 0; n <= lens.imsnbr; ++n) {
        if (surfaces[n].decenter) continue;
        if (const int r = surface_ensure_coordinates(n); r != 0) return r;
        // Only records made here are marked; those the lens already had are never freed by the
        // sheet.
        added_coordinates[size_t(n)] = 1;
    }
    if (const int r = lens_update(nullptr); r != 0) {
        report_error(r);
        spreadsheet_close();
        return result_silent_abort;
    }
    lens.lens_changed = lens.media_changed = lens.indices_changed = 1;
    flag_set(sheet_open_flag);
    const char* lens_file = preference_text(PREF_LENS_FILE);
    const std::string current = lens_file ? lens_file : "";
    // Sliders refer to surfaces of one lens, so another lens file discards them. The new name is
    // stored first because the reset keeps whatever name it finds.
    if (current != slider_settings.remembered_lens) {
        slider_settings.remembered_lens = current;
        reset_settings_for_new_lens();
    }
    // Sliders kept from an earlier opening get their values read afresh, as the lens may have been
    // edited in between.
    for (int i = 0; i < slider_table_size; ++i) {
        if (slider_table[i].item_code == 0) slider_reset_entry(i);
        else slider_read_value(i);
    }
    slider_settings.config_scales.clear();
    slider_sheet_print();
    return spreadsheet_end_output_block();
}

int sheet_close(int sub_code)
{
    // Taking the mark off a surface whose decentre or tilt a slider drives keeps its record. The
    // range test is needed because the marks cover only the surfaces present at opening.
    for (int i = 0; i < slider_table_size; ++i) {
        const variable_record& v = slider_table[i];
        if (v.item_code != 0 && is_coordinate_item(v.item_code) && v.surface >= 0 &&
            size_t(v.surface) < added_coordinates.size())
            added_coordinates[size_t(v.surface)] = 0;
    }
    free_added_coordinates();
    // Any other sub-code closes the sheet without opening the windows. The lens is still updated,
    // or returned to configuration 1, because records have just been freed.
    if (sub_code != SHEET_CLOSED) {
        if (lens.cfg == 1) lens_update(nullptr);
        else config_select(1, nullptr);
        flag_clear(sheet_open_flag);
        return 0;
    }
    // The windows open only when the preparation succeeds, but the open flag is cleared in both
    // cases and the first failure is returned.
    int r = slider_prepare_windows();
    if (r == 0) r = open_slider_graphics();
    flag_clear(sheet_open_flag);
    return r;
}

// The text of a field before it is edited.
int field_text(const sheet_event& e, int id, int entry)
{
    char* out = sheet_event_text(const_cast<sheet_event*>(&e));
    // Without a text buffer there is nothing to fill, and the field keeps its own text. Each case
    // below cuts its text to SHEET_TEXT_MAX characters.
    if (!out) return 0;
    const slider_settings_record& s = slider_settings;
    const variable_record& v = slider_table[entry];
    switch (id) {
    case 64: std::snprintf(out, SHEET_TEXT_MAX + 1, "%d", s.slider_count); break;
    case 62: std::snprintf(out, SHEET_TEXT_MAX + 1, "%d", s.callback_argument); break;
    case 1: std::snprintf(out, SHEET_TEXT_MAX + 1, "%d", int(v.surface)); break;
    case 2: std::snprintf(out, SHEET_TEXT_MAX + 1, "%d", int(v.configuration)); break;
    case 52: std::snprintf(out, SHEET_TEXT_MAX + 1, "%s", format_real(s.field_value, 2, 0)); break;
    case 60: std::snprintf(out, SHEET_TEXT_MAX + 1, "%s", format_real(s.plot_scale, 2, 0)); break;
    case 3: std::snprintf(out, SHEET_TEXT_MAX + 1, "%s", slider_labels[entry]); break;
    case 70: std::snprintf(out, SHEET_TEXT_MAX + 1, "%s", s.file_name.c_str()); break;
    default: break;
    }
    return 0;
}

// Numbers may arrive as doubles even in whole-number cells; they are rounded to the nearest
// integer, halves away from zero, so 2.5 gives 3.
int int_value(const sheet_event& e)
{
    return e.value_kind == VALUE_DOUBLE ? int(std::lround(e.value.d)) : e.value.i;
}
double real_value(const sheet_event& e)
{
    return e.value_kind == VALUE_DOUBLE ? e.value.d : double(e.value.i);
}

int clicked(int id, int entry, bool* file_read)
{
    slider_settings_record& s = slider_settings;
    switch (id) {
    // Mode 4 makes slider_pick_item ask for the item, while entered passes mode 5 with the typed
    // text. The file field uses the same two modes.
    case 3: return slider_pick_item(entry, 4, nullptr);
    case 51: s.field_mode = false; break;
    case 53: s.field_mode = true; break;
    case 61:
        s.callback_enabled = !s.callback_enabled;
        // Switching the callback off also drops its argument, so switching it on again starts from
        // 0.
        if (!s.callback_enabled) s.callback_argument = 0;
        break;
    case 63: s.continuous_tracking = !s.continuous_tracking; break;
    case 70: {
        *file_read = true;
        return read_slider_file(4, nullptr);
    }
    case 71:
        if (const int r = write_slider_file(s.file_name.c_str()); r != 0) return r;
        show_error(msg_slider_file_written, s.file_name.c_str());
        break;
    default:
        // The ids of the plot choices are themselves the stored plot types, so a new plot needs an
        // id from 10 to 16 or a wider range here.
        if (id >= 10 && id <= 16) s.plot_type = id;
        break;
    }
    return 0;
}

int entered(const sheet_event& e, int id, int entry, bool* file_read)
{
    slider_settings_record& s = slider_settings;
    variable_record& v = slider_table[entry];
    switch (id) {
    case 52: s.field_value = real_value(e); break;
    case 60: s.plot_scale = std::fabs(real_value(e)); break;
    case 62: s.callback_argument = int_value(e); break;
    case 64: {
        const int n = int_value(e);
        // A count outside 0 to slider_table_size is ignored and the old one comes back with the
        // redraw.
        if (n < 0 || n > slider_table_size) break;
        s.slider_count = n;
        // Sliders beyond the new count are emptied, so going from 5 to 3 and back to 5 shows the
        // last two empty.
        for (int i = n; i < slider_table_size; ++i) slider_reset_entry(i);
        break;
    }
    case 3: return slider_pick_item(entry, 5, e.value_kind == VALUE_TEXT ? e.value.text : "");
    case 1: {
        int n = int_value(e);
        if (n > lens.imsnbr) {
            show_error(msg_slider_surface_range, lens.imsnbr + 1);
            break;
        }
        // The comma puts both actions under the if: a negative surface such as -1 empties the
        // slider and leaves it on surface 0.
        if (n < 0) slider_reset_entry(entry), n = 0;
        v.surface = int16_t(n);
        slider_read_value(entry);
        break;
    }
    case 2: {
        int n = int_value(e);
        // A lens whose maxcfg is 0 still has one configuration. Entering 0 is accepted too and is
        // read as configuration 1.
        const int configurations = std::max(1, int(lens.maxcfg));
        if (n > configurations) {
            show_error(msg_slider_config_range, configurations + 1);
            break;
        }
        if (n < 0) slider_reset_entry(entry), n = 0;
        // The value is read again at once, since the same item can differ from one configuration
        // to another.
        v.configuration = int16_t(n);
        slider_read_value(entry);
        break;
    }
    case 70:
        *file_read = true;
        return read_slider_file(5, e.value_kind == VALUE_TEXT ? e.value.text : "");
    default: break;
    }
    return 0;
}

}  // namespace

void slider_sheet_row(int i)
{
    const variable_record& v = slider_table[i];
    // With a single configuration there is nothing to choose, so that cell is greyed.
    const bool one_configuration = lens.maxcfg < 2;
    set_line_attribute(CELL_NUMBER | slider_cell::surface, i);
    print_formatted(" %3d ", int(v.surface));
    set_line_attribute(
        CELL_NUMBER | slider_cell::configuration | (one_configuration ? disabled : 0), i);
    print_formatted(" %3d ", int(v.configuration));
    set_line_attribute(CELL_CLICK_NUMBER | 3, i);
    print_formatted(" %-50s ", slider_labels[i]);
    print_text(" | ");
    set_line_attribute(CELL_NUMBER | slider_cell::value | (v.item_code == 0 ? disabled : 0), i);
    print_real(v.item_code == 0 ? 0.0 : v.value);
    end_row();
}

int slider_sheet_print()
{
    const slider_settings_record& s = slider_settings;
    set_sheet_context(help_topic, msg_slider_sheet_title_message);
    option(10, s.plot_type == 10, msg_no_windows);
    end_row();
    const struct {
        int id, label;
    } plots[] = {{11, -2395}, {12, -2311}, {15, -2335}, {13, -2312}, {14, -2313}, {16, -2397}};
    for (const auto& p : plots) option(p.id, s.plot_type == p.id, p.label);
    end_row();
    // Types 10 and 11 use neither scale nor field. Types 13 and 16 use the scale but no field, so
    // for 13 the scale can be edited while the field choices are grey; 12, 14 and 15 use both.
    const bool no_plot = s.plot_type < 12;
    const bool no_field = no_plot || s.plot_type == 13 || s.plot_type == 16;
    print_message(msg_plot_scale);
    real_field(60, s.plot_scale, no_plot);
    print_text(" | ");
    option(51, !s.field_mode, msg_one_field_point, no_field);
    print_message(msg_field);
    // The single field value counts only in one-field mode, so three-field mode greys it too.
    real_field(52, s.field_value, no_field || s.field_mode);
    option(53, s.field_mode, msg_three_field_points, no_field);
    end_wide_row();
    print_message(msg_sliders);
    set_line_attribute(CELL_NUMBER | slider_cell::slider_count, 0);
    print_formatted(" %2d ", s.slider_count);
    option(63, s.continuous_tracking, msg_continuous_tracking);
    end_row();
    print_message(msg_surface_config_item_value);
    end_row();
    for (int i = 0; i < std::clamp(s.slider_count, 0, slider_table_size); ++i) slider_sheet_row(i);
    option(61, s.callback_enabled, msg_run_sw_callback);
    print_message(msg_argument);
    set_line_attribute(
        CELL_NUMBER | slider_cell::callback_argument | (s.callback_enabled ? 0 : disabled), 0);
    print_formatted("%6d ", s.callback_argument);
    end_wide_row();
    print_message(msg_slider_file);
    set_line_attribute(file_field, 0);
    print_formatted(" %-50s ", s.file_name.c_str());
    set_line_attribute(CELL_BUTTON | 71 | (s.file_name.empty() ? disabled : 0), 0);
    print_message(msg_write);
    end_row();
    return 0;
}

int cmd_slider_window()
{
    // Seven rows surround the slider rows: plot off, plot types, scale and field, slider count,
    // headings, callback and file. Three sliders therefore need 10 rows. The same sum stands in
    // slider_sheet, and both must follow any row added to slider_sheet_print.
    if (const int r = spreadsheet_begin(slider_sheet, slider_settings.slider_count + 7, 0); r != 0)
        return r;
    spreadsheet_set_flag();
    status_message(msg_status_text);
    return 0;
}

int slider_sheet(sheet_event* event)
{
    const sheet_event& e = *event;
    const int id = e.item_code & SHEET_ITEM_MASK;
    // Events from cells outside the slider rows may carry any row number; taking those as entry 0
    // keeps the table index in range.
    const int entry = e.first_row >= 0 && e.first_row < slider_table_size ? e.first_row : 0;
    int code = e.event_code;
    // a text value on the item or file field is an entry
    if ((id == 3 || id == 70) && e.value_kind == VALUE_TEXT && code != SHEET_CELL_CURRENT &&
        code != SHEET_FILL && code != SHEET_CLOSE && code != SHEET_COMMAND_LINE)
        code = SHEET_VALUE_CHANGED;
    bool file_read = false;
    switch (code) {
    case SHEET_FILL: return sheet_open();
    case SHEET_CLOSE_REQUEST: return 0;
    case SHEET_CLOSE: return sheet_close(e.sub_code);
    case SHEET_CELL_CURRENT: return field_text(e, id, entry);
    case SHEET_HAND_BACK:
        // A non-zero result leaves before the update and the redraw, so a cancelled prompt changes
        // nothing on the sheet.
        if (const int r = clicked(id, entry, &file_read); r != 0) return r;
        break;
    case SHEET_VALUE_CHANGED:
        if (const int r = entered(e, id, entry, &file_read); r != 0) return r;
        break;
    case SHEET_COMMAND_LINE: {
        const int r = execute_command_string(e.value.text, 1);
        // The command may itself have closed the spreadsheet; with no sheet left there is nothing
        // to redraw.
        if (r != 0 || sheet_depth == 0) return r;
        break;
    }
    default: return 0;
    }
    // A click or an entry is followed by a lens update. Its failure is reported but does not stop
    // the redraw, so the sheet still shows the new state.
    if (code != SHEET_COMMAND_LINE) update_reported();
    // The row count must be set before printing, because the click or entry may have changed the
    // number of sliders.
    spreadsheet_set_rows(slider_settings.slider_count + 7);
    end_spreadsheet();
    // A file read may replace all the rows, so the cursor is put back on the file field.
    if (file_read) spreadsheet_set_cursor(file_field, 0, 0);
    slider_sheet_print();
    spreadsheet_end_output_block();
    return 0;
}
