// The lens-wide conditions that are not surface data: polarization parameters, optimisation
// conditions, general operating conditions and the spot-diagram set-up. Each command sets
// one field; a left-out value sets the field's default.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

#include "editing/entry_common.h"
#include "editing/beside_surfaces_entry.h"
#include "analysis/spot_data.h"
#include "polar/trace/polarization_params.h"
#include "lens/command_echo.h"
#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "lens/tolerance_services.h"
#include "numeric/memory.h"
#include "runtime/command_place.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/name_index.h"
#include "runtime/preferences.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/lens_entry_3.h"
#include "messages/runtime_tables.h"
#include "messages/spot.h"
#include "defs/lens_entry_3.h"

namespace {

// Carries out the commands that set lens-wide conditions, one field for each command. The four
// command functions follow the same path: make the lens ready, take the command from the
// dispatcher and its value from read_value, store the value or a default, and echo the result.
// They differ in what follows the store: polarization and spot commands clear spot flags,
// optimisation commands may reach the variables or bind a function, and the general conditions
// mark tolerance data stale and may update the lens. The small text functions turn stored codes
// into the words that the echoes print.
constexpr int command_raim = cmd::raim;
// Condition flags that ask for the lens update at once although lens entry is open.
constexpr int flag_update_a = 53;
constexpr int flag_update_b = 58;

enum class value_type { real, flag, integer, name };

// The value of the running command: argument 0, or none when it was left out.
struct typed_value {
    bool given;
    double real;
    int integer;
    std::string text;
};

// The argument is read in its real, integer and text forms together, and the command that uses it
// picks the form that fits its field.
typed_value read_value()
{
    typed_value v{arg_given(0), arg_double(0), arg_integer(0), arg_string(0)};
    // An empty text counts as left out, so a name command given one falls back to its default.
    if (arg_is_text(0)) v.given = !v.text.empty();
    return v;
}

const char* switch_label(int on) { return on ? "On" : "Off"; }

// Prints nothing when the command comes from a sheet. The padding that lines up the On or Off
// column is part of name_format.
void echo_flag(const char* name_format, int command, int on)
{
    if (from_sheet()) return;
    echo_command_name(name_format, command);
    print_formatted("%3s\n", switch_label(on));
}

std::string upper_name(int command)
{
    std::string s = command_name(command);
    // toupper is undefined for negative values other than EOF, so a char that may be signed goes
    // through unsigned char first.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A name field of 24 bytes: the text cut to 23 characters.
void store_name(char (&field)[24], const std::string& text)
{
    // Passing the text through %s keeps percent signs in a name from being read as format codes,
    // and snprintf ends the field with a zero byte even when it cuts.
    std::snprintf(field, sizeof field, "%s", text.c_str());
}

}  // namespace

const char* aim_mode_text(int raim)
{
    static const char* const texts[6] = {"Entrance pupil",         "Central reference ray",
                                         "Rim reference rays",     "Wide angle mode",
                                         "Extended aperture mode", "Telecentric pupil mode"};
    // A code outside 0 to 5 gets the text of code 1, which is also the mode that the raim command
    // falls back to: 7 reads "Central reference ray".
    return raim >= 0 && raim <= 5 ? texts[raim] : texts[1];
}

const char* reference_position_text(int wrsp)
{
    // Every code but 0 and 2 reads as the exit pupil, in step with the wrsp command, which stores
    // 1 for such values.
    return wrsp == 0 ? "Infinity" : wrsp == 2 ? "Last surface" : "Exit pupil";
}

const char* angle_unit_text(int ttun)
{
    static const char* const texts[4] = {"Degrees", "Radians", "Minutes of arc", "Seconds of arc"};
    // The order of the texts is the numbering of ttun, and a code out of range reads as degrees,
    // the unit that the ttun command then stores.
    return ttun >= 0 && ttun <= 3 ? texts[ttun] : texts[0];
}

const char* symmetry_text(int syms)
{
    // Codes other than 1 and 2 read as automatic, among them 0, the default of the syms command.
    return syms == 1   ? "Assume bilateral symmetry"
           : syms == 2 ? "Assume no symmetry"
                       : "Automatic (determined from lens)";
}

int polarization_conditions_cmd()
{
    entry_lens_ready();
    sheet_output_scope output;
    // The record is made by the first polarization command. It is filled with its defaults before
    // the lens points to it, and after a failed allocation the pointer stays null, so the next
    // command tries again.
    if (!lens.polarization_params) {
        auto* p = static_cast<polarization_params_record*>(
            mem_alloc_array(1, sizeof(polarization_params_record)));
        if (!p) return msg_no_memory;
        polarization_params_defaults(*p);
        lens.polarization_params = p;
    }
    polarization_params_record& p = *lens.polarization_params;
    const int command = dispatcher.current_command;
    const typed_value v = read_value();
    // The switch sets exactly one of the two pointers, real or flag, or returns for an unknown
    // command. The store and the echo after it can therefore serve all the fields.
    double* real = nullptr;
    double real_default = 0.0;
    uint8_t* flag = nullptr;
    uint8_t flag_default = 0;
    switch (command) {
    case cmd::pzer: real = &p.pzer; break;
    case cmd::pzea: real = &p.pzea; break;
    // Left out, pzdp becomes 1.0, whereas pzer and pzea become 0.0 from the initial real_default.
    case cmd::pzdp: real = &p.pzdp, real_default = 1.0; break;
    case cmd::pzlh: flag = &p.pzlh; break;
    case cmd::pzmf: flag = &p.pzmf; break;
    case cmd::pzrt: flag = &p.pzrt; break;
    case cmd::pzit: flag = &p.pzit; break;
    case cmd::pzdi: flag = &p.pzdi, flag_default = 1; break;
    default: return 0;
    }
    // Real fields take the value as typed. Switches are reduced to 0 or 1, so a typed 5 is stored
    // as 1.
    if (real) {
        *real = v.given ? v.real : real_default;
        echo_command_double("%-15s", command, *real);
    } else {
        *flag = v.given ? (v.integer != 0) : flag_default;
        echo_flag("%-15s         ", command, *flag);
    }
    // Spots computed with the former polarization values no longer hold. The flag is cleared even
    // if the new value equals the old one.
    flag_clear(flag::spot_diagram_valid);
    return 0;
}

int optimisation_conditions_cmd()
{
    entry_lens_ready();
    sheet_output_scope output;
    if (!lens.opt_conditions) {
        lens.opt_conditions =
            static_cast<opt_conditions_record*>(mem_alloc_array(1, opt_conditions_size()));
        if (!lens.opt_conditions) return msg_no_memory;
        // The reset takes no record as argument, so the lens must already point to the new one
        // when it is called.
        opt_conditions_reset();
    }
    opt_conditions_record& o = *lens.opt_conditions;
    const int command = dispatcher.current_command;
    const typed_value v = read_value();
    // A row ties a command to a member pointer and a default, so one loop serves all the real
    // conditions and a new one needs only a row in the table.
    struct real_field {
        int command;
        double opt_conditions_record::*field;
        double fallback;
    };
    // The last number in a row is what a left-out value stores: opdf alone gives 0.001 and opbw
    // alone gives 1000.
    static const real_field reals[] = {
        {cmd::opdf, &opt_conditions_record::opdf, 0.001},
        {cmd::opds, &opt_conditions_record::opds, 1e-8},
        {cmd::opdm, &opt_conditions_record::opdm, 0.6158},
        {cmd::opdi, &opt_conditions_record::opdi, 1e-7},
        {cmd::opbw, &opt_conditions_record::opbw, 1000},
        {cmd::opst, &opt_conditions_record::opst, 0.01},
        {cmd::omna, &opt_conditions_record::omna, 0.1},
        {cmd::omxa, &opt_conditions_record::omxa, 10000},
        {cmd::omng, &opt_conditions_record::omng, 0.5},
        {cmd::omxg, &opt_conditions_record::omxg, 100},
        {cmd::opct, &opt_conditions_record::opct, 1e-6},
        {cmd::opar, &opt_conditions_record::opar, 0.01},
        {cmd::opat, &opt_conditions_record::opat, 0.01},
    };
    // The same scheme for the switches, kept apart because the member pointer has another type.
    // Only opvi is on by default.
    struct flag_field {
        int command;
        uint8_t opt_conditions_record::*field;
        uint8_t fallback;
    };
    static const flag_field flags[] = {
        {cmd::opvi, &opt_conditions_record::opvi, 1}, {cmd::opvd, &opt_conditions_record::opvd, 0},
        {cmd::opss, &opt_conditions_record::opss, 0}, {cmd::opac, &opt_conditions_record::opac, 0},
        {cmd::opzw, &opt_conditions_record::opzw, 0}, {cmd::oprv, &opt_conditions_record::oprv, 0},
        {cmd::opir, &opt_conditions_record::opir, 0},
    };
    for (const real_field& f : reals) {
        if (f.command != command) continue;
        // The old value must be read before the store, since the step below depends on a change
        // from zero to non-zero. With opdi at 0, the command without a value stores 1e-7 and the
        // variables are reached; going from 1e-7 to 1e-6 leaves them alone.
        const double before = o.*f.field;
        o.*f.field = v.given ? v.real : f.fallback;
        // A default increment that comes into use reaches the variables that have none.
        if (command == cmd::opdi && before == 0.0 && o.opdi != 0.0) variables_default_increments();
        echo_command_double("%-15s", command, o.*f.field);
        return 0;
    }
    for (const flag_field& f : flags) {
        if (f.command != command) continue;
        o.*f.field = v.given ? (v.integer != 0) : f.fallback;
        echo_flag("%-15s         ", command, o.*f.field);
        return 0;
    }
    // the file names in the order of o.file_names
    const int file = command_place({cmd::opfw, cmd::oppw, cmd::opcw}, command);
    // The place is negative for a command that is not one of the three file commands. opoc is let
    // through because it has a name field of its own.
    if (command != cmd::opoc && file < 0) return 0;
    // The index is used only when the command is not opoc, and the check above has then ruled out
    // a negative place.
    char(&name)[24] = command == cmd::opoc ? o.operand_function : o.file_names[file];
    store_name(name, v.given ? v.text : (command == cmd::opoc ? "oprds" : ""));
    int r = 0;
    // The name is stored first because the service gets the whole record and not the name. If
    // binding fails, the name is cleared, so the record does not keep a function that could not be
    // bound, and the echo below shows the cleared field. Without the service the name simply stays
    // as stored.
    if (command == cmd::opoc && entry_extra_service.bind_operand_function &&
        entry_extra_service.bind_operand_function(&o) != 0) {
        name[0] = '\0';
        r = -3059;
    }
    if (!from_sheet()) {
        echo_command_name("%-15s", command);
        print_formatted(" %s\n", name);
    }
    return r;
}

int operating_conditions_cmd()
{
    entry_lens_ready();
    const int command = dispatcher.current_command;
    const typed_value v = read_value();
    // Three states are needed because a left-out value does not mean off: the default differs from
    // switch to switch.
    const int on = v.given ? (v.integer != 0) : -1;  // -1: the default request
    // The lens update is the normal case; commands whose value does not call for one turn it off
    // in their branch.
    bool update = true;
    bool aim_message = false;
    {
        sheet_output_scope output;
        lens_globals& g = lens;
        // For txyc, whose fallback is 1, a left-out value gives 1, a typed 0 gives 0 and a typed 7
        // gives 1.
        auto flag_value = [&](uint8_t fallback) { return on < 0 ? fallback : uint8_t(on); };
        switch (command) {
        case cmd::txyc:
            g.txyc = flag_value(1);
            echo_flag("%-18s      ", command, g.txyc);
            update = false;
            break;
        case cmd::ttun: {
            // The old unit is kept because the tolerance defaults are converted from it. The
            // conversion call passes only that old unit, so the new one is stored first, and it is
            // skipped when the unit stays the same or no default block exists.
            const int previous = g.ttun;
            int u = v.given ? v.integer : 0;
            // A unit out of range becomes 0, degrees, and is not refused.
            if (u < 0 || u > 3) u = 0;
            g.ttun = u;
            if (u != previous && g.tol_default_block) tol_defaults_convert_angles(previous);
            if (!from_sheet()) {
                echo_command_name("%-15s", command);
                print_formatted("%14s\n", angle_unit_text(u));
            }
            update = false;
            break;
        }
        case cmd::toth: {
            // The tolerance default block is made on first need. If that fails, its result is
            // returned at once and nothing has been changed.
            if (!g.tol_default_block)
                if (const int r = tol_default_block_init(); r != 0) return r;
            g.tol_default_block->toth = v.given ? v.real : 0.01;
            echo_command_double("%-15s", command, g.tol_default_block->toth);
            update = false;
            break;
        }
        case cmd::wrsp_infinite: {
            const uint8_t f = flag_value(0);
            // This switch shares the field of the wrsp command: on stores 0, infinity, and off or
            // left out stores 2, the last surface, not the exit pupil.
            g.wrsp = f ? 0 : 2;
            echo_flag("%-18s      ", command, f);
            break;
        }
        case cmd::wrsp: {
            const int w = v.given ? v.integer : 1;
            // Only 0 and 2 are taken as typed; any other value, such as 5, becomes 1, the exit
            // pupil.
            g.wrsp = w == 0 || w == 2 ? uint8_t(w) : 1;
            if (!from_sheet()) {
                echo_command_name("%-15s", command);
                print_formatted("%14s\n", reference_position_text(g.wrsp));
            }
            break;
        }
        case cmd::warm:
        case cmd::xarm:
        case cmd::tele: {
            const uint8_t f = flag_value(0);
            uint8_t* mine = command == cmd::warm   ? &g.warm
                            : command == cmd::xarm ? &g.xarm
                                                   : &g.tele;
            const int mode = command == cmd::warm   ? aim_mode::wide_angle
                             : command == cmd::xarm ? aim_mode::extended_aperture
                                                    : aim_mode::telecentric;
            if (f) {
                // The three switches exclude one another, so they are cleared together before the
                // chosen one is set, and raim then gets the matching mode.
                g.warm = g.xarm = g.tele = 0;
                *mine = 1;
                g.raim = mode;
            } else {
                *mine = 0;
                g.raim = aim_mode::stop;
            }
            // The echo names raim and its new mode, since that is the setting in effect after the
            // switch.
            if (!from_sheet()) {
                echo_command_name("%-15s", command_raim);
                print_formatted("%23s\n", aim_mode_text(g.raim));
            }
            // The note about the changed ray aiming is left out while a lens file is being read.
            aim_message = !g.lens_file_reading;
            break;
        }
        case cmd::raim: {
            int m = v.given ? v.integer : 1;
            if (m < 0 || m > 5) m = 1;
            g.raim = m;
            // After this command raim alone holds the mode, so a switch left from an earlier warm,
            // xarm or tele is cleared.
            g.tele = g.xarm = g.warm = 0;
            if (!from_sheet()) {
                echo_command_name("%-15s", command);
                print_formatted("%23s\n", aim_mode_text(m));
            }
            break;
        }
        case cmd::opdw:
        case cmd::apck:
        case cmd::grck:
        case cmd::epxy:
        case cmd::htnu:
        case cmd::zrxr:
        case cmd::cslv:
        case cmd::nolc:
        case cmd::gprt: {
            // The plain switches: field, default, and whether the lens must be updated.
            struct plain_switch {
                int command;
                // A member pointer lets the table be static, as it names the field without being
                // tied to a particular lens.
                uint8_t lens_globals::*field;
                uint8_t fallback;
                bool update;
            };
            static const plain_switch switches[] = {
                {cmd::opdw, &lens_globals::opdw, 1, true},
                {cmd::apck, &lens_globals::apck, 1, true},
                {cmd::grck, &lens_globals::grck, 0, true},
                {cmd::epxy, &lens_globals::epxy, 0, true},
                {cmd::htnu, &lens_globals::htnu, 0, false},
                {cmd::zrxr, &lens_globals::zrxr, 0, true},
                {cmd::cslv, &lens_globals::cslv, 0, true},
                {cmd::nolc, &lens_globals::nolc, 0, false},
                {cmd::gprt, &lens_globals::gprt, 0, false},
            };
            for (const plain_switch& w : switches) {
                // Each command has one row, so the loop stores and echoes once and needs no break.
                if (w.command != command) continue;
                g.*w.field = flag_value(w.fallback);
                echo_flag("%-18s      ", command, g.*w.field);
                update = w.update;
            }
            break;
        }
        case cmd::fanr:
            g.fanr = v.given ? v.integer : 21;
            echo_command_int("%-15s", command, g.fanr);
            update = false;
            break;
        case cmd::sasd:
            g.sasd = v.given ? v.real : 0.0;
            echo_command_double("%-15s", command, g.sasd);
            break;
        case cmd::xaba:
            g.xaba = v.given ? v.real : 90.0;
            echo_command_double("%-15s", command, g.xaba);
            break;
        case cmd::syms:
            g.syms = static_cast<uint8_t>(v.given ? v.integer : 0);
            if (!from_sheet()) {
                echo_command_name("%-15s", command);
                print_formatted("%33s\n", symmetry_text(g.syms));
            }
            break;
        case cmd::evza:
            g.evza = flag_value(0);
            if (!from_sheet()) {
                echo_command_name("%-17s  ", command);
                print_formatted("%23s\n", g.evza ? "RNV" : "STD");
            }
            break;
        // An unknown command leaves here, before the update and before the tolerance data are
        // marked stale.
        default: return 0;
        }
    }
    if (aim_message) {
        // Shown also while a spreadsheet edit keeps the echo off.
        const output_switch_scope shown(1);
        // The strings from upper_name are temporaries that last until the end of this statement,
        // so their c_str pointers must not be kept beyond the call.
        print_message(msg_sets_ray_aiming_as, upper_name(command).c_str(),
                      upper_name(command_raim).c_str());
        print_newline();
    }
    int r = 0;
    if (update) {
        entry_changed();
        // The change is always noted, but the update itself waits only while lens entry is open
        // and none of the other three flags is set. When any of those is on, or lens entry is
        // closed, it runs now and its result becomes that of the command.
        const bool later = flag_test(flag::lens_entry) && !flag_test(flag::editor_drives_entry) &&
                           !flag_test(flag_update_a) && !flag_test(flag_update_b);
        if (!later) r = entry_update();
    }
    // This comes after both paths, so the tolerance data are marked stale also for commands
    // without a lens update, such as ttun, and after an update that failed.
    tol_mark_all_stale();
    return r;
}

int spot_setup_cmd()
{
    entry_lens_ready();
    const int command = dispatcher.current_command;
    const typed_value v = read_value();
    // The aperture divisions the pupil grids can lay out; anything else is refused, also
    // from a lens file.
    if (command == cmd::sdad && v.given && !spot_divisions_valid(v.real)) {
        // The refusal comes before the record is touched, so the old divisions stay. A left-out
        // value skips the check and takes the default.
        return fail(msg_bad_divisions);
    }
    {
        sheet_output_scope output;
        spot_setup_block* p = lens.spot_setup_record;
        // Unlike the polarization and optimisation records, this one is not created here; without
        // it the command does nothing and returns 0.
        if (!p) return 0;
        double* real = nullptr;
        double real_default = 0.0;
        uint8_t* flag = nullptr;
        uint8_t flag_default = 0;
        switch (command) {
        case cmd::sdad: real = &p->sdad, real_default = spot_setup_default_values.sdad; break;
        case cmd::sdgx: real = &p->sdgx, real_default = spot_setup_default_values.sdgx; break;
        case cmd::sdgy: real = &p->sdgy, real_default = spot_setup_default_values.sdgy; break;
        case cmd::sdpc: flag = &p->sdpc, flag_default = spot_setup_default_values.sdpc; break;
        // sdaz and sdas write the same field. sdaz treats it as a switch, so a typed 2 is stored
        // as 1, while sdas stores the code itself, so a typed 2 stays 2 and is echoed as NAP.
        case cmd::sdaz: flag = &p->sdaz; break;
        case cmd::sdas: {
            p->sdaz = static_cast<uint8_t>(v.given ? v.integer : 0);
            if (!from_sheet()) {
                static const char* const labels[3] = {"OFF", "SPS", "NAP"};
                echo_command_name("%-15s ", command);
                // The labels cover codes 0 to 2; the test keeps a larger code from reading past
                // the array.
                print_formatted("%s\n", p->sdaz <= 2 ? labels[p->sdaz] : "");
            }
            break;
        }
        case cmd::sdms: real = &p->sdms, real_default = 1000.0; break;
        case cmd::sdtf: real = &p->sdtf, real_default = 25.0; break;
        case cmd::sdsa: flag = &p->sdsa; break;
        case cmd::sdis: flag = &p->sdis; break;
        case cmd::sdde: flag = &p->sdde; break;
        default: return 0;
        }
        // sdas has stored and echoed its value in the switch and leaves both pointers null, hence
        // the test of flag in the second branch.
        if (real) {
            *real = v.given ? v.real : real_default;
            echo_command_double("%-15s", command, *real);
        } else if (flag) {
            *flag = v.given ? (v.integer != 0) : flag_default;
            echo_flag("%-15s         ", command, *flag);
        }
    }
    // The maximum spot size, the through-focus range and the spot aperture switch do not
    // change the spots already traced.
    if (!command_among({cmd::sdms, cmd::sdtf, cmd::sdsa}, command)) {
        // Both flags go together, as a change to the grid or the other settings outdates the
        // traced spots and the results drawn from them.
        flag_clear(flag::spot_diagram_valid);
        flag_clear(flag::spot_results_valid);
    }
    return 0;
}
