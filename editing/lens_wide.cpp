// The lens-wide data: units, field and aperture, temperature and pressure, the stop,
// reference and image surfaces, the afocal settings, title, designer and notes; and the
// wavelengths with their weights.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "editing/entry_common.h"
#include "editing/lens_entry.h"
#include "lens/command_echo.h"
#include "lens/global_variable_services.h"
#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "lens/thermal.h"
#include "runtime/arguments.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/text_output.h"
#include "runtime/value_integer.h"
#include "runtime/result_codes.h"
#include "messages/lens_entry.h"
#include "messages/lens_entry_2.h"
#include "defs/lens_entry_2.h"

namespace {

// Radians in one degree. The ang command multiplies by it to store the angle and divides by it to
// echo the angle.
constexpr double degree = 0.017453292519943295;
// Typed values up to this size count as zero for obh, ang, gih and puk, while nao, nap and fno
// compare with 0.0 exactly.
constexpr double tiny = 1e-40;
// A zero field angle is kept a little above zero so that the chief ray keeps a direction.
// Flags that make a lens-wide change update the lens even in lens-entry mode.
constexpr int flag_update_a = 53;
// lens_data_cmd tests this flag and the one above beside the mode flags. Either of them, when set,
// makes it run entry_update during lens entry.
constexpr int flag_update_b = 58;
// These lengths count characters without the end mark. copy_text may write one byte more, so the
// title buffer must hold 33 bytes, the designer's 11 and a note 81.
constexpr size_t title_length = 32;
constexpr size_t designer_length = 10;
constexpr size_t note_length = 80;
constexpr int note_count = 10;
// At most this many wavelengths or weights are taken from one command.
constexpr int list_limit = 24;

// Index of the medium after surface s at wavelength 1; 0 when s has no index array.
double first_index(int s)
{
    // The 0 returned here means "no index known", so callers that use the result as a limit or a
    // divisor have to replace it first.
    if (!surface_index_valid(s) || !surfaces[s].rn) return 0.0;
    return surfaces[s].rn[0];
}

double image_space_index()
{
    // The medium in front of the image surface belongs to the surface before it. With the image at
    // surface 7, the index is read from surface 6.
    const double n = first_index(lens.imsnbr - 1);
    return n;
}

// Cuts the text to length characters and ends it with a zero byte, so out needs length + 1 bytes.
// A 40-character title keeps its first 32 characters, with the end mark at index 32.
void copy_text(char* out, size_t length, const std::string& text)
{
    const size_t n = std::min(length, text.size());
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// Echo of 607: the name, then the unit at its column, or the value.
void echo_units(int command, double x)
{
    struct unit_name {
        double value;
        const char* name;
    };
    static const unit_name names[] = {{1.0, "mm"}, {10.0, "cm"}, {25.4, "in"}, {0.001, "mu"}};
    for (const unit_name& u : names) {
        // For units of this size 1e-40 is far below the spacing of doubles, so this is in effect a
        // test for equality. 25.4 is echoed as "in", but 25.4001 falls through and is echoed as a
        // number.
        if (std::fabs(x - u.value) <= tiny) {
            echo_command_name("%s ", command);
            print_formatted("\\10%s\n", u.name);
            return;
        }
    }
    // The metre is kept out of the table because its one-letter name goes through a format of its
    // own, with 11 where the two-letter names have 10.
    if (std::fabs(x - 1000.0) <= tiny) {
        echo_command_name("%s ", command);
        print_formatted("\\11%c\n", 'm');
        return;
    }
    echo_command_double("%s ", command, x);
}

// Temperature: a typed change remembers the previous temperature and asks whether the lens
// is to expand from it; a lens file only sets it.
int set_temperature(double x)
{
    // A temperature read from a lens file makes previous and current equal and clears
    // temperature_changed, so no expansion is requested and no question is asked.
    if (lens.lens_file_reading) {
        temperature_changed = 0;
        lens.previous_temperature = x;
        lens.tem = x;
        entry_changed(true);
        return 0;
    }
    // The second argument answers the expansion question: 0 keeps the dimensions, another value
    // asks for expansion. If it was left out, the user is prompted for it.
    int expand = arg_integer(1, omitted_surface);
    if (expand == omitted_surface) {
        value_record value{};
        char text[ARGUMENT_TEXT_SIZE] = "";
        // The prompt needs its own prompt state. The old one is put back before r is tested, so a
        // failed prompt does not leave the state changed.
        const int saved_state = argument_prompt_state;
        argument_prompt_state = 2;
        const int r = prompt_command_argument(dispatcher.current_command, 1, value, text);
        argument_prompt_state = saved_state;
        // Nothing in the lens has been changed yet, so a prompt that fails leaves the temperatures
        // and the mark as they were.
        if (r != 0) return r;
        expand = value_integer(value);
    }
    // The old temperature must be saved before tem is overwritten below, or the step to expand
    // over would be lost. Going from 20 to 50 leaves previous_temperature 20 and tem 50.
    lens.previous_temperature = lens.tem;
    temperature_changed = expand != 0 ? 1 : 0;
    lens.tem = x;
    entry_changed(true);
    return 0;
}

// Handles commands whose first argument arrived as an integer. Cases that break share the plain
// integer echo at the end, and those that print their own wording return at once. An unlisted
// command changes nothing and returns 0.
int integer_command(int command, int n)
{
    switch (command) {
    case cmd::sto:
        // The reference surface follows the stop while the two coincide, so the comparison has to
        // come before ast changes. With both at 4, a stop of 6 moves both to 6; with the reference
        // at 3, it stays at 3.
        if (lens.rfs == lens.ast) lens.rfs = n;
        lens.ast = n;
        break;
    case cmd::rfs: lens.rfs = n; break;
    case cmd::ims:
        if (n < 1 || n > max_surfaces()) {
            return fail(msg_image_surface_range, max_surfaces());
        }
        // A new image surface changes how many surfaces count, so the media are marked changed,
        // the operand plan is dropped and globaldata_resize runs after the new number is in place.
        lens.imsnbr = n;
        lens.media_changed = 1;
        operand_plan_valid = 0;
        globaldata_resize();
        break;
    case cmd::gcs: lens.gcs = n; break;
    case cmd::amo:
        lens.amo = static_cast<uint8_t>(n);
        echo_command_name("%s    ", command);
        // 0 is echoed as TRA and 1 as ANG; other values are echoed as UNC.
        print_formatted(" %s ", n == 0 ? "TRA" : n == 1 ? "ANG" : "UNC");
        print_newline();
        return 0;
    case cmd::afo:
        if (n == 0) {
            lens.afo = 0;
            // Angular output goes with the afocal mode, so leaving that mode turns amo 1 back to
            // 0. An amo of 2 is kept in both directions.
            if (lens.amo == 1) lens.amo = 0;
            echo_command_name("%s       ", command);
            print_formatted(" %s\n", "Focal");
        } else {
            lens.afo = 1;
            if (lens.amo == 0) lens.amo = 1;
            echo_command_name("%s       ", command);
            print_formatted("%s\n", "Afocal");
        }
        return 0;
    case cmd::cbk: lens.callback = n; break;
    case cmd::sno_: {
        if (n < 1 || n > note_count) {
            return fail(msg_note_line_outside, n);
        }
        // Notes are numbered from 1 for the user and from 0 in the array, so note 10 is
        // system_notes[9]. The range test above keeps the index within the table.
        char* note = lens.system_notes[n - 1];
        copy_text(note, note_length, arg_string(1));
        print_formatted("%s%d\n", "SNO", n);
        print_formatted("%s\n", note);
        return 0;
    }
    default: return 0;
    }
    echo_command_int("%s ", command, n);
    return 0;
}

// Title and designer are echoed from the stored copy, so the user sees the text as it was cut.
// Text given to another command is ignored, with result 0.
int text_command(int command, const std::string& text)
{
    if (command == cmd::tit) {
        copy_text(lens.lens_title, title_length, text);
        echo_command_name("%s: ", command);
        print_formatted("%s\n", lens.lens_title);
    } else if (command == cmd::des) {
        copy_text(lens.designer_name, designer_length, text);
        echo_command_name("%s   ", command);
        print_formatted("%s\n", lens.designer_name);
    }
    return 0;
}

}  // namespace

// Converts a typed angle to radians, putting least_field_angle in place of zero. For example, 20
// degrees becomes about 0.349.
double field_angle_from_degrees(double degrees)
{
    return std::fabs(degrees) <= tiny ? least_field_angle : degrees * degree;
}

namespace {

// Handles commands whose first argument is a real number. Setting a field or aperture quantity
// also sets fldspec or apspec, so the quantity typed last defines the field or the aperture. A
// value refused through show_error leaves the lens as it was and returns 0, whereas fail passes
// its result back to the caller.
int double_command(int command, double x)
{
    const bool entering = flag_test(flag::lens_entry) != 0;
    // What is echoed is the value in use. The obh, ang and gih cases replace it, so a zero that
    // was substituted shows up as its substitute.
    double echoed = x;
    switch (command) {
    case cmd::uni:
        // every length of the lens is divided by its unit: 0 or less is no unit
        if (!(x > 0.0) || !std::isfinite(x)) return fail(msg_unit_not_positive);
        lens.uni = x;
        echo_units(command, x);
        return 0;
    case cmd::obh:
        // A zero object height would give no field, so -1e14 is stored in its place. A zero gih
        // likewise becomes 1.0.
        lens.obh = std::fabs(x) <= tiny ? -1e14 : x;
        lens.fldspec = field_spec::obh;
        echoed = lens.obh;
        break;
    case cmd::ang:
        lens.ang = field_angle_from_degrees(x);
        lens.fldspec = field_spec::ang;
        echoed = lens.ang / degree;
        break;
    case cmd::gih:
        lens.gih = std::fabs(x) <= tiny ? 1.0 : x;
        lens.fldspec = field_spec::gih;
        echoed = lens.gih;
        break;
    case cmd::tem: {
        const int r = set_temperature(x);
        if (r != 0) return r;
        break;
    }
    case cmd::pre:
        lens.pre = x;
        entry_changed(true);
        break;
    case cmd::ebr:
        // a radius, which the lens update and the ray aiming take as it is (0 is the zero
        // aperture that lens files keep)
        if (!(x >= 0.0) || !std::isfinite(x)) return fail(msg_beam_radius_negative);
        lens.ebr = x;
        lens.apspec = aperture_spec::ebr;
        break;
    case cmd::nao: {
        // A numerical aperture is the index times a sine, so it cannot exceed the index of the
        // object medium. During lens entry the limit of 1e40 in effect switches the check off.
        double limit = entering ? 1e40 : first_index(0);
        // Without an index array first_index gives 0, which would refuse every aperture, so the
        // limit for air is used.
        if (!entering && !surfaces[0].rn) limit = 1.0;
        if (x == 0.0) {
            show_error(msg_object_space_numerical_lens_entry_2);
            return 0;
        }
        if (std::fabs(x) > limit) {
            show_error(msg_object_space_numerical_aperture_cannot, limit);
            return 0;
        }
        lens.nao = x;
        lens.apspec = aperture_spec::nao;
        break;
    }
    case cmd::puk:
        if (std::fabs(x) <= tiny) {
            show_error(msg_image_space_marginal_ray_slope);
            return 0;
        }
        lens.puk = x;
        lens.apspec = aperture_spec::puk;
        break;
    case cmd::nap: {
        double limit = entering ? 1e40 : image_space_index();
        // An unknown image-space index comes back as 0 and is replaced by 1.0, so that an aperture
        // can still be entered.
        if (limit == 0.0) limit = 1.0;
        if (x == 0.0) {
            show_error(msg_image_space_numerical_aperture_cannot);
            return 0;
        }
        if (std::fabs(x) > limit) {
            show_error(msg_image_space_numerical_aperture_lens_entry_2, limit);
            return 0;
        }
        lens.nap = x;
        lens.apspec = aperture_spec::nap;
        break;
    }
    case cmd::fno: {
        const double n = image_space_index();
        // The numerical aperture 0.5 / F cannot exceed the index n, so F cannot go below 0.5 / n:
        // 0.5 in air, about 0.333 for n = 1.5. The case n = 0 is taken out first to avoid a
        // division by zero.
        const double minimum = entering ? 1e-40 : (n == 0.0 ? 1e-40 : 0.5 / n);
        if (x == 0.0) {
            show_error(msg_f_number_cannot_0);
            return 0;
        }
        if (std::fabs(x) < minimum) {
            show_error(msg_f_number_cannot_below, minimum);
            return 0;
        }
        lens.fno = x;
        lens.apspec = aperture_spec::fno;
        break;
    }
    default: return 0;
    }
    echo_command_double("%s ", command, echoed);
    return 0;
}

// The listing of the wavelengths or weights after a change: the message, then the values,
// the lines after the first indented by 12 blanks.
void list_rows(int message, bool weights)
{
    print_message(message);
    for (int i = 0; i < lens.numw; ++i) {
        if (i > 0) print_blanks(12);
        print_real(weights ? wavelengths[i].weight : wavelengths[i].wavelength);
        print_newline();
    }
}

// The default that replaces a wavelength of 0 or less.
double substitute_wavelength()
{
    const double w = preference_double(PREF_WAVELENGTH_DEFAULT, 0);
    // A preference outside the range above 0 up to 100 is not used, and 0.58756 takes its place.
    return w > 0.0 && w <= 100.0 ? w : 0.58756;
}

// A surface with indices typed for the wavelengths: a new set of wavelengths would leave
// those indices behind.
bool typed_indices_present()
{
    for (int s = 1; s <= lens.imsnbr && surface_index_valid(s); ++s) {
        const surface_record& r = surfaces[s];
        // A table_glass surface counts as typed when its first index differs from 1 in magnitude.
        // The absolute value makes -1 count as 1.
        if (r.gltyp == medium_kind::table_glass && r.rn && std::fabs(r.rn[0]) != 1.0) return true;
    }
    return false;
}

// Replaces the whole set of wavelengths from the argument list and resets the weights to 1.
// Reading stops at the first argument left out, so the values must follow one another without
// gaps.
int all_wavelengths()
{
    // Typed indices block the change in normal operation. During lens entry or file reading the
    // test is skipped, and the new set is accepted beside them.
    if (!flag_test(flag::lens_entry) && !flag_test(flag::reading_lens_file) &&
        typed_indices_present()) {
        show_error(msg_indices_typed_present_wavelengths_remove);
        return 0;
    }
    if (!arg_given(0)) return 0;
    lens.wav = 0;
    const int limit = max_wavelengths();
    int stored = 0;
    bool cut = false;
    for (int i = 0; i < list_limit && arg_given(i); ++i) {
        if (i >= limit) {
            // Arguments beyond the table are dropped, and the user is told after the listing. With
            // a limit of 12 and 14 values typed, the first 12 are stored.
            cut = true;
            break;
        }
        double w = arg_double(i);
        if (w <= 0.0) {
            w = substitute_wavelength();
            show_error(msg_wavelength_must_above_0_default);
        }
        wavelengths[i].wavelength = w;
        wavelengths[i].weight = 1.0;
        stored = i + 1;
    }
    lens.numw = stored;
    list_rows(msg_wavelengths_lens_entry_2, false);
    if (cut) show_error(msg_only_wavelengths_can_held_others, limit);
    return 0;
}

// Weights go by position and gaps are allowed: an argument left out or negative leaves that weight
// as it was. Weights beyond the current number of wavelengths are ignored.
int all_weights()
{
    for (int i = 0; i < lens.numw && i < list_limit; ++i) {
        if (!arg_given(i)) continue;
        const double v = arg_double(i);
        if (v < 0.0) {
            show_error(msg_weight_cannot_negative_left_was);
            continue;
        }
        wavelengths[i].weight = v;
    }
    list_rows(msg_weights_lens_entry_2, true);
    return 0;
}

// One wavelength (629) or weight (630) by its 1-based number; a number past the table
// adds rows that repeat wavelength 1 with weight 0.
int one_row(int command)
{
    if (!arg_given(0) || arg_is_text(0) || arg_is_text(1) || !arg_given(1)) return 0;
    const int w = arg_integer(0);
    const double value = arg_double(1);
    if (w < 1 || w > max_wavelengths()) {
        return fail(msg_wavelength_number_range, w, max_wavelengths());
    }
    const bool weight = command == cmd::ww_;
    if (w <= lens.numw) {
        if (weight) wavelengths[w - 1].weight = value;
        else wavelengths[w - 1].wavelength = value;
    } else {
        const double first = wavelengths[0].wavelength;
        // Fills the gap so that no row up to w is left undefined. With 3 wavelengths and w = 5,
        // row 4 repeats wavelength 1 with weight 0 and row 5 takes the typed value.
        for (int i = lens.numw; i < w - 1; ++i) wavelengths[i] = wavelength_row{first, 0.0};
        // A new row made by a weight borrows wavelength 1, and one made by a wavelength starts
        // with weight 1.
        wavelengths[w - 1] = weight ? wavelength_row{first, value} : wavelength_row{value, 1.0};
        lens.numw = w;
    }
    print_message(weight ? msg_ww : msg_wv, w);
    print_text(" ");
    print_real(value);
    print_newline();
    return 0;
}

}  // namespace

// The kind of the first argument, not the command number, picks the handler. A handler that
// reports failure ends the command before the update and the tolerance marks.
int lens_data_cmd()
{
    entry_lens_ready();
    int r = 0;
    {
        sheet_output_scope output;
        const int command = dispatcher.current_command;
        if (arg_is_text(0)) {
            r = text_command(command, arg_string(0));
        } else if (dispatcher.arg_count > 0 && dispatcher.arg_list[0] &&
                   dispatcher.arg_list[0]->kind == value_kind::integer) {
            r = integer_command(command, dispatcher.arg_list[0]->int_value);
        } else if (dispatcher.arg_count > 0 && dispatcher.arg_list[0] &&
                   dispatcher.arg_list[0]->kind == value_kind::real) {
            r = double_command(command, dispatcher.arg_list[0]->real_value);
        }
    }
    if (r != 0) return r;
    // During lens entry the update is put off, unless the editor drives the entry or one of the
    // two update flags asks for it.
    if (!flag_test(flag::lens_entry) || flag_test(flag::editor_drives_entry) ||
        flag_test(flag_update_a) || flag_test(flag_update_b))
        r = entry_update();
    // The tolerance data are marked as out of date even when the update has failed, because the
    // lens values have already changed.
    for (uint8_t& m : lens.tolerance_change_marks) m = 1;
    return r;
}

// Runs the wavelength and weight commands, then marks the indices and tolerance data as changed. A
// row command refused with an error returns before these marks. The other refusals return 0 and
// still go through them.
int wavelength_cmd()
{
    entry_lens_ready();
    int r = 0;
    {
        sheet_output_scope output;
        switch (dispatcher.current_command) {
        case cmd::wv: r = all_wavelengths(); break;
        case cmd::ww: r = all_weights(); break;
        case cmd::wv_:
        case cmd::ww_: r = one_row(dispatcher.current_command); break;
        default: break;
        }
        if (r != 0) return r;
        entry_changed(true);
        lens.indices_changed = 1;
        for (uint8_t& m : lens.tolerance_change_marks) m = 1;
        if (!flag_test(flag::lens_entry) || flag_test(flag::editor_drives_entry)) {
            // Gradient surfaces keep coefficients that depend on the wavelengths, so these are
            // filled in again before the update uses them.
            for (int s = 1; s < lens.imsnbr && surface_index_valid(s); ++s)
                if (surfaces[s].grin) grin_fill_wavelength_coefs(s);
            r = entry_update();
        }
    }
    return r;
}
