// The diffractive record of the current surface: its kind and order (diffractive optical
// elements, zone plates and the user-defined phase), its coefficients, design wavelength,
// zone-plate switch and phase procedure, and its removal.
#include <string>

#include "editing/entry_common.h"
#include "editing/lens_entry.h"
#include "editing/procedure_names.h"
#include "lens/command_echo.h"
#include "lens/lens_data.h"
#include "lens/procedure_binding.h"
#include "lens/special_data.h"
#include "numeric/memory.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/lens_entry.h"
#include "messages/lens_entry_2.h"
#include "defs/lens_entry_2b.h"

namespace {

}  // namespace

// Carries out the commands that create, edit and remove the diffractive record of the surface
// numbered by cursnbr. Control enters at diffractive_type_cmd, which checks the surface and lets
// run pick the handler. Handlers that need an existing record fetch it through record_of, which
// tests the kind and leaves a formatted message when nothing fits. Their result code then goes
// back through entry_finish.
extern int cursnbr;

namespace {

const char* kind_text(int kind)
{
    switch (kind) {
    case 0: return "DOE DFR";
    case 1: return "DOE DFX";
    case 2: return "DOE DRA";
    case 3: return "DOE DXA";
    case 4: return "ZOE ZRR";
    case 5: return "ZOE ZRX";
    case 6: return "DOE UDF";
    default: return "";
    }
}

bool is_element(int kind) { return kind >= 0 && kind <= 3; }
// Kinds 4 and 5 belong to the zoe command; doe takes 0 to 3 and also 6, so 6 is neither an element
// nor a zone plate here.
bool is_zone_plate(int kind) { return kind == 4 || kind == 5; }

// The record of the current surface when its kind passes `fits`, else the message formatted.
diffractive_record* record_of(int c, bool (*fits)(int), int message)
{
    diffractive_record* d = surfaces[c].diffractive;
    if (d && (!fits || fits(d->doe))) return d;
    format_message(message, c);
    return nullptr;
}

// The arguments are checked before surface_make_diffractive is called, so a refused kind or a
// non-integer order leaves the surface as it was.
int make_kind(int c, int command)
{
    const value_record* first =
        dispatcher.arg_count > 0 && dispatcher.arg_list ? dispatcher.arg_list[0] : nullptr;
    if (!first || first->kind != value_kind::integer) return msg_kind_refused;
    const int kind = first->int_value;
    const bool known = command == cmd::doe ? (is_element(kind) || kind == 6) : is_zone_plate(kind);
    if (!known) return msg_kind_refused;
    const value_record* order =
        dispatcher.arg_count > 1 && dispatcher.arg_list ? dispatcher.arg_list[1] : nullptr;
    if (order && order->kind != value_kind::integer) return 1;
    const int n = arg_integer(1);
    const int r = surface_make_diffractive(c, kind, n);
    if (r != 0) return r;
    print_text(kind_text(kind));
    const diffractive_record* d = surfaces[c].diffractive;
    if (d && n != 0) print_formatted("%3d", n);
    print_newline();
    // The even radial phase holds the even powers r^2 .. r^(2(m-1)) only; an odd order asks
    // for one it cannot hold and gets the even order below it.
    if (d && kind == diffractive_kind::even_radial && n > 0) {
        // The order kept is worked out from the coefficient count of the new record: with
        // user_count 4 it is 2 * 3 = 6, so a requested 7 is reported as rounded to 6, while a
        // requested 6 prints nothing more.
        const int kept = 2 * (d->user_count - 1);
        if (kept != n) {
            print_message(msg_order_rounded, n, kept);
            print_newline();
        }
    }
    return 0;
}

// Shared by the three coefficient commands. A null d means record_of has already put its message
// in the buffer. Valid indexes run from 0 to user_count - 1, and the callers pass -1 as the
// fallback index, which this range check rejects.
int coefficient(int c, diffractive_record* d, int i, double v, int report)
{
    if (!d) return result_message_in_buffer;
    const int m = d->user_count;
    if (i < 0 || i >= m) {
        return fail(msg_index_range, m - 1);
    }
    d->user[i] = v;
    d->refresh = 1;
    (void)c;
    print_message(report, i);
    // One-digit indexes get an extra blank to take the width of a second digit.
    if (i < 10 && report != -1228) print_text(" ");
    echo_double_end(v);
    return 0;
}

int remove_record(int c, int command)
{
    surface_record& s = surfaces[c];
    if (s.diffractive) {
        // The procedure is unbound while the record still exists, since the binding is reached
        // through it. The pointer is then cleared so that later tests of s.diffractive see no
        // record.
        unbind_doe_proc(s.diffractive);
        mem_free(s.diffractive);
        s.diffractive = nullptr;
        s.gor = 0;
        s.gbo = 0;
        s.gdp = 0.0;
        entry_changed();
    }
    // The command is echoed even when there was no record to remove.
    echo_command_name("%s\n", command);
    return 0;
}

// Only kind 6 takes a procedure name. The name is stored first because bind_doe_proc works from
// the record; an empty name skips the binding.
int set_procedure(int c, int command)
{
    diffractive_record* d = record_of(
        c, [](int k) { return k == 6; }, msg_no_user_phase);
    if (!d) return result_message_in_buffer;
    const int r = store_procedure_name(d->proc_name, sizeof d->proc_name, arg_string(0));
    if (r != 0) return r;
    entry_changed();
    if (d->proc_name[0] != '\0' && bind_doe_proc(d) != 0) {
        format_message(msg_diffractive_type_unbound, d->proc_name);
        // A name that could not be bound is wiped, so the record does not keep one without a
        // procedure behind it.
        d->proc_name[0] = '\0';
        return result_message_in_buffer;
    }
    echo_command_name("%s ", command);
    print_formatted("%s\n", d->proc_name);
    return 0;
}

int run(int c, int command)
{
    switch (command) {
    case cmd::doe:
    case cmd::zoe: return make_kind(c, command);
    case cmd::df_:
        return coefficient(c, record_of(c, is_element, msg_diffractive_type_no_element),
                           arg_integer(0, -1), arg_double(1), msg_df);
    case cmd::zr_:
        return coefficient(c, record_of(c, is_zone_plate, msg_no_zone_plate), arg_integer(0, -1),
                           arg_double(1), msg_zr);
    case cmd::udf_:
        return coefficient(c,
                           record_of(
                               c, [](int k) { return k == 6; }, msg_no_user_phase),
                           arg_integer(0, -1), arg_double(1), msg_udf);
    case cmd::dwv: {
        // The null filter lets the wavelength be set on a record of any kind.
        diffractive_record* d = record_of(c, nullptr, msg_no_record);
        if (!d) return result_message_in_buffer;
        d->dwv = arg_double(0);
        d->refresh = 1;
        echo_command_double("%s ", command, d->dwv);
        return 0;
    }
    case cmd::doe_clear:
    case cmd::zoe_clear: return remove_record(c, command);
    case cmd::zrt: {
        diffractive_record* d = record_of(c, is_zone_plate, msg_no_zone_plate);
        if (!d) return result_message_in_buffer;
        // Any nonzero argument is stored as 1.
        d->zrt = arg_integer(0) != 0 ? 1 : 0;
        d->refresh = 1;
        echo_command_name("%s ", command);
        print_message(d->zrt ? msg_diffractive_type_on : msg_diffractive_type_off);
        print_newline();
        return 0;
    }
    case cmd::udn: return set_procedure(c, command);
    default: return 0;
    }
}

}  // namespace

// Surface 0 and invalid indexes are refused with an error and a return of 0, before run can index
// the surface table.
int diffractive_type_cmd()
{
    entry_lens_ready();
    const int c = cursnbr;
    if (c <= 0 || !surface_index_valid(c)) {
        show_error(msg_object_surface, c);
        return 0;
    }
    int r = 0;
    {
        // The inner block closes the output scope before entry_finish deals with the result.
        sheet_output_scope output;
        r = run(c, dispatcher.current_command);
    }
    return entry_finish(r);
}
