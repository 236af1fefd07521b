// The spreadsheet of the solved spline pair: its point count and, for the object side and
// the image side, a height or an aperture, the other one derived from it.
#include <cmath>
#include <cstdio>

#include "editing/entry_common.h"
#include "editing/lens_entry.h"
#include "editing/lens_sheet.h"
#include "lens/editing_services.h"
#include "lens/lens_data.h"
#include "lens/lens_file_services.h"
#include "lens/special_data.h"
#include "lens/update.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/lens_sheet.h"
#include "output/sheet_cells.h"

// Cells of the spline pair sheet.
namespace spline_pair_cell {
// The callback tests these three numbers as literals (866, 970 and 971), so a value changed here
// has to change there as well.
constexpr int point_count = 866;
constexpr int remove_solve = 970;
constexpr int remove_pair = 971;
}  // namespace spline_pair_cell

namespace {

// Holds 1 while another sheet covers this one. The next SHEET_FILL then skips the snapshot, so the
// one taken at the first opening stays in force.
int spline_sheet_reopen = 0;

// The pair's first surface: the current one when it is of kind 13, else the one before.
int pair_first()
{
    // Assumes that the current surface belongs to the pair. With surface 0 current and of another
    // kind the result is -1, which is why the callers check the range before they index.
    return surfaces[cursnbr].cvtyp == curvature_kind::spline_pair_first ? cursnbr : cursnbr - 1;
}

// The sign of the thickness does not matter: 1e8 and -1e8 both count as infinite, while 99000000
// itself does not.
bool object_at_infinity() { return std::fabs(surfaces[0].th) > 99000000.0; }

void display()
{
    // Recomputed before anything is printed, so that each derived value agrees with the typed one.
    // The call comes before the null test because it makes that test itself.
    spline_pair_dependents();
    const spline_pair_record* p = lens.spline_pair;
    if (!p) return;
    set_sheet_context(-1067, msg_spline_pair);
    print_message(msg_spline_pair_sheet_points);
    set_line_attribute(CELL_NUMBER | spline_pair_cell::point_count, 0);
    // The record counts one point more than the user types: 20 typed is stored as 21 and shown as
    // 20 again.
    print_formatted(" %4d ", p->point_count - 1);
    print_text("@@\n");
    print_message(msg_object_side);
    print_newline();
    print_blanks(2);
    print_message(msg_height_aperture);
    print_newline();
    print_blanks(4);
    print_message(msg_spline_pair_sheet_surface);
    print_formatted("%1d:   ", 1);
    print_value_cell(867, 0, p->beam_radius);
    print_newline();
    print_blanks(4);
    print_message(msg_spline_pair_sheet_aperture);
    // With the object at infinity the object side takes a height only, so the aperture cell is
    // greyed.
    print_value_cell(object_at_infinity() ? 868 | SHEET_GREYED : 868, 0, p->numerical_aperture);
    print_text("@\n");
    print_blanks(2);
    print_message(msg_image_side);
    print_newline();
    print_blanks(4);
    print_message(msg_spline_pair_sheet_surface);
    const int last = lens.imsnbr - 1;
    // The blanks after the colon shrink as the number grows, which keeps the label five columns
    // wide up to surface 999, in line with the "1:" label of the object side.
    print_formatted(last < 10     ? "%1d:   "
                    : last < 100  ? "%2d:  "
                    : last < 1000 ? "%3d: "
                                  : "%d: ",
                    last);
    print_value_cell(869, 0, p->value1);
    print_newline();
    print_blanks(4);
    print_message(msg_spline_pair_sheet_aperture);
    // In afocal mode the image-side aperture cell is greyed and the value above it stays open.
    print_value_cell(lens.afo ? 870 | SHEET_GREYED : 870, 0, p->value2);
    print_text("@@\n");
    print_newline();
    set_line_attribute(CELL_BUTTON | spline_pair_cell::remove_solve, 0);
    print_message(msg_remove_solve);
    print_blanks(12);
    set_line_attribute(CELL_BUTTON | spline_pair_cell::remove_pair, 0);
    print_message(msg_remove_pair);
    print_text("@\n");
}

// Updates the lens, then closes the old sheet text and builds it anew. The redraw also happens
// after a failed update, whose code is returned unless the caller brought an earlier one.
int finish(int r)
{
    const int u = sheet_lens_update();
    if (r == 0) r = u;
    call_if(lens_sheet_service.end_spreadsheet);
    display();
    call_if(lens_sheet_service.end_output_block);
    return r;
}

}  // namespace

void spline_pair_dependents()
{
    // Does nothing without a pair record or while the lens has no surface beyond surface 0.
    spline_pair_record* p = lens.spline_pair;
    if (!p || lens.imsnbr < 1) return;
    spline_pair_object_side(*p);
    spline_pair_image_side(*p);
}

int spline_pair_sheet_cmd()
{
    // Opening comes first: when the window cannot be started, its code goes back and neither the
    // flag nor the prompt is set.
    if (const int r = call_or_not_available(lens_sheet_service.begin, "the spreadsheet window",
                                            spline_pair_sheet_callback, 10, 0);
        r != 0)
        return r;
    call_if(lens_sheet_service.set_flag);
    status_message(msg_spline_pair_type_heights_apertures);
    return 0;
}

int spline_pair_sheet_callback(sheet_event* event)
{
    const sheet_event& e = *event;
    // Read on entry, so SHEET_FILL must not rely on it: spline_pair_setup() may create the record
    // later. display() fetches lens.spline_pair afresh for that reason.
    spline_pair_record* p = lens.spline_pair;
    switch (e.event_code) {
    case SHEET_FILL: {
        // Taken before an old pair is dissolved or a new one set up, so the snapshot holds the
        // lens as it was before the sheet touched it.
        if (!spline_sheet_reopen && lens_file_service.snapshot_save)
            lens_file_service.snapshot_save(sheet_snapshot::spline_pair);
        const int t = surfaces[cursnbr].cvtyp;
        if (t != curvature_kind::spline_pair_first && t != curvature_kind::spline_pair_second) {
            // an existing pair elsewhere is dissolved only when the user agrees
            int old = -1;
            for (int s = 0; s <= lens.imsnbr && old < 0; ++s)
                if (surfaces[s].cvtyp == curvature_kind::spline_pair_first) old = s;
            // Any answer but 0 is a refusal: the sheet closes and the old pair stays as it was.
            if (old >= 0 && ask_question(msg_spline_pair_dissolve, old, old + 1) != 0) {
                call_if(lens_sheet_service.close);
                return result_silent_abort;
            }
            // Clears both kinds on every surface, so a second surface without its first goes too.
            for (int s = 0; s <= lens.imsnbr; ++s)
                if (surfaces[s].cvtyp == curvature_kind::spline_pair_first ||
                    surfaces[s].cvtyp == curvature_kind::spline_pair_second)
                    entry_clear_curvature_solve(s);
            if (const int r = spline_pair_setup(cursnbr, 4, 866); r != 0) {
                // With result_message_in_buffer the text is already waiting; another code is
                // turned into text here, so the caller sees one code for either case.
                if (r != result_message_in_buffer) format_message(r, cursnbr);
                return result_message_in_buffer;
            }
        }
        display();
        return call_or(lens_sheet_service.end_output_block, 0);
    }
    case SHEET_CLOSE_REQUEST:
        return call_or(lens_file_service.snapshot_unchanged, 1, sheet_snapshot::spline_pair);
    case SHEET_CLOSE:
        spline_sheet_reopen = e.sub_code == SHEET_COVERED ? 1 : 0;
        // On a real close the restore service is called in both cases, with 1 for an abandoned
        // sheet and 0 otherwise. A covered sheet keeps its snapshot.
        if (!spline_sheet_reopen && lens_file_service.snapshot_restore)
            lens_file_service.snapshot_restore(sheet_snapshot::spline_pair,
                                               e.sub_code == SHEET_CLOSE_ABANDONED ? 1 : 0);
        return 0;
    case SHEET_CELL_CURRENT: {
        char* out = sheet_event_text(event);
        if (!out || !p) return 0;
        // Listed in the order of cells 867 to 870, so the cell number less 867 is the index: 869
        // gives v[2], which is value1.
        const double v[] = {p->beam_radius, p->numerical_aperture, p->value1, p->value2};
        if (e.item_code == 866) std::snprintf(out, 256, "%d", p->point_count - 1);
        else if (e.item_code >= 867 && e.item_code <= 870)
            std::snprintf(out, 256, "%s", format_real(v[e.item_code - 867], 2, 0));
        return 0;
    }
    case SHEET_HAND_BACK: {
        if (e.item_code != 970 && e.item_code != 971) return 0;
        // Found before the solve is cleared, because pair_first() goes by the curvature kind of
        // the current surface.
        const int first = pair_first();
        entry_clear_curvature_solve(cursnbr);
        if (e.item_code == 971) {
            // The profiles go only with the "remove pair" button (971); the "remove solve" button
            // (970) leaves them on the surfaces.
            if (first >= 0) surface_free_profile(first);
            if (first + 1 <= lens.imsnbr) surface_free_profile(first + 1);
        }
        const int r = sheet_lens_update();
        call_if(lens_sheet_service.close);
        return r;
    }
    case SHEET_VALUE_CHANGED: {
        if (!p) return finish(0);
        const double v = e.value_kind == VALUE_INT ? e.value.i : e.value.d;
        switch (e.item_code) {
        case 866: {
            const int m = int(v);
            const int first = pair_first();
            // Each surface of the pair needs room for m + 1 points. For m = 10 a spline of 8
            // points is freed and made again, while one of 15 is kept.
            for (int s = first; s <= first + 1; ++s) {
                if (s < 0 || s > lens.imsnbr) continue;
                if (surfaces[s].spline && surfaces[s].spline->point_count < m + 1)
                    surface_free_profile(s);
                if (!surfaces[s].spline)
                    if (const int r = surface_make_spline(s, m); r != 0) return r;
            }
            p->point_count = m + 1;
            break;
        }
        // Each of these four cases also sets the flag that tells which value of its side was typed
        // last; the other value of that side is derived from it in display().
        case 867: p->beam_radius = v, p->finite_object = 0; break;
        case 868: p->numerical_aperture = v, p->finite_object = 1; break;
        case 869: p->value1 = v, p->mode = 0; break;
        case 870: p->value2 = v, p->mode = 1; break;
        default: break;
        }
        lens.lens_changed = 1;
        return finish(0);
    }
    case SHEET_COMMAND_LINE: {
        const int r = execute_command_string(e.value.text, 1);
        // The sheet is left as it stands when the command fails or when refresh_word reports 0;
        // otherwise it is updated and redrawn.
        if (r != 0 || (lens_sheet_service.refresh_word && lens_sheet_service.refresh_word() == 0))
            return r;
        return finish(0);
    }
    default: return 0;
    }
}
