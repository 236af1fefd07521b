// The ordinary data of the current surface: curvature or radius, thickness, aperture, the
// simple media, conic, the standard asphere, toric data, the hologram record, the note, the
// coating name and the per-surface switches; and the whole surface line.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editing/entry_common.h"
#include "editing/lens_entry.h"
#include "lens/command_echo.h"
#include "lens/editing_services.h"
#include "lens/lens_data.h"
#include "lens/media_used_glass.h"
#include "lens/surface_extras.h"
#include "numeric/checked_number.h"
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

namespace {

}  // namespace

// Applies commands that change the surface at cursnbr, whether typed or driven from a sheet. An
// entry function readies the lens, takes the command number and arguments from the dispatcher,
// changes the surface record, marks the lens as changed and hands a result back to lens entry. The
// ordinary commands share one large switch, which passes the longer ones to helpers that do their
// own echo and return their own result. The hologram, note and coating name are separately
// allocated blocks owned by the surface record, and a null pointer means the surface has none. The
// coating lookup is reached through a service object whose function may be unset.
entry_coating_services entry_coating_service;

// Width and precision are both the fixed length, so a short name is filled with blanks on the
// right and a long one is cut. A null text gives a name of blanks only. The caller's buffer must
// have room for the terminator as well.
void coating_name_padded(const char* text, char out[coating_name_length + 1])
{
    std::snprintf(out, coating_name_length + 1, "%-*.*s", coating_name_length, coating_name_length,
                  text ? text : "");
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold for letters outside ASCII.
    for (char* p = out; *p; ++p)
        *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
}

// Without a lookup function every name counts as known, so a coating can still be entered when no
// coating catalog is connected. Otherwise the name is padded and put in capitals before it is
// looked up.
bool coating_known(const char* name)
{
    if (!entry_coating_service.coating_exists) return true;
    char padded[coating_name_length + 1];
    coating_name_padded(name, padded);
    return entry_coating_service.coating_exists(padded) != 0;
}

// Every field starts at zero except lt[0], which starts at 1.0. The layer commands use this as the
// starting content of a new record.
luf_record luf_record_initial()
{
    luf_record l{};
    l.lt[0] = 1.0;
    return l;
}

namespace {

// Longest note kept, not counting the terminator; the allocation adds one byte for it.
constexpr size_t note_length = 80;
constexpr size_t coating_length = coating_name_length;

std::string upper(std::string s)
{
    for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

// True for the two media kinds that belong to an element. The simple-medium commands refuse to
// replace them.
bool medium_fixed(const surface_record& s)
{
    return s.gltyp == medium_kind::element_catalog_glass || s.gltyp == medium_kind::element_air;
}

// Aperture commands 801 (given, kind 1) and 802 (kind 7): "AP CHK r", "AP r", or the
// checking switch and the radius as numbers. Without a radius the present one stays.
int aperture_command(int c, int command)
{
    // The first argument may be the word CHK, a number or nothing. "CHK 12.5" gives check 1 and
    // radius 12.5; "1 12.5" gives the same, with the switch as a number; "12.5" alone is taken as
    // the radius and leaves check at 0.
    surface_record& s = surfaces[c];
    const std::string word = upper(arg_string(0));
    int check = 0;
    bool radius_given = arg_given(1);
    double r = arg_double(1);
    if (word == "CHK") {
        check = 1;
    } else if (!word.empty()) {
        // strtod alone would accept trailing text and infinities, so the whole word must also be a
        // decimal number and the value finite. When a radius follows, the number is the switch and
        // must convert to an int; anything else is refused before the surface is touched.
        const double x = std::strtod(word.c_str(), nullptr);
        // the checking switch is a whole number that fits, the radius a finite number
        if (!decimal_number_text(word) || !std::isfinite(x) ||
            (radius_given && !int_of_real(x, &check))) {
            return fail(msg_aperture_word, word.c_str());
        }
        // A single number is the radius, not the switch.
        if (!radius_given) {
            r = x;
            radius_given = true;
        }
    }
    // On a picked-up aperture, AP with checking on sets only the switch. Going on would call
    // surface_set_aperture and replace the pickup with a given radius.
    if (command == entry_command::ap && s.aptyp == aperture_kind::pickup && check == 1) {
        s.apchk = 1;
        if (!from_sheet()) echo_command_name("%s CHK\n", command);
        return 0;
    }
    if (!radius_given) r = s.ap;
    // A radius of zero always gives kind 0, whichever command was used. Otherwise the command
    // decides between a given aperture and the fixed kind.
    const int kind = r == 0.0 ? 0 : (command == entry_command::ap ? 1 : 7);
    surface_set_aperture(c, kind, 0, r);
    s.apchk = check == 1 ? 1 : 0;
    const char* format = check == 1 ? "%s CHK " : (command == entry_command::ap ? "%s  " : "%s ");
    echo_command_double(format, command, std::fabs(r));
    return 0;
}

// A simple medium by kind and name (air, a reflecting surface).
int simple_medium(int c, int command, int kind, const char* name)
{
    surface_record& s = surfaces[c];
    // A medium bound to an element is refused before anything is stored, also for the command that
    // would itself set the element air.
    if (medium_fixed(s)) return msg_surface_medium_fixed;
    // The object surface cannot be made a mirror: the present medium is reported and nothing
    // changes.
    if (kind == medium_kind::mirror && c == 0) {
        print_message(msg_medium_medium, s.glass_name);
        return 0;
    }
    // In a configuration above the first, a sheet edit goes to the configuration store instead of
    // the surface itself, provided the store function is set. The element air command is excluded
    // and always writes to the surface.
    if (command != cmd::aif && lens.cfg > 1 && from_sheet() && config_store_service.store_glass) {
        const int r = config_store_service.store_glass(c, lens.cfg, kind, name);
        if (r != 0) return r;
    } else {
        const int r = surface_set_glass(c, kind, name, 0);
        if (r != 0) return r;
    }
    entry_changed(true);
    print_message(msg_medium_medium, s.glass_name);
    return 0;
}

// Command 826: radius, thickness, medium and aperture, then the next surface.
int whole_surface_line(int c)
{
    // Arguments are taken in the order radius, thickness, medium, aperture. Zero kinds passed to
    // the solve setters make the radius and thickness plain values. The surface number was fixed
    // by the caller, so the advance at the end does not affect which record is written.
    surface_record& s = surfaces[c];
    const double radius = arg_double(0);
    surface_set_curvature_solve(c, 0, 0, 0.0, entry_inverse(radius));
    if (!from_sheet()) {
        echo_command_name("%s ", entry_command::rd);
        echo_double_end(radius);
    }
    const double th = arg_double(1);
    surface_set_thickness_solve(c, 0, 0, 0, 0.0, 0.0, th);
    if (!from_sheet()) {
        echo_command_name("%s ", entry_command::th);
        echo_double_end(th);
    }
    int result = 0;
    char name[11];
    glass_name_store(name, arg_string(2).c_str());
    // Only the beginning of the name is compared, so any name starting with AIR means air, and one
    // starting with RFL or REFLECT means a mirror, stored under the name as typed. On the object
    // surface a mirror is passed over and the rest of the line still applies.
    if (std::strncmp(name, "AIR", 3) == 0) {
        surface_set_glass(c, medium_kind::air, "AIR", 0);
    } else if (std::strncmp(name, "RFL", 3) == 0 || std::strncmp(name, "REFLECT", 7) == 0) {
        if (c != 0) surface_set_glass(c, medium_kind::mirror, name, 0);
    } else {
        int catalog = 0;
        if (find_glass(name, &catalog) >= 0) {
            surface_set_glass(c, medium_kind::catalog_glass, name, 0);
        } else {
            // An unknown glass leaves the medium as it was: a lens read with a missing
            // catalog must not turn glass into air without a word.
            print_message(msg_glass_not_in_catalogs, name);
            result = msg_glass_unknown;
        }
    }
    entry_changed(true);
    print_message(msg_medium_medium, s.glass_name);
    const double ap = arg_double(3);
    // An aperture of zero is stored as kind 0, as in the aperture commands. The checking switch is
    // then cleared, since this line has no place for it.
    surface_set_aperture(c, ap != 0.0 ? aperture_kind::given : 0, 0, ap);
    s.apchk = 0;
    if (!from_sheet()) {
        echo_command_name("%s ", entry_command::ap);
        echo_double_end(std::fabs(ap));
    }
    // The advance takes place even after an unknown glass, so the following line lands on the next
    // surface. A failure of the advance is reported first; otherwise the glass result kept earlier
    // is returned.
    const int r = surface_advance_cmd();
    return r != 0 ? r : result;
}

// The old note is freed first and the pointer cleared, so an empty text removes the note and a
// failed allocation leaves none rather than a dangling pointer. Text beyond 80 characters is
// dropped: 100 characters typed leave the first 80.
int note_command(int c, const std::string& text)
{
    surface_record& s = surfaces[c];
    mem_free(s.note_text);
    s.note_text = nullptr;
    entry_changed();
    if (text.empty()) return 0;
    s.note_text = static_cast<char*>(mem_alloc_array(note_length + 1, 1));
    if (!s.note_text) return msg_lens_no_memory;
    const size_t n = std::min(text.size(), note_length);
    std::memcpy(s.note_text, text.data(), n);
    // memcpy copies no terminator, so it is written here; the buffer has one byte more than the
    // longest note.
    s.note_text[n] = '\0';
    print_message(msg_note);
    print_formatted("%s\n", s.note_text);
    return 0;
}

// The name buffer is allocated once per surface at full length and reused for later names. An
// empty or unknown name removes the coating, including one that was there before, and shows an
// error, yet the command itself ends with 0.
int coating_command(int c, int command, const std::string& text)
{
    surface_record& s = surfaces[c];
    if (!s.coating_name) {
        s.coating_name = static_cast<char*>(mem_alloc_array(coating_length + 1, 1));
        if (!s.coating_name) return msg_lens_no_memory;
    }
    // Cutting the text to the coating length here is what makes the later copy, terminator
    // included, fit the buffer.
    const std::string name = upper(text.substr(0, coating_length));
    // Set before the name is checked, because a refused name also changes the coatings by removing
    // the present one.
    lens.coatings_changed = 1;
    entry_changed();
    if (name.empty() || !coating_known(name.c_str())) {
        show_error(msg_coating_not_found, name.c_str());
        mem_free(s.coating_name);
        s.coating_name = nullptr;
        return 0;
    }
    std::memcpy(s.coating_name, name.c_str(), name.size() + 1);
    if (!from_sheet()) {
        echo_command_name("%s ", command);
        print_formatted("%s\n", s.coating_name);
    }
    return 0;
}

// Any number from 1 upward switches on; zero and negative numbers switch off. So 5 is stored as 1
// and -1 as 0.
uint8_t switch_value(int n) { return n >= 1 ? 1 : 0; }

int surface_data_body(int c, int command)
{
    // The first argument is read both as a real and as an integer, and a case uses whichever suits
    // its field. Cases that end in break share the entry_changed call at the bottom; those that
    // return directly pass it by, either to refuse the command or because a helper does the work.
    surface_record& s = surfaces[c];
    const double x = arg_double(0);
    const int n = arg_integer(0);
    switch (command) {
    case cmd::cv:
    case cmd::rd:
        // A curvature bound to an element cannot be changed by the plain commands; the variants
        // below write it directly and set the binding themselves.
        if (s.cvtyp == curvature_kind::element_bound) return msg_pair_fixed;
        surface_set_curvature_solve(c, 0, 0, 0.0, command == cmd::cv ? x : entry_inverse(x));
        echo_command_double("%s  ", command, x);
        break;
    case cmd::cvf:
    case cmd::cvt:
    case cmd::rdf:
    case cmd::rtf: {
        // The four commands are two pairs: cvf and cvt bring a curvature, rdf and rtf a radius
        // that is turned into one. The ones ending in f give the element-bound kind, cvt and rtf
        // the test-glass kind.
        const double cv = command == cmd::cvf || command == cmd::cvt ? x : entry_inverse(x);
        const int kind = (command == cmd::cvf || command == cmd::rdf)
                             ? curvature_kind::element_bound
                             : curvature_kind::test_glass;
        s.cv = cv;
        s.cvtyp = static_cast<uint8_t>(kind);
        echo_command_double("%s ", command, x);
        break;
    }
    case cmd::th:
    case cmd::thf: {
        // Only the plain command respects an element-bound thickness. The other one sets that
        // binding, so it may overwrite a bound value.
        if (command == cmd::th && s.thtyp == thickness_kind::element_bound)
            return msg_surface_thickness_fixed;
        // A member of a non-sequential group is placed by its coordinates, and the lens file
        // has no line for its thickness: typed, it is refused (a lens file's line is read as
        // it stands). The entry surface's thickness, which the reading of a lens moves into
        // the group's coordinates, is refused from the editors.
        if (s.grptype == group_kind::nonsequential && s.grpcode != group_position::leaves &&
            (from_editor() ||
             (s.grpcode == group_position::member && !flag_test(flag::reading_lens_file))))
            return msg_surface_lies_inside_non_sequential;
        s.th = x;
        s.thtyp = command == cmd::th ? 0 : thickness_kind::element_bound;
        echo_command_double(command == cmd::th ? "%s  " : "%s ", command, x);
        break;
    }
    case cmd::ap:
        if (s.aptyp == aperture_kind::element_bound) return msg_surface_aperture_fixed;
        return aperture_command(c, command);
    case cmd::apf: return aperture_command(c, command);
    case cmd::ast: {
        // Without a number the current surface becomes the stop.
        const int stop = arg_given(0) ? n : c;
        if (stop > 0) {
            // The rfs surface moves with the stop if the two were the same, so they must be
            // compared before ast is overwritten. With both at 3, a new stop of 5 moves both to 5;
            // with rfs at 1, only ast changes. A stop of zero or less changes nothing, and the
            // echo shows the stop in force.
            if (lens.rfs == lens.ast) lens.rfs = stop;
            lens.ast = stop;
        }
        echo_command_int("%s ", command, lens.ast);
        break;
    }
    case cmd::aif: return simple_medium(c, command, medium_kind::element_air, "AIR");
    case cmd::air: return simple_medium(c, command, medium_kind::air, "AIR");
    case cmd::rfl: return simple_medium(c, command, medium_kind::mirror, "REFLECT");
    case cmd::rfh: return simple_medium(c, command, medium_kind::mirror, "REFL_HATCH");
    case cmd::surface_line:
        if (s.cvtyp == curvature_kind::element_bound) return msg_pair_fixed;
        return whole_surface_line(c);
    case cmd::cc:
        surface_set_conic(c, x);
        echo_command_double("%s  ", command, x);
        break;
    case cmd::not_cmd: return note_command(c, arg_string(0));
    case cmd::gor:
    case cmd::dor:
        s.gor = n;
        echo_command_int("%s ", command, n);
        break;
    case cmd::gsp:
        s.gsp = x;
        echo_command_double("%s ", command, x);
        break;
    case cmd::gdp:
    case cmd::kdp:
        s.gdp = x;
        echo_command_double("%s ", command, x);
        break;
    case cmd::gbo:
    case cmd::kco:
        s.gbo = n;
        echo_command_int("%s ", command, n);
        break;
    case cmd::frn:
        s.frn = switch_value(n);
        echo_command_int("%s ", command, n);
        break;
    case cmd::tce:
        s.tce = x;
        echo_command_double("%s ", command, x);
        break;
    case cmd::fcv:
        s.fcv = x;
        echo_command_double("%s ", command, x);
        break;
    case cmd::fcc:
        s.fcc = x;
        echo_command_double("%s ", command, x);
        break;
    case cmd::rod:
        s.rod = switch_value(n);
        echo_command_int("%s ", command, n);
        break;
    case cmd::asi:
        s.asi = switch_value(n);
        echo_command_int("%s ", command, n);
        break;
    case cmd::tir:
        if (c == 0) return msg_object_surface;
        s.tir = switch_value(n);
        echo_command_int("%s ", command, n);
        break;
    case cmd::mco: return coating_command(c, command, arg_string(0));
    case cmd::mco_clear:
        // Clearing the coating also drops the layer record, since both describe the coating of
        // this surface. The pointers are set to null so that later commands allocate afresh.
        mem_free(s.coating_name);
        s.coating_name = nullptr;
        mem_free(s.luf_record);
        s.luf_record = nullptr;
        lens.coatings_changed = 1;
        if (!from_sheet()) echo_command_name("%s\n", command);
        break;
    default: return 0;
    }
    entry_changed();
    return 0;
}

}  // namespace

// The curvature pickup is removed first, because the surface now gets a value of its own. The
// toric flag is set unless the surface carries an asphere whose asp is 6, in which case it is held
// at 0 although cvx is stored.
void surface_set_cvx(int n, double x)
{
    surface_record& s = surfaces[n];
    entry_clear_curvature_pickup(n);
    s.cvx = x;
    s.toric = s.asphere && s.asphere->asp == 6 ? 0 : 1;
}

void surface_set_ccx(int n, double x)
{
    surface_record& s = surfaces[n];
    entry_clear_curvature_pickup(n);
    s.ccx = x;
    s.toric = s.asphere && s.asphere->asp == 6 ? 0 : 1;
}

// Both toric values go back to zero together with the flag, so a later toric command does not meet
// an old value in the other field.
void surface_clear_toric(int n)
{
    surface_record& s = surfaces[n];
    entry_clear_curvature_pickup(n);
    s.cvx = s.ccx = 0.0;
    s.toric = 0;
}

int surface_data_cmd()
{
    entry_lens_ready();
    // This object lives until the function returns, so the ending of lens entry also runs within
    // its scope.
    const sheet_output_scope output;
    return entry_finish(surface_data_body(cursnbr, dispatcher.current_command));
}

int asphere_coef_cmd()
{
    entry_lens_ready();
    const int command = dispatcher.current_command;
    // the coefficients of r^4, r^6, r^8 and r^10
    const int place = command_place({cmd::ad, cmd::ae, cmd::af, cmd::ag}, command);
    if (place < 0) return 0;
    const double x = arg_double(0);
    // The place in the list gives the power: ad is place 0 and power 4, ag is place 3 and power 4
    // + 2 * 3 = 10. The list must stay in rising order of power.
    surface_set_asphere_coef(cursnbr, 4 + 2 * place, x);
    entry_changed();
    if (from_sheet()) return entry_update();
    echo_command_double("%s  ", command, x);
    return 0;
}

int toric_cmd()
{
    entry_lens_ready();
    const int c = cursnbr;
    const int command = dispatcher.current_command;
    const surface_record& s = surfaces[c];
    // An element-bound curvature blocks toric data, clearing included, unless the surface belongs
    // to one of the two element groups.
    if (s.cvtyp == curvature_kind::element_bound && s.grptype != group_kind::element &&
        s.grptype != group_kind::element_group) {
        return fail(msg_pair_fixed, c);
    }
    if (command == cmd::toric_clear) {
        surface_clear_toric(c);
        if (!from_sheet()) echo_command_name("%s\n", command);
        entry_changed();
        return from_sheet() ? entry_update() : 0;
    }
    // A value command needs a real number as its first argument. Without one it ends quietly and
    // the surface stays as it was; clearing has already been handled and needs no argument.
    if (!dispatcher.arg_list || dispatcher.arg_count < 1 || !dispatcher.arg_list[0] ||
        dispatcher.arg_list[0]->kind != value_kind::real)
        return 0;
    const double x = arg_double(0);
    switch (command) {
    case cmd::cvx: surface_set_cvx(c, x); break;
    case cmd::rdx: surface_set_cvx(c, entry_inverse(x)); break;
    case cmd::ccx: surface_set_ccx(c, x); break;
    default: return 0;
    }
    echo_command_double("%s ", command, x);
    entry_changed();
    return from_sheet() ? entry_update() : 0;
}

int hoe_data_cmd()
{
    entry_lens_ready();
    const int c = cursnbr;
    const int command = dispatcher.current_command;
    if (c == 0) {
        return fail(msg_object_surface, c);
    }
    surface_record& s = surfaces[c];
    if (command == cmd::hoe_clear) {
        mem_free(s.hologram);
        s.hologram = nullptr;
        if (!from_sheet()) echo_command_name("%s\n", command);
        entry_changed();
        return from_sheet() ? entry_update() : 0;
    }
    // The first data command on a surface creates the record, and the defaults are filled in
    // before the typed value is stored, so that they cannot overwrite it.
    if (!s.hologram) {
        // The record is made here; the lens data model only fills in its defaults.
        s.hologram = static_cast<hologram_record*>(mem_alloc_array(1, sizeof(hologram_record)));
        if (!s.hologram) return entry_finish(msg_lens_no_memory);
        hoe_record_defaults(c);
    }
    hologram_record& h = *s.hologram;
    const int field = command_place(
        {cmd::hwv, cmd::hx1, cmd::hy1, cmd::hz1, cmd::hx2, cmd::hy2, cmd::hz2}, command);
    if (field >= 0) {
        // The pointers stand in the same order as the commands in the list above, since the place
        // found there is the index here. A new command must be added at the same position in both.
        double* fields[] = {&h.hwv, &h.hx1, &h.hy1, &h.hz1, &h.hx2, &h.hy2, &h.hz2};
        const double x = arg_double(0);
        *fields[field] = x;
        echo_command_double("%s ", command, x);
    } else if (command_among({cmd::hv1, cmd::hv2, cmd::hor}, command)) {
        const int n = arg_integer(0);
        if (command == cmd::hv1) h.hv1 = static_cast<uint8_t>(n & 0xFF);
        else if (command == cmd::hv2) h.hv2 = static_cast<uint8_t>(n & 0xFF);
        else h.hor = n;
        echo_command_int("%s ", command, n);
    }
    entry_changed();
    return from_sheet() ? entry_update() : 0;
}
