// Pickups and solves of the current surface, and their removal (which keeps the values that
// each configuration held as configuration items).
#include <cmath>
#include <cstring>

#include "editing/entry_common.h"
#include "editing/lens_entry.h"
#include "lens/command_echo.h"
#include "lens/editing_services.h"
#include "lens/lens_data.h"
#include "lens/procedure_binding.h"
#include "numeric/memory.h"
#include "runtime/arguments.h"
#include "runtime/command_place.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "runtime/value_integer.h"
#include "runtime/result_codes.h"
#include "messages/lens.h"
#include "messages/lens_entry.h"
#include "messages/shell.h"
#include "defs/lens_entry.h"

namespace {

}  // namespace

// config_keep calls the configuration store through this table. While select or store_item is
// unset, a lens with several configurations keeps its pickups and solves, because the values
// cannot be saved first.
config_store_services config_store_service;

namespace {

// Item codes handed to store_item. Each must go with the surface field that the matching
// config_keep wrapper names, or the stored items would hold the wrong quantity.
constexpr int item_curvature = 1103;
constexpr int item_thickness = 1106;
constexpr int item_aperture = 1108;

// Keeps the value of field f of surface n in every configuration above 1 where it differs
// from configuration 1. 0, or the first failure (then nothing is lost: the caller keeps the
// pickup or solve).
int config_keep(int n, double surface_record::*f, int code)
{
    // With a single configuration there is nothing to keep, and 0 lets the caller clear the entry.
    if (lens.maxcfg < 2) return 0;
    if (!config_store_service.select || !config_store_service.store_item)
        return msg_service_tables_result_not_available;
    // select changes which configuration the surface table holds, so the current one is noted here
    // and selected again at the end.
    const int old = lens.cfg;
    int r = config_store_service.select(1);
    const double f1 = surfaces[n].*f;
    // Taken once, so the loop bound stays the same whatever the calls inside do to lens.maxcfg.
    const int count = lens.maxcfg;
    for (int k = 2; r == 0 && k <= count; k++) {
        r = config_store_service.select(k);
        if (r != 0) break;
        const double fk = surfaces[n].*f;
        // Back to configuration 1 before the item is stored, so fk has to be copied first. With
        // curvatures 0.01, 0.02 and 0.01 in configurations 1 to 3, only configuration 2 gets an
        // item, holding 0.02.
        r = config_store_service.select(1);
        if (r != 0) break;
        if (std::fabs(fk - f1) >= 1e-40) {
            const output_switch_scope quiet(0);
            r = config_store_service.store_item(code, n, k, fk);
        }
    }
    // The number of configurations follows the items; it is never lowered here.
    int highest = 1;
    for (int i = 0; i < lens.config_item_count; i++)
        if (config_items[i].configuration > highest) highest = config_items[i].configuration;
    if (highest > lens.maxcfg) lens.maxcfg = highest;
    call_if(config_store_service.ensure_weights);
    if (lens.config_item_count > 0) flag_set(flag::config_items_exist);
    else flag_clear(flag::config_items_exist);
    // Done after a failure too, so the user's configuration comes back either way. The first
    // failure is the one reported; a failure of this call counts only when all went well before.
    const int back = config_store_service.select(old);
    return r != 0 ? r : back;
}

// The curvature kinds that solve_cmd sets for its six curvature solves. Pickups and the spline
// pair are left out, as they are cleared in other ways.
bool curvature_solve_kind(int k) { return k == 3 || k == 4 || (k >= 8 && k <= 11); }

}  // namespace

// These three wrappers tie a field to its item code. They must run while the pickup or solve is
// still in place, since they read the value each configuration gets from it.
int config_keep_curvature(int n) { return config_keep(n, &surface_record::cv, item_curvature); }
int config_keep_thickness(int n) { return config_keep(n, &surface_record::th, item_thickness); }
int config_keep_aperture(int n) { return config_keep(n, &surface_record::ap, item_aperture); }

// Turns a picked-up curvature into a plain one: the kind, constant and source are zeroed while cv
// keeps its present value. If the configuration values cannot be stored, the pickup stays and
// nothing is marked as changed.
void entry_clear_curvature_pickup(int n)
{
    if (!surface_index_valid(n)) return;
    surface_record& s = surfaces[n];
    if (s.cvtyp != curvature_kind::pickup_plus && s.cvtyp != curvature_kind::pickup_minus) return;
    if (config_keep_curvature(n) != 0) return;
    s.cvtyp = 0;
    s.cvdat = 0.0;
    s.cvpksn = 0;
    entry_changed();
}

// Handles two families: the single-surface solves, which only need their own fields reset, and the
// spline pair, where two surfaces share one lens record and must be released together. Other kinds
// return without marking a change.
void entry_clear_curvature_solve(int n)
{
    if (!surface_index_valid(n)) return;
    surface_record& s = surfaces[n];
    if (curvature_solve_kind(s.cvtyp)) {
        if (config_keep_curvature(n) != 0) return;
        s.cvtyp = 0;
        s.cvdat = 0.0;
    } else if (s.cvtyp == curvature_kind::spline_pair_first ||
               s.cvtyp == curvature_kind::spline_pair_second) {
        if (config_keep_curvature(n) != 0) return;
        mem_free(lens.spline_pair);
        lens.spline_pair = nullptr;
        // Starts as the surface itself, so if no partner is found the reset below just hits n
        // twice. With the first at 4 and the second at 7, clearing 4 searches upwards from 5 and
        // clearing 7 searches downwards from 6.
        int partner = n;
        if (s.cvtyp == curvature_kind::spline_pair_first) {
            for (int k = n + 1; k <= lens.imsnbr; k++)
                if (surfaces[k].cvtyp == curvature_kind::spline_pair_second) {
                    partner = k;
                    break;
                }
        } else {
            for (int k = n - 1; k >= 0; k--)
                if (surfaces[k].cvtyp == curvature_kind::spline_pair_first) {
                    partner = k;
                    break;
                }
        }
        // Both ends are reset because the record they shared is already freed; a partner left with
        // its kind would refer to a pair that no longer exists.
        surfaces[partner].cvtyp = 0;
        s.cvtyp = 0;
    } else {
        return;
    }
    entry_changed();
}

namespace {

// Common end of the thickness pickup and solve removal; the callers have checked the index and the
// kind. The values are stored first, then the kind, both sources and both data values go, while th
// itself stays.
void clear_thickness_entry(int n)
{
    if (config_keep_thickness(n) != 0) return;
    surface_record& s = surfaces[n];
    s.thtyp = 0;
    s.thpksn1 = s.thpksn2 = 0;
    s.thdat = s.thdat2 = 0.0;
    entry_changed();
}

}  // namespace

void entry_clear_thickness_pickup(int n)
{
    if (!surface_index_valid(n)) return;
    const int k = surfaces[n].thtyp;
    // A range test, so it relies on the order of the thickness_kind values: a new kind numbered
    // between these two would be cleared as a pickup.
    if (k >= thickness_kind::pickup_plus && k <= thickness_kind::distance_pickup_minus)
        clear_thickness_entry(n);
}

void entry_clear_thickness_solve(int n)
{
    if (!surface_index_valid(n)) return;
    const int k = surfaces[n].thtyp;
    // The kinds are named one by one, so an element-bound thickness is not released here.
    if (k == thickness_kind::marginal_height_solve || k == thickness_kind::chief_height_solve ||
        k == thickness_kind::edge_solve)
        clear_thickness_entry(n);
}

void entry_clear_aperture_pickup(int n)
{
    if (!surface_index_valid(n)) return;
    surface_record& s = surfaces[n];
    // Only a pickup is released. The aperture then counts as given, with the value it had at that
    // moment.
    if (s.aptyp != aperture_kind::pickup) return;
    if (config_keep_aperture(n) != 0) return;
    s.appksn = 0;
    s.aptyp = aperture_kind::given;
    entry_changed();
}

// ---- Pickups ----

namespace {

// Shared by the thickness pickups and the thickness solves; returns 0 or the message that refuses
// the change. Inside a non-sequential group only the surface where the group is left may have its
// thickness set.
int thickness_change_check()
{
    const surface_record& s = surfaces[cursnbr];
    if (s.grptype == group_kind::nonsequential && s.grpcode != group_position::leaves)
        return msg_surface_lies_inside_non_sequential;
    int index = 0;
    // Entries made from a sheet skip the test for an optimisation variable. The index is only
    // there because the search wants somewhere to put it.
    if (!from_sheet() && variable_find_th(cursnbr, &index))
        return msg_surface_optimisation_variable_drives_thickn;
    if (s.thtyp == thickness_kind::element_bound) return msg_surface_thickness_fixed;
    return 0;
}

// The pickup constant when it was not given: asked for with the symbol of the command's
// constant argument. 0, or the prompt's failure.
int ask_constant(double* v)
{
    value_record value{};
    char text[ARGUMENT_TEXT_SIZE] = "";
    // Asked for even though the symbol has a default: the typed form left it out.
    const int saved_state = argument_prompt_state;
    // Changed for this one prompt and put back before the result is looked at, so a cancelled
    // prompt restores it as well.
    argument_prompt_state = 2;
    // Enter gives no constant: the prompt shows 0, not the symbol's marker of a left-out value
    const int r = prompt_command_argument(dispatcher.current_command, 3, value, text, "0");
    argument_prompt_state = saved_state;
    if (r != 0) return r;
    // an empty answer takes the symbol's left-out marker: no constant, not 1e300
    if (omitted(value)) *v = 0.0;
    else
        *v = value.kind == value_kind::integer ? value.int_value
             : value.kind == value_kind::real  ? value.real_value
                                               : 0.0;
    return 0;
}

// A second source surface for "PK LN": asked again while it lies outside s .. c.
int ask_second_source(int* s2)
{
    value_record value{};
    char text[ARGUMENT_TEXT_SIZE] = "";
    const int r = prompt_command_argument(dispatcher.current_command, 2, value, text);
    // On failure s2 is left alone and the code goes up, which is how pickup_body leaves its asking
    // loop when the user cancels.
    if (r != 0) return r;
    *s2 = value_integer(value);
    return 0;
}

// Echoes the pickup as it was set. A span from 2 to 5 with constant 0.5 prints the keyword, "  2",
// "   5", "  + " and the number; a zero constant is left out altogether.
void pickup_report(const char* keyword, int s, int s2, bool two, double v)
{
    print_message(msg_pk, keyword);
    print_formatted("%3d", s);
    if (two) print_formatted(" %3d", s2);
    if (v != 0.0) {
        print_formatted("  %c ", '+');
        print_real(v);
    }
    print_newline();
}

// The diffractive pickup: a record shaped like the source's, whose coefficients the lens
// update takes from the source. The old record goes only once the new one exists.
int diffractive_pickup(int c, int s)
{
    surface_record& target = surfaces[c];
    const diffractive_record* src = surfaces[s].diffractive;
    // Stays null when the source has no diffractive record; the target then loses its own record
    // and ends up without one.
    diffractive_record* made = nullptr;
    if (src) {
        made = diffractive_record_alloc(src->working_count, src->user_count);
        if (!made) return msg_lens_no_memory;
        made->doe = src->doe;
        made->zrt = src->zrt;
        // This number is the link to the source surface; the other fields are copied once, here.
        made->dfcsn = static_cast<int16_t>(s);
        made->dwv = src->dwv;
    }
    if (target.diffractive) {
        // The procedure binding has to be undone while the record still exists. Freeing it cannot
        // hurt the source, because pickup_cmd only lets through a source that lies before the
        // target.
        unbind_doe_proc(target.diffractive);
        mem_free(target.diffractive);
    }
    target.diffractive = made;
    if (src) {
        target.kco = surfaces[s].kco;
        target.kdp = surfaces[s].kdp;
    }
    return 0;
}

// Carries out pickup kind k on surface c from source s, which the caller has already checked to
// lie before c. The refusals of a case come before its changes, so a refused pickup leaves the
// surface as it was. Returns 0 or a message code for entry_finish.
int pickup_body(int c, int k, int s, int s2, double v, bool v_given)
{
    surface_record& sc = surfaces[c];
    int index = 0;
    switch (k) {
    case 0: {
        if (!from_sheet() && variable_find_glass(c, &index))
            return msg_glass_surface_optimisation_variable_cannot;
        if (sc.gltyp == medium_kind::element_catalog_glass || sc.gltyp == medium_kind::element_air)
            return msg_surface_medium_fixed;
        if (surfaces[s].gltyp == medium_kind::mirror)
            return msg_surface_reflecting_surface_gives_no;
        // The copy has room for ten characters and a zero byte, so the name is terminated even
        // when it fills the whole field.
        char name[11];
        std::memcpy(name, surfaces[s].glass_name, 10);
        name[10] = '\0';
        const int r = surface_set_glass(c, medium_kind::pickup, name, s);
        if (r != 0) return r;
        entry_changed(true);
        pickup_report("GLA", s, 0, false, 0.0);
        return 0;
    }
    case 1:
    case 2: {
        if (!from_sheet() && variable_find_cv(c, &index)) return msg_pair_variable;
        if (sc.cvtyp == curvature_kind::element_bound) return msg_pair_fixed;
        // Asked after the refusals but before the asphere is freed, so a cancelled prompt costs
        // the surface nothing.
        if (!v_given) {
            const int r = ask_constant(&v);
            if (r != 0) return r;
        }
        // The picked-up curvature replaces the surface's own asphere.
        if (sc.asphere) {
            mem_free(sc.asphere);
            sc.asphere = nullptr;
        }
        // Here k serves directly as the curvature kind, 1 or 2.
        surface_set_curvature_solve(c, k, s, v, 0.0);
        entry_changed();
        pickup_report(k == 1 ? "CV " : "CVM", s, 0, false, v);
        return 0;
    }
    case 3:
    case 4:
    case 5:
    case 6: {
        if (const int r = thickness_change_check(); r != 0) return r;
        const bool span = k >= 5;
        // Repeats until the second source lies in s .. c or the prompt fails. With c = 6 and s =
        // 2, a typed 8 is asked for again, and the answer -1 becomes 5 and is accepted; 0 stands
        // for c itself.
        while (span && (s2 < s || s2 > c)) {
            const int r = ask_second_source(&s2);
            if (r != 0) return r;
            if (s2 <= 0) s2 += c;
        }
        if (!v_given) {
            const int r = ask_constant(&v);
            if (r != 0) return r;
        }
        // Command kinds 3 to 6 become thickness kinds 1 to 4. The keywords below follow the same
        // order, indexed by k - 3.
        const int kind = k == 3 ? 1 : k == 4 ? 2 : k == 5 ? 3 : 4;
        surface_set_thickness_solve(c, kind, s, span ? s2 : 0, v, 0.0, 0.0);
        entry_changed();
        static const char* const keywords[] = {"TH ", "THM", "LN ", "LNM"};
        pickup_report(keywords[k - 3], s, s2, span, v);
        return 0;
    }
    case 7:
        if (sc.aptyp == aperture_kind::element_bound) return msg_surface_aperture_fixed;
        surface_set_aperture(c, aperture_kind::pickup, s, 0.0);
        sc.apchk = 0;
        entry_changed();
        pickup_report("AP ", s, 0, false, 0.0);
        return 0;
    case 10:
    case 11: {
        // Tested before the coordinate record is made, so a refusal leaves no new record on the
        // surface.
        if (k == 11 && surfaces[s].global_coords)
            return msg_surface_negated_coordinates_cannot_come;
        // Must succeed before the next lines, which write through sc.decenter without a test.
        if (const int r = surface_ensure_coordinates(c); r != 0) return r;
        sc.decenter->pickup_source = static_cast<int16_t>(s);
        // The sign distinguishes the plain pickup (1) from the negated one (-1); td_clear in
        // solve_cmd sets it and the source back to 0.
        sc.decenter->pickup_sign = static_cast<int16_t>(k == 10 ? 1 : -1);
        entry_changed();
        pickup_report(k == 10 ? "TD " : "TDM", s, 0, false, 0.0);
        return 0;
    }
    case 12: {
        if (const int r = diffractive_pickup(c, s); r != 0) return r;
        entry_changed();
        pickup_report("DFC", s, 0, false, 0.0);
        return 0;
    }
    default: return msg_surface_unknown_pickup_kind;
    }
}

}  // namespace

int pickup_cmd()
{
    entry_lens_ready();
    const int c = cursnbr;
    // Surface 0 has no earlier surface to pick up from.
    if (c == 0) return msg_pickup_needs_surface_after_object;
    const int k = arg_integer(0);
    int s = arg_integer(1);
    // Typed, the constant is the fourth word for every kind (the third is the second source of
    // a span pickup). A lens-file line of a kind without a second source holds three words,
    // "PK TH -3 0.5": there the third word is the constant.
    const bool span = k == 5 || k == 6;
    int s2 = span ? arg_integer(2) : 0;
    const bool file_form = !span && flag_test(flag::reading_lens_file) && !arg_given(3);
    const int constant = file_form ? 2 : 3;
    const double v = arg_double(constant);
    const bool v_given = arg_given(constant);
    // A negative source counts back from the current surface: on surface 5, -3 means surface 2. A
    // second source of 0 means the current surface itself.
    if (s < 0) s += c;
    if (span && s2 <= 0) s2 += c;
    // Checked after the relative form is resolved, so -6 on surface 5 gives -1 and is refused.
    // Demanding an earlier source also rules out a surface that picks up from itself or a ring of
    // pickups.
    if (s >= c || s < 0) {
        return fail(msg_surface_pickup_must_come_from, c);
    }
    const sheet_output_scope output;
    return entry_finish(pickup_body(c, k, s, s2, v, v_given));
}

// ---- Solves ----

int solve_cmd()
{
    // One function serves all solve commands and the three clear commands; the running command
    // decides which. Each branch leaves its result in r, and the common end marks the lens as
    // changed only when r is 0.
    entry_lens_ready();
    const int c = cursnbr;
    if (c < 1) {
        return fail(msg_surface_object_surface_takes_no, c);
    }
    const sheet_output_scope output;
    // A local copy, because the one-value edge command is rewritten below.
    int command = dispatcher.current_command;
    const double x = arg_double(0);
    const double y = arg_double(1);
    surface_record& s = surfaces[c];
    int index = 0;
    // The curvature counterpart of thickness_change_check: a variable blocks the change unless it
    // comes from a sheet, an element-bound curvature blocks it in both cases.
    auto curvature_check = [&]() -> int {
        if (!from_sheet() && variable_find_cv(c, &index)) return msg_pair_variable;
        if (s.cvtyp == curvature_kind::element_bound) return msg_pair_fixed;
        return 0;
    };
    int r = 0;
    switch (command) {
    case cmd::pu:
    case cmd::puc:
    case cmd::pi:
    case cmd::pic:
    case cmd::al:
    case cmd::alc: {
        r = curvature_check();
        if (r != 0) break;
        // Parallel to the command list in the next statement, so both must keep the same order:
        // cmd::pi is third and gets kind 8. A kind added here also belongs in
        // curvature_solve_kind, or it could not be cleared.
        static const int kinds[] = {3, 4, 8, 9, 10, 11};
        const int kind = kinds[command_place(
            {cmd::pu, cmd::puc, cmd::pi, cmd::pic, cmd::al, cmd::alc}, command)];
        // The al and alc solves take no value, so 0 is stored for them and only the command name
        // is echoed.
        const bool valued = command_among({cmd::pu, cmd::puc, cmd::pi, cmd::pic}, command);
        surface_set_curvature_solve(c, kind, 0, valued ? x : 0.0, 0.0);
        if (valued) echo_command_double("%-3s ", command, x);
        else if (!from_sheet()) echo_command_name("%s\n", command);
        break;
    }
    case cmd::py:
    case cmd::pyc:
    case cmd::et_height:
    case cmd::et:
        r = thickness_change_check();
        if (r != 0) break;
        if (command == entry_command::et || command == entry_command::et_one_value) {
            const double second = command == entry_command::et ? y : 0.0;
            // The one-value form becomes the two-value one with 0 as second value. The
            // dispatcher's command is changed too, so that code after this sees a single command.
            command = entry_command::et;
            dispatcher.current_command = command;
            surface_set_thickness_solve(c, thickness_kind::edge_solve, 0, 0, x, second, 0.0);
            if (!from_sheet()) {
                echo_command_name("%-3s ", command);
                echo_double(x);
                echo_double_end(second);
            }
        } else {
            surface_set_thickness_solve(c, command == cmd::py ? 5 : 6, 0, 0, x, 0.0, 0.0);
            echo_command_double("%-3s ", command, x);
        }
        break;
    case cmd::cv_clear:
        // Both are called without asking which applies: each tests the kind itself and returns if
        // it is not its own.
        entry_clear_curvature_pickup(c);
        entry_clear_curvature_solve(c);
        if (!from_sheet()) echo_command_name("%s\n", command);
        break;
    case cmd::th_clear:
        entry_clear_thickness_pickup(c);
        entry_clear_thickness_solve(c);
        if (!from_sheet()) echo_command_name("%s\n", command);
        break;
    case cmd::td_clear:
        // Only the link to the source is cut; the coordinate record and the values in it stay.
        if (s.decenter) s.decenter->pickup_source = s.decenter->pickup_sign = 0;
        if (!from_sheet()) echo_command_name("%s\n", command);
        break;
    default: break;
    }
    if (r == 0) entry_changed();
    return entry_finish(r);
}
