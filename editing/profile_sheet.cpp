// The profile sheets of the current surface: the spline profile (heights and sags, by
// intervals) and the point table (x, y and z of each point). The launcher asks before a
// profile replaces an aspheric record, prompts the size of a new profile and sets its kind;
// edits are kept without a lens update until the sheet closes.
#include <algorithm>
#include <cstdio>

#include "editing/lens_sheet.h"
#include "editing/special_sheets.h"
#include "lens/editing_services.h"
#include "lens/lens_data.h"
#include "lens/lens_file_services.h"
#include "lens/special_data.h"
#include "lens/surface_extras.h"
#include "numeric/memory.h"
#include "runtime/arguments.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "runtime/value_integer.h"
#include "runtime/service_tables.h"
#include "messages/lens_entry_2.h"
#include "messages/profile_sheet.h"

namespace {

}  // namespace

// State shared by the launcher and the callback: suspended tells the launcher that the sheet is
// being shown again, and changed keeps an edited profile from being dropped on closing.
special_sheet_words profile_sheet;

namespace {

constexpr int snapshot_profile = -1518;
// The default offered for a new point table and also its lower limit at the prompt.
constexpr int fewest_table_points = 9;

// Whether the surface had its profile before the launcher made one: a profile the sheet
// made and left untouched and empty is removed again on closing.
bool profile_existed = false;

// Asks a whole number with the argument of a prompt command; false when cancelled.
bool ask_count(int command, int fallback, int& out)
{
    // The fallback becomes the default of the command's argument symbol, so the prompt can offer
    // it. When the prompt fails, out is not written.
    const int symbol = command_arg_symbol(command, 0);
    value_record v{};
    v.kind = value_kind::integer;
    v.int_value = fallback;
    argument_set_default(symbol, v);
    char text[ARGUMENT_TEXT_SIZE] = {};
    if (prompt_argument(symbol, v, text) != 0) return false;
    out = value_integer(v);
    return true;
}

// Finds the number behind a cell from its item code and point index. Null means there is nothing
// to show or edit: index out of range, an item of the other profile kind, or an unknown code.
// Reading and editing both go through here, so they agree on which cells exist.
double* datum(spline_record& p, int item, int i)
{
    if (i < 0 || i >= p.point_count) return nullptr;
    switch (item) {
    case 975:
        return p.kind == spline_kind::solved_profile && i > 0 ? &p.sh[i]
                                                              : nullptr;  // sh[0] is fixed
    case 976: return p.kind == spline_kind::solved_profile ? &p.ss[i] : nullptr;
    case 979: return p.kind == spline_kind::point_surface ? &p.abcx[i] : nullptr;
    case 980: return p.kind == spline_kind::point_surface ? &p.abcy[i] : nullptr;
    case 981: return p.kind == spline_kind::point_surface ? &p.abcz[i] : nullptr;
    default: return nullptr;
    }
}

// Looks only at the arrays that belong to the profile's kind. A single nonzero number makes the
// profile worth keeping.
bool profile_empty(const spline_record& p)
{
    auto zero = [&](const double* a) {
        return std::all_of(a, a + p.point_count, [](double v) { return v == 0.0; });
    };
    if (p.kind == spline_kind::point_surface) return zero(p.abcx) && zero(p.abcy) && zero(p.abcz);
    return zero(p.sh) && zero(p.ss);
}

void count_cell(int item, int s, int n)
{
    set_line_attribute(item, s);
    print_formatted(" %3d ", n);
    print_text("@\n");
}

// Each cell carries the point index as its row, which comes back as first_row in the callback and
// leads datum to the same element.
void point_table_rows(const spline_record& p, int s)
{
    print_message(msg_profile_sheet_points);
    count_cell(978, s, p.point_count);
    print_message(msg_y_z);
    print_text("\n");
    for (int i = 0; i < p.point_count; ++i) {
        // Keeps the columns aligned for up to three digits: point 7 gets two blanks, point 42 one,
        // point 120 none.
        print_blanks(i < 10 ? 2 : i < 100 ? 1 : 0);
        print_message(msg_1382, i);
        print_message(msg_profile_sheet_x);
        print_value_cell(979, i, p.abcx[i]);
        print_text("@ ");
        print_message(msg_profile_sheet_y);
        print_value_cell(980, i, p.abcy[i]);
        print_text("@ ");
        print_message(msg_profile_sheet_z);
        print_value_cell(981, i, p.abcz[i]);
        print_text("@\n");
    }
    print_text("\n");
}

// Prints two points side by side per block. Five points give the blocks 0-1, 2-3 and 4 alone,
// under a count of 4 intervals.
void spline_rows(const spline_record& p, int s)
{
    print_message(msg_intervals);
    count_cell(974, s, p.point_count - 1);
    for (int first = 0; first < p.point_count; first += 2) {
        const int last = std::min(first + 2, p.point_count);
        for (int i = first; i < last; ++i) {
            if (i < 10) print_blanks(1);
            print_message(msg_point, i);
        }
        print_text("\n");
        for (int i = first; i < last; ++i) {
            print_message(msg_profile_sheet_height);
            print_message(msg_profile_sheet_sag);
        }
        print_text("\n");
        for (int i = first; i < last; ++i) {
            print_blanks(4);
            // The first height is plain text and no cell, in step with datum, which gives no
            // address for it.
            if (i == 0) {
                print_real(p.sh[0]);
            } else {
                print_value_cell(975, i, p.sh[i]);
                print_text("@");
            }
            print_text("    |    ");
            print_value_cell(976, i, p.ss[i]);
            print_text("@");
        }
        print_text("\n\n");
    }
}

// The profile the launcher made for this opening goes again while nobody edited it and it
// holds only zeros: on leaving with Esc and on closing.
void drop_made_profile(int s)
{
    const spline_record* p = surfaces[s].spline;
    // Only marks the lens as changed after removing the profile; both callers run the lens update
    // themselves afterwards.
    if (profile_sheet.changed != 0 || !p || !profile_empty(*p)) return;
    surface_free_profile(s);
    lens.lens_changed = 1;
}

// Redraws the whole sheet, as an edit may have changed the number of points and so the rows. The
// old spreadsheet has to be ended before the new one is printed.
int rebuild_without_update()
{
    call_if(lens_sheet_service.end_spreadsheet);
    profile_sheet_display();
    return sheet_end_fill();
}

}  // namespace

// Readies the surface before the sheet opens. Returns 0 when the sheet can open, 1 when the user
// declined or cancelled, or the code of a failure.
int profile_sheet_prepare(int type, int s)
{
    surface_record& sr = surfaces[s];
    if (sr.asphere) {
        if (ask_question(msg_replace_asphere_by_profile, s) != 0) return 1;
        mem_free(sr.asphere);
        sr.asphere = nullptr;
        lens.lens_changed = 1;
    }
    // A suspended sheet keeps the snapshot and the profile_existed of its first opening; taking
    // them anew would make a profile from that opening look as if it had been there before.
    if (!profile_sheet.suspended && lens_file_service.snapshot_save)
        lens_file_service.snapshot_save(snapshot_profile);
    if (!profile_sheet.suspended) profile_existed = sr.spline != nullptr;
    if (!sr.spline) {
        // a cancelled prompt or a failure opens nothing and keeps no snapshot
        auto fail = [](int r) {
            // Under the same condition as the save, so that a failure while suspended does not use
            // up the snapshot of the first opening.
            if (!profile_sheet.suspended && lens_file_service.snapshot_restore)
                lens_file_service.snapshot_restore(snapshot_profile, 0);
            return r;
        };
        int intervals = 0;
        if (type == special_type::spline_profile) {
            if (!ask_count(profile_intervals_command, 4, intervals)) return fail(1);
            // A negative count falls back to the default of 4; any other count goes on as typed.
            if (intervals < 0) intervals = 4;
        } else {
            int points = 0;
            if (!ask_count(profile_points_command, fewest_table_points, points)) return fail(1);
            // The record is made by intervals, one fewer than points: 12 points give 11 intervals,
            // and a reply of 5 is raised to 9 points, hence 8.
            intervals = std::max(points, fewest_table_points) - 1;
        }
        if (const int r = surface_make_spline(s, intervals); r != 0) return fail(r);
        if (const int u = special_sheet_update(); u != 0) return fail(u);
    }
    // Set for an existing profile too, so the sheet that is opened decides the kind from here on.
    sr.spline->kind = type == special_type::spline_profile ? spline_kind::solved_profile
                                                           : spline_kind::point_surface;
    return 0;
}

// Draws from the current surface each time and prints nothing if it has no profile. The kind set
// by the launcher picks the layout.
void profile_sheet_display()
{
    const int s = cursnbr;
    const spline_record* p = surfaces[s].spline;
    if (!p) return;
    set_sheet_context(1006, msg_surface_profile);
    print_surface_heading();
    print_text("\n");
    if (p->kind == spline_kind::point_surface) point_table_rows(*p, s);
    else spline_rows(*p, s);
    set_line_attribute(CELL_BUTTON | 936, 0);
    print_message(msg_delete_profile);
    print_text("\n");
}

// Edits go straight into the profile record and only mark the lens as changed; the update that
// applies them runs on the two closing events.
int profile_sheet_callback(sheet_event* event)
{
    const sheet_event& e = *event;
    const int s = cursnbr;
    surface_record& sr = surfaces[s];
    switch (e.event_code) {
    case SHEET_FILL:
        // 0 stands where the paraxial and Jones sheets pass their snapshot code, because
        // profile_sheet_prepare has already done the saving.
        special_sheet_open(profile_sheet, 0, profile_existed);
        profile_sheet_display();
        return sheet_end_fill();
    case SHEET_CLOSE_REQUEST:
        // the profile made for this opening and never edited is no change of the lens
        drop_made_profile(s);
        special_sheet_update();
        return special_sheet_close_request(snapshot_profile);
    case SHEET_CLOSE: {
        // From SHEET_COVERED upwards the sheet is only hidden by another one and will need its
        // profile again.
        if (e.sub_code < SHEET_COVERED) drop_made_profile(s);
        special_sheet_close(profile_sheet, snapshot_profile, e.sub_code);
        lens.lens_changed = 1;
        return special_sheet_update();
    }
    case SHEET_CELL_CURRENT: {
        char* out = sheet_event_text(event);
        spline_record* p = sr.spline;
        if (!out || !p) return 0;
        // The two counts are written as whole numbers. For the rest datum decides, and where it
        // gives null the text is left as it was.
        if (e.item_code == 974) std::snprintf(out, SHEET_TEXT_MAX + 1, "%d", p->point_count - 1);
        else if (e.item_code == 978) std::snprintf(out, SHEET_TEXT_MAX + 1, "%d", p->point_count);
        else if (const double* d = datum(*p, e.item_code, e.first_row))
            std::snprintf(out, SHEET_TEXT_MAX + 1, "%s", format_real(*d, 2, 0));
        return 0;
    }
    case SHEET_HAND_BACK:
        surface_free_profile(s);
        lens.lens_changed = 1;
        call_if(lens_sheet_service.close);
        return 0;
    case SHEET_VALUE_CHANGED: {
        spline_record* p = sr.spline;
        if (!p) return 0;
        // Set before the value is examined, so even an entry that is ignored below counts as an
        // edit and keeps the profile from being dropped.
        profile_sheet.changed = 1;
        p->refit = 1;
        lens.lens_changed = 1;
        if ((e.item_code == 974 || e.item_code == 978) && e.value_kind == VALUE_INT) {
            // Brings both counts to intervals: 6 typed in cell 974 stays 6, 12 points in cell 978
            // become 11. The least accepted is one interval or one point; a smaller number is
            // ignored and the redraw shows the old count.
            const int intervals = e.item_code == 974 ? e.value.i : e.value.i - 1;
            if (intervals >= (e.item_code == 974 ? 1 : 0)) {
                if (const int r = surface_spline_resize(s, intervals); r != 0) return r;
            }
        } else if (double* d = datum(*p, e.item_code, e.first_row)) {
            // A whole number typed into a real cell is converted; other kinds of value leave the
            // number alone.
            if (e.value_kind == VALUE_DOUBLE) *d = e.value.d;
            else if (e.value_kind == VALUE_INT) *d = e.value.i;
        }
        return rebuild_without_update();
    }
    case SHEET_COMMAND_LINE: {
        // A missing text runs as an empty command. A failed command returns its code and leaves
        // the sheet undrawn.
        const int r = execute_command_string(e.value.text ? e.value.text : "", 1);
        if (r != 0) return r;
        // A result of 0 from refresh_word ends the event here; without that service, or with
        // another result, the sheet is rebuilt.
        if (lens_sheet_service.refresh_word && lens_sheet_service.refresh_word() == 0) return 0;
        return rebuild_without_update();
    }
    default: return 0;
    }
}
