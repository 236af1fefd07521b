// Structures that join surfaces: lens arrays (a start surface with a regular or tabular grid
// of channels, and an end surface that returns to it), surface groups, the group entry of a
// lens file surface by surface, and the stock element of the lens catalog.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "editing/entry_common.h"
#include "editing/lens_entry.h"
#include "editing/beside_surfaces_entry.h"
#include "lens/command_echo.h"
#include "lens/lens_data.h"
#include "lens/update.h"
#include "numeric/memory.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/message_table.h"
#include "runtime/messages.h"
#include "runtime/table_files.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "runtime/service_tables.h"
#include "messages/lens.h"
#include "messages/lens_catalogs.h"
#include "messages/lens_entry.h"
#include "messages/lens_entry_3.h"
#include "defs/lens_entry_3.h"

extern int cursnbr;

namespace {

// Channel memory comes from mem_alloc_array, so each channel is assigned the type's default values
// before it is used.
void channel_reset(lens_array_channel& ch) { ch = lens_array_channel{}; }

// Makes surface c the start of an array, or redefines the array that already starts there. The
// refusals come before the first change, so a refused command leaves the surface as it was.
int array_start(int c)
{
    // Surface 0 can't start an array. From the sheet the last surface before the image is refused
    // too, since array_end_set allows no end at the image there: with the image at 10, a start at
    // 9 would have no place for its end, while 8 can end at 9.
    if (c == 0 || (from_sheet() && c >= lens.imsnbr - 1)) {
        return fail(msg_array_start_refused, c);
    }
    surface_record& s = surfaces[c];
    if (s.grptype == group_kind::nonsequential) return msg_array_in_group;
    if (s.array_mark == array_bracket::ends) return msg_array_open;
    if (c < lens.imsnbr && surfaces[c + 1].array_mark == array_bracket::starts)
        return msg_array_open;
    // The nearest mark before c decides. If it is a start, that array is still open and c would
    // lie inside it; if it is an end, the earlier array is complete and the search can stop.
    for (int k = c - 1; k >= 1; --k) {
        if (surfaces[k].array_mark == array_bracket::none) continue;
        if (surfaces[k].array_mark == array_bracket::starts) return msg_array_open;
        break;
    }
    // The first argument selects the form: 0 is a regular grid, anything else a table. The second
    // is a channel count only for a table; for a regular grid the same position is the x spacing,
    // so the count is checked only when the kind is not 0.
    const int kind = arg_integer(0, 0);
    const int count = arg_integer(1, 0);
    if (kind != 0 && count < 1) {
        return fail(msg_count_below_one, count);
    }
    if (!s.lens_array) {
        s.lens_array =
            static_cast<lens_array_record*>(mem_alloc_array(1, sizeof(lens_array_record)));
        if (!s.lens_array) return msg_lens_no_memory;
        *s.lens_array = lens_array_record{};
    } else {
        mem_free(s.lens_array->channels);
    }
    lens_array_record& a = *s.lens_array;
    // The old channel table was freed above or never existed, so the pointer is cleared at once.
    // Otherwise a regular array, or a failed allocation that ends in array_remove, would free the
    // old table a second time.
    a.channels = nullptr;
    a.ary_dac = 0;
    s.array_mark = array_bracket::starts;
    if (kind == 0) {
        a.ary_typ = 1;
        a.ary_numchn = 0;
        a.ary_xspac = arg_double(1, 0.0);
        a.ary_yspac = arg_double(2, 0.0);
        a.ary_yoff = arg_double(3, 0.0);
        if (!from_sheet()) {
            echo_command_name("%s REG ", dispatcher.current_command);
            print_real(a.ary_xspac);
            print_text(" ");
            print_real(a.ary_yspac);
            print_text(" ");
            print_real(a.ary_yoff);
            print_newline();
        }
        return 0;
    }
    a.ary_typ = 2;
    a.ary_numchn = count;
    a.channels =
        static_cast<lens_array_channel*>(mem_alloc_array(count, sizeof(lens_array_channel)));
    // The surface is already marked as a start here, so the half-made array is taken out again
    // rather than left as a table without channels.
    if (!a.channels) {
        array_remove(c);
        return msg_lens_no_memory;
    }
    for (int k = 0; k < count; ++k) channel_reset(a.channels[k]);
    if (!from_sheet()) {
        echo_command_name("%s TBL ", dispatcher.current_command);
        print_formatted("%3d\n", count);
    }
    return 0;
}

// "ACH k [OFF] x y z a b c": with seven values after the channel number the first of them
// is the on/off word (OFF reads as 0), with six the channel is on.
int array_channel(lens_array_record& a)
{
    if (a.ary_typ != 2) return msg_not_tabular;
    const int k = arg_integer(0, 0);
    // Channels are numbered from 1 in the command and from 0 in memory, so k = 1 is the first
    // element and k = ary_numchn the last.
    if (k < 1 || k > a.ary_numchn) {
        return fail(msg_channel_range, a.ary_numchn);
    }
    int given = 0;
    while (given < dispatcher.arg_count && arg_given(given)) ++given;
    // The channel number, the word and six values make eight arguments. With "ACH 2 OFF 0 0 5 0 0
    // 0" the values start at argument 2; with "ACH 2 0 0 5 0 0 0" there are seven, the channel is
    // on and the values start at argument 1.
    const bool word = given >= 8;
    const int on = word ? arg_double(1) != 0.0 : 1;
    double v[6];
    // Values left out read as 0.0 and replace what the channel held, so "ACH 3 1 2" sets x to 1
    // and y to 2, clears the other four and turns the channel on.
    for (int i = 0; i < 6; ++i) v[i] = arg_double(i + (word ? 2 : 1), 0.0);
    lens_array_channel& ch = a.channels[k - 1];
    ch.on = on;
    ch.ary_xc = v[0], ch.ary_yc = v[1], ch.ary_zc = v[2];
    ch.ary_tla = v[3], ch.ary_tlb = v[4], ch.ary_tlc = v[5];
    if (!from_sheet()) {
        echo_command_name("%s ", dispatcher.current_command);
        print_formatted("%3d ", k);
        // Only OFF is echoed. A channel that is on gets the form with six values, which reads back
        // as on.
        if (!on) print_text("OFF ");
        for (int i = 0; i < 6; ++i) {
            print_real(v[i]);
            print_text(i < 5 ? " " : "\n");
        }
    }
    return 0;
}

}  // namespace

// Makes surface n the end of the open array before it. It needs a start as the nearest mark behind
// n and no end as the nearest mark from n onward; the surface's return coordinates are then tied
// to the start.
int array_end_set(int n)
{
    if (from_sheet() && n >= lens.imsnbr) return msg_array_end_at_image;
    const surface_record& s = surfaces[n];
    // Inside a nonsequential group only the surface where the group is left may end an array.
    if (s.grptype == group_kind::nonsequential && s.grpcode != group_position::leaves)
        return msg_array_end_in_group;
    if (s.array_mark == array_bracket::starts) return msg_array_open;
    // The search begins at n itself, so a surface that already ends an array is refused as well.
    // With an array from 3 to 7, an end at 5 meets the end mark at 7 and is refused.
    for (int k = n; k < lens.imsnbr; ++k) {
        if (surfaces[k].array_mark == array_bracket::none) continue;
        if (surfaces[k].array_mark == array_bracket::ends) return msg_array_open;
        break;
    }
    // 0 can stand for "no start found" because array_start refuses surface 0.
    int start = 0;
    for (int k = n - 1; k >= 1; --k)
        if (surfaces[k].array_mark != array_bracket::none) {
            start = k;
            break;
        }
    if (start == 0 || surfaces[start].array_mark == array_bracket::ends) return msg_no_array_start;
    surface_record& e = surfaces[n];
    // Return coordinates that the surface already has are kept, and only their pickup source
    // changes. A new record gets its defaults before use.
    if (!e.return_coords) {
        e.return_coords =
            static_cast<decenter_record*>(mem_alloc_array(1, sizeof(decenter_record)));
        if (!e.return_coords) return msg_lens_no_memory;
        *e.return_coords = decenter_record{};
    }
    // The link back to the start is stored as a surface index.
    e.return_coords->pickup_source = static_cast<int16_t>(start);
    e.array_mark = array_bracket::ends;
    return 0;
}

void array_remove(int c)
{
    surface_record& s = surfaces[c];
    // The end surface is looked up while the start's mark and record still stand, before both are
    // taken away below.
    const int e = array_end_surface(c);
    s.array_mark = array_bracket::none;
    if (s.lens_array) {
        mem_free(s.lens_array->channels);
        mem_free(s.lens_array);
        s.lens_array = nullptr;
    }
    if (e > 0 && surface_index_valid(e)) surfaces[e].array_mark = array_bracket::none;
}

int lens_array_cmd()
{
    entry_lens_ready();
    sheet_output_scope output;
    const int c = cursnbr;
    const int command = dispatcher.current_command;
    if (!surface_index_valid(c)) return 0;
    switch (command) {
    // Start and end are handled first because they work on surfaces that start no array yet. The
    // commands after the switch need an existing start as the current surface.
    case cmd::ary: return array_start(c);
    case cmd::ear: {
        const int r = array_end_set(c);
        if (r == 0 && !from_sheet()) echo_command_name("%s\n", command);
        return r;
    }
    default: break;
    }
    if (surfaces[c].array_mark != array_bracket::starts || !surfaces[c].lens_array) {
        return fail(msg_not_array_start, c);
    }
    lens_array_record& a = *surfaces[c].lens_array;
    switch (command) {
    case cmd::array_remove:
        array_remove(c);
        if (!from_sheet()) echo_command_name("%s\n", command);
        return 0;
    case cmd::ach: return array_channel(a);
    case cmd::dac:
        // Without an argument the switch is turned on, and any nonzero number is stored as 1.
        a.ary_dac = arg_integer(0, 1) != 0 ? 1 : 0;
        if (!from_sheet()) {
            echo_command_name("%s ", command);
            print_text(msg_text(a.ary_dac ? msg_on_lens_entry_3 : msg_off_lens_entry_3, nullptr));
            print_newline();
        }
        return 0;
    default: return 0;
    }
}

// Joins surfaces a to b into one group and expects a <= b within the lens, which surface_group_cmd
// arranges. All surfaces are tested before the first change, so a refusal for an array or a
// nonsequential group inside the range leaves existing groups alone.
int surface_group_create(int kind, int a, int b)
{
    if (a == b) return msg_group_one_surface;
    if (b == lens.imsnbr) return msg_group_at_image;
    for (int s = a; s <= b; ++s) {
        if (surfaces[s].array_mark != array_bracket::none) return msg_group_over_array;
        if (surfaces[s].grptype == group_kind::nonsequential) return msg_group_in_nonsequential;
    }
    // Groups that begin inside the range are dissolved first, since each surface holds only one
    // group type and position.
    for (int s = a; s <= b; ++s)
        if (surfaces[s].grpcode == group_position::enters) group_dissolve(s);
    int type = group_kind::element;
    if (kind == group_kind::nonsequential) {
        type = group_kind::nonsequential;
        // In a nonsequential group the surfaces after the first are placed by coordinates relative
        // to surface a, so thickness pickups and the solves for thickness and curvature are
        // cleared and the decenter's own pickup is cut before the position is computed.
        for (int s = a + 1; s <= b; ++s) {
            entry_clear_thickness_pickup(s);
            entry_clear_thickness_solve(s);
            entry_clear_curvature_solve(s);
            if (surface_ensure_coordinates(s) != 0) return msg_lens_no_memory;
            surfaces[s].decenter->pickup_source = 0;
            surfaces[s].decenter->pickup_sign = 0;
            call_if(lens_update_service.surface_decenter_tilt_from_global, s, a);
        }
    } else {
        // Air inside the range turns an element into an element group. The medium of b is not
        // examined: surfaces 3 and 4 with glass at 3 and air at 4 are one element, while air at 4
        // in a range from 3 to 6 makes a group.
        for (int s = a; s < b; ++s)
            if (surfaces[s].gltyp == medium_kind::air) type = group_kind::element_group;
    }
    for (int s = a; s <= b; ++s) {
        surface_record& r = surfaces[s];
        r.grptype = static_cast<uint8_t>(type);
        r.grpcode = s == a   ? group_position::enters
                    : s == b ? group_position::leaves
                             : group_position::member;
        if (type != group_kind::nonsequential) continue;
        // Only the entering surface of a nonsequential group keeps global coordinates, and only
        // the leaving one keeps return coordinates; the records of the others are freed.
        if (s != a && r.global_coords) {
            mem_free(r.global_coords);
            r.global_coords = nullptr;
        }
        if (s != b && r.return_coords) {
            mem_free(r.return_coords);
            r.return_coords = nullptr;
        }
    }
    // If the current surface lies in the new group, entry goes on within it: the group becomes the
    // one being entered, with a as its first surface.
    if ((from_sheet() || flag_test(flag::lens_entry)) && cursnbr >= a && cursnbr <= b) {
        lens.group_entry_kind = type;
        lens.group_entry_first = a;
        lens.group_entry_last = 0;
        flag_set(flag::group_entry);
        if (cursnbr > a && cursnbr < b) flag_set(flag::nonsequential_group_entry);
    }
    entry_changed(true);
    return 0;
}

int surface_group_cmd()
{
    entry_lens_ready();
    group_entry_close();
    const int command = dispatcher.current_command;
    if (command == cmd::group_create) {
        const int kind = arg_integer(0, 2);
        // The two surfaces may be given in either order; 7 and 3 mean the range 3 to 7.
        const int a = std::min(arg_integer(1, 0), arg_integer(2, 0));
        const int b = std::max(arg_integer(1, 0), arg_integer(2, 0));
        if (a < 0 || b > lens.imsnbr) {
            return fail(msg_group_range, lens.imsnbr);
        }
        const int r = surface_group_create(kind, a, b);
        if (r == 0 && !from_sheet()) {
            echo_command_name("%s ", command);
            print_formatted("%s%3d%3d\n", kind == 2 ? "ELE " : "NSS ", a, b);
        }
        return r;
    }
    if (command == cmd::group_dissolve) {
        // The group must be named by its first surface. The index is tested before the surface is
        // read, and a number inside the group or outside the lens is refused.
        const int s = arg_integer(0, 0);
        if (!surface_index_valid(s) || s > lens.imsnbr || surfaces[s].grptype == group_kind::none ||
            surfaces[s].grpcode != group_position::enters) {
            return fail(msg_no_group_here, s);
        }
        group_dissolve(s);
        entry_changed(true);
        if (!from_sheet()) echo_command_int("%s ", command, s);
    }
    return 0;
}

int group_entry_cmd()
{
    entry_lens_ready();
    sheet_output_scope output;
    const int c = cursnbr;
    switch (dispatcher.current_command) {
    case cmd::lmo: {
        const int kind = arg_integer(0, 0);
        // A request on surface 0, with a group already being entered or with a kind outside 1 to 3
        // does nothing and reports success. The kind test also guards the lookup of the echo line,
        // where kind 2 gives "LMO ELE".
        if (c <= 0 || lens.group_entry_kind != 0 || kind < 1 || kind > 3) return 0;
        static const char* const lines[3] = {"LMO NSS\n", "LMO ELE\n", "LMO EGR\n"};
        if (!from_sheet()) print_text(lines[kind - 1]);
        lens.group_entry_kind = kind;
        surfaces[c].grptype = static_cast<uint8_t>(kind);
        lens.group_entry_first = c;
        lens.group_entry_last = -1;
        // Only the first surface is marked here; the group stays open through group_entry_kind and
        // the flag until group_entry_close.
        surfaces[c].grpcode = group_position::enters;
        flag_set(flag::group_entry);
        return 0;
    }
    case cmd::lme:
        group_entry_close();
        group_selection_clear();
        if (!from_sheet()) echo_command_name("%s\n", dispatcher.current_command);
        return 0;
    case cmd::lmn: {
        if (!surface_index_valid(c)) return 0;
        char* label = surfaces[c].group_label;
        const std::string name = arg_string(0);
        // The label is a fixed field of 11 characters and a terminator. It is blanked first, so a
        // shorter name leaves nothing of the old one: "Doublet" is followed by four blanks, and a
        // longer name is cut after 11 characters.
        std::memset(label, ' ', 11);
        std::memcpy(label, name.data(), std::min<size_t>(name.size(), 11));
        label[11] = '\0';
        if (!from_sheet()) print_formatted("LMN %s\n", label);
        return 0;
    }
    default: return 0;
    }
}

int lens_catalog_insert_cmd()
{
    entry_lens_ready();
    if (dispatcher.current_command == cmd::catalog_insert) {
        // Without an argument the current surface is used. A valid number becomes the current
        // surface before the catalog is looked up.
        const int s = arg_integer(0, cursnbr);
        if (s < 0 || s > lens.imsnbr) {
            return fail(msg_arrays_groups_surface_range, lens.imsnbr);
        }
        cursnbr = s;
    } else if (cursnbr == 0) {
        return msg_no_current_surface;
    }
    const char* name = call_or(entry_extra_service.selected_catalog, nullptr);
    // No selected catalog, an empty name and a missing window service all end in the same message,
    // before a path is built.
    if (!name || !*name || !entry_extra_service.catalog_window_open)
        return msg_catalog_data_missing;
    const std::string path = root_directory + "/bin/lmo/" + name + ".dat";
    // The stream is a temporary that only tests whether the file can be opened; the window service
    // receives the path and not the stream.
    if (!std::ifstream(path)) return msg_catalog_data_missing;
    return entry_extra_service.catalog_window_open(path.c_str());
}
