// The special apertures of the current surface: their number, their values and their
// pickups, each entry named by a letter from A.
#include <cctype>
#include <cstring>
#include <string>

#include "editing/entry_common.h"
#include "editing/lens_entry.h"
#include "lens/command_echo.h"
#include "lens/editing_services.h"
#include "lens/lens_data.h"
#include "numeric/memory.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/lens.h"
#include "messages/lens_entry.h"
#include "messages/lens_listing.h"
#include "messages/runtime_tables.h"
#include "defs/lens_entry.h"

namespace {

}  // namespace

// A new entry is an ellipse (type 1) of zero size with action 4, listed as none. Its letter
// follows its place, A for 0 and C for 2. The array of surface n must already reach past k.
void special_aperture_reset(int n, int k)
{
    special_aperture_entry& e = surfaces[n].special_apertures[k];
    e.ay1 = e.ay2 = e.avy3 = e.avy4 = 0.0;
    e.ax1 = e.ax2 = e.avx3 = e.avx4 = 0.0;
    e.aan = 0.0;
    e.pickup_surface = 0;
    e.atp = 1;
    e.aac = 4;
    e.winding = 0;
    e.letter = static_cast<char>('A' + k);
    e.agn = 0;
    e.pickup_letter = ' ';
}

namespace {

// Entry index from a letter (any case) or an index; entry 0 when missing.
int entry_index(int i)
{
    // Letters count from A, so c gives 2. A digit sent as text gives a negative index, which
    // aperture_body rejects; a number is taken as an index from 0.
    if (arg_is_text(i)) {
        const std::string t = arg_string(i);
        return t.empty() ? 0 : std::toupper(static_cast<unsigned char>(t[0])) - 'A';
    }
    return arg_given(i) ? arg_integer(i) : 0;
}

int set_count(int c, int command, int n)
{
    surface_record& s = surfaces[c];
    if (n < 1) {
        return fail(msg_count_below_one, n);
    }
    // The new array is filled before the old one is freed, so a failed allocation leaves the
    // surface as it was. Going from 2 entries to 5 keeps A and B and resets C, D and E; going from
    // 5 to 2 drops the last three.
    auto* made =
        static_cast<special_aperture_entry*>(mem_alloc_array(n, sizeof(special_aperture_entry)));
    if (!made) return s.special_apertures ? msg_no_memory : msg_lens_no_memory;
    const int keep = s.special_apertures ? std::min<int>(s.numsap, n) : 0;
    if (keep > 0) std::memcpy(static_cast<void*>(made), s.special_apertures, keep * sizeof *made);
    mem_free(s.special_apertures);
    s.special_apertures = made;
    s.numsap = static_cast<int16_t>(n);
    for (int k = keep; k < n; k++) special_aperture_reset(c, k);
    entry_changed();
    echo_command_int("%s ", command, n);
    return 0;
}

void report_value(int message, char letter, double v)
{
    print_message(message, letter);
    print_blanks(1);
    print_real(v);
    print_newline();
}

// Clearing and counting come first because they must also work on a surface without special
// apertures; the other commands need an existing entry. A case that changes the entry leaves the
// switch by break to reach entry_changed, while early returns skip it.
int aperture_body(int c, int command)
{
    surface_record& s = surfaces[c];
    switch (command) {
    case cmd::apn_clear:
    case cmd::apertures_clear:
        if (s.special_apertures) {
            mem_free(s.special_apertures);
            s.special_apertures = nullptr;
            s.numsap = 0;
            entry_changed();
        }
        if (!from_sheet()) echo_command_name("%s\n", command);
        return 0;
    case cmd::apn:
    case cmd::aperture_count: return set_count(c, command, arg_integer(0));
    default: break;
    }
    if (!s.special_apertures || s.numsap <= 0) {
        return fail(msg_surface_no_special_apertures, c);
    }
    // These two commands take a point number first, so their letter and value are arguments 1 and
    // 2 instead of 0 and 1.
    const bool point_command = command == cmd::avx_ || command == cmd::avy_;
    const int k = entry_index(point_command ? 1 : 0);
    if (k < 0 || k >= s.numsap) {
        // The message names the last valid letter, C for three entries, and the command still ends
        // with result 0.
        show_error(msg_special_apertures_surface_end_letter, static_cast<char>('A' - 1 + s.numsap));
        return 0;
    }
    special_aperture_entry& e = s.special_apertures[k];
    const double v = arg_double(point_command ? 2 : 1);
    const int iv = arg_integer(point_command ? 2 : 1);
    switch (command) {
    case cmd::ay1:
    case cmd::aperture_y1:
        e.ay1 = v;
        report_value(msg_aperture_y1, e.letter, v);
        break;
    case cmd::ay2:
    case cmd::aperture_y2:
        e.ay2 = v;
        report_value(msg_aperture_y2, e.letter, v);
        break;
    case cmd::ax1:
    case cmd::aperture_x1:
        e.ax1 = v;
        report_value(msg_aperture_x1, e.letter, v);
        break;
    case cmd::ax2:
    case cmd::aperture_x2:
        e.ax2 = v;
        report_value(msg_aperture_x2, e.letter, v);
        break;
    case cmd::aan:
    case cmd::aperture_angle:
        e.aan = v;
        report_value(msg_aperture_angle, e.letter, v);
        break;
    case cmd::atp:
    case cmd::aperture_type: {
        // A type outside 1 to 4 becomes 1, which also keeps the index into labels within its four
        // places.
        e.atp = static_cast<uint8_t>(iv >= 1 && iv <= 4 ? iv : 1);
        static const int labels[] = {msg_ellipse, msg_rectangle, msg_triangle, msg_quadrilat};
        print_message(msg_aperture_type, e.letter);
        print_blanks(1);
        print_message(labels[e.atp - 1]);
        print_newline();
        break;
    }
    case cmd::aac:
    case cmd::aperture_action: {
        e.aac = static_cast<uint8_t>(iv < 1 ? 1 : iv > 2 ? 4 : iv);
        static const int labels[] = {msg_obscure, msg_transmit, msg_reflect, msg_none_lens_listing};
        print_message(msg_aperture_action, e.letter);
        print_blanks(1);
        print_message(labels[e.aac - 1]);
        print_newline();
        break;
    }
    case cmd::apk:
    case cmd::aperture_pickup: {
        int source = arg_integer(1);
        // A source of 0 or less is relative to the current surface: on surface 7, -2 means surface
        // 5 and 0 means surface 7.
        if (source <= 0) source += c;
        const std::string letter = arg_string(2);
        const int j =
            letter.empty() ? -1 : std::toupper(static_cast<unsigned char>(letter[0])) - 'A';
        if (!surface_index_valid(source) || source > lens.imsnbr ||
            !surfaces[source].special_apertures || j < 0 || j >= surfaces[source].numsap) {
            return fail(msg_surface_special_aperture_pick_up, c);
        }
        // Only the reference is stored here; the entry's own dimensions stay as they are.
        e.pickup_surface = static_cast<int16_t>(source);
        e.pickup_letter = static_cast<char>('A' + j);
        echo_command_name("%s ", command);
        print_formatted("%c  %d  %c\n", e.letter, source, e.pickup_letter);
        break;
    }
    case cmd::avx_:
    case cmd::avy_: {
        const int p = arg_integer(0);
        if (p < 1 || p > 4) return 0;
        // Points 1 and 2 share their storage with the box limits that the ax1, ax2, ay1 and ay2
        // commands set.
        double* xs[] = {&e.ax1, &e.ax2, &e.avx3, &e.avx4};
        double* ys[] = {&e.ay1, &e.ay2, &e.avy3, &e.avy4};
        *(command == cmd::avx_ ? xs : ys)[p - 1] = v;
        // Gives 1 when points 1, 2 and 3 run clockwise, with x to the right and y up, and 0 when
        // they run the other way or lie on a line. For (0, 0), (0, 1) and (1, 0) it is 1 * 1 - 0 *
        // 0 = 1. Point 4 does not enter.
        e.winding =
            (e.ay2 - e.ay1) * (e.avx3 - e.ax1) - (e.avy3 - e.ay1) * (e.ax2 - e.ax1) > 0 ? 1 : 0;
        print_message(command == cmd::avx_ ? msg_aperture_entries_aperture : msg_y_aperture, p,
                      e.letter);
        print_blanks(1);
        print_real(v);
        print_newline();
        break;
    }
    case cmd::agn:
        e.agn = static_cast<uint8_t>(iv & 0xFF);
        print_message(msg_aperture_entries_aperture_group, e.letter, static_cast<int>(e.agn));
        print_newline();
        break;
    default: return 0;
    }
    entry_changed();
    return 0;
}

}  // namespace

// Works on surface cursnbr, which must be above 0. When the command comes from a sheet and
// aperture_body returns 0, the result of entry_update is returned in its place.
int special_aperture_cmd()
{
    entry_lens_ready();
    const int c = cursnbr;
    if (c <= 0) {
        return fail(msg_object_surface, c);
    }
    const sheet_output_scope output;
    const int r = aperture_body(c, dispatcher.current_command);
    if (r == 0 && from_sheet()) return entry_update();
    return r;
}
