// The current surface, the growth of the lens at its end, and the entry of groups.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "editing/entry_common.h"
#include "editing/lens_entry.h"
#include "lens/editing_services.h"
#include "lens/global_variable_services.h"
#include "lens/lens_data.h"
#include "lens/command_echo.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/lens.h"
#include "messages/lens_editing.h"
#include "messages/lens_entry.h"
#include "defs/lens_entry.h"

namespace {

}  // namespace

// Moves the current surface, lengthens the lens when it moves past the image, and keeps the marks
// of a surface group right while the group is being entered. A begin command marks the first
// surface, surface_advance_cmd turns the following ones into members, and group_entry_close marks
// the surface reached last as the one that leaves. The group's first surface, kind and entry state
// are words of the lens that these functions share. An open group has to be closed before cursnbr
// moves elsewhere, because closing marks the surface that cursnbr names.
int lens_file_surface_offset = 0;

namespace {

// These three are references, so writing them writes the lens. The entry state is 0 with no group
// open and 1 after a begin command; the end command sets -1 to take over a surface that already
// exists.
int& group_start = lens.group_entry_first;
int& group_type = lens.group_entry_kind;
int& entry_state = lens.group_entry_last;

int max_surface_count() { return preference_int(PREF_MAX_SURFACES); }

// Makes n the image surface. The records that join the lens start empty, as an inserted
// surface does, whatever an earlier, longer lens left in them.
void grow_lens_to(int n)
{
    // With the image at 5 and n = 8, surfaces 6, 7 and 8 are emptied. Surface 5 keeps its data and
    // becomes an ordinary surface.
    for (int k = lens.imsnbr + 1; k <= n; k++) {
        surface_free_data(k);
        surface_clear(k);
    }
    lens.imsnbr = n;
    entry_changed(true);
    globaldata_resize();
}

}  // namespace

// The text is in a static buffer that the next call overwrites, so it must be used or copied
// before then. A type outside 1 to 6 gives blanks.
const char* group_type_label(int type, int upper)
{
    static char buffer[16];
    static const char* const labels[] = {"Non Seq Grp", "Element",     "Element Grp",
                                         "Parax Grp",   "Eikonal Grp", "Usr Def Grp"};
    const char* text = type >= 1 && type <= 6 ? labels[type - 1] : "           ";
    std::snprintf(buffer, sizeof buffer, "%s", text);
    if (upper)
        for (char* p = buffer; *p; p++)
            *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    return buffer;
}

void current_surface_announce()
{
    // Announcements belong to typed lens entry; moves made from a sheet stay silent.
    if (from_sheet() || !flag_test(flag::lens_entry)) return;
    const int c = cursnbr;
    const int type = surface_index_valid(c) ? surfaces[c].grptype : 0;
    if (type != 0) {
        const char* label = group_type_label(type, 0);
        print_message(msg_current_surface_surface, c, label);
        status_message(msg_surface_lens_entry, c, label);
    } else {
        print_message(msg_current_surface, c);
        status_message(msg_lens_begin_end_entry_status, c);
    }
}

void group_entry_close()
{
    if (group_type != 0 && entry_state != 0) {
        surface_record& s = surfaces[cursnbr];
        // A group that never got past its first surface is undone, since one surface cannot both
        // enter and leave.
        if (cursnbr == group_start) {
            s.grpcode = 0;
            s.grptype = 0;
            group_selection_clear();
        } else {
            s.grptype = static_cast<uint8_t>(group_type);
            s.grpcode = group_position::leaves;
            flag_clear(flag::nonsequential_group_entry);
        }
    }
    // The kind is left standing. With the state at 0 the next advance goes through
    // set_current_surface, which reads the kind afresh.
    entry_state = 0;
}

int set_current_surface(int n)
{
    // The range is tested before anything is touched, so a refused number leaves the lens and any
    // open group as they were.
    if (n > max_surface_count() || n < 0) return msg_lens_surfaces_full;
    entry_lens_ready();
    if (n > lens.imsnbr) {
        // a surface named past the image: the old image surface and the new ones before n
        // are planes, which the user is told of
        const int old_image = lens.imsnbr;
        grow_lens_to(n);
        if (!from_sheet()) print_message(msg_surfaces_added, old_image, n - 1, n);
    }
    // This has to come before cursnbr is set, or the wrong surface would be marked as leaving the
    // old group.
    group_entry_close();
    group_selection_clear();
    // The group words now describe the group that n lies in, but the entry state stays 0: moving
    // into a finished group does not reopen it.
    group_type = surfaces[n].grptype;
    if (group_type != 0) {
        group_start = group_first_surface(n);
        flag_set(flag::group_entry);
        if (group_type == group_kind::nonsequential &&
            surfaces[n].grpcode == group_position::member)
            flag_set(flag::nonsequential_group_entry);
    }
    cursnbr = n;
    current_surface_announce();
    return 0;
}

int surface_advance_cmd()
{
    entry_lens_ready();
    const int c = cursnbr;
    const int n = c + 1;
    if (n > lens.imsnbr) {
        if (lens.imsnbr >= max_surface_count()) {
            return fail(msg_lens_surfaces_full, max_surface_count());
        }
        grow_lens_to(n);
    }
    // With no group being entered this is a plain move.
    if (group_type == 0 || entry_state == 0) return set_current_surface(n);
    // While a non-sequential group is being entered, a new surface is inserted at n, so the
    // surfaces behind the group move back instead of being drawn into it.
    if (entry_state == 1 && group_type == group_kind::nonsequential) {
        if (lens.imsnbr >= max_surface_count()) return msg_lens_no_memory;
        lens.renumber_limit = 1;
        const int r = surface_insert(n);
        // The limit is put back before the result is looked at, so a failed insertion does not
        // leave it set.
        lens.renumber_limit = 0;
        // Without an insertion the group takes in the surface already at n. If that one starts
        // another group, the open group ends at the current surface, the move is still made, and
        // the command reports failure.
        if (r != 0) return r;
    } else if (surfaces[n].grptype != 0 && surfaces[n].grpcode == group_position::enters) {
        group_entry_close();
        set_current_surface(n);
        return fail(msg_surface_starts_another_group_group, n);
    }
    surface_record& s = surfaces[n];
    s.grptype = static_cast<uint8_t>(group_type);
    if (group_type == group_kind::nonsequential) {
        flag_set(flag::nonsequential_group_entry);
        // A surface taken into a non-sequential group gives up its curvature and thickness solves
        // and its thickness pickup.
        entry_clear_curvature_solve(n);
        entry_clear_thickness_solve(n);
        entry_clear_thickness_pickup(n);
    }
    s.grpcode = group_position::member;
    cursnbr = n;
    current_surface_announce();
    entry_changed(true);
    return 0;
}

namespace {

// Commands 1073 and 1074: the ORD and REF actions of a member of a non-sequential group.
int group_action(int command)
{
    echo_command_name("%s ", command);
    const bool ord = arg_integer(0) == 2;
    print_text(ord ? "ORD " : "REF ");
    surface_record& s = surfaces[cursnbr];
    // The four bytes of the chosen action are bound once, so the code below serves both ORD and
    // REF.
    uint8_t& act = ord ? s.nsq_act_ord : s.nsq_act_ref;
    uint8_t& con = ord ? s.nsq_con_ord : s.nsq_con_ref;
    uint8_t& gsn = ord ? s.nsq_gsn_ord : s.nsq_gsn_ref;
    uint8_t& hnb = ord ? s.nsq_hnb_ord : s.nsq_hnb_ref;
    const int kind = arg_integer(1);
    if (kind == 0) {
        print_text("OFF\n");
        act = con = gsn = hnb = 0;
        return 0;
    }
    int g = 0;
    switch (kind) {
    case 1:
        g = arg_integer(2);
        print_formatted("PK %d ", g);
        // Once the group is no longer being entered, the surface number is turned into a position
        // within the group, where a negative one counts from the current surface. With the group
        // starting at 4 and the current surface 6, PK -1 becomes 5 and is stored as 1. During
        // entry the number is stored as typed.
        if (entry_state < 1) {
            if (g < 0) g += cursnbr;
            if (flag_test(flag::reading_lens_file)) g += lens_file_surface_offset;
            g -= group_start;
        }
        break;
    case 2: print_text("RFL "); break;
    case 3: print_text("OBS "); break;
    case 4: print_text("UND "); break;
    case 5: print_text("XPO "); break;
    default: print_text("UND "); break;
    }
    const int condition = arg_integer(3);
    int h = 0;
    if (condition == 1) print_text("NEG\n");
    else if (condition == 2) print_text("POS\n");
    else {
        const bool before = condition == 3;
        // The hit count is typed with one of the two commands; the other uses 2 for "before" and 1
        // for "after".
        h = command == cmd::nac_hits ? arg_integer(4) : (before ? 2 : 1);
        print_formatted(before ? "BH %d\n" : "AH %d\n", h);
    }
    // The range is tested before the four bytes are written, so a refused action leaves the old
    // one whole.
    if (g < 0 || g > 127) return msg_surface_group_surface_number_must;
    act = static_cast<uint8_t>(kind);
    con = static_cast<uint8_t>(condition);
    gsn = static_cast<uint8_t>(g);
    hnb = static_cast<uint8_t>(h);
    entry_changed();
    return 0;
}

}  // namespace

int nonsequential_group_cmd()
{
    entry_lens_ready();
    const sheet_output_scope output;
    const int command = dispatcher.current_command;
    surface_record& s = surfaces[cursnbr];
    switch (command) {
    case cmd::nsq_begin: {
        // The object surface cannot start a group, and a begin inside another group is ignored
        // without an error.
        if (cursnbr <= 0 || group_type != 0) return 0;
        group_start = cursnbr;
        entry_state = 1;
        group_type = group_kind::nonsequential;
        s.grptype = group_kind::nonsequential;
        s.grpcode = group_position::enters;
        flag_set(flag::group_entry);
        echo_command_name("%s\n", command);
        const int r = surface_advance_cmd();
        // If the first member cannot be added, the marks on the opening surface are taken back, so
        // that no group of one surface remains.
        if (r != 0) {
            surfaces[group_start].grpcode = 0;
            surfaces[group_start].grptype = 0;
            group_selection_clear();
        }
        return r;
    }
    case cmd::nsq_end: {
        if (entry_state == 0) return 0;
        // An ordinary surface that follows, other than the image, becomes the last of the group.
        // With the current surface 5 and the image at 8, surface 6 is taken over. With the image
        // at 6 the state stays 1, and a new surface is inserted in front of the image.
        if (cursnbr < lens.imsnbr - 1 && surfaces[cursnbr + 1].grptype == 0) entry_state = -1;
        const int r = surface_advance_cmd();
        if (r != 0) return r;
        // The advance has just moved cursnbr to the last surface, and that is the one this call
        // marks as leaving.
        group_entry_close();
        echo_command_name("%s\n", command);
        if (lens.lens_file_reading) {
            const output_switch_scope shown(1);
            print_message(msg_group_closed);
        }
        return 0;
    }
    case cmd::eli:
        s.eli = static_cast<uint8_t>(arg_integer(0) & 0xFF);
        echo_command_int("%s ", command, s.eli);
        return 0;
    case cmd::nac:
    case cmd::nac_hits: return entry_finish(group_action(command));
    default: return 0;
    }
}
