// The surface editing command of lens entry: insert a surface, delete a range of surfaces,
// go to a surface, and the skip link of the current surface.
#include <algorithm>

#include "editing/lens_begin_end.h"
#include "editing/lens_entry.h"
#include "lens/command_echo.h"
#include "lens/editing_services.h"
#include "lens/lens_data.h"
#include "lens/update.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/lens_editing.h"
#include "messages/lens_entry.h"
#include "defs/lens_editing.h"

namespace {

// Insertion and deletion each have two command numbers, which share a case in surface_edit_cmd().
enum : int {
    cmd_insert = cmd::insert_surface,
    cmd_insert_in_entry = cmd::ins_l,
    cmd_delete = cmd::delete_surfaces,
    cmd_delete_in_entry = cmd::del_l,
    cmd_go_to = cmd::go_l,
    cmd_skip = cmd::skp_l,
    cmd_no_skip = cmd::nsk_l,
};

int insert_surface(int n)
{
    if (lens.imsnbr >= max_surfaces()) {
        return fail(msg_lens_surfaces_full, max_surfaces());
    }
    // Insertion is possible before the image surface but not before surface 0. The second surface
    // of a spline pair is refused because a new surface there would part it from the first.
    if (n < 1 || n > lens.imsnbr || surfaces[n].cvtyp == curvature_kind::spline_pair_second) {
        return fail(msg_cannot_insert, n);
    }
    print_message(msg_inserting, n);
    print_newline();
    if (const int r = surface_insert(n); r != 0) return r;
    set_current_surface(n);
    return 0;
}

// A range may not cut a group: it starts outside a group or at a group's first surface and
// ends outside a group or at a group's last surface, or lies inside one group.
bool range_keeps_groups(int a, int b)
{
    // With a group on surfaces 4 to 6, the range 3 to 5 is refused since the group ends at 6,
    // while 3 to 6 passes. A start at 5 needs an end within the same group.
    const surface_record& first = surfaces[a];
    const surface_record& last = surfaces[b];
    if (first.grptype == group_kind::none || first.grpcode == group_position::enters)
        return last.grptype == group_kind::none || group_last_surface(b) == b;
    return last.grptype != group_kind::none && group_first_surface(b) == group_first_surface(a);
}

// The two surfaces of a solved spline pair are deleted together or not at all.
bool range_keeps_spline_pairs(int a, int b)
{
    const uint8_t ka = surfaces[a].cvtyp, kb = surfaces[b].cvtyp;
    if (a == b)
        return ka != curvature_kind::spline_pair_first && ka != curvature_kind::spline_pair_second;
    // The two surfaces are neighbours, so only the ends of the range can cut a pair. For a pair on
    // 4 and 5, ranges 5 to 7 and 2 to 4 are refused and 4 to 5 is accepted.
    return ka != curvature_kind::spline_pair_second && kb != curvature_kind::spline_pair_first;
}

int delete_surfaces(int a, int b)
{
    // A second number below the first is raised to it, so "5 3" deletes surface 5 alone.
    b = std::max(a, b);
    // The bounds stand first, so the group and pair checks never index outside the lens. Surface 0
    // and the image surface cannot be deleted.
    const bool allowed = a >= 1 && a < lens.imsnbr && b < lens.imsnbr && range_keeps_groups(a, b) &&
                         range_keeps_spline_pairs(a, b);
    if (!allowed) {
        if (a == b) format_message(msg_cannot_delete_one, a);
        else format_message(msg_cannot_delete_range, a, b);
        return result_message_in_buffer;
    }
    if (const int r = array_range_check(a, b); r != 0) return r;
    // Both checks run before the first deletion, so a refused range leaves the lens untouched.
    if (const int r = surfaces_unreferenced_check(a, b); r != 0) return r;
    print_message(msg_deleting);
    print_blanks(8);
    if (a != b) {
        print_blanks(1);
        print_int(a);
    }
    print_blanks(1);
    print_int(b);
    print_newline();
    // Runs from the end, because a deletion renumbers the surfaces after it: for 3 to 5 the order
    // is 5, 4, 3, and the numbers still to come stay right.
    for (int s = b; s >= a; s--)
        if (const int r = surface_delete(s); r != 0) return r;
    set_current_surface(a);
    return 0;
}

int go_to_surface(int n)
{
    // The limit is the capacity for surfaces, not the image surface, so a number past the image is
    // still passed on.
    if (n > max_surfaces()) {
        return fail(msg_lens_surfaces_full, max_surfaces());
    }
    set_current_surface(n);
    return 0;
}

int skip_to_surface(int n)
{
    n = std::max(n, 0);
    const int c = cursnbr;
    const auto nonsequential = [](int s) {
        return surface_index_valid(s) && surfaces[s].grptype == group_kind::nonsequential;
    };
    if (nonsequential(c) || nonsequential(n)) return msg_skip_in_group;
    // A target of 0 clears the link. Any other must lie after the current surface, and surface 0
    // cannot carry a link.
    if ((n != 0 && n <= c) || c <= 0 || !surface_index_valid(c)) return msg_skip_backwards;
    surfaces[c].skp = n;
    echo_command_name("%s ", dispatcher.current_command);
    print_int(n);
    print_newline();
    return 0;
}

int no_skip()
{
    if (!surface_index_valid(cursnbr)) return 0;
    surfaces[cursnbr].skp = 0;
    echo_command_name("%s\n", dispatcher.current_command);
    return 0;
}

}  // namespace

// Runs one editing command. When the sheet drives it, printed output is off during the work and
// the lens is updated at once.
int surface_edit_cmd()
{
    const bool from_sheet = flag_test(flag::editor_drives_entry) != 0;
    const int saved_output = preference_flag(PREF_OUTPUT_SWITCH);
    if (from_sheet) preference_set_flag(PREF_OUTPUT_SWITCH, 0);
    group_entry_close();

    int result = 0;
    switch (dispatcher.current_command) {
    case cmd_insert:
    case cmd_insert_in_entry: result = insert_surface(int_argument(0, 0)); break;
    case cmd_delete:
    case cmd_delete_in_entry: {
        const int a = int_argument(0, 0);
        // A missing second number defaults to the first, which makes it a range of one surface.
        result = delete_surfaces(a, int_argument(1, a));
        break;
    }
    case cmd_go_to: result = go_to_surface(int_argument(0, 0)); break;
    case cmd_skip: result = skip_to_surface(int_argument(0, 0)); break;
    case cmd_no_skip: result = no_skip(); break;
    default: break;
    }

    // Restored before the error return below, so a failed command does not leave output switched
    // off.
    if (from_sheet) preference_set_flag(PREF_OUTPUT_SWITCH, saved_output);
    if (result != 0) return result;
    // Typed commands inside an open lens entry leave the update to the end of the entry.
    if (from_sheet || !flag_test(flag::lens_entry)) {
        if (const int u = lens_update(nullptr); u != 0) {
            return fail(u, lens.update_surface);
        }
    }
    return 0;
}
