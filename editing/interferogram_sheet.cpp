// The interferogram sheet of the current surface: the file that is laid on the surface, its
// scale, radius, centre, mode and rotation; the record made for an opening is removed again
// when no file was read.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "editing/entry_common.h"
#include "editing/lens_entry.h"
#include "editing/lens_sheet.h"
#include "editing/special_sheets.h"
#include "lens/editing_services.h"
#include "lens/interferogram_file.h"
#include "lens/lens_data.h"
#include "lens/lens_file_services.h"
#include "lens/special_data.h"
#include "lens/update.h"
#include "runtime/arguments.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "runtime/service_tables.h"
#include "messages/special_sheets.h"
#include "defs/lens_entry_2b.h"
#include "output/sheet_cells.h"

// Buttons of the interferogram sheet.
namespace interferogram_cell {
// The callback compares with the plain number 972, so the two must be changed together.
constexpr int delete_interferogram = 972;
}  // namespace interferogram_cell

namespace {

}  // namespace

// The state kept between events. changed is set when the surface already had a record at opening
// or when a file has been read; while it is 0, the record is one the sheet made itself and may be
// dropped. suspended tells a fill that it continues an earlier opening.
special_sheet_words interferogram_sheet;

namespace {

constexpr int snapshot_interferogram = -1545;

void real_row(int label, int item, int s, double v)
{
    print_message(label);
    print_value_cell(item, s, v);
    print_text("@");
}

// Both change marks are set only after a successful read, so a failed one does not turn the
// sheet's own empty record into one that must be kept.
int read_file(const char* name, int s)
{
    const int r = read_interferogram_file(name, s, 0, 0, 0);
    if (r == 0) {
        interferogram_sheet.changed = 1;
        lens.lens_changed = 1;
    }
    return r;
}

// The record the sheet made on opening goes again while nobody edited it and it names no
// file: on leaving with Esc and on closing. 0, or the failure of the lens update.
int drop_made_interferogram(int s)
{
    surface_record& sr = surfaces[s];
    if (interferogram_sheet.changed != 0 || !sr.interferogram ||
        sr.interferogram->file_name[0] != '\0')
        return 0;
    // The pointer is cleared after the free because this function can run twice in one closing, on
    // the request and on the close itself. The second run then finds no record and returns 0.
    interferogram_record_free(sr.interferogram);
    sr.interferogram = nullptr;
    lens.lens_changed = 1;
    return special_sheet_update();
}

}  // namespace

// The result is always 80 characters long, filled up with blanks, so the cell keeps its width. A
// path of 95 characters ending in a 20-character file name gives that name and 60 blanks; a
// 90-character name without a separator gives its first 77 characters and "...". A null name gives
// 80 blanks.
std::string interferogram_name_shown(const char* name)
{
    std::string n = name ? name : "";
    if (n.size() > 80) {
        // the part after the last folder separator, else the first 77 characters and "..."
        const std::size_t cut = n.find_last_of("/\\");
        if (cut != std::string::npos) n = n.substr(cut + 1);
        if (n.size() > 80) n = n.substr(0, 77) + "...";
    }
    n.resize(80, ' ');
    return n;
}

void interferogram_sheet_display()
{
    const int s = cursnbr;
    const interferogram_record* r = surfaces[s].interferogram;
    if (!r) return;
    const bool none = r->file_name[0] == '\0';
    // While the record names no file, the value and mode cells carry the grey bit. The file cell
    // and the delete button are printed without it, so a file can still be chosen.
    auto code = [none](int item) { return none ? item | SHEET_GREYED : item; };
    set_sheet_context(1069, msg_interferogram);
    print_surface_heading();
    print_text("\n");
    print_text("\n");
    print_message(msg_file);
    set_line_attribute(CELL_CLICK_NUMBER | cmd::itf, s);
    print_formatted("%s", interferogram_name_shown(r->file_name).c_str());
    print_text("@\n");
    // Repeated at the start of each printed line of values, ahead of its label, since the cells in
    // between are printed with codes of their own.
    if (none) set_line_attribute(SHEET_GREYED, 0);
    real_row(msg_scale_its, code(1095), s, r->its);
    print_text("\n");
    if (none) set_line_attribute(SHEET_GREYED, 0);
    real_row(msg_ei_editors_radius, code(1098), s, r->itr);
    real_row(msg_centre, code(1099), s, r->itx);
    real_row(msg_y_centre, code(1100), s, r->ity);
    print_text("\n");
    if (none) set_line_attribute(SHEET_GREYED, 0);
    print_message(msg_mode);
    static const int labels[3] = {msg_surface, msg_wavefront_special_sheets, msg_intensity};
    // The choice value v is the mode number itself, so the order of labels defines what itm 0, 1
    // and 2 are called on the sheet.
    for (int v = 0; v < 3; ++v) {
        if (v > 0) print_text("  ");
        print_choice_item(code(1096), v, r->itm == v ? 1 : 0, labels[v]);
    }
    print_text("\n");
    if (none) set_line_attribute(SHEET_GREYED, 0);
    real_row(msg_rotation_degrees, code(1097), s, r->ita);
    print_text("\n\n");
    set_line_attribute(CELL_BUTTON | interferogram_cell::delete_interferogram, s);
    print_message(msg_delete_interferogram);
}

// Works on the current surface as it stands at each event. Edits change the record directly, mark
// the lens as changed and end in a rebuild of the rows; undoing them rests on the snapshot taken
// at the first fill.
int interferogram_sheet_callback(sheet_event* event)
{
    const sheet_event& e = *event;
    const int s = cursnbr;
    surface_record& sr = surfaces[s];
    switch (e.event_code) {
    case SHEET_FILL:
        // A sheet that returns from a nested level keeps its first snapshot and its changed mark,
        // so cancelling still goes back to the state before the sheet was opened.
        if (!interferogram_sheet.suspended) {
            call_if(lens_file_service.snapshot_save, snapshot_interferogram);
            // Must be settled before the record is made below. Afterwards there would always be a
            // record, and drop_made_interferogram would never remove an unused one.
            interferogram_sheet.changed = sr.interferogram ? 1 : 0;
        }
        flag_set(flag::editor_drives_entry);
        push_call_context('L');
        if (!sr.interferogram) {
            if (const int r = surface_make_interferogram(s); r != 0) return r;
            special_sheet_update();
        }
        interferogram_sheet_display();
        return sheet_end_fill();
    case SHEET_CLOSE_REQUEST:
        // the record made on opening and never edited is no change of the lens
        drop_made_interferogram(s);
        return special_sheet_close_request(snapshot_interferogram);
    case SHEET_CLOSE: {
        // a sheet covered by a nested level keeps its record for when it shows again
        const int r = e.sub_code < SHEET_COVERED ? drop_made_interferogram(s) : 0;
        // The result of the drop is held back until the closing work is done, so a failed lens
        // update does not leave the sheet half closed.
        special_sheet_close(interferogram_sheet, snapshot_interferogram, e.sub_code);
        return r;
    }
    case SHEET_CELL_CURRENT: {
        char* out = sheet_event_text(event);
        const interferogram_record* r = sr.interferogram;
        if (!out || !r) return 0;
        // The precision of 255 leaves room for the terminating zero in the 256 bytes.
        if (e.item_code == 1093) {
            std::snprintf(out, 256, "%.255s", r->file_name);
            return 0;
        }
        double v = 0.0;
        switch (e.item_code) {
        case 1095: v = r->its; break;
        case 1097: v = r->ita; break;
        case 1098: v = r->itr; break;
        case 1099: v = r->itx; break;
        case 1100: v = r->ity; break;
        default: return 0;
        }
        std::snprintf(out, 256, "%s", format_real(v, 2, 0));
        return 0;
    }
    case SHEET_HAND_BACK:
        if (!sr.interferogram) return special_sheet_rebuild(interferogram_sheet_display);
        // After the deletion there is nothing left to display, so the sheet is closed here instead
        // of being rebuilt.
        if (e.item_code == 972) {
            interferogram_record_free(sr.interferogram);
            sr.interferogram = nullptr;
            lens.lens_changed = 1;
            lens_update(nullptr);
            call_if(lens_sheet_service.close);
            return 0;
        }
        if (e.item_code == 1096) {
            // first_row brings the choice value printed by the display. The range check keeps itm
            // within the three labels.
            if (e.first_row >= 0 && e.first_row <= 2) sr.interferogram->itm = e.first_row;
            lens.lens_changed = 1;
        } else if (e.item_code == 1093) {
            value_record v{};
            char text[ARGUMENT_TEXT_SIZE] = {};
            // A cancelled or failed prompt returns before the read, so the present file stays.
            if (const int p = prompt_command_argument(interferogram_file_command, 0, v, text);
                p != 0)
                return p;
            if (const int r = read_file(text, s); r != 0) return r;
        }
        return special_sheet_rebuild(interferogram_sheet_display);
    case SHEET_VALUE_CHANGED: {
        interferogram_record* r = sr.interferogram;
        if (!r) return special_sheet_rebuild(interferogram_sheet_display);
        // The file name is the one text cell and has to be handled before the test below, which
        // turns away everything that is not a real number.
        if (e.item_code == 1093) {
            if (e.value_kind != VALUE_TEXT || !e.value.text)
                return special_sheet_rebuild(interferogram_sheet_display);
            if (const int rc = read_file(e.value.text, s); rc != 0) return rc;
            return special_sheet_rebuild(interferogram_sheet_display);
        }
        if (e.value_kind != VALUE_DOUBLE) return special_sheet_rebuild(interferogram_sheet_display);
        const double v = e.value.d;
        switch (e.item_code) {
        case 1095: r->its = v; break;
        case 1097:
            // Both -180 and 180 are accepted. For 181 the old angle stays and the rebuild shows it
            // again.
            if (std::fabs(v) <= 180.0) r->ita = v;
            break;
        case 1098:
            // Zero asks for the default radius, the size of the surface's aperture value: with
            // sr.ap at -12.5, entering 0 stores 12.5. A negative entry such as -3 keeps the old
            // radius.
            if (std::fabs(v) < 1e-40) r->itr = std::fabs(sr.ap);
            else if (v > 0.0) r->itr = v;
            break;
        case 1099: r->itx = v; break;
        case 1100: r->ity = v; break;
        default: break;
        }
        lens.lens_changed = 1;
        return special_sheet_rebuild(interferogram_sheet_display);
    }
    case SHEET_COMMAND_LINE: {
        const int rc = execute_command_string(e.value.text ? e.value.text : "", 1);
        if (rc != 0) return rc;
        // A refresh word of 0 ends the event without printing the rows again.
        if (lens_sheet_service.refresh_word && lens_sheet_service.refresh_word() == 0) return 0;
        return special_sheet_rebuild(interferogram_sheet_display);
    }
    default: return 0;
    }
}
