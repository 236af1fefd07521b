// The Gaussian beam spreadsheet: the input beam of the current section, its second solution
// and the beam at the output plane, with the range, wavelength, section and M²; the table and
// plot buttons.
#include <cmath>
#include <cstdio>

#include "lens/lens_data.h"
#include "lens/lens_file_services.h"
#include "lens/update.h"
#include "paraxial/gaussian_beam.h"
#include "paraxial/gaussian_beam_plot.h"
#include "paraxial/paraxial_sheets.h"
#include "paraxial/system_matrix.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "messages/gaussian_beam.h"

namespace {

// Runs the Gaussian beam sheet from opening to closing. The command at the end hands the event
// function to the sheet service, and from then on control arrives as events. An edit changes the
// shared settings or the record of the current section; refresh then solves the beam again and
// prints the whole sheet anew. The display works out the input side before the output side,
// because the output beam is computed from the input record and its second solution. A snapshot is
// taken when the sheet is first filled, and closing restores from it.
constexpr double tiny = 1e-40;
constexpr double pi = 3.14159265358979323846;

// Cell items of the sheet.
enum : int {
    // The four beam items must stay consecutive, since item - item_beam_radius serves as an index
    // 0 to 3: item 503 gives k = 2, the waist distance.
    item_beam_radius = 501,
    item_waist_radius = 502,
    item_waist_distance = 503,
    item_wavefront_radius = 504,
    item_wavelength = 601,
    item_offset = 602,
    item_m2 = 603,
    item_table = 701,
    item_first = 803,
    item_last = 804,
    item_section_y = 851,
    item_section_x = 852,
    item_plot = 861,
    item_plot_own_window = 881,
    item_plot_current_window = 891,
};

gaussian_beam_settings_record& settings = gaussian_beam_settings;

// The order of k is shared with solution_value, with the state array, with the pointer table in
// apply_edit and with the row labels of the display, so a change of order has to be made in all of
// them.
double section_value(const gaussian_beam_record& r, int k)
{
    switch (k) {
    case 0: return r.beam_radius;
    case 1: return r.waist_radius;
    case 2: return r.waist_distance;
    default: return r.wavefront_radius;
    }
}
double solution_value(const gaussian_beam_solution& s, int k)
{
    switch (k) {
    case 0: return s.beam_radius;
    case 1: return s.waist_radius;
    case 2: return s.waist_distance;
    default: return s.wavefront_radius;
    }
}

void cell(int item, double v)
{
    set_line_attribute(item, 0);
    print_real(v);
}
// A second-solution value, greyed while there is no second solution.
void second_value(double v)
{
    if (!settings.two_solutions) set_line_attribute(SHEET_GREYED, 0);
    print_real(v);
}

// Far-field half angle in radians. A waist of practically zero gives 0 instead of a division by
// zero. With k = 0.001 and w0 = 0.01 the ratio is 0.001 / 0.0314 = 0.0318, and the angle is
// 0.0318.
double divergence(double w0, double k)
{
    return std::fabs(w0) <= tiny ? 0.0 : std::atan(k / (pi * w0));
}

// The kind decides which member of the value holds the number; integers are widened so that
// apply_edit has a single type to check.
double event_value(const sheet_event& e)
{
    return e.value_kind == VALUE_INT ? static_cast<double>(e.value.i) : e.value.d;
}

// Stores one typed value, or leaves the old one when the value is out of range. A refused value
// raises no error: the refresh that follows simply prints the old number again.
void apply_edit(int item, double v)
{
    gaussian_beam_record& r = gaussian_beam_current();
    switch (item) {
    case item_beam_radius:
    case item_waist_radius:
    case item_waist_distance:
    case item_wavefront_radius: {
        const int k = item - item_beam_radius;
        // The two radii must be positive, while the waist distance and the wavefront radius may be
        // zero or negative. Written as a negated comparison, the test refuses a NaN too.
        if (k <= 1 && !(v > 0.0)) return;
        double* f[4] = {&r.beam_radius, &r.waist_radius, &r.waist_distance, &r.wavefront_radius};
        *f[k] = v;
        // State 1 marks the newest input, 2 the one before it and 0 a computed value. With {1, 2,
        // 0, 0}, typing the waist distance first gives {2, 0, 0, 0} and then {2, 0, 1, 0}, so the
        // beam radius and the waist distance are now the inputs. Typing the newest entry again
        // leaves the pair as it was.
        if (r.state[k] != 1) {
            // The newest entry and the one before it are the two inputs.
            for (int j = 0; j < 4; j++) r.state[j] = r.state[j] == 1 ? 2 : 0;
            r.state[k] = 1;
        }
        return;
    }
    case item_wavelength:
        // Wavelengths count from 1 here. The range is checked before the fraction is cut off: 2.7
        // becomes 2, while 3.5 is refused on a lens with three wavelengths.
        if (v >= 1 && v <= lens.numw) settings.wavelength = static_cast<int>(v);
        return;
    case item_offset: settings.offset = v; return;
    case item_m2:
        if (v >= 1.0) r.m2 = v;
        return;
    case item_first:
    case item_last:
        // Surface 0 is the object and lens.imsnbr the image, and both are accepted as ends of the
        // range.
        if (v >= 0 && v <= lens.imsnbr) {
            (item == item_first ? settings.first_surface : settings.last_surface) =
                static_cast<int>(v);
        }
        return;
    default: return;
    }
}

// Prints the sheet again even when the update failed, so the cells stay in step with the stored
// values. The update's error is returned first, then that of the display, then that of closing the
// block. A command line event does not run the update here.
int refresh(int event_code)
{
    int result = 0;
    if (event_code != SHEET_COMMAND_LINE) result = paraxial_sheet_update();
    call_if(paraxial_sheet_service.end_spreadsheet);
    const int shown = gaussian_beam_display();
    const int ended = paraxial_sheet_end_block();
    if (result != 0) return result;
    return shown != 0 ? shown : ended;
}

}  // namespace

// Solves the beam of the current section and prints the sheet. The sheet is printed after a failed
// solve as well, so that the inputs can be corrected; the error is returned at the end.
int gaussian_beam_display()
{
    const int s = settings.section == 0 ? 0 : 1;
    gaussian_beam_record& r = gaussian_beam_records[s];
    gaussian_beam_solution& second = gaussian_beam_solutions[s];
    // Both outputs are cleared first, so a failure in either solving step leaves no output of an
    // earlier beam on the sheet.
    gaussian_beam_output[0] = gaussian_beam_output[1] = gaussian_beam_solution{};
    int result = gaussian_beam_input_case(r, second);
    if (result == 0) result = gaussian_beam_to_last_surface(settings.two_solutions, r, second);

    set_sheet_context(-1023, msg_paraxial_gaussian_beam);
    print_message(msg_gaussian_beam_sheet_from_surface);
    set_line_attribute(item_first, 0);
    print_formatted(" %3d ", settings.first_surface);
    print_message(msg_gaussian_beam_sheet_surface);
    set_line_attribute(item_last, 0);
    print_formatted(" %3d ", settings.last_surface);
    print_newline();

    print_blanks(16);
    print_message(msg_input_beam);
    print_formatted("@");
    if (!settings.two_solutions) set_line_attribute(SHEET_GREYED, 0);
    print_message(msg_gaussian_beam_sheet_second_beam);
    print_formatted("|");
    print_blanks(17);
    print_message(msg_input_beam);
    print_formatted("@");
    if (!settings.two_solutions) set_line_attribute(SHEET_GREYED, 0);
    print_message(msg_gaussian_beam_sheet_second_beam);
    print_newline();

    // The label numbers run downwards from the beam radius, so the four messages must keep
    // consecutive numbers in that order.
    for (int k = 0; k < 4; k++) {
        const int label = msg_beam_radius_gaussian_beam - k;
        print_message(label);
        // The star marks the two entries that were typed, with state 1 or 2; the unmarked rows are
        // derived from them.
        if (r.state[k]) print_formatted("* ");
        else print_blanks(2);
        cell(item_beam_radius + k, section_value(r, k));
        print_blanks(1);
        second_value(solution_value(second, k));
        print_formatted("|");
        print_message(label);
        print_blanks(3);
        print_real(solution_value(gaussian_beam_output[0], k));
        print_blanks(1);
        second_value(solution_value(gaussian_beam_output[1], k));
        print_newline();
    }

    // The wavelength term belongs to the medium, so the input column takes it at the first surface
    // and the output column at the last one.
    const double k_in = gaussian_beam_kappa(r, settings.first_surface);
    const double k_out = gaussian_beam_kappa(r, settings.last_surface);
    print_message(msg_divergence);
    print_blanks(2);
    print_real(divergence(r.waist_radius, k_in));
    print_blanks(1);
    second_value(divergence(second.waist_radius, k_in));
    print_formatted("|");
    print_message(msg_divergence);
    print_blanks(3);
    print_real(divergence(gaussian_beam_output[0].waist_radius, k_out));
    print_blanks(1);
    second_value(divergence(gaussian_beam_output[1].waist_radius, k_out));
    print_newline();

    print_message(msg_rayleigh_range);
    print_blanks(2);
    // Rayleigh range pi w0² / k: a waist of 0.1 with k = 0.001 gives 0.0314 / 0.001 = 31.4.
    print_real(pi * r.waist_radius * r.waist_radius / k_in);
    print_blanks(1);
    second_value(pi * second.waist_radius * second.waist_radius / k_in);
    print_formatted("|");
    print_message(msg_rayleigh_range);
    print_blanks(3);
    const double w_out = gaussian_beam_output[0].waist_radius;
    print_real(pi * w_out * w_out / k_out);
    print_formatted("@");
    const double w_out2 = gaussian_beam_output[1].waist_radius;
    second_value(pi * w_out2 * w_out2 / k_out);
    print_newline();

    print_message(msg_wavelength_number_2);
    set_line_attribute(item_wavelength, 0);
    print_formatted(" %2d ", settings.wavelength);
    print_formatted("|");
    print_message(msg_offset);
    cell(item_offset, settings.offset);
    print_newline();

    print_message(msg_gaussian_beam_sheet_wavelength);
    // Turns the wavelength number into a table row and keeps it within the lens. Number 2 reads
    // row 1; a setting of 5 on a lens with three wavelengths reads row 2, the last one.
    const int row = std::max(0, std::min(settings.wavelength, lens.numw) - 1);
    print_real(wavelengths[row].wavelength);
    print_formatted("|");
    print_message(msg_gaussian_beam_sheet_section);
    print_choice_item(item_section_y, 1, settings.section != 0, msg_y_gaussian_beam);
    print_blanks(2);
    print_choice_item(item_section_x, 0, settings.section == 0, msg_x_gaussian_beam);
    print_newline();

    print_message(msg_beam_quality_m2);
    cell(item_m2, r.m2);
    print_formatted("|@");
    print_blanks(7);
    set_line_attribute(CELL_BUTTON + int{item_table}, 0);
    print_message(msg_gaussian_beam_sheet_table);
    print_newline();

    set_line_attribute(CELL_BUTTON + int{item_plot}, 0);
    print_message(msg_plot);
    print_blanks(5);
    print_choice_item(item_plot_own_window, 1, settings.plot_destination == 1, msg_own_window);
    print_blanks(3);
    print_choice_item(item_plot_current_window, 0, settings.plot_destination == 0,
                      msg_current_window);
    print_newline();
    return result;
}

// Handles the sheet's events. Choices and edits end in refresh, while the table and plot buttons
// return their own result without printing the sheet again.
int gaussian_beam_sheet(sheet_event* e)
{
    switch (e->event_code) {
    case SHEET_FILL: {
        if (const int r = paraxial_sheet_update(); r != 0) {
            call_if(paraxial_sheet_service.close);
            return r;
        }
        // A sheet that was merely covered keeps its first snapshot; taking a new one on return
        // would make the edits made before it was covered impossible to undo. The flag is used up
        // by this fill.
        if (!settings.reopen_without_snapshot) {
            call_if(lens_file_service.snapshot_save, msg_beam_snapshot);
            settings.plotted_with_slider = 0;
        }
        settings.reopen_without_snapshot = 0;
        if (settings.reset) {
            gaussian_beam_reset();
            settings.reset = 0;
        }
        for (gaussian_beam_solution& s : gaussian_beam_solutions) s = gaussian_beam_solution{};
        // The result is dropped on purpose of opening: a beam that cannot be solved yet must still
        // give a sheet in which to type the inputs.
        gaussian_beam_display();
        flag_set(flag_number::beam_sheet_open);
        return paraxial_sheet_end_block();
    }
    case SHEET_CLOSE_REQUEST:
        return call_or(lens_file_service.snapshot_unchanged, 1, msg_beam_snapshot);
    case SHEET_CLOSE:
        // Covering counts as a pause: the snapshot, the open flag and the sliders stay, while the
        // arrays and plot segments are released in both cases.
        settings.reopen_without_snapshot = e->sub_code == SHEET_COVERED;
        if (e->sub_code != SHEET_COVERED) {
            call_if(lens_file_service.snapshot_restore, msg_beam_snapshot,
                    e->sub_code == SHEET_CLOSE_ABANDONED ? 1 : 0);
            flag_clear(flag_number::beam_sheet_open);
            // The sliders go before the plot segments are freed below, because the slider reads
            // the beam radius from those segments.
            if (settings.plotted_with_slider && paraxial_sheet_service.sliders_clear)
                paraxial_sheet_service.sliders_clear();
        }
        paraxial_arrays_free();
        gaussian_beam_plot_free();
        return 0;
    case SHEET_CELL_CURRENT: {
        // For this event the text pointer is an output buffer, which must hold SHEET_TEXT_MAX + 1
        // characters. Items without a current value leave it untouched.
        char* out = const_cast<char*>(e->value.text);
        if (!out) return 0;
        const gaussian_beam_record& r = gaussian_beam_current();
        const int item = e->item_code;
        if (item == item_wavelength || item == item_first || item == item_last) {
            const int v = item == item_wavelength ? settings.wavelength
                          : item == item_first    ? settings.first_surface
                                                  : settings.last_surface;
            std::snprintf(out, SHEET_TEXT_MAX + 1, "%d", v);
        } else if (item >= item_beam_radius && item <= item_wavefront_radius) {
            std::snprintf(out, SHEET_TEXT_MAX + 1, "%s",
                          format_real(section_value(r, item - item_beam_radius), 2, 0));
        } else if (item == item_m2 || item == item_offset) {
            std::snprintf(out, SHEET_TEXT_MAX + 1, "%s",
                          format_real(item == item_m2 ? r.m2 : settings.offset, 2, 0));
        }
        return 0;
    }
    case SHEET_HAND_BACK:
        switch (e->item_code) {
        case item_table: return gaussian_beam_table();
        case item_section_y: settings.section = 1; break;
        case item_section_x: settings.section = 0; break;
        case item_plot_own_window: settings.plot_destination = 1; break;
        case item_plot_current_window: settings.plot_destination = 0; break;
        case item_plot: return gaussian_beam_plot_button(settings.plot_destination);
        default: return 0;
        }
        return refresh(e->event_code);
    case SHEET_VALUE_CHANGED:
        apply_edit(e->item_code, event_value(*e));
        return refresh(e->event_code);
    case SHEET_COMMAND_LINE: {
        bool changed = false;
        const int r = paraxial_sheet_command(e->value.text, &changed);
        // An error or a command that changed nothing leaves the sheet as printed.
        if (r != 0 || !changed) return r;
        return refresh(e->event_code);
    }
    default: return 0;
    }
}

int gaussian_beam_cmd()
{
    if (const int r = call_or_not_available(paraxial_sheet_service.begin, "Spreadsheets",
                                            gaussian_beam_sheet, 12, 0);
        r != 0)
        return r;
    call_if(paraxial_sheet_service.set_flag);
    status_message(msg_gaussian_beam_sheet_enter_two);
    return 0;
}
