// The special aperture sheet of the current surface: per entry its letter, pickup, type,
// action, group and coordinates laid out by the type. Entries that hold nothing at the final
// close are removed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "editing/entry_common.h"
#include "editing/lens_entry.h"
#include "editing/lens_sheet.h"
#include "lens/editing_services.h"
#include "lens/lens_data.h"
#include "lens/lens_file_services.h"
#include "lens/update.h"
#include "numeric/memory.h"
#include "runtime/arguments.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/lens_sheet.h"
#include "messages/runtime_tables.h"
#include "output/sheet_cells.h"

// Cells of the special aperture sheet: the entry count, each entry's pickup, type, action,
// group and corner coordinates, and the button that deletes them all.
namespace aperture_cell {
constexpr int x1 = 954;
constexpr int y1 = 955;
constexpr int x2 = 956;
constexpr int y2 = 957;
constexpr int x3 = 958;
constexpr int y3 = 959;
constexpr int x4 = 960;
constexpr int y4 = 961;
constexpr int angle = 962;
constexpr int group = 965;
constexpr int count = 1005;
constexpr int type = 911;
constexpr int delete_all = 912;
constexpr int action = 913;
constexpr int pickup = 917;
}  // namespace aperture_cell

// Set when the sheet closes because it was covered. While it is 1, aperture_sheet_cmd takes no new
// snapshot, so the one saved at the first opening stays the state that a later cancel goes back
// to.
int aperture_sheet_reopen = 0;

// Resets entry k of surface n's special apertures (the special-aperture commands).
void special_aperture_reset(int n, int k);

namespace {

// An entry counts as empty by its eight coordinates and its pickup alone. Letter, type, action,
// group and angle are not looked at, so an entry with group 5 and an angle of 30 but all
// coordinates at 0.0 is still empty.
bool entry_empty(const special_aperture_entry& e)
{
    return e.ay1 == 0.0 && e.ay2 == 0.0 && e.avy3 == 0.0 && e.avy4 == 0.0 && e.ax1 == 0.0 &&
           e.ax2 == 0.0 && e.avx3 == 0.0 && e.avx4 == 0.0 && e.pickup_surface == 0 &&
           (e.pickup_letter == ' ' || e.pickup_letter == '\0');
}

// Frees the array and resets pointer and count together, because the display loop and the callback
// test both before they index an entry.
void free_special_apertures(int s)
{
    surface_record& r = surfaces[s];
    mem_free(r.special_apertures);
    r.special_apertures = nullptr;
    r.numsap = 0;
}

void value_or_text(int item, int e, double v, bool pickup)
{
    // The values of a picked-up entry are printed as plain text without a cell, so they can't be
    // edited here; the other entries get an editable cell tied to item and entry.
    if (pickup) print_real(v);
    else print_value_cell(item, e, v);
}

// A value cell of an entry: its item and the value it shows.
struct aperture_value {
    int item;
    double value;
};

// One row of an entry's value cells under their heading, each after a bar, and the bar that
// closes the row.
void value_row(std::span<const aperture_value> cells, int e, bool pickup)
{
    print_blanks(12);
    for (const aperture_value& c : cells) {
        print_text("|");
        value_or_text(c.item, e, c.value, pickup);
    }
    print_text("|@\n");
}

// The coordinate or angle of an entry that a value cell shows, or null for another cell.
double* value_of(special_aperture_entry& a, int item)
{
    // The pointer leads into the entry itself, so one mapping serves both reading a cell and
    // writing it. The group is not among these items because it is an integer, which the callback
    // handles apart.
    switch (item) {
    case aperture_cell::x1: return &a.ax1;
    case aperture_cell::y1: return &a.ay1;
    case aperture_cell::x2: return &a.ax2;
    case aperture_cell::y2: return &a.ay2;
    case aperture_cell::x3: return &a.avx3;
    case aperture_cell::y3: return &a.avy3;
    case aperture_cell::x4: return &a.avx4;
    case aperture_cell::y4: return &a.avy4;
    case aperture_cell::angle: return &a.aan;
    default: return nullptr;
    }
}

// Common end of the callback's edits. A failure that is passed in goes straight back, with no lens
// update and no redraw. Otherwise the lens is updated first, so that the sheet is rebuilt from the
// updated data; the rebuild happens even when the update fails, and that failure then becomes the
// result.
int finish(int r)
{
    if (r != 0) return r;
    if (sheet_lens_update() != 0) r = result_message_in_buffer;
    call_if(lens_sheet_service.end_spreadsheet);
    aperture_sheet_display();
    call_if(lens_sheet_service.end_output_block);
    return r;
}

}  // namespace

// Orientation of a triangle or quadrilateral from its first three points: 1 when they turn
// the positive way.
int special_aperture_orientation(const special_aperture_entry& e)
{
    // Sign of the cross product of the edges from point 1 to points 2 and 3. For (0,0), (0,1),
    // (1,0) it is 1*1 - 0*0 = 1, so the result is 1; with the last two points swapped it is 0*0 -
    // 1*1 = -1, so the result is 0. Three points on one line also give 0.
    return (e.ay2 - e.ay1) * (e.avx3 - e.ax1) - (e.avy3 - e.ay1) * (e.ax2 - e.ax1) > 0.0 ? 1 : 0;
}

int aperture_sheet_cmd()
{
    const int s = cursnbr;
    // The snapshot is taken before "apn 1" can create an entry, so that the created entry is
    // itself part of what a cancel undoes.
    if (!aperture_sheet_reopen && lens_file_service.snapshot_save)
        lens_file_service.snapshot_save(sheet_snapshot::aperture);
    // The sheet needs at least one entry to show, so a surface without entries gets its first one
    // through the command. If that fails, the snapshot is handed back and no window opens.
    if (!surfaces[s].special_apertures || surfaces[s].numsap < 1) {
        char text[32];
        std::snprintf(text, sizeof text, "apn 1");
        const int r = execute_command_string(text, 0);
        if (r != 0) {
            call_if(lens_file_service.snapshot_restore, sheet_snapshot::aperture, 0);
            return r;
        }
    }
    if (!lens_sheet_service.begin) return not_available("the spreadsheet window");
    const int r = lens_sheet_service.begin(aperture_sheet_callback, 15, 0);
    if (r == 0) status_message(msg_special_apertures_type_coordinates_each);
    return r;
}

void aperture_sheet_display()
{
    const int s = cursnbr;
    const surface_record& r = surfaces[s];
    set_sheet_context(-1046, msg_special_apertures);
    print_surface_heading();
    print_message(msg_entries);
    // This cell is given the surface number as its row, where the cells of an entry are given the
    // entry's index. The callback therefore handles the count without relying on an entry.
    set_line_attribute(CELL_NUMBER | aperture_cell::count, s);
    print_formatted(" %2d ", r.numsap);
    for (int e = 0; e < r.numsap && r.special_apertures; ++e) {
        const special_aperture_entry& a = r.special_apertures[e];
        // A pickup surface above 0 makes this a picked-up entry: its type, action and coordinates
        // are shown without cells, and only the pickup button and the group stay active.
        const bool pickup = a.pickup_surface > 0;
        print_text("@\n");
        print_formatted("Ap Id:  %c", a.letter);
        print_text("   |  Pickup Srf:  ");
        set_line_attribute(CELL_BUTTON | aperture_cell::pickup, e);
        if (!pickup) {
            print_text(" None ");
            print_text("  |");
        } else {
            print_formatted(" %3d  ", a.pickup_surface);
            print_text("  |  ");
            print_formatted("Pickup Ap Id:  %c", a.pickup_letter);
            print_text("     |");
        }
        print_text("@\n");
        print_blanks(12);
        print_text("|  Type:   ");
        // Both tables are indexed directly by the stored codes 1 to 4; slot 0 is a filler. The
        // range tests before the lookups keep any other code from reading outside them and leave
        // the text blank.
        static const int types[5] = {0, -617, -618, -613, -614};
        static const int actions[5] = {0, -626, -627, -628, -629};
        if (!pickup) set_line_attribute(CELL_BUTTON | aperture_cell::type, e);
        if (a.atp >= 1 && a.atp <= 4) print_message(types[a.atp]);
        print_text(" |  Action:  ");
        if (!pickup) set_line_attribute(CELL_BUTTON | aperture_cell::action, e);
        if (a.aac >= 1 && a.aac <= 4) print_message(actions[a.aac]);
        print_text(" | Group: ");
        set_line_attribute(CELL_NUMBER | aperture_cell::group, e);
        print_formatted("%2d", a.agn);
        print_text(" |@\n");
        print_blanks(12);
        // Types 1 and 2 are described by two x limits, two y limits and an angle in a single row.
        // The remaining types are lists of corners and take one row for x and one for y.
        if (a.atp == 1 || a.atp == 2) {
            print_message(msg_x1_x2_y1_y2);
            const aperture_value row[] = {{aperture_cell::x1, a.ax1},
                                          {aperture_cell::x2, a.ax2},
                                          {aperture_cell::y1, a.ay1},
                                          {aperture_cell::y2, a.ay2},
                                          {aperture_cell::angle, a.aan}};
            value_row(row, e, pickup);
        } else {
            const int m = a.atp == 4 ? msg_corner_range_4 : msg_corner_range_3;
            // Type 4 shows four corners and the others three. The arrays below hold four cells in
            // either case, and first(corners) cuts off x4 and y4 for a three-cornered entry.
            const size_t corners = a.atp == 4 ? 4 : 3;
            const aperture_value x[] = {{aperture_cell::x1, a.ax1},
                                        {aperture_cell::x2, a.ax2},
                                        {aperture_cell::x3, a.avx3},
                                        {aperture_cell::x4, a.avx4}};
            const aperture_value y[] = {{aperture_cell::y1, a.ay1},
                                        {aperture_cell::y2, a.ay2},
                                        {aperture_cell::y3, a.avy3},
                                        {aperture_cell::y4, a.avy4}};
            print_message(m, 'X', 'X');
            value_row(std::span(x).first(corners), e, pickup);
            print_blanks(12);
            print_message(m, 'Y', 'Y');
            value_row(std::span(y).first(corners), e, pickup);
        }
    }
    print_text("@\n");
    set_line_attribute(CELL_BUTTON | aperture_cell::delete_all, 0);
    print_message(msg_delete_all_special_apertures);
    print_text("@\n");
}

int aperture_sheet_callback(sheet_event* event)
{
    const int s = cursnbr;
    surface_record& sr = surfaces[s];
    const int e = event->first_row;
    // Null when the event's row is no entry of this surface, so each use below tests it first. It
    // points into the array and must not be used after a command, the count change or the
    // deletion, which may move or free the entries.
    special_aperture_entry* a =
        sr.special_apertures && e >= 0 && e < sr.numsap ? &sr.special_apertures[e] : nullptr;
    switch (event->event_code) {
    case SHEET_FILL:
        flag_set(flag::editor_drives_entry);
        push_call_context('L');
        aperture_sheet_display();
        return call_or(lens_sheet_service.end_output_block, 0);
    case SHEET_CLOSE_REQUEST:
        // Without a snapshot service the answer is 1; otherwise the comparison with the snapshot
        // decides.
        return call_or(lens_file_service.snapshot_unchanged, 1, sheet_snapshot::aperture);
    case SHEET_CLOSE: {
        // Only a final close tidies up; a covered sheet will come back and keeps its entries. The
        // removal is all or nothing: one entry with a coordinate or a pickup keeps the whole
        // array, empty neighbours included, so no entry changes its index.
        if (sr.special_apertures && sr.numsap > 0 &&
            (event->sub_code == SHEET_CLOSED || event->sub_code == SHEET_CLOSE_ABANDONED)) {
            bool empty = true;
            for (int k = 0; k < sr.numsap; ++k)
                empty = empty && entry_empty(sr.special_apertures[k]);
            if (empty) free_special_apertures(s);
        }
        int r = 0;
        if (sheet_lens_update() != 0) r = result_message_in_buffer;
        aperture_sheet_reopen = event->sub_code == SHEET_COVERED ? 1 : 0;
        // A covered sheet keeps its snapshot for the reopening. On a final close the service is
        // called with 1 if the user abandoned the sheet and 0 otherwise.
        if (!aperture_sheet_reopen && lens_file_service.snapshot_restore)
            lens_file_service.snapshot_restore(sheet_snapshot::aperture,
                                               event->sub_code == SHEET_CLOSE_ABANDONED ? 1 : 0);
        return r;
    }
    case SHEET_CELL_CURRENT: {
        char* out = sheet_event_text(event);
        if (!out) return 0;
        const int item = event->item_code;
        // The count is answered without an entry, while the group and the values need one. A cell
        // that matches nothing leaves the text buffer as it was.
        if (item == aperture_cell::group && a) std::snprintf(out, 256, "%d", a->agn);
        else if (item == aperture_cell::count) std::snprintf(out, 256, "%d", sr.numsap);
        else if (a) {
            const double* v = value_of(*a, item);
            if (!v) return 0;
            std::snprintf(out, 256, "%s", format_real(*v, 2, 0));
        }
        return 0;
    }
    case SHEET_HAND_BACK: {
        int r = 0;
        const int item = event->item_code;
        // Handled before the test for an entry, since this button belongs to the whole sheet. It
        // closes the window instead of redrawing, because no entry is left to show.
        if (item == aperture_cell::delete_all) {
            free_special_apertures(s);
            call_if(lens_sheet_service.close);
            return 0;
        }
        if (!a) return finish(0);
        char text[32];
        // Type and action are changed by running the entry command with the entry's letter, so
        // entry B runs "ATP B" or "AAC B". A failing command returns at once, without the redraw.
        if (item == aperture_cell::type || item == aperture_cell::action) {
            std::snprintf(text, sizeof text, item == aperture_cell::type ? "ATP %c" : "AAC %c",
                          a->letter);
            r = execute_command_string(text, 0);
            if (r != 0) return r;
        } else if (item == aperture_cell::pickup) {
            // The button works as a toggle: an existing pickup is cleared directly and the entry
            // keeps its present coordinates, while an entry without one runs the APK command.
            if (a->pickup_surface >= 1) {
                a->pickup_surface = 0;
                a->pickup_letter = ' ';
            } else {
                std::snprintf(text, sizeof text, "APK %c", a->letter);
                r = execute_command_string(text, 0);
                if (r != 0) return r;
            }
        }
        return finish(r);
    }
    case SHEET_VALUE_CHANGED: {
        const int item = event->item_code;
        if (event->value_kind == VALUE_DOUBLE && a) {
            if (double* v = value_of(*a, item)) *v = event->value.d;
            // The stored winding depends on the corner coordinates, so it is worked out again
            // after each change of a real value; a coordinate written without this step would
            // leave it out of date.
            a->winding = uint8_t(special_aperture_orientation(*a));
        } else if (event->value_kind == VALUE_INT) {
            const int v = event->value.i;
            // Groups 0 to 99 are accepted, which fits both the byte they are stored in and the
            // two-digit cell. Other values are ignored, and the redraw shows the old group again.
            if (item == aperture_cell::group && a && v >= 0 && v < 100) a->agn = uint8_t(v);
            if (item == aperture_cell::count && sr.special_apertures) {
                // The count can't go below one here: 0 or -3 becomes 1. Removing every entry is
                // left to the delete button.
                const int n = v < 1 ? 1 : v;
                void* grown =
                    mem_realloc(sr.special_apertures, n, int(sizeof(special_aperture_entry)));
                if (!grown) return msg_no_memory;  // the old entries stay
                sr.special_apertures = static_cast<special_aperture_entry*>(grown);
                // Only the added entries are reset. Going from 2 to 5 resets entries 2, 3 and 4;
                // going from 5 to 2 runs no step and drops the last three. The new count is stored
                // after this, once all its entries have contents.
                for (int k = sr.numsap; k < n; ++k) special_aperture_reset(s, k);
                sr.numsap = int16_t(n);
                entry_changed();
            }
        }
        return finish(0);
    }
    case SHEET_COMMAND_LINE: {
        const int r = execute_command_string(event->value.text, 1);
        // When the refresh service answers 0 the sheet is left as it stands and the command's
        // result is returned. Otherwise finish redraws, but only if the command succeeded.
        if (lens_sheet_service.refresh_word && lens_sheet_service.refresh_word() == 0) return r;
        return finish(r);
    }
    default: return finish(0);
    }
}
