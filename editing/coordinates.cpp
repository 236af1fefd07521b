// Coordinate data of the current surface: decentres and tilts, the return to an earlier
// surface's coordinates, global coordinates of an earlier surface, and bends.
#include <cmath>
#include <cstring>

#include "editing/entry_common.h"
#include "editing/lens_entry.h"
#include "lens/command_echo.h"
#include "lens/editing_services.h"
#include "lens/lens_data.h"
#include "lens/lens_messages.h"
#include "lens/special_data.h"
#include "numeric/memory.h"
#include "runtime/command_place.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/lens.h"
#include "messages/lens_entry.h"
#include "defs/lens_entry.h"

// Edits the coordinate data of surfaces, which sits in up to three separately allocated records:
// the decentre, the return reference and the global reference. A null pointer means that the
// surface has no such data. A command enters through coordinate_data_cmd, which runs
// coordinate_body on the current surface and reports the change only if that succeeded. Handlers
// that need a decentre record create it on demand, and pickups from other surfaces are dissolved
// or cause a refusal, depending on the command. The bend flag ben is kept apart from reversed
// decentres, tilt offsets, and return or global references.
void surface_reset_coordinates(int n)
{
    if (!surface_index_valid(n)) return;
    if (surfaces[n].decenter) decenter_record_reset(*surfaces[n].decenter);
    surfaces[n].ben = 0;
}

// After a result of 0 the surface has a decentre record and s.decenter can be used. An existing
// record is left untouched, while a new one also clears the bend flag.
int surface_ensure_coordinates(int n)
{
    if (!surface_index_valid(n)) return msg_surface_out_of_range;
    if (surfaces[n].decenter) return 0;
    if (surface_make_decenter(n) != 0) return msg_lens_no_memory;
    surfaces[n].ben = 0;
    return 0;
}

// Moves the thickness of the surface that enters a nonsequential group into the z decentre of the
// surface that leaves it. With an entry thickness of 12 and a dcz of 3 at the exit, the results
// are 0 and 15. A repeated run adds 0, because the entry thickness is gone by then.
int group_thickness_to_decenter()
{
    if (!surfaces) return 0;
    double taken = 0.0;
    for (int s = 1; s <= lens.imsnbr; ++s) {
        surface_record& r = surfaces[s];
        if (r.grptype != group_kind::nonsequential) continue;
        if (r.grpcode == group_position::enters) {
            taken = r.th;
            r.th = 0.0;
            r.thtyp = 0;
            continue;
        }
        // Surfaces between entry and exit get a record too, although their values are not altered
        // here.
        if (surface_ensure_coordinates(s) != 0) return msg_lens_no_memory;
        if (r.grpcode == group_position::leaves) r.decenter->dcz += taken;
    }
    return 0;
}

// Frees a decentre record whose values are all zero. Surfaces inside or leaving a nonsequential
// group keep theirs, and so does a surface with a global reference.
void entry_drop_null_coordinates(int n, int update)
{
    if (!surface_index_valid(n)) return;
    surface_record& s = surfaces[n];
    if (s.grptype == group_kind::nonsequential && s.grpcode != group_position::enters) return;
    if (!s.decenter || s.global_coords) return;
    const decenter_record& d = *s.decenter;
    // The offsets count as well: a record that only moves the tilt point is not empty.
    const double values[] = {d.dcx, d.dcy, d.dcz, d.tla, d.tlb, d.tlc, d.tox, d.toy, d.toz};
    for (double v : values)
        if (!(v == 0.0)) return;
    if (d.pickup_sign != 0) return;
    mem_free(s.decenter);
    s.decenter = nullptr;
    entry_changed();
    // A caller that sees to the update itself passes 0.
    if (update) entry_update();
}

// Guards against changing coordinates tied to another surface by a pickup. With strict 0 the
// current surface's own pickup is dissolved with a message, its values stay, and the command goes
// on. With strict nonzero the pickup is a refusal, and so is a later surface that takes its
// coordinates from this one.
int coordinate_pickup_check(int strict)
{
    const int c = cursnbr;
    decenter_record* d = surfaces[c].decenter;
    if (d && (d->pickup_source != 0 || d->pickup_sign != 0)) {
        if (!strict) {
            d->pickup_source = d->pickup_sign = 0;
            show_error(msg_coordinate_pickup_surface_removed);
            return 0;
        }
        return fail(msg_coordinates_picked_up_from_surface, static_cast<int>(d->pickup_source));
    }
    if (strict && c >= 1)
        for (int k = c + 1; k <= lens.imsnbr; k++)
            if (surfaces[k].decenter && surfaces[k].decenter->pickup_source == c) {
                return fail(msg_surface_picks_up_coordinates_surface, k);
            }
    return 0;
}

namespace {

// A surface number given relative (below 1) or, while a lens file is merged, offset.
int referenced_surface(int c)
{
    int s = arg_integer(0);
    // On surface 7 an argument of -2 means surface 5, and 0 means surface 7 itself. Only absolute
    // numbers get the file offset; relative ones already count from the shifted position.
    if (s < 1) s += c;
    else if (flag_test(flag::reading_lens_file)) s += lens_file_surface_offset;
    return s;
}

int ensure_block(decenter_record*& block, int reference)
{
    if (!block) {
        block = static_cast<decenter_record*>(mem_alloc_array(1, sizeof(decenter_record)));
        if (!block) return msg_lens_no_memory;
        decenter_record_reset(*block);
    }
    // In return and global records, pickup_source holds the number of the referenced surface. A
    // block that already exists just gets the new number.
    block->pickup_source = static_cast<int16_t>(reference);
    return 0;
}

int coordinate_body(int c, int command)
{
    surface_record& s = surfaces[c];
    const bool editor = from_editor();
    const bool echo = !from_sheet();
    const double x = arg_double(0);
    switch (command) {
    case cmd::dt: {
        if (const int r = coordinate_pickup_check(0); r != 0) return r;
        if (const int r = surface_ensure_coordinates(c); r != 0) return r;
        const int mode = arg_integer(0) < 0 ? decenter_mode::tilt_then_decentre
                                            : decenter_mode::decentre_then_tilt;
        // A negative mode is the reversed order, tilt before decentre, which a bend rules out.
        if (mode < 0 && s.ben) return msg_bend_cannot_have_reversed_decentre;
        s.decenter->dt = mode;
        if (echo) echo_command_int("%s  ", command, mode);
        return 0;
    }
    case cmd::dcx:
    case cmd::dcy:
    case cmd::dcz:
    case cmd::tla:
    case cmd::tlb:
    case cmd::tlc: {
        if (const int r = coordinate_pickup_check(0); r != 0) return r;
        if (const int r = surface_ensure_coordinates(c); r != 0) return r;
        // The addresses can be taken only once the record exists. Their order must match the
        // command list below, since the position in that list is the index here.
        double* fields[] = {&s.decenter->dcx, &s.decenter->dcy, &s.decenter->dcz,
                            &s.decenter->tla, &s.decenter->tlb, &s.decenter->tlc};
        *fields[command_place({cmd::dcx, cmd::dcy, cmd::dcz, cmd::tla, cmd::tlb, cmd::tlc},
                              command)] = x;
        if (echo) echo_command_double("%s ", command, x);
        return 0;
    }
    case cmd::rco: {
        if (s.ben) return msg_bend_cannot_return_take_global;
        // Within a nonsequential group only the surface that leaves it may return to other
        // coordinates.
        if (c < 1 ||
            (s.grptype == group_kind::nonsequential && s.grpcode != group_position::leaves)) {
            return fail(msg_surface_cannot_return_coordinates_another, c);
        }
        const int ref = referenced_surface(c);
        // The reference may be the surface itself, unlike for global coordinates, where it must be
        // an earlier one.
        if (ref > c || ref < 1) {
            return fail(msg_surface_not_surface_from_1_lens_entry, ref);
        }
        if (const int r = ensure_block(s.return_coords, ref); r != 0) return r;
        // The thickness now counts from the referenced surface. With the next vertex at 30 and the
        // reference at 10 it becomes 20, so the next surface stays where it was. The last surface
        // has no successor and is left out.
        if (editor && c < lens.imsnbr) s.th = surfaces[c + 1].vertex_z - surfaces[ref].vertex_z;
        if (echo) {
            if (ref == c) echo_command_name("%s\n", command);
            else echo_command_int("%s  ", command, ref);
        }
        return 0;
    }
    case cmd::rco_clear:
        if (s.return_coords) {
            if (s.array_mark == array_bracket::ends) return msg_surface_ends_lens_array_keeps;
            mem_free(s.return_coords);
            s.return_coords = nullptr;
            // Without the return the thickness counts from this surface's own vertex again.
            if (editor && c < lens.imsnbr) s.th = surfaces[c + 1].vertex_z - s.vertex_z;
        }
        if (echo) echo_command_name("%s\n", command);
        return 0;
    case cmd::gc: {
        // The strict form, so a pickup on either side stops the command before anything is
        // altered.
        if (const int r = coordinate_pickup_check(1); r != 0) return r;
        if (s.ben) return msg_bend_cannot_return_take_global;
        // Surface 1 has no earlier surface to refer to, and in a nonsequential group only the
        // entering surface qualifies.
        if (c < 2 ||
            (s.grptype == group_kind::nonsequential && s.grpcode != group_position::enters)) {
            return fail(msg_surface_cannot_take_global_coordinates, c);
        }
        const int ref = referenced_surface(c);
        if (ref >= c || ref < 1) {
            return fail(msg_surface_not_surface_from_1, ref);
        }
        // Global coordinates need both records: the decentre for the values and the second block
        // for the reference.
        if (const int r = surface_ensure_coordinates(c); r != 0) return r;
        if (const int r = ensure_block(s.global_coords, ref); r != 0) return r;
        if (echo) echo_command_int("%s  ", command, ref);
        return 0;
    }
    case cmd::gc_clear:
        if (const int r = coordinate_pickup_check(1); r != 0) return r;
        if (s.global_coords) {
            mem_free(s.global_coords);
            s.global_coords = nullptr;
            // The pointer must be null by now, because the helper keeps the record of a surface
            // that has a global reference. The 0 leaves the update to coordinate_data_cmd.
            if (editor) entry_drop_null_coordinates(c, 0);
        }
        if (echo) echo_command_name("%s\n", command);
        return 0;
    case cmd::bcr:
        if (c < 1) {
            return fail(msg_surface_cannot_return_coordinates_another, c);
        }
        if (const int r = surface_ensure_coordinates(c); r != 0) return r;
        s.decenter->bcr = 1;
        if (echo) echo_command_name("%s\n", command);
        return 0;
    case cmd::bcr_clear:
        if (const int r = coordinate_pickup_check(0); r != 0) return r;
        if (const int r = surface_ensure_coordinates(c); r != 0) return r;
        s.decenter->bcr = 0;
        if (echo) echo_command_name("%s\n", command);
        return 0;
    case cmd::tox:
    case cmd::toy:
    case cmd::toz: {
        // The reverse of the test under ben, which refuses a surface that already has offsets.
        if (s.ben) return msg_offsets_bend_cannot_set;
        if (const int r = surface_ensure_coordinates(c); r != 0) return r;
        double* fields[] = {&s.decenter->tox, &s.decenter->toy, &s.decenter->toz};
        *fields[command_place({cmd::tox, cmd::toy, cmd::toz}, command)] = x;
        if (echo) echo_command_double("%s ", command, x);
        return 0;
    }
    case cmd::ben: {
        if (c < 1 || s.grptype == group_kind::nonsequential) {
            return fail(msg_surface_cannot_bend, c);
        }
        // A bend excludes both references, just as rco and gc refuse a surface that is bent.
        if (s.return_coords || s.global_coords) return msg_1040;
        if (const decenter_record* d = s.decenter) {
            if (d->dt < 0) return msg_bend_cannot_have_reversed_decentre;
            // Offsets up to 1e-40 in size count as zero.
            if (std::fabs(d->tox) > 1e-40 || std::fabs(d->toy) > 1e-40 || std::fabs(d->toz) > 1e-40)
                return msg_bend_cannot_have_offsets_tilt;
        }
        if (const int r = surface_ensure_coordinates(c); r != 0) return r;
        s.ben = 1;
        if (echo) echo_command_name("%s\n", command);
        return 0;
    }
    case cmd::ben_clear:
        // Only the flag goes; the decentre record and its tilts remain.
        if (s.decenter && s.ben) s.ben = 0;
        if (echo) echo_command_name("%s\n", command);
        return 0;
    case cmd::dc_clear:
        if (s.decenter) {
            mem_free(s.decenter);
            s.decenter = nullptr;
            // The global reference cannot stand without the decentre record, so it goes too, along
            // with the bend flag. A return reference is independent and stays.
            mem_free(s.global_coords);
            s.global_coords = nullptr;
            s.ben = 0;
        }
        if (echo) echo_command_name("%s\n", command);
        return 0;
    default: return 0;
    }
}

}  // namespace

// A refused command returns its code before the lens is reported as changed. From the sheet, the
// update runs at once and its result becomes the result of the command.
int coordinate_data_cmd()
{
    entry_lens_ready();
    const int r = coordinate_body(cursnbr, dispatcher.current_command);
    if (r != 0) return r;
    entry_changed();
    return from_sheet() ? entry_update() : 0;
}
