// The analysis window frame: the common road of the graphic handlers, the regeneration text
// and the window commands.
#include "anagraphics/window_frame.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "anagraphics/windows/energy_transfer.h"
#include "anagraphics/plot_helpers.h"
#include "analysis/spot_compute.h"
#include "analysis/spot_data.h"
#include "app/command_form_sheet.h"
#include "app/graphic_output_windows.h"
#include "app/history.h"
#include "app/window_regeneration.h"
#include "lens/lens_data.h"
#include "lens/condition_records.h"
#include "lens/surface_record.h"
#include "output/graphics_context.h"
#include "raytrace/evaluation/aiming.h"
#include "raytrace/evaluation/ray_commands.h"
#include "runtime/builtin_args.h"
#include "runtime/command_args.h"
#include "runtime/command_record.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"
#include "runtime/service_tables.h"
#include "runtime/value_integer.h"
#include "messages/analysis_windows.h"
#include "messages/graphics.h"
#include "messages/shell.h"
#include "messages/spot_reports.h"
#include "defs/analysis_windows.h"

namespace {

// Makes a graphic window current (the current one, else window 1); 0, or the message of why
// none can be had.
int open_graphic_window()
{
    if (graphics.current_n >= 1 && graphics.current) return 0;
    // Only a negative result is a failure here; a window number of 0 or more still has to have
    // left a current window behind.
    if (const int r = select_output_window(1, 0, 0, 0, 0); r < 0) return r;
    return graphics.current ? 0 : msg_there_no_graphic_window;
}

// The argument list of a chosen command, built from the window command's own records.
struct chosen_args {
    std::vector<value_record> records;
    // An argument that is absent becomes a blank record, so the arguments after it keep their
    // positions in the chosen command.
    void copy(int i) { records.push_back(command_arg(i) ? *command_arg(i) : value_record{}); }
    void integer(int v) { records.push_back(int_record(v, true)); }
    void integer_of(int i) { integer(arg_int(i)); }
    void real_of(int i) { records.push_back(real_record(arg_real(i), true)); }
    void all_given()
    {
        for (value_record& r : records) r.given = 1;
    }
};

// The running window command as it was typed, taken before it rewrites its arguments: a
// graphic handler it runs stores this line to draw the window again, so that the window is
// drawn again as typing the window command afresh draws it.
std::string entry_line;
// Each window command calls this before it changes a record or runs anything. The line is shared
// state: a graphic run publishes whichever line was taken last.
void take_entry_line() { format_command_line(entry_line, 0, true); }

// Runs command `command` with these arguments in place of the window command's, its pending
// history line showing them; a graphic handler runs with flag 87 set, cleared whatever it
// returns, and with the window command's line published for it.
int run_chosen(int command, chosen_args& a, bool graphic)
{
    // The pointers go into the vector of records, so they are taken once the list is complete;
    // adding a record afterwards could move the others and leave them dangling.
    std::vector<value_record*> pointers;
    for (value_record& r : a.records) pointers.push_back(&r);
    value_record** const saved_list = dispatcher.arg_list;
    const int saved_count = dispatcher.arg_count, saved_command = dispatcher.current_command;
    // The handler reads its arguments through the dispatcher, so the list, count and command
    // number are exchanged together. The new list lives just until this function returns.
    dispatcher.arg_list = pointers.data();
    dispatcher.arg_count = int(pointers.size());
    dispatcher.current_command = command;
    // Must follow the exchange, since it records what the dispatcher now holds: the chosen command
    // and its arguments.
    history_record_current_command();
    // A command number outside the descriptor table gives slot -1, which ends in the "not
    // available" message instead of a call.
    const int slot = command >= 0 && command < int(rt_defs.descriptors.size())
                         ? rt_defs.descriptors[command].handler
                         : -1;
    std::string published;
    if (graphic) {
        flag_set(flag::window_handler_running);
        // The line published before is kept and put back after the call, so a window command run
        // from within another leaves the outer one's line in place.
        published = window_command_line_set(entry_line);
    }
    const int r = slot >= 0 && command_table_handler(slot) ? command_table_call(slot)
                                                           : not_available("This analysis");
    if (graphic) {
        flag_clear(flag::window_handler_running);
        window_command_line_set(std::move(published));
    }
    // Reached on success and on failure alike, so the window command finds its own arguments again
    // in every case.
    dispatcher.arg_list = saved_list;
    dispatcher.arg_count = saved_count;
    dispatcher.current_command = saved_command;
    return r;
}

// The wavelength check of the spot-diagram analyses on the records of arguments all and
// number: a monochromatic spot turns "all" into its wavelength; a wavelength without rays is
// refused.
int wavelength_check(int all, int number)
{
    value_record* a = command_arg(all);
    value_record* w = command_arg(number);
    if (!a || !w) return 0;
    // Rewrites the window command's own records, so callers run this check before they copy them.
    // The number shown to the user starts at 1: reference wavelength index 0 is written as 1.
    if (arg_int(all) == 1 && !spot.polychromatic) {
        a->int_value = 0;
        w->kind = value_kind::integer;
        w->int_value = spot.reference_wavelength + 1;
        w->given = 1;
        return 0;
    }
    if (arg_int(all) == 0) {
        const int n = arg_int(number);
        // Turns the typed number into an index: 1 gives 0, 3 gives 2, and zero or a negative
        // number is taken as the first wavelength.
        const int k = n <= 0 ? 0 : n - 1;
        if (!spot.rays_per_wavelength || k >= spot.wavelength_capacity ||
            spot.rays_per_wavelength[k] < 1)
            return fail(msg_wavelength_no_rays, n);
    }
    return 0;
}

// Keeps a valid spot diagram and computes one only when the flag says there is none.
int ensure_spot() { return flag_test(flag::spot_diagram_valid) ? 0 : ensure_spot_diagram(); }

}  // namespace

void arg_leave_out(int i)
{
    // The value itself stays in the record; -1 in given marks the argument as omitted. A missing
    // record is passed over.
    if (value_record* r = command_arg(i)) r->given = -1;
}

// Changes the kind and the value but leaves given alone, so an omitted argument stays marked as
// omitted.
void arg_set_int(int i, int v)
{
    if (value_record* r = command_arg(i)) {
        r->kind = value_kind::integer;
        r->int_value = v;
    }
}

// Gives a result back through argument i. An array receives it in its first element, a scalar
// variable through the record's value, and anything else that the call wrote out gets a message
// with the argument number counted from 1.
void arg_output(int i, double v)
{
    value_record* r = command_arg(i);
    if (r && r->kind == value_kind::real && r->count >= 1 && r->pointer) {
        static_cast<double*>(r->pointer)[0] = v;
        return;
    }
    if (r && r->kind == value_kind::real && r->count == 0 && builtin_arg_is_variable(i)) {
        r->real_value = v;  // a scalar variable: copied back into it when the call returns
        return;
    }
    // (only for a value the call wrote: one filled from its default asked for nothing)
    if (r && builtin_arg_written(i)) show_error(msg_not_a_variable, i + 1);
}

double arg_in_out(int i)
{
    // Reads from the place arg_output writes to for arrays, so a value can go in and come back
    // through the same argument.
    const value_record* r = command_arg(i);
    if (r && r->kind == value_kind::real && r->count >= 1 && r->pointer)
        return static_cast<double*>(r->pointer)[0];
    return arg_double(i);
}

value_record int_record(int v, bool kept)
{
    value_record r;
    r.kind = value_kind::integer;
    r.int_value = v;
    r.given = kept ? 1 : 0;
    return r;
}

value_record real_record(double v, bool kept)
{
    value_record r;
    r.kind = value_kind::real;
    r.real_value = v;
    r.given = kept ? 1 : 0;
    return r;
}

bool whole_window_autoclear()
{
    // True when the next drawing replaces the whole window: the view must span 0 to 1 both ways
    // and autoclear must be on. Without a current window there is nothing to replace.
    if (!graphics.current) return false;
    view_record vp;
    gr_window(2, 1, &vp);
    return std::fabs(vp.x0) < 1e-40 && std::fabs(vp.x1 - 1) < 1e-40 && std::fabs(vp.y0) < 1e-40 &&
           std::fabs(vp.y1 - 1) < 1e-40 && graphics_pref_on("Graphics_autoclear");
}

std::string window_regen_text(const std::string& command_text, double graphics_scale)
{
    // The text first sets the reference ray, then draws, then sets the scale if there is one, and
    // ends by tracing from the Trr_ values. An empty scale command adds no separator, so "pls" is
    // followed directly by ";ref_ray_trace".
    std::string scale = graphics_scale_command(graphics_scale);
    if (!scale.empty()) scale = ";" + scale;
    return reference_ray_command() + command_text + scale +
           ";ref_ray_trace Trr_fds Trr_fby Trr_fbx Trr_fbz Trr_fyrf Trr_fxrf Trr_fpt;";
}

void set_window_regen_command(const std::string& command_text, int command, int count,
                              value_record* records)
{
    std::vector<value_record*> pointers;
    // The pointers refer to the caller's records, which therefore have to stay in place during the
    // call.
    for (int i = 0; i < count; ++i) pointers.push_back(&records[i]);
    const std::string text = window_regen_text(command_text, graphics_pref("Graphics_scale"));
    gfx_window_command_set(text.c_str(), command, count, pointers.data());
}

int analysis_window_target()
{
    if (const int r = open_graphic_window(); r != 0) return r;
    return gr_window_locked() ? msg_window_locked : 0;
}

int analysis_road_begin(analysis_road& road, bool spot_needed, bool regenerates)
{
    // Reset before the first early return, so a failed start leaves nothing of an earlier run in
    // the road.
    road = {};
    if (const int r = analysis_window_target(); r != 0) return r;
    // The lens is updated before the validity flags are looked at, because the reference ray and
    // the spot both belong to the updated lens. The window comes first, so a locked one costs no
    // computing.
    if (const int r = ray_commands_update_lens(); r != 0) return r;
    if (!flag_test(flag::reference_ray_valid))
        if (const int r = retrace_stored_ray(); r != 0) return r;
    if (spot_needed)
        if (const int r = ensure_spot(); r != 0) return r;
    std::string line;
    // A drawing owns the window only if it fills it and a line to repeat exists. A plot placed in
    // part of a window must not replace the command that redraws the rest.
    road.owns = window_regeneration_line(line) && whole_window_autoclear();
    if (road.owns && regenerates) road.command_text = std::move(line);
    return 0;
}

void analysis_road_finish(const analysis_road& road, int command, int count, value_record* records,
                          const char* title)
{
    // Without ownership the window keeps the command and title it already has.
    if (!road.owns) return;
    set_window_regen_command(road.command_text, command, count, records);
    gr_window_set_title(title);
}

int ray_analysis_window_cmd()
{
    // The stp command shares this handler. It needs neither a window nor a reference ray, so it
    // leaves before both are asked for.
    if (dispatcher.current_command == cmd::stp) return set_parameter_cmd();
    take_entry_line();
    if (const int r = open_graphic_window(); r != 0) return r;
    if (!flag_test(flag::reference_ray_valid))
        if (const int r = retrace_stored_ray(); r != 0) return r;
    // A typed ray count is stored in the lens and so holds for later fans too. A count above the
    // limit is reported and cut to it; zero, a negative or an omitted count leaves the stored one.
    if (command_arg(11) && command_arg(11)->given == 1 && arg_int(11) >= 1) {
        int n = arg_int(11);
        if (n > max_fan_rays) {
            show_error(msg_fan_rays_capped, n, max_fan_rays);
            n = max_fan_rays;
        }
        lens.fanr = n;
    }
    chosen_args a;
    const int form = arg_int(0);
    auto htnu = [&] { lens.htnu = arg_int(12) != 0; };
    switch (form) {
    // Both listings build the same six arguments. Form 0 takes its fourth and fifth from arguments
    // 4 and 5, form 1 from 6 and 7.
    case 0:
    case 1:
        a.integer(form);
        a.copy(1);
        a.integer(0);
        a.copy(form == 0 ? 4 : 6);
        a.copy(form == 0 ? 5 : 7);
        a.copy(8);
        a.all_given();
        return run_chosen(anagraphics_command::ray_fan_listing, a, false);
    case 2:
    // Form 2 has one argument more, taken from argument 3, so the two reals and the ray count
    // stand one place later than in form 3. The count comes from the lens, where a typed one has
    // just been stored.
    case 3:
        htnu();
        a.integer_of(2);
        if (form == 2) a.integer_of(3);
        a.real_of(9);
        a.real_of(10);
        a.integer(lens.fanr);
        a.all_given();
        return run_chosen(
            form == 2 ? anagraphics_command::ray_intercepts : anagraphics_command::opd_fans, a,
            true);
    case 4:
    case 5:
    case 7:
        a.integer_of(2);
        a.real_of(9);
        a.all_given();
        return run_chosen(form == 4   ? anagraphics_command::field_curves
                          : form == 5 ? anagraphics_command::distortion
                                      : anagraphics_command::longitudinal,
                          a, true);
    case 6:
        a.real_of(9);
        a.all_given();
        return run_chosen(anagraphics_command::lateral_color, a, true);
    default: return 0;
    }
}

int spot_diagram_window_cmd()
{
    take_entry_line();
    if (const int r = ensure_spot(); r != 0) return r;
    chosen_args a;
    switch (arg_int(0)) {
    case 0: {
        const int kind = arg_int(2);
        if (kind < 0 || kind > 3) return fail(msg_listing_kind, kind);
        const bool about_reference = arg_int(1) != 0;
        // Kind 0 becomes 0, or 1 about the reference; kinds 1, 2 and 3 become 2, 3 and 4. The
        // second value counts for kind 1 alone: there it is -1, or -2 about the reference, and for
        // the others it is marked omitted.
        const int k = kind == 0 ? (about_reference ? 1 : 0) : kind + 1;
        const int s = kind == 1 ? (about_reference ? -2 : -1) : 0;
        a.integer(k);
        a.integer(s);
        a.records.back().given = k == 2 ? 1 : -1;
        a.copy(7);
        a.copy(8);
        a.copy(4);
        a.copy(5);
        a.copy(6);
        return run_chosen(anagraphics_command::spot_listing, a, false);
    }
    case 1:
        // This switch is not an argument of the display command; it is left in the spot setup
        // record, and without such a record it is dropped.
        if (lens.spot_setup_record) lens.spot_setup_record->sdsa = arg_int(10) != 0;
        a.copy(1);
        a.copy(3);
        a.copy(6);
        a.copy(9);
        return run_chosen(anagraphics_command::spot_display, a, true);
    case 2: return run_chosen(anagraphics_command::spot_summary, a, false);
    default: return 0;
    }
}

int spread_function_window_cmd()
{
    take_entry_line();
    const int form = arg_int(0);
    // These forms run without a spot diagram and without the wavelength check. A form above 4 ends
    // here with 0, before a spot is computed for nothing.
    const bool straight = form == 3 || form == 4 || (form == 1 && arg_int(1) == 1);
    if (!straight) {
        if (form > 4) return 0;
        if (const int r = ensure_spot(); r != 0) return r;
        // Has to come before the lists below are built, because it may rewrite arguments 3 and 4,
        // which they copy.
        if (const int r = wavelength_check(3, 4); r != 0) return r;
    }
    chosen_args a;
    switch (form) {
    case 0:
        for (int i : {2, 3, 4, 5, 6, 7}) a.copy(i);
        return run_chosen(1379, a, false);
    case 3:
        for (int i : {3, 4, 13, 14}) a.copy(i);
        return run_chosen(1404, a, false);
    case 4:
        for (int i : {4, 13, 14}) a.copy(i);
        return run_chosen(1405, a, false);
    case 1:
        if (arg_int(1) != 0) {
            // The order of this list is the argument order of the chosen command, not that of the
            // window command.
            for (int i : {8, 3, 4, 13, 14, 11, 12, 15, 9}) a.copy(i);
            return run_chosen(anagraphics_command::psf_waterfall, a, true);
        }
        for (int i : {8, 3, 4, 9, 10, 7, 12}) a.copy(i);
        return run_chosen(anagraphics_command::spread_function, a, true);
    case 2:
        for (int i : {3, 4, 9, 10, 7, 12}) a.copy(i);
        return run_chosen(anagraphics_command::spread_profile, a, true);
    default: return 0;
    }
}

int transfer_function_window_cmd()
{
    take_entry_line();
    if (const int r = ensure_spot(); r != 0) return r;
    const int form = arg_int(0);
    // Refused before the wavelength check can rewrite an argument or the setup record is changed.
    if (form == 1 && lens.afo) return msg_afocal_graphic;
    if (const int r = wavelength_check(1, 2); r != 0) return r;
    // A positive value is also kept in the spot setup record, so it outlasts this command.
    if (form == 1 && arg_real(8) > 0 && lens.spot_setup_record)
        lens.spot_setup_record->sdtf = arg_real(8);
    chosen_args a;
    if (arg_int(3) != 0) {
        // the graphic form: the records of the kind that runs given, the others omitted
        a.copy(0);
        a.copy(1);
        a.copy(2);
        a.real_of(5);
        a.real_of(8);
        a.real_of(6);
        a.real_of(9);
        a.integer(0);
        a.integer_of(11);
        a.integer_of(12);
        a.integer_of(13);
        const bool focus = form == 1;
        // Records 3, 5 and 8 hold arguments 5, 6 and 11; records 4, 6 and 9 hold 8, 9 and 12. Form
        // 1 marks the second group given and the first omitted, the other forms the reverse, so
        // the indices must follow any change to the order above.
        for (int k : {3, 5, 8}) a.records[k].given = focus ? -1 : 1;
        for (int k : {4, 6, 9}) a.records[k].given = focus ? 1 : -1;
        return run_chosen(anagraphics_command::transfer_function, a, true);
    }
    a.copy(0);
    a.copy(1);
    a.copy(2);
    // The listing command takes this switch the other way round: 0 becomes 1, and any other value
    // becomes 0.
    a.integer(arg_int(4) == 0 ? 1 : 0);
    for (int i : {6, 7, 5, 8, 9, 10}) a.copy(i);
    for (int k = 4; k <= 9; ++k) {
        const bool later = k >= 7;
        // Records 4 to 6 belong to the other forms and 7 to 9 to form 1. For form 0 and k = 5 both
        // sides are false, so they are equal and the record is given; for k = 8 they differ and it
        // is omitted.
        a.records[k].given = (form == 1) == later ? 1 : -1;
    }
    return run_chosen(1380, a, false);
}

int wavefront_window_cmd()
{
    take_entry_line();
    if (const int r = ensure_spot(); r != 0) return r;
    chosen_args a;
    // The arguments go on unchanged, but as copies, because run_chosen puts a list of its own in
    // place of the dispatcher's.
    for (int i = 0; i < dispatcher.arg_count; ++i) a.copy(i);
    return run_chosen(anagraphics_command::wavefront, a, true);
}

int geometric_lsf_window_cmd()
{
    take_entry_line();
    chosen_args a;
    switch (arg_int(0)) {
    case 0:
        // Argument 0 just chooses the form and is not passed on; the listing takes the unbroken
        // run 2 to 8, while the drawing picks out the arguments it uses.
        for (int i = 2; i <= 8; ++i) a.copy(i);
        return run_chosen(1398, a, false);
    case 1:
        for (int i : {1, 4, 6, 7, 8}) a.copy(i);
        return run_chosen(anagraphics_command::geometric_lsf_ked, a, true);
    default: return 0;
    }
}

int diffraction_lsf_window_cmd()
{
    take_entry_line();
    chosen_args a;
    switch (arg_int(0)) {
    case 0:
        for (int i = 2; i <= 10; ++i) a.copy(i);
        return run_chosen(1399, a, false);
    case 1:
        for (int i : {1, 3, 4, 6, 8, 9, 10}) a.copy(i);
        return run_chosen(anagraphics_command::diffraction_lsf_ked, a, true);
    default: return 0;
    }
}

int geometric_energy_window_cmd()
{
    take_entry_line();
    chosen_args a;
    switch (arg_int(0)) {
    case 0:
    case 1:
        a.copy(1);
        a.copy(4);
        return run_chosen(arg_int(0) == 0 ? 1377 : 1378, a, false);
    case 2: {
        // A count below 6, or none, becomes 12: 5 gives 12, while 6 stays 6.
        const int n = arg_int(3) < 6 ? 12 : arg_int(3);
        a.integer(0);
        a.integer(arg_int(2));
        // Three omitted placeholders keep argument 4 at position 5 of the chosen command; the two
        // at the end fill its last places in the same way.
        for (int k = 0; k < 3; ++k) a.integer(0), a.records.back().given = -1;
        a.real_of(4);
        a.integer(n);
        a.real_of(5);
        for (int k = 0; k < 2; ++k) a.integer(0), a.records.back().given = -1;
        return run_chosen(anagraphics_command::radial_energy, a, true);
    }
    case 3:
        a.copy(2);
        a.copy(4);
        a.copy(3);
        // Here 12 replaces a count that is missing or omitted; a typed one is passed on as it is,
        // even below 6.
        if (!command_arg(3) || command_arg(3)->given < 0) a.records.back() = int_record(12, true);
        a.copy(5);
        return run_chosen(anagraphics_command::square_energy, a, true);
    default: return 0;
    }
}

int diffraction_energy_window_cmd()
{
    take_entry_line();
    chosen_args a;
    switch (arg_int(0)) {
    case 0:
    case 1:
        for (int i : {1, 2, 3, 4, 5, 8, 9, 10, 11}) a.copy(i);
        return run_chosen(arg_int(0) == 0 ? 1396 : 1397, a, false);
    case 2:
    case 3:
        for (int i = 1; i <= 5; ++i) a.copy(i);
        // The two drawings share their first five arguments and differ in the sixth, which is
        // argument 6 for the radial form and 7 for the square one.
        a.copy(arg_int(0) == 2 ? 6 : 7);
        return run_chosen(arg_int(0) == 2 ? energy_transfer_command::diffraction_radial_energy
                                          : energy_transfer_command::diffraction_square_energy,
                          a, true);
    default: return 0;
    }
}

// Also reached through ray_analysis_window_cmd when the running command is stp. A parameter number
// other than 0 changes nothing and still returns 0.
int set_parameter_cmd()
{
    // stp gsca v: the only parameter is the one-shot graphics scale
    if (arg_int(0) == 0) graphics_pref_set("Graphics_scale", arg_real(1));
    return 0;
}
