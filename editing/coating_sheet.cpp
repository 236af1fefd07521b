// The coating sheet of the current surface: the name of its coating in the coating library
// and the layer data (the layer kind, the thicknesses before and after, the sixteen table
// values). The layer record made for an opening is removed again on closing while it holds
// its initial values; an empty coating name is removed with the layer data.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "editing/entry_common.h"
#include "editing/lens_entry.h"
#include "editing/lens_sheet.h"
#include "editing/special_sheets.h"
#include "lens/editing_services.h"
#include "lens/lens_data.h"
#include "lens/surface_extras.h"
#include "numeric/memory.h"
#include "runtime/arguments.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "runtime/service_tables.h"
#include "messages/coating_sheet.h"
#include "messages/lens.h"
#include "messages/lens_entry.h"
#include "messages/runtime_tables.h"
#include "defs/lens_entry.h"
#include "output/sheet_cells.h"

// Buttons of the coating sheet.
namespace coating_cell {
// The callback compares the item code with the literal 969, so the two must change together.
constexpr int delete_coating = 969;
}  // namespace coating_cell

namespace {

}  // namespace

// State of this sheet, shared between special_sheet_open on filling and special_sheet_close on
// closing.
special_sheet_words coating_sheet;

namespace {

// Opening, the close request and closing must all pass this same number to refer to one snapshot.
constexpr int snapshot_coating = -1535;
constexpr double tiny = 1e-40;

// Initial means kind 0, both thicknesses 0, the first table value 1 and the other fifteen 0. This
// must agree with luf_record_initial, or a record made just for an opening would stay on the
// surface after closing.
bool layers_initial(const luf_record& l)
{
    if (l.luf != 0 || std::fabs(l.sbd) > tiny || std::fabs(l.sad) > tiny ||
        std::fabs(l.lt[0] - 1.0) > tiny)
        return false;
    for (int j = 1; j < 16; ++j)
        if (std::fabs(l.lt[j]) > tiny) return false;
    return true;
}

// Drops the name and the layer record together. The pointers are nulled because the sheet code
// reads null as "no coating" and "no layer data".
void free_coating(surface_record& r)
{
    mem_free(r.coating_name);
    r.coating_name = nullptr;
    mem_free(r.luf_record);
    r.luf_record = nullptr;
    lens.coatings_changed = 1;
}

// A label, greyed by the bare disabled attribute before it.
template <typename... A>
void label(bool grey, int message, const A&... a)
{
    if (grey) set_line_attribute(SHEET_GREYED, 0);
    print_message(message, a...);
}

int cell(int item, bool grey) { return grey ? item | SHEET_GREYED : item; }

// One row of four entries of the layer table, label row or value row.
void layer_table_rows(const luf_record& l, int first, bool grey)
{
    print_text("\\7|`");
    for (int j = first; j < first + 4; ++j) {
        // the blanks keep every entry as wide as one with two-digit numbers
        print_blanks(2 * j < 10 ? 4 : 3);
        label(grey, msg_lt_coating_sheet, j, 2 * j);
        print_blanks(j < 10 ? 3 : 2);
        print_text("|");
    }
    print_text("`\n");
    print_text("\\7|`");
    for (int j = first; j < first + 4; ++j) {
        print_text("  ");
        // The callback uses the row number j, returned as first_row, as the index into lt.
        print_value_cell(cell(1092, grey), j, l.lt[j]);
        print_text("  |");
    }
    print_text("`\n");
}

}  // namespace

// Returns nonzero only when memory runs out. An empty or unknown name shows an error, keeps the
// former name and still returns 0, so callers go on to redraw the sheet with the old name.
int coating_name_set(int s, const char* text)
{
    surface_record& r = surfaces[s];
    char name[coating_name_length + 1];
    coating_name_padded(text, name);
    lens.coatings_changed = 1;
    if (text && *text && coating_known(name)) {
        if (!r.coating_name) {
            r.coating_name = static_cast<char*>(mem_alloc_array(coating_name_length + 1, 1));
            if (!r.coating_name) return msg_lens_no_memory;
        }
        // Copies the full fixed width with its terminator, so an existing buffer can be reused for
        // any later name.
        std::memcpy(r.coating_name, name, coating_name_length + 1);
        entry_changed();
        return 0;
    }
    show_error(msg_coating_not_found, name);
    return 0;
}

void coating_sheet_display()
{
    const int s = cursnbr;
    const surface_record& r = surfaces[s];
    const luf_record* l = r.luf_record;
    // Draws nothing without a layer record; the fill event makes one before it calls this.
    if (!l) return;
    set_sheet_context(1060, msg_coating_coating_sheet);
    print_surface_heading();
    print_text("\n");

    print_message(msg_coating_name);
    print_text("  ");
    char name[coating_name_length + 1];
    coating_name_padded(r.coating_name, name);
    set_line_attribute(CELL_CLICK_NUMBER | cmd::mco, s);
    print_formatted("%s", name);
    print_text("@\n");

    print_message(msg_layer_kind);
    print_text("  ");
    print_choice_item(1089, 0, l->luf == 0, msg_none);
    print_text("     ");
    print_choice_item(1089, 1, l->luf == 1, msg_pts);
    print_text("\n  ");
    print_choice_item(1089, 2, l->luf == 2, msg_dss);
    print_text("     ");
    print_choice_item(1089, 3, l->luf == 3, msg_pol);
    print_text("\n");

    // The thicknesses are live for kinds 1 and 2 and the table for kind 3 only. Greyed cells still
    // show their stored values, so changing the kind loses nothing.
    const bool thickness_grey = l->luf != 1 && l->luf != 2;
    label(thickness_grey, msg_thickness_before);
    print_value_cell(cell(1090, thickness_grey), 0, l->sbd);
    print_text("@");
    label(thickness_grey, msg_thickness_after);
    print_value_cell(cell(1091, thickness_grey), 0, l->sad);
    print_text("@\n");

    for (int first = 0; first < 16; first += 4) layer_table_rows(*l, first, l->luf != 3);

    set_line_attribute(CELL_BUTTON | coating_cell::delete_coating, 0);
    print_message(msg_delete_coating);
}

// Works on the surface that is current at the time of each event. Edits go directly into the
// surface record, and the sheet is then rebuilt so that greying and marks follow the new state.
int coating_sheet_callback(sheet_event* event)
{
    const sheet_event& e = *event;
    const int s = cursnbr;
    surface_record& r = surfaces[s];
    switch (e.event_code) {
    case SHEET_FILL:
        // Must come before the allocation, since it notes whether the surface had layer data of
        // its own before the sheet opened.
        special_sheet_open(coating_sheet, snapshot_coating, r.luf_record != nullptr);
        if (!r.luf_record) {
            r.luf_record = static_cast<luf_record*>(mem_alloc_array(1, sizeof(luf_record)));
            if (!r.luf_record) return msg_no_memory;
            *r.luf_record = luf_record_initial();
        }
        coating_sheet_display();
        return sheet_end_fill();
    case SHEET_CLOSE_REQUEST: return special_sheet_close_request(snapshot_coating);
    case SHEET_CLOSE:
        // whatever the reason: a sheet that is shown again makes its layer record again
        if (r.coating_name && r.coating_name[0] == '\0') free_coating(r);
        // The record may already be gone through free_coating, hence the null test. Both removals
        // come before special_sheet_close, which thus meets the surface in its final state.
        if (r.luf_record && layers_initial(*r.luf_record)) {
            mem_free(r.luf_record);
            r.luf_record = nullptr;
        }
        special_sheet_close(coating_sheet, snapshot_coating, e.sub_code);
        return special_sheet_update();
    case SHEET_CELL_CURRENT: {
        char* out = sheet_event_text(event);
        const luf_record* l = r.luf_record;
        if (!out) return 0;
        // The name is answered ahead of the null test because it does not depend on the layer
        // record.
        if (e.item_code == 1087) {
            if (r.coating_name) std::snprintf(out, 256, "%s", r.coating_name);
            return 0;
        }
        if (!l) return 0;
        double v = 0.0;
        switch (e.item_code) {
        case 1090: v = l->sbd; break;
        case 1091: v = l->sad; break;
        case 1092:
            // The table has sixteen values, so rows outside 0 to 15 get no text.
            if (e.first_row < 0 || e.first_row > 15) return 0;
            v = l->lt[e.first_row];
            break;
        default: return 0;
        }
        std::snprintf(out, 256, "%s", format_real(v, 2, 0));
        return 0;
    }
    case SHEET_HAND_BACK:
        if (e.item_code == 969) {
            // Leaves without a rebuild: the layer record no longer exists and the sheet is being
            // closed.
            free_coating(r);
            entry_changed();
            call_if(lens_sheet_service.close);
            return 0;
        }
        if (e.item_code == 1089) {
            // A choice outside 0 to 3 changes nothing, but the sheet is still redrawn below.
            if (r.luf_record && e.first_row >= 0 && e.first_row <= 3) {
                r.luf_record->luf = e.first_row;
                entry_changed();
            }
        } else if (e.item_code == 1087) {
            value_record v{};
            char text[ARGUMENT_TEXT_SIZE] = {};
            // A nonzero result from the prompt ends the event before the name is touched.
            if (const int p = prompt_command_argument(coating_name_command, 0, v, text); p != 0)
                return p;
            if (const int rc = coating_name_set(s, text); rc != 0) return rc;
        }
        return special_sheet_rebuild(coating_sheet_display);
    case SHEET_VALUE_CHANGED:
        if (e.item_code == 1087) {
            // A value that is not text leaves the name alone, and the rebuild puts the stored one
            // back on show.
            if (e.value_kind == VALUE_TEXT && e.value.text) {
                if (const int rc = coating_name_set(s, e.value.text); rc != 0) return rc;
            }
        } else if (r.luf_record && e.value_kind == VALUE_DOUBLE) {
            luf_record& l = *r.luf_record;
            if (e.item_code == 1090) l.sbd = e.value.d;
            else if (e.item_code == 1091) l.sad = e.value.d;
            else if (e.item_code == 1092 && e.first_row >= 0 && e.first_row <= 15)
                l.lt[e.first_row] = e.value.d;
            entry_changed();
        }
        return special_sheet_rebuild(coating_sheet_display);
    case SHEET_COMMAND_LINE: return special_sheet_typed(e, coating_sheet_display);
    default: return 0;
    }
}
