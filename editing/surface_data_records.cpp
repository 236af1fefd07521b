// Special-data records of the current surface: eikonal surfaces, spline profiles and point
// tables, the perfect-lens values, the polarization element, the coating-layer record, the
// solved spline pair and interferogram data.
#include <cmath>
#include <cstring>
#include <string>

#include "editing/entry_common.h"
#include "editing/lens_entry.h"
#include "editing/procedure_names.h"
#include "lens/command_echo.h"
#include "lens/editing_services.h"
#include "lens/interferogram_file.h"
#include "lens/lens_data.h"
#include "lens/procedure_binding.h"
#include "numeric/memory.h"
#include "runtime/command_place.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/lens_entry.h"
#include "messages/lens_entry_2.h"
#include "messages/runtime_tables.h"
#include "defs/lens_entry_2b.h"

namespace {

}  // namespace

// Edits the optional records that a surface, or the lens as a whole, holds by pointer, with null
// meaning that there is none. Commands usually pass through run_on_current, which readies the
// lens, checks cursnbr, calls the worker for that family and ends lens entry with its result. A
// worker either creates a missing record with its starting values or refuses the command, then
// stores the value, marks the lens as changed and echoes. The spline pair differs in spanning two
// neighbouring surfaces and keeping its record in the lens. Procedure bindings of eikonal records
// must be released before the record is freed.
extern int cursnbr;

namespace {

constexpr int eikonal_name_length = 24;
// The number of coefficients the record can hold, worked out from the array itself so that it
// follows a change of the array's size.
constexpr int eikonal_most = static_cast<int>(sizeof(eikonal_record::ei) / sizeof(double));

bool quiet() { return flag_test(flag::editor_drives_entry) != 0; }

int object_surface_refused(int c) { return fail(msg_object_surface, c); }

// ---- Eikonal surfaces ----

const char* eikonal_kind_word(int kind)
{
    static const char* const words[] = {"Point", "Point-Angle", "Angle", "Angle-Point"};
    return kind >= 0 && kind <= 3 ? words[kind] : "";
}

// The new record is completed before the old one is given up, so a bad count, lack of memory or a
// refused procedure name leaves the surface unchanged. If a record was there, its procedure name
// and coefficients carry over; otherwise the name comes from the second argument.
int eikonal_define(int c, int command)
{
    surface_record& s = surfaces[c];
    const int kind = arg_integer(0) & 0xFF;
    const int n = arg_integer(2);
    if (n < 0 || n > eikonal_most) {
        return fail(msg_eikonal_count, 0, eikonal_most);
    }
    auto* r = static_cast<eikonal_record*>(mem_alloc_array(1, sizeof(eikonal_record)));
    if (!r) return msg_no_memory;
    *r = eikonal_record{};
    r->count = n;
    r->kind = static_cast<uint8_t>(kind);
    eikonal_record* old = s.eikonal_data;
    if (old) {
        std::memcpy(r->proc_name, old->proc_name, sizeof r->proc_name);
        // Copies as many coefficients as both records have. Going from 6 to 4 keeps the first
        // four; going from 6 to 8 keeps all six and leaves the two new ones at zero from the
        // initialization.
        for (int i = 0; i < n && i < old->count; ++i) r->ei[i] = old->ei[i];
    } else {
        const int named =
            store_procedure_name(r->proc_name, eikonal_name_length + 1, arg_string(1));
        if (named != 0) {
            // The new record is not yet attached to the surface, so it must be freed here or it
            // would be lost.
            mem_free(r);
            return named;
        }
    }
    entry_changed();
    if (old) {
        // The old binding is released while its record still exists, before the new record is
        // bound.
        unbind_eikonal_proc(old);
        mem_free(old);
    }
    s.eikonal_data = r;
    // If binding fails, the new record stays on the surface with its count and coefficients but an
    // empty procedure name. The error has been shown by then, so the result only says that the
    // message is in the buffer.
    if (bind_eikonal_proc(r) != 0) {
        show_error(msg_eikonal_unbound, r->proc_name);
        r->proc_name[0] = '\0';
        return result_message_in_buffer;
    }
    if (!quiet()) {
        echo_command_name("%s  ", command);
        print_formatted(" %s ", eikonal_kind_word(kind));
        print_formatted(" %s ", r->proc_name);
        print_formatted("%3d", n);
        print_newline();
    }
    return 0;
}

int eikonal_run(int c, int command)
{
    surface_record& s = surfaces[c];
    switch (command) {
    case cmd::eik: return eikonal_define(c, command);
    case cmd::eik_clear:
        if (s.eikonal_data) {
            unbind_eikonal_proc(s.eikonal_data);
            mem_free(s.eikonal_data);
            s.eikonal_data = nullptr;
            entry_changed();
        }
        if (!quiet()) echo_command_name("%s\n", command);
        return 0;
    case cmd::ei_: {
        eikonal_record* e = s.eikonal_data;
        if (!e) {
            return fail(msg_no_eikonal, c);
        }
        const int k = arg_integer(0);
        // Indices count from zero: with a count of 4, the valid ones are 0 to 3.
        if (k < 0 || k >= e->count) {
            return fail(msg_eikonal_index, static_cast<int>(e->count));
        }
        const double v = arg_double(1);
        e->ei[k] = v;
        entry_changed();
        if (!quiet()) {
            print_message(msg_ei, k);
            // Three blanks after a one-digit index and two after a longer one keep the values in a
            // column.
            print_text(k < 10 ? "   " : "  ");
            echo_double_end(v);
        }
        return 0;
    }
    default: return 0;
    }
}

// ---- Spline profiles and point tables ----

int profile_create(int c, int command)
{
    surface_record& s = surfaces[c];
    const int n = arg_integer(0);
    // spl passes its number on unchanged, while abc_l passes one less: 5 gives m = 5 for the first
    // and m = 4 for the second. The echo shows m, not the number typed.
    const int m = command == cmd::spl ? n : n - 1;
    if (m < 0) {
        return fail(msg_count_below_one, n);
    }
    // A surface holds an asphere or a profile, not both. The question is asked before anything is
    // freed, and any answer other than 0 ends the command with the asphere still in place.
    if (s.asphere) {
        const int answer = ask_question(msg_replace_asphere_by_profile, c);
        if (answer != 0) return answer;
        mem_free(s.asphere);
        s.asphere = nullptr;
    }
    // An existing profile is resized instead of being created again. The kind is written
    // afterwards in both cases, so a command of the other family converts the record.
    const int r = s.spline ? surface_spline_resize(c, m) : surface_make_spline(c, m);
    if (r != 0) return r;
    s.spline->kind = command == cmd::spl ? spline_kind::solved_profile : spline_kind::point_surface;
    s.spline->refit = 1;
    echo_command_int("%s ", command, m);
    return 0;
}

int profile_point(int c, int command)
{
    spline_record* p = surfaces[c].spline;
    if (!p) {
        return fail(msg_no_profile, c);
    }
    // A missing index becomes -1 and is refused by the range check, instead of passing for point
    // 0.
    const int k = arg_integer(0, -1);
    if (k < 0 || k >= p->point_count) {
        return fail(msg_point_index, p->point_count - 1);
    }
    const double v = arg_double(1);
    int report = 0;
    double* array = nullptr;
    switch (command) {
    case cmd::sh_: array = p->sh, report = msg_sh; break;
    case cmd::ss_: array = p->ss, report = msg_ss; break;
    case cmd::abcx_: array = p->abcx, report = msg_abcx; break;
    case cmd::abcy_: array = p->abcy, report = msg_abcy; break;
    default: array = p->abcz, report = msg_abcz; break;
    }
    array[k] = v;
    // Marks the profile for a new fit, since what was worked out from the points no longer matches
    // them.
    p->refit = 1;
    entry_changed();
    print_message(report, k);
    if (k < 10) print_text(" ");
    echo_double_end(v);
    return 0;
}

int profile_run(int c, int command)
{
    switch (command) {
    case cmd::spl:
    case cmd::abc_l: return profile_create(c, command);
    case cmd::sh_:
    case cmd::ss_:
    case cmd::abcx_:
    case cmd::abcy_:
    case cmd::abcz_: return profile_point(c, command);
    case cmd::spl_clear:
    case cmd::abc_clear:
        // Only an existing profile marks the lens as changed; the echo is given either way.
        if (surfaces[c].spline) {
            surface_free_profile(c);
            entry_changed();
        }
        echo_command_name("%s\n", command);
        return 0;
    default: return 0;
    }
}

// ---- Perfect lens, polarization element, coating layers ----

int perfect_lens_run(int c, int command)
{
    surface_record& s = surfaces[c];
    if (command == cmd::pfl_clear) {
        mem_free(s.profile);
        s.profile = nullptr;
        entry_changed();
        echo_command_name("%s\n", command);
        return 0;
    }
    // The record is made by the first of the two value commands, zeroed, so the value not yet
    // entered stays at 0 until its own command comes.
    if (!s.profile) {
        s.profile = static_cast<profile_record*>(mem_alloc_array(1, sizeof(profile_record)));
        if (!s.profile) return msg_no_memory;
        *s.profile = profile_record{};
        // A new paraxial lens starts plane, without a curvature solve. In a lens file the
        // surface's curvature lines come before this one and hold what the saved lens had.
        if (!lens.lens_file_reading)
            surface_set_curvature_solve(c, curvature_kind::none, 0, 0.0, 0.0);
    }
    const double v = arg_double(0);
    (command == cmd::pfl ? s.profile->pfl : s.profile->pfm) = v;
    entry_changed();
    echo_command_double("%s ", command, v);
    return 0;
}

int jones_run(int c, int command)
{
    surface_record& s = surfaces[c];
    // A new record has jaa and jad at 1 and the other six values at 0, so entering one value
    // leaves an identity matrix in the remaining places.
    if (!s.jones) {
        s.jones = static_cast<jones_record*>(mem_alloc_array(1, sizeof(jones_record)));
        if (!s.jones) return msg_no_memory;
        *s.jones = jones_record{};
        s.jones->jaa = 1.0;
        s.jones->jad = 1.0;
    }
    jones_record& j = *s.jones;
    // The pointers run in the same order as the commands listed below; the place found there
    // selects the field, so both lists must change together.
    double* fields[] = {&j.jaa, &j.jpa, &j.jab, &j.jpb, &j.jac, &j.jpc, &j.jad, &j.jpd};
    const int field = command_place(
        {cmd::jaa, cmd::jpa, cmd::jab, cmd::jpb, cmd::jac, cmd::jpc, cmd::jad, cmd::jpd}, command);
    if (field < 0) return 0;
    const double v = arg_double(0);
    *fields[field] = v;
    entry_changed();
    echo_command_double("%s ", command, v);
    return 0;
}

const char* layer_kind_label(int kind)
{
    switch (kind) {
    case 1: return "PTS";
    case 2: return "DSS";
    case 3: return "POL";
    default: return "";
    }
}

int layer_run(int c, int command)
{
    surface_record& s = surfaces[c];
    // The index is checked before the record is created, so a wrong one does not leave a new
    // record behind. Valid indices are 0 to 15, and a missing index becomes -1 and is refused.
    if (command == cmd::lt_) {
        const int k = arg_integer(0, -1);
        if (k < 0 || k > 15) {
            return fail(msg_layer_index, k);
        }
    }
    if (!s.luf_record) {
        s.luf_record = static_cast<luf_record*>(mem_alloc_array(1, sizeof(luf_record)));
        if (!s.luf_record) return msg_no_memory;
        *s.luf_record = luf_record_initial();
    }
    luf_record& l = *s.luf_record;
    entry_changed();
    switch (command) {
    case cmd::luf:
        l.luf = arg_integer(0);
        echo_command_name("%s ", command);
        print_formatted("%s\n", layer_kind_label(l.luf));
        return 0;
    case cmd::sbd:
    case cmd::sad: {
        const double v = arg_double(0);
        (command == cmd::sbd ? l.sbd : l.sad) = v;
        echo_command_double("%s ", command, v);
        return 0;
    }
    case cmd::lt_: {
        const int k = arg_integer(0);
        l.lt[k] = arg_double(1);
        print_message(msg_lt, k);
        if (k < 10) print_text(" ");
        echo_double_end(l.lt[k]);
        return 0;
    }
    default: return 0;
    }
}

// ---- Solved spline pair ----

int pair_setup(int c, int command)
{
    const int m = arg_integer(0);
    // The pair needs the current surface and the one after it, so the command is refused when the
    // current surface is the last.
    if (c + 1 > lens.imsnbr || !surface_index_valid(c + 1)) {
        return fail(msg_no_pair, c, c + 1);
    }
    // A curvature that is a variable would clash with one solved by the pair. This check is
    // skipped while the editor drives the entry.
    if (!quiet()) {
        for (int s = c; s <= c + 1; ++s) {
            int index = 0;
            if (variable_find_cv(s, &index)) {
                return fail(msg_pair_variable, s);
            }
        }
    }
    // Both surfaces are checked before anything is altered, so a refusal here leaves existing
    // solves as they were.
    for (int s = c; s <= c + 1; ++s) {
        if (surfaces[s].cvtyp == curvature_kind::element_bound) {
            return fail(msg_pair_fixed, s);
        }
        if (surfaces[s].grptype == group_kind::nonsequential) {
            return fail(msg_pair_in_group);
        }
    }
    // The lens has a single pair record, so marks left by a pair elsewhere are cleared. For a new
    // pair at 3 and 4, a first mark stays only on 3 and a second mark only on 4; a pair moved from
    // 4 and 5 thus loses its old marks.
    for (int s = 0; s < lens.imsnbr; ++s) {
        const int t = surfaces[s].cvtyp;
        if ((t == curvature_kind::spline_pair_first && s != c) ||
            (t == curvature_kind::spline_pair_second && s != c + 1))
            entry_clear_curvature_solve(s);
    }
    const int r = spline_pair_setup(c, m, 866);
    if (r != 0) {
        // A plain message code is turned into text with the surface number here, because the
        // caller is only told that the message is in the buffer. A result that already says so is
        // not formatted again.
        if (r != result_message_in_buffer) format_message(r, c);
        return result_message_in_buffer;
    }
    if (!quiet()) echo_command_int("%s ", command, m);
    return 0;
}

int pair_value(int c, int command)
{
    spline_pair_record* p = lens.spline_pair;
    // The record alone is not enough: both surfaces must still carry their pair marks, in the
    // right order, before a value is accepted.
    if (!p || c + 1 > lens.imsnbr || surfaces[c].cvtyp != curvature_kind::spline_pair_first ||
        surfaces[c + 1].cvtyp != curvature_kind::spline_pair_second) {
        return fail(msg_no_pair, c, c + 1);
    }
    const double v = arg_double(0);
    switch (command) {
    // Each value also selects how the pair is used: a beam radius goes with an object at infinity,
    // a numerical aperture with a finite one, and the last two choose between afocal and focal.
    // The last command entered decides, while the other value stays in its own field.
    case cmd::wwoy: p->beam_radius = v, p->finite_object = 0; break;
    case cmd::wwon: p->numerical_aperture = v, p->finite_object = 1; break;
    case cmd::wwiy: p->value1 = v, p->mode = spline_pair_mode::afocal; break;
    default: p->value2 = v, p->mode = spline_pair_mode::focal; break;
    }
    entry_changed();
    echo_command_double("%s ", command, v);
    return 0;
}

// ---- Interferogram data ----

const char* axis_label(int itm)
{
    switch (itm) {
    case 1: return "X";
    case 2: return "Y";
    default: return "NONE";
    }
}

int interferogram_run(int c, int command)
{
    surface_record& s = surfaces[c];
    if (command == cmd::itf) {
        const std::string name = arg_string(0);
        // A failed read returns its code before the lens is marked as changed or the command
        // echoed.
        const int r = read_interferogram_file(name.c_str(), c, 0, 0, 0);
        if (r != 0) return r;
        entry_changed();
        echo_command_name("%s ", command);
        print_formatted("%s", name.c_str());
        print_newline();
        return 0;
    }
    if (command == cmd::itf_clear) {
        if (s.interferogram) {
            interferogram_record_free(s.interferogram);
            s.interferogram = nullptr;
            entry_changed();
        }
        echo_command_name("%s\n", command);
        return 0;
    }
    interferogram_record* it = s.interferogram;
    // The single values adjust data already read from a file, so without a record there is nothing
    // to apply them to and the command is refused.
    if (!it) {
        return fail(msg_no_interferogram, c);
    }
    entry_changed();
    if (command == cmd::itm) {
        it->itm = arg_integer(0);
        echo_command_name("%s ", command);
        print_formatted("%s", axis_label(it->itm));
        print_newline();
        return 0;
    }
    double v = arg_double(0);
    switch (command) {
    case cmd::its: it->its = v; break;
    case cmd::ita: it->ita = v; break;
    case cmd::itr:
        // Zero or a negative radius means the aperture of the surface, taken without its sign:
        // with ap at -12.5, an entry of 0 stores 12.5. The echo shows the value stored.
        if (v <= 0.0) v = std::fabs(s.ap);
        it->itr = v;
        break;
    case cmd::itx: it->itx = v; break;
    case cmd::ity: it->ity = v; break;
    default: return 0;
    }
    echo_command_double("%s ", command, v);
    return 0;
}

// The common frame: the lens made ready, text output off while a spreadsheet drives the
// command, the ending of lens entry (the lens updated at once for a spreadsheet edit).
int run_on_current(int (*work)(int, int), bool refuse_object)
{
    entry_lens_ready();
    const int c = cursnbr;
    // Checked before the worker runs, since the workers index the surface array directly. An
    // invalid number ends the command quietly with 0.
    if (!surface_index_valid(c)) return 0;
    if (refuse_object && c == 0) return object_surface_refused(c);
    int r = 0;
    {
        // The inner block ends the output scope before entry_finish is called, so that the ending
        // is not run under it.
        sheet_output_scope output;
        r = work(c, dispatcher.current_command);
    }
    // This result goes straight back to the caller without the ending of lens entry.
    if (r == -10) return r;
    return entry_finish(r);
}

}  // namespace

int eikonal_cmd() { return run_on_current(eikonal_run, true); }
int spline_profile_cmd() { return run_on_current(profile_run, false); }
int pfl_pfm_cmd() { return run_on_current(perfect_lens_run, true); }
int jones_matrix_cmd()
{
    // Clearing is done here because jones_run would first create a missing record. On the object
    // surface the command falls through to the common frame, which refuses it.
    if (dispatcher.current_command == cmd::jones_clear && cursnbr != 0 &&
        surface_index_valid(cursnbr)) {
        surface_record& s = surfaces[cursnbr];
        mem_free(s.jones);
        s.jones = nullptr;
        entry_changed();
        echo_command_name("%s\n", dispatcher.current_command);
        return 0;
    }
    return run_on_current(jones_run, true);
}
int luf_data_cmd() { return run_on_current(layer_run, false); }
int spline_pair_cmd()
{
    entry_lens_ready();
    const int c = cursnbr;
    if (!surface_index_valid(c)) return 0;
    // Only wwa sets up a pair; the other commands store a value in an existing one. This function
    // follows the common frame but opens no output scope, so pair_setup tests quiet() itself
    // before echoing.
    const int r = dispatcher.current_command == cmd::wwa
                      ? pair_setup(c, 866)
                      : pair_value(c, dispatcher.current_command);
    return entry_finish(r);
}
int interferogram_cmd() { return run_on_current(interferogram_run, false); }

void entry_profile_data_free(spline_record* rec) { spline_record_free(rec); }
