// First-order data from the paraxial trace and the paraxial listing commands.
#include "paraxial/first_order.h"
#include "paraxial/lens_scaling.h"
#include "paraxial/paraxial_sheets.h"
#include "paraxial/skew_beam.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lens/command_echo.h"
#include "lens/lens_data.h"
#include "lens/update.h"
#include "paraxial/aberration_sums.h"
#include "paraxial/paraxial_trace.h"
#include "paraxial/system_matrix.h"
#include "runtime/command_args.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "runtime/command_record.h"
#include "runtime/result_codes.h"
#include "messages/paraxial.h"
#include "defs/paraxial.h"

namespace {

// Computes first-order lens quantities from a paraxial trace and runs the commands that list them
// or print the ray and aberration tables. A handler first brings the lens up to date, then takes
// section factors and a wavelength from the argument vector, and hands over to first_order_data or
// paraxial_trace_run. The combined handlers shift the arguments, set the command number and call
// those plain handlers directly. Requests and trace results pass through the shared
// paraxial_state, and the wavelength through lens.wav, so both must be set before a trace starts.
constexpr double tiny = 1e-40;
paraxial_state_record& st = paraxial_state;

enum : int {
    cmd_ray_trace = cmd::paraxial_ray_trace,
    cmd_first_order = cmd::first_order,
    cmd_chromatic = cmd::chromatic_sums,
    cmd_third_order = cmd::third_order_sums,
    cmd_pupil = cmd::pupil_aberration_sums,
    cmd_fifth_order = cmd::fifth_order_sums,
    cmd_fifth_parts = cmd::fifth_order_parts,
    cmd_seventh_order = cmd::seventh_order_sums,
};

// Puts the current wavelength to number n (1-based) for one command and back afterwards.
struct wavelength_scope {
    // Taken by the member initializer, which runs before the constructor body changes lens.wav.
    int saved = lens.wav;
    explicit wavelength_scope(int n)
    {
        // A number of 0 or one beyond lens.numw leaves the current wavelength in force, so an
        // argument that was not given needs no separate test. Number 2 sets lens.wav to 1.
        if (n >= 1 && n <= lens.numw && n - 1 != lens.wav) lens.wav = n - 1;
    }
    // Runs on each way out of the handler, so later commands see the wavelength they had before.
    ~wavelength_scope() { lens.wav = saved; }
};

void print_number(double v)
{
    print_blanks(1);
    print_real(v);
}

void wavelength_suffix()
{
    // lens.wav is 0-based and the printed number 1-based. The first wavelength gets no suffix, but
    // the title line is ended either way.
    if (lens.wav != 0) print_formatted(" (WAVELENGTH %d)", lens.wav + 1);
    print_newline();
}

void factor_line()
{
    print_message(msg_aperture_factor);
    print_number(st.aperture_factor);
    print_message(msg_field_factor);
    print_number(st.field_factor);
    print_newline();
}

// Section factors of a command: section flag 0 the y section with factors 1.
uint8_t section_from_args(int flag_index)
{
    // Reset before the flag is looked at, because the factors live in shared state and would
    // otherwise carry over from an earlier x section command.
    st.aperture_factor = st.field_factor = 1.0;
    if (arg_int_unless_default(flag_index) == 0) return 0;
    const double a = arg_real_unless_default(flag_index + 1, 1.0);
    const double f = arg_real_unless_default(flag_index + 2, 1.0);
    // A scale factor must be positive: 0 or -2 falls back to 1, while 0.5 is kept.
    st.aperture_factor = a <= 0.0 ? 1.0 : a;
    st.field_factor = f <= 0.0 ? 1.0 : f;
    return 1;
}

// The lens is brought up to date before it is traced.
int update_lens()
{
    // An empty lens is turned away with its own code before the update is tried.
    if (const int empty = lens_surfaces_check(); empty != 0) return empty;
    const int r = lens_update(nullptr);
    if (r == 0) return 0;
    // The failure is reported together with the surface number that the update left in the lens.
    return fail(r, lens.update_surface);
}

// Focal length from the system matrix of the whole lens: the field-free form.
double matrix_focal_length(uint8_t section)
{
    double A, B, C, D;
    // The section number is turned round for this call: section 1 here is passed as 0. The range
    // stops at the surface in front of the image, and st.wavelength must already be set by the
    // caller.
    if (paraxial_system_matrix(section == 1 ? 0 : 1, st.wavelength, 1, lens.imsnbr - 1, &A, &B, &C,
                               &D) != 0)
        return 1e40;
    const double n = paraxial_index_array[lens.imsnbr - 1];
    // With index 1 and C = 0.01 the focal length is 100. A vanishing C means no power and gives
    // 1e40 instead of a division by zero.
    return std::fabs(C) < tiny ? 1e40 : n / C;
}

// Rewrites the running command's argument vector to `values` for one direct handler call and
// puts the caller's vector back afterwards.
struct argument_rewrite {
    // The list pointer and count are kept for the destructor; the copied entries below serve as
    // the source for shift, so reading stays independent of the vector being built.
    value_record** saved_list = dispatcher.arg_list;
    int saved_count = dispatcher.arg_count;
    value_record* saved[24] = {};
    value_record* rewritten[24] = {};
    argument_rewrite()
    {
        // Copies pointers, not the records behind them; entries past the caller's count become
        // null and later count as not given.
        for (int k = 0; k < 24; k++)
            saved[k] =
                k < dispatcher.arg_count && dispatcher.arg_list ? dispatcher.arg_list[k] : nullptr;
    }
    // Entry k of the new vector is old argument from + k; missing ones are not given.
    void shift(int from, int count)
    {
        // Static, because the new vector holds pointers to these records after shift has returned.
        static value_record missing[24];
        for (int k = 0; k < count && k < 24; k++) {
            // With from = 4 and count = 4, new entries 0 to 3 are old arguments 4 to 7.
            const int j = from + k;
            if (j >= 0 && j < saved_count && saved[j]) {
                rewritten[k] = saved[j];
            } else {
                // Cleared on each use, so nothing from an earlier command remains in the shared
                // record; given = -1 then marks the argument as absent.
                missing[k] = value_record{};
                missing[k].kind = value_kind::integer;
                missing[k].given = -1;
                rewritten[k] = &missing[k];
            }
        }
        // The dispatcher now points into this object, so the object must outlive the handler call.
        dispatcher.arg_list = rewritten;
        dispatcher.arg_count = std::min(count, 24);
    }
    ~argument_rewrite()
    {
        dispatcher.arg_list = saved_list;
        dispatcher.arg_count = saved_count;
    }
};

}  // namespace

bool lens_afocal_now()
{
    // Afocal mode decides by itself; the traced slope matters only when the mode is off.
    if (lens.afo) return true;
    if (!surfaces || lens.imsnbr < 2) return false;
    // Reads the slope stored on the last surface before the image, so the answer is as fresh as
    // the last update.
    return afocal_slope_limit_met(surfaces[lens.imsnbr - 1].par_ua);
}

void first_order_data(uint8_t listing, uint8_t section, first_order_record* record)
{
    // The request fields of the shared state are filled before the trace, and matrix_focal_length
    // later reads the same wavelength.
    st.wavelength = lens.wav;
    st.operand_mode = 0;
    st.listing = 0;
    st.level = 0;
    paraxial_trace(section);
    // Results are copied into locals at once, so the calls that follow cannot change the values
    // used below.
    const double yk = st.y, ybk = st.ybar, uk = st.u, ubk = st.ubar, yep = st.pupil_height;
    const double sk = st.image_sign;
    const double th0 = surfaces[0].th;
    const bool x = section == 1;

    const double ep = section_entrance_pupil(section);
    const double n_obj = surface_index_at(0, st.wavelength);
    const double nk = surface_index_at(lens.imsnbr - 1, st.wavelength);
    double v[6] = {0, 0, 0, 0, 0, 0};

    // A slope of exactly 1e-5 still counts as focal, since the limit test is a strict comparison.
    const bool focal = lens.afo == 0 && !afocal_slope_limit_met(uk);
    // With afocal mode off, a slope under the limit yields a zeroed record rather than afocal
    // values in a focal layout. A listing request goes on and prints the afocal lines.
    if (!focal && lens.afo == 0 && !listing) {
        if (record) std::fill(std::begin(record->v), std::end(record->v), 0.0);
        return;
    }
    double lagrange_image = 0.0;
    if (focal) {
        const double den = uk * lens.obh + yep * ubk;
        // For yep = 10, obh = 5, uk = -0.1 and ubk = 0 the denominator is -0.5 and the focal
        // length 100. Here and below, a denominator smaller than tiny is replaced by a factor of
        // 1e40, which gives a huge value instead of a division by zero.
        double efl = std::fabs(den) < tiny ? -1e40 * yep * lens.obh : -(yep * lens.obh) / den;
        // Without a field the chief ray carries no information: the focal length then comes
        // from the system matrix of the same lens.
        if (std::fabs(lens.obh) <= tiny) efl = matrix_focal_length(section);
        // Magnification is the object-side marginal slope times index over the image-side one.
        // With yep = 10, ep + th0 = 200, uk = -0.1 and the other factors 1, it is 10 / -20 = -0.5.
        const double mden = (ep + th0) * nk * sk * uk;
        const double mag = std::fabs(mden) < tiny ? yep * n_obj * 1e40 : yep * n_obj / mden;
        // Carries the chief ray to the plane where the marginal ray crosses the axis. For yk =
        // 0.2, uk = -0.1, ybk = 5 and ubk = 0.1 that plane lies 2 further on and the height is
        // 5.2.
        const double hnum = ybk * uk - yk * ubk;
        const double h = std::fabs(uk) < tiny ? hnum * 1e40 : hnum / uk;
        lagrange_image = sk * nk * uk * h;
        // For a finite object this is the sine of the object-side angle; a distant object gets 0,
        // which leaves the slope unscaled below.
        const double xs = std::fabs(th0) <= 99000000.0 ? lens.nao / surface_index_at(0, 0) : 0.0;
        const double q = 1.0 - xs * xs;
        // The slope is scaled by the cosine belonging to xs, with a negative q giving 0. For uk =
        // -0.1 and index 1, xs = 0 gives NA 0.1 and F-number 5, and xs = 0.6 gives 0.08 and 6.25.
        const double na = q < 0.0 ? 0.0 : std::fabs(std::sqrt(q) * nk * uk);
        const double fno = std::fabs(na) <= tiny ? 1e40 : 0.5 / na;
        v[0] = efl;
        v[1] = na;
        v[2] = fno;
        v[3] = mag;
        v[4] = h;
        v[5] = petzval_radius(section);
    } else {
        const double D = th0 + ep;
        const double obh = x ? lens.obh * st.field_factor : lens.obh;
        // Chief ray slope in object space, from the object height over the distance to the
        // entrance pupil; the angular magnification compares the leaving slope with it.
        const double ub0 = std::fabs(D) < tiny ? -obh * 1e40 : -obh / D;
        const double angmag = std::fabs(ub0) < tiny ? ubk * 1e40 : ubk / ub0;
        const double ratio = std::fabs(ubk) < tiny ? ybk * 1e40 : ybk / ubk;
        // The chief ray crosses the axis at -ratio from the image surface, and the last thickness
        // moves the origin to the last surface. For ybk = 2, ubk = -0.1 and thickness 5, the ratio
        // is -20 and the position 25.
        const double exit_pos = (lens.imsnbr >= 1 ? surfaces[lens.imsnbr - 1].th : 0.0) - ratio;
        // Marginal ray height in the plane of that crossing, taken by size as a radius.
        const double exit_rad = std::fabs(yk - ratio * uk);
        const double h1 = x ? lens.x_marginal_height_1 * st.aperture_factor * st.field_factor
                            : lens.marginal_height_1;
        const double lnum = h1 * lens.obh * n_obj;
        const double lagrange = std::fabs(th0) < tiny ? lnum * 1e40 : lnum / th0;
        v[0] = angmag;
        v[1] = exit_pos;
        v[2] = exit_rad;
        v[3] = lagrange;
        v[4] = petzval_radius(section);
        v[5] = 0.0;
    }
    // A null record is accepted here; the trace has then still refreshed the shared state.
    if (!listing) {
        if (record) std::copy(std::begin(v), std::end(v), record->v);
        return;
    }

    print_message(msg_first_order_data);
    if (x) print_message(msg_first_order_section);
    wavelength_suffix();
    if (x) factor_line();
    echo_config_number();
    // One line of the listing: two labelled values.
    auto value_pair = [](int label1, double value1, int label2, double value2) {
        print_message(label1);
        print_number(value1);
        print_message(label2);
        print_number(value2);
        print_newline();
    };
    if (focal) {
        value_pair(msg_efl_paraxial, v[0], msg_magnification_paraxial, v[3]);
        value_pair(msg_na_image, v[1], msg_image_height, v[4]);
        value_pair(msg_f_number, v[2], msg_petzval_radius, v[5]);
        print_message(msg_lagrange_inv);
        print_number(lagrange_image);
        print_newline();
    } else {
        value_pair(msg_angular_mag, v[0], msg_lagrange_inv_paraxial, v[3]);
        value_pair(msg_exit_pupil_paraxial, v[1], msg_petzval_radius, v[4]);
        // Reached with a slope above the limit only in afocal mode, so the message tells that the
        // mode is on for a lens that still has power.
        if (std::fabs(uk) > afocal_slope_limit) show_error(msg_lens_not_afocal_afocal_first);
    }
}

void paraxial_validity_note()
{
    // Object and image surfaces are included. The first match prints the note and leaves.
    for (int s = 0; s <= lens.imsnbr; s++) {
        const surface_record& r = surfaces[s];
        // A surface without asphere data counts as plain; even_radial aspheres do not trigger the
        // note either.
        const bool plain_asphere = !r.asphere || r.asphere->asp == asphere_kind::plain ||
                                   r.asphere->asp == asphere_kind::even_radial;
        if (r.gsp != 0.0 || r.asi || r.toric || !plain_asphere || r.diffractive || r.hologram ||
            r.decenter || r.user_surface || r.grin || r.spline || r.eikonal_data || r.lens_array ||
            r.profile || r.interferogram || r.grptype == group_kind::nonsequential ||
            r.nsq_act_ord || r.nsq_act_ref || r.frn) {
            print_message(msg_note_some_surface_carries);
            print_newline();
            return;
        }
    }
}

int first_order_cmd()
{
    const int r = update_lens();
    if (r != 0) return r;
    const uint8_t section = section_from_args(0);
    // A named object, so the chosen wavelength lasts until the handler returns; the section
    // arguments take places 0 to 2 and the wavelength place 3.
    const wavelength_scope wavelength(arg_int_unless_default(3));
    first_order_data(1, section, nullptr);
    paraxial_validity_note();
    return 0;
}

int paraxial_trace_cmd()
{
    const int r = update_lens();
    if (r != 0) return r;
    // One handler serves seven commands and tells them apart by this number, so a direct caller
    // has to set it first.
    const int command = dispatcher.current_command;
    const bool rays = command == cmd_ray_trace;
    int first = arg_int_unless_default(1), last = arg_int_unless_default(2);
    if (arg_int_unless_default(0) != 0) {
        // The ray table can start at the object, the sums start at surface 1.
        first = rays ? 0 : 1;
        last = lens.imsnbr;
    } else if (first != 0) {
        // First 5 with last 3, or with no last, lists surface 5 alone.
        last = std::max(last, first);
    } else if (last != 0) {
        first = rays ? 0 : 1;
    } else {
        // With neither end given, the image surface alone is listed.
        first = last = lens.imsnbr;
    }

    int level = 1, title = msg_paraxial_ray_trace, heading = msg_srf_y_u_i_ybar;
    switch (command) {
    case cmd_chromatic:
        level = 2, title = msg_chromatic_aberration_sums, heading = msg_srf_pac_sac_plc_slc;
        break;
    case cmd_third_order:
        level = 3, title = msg_third_order_aberration_sums, heading = msg_srf_sa_cma_ast_ptz;
        break;
    case cmd_pupil:
        level = 4, title = msg_pupil_aberration_sums, heading = msg_srf_psa_pcm_pas_pds;
        break;
    case cmd_fifth_order:
        // The level picks a table and does not follow the aberration order: the fifth-order sums
        // use 6 and their parts 5.
        level = 6, title = msg_fifth_order_aberration_sums, heading = msg_srf_sa5_psa5_obl_sa;
        break;
    case cmd_fifth_parts:
        level = 5, title = msg_fifth_order_aberration_sums, heading = msg_srf_sa5_obl_sa_ell;
        break;
    case cmd_seventh_order:
        level = 7, title = msg_fifth_seventh_order_spherical_aberration,
        heading = msg_srf_sa3_cma5_ast5_ptz5;
        break;
    default: break;
    }
    uint8_t section = 0;
    int wavelength_arg = 0;
    if (rays) {
        // Section flag and factors sit at places 3 to 5 here, after the surface range, which moves
        // the wavelength to 6.
        section = section_from_args(3);
        wavelength_arg = arg_int_unless_default(6);
        if (section) heading = msg_srf_x_u_i_xbar;
    } else {
        st.aperture_factor = st.field_factor = 1.0;
        // The chromatic command has no wavelength argument; its 0 keeps the current wavelength.
        if (command != cmd_chromatic) wavelength_arg = arg_int_unless_default(3);
    }
    const wavelength_scope wavelength(wavelength_arg);

    print_message(title);
    if (section) print_message(msg_first_order_section);
    wavelength_suffix();
    if (section) factor_line();
    echo_config_number();
    print_message(heading);
    print_newline();
    // Set just before the run, because first_order_data puts the same shared field back to 0.
    st.level = level;
    paraxial_trace_run(1, section, first, last);
    paraxial_validity_note();
    return 0;
}

int paraxial_combined_cmd()
{
    const int selector = arg_int_unless_default(0);
    if (selector != 0 && selector != 1) return 0;
    argument_rewrite rewrite;
    int r;
    if (selector == 0) {
        // Both forms share old arguments 4 to 7 for section flag, factors and wavelength. The
        // first-order handler expects them from 0, the ray trace from 3 after its range, hence a
        // shift from 4 here and from 1 below.
        rewrite.shift(4, 4);
        // The command number is changed before the history entry is made, so the entry belongs to
        // the rewritten command.
        dispatcher.current_command = cmd_first_order;
        history_record_current_command();
        r = first_order_cmd();
    } else {
        rewrite.shift(1, 7);
        dispatcher.current_command = cmd_ray_trace;
        history_record_current_command();
        r = paraxial_trace_cmd();
    }
    return r;
}

int paraxial_trace_cmd_b()
{
    // Indexed by the selector; the second number is how many arguments the target reads. The
    // chromatic row has 3 because it takes no wavelength. The bounds test below must match the
    // number of rows.
    static const int commands[6][2] = {{cmd_chromatic, 3},   {cmd_third_order, 4},
                                       {cmd_pupil, 4},       {cmd_seventh_order, 4},
                                       {cmd_fifth_order, 4}, {cmd_fifth_parts, 4}};
    const int selector = arg_int_unless_default(0);
    if (selector < 0 || selector > 5) return 0;
    argument_rewrite rewrite;
    rewrite.shift(1, commands[selector][1]);
    dispatcher.current_command = commands[selector][0];
    history_record_current_command();
    return paraxial_trace_cmd();
}

void paraxial_commands_install()
{
    // Each slot must get the handler that reads its argument layout; the three install calls after
    // these extend the same setup.
    command_table_install(slot::paraxial_trace_cmd, paraxial_trace_cmd);
    command_table_install(slot::first_order_cmd, first_order_cmd);
    command_table_install(slot::paraxial_combined_cmd, paraxial_combined_cmd);
    command_table_install(slot::paraxial_trace_cmd_b, paraxial_trace_cmd_b);
    lens_scaling_install();
    paraxial_sheets_install();
    skew_beam_install();
}
