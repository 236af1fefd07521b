/*
 * Shows the lens catalog as a sheet of search criteria with a list of matching elements, and
 * inserts the chosen element into the lens. Everything works on the shared lens_catalog state,
 * where the selection is an index into the entries, or -1 for none, and the listed rows map to
 * such indexes. Opening checks the data and fills the list; sheet events then change the criteria
 * or the selection and print the sheet again. The insertion waits for the close event, and takes
 * place only if the sheet was filled before and the close counts as accepted.
 */
#include "app/lens_catalog_window.h"

#include "app/catalog_view.h"
#include "app/spreadsheet_levels.h"
#include "editing/lens_entry.h"
#include "editing/lens_sheet.h"
#include "editing/beside_surfaces_entry.h"
#include "lens/editing_services.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "lens/update.h"
#include "lensfile/lens_catalog.h"
#include "output/text_selection.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/message_table.h"
#include "runtime/messages.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "messages/app.h"
#include "messages/lens_catalog_window.h"
#include "messages/lens_catalogs.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int sheet_rows = 24;
// Magnitudes up to this count as zero in place_object_for_new_lens, which keeps 1 / v from
// overflowing.
constexpr double flat_value = 1e-40;

// Only fills up: text already at or over the width comes back whole, never cut.
std::string padded(const std::string& text, size_t width)
{
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// The fallback also replaces an empty message, not just a null one.
const char* message_or(int number, const char* fallback)
{
    const char* t = message_text(number);
    return t && *t ? t : fallback;
}

// The value of criterion field 101..104.
double field_value(int field)
{
    const lens_catalog_state& s = lens_catalog;
    switch (field) {
    case field_focal_length: return s.focal_length.value;
    case field_focal_length_range: return s.focal_length_range.value;
    case field_diameter: return s.diameter.value;
    case field_diameter_range: return s.diameter_range.value;
    default: return 0.0;
    }
}

// The doubles of the criteria follow their integers (x 1000).
void criteria_from_integers()
{
    for (catalog_criterion* c : {&lens_catalog.focal_length, &lens_catalog.focal_length_range,
                                 &lens_catalog.diameter, &lens_catalog.diameter_range})
        c->value = c->scaled / 1000.0;
}

// The result is never null: no selection, or an index past the entries, gives an empty string, so
// callers can test its first character.
const char* selected_part_name()
{
    const lens_catalog_state& s = lens_catalog;
    return s.selected >= 0 && size_t(s.selected) < s.entries.size()
               ? s.entries[size_t(s.selected)].part_name
               : "";
}

void print_number_field(const char* label, int field)
{
    print_text(label);
    // The field number is packed into the cell attribute; the event handlers compare item_code
    // with the same numbers to tell which field was touched.
    print_attributed_text(unsigned(CELL_NUMBER | int(field)), 0,
                          padded(format_real(field_value(field), 0, 0), 11).c_str());
}

// The old sheet output is ended before the criteria are printed anew. SHEET_FILL prints the same
// block without that first step.
int redisplay()
{
    end_spreadsheet();
    print_catalog_criteria();
    return spreadsheet_end_output_block();
}

// The two buttons are recognized by item code, the choice groups by argument index. A choice that
// is already set skips the refill but still prints the sheet again.
int accept_choice(const sheet_event& e)
{
    lens_catalog_state& s = lens_catalog;
    if (e.item_code == catalog_button_insert) {
        // Nothing is inserted here: closing leads to the close event, and
        // lens_catalog_window_close does the insertion.
        spreadsheet_close();
        return 0;
    }
    if (e.item_code == catalog_item_catalog) {
        const int rc = execute_command_string("select_lens_catalog", 0);
        return rc ? rc : redisplay();
    }
    switch (e.argument_index) {
    case catalog_group_lens_type:
        if (e.first_row != s.lens_type) {
            s.lens_type = e.first_row;
            // A new type starts with -1, no selection, because the old element may not belong to
            // it; a new sort order passes the current selection on.
            lens_catalog_fill_list(true, -1);
        }
        break;
    case catalog_group_sort:
        if (e.first_row != s.sort_order) {
            s.sort_order = e.first_row;
            lens_catalog_fill_list(false, s.selected);
        }
        break;
    case catalog_group_rows: lens_catalog_choose_row(e.first_row); break;
    default: return 0;
    }
    return redisplay();
}

int value_changed(const sheet_event& e)
{
    if (e.item_code == field_part_name) {
        std::string name = e.value_kind == VALUE_TEXT && e.value.text ? e.value.text : "";
        while (!name.empty() && name.back() == ' ') name.pop_back();
        // An all-blank name is already empty after the loop above, and erasing from an empty
        // string is harmless. A name typed as "  ab12 " is looked up as "AB12".
        name.erase(0, name.find_first_not_of(' '));
        for (char& c : name) c = char(std::toupper((unsigned char)c));
        const int rc = lens_catalog_find_name(name.c_str());
        if (rc != 0) return rc;
        return redisplay();
    }
    // The range test relies on the four criterion fields being numbered consecutively, from focal
    // length to diameter range.
    if (e.item_code < field_focal_length || e.item_code > field_diameter_range) return 0;
    // Integers are accepted as well as doubles; a value of another kind sets the field to 0.
    const double v = e.value_kind == VALUE_DOUBLE ? e.value.d
                     : e.value_kind == VALUE_INT  ? double(e.value.i)
                                                  : 0.0;
    lens_catalog_set_field(e.item_code, v);
    return redisplay();
}

// A row of the preview's list picked: a click chooses its element, a double click inserts it.
int list_pick(list_event* event)
{
    if (!event) return 0;
    // Event code 4 closes without looking at its line, so the element inserted is the one already
    // selected. Code 3 selects the line.
    if (event->event_code == 4) {
        spreadsheet_close();
        return 0;
    }
    if (event->event_code != 3 || event->line < 0) return 0;
    const int rc = lens_catalog_choose_row(event->line);
    return rc ? rc : redisplay();
}

// The preview closes: its list no longer picks elements. Clicks on the drawing do nothing.
int preview_event(catalog_view_event* event)
{
    // The callback is cleared only while it is still list_pick, so that a list which has since
    // taken it over keeps its own.
    if (event && event->code == catalog_view_close_code && list_window_callback == list_pick)
        list_window_callback = nullptr;
    return 0;
}

// Answers a cell becoming current by writing its text into the buffer of the event, which must
// have room for 256 characters. Other cells leave the buffer as it is.
void field_text(const sheet_event& e)
{
    char* out = const_cast<char*>(e.value.text);
    if (!out) return;
    if (e.item_code == field_part_name) std::snprintf(out, 256, "%s", selected_part_name());
    else if (e.item_code >= field_focal_length && e.item_code <= field_diameter_range)
        std::snprintf(out, 256, "%s", format_real(field_value(e.item_code), 0, 0));
}

}  // namespace

void print_catalog_criteria()
{
    const lens_catalog_state& s = lens_catalog;
    print_text("Lens Types:  ");
    // The labels are the three messages numbered just below msg_drawing_buffers_failed, type 1
    // being the nearest, so renumbering those messages changes the labels.
    for (int type = 1; type <= 3; ++type)
        print_choice_item_text(catalog_group_lens_type, type, catalog_group_lens_type,
                               s.lens_type == type,
                               message_text(msg_drawing_buffers_failed - type));
    print_newline();
    print_text("Sort By:     ");
    // The two arrays are parallel: orders[k] is the value stored in sort_order, labels[k] its
    // message.
    const int orders[3] = {catalog_sort_focal_length, catalog_sort_diameter, catalog_sort_name};
    const int labels[3] = {msg_focal_length, msg_diameter, msg_part_name};
    for (int k = 0; k < 3; ++k)
        print_choice_item_text(catalog_group_sort, orders[k], catalog_group_sort,
                               s.sort_order == orders[k], message_text(labels[k]));
    print_newline();
    print_number_field("Central Efl: ", field_focal_length);
    print_number_field("   +/- Range: ", field_focal_length_range);
    print_newline();
    print_number_field("Central Dia: ", field_diameter);
    print_number_field("   +/- Range: ", field_diameter_range);
    print_newline();
    print_attributed_text(unsigned(CELL_BUTTON | int(catalog_item_catalog)), 0, "Catalog:");
    std::string name = s.name;
    for (char& c : name) c = char(std::toupper((unsigned char)c));
    char text[64];
    // Each form fills 11 columns for names up to 11 characters, with the left indent shrinking as
    // the name grows: 7 characters get two leading blanks, 8 or 9 get one, longer names none.
    if (name.size() < 8) std::snprintf(text, sizeof text, "  %-9s", name.c_str());
    else if (name.size() < 10) std::snprintf(text, sizeof text, " %-10s", name.c_str());
    else std::snprintf(text, sizeof text, "%-11s", name.c_str());
    print_text(text);
    print_text("   Part Name: ");
    char part[32];
    if (*selected_part_name()) std::snprintf(part, sizeof part, " %-10s", selected_part_name());
    else std::snprintf(part, sizeof part, "%11s", "");
    print_attributed_text(unsigned(CELL_TEXT | int(field_part_name)), 0, part);
    print_newline();
    // in the catalog preview the elements are its list and its OK button inserts the chosen
    // one; the five lines of the criteria fill its sheet area
    if (spreadsheet_in_preview()) return;
    print_newline();
    // lines and listed run in parallel: lines[k] is the text of the entry at index listed[k]. The
    // printed k comes back as first_row and is turned into the entry again by
    // lens_catalog_choose_row.
    for (size_t k = 0; k < s.lines.size(); ++k) {
        const bool chosen = k < s.listed.size() && s.listed[k] == s.selected;
        const lens_catalog_entry& e = s.entries[size_t(s.listed[k])];
        char row[64];
        std::snprintf(row, sizeof row, "%-12s %s", s.lines[k].c_str(),
                      s.sort_order == catalog_sort_name ? "" : e.part_name);
        print_choice_item_text(catalog_item_rows, int(k), catalog_group_rows, chosen, row);
        print_newline();
    }
    if (s.lines.empty()) print_line(message_or(msg_catalog_none_listed, ""));
    print_newline();
    print_attributed_text(unsigned(CELL_BUTTON | int(catalog_button_insert)), 0,
                          message_or(msg_catalog_insert_label, "Insert"));
    print_newline();
}

// The row counts from 0 in the listed elements, not in all entries. A row outside the list leaves
// the selection alone and still returns 0.
int lens_catalog_choose_row(int row)
{
    lens_catalog_state& s = lens_catalog;
    if (row < 0 || size_t(row) >= s.listed.size()) return 0;
    s.selected = s.listed[size_t(row)];
    const lens_catalog_entry& e = s.entries[size_t(s.selected)];
    // The sizes are stored in thousandths, so a diameter of 12700 is reported as 12.7.
    status_message(msg_catalog_element, lens_catalog_type_of(e).c_str(), e.part_name,
                   e.diameter / 1000.0, e.focal_length / 1000.0, e.length / 1000.0);
    return 0;
}

int lens_catalog_window_open()
{
    if (lens_catalog.entries.empty()) return msg_catalog_data_missing;
    int refused = 0;
    // The file is opened just to prove that it can be read, and closed at once. A specific refusal
    // code takes precedence over the general message for missing data.
    std::FILE* f = lens_catalog_open(lens_catalog.name, "dat", "rb", &refused);
    if (!f) return refused != 0 ? refused : msg_catalog_data_missing;
    std::fclose(f);
    lens_catalog.selected = -1;
    const char* title = message_or(msg_catalog_window_title, "Lens Catalog");
    // the criteria as a sheet of the catalog preview, the elements as its list; without the
    // preview window the spreadsheet window shows both
    const bool preview = !lens_catalog.insertion_mode && catalog_view_available();
    if (preview) {
        catalog_view_open(title, 0, preview_event, lens_catalog_sheet_event);
        list_window_callback = list_pick;
    }
    // The list is filled before the sheet begins, since the sheet prints from it. A nonzero result
    // is shown as a status message and does not stop the window from opening.
    const int none = lens_catalog_fill_list(true, -1);
    if (preview) catalog_view_end();
    if (none) status_message(none);
    // Insertion mode is set by SHEET_FILL and cleared on closing, so here it means that the sheet
    // is already up and needs only a new print.
    if (lens_catalog.insertion_mode) return redisplay();
    if (preview) return 0;
    const int rc = spreadsheet_begin(lens_catalog_sheet_event, sheet_rows, 0);
    if (rc) return rc;
    spreadsheet_set_title(title);
    return 0;
}

// Sets the first thickness from v and the ray data of surfaces 0 and 1. Example: with m = 1, n = 1
// and q = 0, v = 0.01 gives a distance of 100 and an object height of -0.0001.
void place_object_for_new_lens(double v)
{
    surface_record& s0 = surfaces[0];
    const double a = s0.par_ua, b = surfaces[1].par_ya, c = s0.par_ub;
    // Each ratio falls back to 1 when a term is zero, which avoids dividing by zero here and in
    // the lines below.
    const double m = a != 0.0 && b != 0.0 ? a / b : 1.0;
    const double t = s0.th != 0.0 && lens.obh != 0.0 ? -lens.obh / s0.th : 1.0;
    const double q = c / t;
    const double n = s0.rn ? s0.rn[0] : 1.0;
    // A zero v leaves the object practically at infinity.
    double distance = 1e20;
    if (std::fabs(v) > flat_value) {
        distance = (1.0 / v - q) * n / m;
        // When 1 / v and q cancel, the thickness would vanish, so the other sign is used: 1 / v =
        // q = 0.01 with m = n = 1 gives -0.02.
        if (std::fabs(distance) < 1e-20) distance = -(1.0 / v + q) * n / m;
    }
    s0.th = distance;
    lens.obh = -1e-6 * distance;
}

int lens_catalog_window_close(bool accepted)
{
    lens_catalog_state& s = lens_catalog;
    int rc = 0;
    if (accepted && s.insertion_mode) {
        // Text output is off during the insertion and restored whatever the result.
        const int saved = output_prefs.output_text;
        output_prefs.output_text = 0;
        rc = insert_selected_element();
        output_prefs.output_text = saved;
        // A new lens is completed only after a successful insertion, because the steps read the
        // surfaces it has just filled. lens_update comes last, to work on all the changes
        // together.
        if (rc == 0 && s.new_lens_pending) {
            place_object_for_new_lens(s.new_lens_value);
            lens.ebr = surfaces[1].ap;
            surface_record& last = surfaces[lens.imsnbr - 1];
            // A marginal height solve with zero data sets the thickness so that the marginal ray
            // meets the axis at the next surface, the paraxial focus.
            last.thtyp = thickness_kind::marginal_height_solve;
            last.thdat = last.thdat2 = 0.0;
            rc = lens_update(nullptr);
        }
    }
    // Both flags are cleared before the error return; otherwise a failed insertion would leave the
    // mode on, and the next opening would only print again.
    s.insertion_mode = false;
    s.new_lens_pending = false;
    if (rc) return rc;
    // While the editor drives the entry, the step to the next surface is left out here.
    if (flag_test(flag::editor_drives_entry)) return 0;
    if (accepted && flag_test(flag::lens_entry)) return surface_advance_cmd();
    return 0;
}

int lens_catalog_sheet_event(sheet_event* event)
{
    if (!event) return 0;
    const sheet_event& e = *event;
    switch (e.event_code) {
    case SHEET_FILL:
        lens_catalog.insertion_mode = true;
        // The doubles are derived anew from the integers at each fill, so the printed criteria
        // agree with the stored ones.
        criteria_from_integers();
        print_catalog_criteria();
        return spreadsheet_end_output_block();
    case SHEET_CLOSE_REQUEST: return 0;
    case SHEET_CELL_CURRENT:
        if (e.argument_index == catalog_group_rows) return lens_catalog_choose_row(e.first_row);
        field_text(e);
        return 0;
    case SHEET_VALUE_CHANGED: return value_changed(e);
    case SHEET_HAND_BACK: return accept_choice(e);
    case SHEET_COMMAND_LINE: return e.value.text ? execute_command_string(e.value.text, 0) : 0;
    case SHEET_CLOSE:
        // a level covered by another stays open; any other close ends the choosing
        if (e.sub_code == SHEET_COVERED) return 0;
        // Only the sub code SHEET_CLOSED counts as accepted; other closes end the mode without
        // inserting.
        return lens_catalog_window_close(e.sub_code == SHEET_CLOSED);
    default: return 0;
    }
}

// Three service tables receive the same opening function, so other modules reach the window
// without calling this one directly.
void lens_catalog_window_install()
{
    fill_given(lens_catalog_window_service, {.reopen = lens_catalog_window_open});
    fill_given(entry_extra_service,
               {.selected_catalog =
                    [] {
                        // Null tells the caller that no catalog is loaded. Otherwise the pointer
                        // refers to the text of lens_catalog.name and holds only until that name
                        // changes.
                        return lens_catalog.entries.empty() ? static_cast<const char*>(nullptr)
                                                            : lens_catalog.name.c_str();
                    },
                .catalog_window_open = [](const char*) { return lens_catalog_window_open(); }});
    fill_given(lens_sheet_service, {.lens_catalog_window_open = lens_catalog_window_open});
}
