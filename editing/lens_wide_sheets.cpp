// The small lens-wide spreadsheets: the lens notes, the general operating conditions and the
// configuration weights, and the launcher that opens a lens-wide sheet by number.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "editing/config_items.h"
#include "editing/entry_common.h"
#include "editing/beside_surfaces_entry.h"
#include "editing/lens_entry.h"
#include "editing/image_eval_sheet.h"
#include "editing/lens_sheet.h"
#include "editing/tolerance_sheets.h"
#include "lens/condition_records.h"
#include "lens/config_select.h"
#include "lens/global_variable_services.h"
#include "lens/lens_data.h"
#include "lens/lens_file_services.h"
#include "lens/optimisation_services.h"
#include "lens/tolerance_services.h"
#include "lens/update.h"
#include "numeric/memory.h"
#include "runtime/arguments.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "runtime/value_integer.h"
#include "runtime/result_codes.h"
#include "messages/lens_entry_2.h"
#include "messages/lens_entry_3.h"
#include "messages/lens_sheet.h"
#include "messages/optimisation_sheets.h"
#include "messages/sheet_labels.h"
#include "defs/configurations.h"
#include "defs/lens_entry_2.h"
#include "defs/lens_entry_3.h"
#include "output/sheet_cells.h"

// The polarization button of the conditions sheet (its other cells are the commands they set).
namespace lens_wide_cell {
// conditions_sheet_callback tests for the literal 967 when this button is pressed, so the two
// numbers must change together.
constexpr int polarization = 967;
}  // namespace lens_wide_cell

namespace {

constexpr double tiny = 1e-40;

// Shared by the button in the conditions sheet and by number 2 of the launcher, so both report a
// missing service in the same way.
int polarization_sheet_open()
{
    return call_or_not_available(entry_coating_service.polarization_sheet,
                                 "the polarization sheet");
}
// Set when the general conditions or the optimisation conditions sheet is filled, and cleared when
// that sheet really closes. Being covered by another sheet leaves it set.
constexpr int flag_conditions_sheet = 55;

// Each member is 1 while its sheet is covered by another one. The next fill then knows that the
// sheet is coming back and keeps the snapshot taken when it was first opened.
struct reopen_flags {
    int notes = 0, conditions = 0, weights = 0;
};
reopen_flags reopen;

// Opens the window and sets the status line. If the window service is missing or fails, its result
// is returned and neither the frame flag nor the status is touched.
int begin_sheet(sheet_callback callback, int rows, int status, bool frame)
{
    if (const int r = call_or_not_available(lens_sheet_service.begin, "the spreadsheet window",
                                            callback, rows, 0);
        r != 0)
        return r;
    if (frame && lens_sheet_service.set_flag) lens_sheet_service.set_flag();
    status_message(status);
    return 0;
}

// Saves the lens state under the sheet's name at the first fill. Saving again when a covered sheet
// returns would replace the starting state with a half-edited one, and abandoning could no longer
// undo everything.
void open_snapshot(int reopened, int name)
{
    if (!reopened && lens_file_service.snapshot_save) lens_file_service.snapshot_save(name);
}

// Ends or suspends an editing session. A covered sheet just sets its flag and keeps the snapshot.
// On a real close the flag is cleared and the snapshot service is called with 1 if the edits are
// abandoned and 0 if they are kept.
int close_snapshot(int* reopened, int name, int sub_code)
{
    *reopened = sub_code == SHEET_COVERED ? 1 : 0;
    if (!*reopened && lens_file_service.snapshot_restore)
        lens_file_service.snapshot_restore(name, sub_code == SHEET_CLOSE_ABANDONED ? 1 : 0);
    return 0;
}

// Answers a close request by asking whether the lens still equals the snapshot. Without the
// service the answer is 1, unchanged.
int unchanged(int name) { return call_or(lens_file_service.snapshot_unchanged, 1, name); }

// The common ending: the lens update (a failure formatted), the redisplay.
int update_and_show(void (*display)(), bool update = true)
{
    int r = 0;
    if (update) {
        // A failed update does not stop the redraw: the sheet shows the current values first, and
        // the failure code is returned afterwards.
        if (sheet_lens_update() != 0) r = result_message_in_buffer;
    }
    // The old contents are ended before display writes the new ones, and sheet_end_fill closes the
    // fill after it. The three calls belong in this order.
    call_if(lens_sheet_service.end_spreadsheet);
    display();
    sheet_end_fill();
    return r;
}

// A command typed in the notes or weights sheet: at once when it failed or left the sheet.
int typed_command(const sheet_event& e, void (*display)())
{
    // The result is kept because a command can fail or replace the sheet. In both cases a redraw
    // here would write into the wrong place.
    const int r = execute_command_string(e.value.text, 1);
    if (r != 0 || (lens_sheet_service.refresh_word && lens_sheet_service.refresh_word() == 0))
        return r;
    // Reached when the command succeeded and the sheet is still current, or when there is no
    // refresh_word service to ask.
    return update_and_show(display);
}

// Asks for argument k of the sheet prompt command, offering fallback as the default. *out is
// written only on success, so a caller that returns on a nonzero result has changed nothing.
int prompt_int(int k, int fallback, int* out)
{
    value_record v{};
    char text[ARGUMENT_TEXT_SIZE] = {};
    const int symbol = command_arg_symbol(lse_prompt_command, k);
    v.kind = value_kind::integer;
    v.int_value = fallback;
    argument_set_default(symbol, v);
    if (const int r = prompt_argument(symbol, v, text); r != 0) return r;
    *out = value_integer(v);
    return 0;
}

// The five units the sheet names; "" for any other.
const char* unit_name(double uni)
{
    static const struct {
        double value;
        const char* name;
    } units[] = {{1.0, "mm"}, {10.0, "cm"}, {25.4, "in"}, {0.001, "mu"}, {1000.0, "m"}};
    // The tolerance amounts to equality here, so a unit such as 25.41 has no name and the sheet
    // shows it as a number.
    for (const auto& u : units)
        if (std::fabs(uni - u.value) <= tiny) return u.name;
    return "";
}

// Prints an off/on pair as items 0 and 1 of the same cell code, the current one marked.
// conditions_action reads the chosen item back from e.value.i.
void choice_pair(int item, int selected_one, int label0, int label1, bool gap)
{
    print_choice_item(item, 0, !selected_one, label0);
    if (gap) print_text(" ");
    print_choice_item(item, 1, selected_one, label1);
}

}  // namespace

// ---- Notes ----

namespace {

// Redraws the notes with a fixed width, so that a short note still gives a full-width cell to
// click on.
void notes_display()
{
    set_sheet_context(-1040, msg_lens_notes_lens_sheet);
    print_message(msg_lens_notes);
    for (int i = 0; i < 5; ++i) {
        // Holds 80 characters and the end mark. The format both pads and cuts to 80, so the line
        // comes out at the same length whatever the note holds.
        char line[81];
        std::snprintf(line, sizeof line, "%-80.80s", lens.system_notes[i]);
        // The attribute comes before the text it applies to. The index i comes back as first_row
        // in the events and picks the note to edit.
        set_line_attribute(CELL_TEXT | cmd::sno_, i);
        print_formatted("%s", line);
        print_text("@\n");
    }
}

}  // namespace

int notes_sheet_cmd()
{
    return begin_sheet(notes_sheet_callback, 6, msg_lens_notes_type_line_most, false);
}

// Handles the events of the notes sheet. Filling saves the snapshot, edits write straight into the
// lens, and closing settles the snapshot. Because the lens itself is edited, abandoning relies on
// that snapshot.
int notes_sheet_callback(sheet_event* event)
{
    const sheet_event& e = *event;
    switch (e.event_code) {
    case SHEET_FILL:
        open_snapshot(reopen.notes, sheet_snapshot::notes);
        notes_display();
        return sheet_end_fill();
    case SHEET_CLOSE_REQUEST: return unchanged(sheet_snapshot::notes);
    case SHEET_CLOSE: return close_snapshot(&reopen.notes, sheet_snapshot::notes, e.sub_code);
    case SHEET_CELL_CURRENT: {
        char* out = sheet_event_text(event);
        // The row is checked against the ten notes before it is used as an index. For another cell
        // the text buffer is left as it was.
        if (out && e.item_code == 626 && e.first_row >= 0 && e.first_row < 10)
            std::snprintf(out, 256, "%s", lens.system_notes[e.first_row]);
        return 0;
    }
    case SHEET_COMMAND_LINE: return typed_command(e, notes_display);
    case SHEET_VALUE_CHANGED:
        if (e.item_code == 626 && e.value_kind == VALUE_TEXT && e.first_row >= 0 &&
            e.first_row < 10) {
            // the first 80 characters, the end mark, blanks in the rest of the line
            char* line = lens.system_notes[e.first_row];
            const char* text = e.value.text ? e.value.text : "";
            // Longer text is cut to 80 characters, which leaves room for the end mark in the
            // 81-byte line.
            const std::size_t n = std::min<std::size_t>(std::strlen(text), 80);
            std::memcpy(line, text, n);
            line[n] = '\0';
            // With "abc", n is 3: the end mark goes to index 3 and 77 blanks fill indices 4 to 80.
            // At n = 80 the end mark is the last byte and nothing is left to fill.
            if (n + 1 < 81) std::memset(line + n + 1, ' ', 80 - n);
            lens.lens_changed = 1;
        }
        return update_and_show(notes_display);
    default: return update_and_show(notes_display);
    }
}

// ---- General operating conditions ----

namespace {

// Writes the ten lines of the sheet from the current lens, two settings or more on a line. Each
// attribute set here carries the item code that conditions_action or conditions_value later
// switches on, so codes must agree in both places.
void conditions_display()
{
    // Tolerance data are marked out of date at each redraw, because an edit made in this sheet
    // ends in a redraw.
    tol_mark_all_stale();
    set_sheet_context(-1041, msg_general_operating_conditions);
    // May be null when the lens has no spot set-up. The last line then shows both of its switches
    // as off.
    const spot_setup_block* spot = lens.spot_setup_record;
    // line 1: afocal mode, lens unit
    print_message(msg_afocal_label);
    set_line_attribute(CELL_BUTTON | cmd::afo, 0);
    print_message(lens.afo ? msg_afocal_on : msg_afocal_off);
    print_text("|");
    print_message(msg_unit_label);
    // A unit with a name becomes a button that opens a prompt. Another value is shown as a number
    // cell that can be typed over.
    const char* unit = unit_name(lens.uni);
    if (*unit) {
        print_blanks(7);
        set_line_attribute(CELL_BUTTON | cmd::uni, 0);
        // Both forms are four characters wide, "  m " and " mm ", so the columns after them stay
        // in line.
        if (std::strlen(unit) == 1) print_formatted("  %c ", unit[0]);
        else print_formatted(" %s ", unit);
    } else {
        print_value_cell(0x425f, 0, lens.uni);
    }
    print_newline();
    // line 2: ray aiming, xaba
    print_message(msg_aiming_label);
    set_line_attribute(CELL_BUTTON | cmd::raim, 0);
    // Indexed directly by raim, so the order of the messages must follow the values 0 to 5. The
    // range test below guards the index and falls back to the message for value 1.
    const int raim_messages[] = {msg_entrance_pupil_sheet_labels, msg_aiming_stop,
                                 msg_real_reference_ray,          msg_wide_angle,
                                 msg_extended_wide_angle,         msg_telecentric_sheet_labels};
    print_message(lens.raim >= 0 && lens.raim <= 5 ? raim_messages[lens.raim] : msg_aiming_stop);
    print_text("|");
    print_message(msg_xaba_label);
    // 0x2dd is 733, the xaba code in conditions_value. The cell is greyed unless raim is 4.
    print_value_cell(lens.raim == 4 ? 0x2dd : 0x2dd | SHEET_GREYED, 0, lens.xaba);
    print_newline();
    // line 3: wrsp, aperture checking
    print_message(msg_wrsp_label);
    // The button is greyed in afocal mode, while the stored wrsp is still shown.
    set_line_attribute(CELL_BUTTON | cmd::wrsp | (lens.afo ? SHEET_GREYED : 0), 0);
    print_message(lens.wrsp == 1   ? msg_wrsp_default
                  : lens.wrsp == 2 ? msg_wrsp_least_squares
                                   : msg_wrsp_infinite);
    print_text("|");
    print_message(msg_aperture_check_label);
    set_line_attribute(CELL_BUTTON | cmd::apck, 0);
    // Two fields make one three-way setting: apck 0 is off, apck on with grck 0 is on, and both on
    // is the gradient form.
    print_message(lens.apck == 0   ? msg_aperture_check_off
                  : lens.grck == 0 ? msg_aperture_check_on
                                   : msg_aperture_check_grin);
    print_newline();
    // line 4: designer, afocal output
    print_message(msg_designer_label);
    set_line_attribute(CELL_NUMBER | cmd::des, 0);
    print_padded(lens.designer_name, 10, 0);
    print_text("|");
    print_message(msg_afocal_output_label);
    set_line_attribute(CELL_BUTTON | cmd::amo, 0);
    print_message(lens.amo == 0   ? msg_afocal_output_none
                  : lens.amo == 1 ? msg_afocal_output_angles
                                  : msg_afocal_output_unconverted);
    print_newline();
    // line 5: cslv, opdw
    print_message(msg_cslv_label);
    // The code here is a literal, and case 728 of conditions_action must match it. The same holds
    // for the other choice pairs.
    choice_pair(728, lens.cslv, msg_diffractive_type_off, msg_diffractive_type_on, true);
    print_text("|");
    print_message(msg_opdw_label);
    choice_pair(721, lens.opdw, msg_diffractive_type_off, msg_diffractive_type_on, true);
    print_newline();
    // line 6: zrxr, gcs
    print_message(msg_zrxr_label);
    choice_pair(727, lens.zrxr, msg_off_sheet_labels, msg_on_sheet_labels, true);
    print_text("|");
    print_message(msg_gcs_label);
    set_line_attribute(CELL_NUMBER | cmd::gcs, 0);
    print_formatted(" %3d ", lens.gcs);
    print_newline();
    // line 7: symmetry, evza
    print_message(msg_symmetry_label);
    set_line_attribute(CELL_BUTTON | cmd::syms, 0);
    print_message(lens.syms == 1   ? msg_lens_wide_sheets_symmetric
                  : lens.syms == 2 ? msg_lens_wide_sheets_asymmetric
                                   : msg_symmetry_automatic);
    print_text("|");
    print_message(msg_evza_label);
    // The evza button is greyed when the image surface has a srftyp below 1 or the lens is afocal.
    const bool evza_off = surfaces[lens.imsnbr].srftyp < 1 || lens.afo;
    set_line_attribute(CELL_BUTTON | cmd::evza | (evza_off ? SHEET_GREYED : 0), 0);
    print_message(lens.evza == 1 ? msg_evza_rnv : msg_evza_off);
    print_newline();
    // line 8: epxy, sasd
    print_message(msg_epxy_label);
    choice_pair(724, lens.epxy, msg_off_2, msg_on_2, false);
    print_text("|");
    print_message(msg_sasd_label);
    // 0x2dc is 732, the sasd code in conditions_value. The cell is greyed from raim 2 upwards.
    print_value_cell(lens.raim >= 2 ? 0x2dc | SHEET_GREYED : 0x2dc, 0, lens.sasd);
    print_newline();
    // line 9: temperature, pressure, polarization
    print_message(msg_temperature_label);
    print_value_cell(0x263, 0, lens.tem);
    print_message(msg_pressure_label);
    print_value_cell(0x264, 0, lens.pre);
    print_text("|");
    print_message(msg_polarization_label);
    set_line_attribute(CELL_BUTTON | lens_wide_cell::polarization, 0);
    // A lens without a polarization record counts as off, so the pointer is tested before pzrt is
    // read.
    print_message(lens.polarization_params && lens.polarization_params->pzrt
                      ? msg_polarization_on
                      : msg_polarization_off);
    print_newline();
    // line 10: spot-diagram bytes
    print_message(msg_sdis_label);
    choice_pair(745, spot ? spot->sdis : 0, msg_diffractive_type_off, msg_diffractive_type_on,
                true);
    print_text("|");
    print_message(msg_sdde_label);
    choice_pair(746, spot ? spot->sdde : 0, msg_diffractive_type_off, msg_diffractive_type_on,
                true);
    print_newline();
}

// Carries out a button or choice. A prompt that fails returns before the lens is marked changed.
// *update is cleared for the two spot-diagram switches, which are then redrawn without a lens
// update.
int conditions_action(const sheet_event& e, bool* update)
{
    int v = 0;
    switch (e.item_code) {
    case 622:
        lens.afo = lens.afo ? 0 : 1;
        // Keeps amo in step with the mode, as the afo command does: switching on turns 0 into 1,
        // switching off turns 1 into 0, and 2 is left alone.
        if (lens.afo && lens.amo == 0) lens.amo = 1;
        else if (!lens.afo && lens.amo == 1) lens.amo = 0;
        break;
    case 621:
        if (const int r = prompt_int(7, lens.amo, &v); r != 0) return r;
        lens.amo = uint8_t(v);
        break;
    case 717:
        if (const int r = prompt_int(7, lens.wrsp, &v); r != 0) return r;
        // 0 and 2 are stored as they are, and other answers become 1, which the sheet shows as the
        // default.
        lens.wrsp = uint8_t(v == 0 ? 0 : v == 2 ? 2 : 1);
        break;
    case 719:
        if (const int r = prompt_int(7, lens.raim, &v); r != 0) return r;
        lens.raim = v;
        // A new aiming mode clears these three fields, so settings left from the old mode do not
        // act on the new one.
        lens.tele = lens.xarm = lens.warm = 0;
        break;
    case 722:
        if (const int r = prompt_int(7, lens.apck, &v); r != 0) return r;
        // Splits the answer over two fields: 0 gives apck 0 and leaves grck alone, 1 gives apck 1
        // with grck 0, and 2 gives apck 1 with grck 1.
        lens.apck = v == 0 ? 0 : 1;
        if (v != 0) lens.grck = v == 2 ? 1 : 0;
        break;
    case 734:
        if (const int r = prompt_int(7, lens.syms, &v); r != 0) return r;
        lens.syms = uint8_t(v);
        break;
    case 735: lens.evza = lens.evza == 1 ? 0 : 1; break;
    case 721: lens.opdw = e.value.i == 1 ? 1 : 0; break;
    case 724: lens.epxy = e.value.i == 1 ? 1 : 0; break;
    case 727: lens.zrxr = e.value.i == 1 ? 1 : 0; break;
    case 728: lens.cslv = e.value.i == 1 ? 1 : 0; break;
    case 745:
    case 746:
        // Without a spot set-up record there is nowhere to keep the switch, so the click is passed
        // over.
        if (lens.spot_setup_record) {
            uint8_t& b =
                e.item_code == 745 ? lens.spot_setup_record->sdis : lens.spot_setup_record->sdde;
            b = e.value.i == 1 ? 1 : 0;
        }
        *update = false;
        break;
    default: break;
    }
    lens.lens_changed = 1;
    return 0;
}

// Stores a typed value. Cases that break go on to mark the lens changed, while those that return
// skip the mark. Clearing *update spares the lens update when the designer, gcs or xaba is edited.
void conditions_value(const sheet_event& e, bool* update)
{
    // The sheet delivers a number as integer or real, and both are taken as a double here.
    const double v = e.value_kind == VALUE_INT ? e.value.i : e.value.d;
    switch (e.item_code) {
    case 607: lens.uni = v; break;
    case 611:
        // The old temperature is saved before it is replaced. With media_changed set, the coming
        // update can work out the media for the new temperature.
        lens.previous_temperature = lens.tem;
        lens.tem = v;
        lens.media_changed = 1;
        break;
    case 612:
        if (v < 0.0) return;  // a negative pressure is ignored
        lens.pre = v;
        lens.media_changed = 1;
        break;
    case 620:
        *update = false;
        // The fraction is cut off, so 3.9 becomes 3. A number outside 1 to imsnbr leaves gcs as it
        // was, and the redraw shows the old value again.
        if (int(v) >= 1 && int(v) <= lens.imsnbr) lens.gcs = int(v);
        return;
    case 625:
        *update = false;
        if (e.value_kind == VALUE_TEXT && e.value.text) {
            // The name is cut to the size of the field, end mark included, and then passed on
            // together with the title.
            std::snprintf(lens.designer_name, sizeof lens.designer_name, "%s", e.value.text);
            globaldata_copy_lens_texts(lens.lens_title, lens.designer_name);
        }
        return;
    case 732: lens.sasd = v; break;
    case 733:
        *update = false;
        // Values outside 1 to 180 are dropped without a message, and the redraw brings back the
        // old one.
        if (v >= 1.0 && v <= 180.0) lens.xaba = v;
        return;
    default: return;
    }
    lens.lens_changed = 1;
}

}  // namespace

// Selects configuration 1 before the sheet opens, so its edits start from that configuration. The
// inner block limits the silenced output to this selection.
int conditions_sheet_cmd()
{
    {
        const output_switch_scope quiet(0);
        config_select(1, nullptr);
    }
    return begin_sheet(conditions_sheet_callback, 10, msg_operating_conditions_choose_cell_change,
                       true);
}

// Handles the events of the conditions sheet. Buttons go to conditions_action and typed values to
// conditions_value. Both report through update whether the redraw must be preceded by a lens
// update.
int conditions_sheet_callback(sheet_event* event)
{
    const sheet_event& e = *event;
    bool update = true;
    switch (e.event_code) {
    case SHEET_FILL:
        open_snapshot(reopen.conditions, sheet_snapshot::conditions);
        flag_set(flag_conditions_sheet);
        conditions_display();
        return sheet_end_fill();
    case SHEET_CLOSE_REQUEST: return unchanged(sheet_snapshot::conditions);
    case SHEET_CLOSE:
        // A covered sheet will come back, so the flag stays set until the final close.
        if (e.sub_code != SHEET_COVERED) flag_clear(flag_conditions_sheet);
        return close_snapshot(&reopen.conditions, sheet_snapshot::conditions, e.sub_code);
    case SHEET_CELL_CURRENT: {
        char* out = sheet_event_text(event);
        if (!out) return 0;
        switch (e.item_code) {
        case 607: {
            const char* unit = unit_name(lens.uni);
            // Gives the editor the name of the unit when it has one, and the number otherwise.
            std::snprintf(out, 256, "%s", *unit ? unit : format_real(lens.uni, 2, 0));
            break;
        }
        case 611: std::snprintf(out, 256, "%s", format_real(lens.tem, 2, 0)); break;
        case 612: std::snprintf(out, 256, "%s", format_real(lens.pre, 2, 0)); break;
        case 732: std::snprintf(out, 256, "%s", format_real(lens.sasd, 2, 0)); break;
        case 733: std::snprintf(out, 256, "%s", format_real(lens.xaba, 2, 0)); break;
        case 620: std::snprintf(out, 256, "%d", lens.gcs); break;
        case 625: std::snprintf(out, 256, "%s", lens.designer_name); break;
        default: break;
        }
        return 0;
    }
    case SHEET_COMMAND_LINE: {
        // A command that fails returns without a redraw. After a success the sheet is redrawn
        // without another lens update.
        const int r = execute_command_string(e.value.text, 0);
        if (r != 0) return r;
        return update_and_show(conditions_display, false);
    }
    case SHEET_HAND_BACK: {
        if (e.item_code == 967) return polarization_sheet_open();
        if (e.item_code == 607) {
            value_record v{};
            char text[ARGUMENT_TEXT_SIZE] = {};
            const int symbol = command_arg_symbol(lse_prompt_command, 3);
            v.kind = value_kind::real;
            // The prompt offers the current unit if it has a name, and 1.0, the millimetre, if it
            // has none.
            v.real_value = *unit_name(lens.uni) ? lens.uni : 1.0;
            argument_set_default(symbol, v);
            if (const int r = prompt_argument(symbol, v, text); r != 0) return r;
            // The answer may come back as either kind, so the member matching v.kind has to be
            // read.
            lens.uni = v.kind == value_kind::integer ? v.int_value : v.real_value;
            lens.lens_changed = 1;
            return update_and_show(conditions_display);
        }
        if (const int r = conditions_action(e, &update); r != 0) return r;
        return update_and_show(conditions_display, update);
    }
    case SHEET_VALUE_CHANGED:
        conditions_value(e, &update);
        return update_and_show(conditions_display, update);
    default: return update_and_show(conditions_display);
    }
}

// ---- Configuration weights ----

namespace {

// Lists a weight and an active switch for each configuration from 1 to n. The row number k is sent
// with both cells and comes back as first_row.
void weights_display()
{
    set_sheet_context(-1066, msg_configuration_weights);
    // Entry 0 of the array is not listed, so a count of 4 covers configurations 1 to 3. Taking the
    // smaller number avoids reading past the array when it is shorter than maxcfg.
    const int n = std::min(lens.maxcfg, lens.config_weight_count - 1);
    print_blanks(6);
    print_text("`");
    print_blanks(30);
    print_text("`\n");
    print_message(msg_cfg_weight_active);
    for (int k = 1; k <= n; ++k) {
        print_blanks(6);
        print_text("|`");
        // The four formats all give six characters up to 99999, which keeps the column straight: 7
        // prints as "   7  " and 1234 as "  1234".
        if (n < 100) print_formatted("  %2d  ", k);
        else if (n < 1000) print_formatted("  %3d ", k);
        else if (n < 10000) print_formatted("  %4d", k);
        else print_formatted(" %5d", k);
        print_text(" |");
        print_value_cell(788, k, lens.config_weights[k].cfwt);
        print_text(" | ");
        set_line_attribute(CELL_BUTTON | cmd::config_active, k);
        print_message(lens.config_weights[k].cfac ? msg_lens_wide_sheets_on
                                                  : msg_lens_wide_sheets_off);
        print_text(" |`\n");
    }
}

}  // namespace

int config_weights_sheet_cmd()
{
    if (lens.maxcfg < 2) {
        show_error(msg_lens_only_one_configuration_there);
        return 0;
    }
    return begin_sheet(config_weights_sheet_callback, lens.maxcfg + 3,
                       msg_configuration_weights_type_weight_switch, false);
}

int config_weights_sheet_callback(sheet_event* event)
{
    const sheet_event& e = *event;
    const int k = e.first_row;
    // Checks the array and the row once for all the events below. Row 0 is refused because
    // configurations start at 1.
    const bool row_ok = lens.config_weights && k >= 1 && k < lens.config_weight_count;
    switch (e.event_code) {
    case SHEET_FILL:
        open_snapshot(reopen.weights, sheet_snapshot::weights);
        // Columns are set before the rows are written. The call is left out when the service is
        // missing.
        call_if(lens_sheet_service.set_columns, 2);
        weights_display();
        return sheet_end_fill();
    case SHEET_CLOSE_REQUEST: return unchanged(sheet_snapshot::weights);
    case SHEET_CLOSE:
        // A final close marks this one tolerance item as out of date, whether the edits are kept
        // or abandoned. A covered sheet leaves it for later.
        if (e.sub_code != SHEET_COVERED) lens.tolerance_change_marks[tol_stale::iq] = 1;
        return close_snapshot(&reopen.weights, sheet_snapshot::weights, e.sub_code);
    case SHEET_CELL_CURRENT: {
        char* out = sheet_event_text(event);
        if (out && e.item_code == 788 && row_ok)
            std::snprintf(out, 256, "%s", format_real(lens.config_weights[k].cfwt, 2, 0));
        return 0;
    }
    case SHEET_COMMAND_LINE: return typed_command(e, weights_display);
    case SHEET_HAND_BACK:
        if (e.item_code == 789 && row_ok)
            lens.config_weights[k].cfac = lens.config_weights[k].cfac == 1 ? 0 : 1;
        return update_and_show(weights_display);
    case SHEET_VALUE_CHANGED: {
        const double v = e.value_kind == VALUE_INT ? e.value.i : e.value.d;
        // A negative weight is ignored and the old one is redrawn, while 0 is accepted.
        if (e.item_code == 788 && row_ok && v >= 0.0) lens.config_weights[k].cfwt = v;
        return update_and_show(weights_display);
    }
    default: return update_and_show(weights_display);
    }
}

// ---- Optimisation conditions ----

namespace {

// The counterpart of the reopen flags for the optimisation sheet: 1 while it is covered, so that
// its snapshot is not saved again.
int opt_conditions_reopened = 0;
constexpr int opt_conditions_snapshot = -1497;

// Creates the lens's record on first use and returns it. Merely displaying the sheet is therefore
// enough to give the lens a record.
opt_conditions_record& opt_conditions_of_lens()
{
    if (!lens.opt_conditions) {
        lens.opt_conditions =
            static_cast<opt_conditions_record*>(mem_alloc_array(1, opt_conditions_size()));
        // The reset takes no argument, so it has to follow the assignment of the new record to the
        // lens.
        if (lens.opt_conditions) opt_conditions_reset();
    }
    // If no memory was available, this static record is returned and callers need no null test.
    // Values typed then go into it and not into the lens.
    static opt_conditions_record none{};
    return lens.opt_conditions ? *lens.opt_conditions : none;
}

// Maps an item code to its number in the record, or null if the code belongs to another kind. With
// the two functions below it decides how a cell is drawn, read and stored, so a new cell needs an
// entry in one of them.
double* opt_condition_number(opt_conditions_record& o, int code)
{
    switch (code) {
    case 692: return &o.opdf;
    case 693: return &o.opds;
    case 694: return &o.opdm;
    case 695: return &o.opdi;
    case 696: return &o.opbw;
    case 697: return &o.opst;
    case 714: return &o.opar;
    case 715: return &o.opat;
    default: return nullptr;
    }
}

// Maps a code to one of the on/off bytes. Null tells the callers that the cell is not a switch.
uint8_t* opt_condition_switch(opt_conditions_record& o, int code)
{
    switch (code) {
    case 702: return &o.opvi;
    case 703: return &o.opvd;
    case 704: return &o.opss;
    case 705: return &o.opac;
    case 706: return &o.opzw;
    case 713: return &o.opir;
    default: return nullptr;
    }
}

// The four names: the operand function and the field, colour and pupil weight functions.
char* opt_condition_text(opt_conditions_record& o, int code)
{
    switch (code) {
    case 707: return o.operand_function;
    case 708: return o.file_names[0];
    // The file_names order differs from the code order: 709 is entry 2, colour, and 710 is entry
    // 1, pupil.
    case 709: return o.file_names[2];
    case 710: return o.file_names[1];
    default: return nullptr;
    }
}

// Draws the table below, trying the number, switch and text lookups in turn. The codes of the
// three lookups do not overlap, so the order of the tests does not matter.
void opt_conditions_rows()
{
    opt_conditions_record& o = opt_conditions_of_lens();
    set_sheet_context(-1036, msg_optimisation_conditions);
    // code, label; a row that ends a group is marked
    struct row {
        int code, label;
        bool group_end;
    };
    // The order here is the order on the sheet, not that of the codes. The 17 rows match the
    // number that opt_conditions_sheet_cmd asks for.
    static const row rows[] = {
        {692, msg_damping_factor, false},
        {693, msg_starting_damping, false},
        {694, msg_damping_scale, false},
        {697, msg_stop_threshold_percent, false},
        {707, msg_operand_function, true},
        {695, msg_derivative_increment, false},
        {696, msg_constraint_weight, false},
        {703, msg_automatic_damping_weights, false},
        {702, msg_automatic_increments, false},
        {713, msg_ray_errors_direction, false},
        {704, msg_error_function_reported, true},
        {708, msg_field_weight_function, false},
        {710, msg_pupil_weight_function, false},
        {709, msg_colour_weight_function, true},
        {714, msg_annealing_rate_optimisation_sheets, false},
        {705, msg_rays_obey_aperture_check, false},
        {706, msg_failed_operands_weigh_0, true},
    };
    for (const row& r : rows) {
        print_message(r.label);
        if (double* x = opt_condition_number(o, r.code)) {
            set_line_attribute(r.code, 0);
            print_real(*x);
            // The annealing row has a second number, opat, on the same line. It has no row of its
            // own in the table, though it is edited through its own code.
            if (r.code == 714) {
                print_message(msg_termination);
                set_line_attribute(CELL_NUMBER | cmd::opat, 0);
                print_real(o.opat);
            }
        } else if (const uint8_t* f = opt_condition_switch(o, r.code)) {
            // Code 704 chooses between two forms of the reported error function, so its items are
            // named root and sum of squares in place of off and on.
            const bool report_form = r.code == 704;
            print_choice_item(r.code, 0, *f == 0, report_form ? msg_root : msg_off);
            print_blanks(2);
            print_choice_item(r.code, 1, *f == 1, report_form ? msg_sum_squares : msg_on);
        } else if (const char* t = opt_condition_text(o, r.code)) {
            set_line_attribute(r.code + CELL_TEXT_2, 0);
            // Pads and cuts to 23 characters, the same length that the edit below can store.
            print_formatted("%-23.23s", t);
        }
        print_text(r.group_end ? "@@\n" : "@\n");
    }
}

void opt_conditions_display() { opt_conditions_rows(); }

}  // namespace

int opt_conditions_sheet_cmd()
{
    return begin_sheet(opt_conditions_sheet_callback, 17,
                       msg_optimisation_conditions_type_value_click, true);
}

// Handles the events of the optimisation conditions. Edits go through the same lookups as the
// display, so a code unknown to them changes nothing and merely leads to a redraw. No lens update
// is run here.
int opt_conditions_sheet_callback(sheet_event* event)
{
    const sheet_event& e = *event;
    opt_conditions_record& o = opt_conditions_of_lens();
    // The cells are written with attribute bits added to the code, as with CELL_TEXT_2, so these
    // are masked off before the lookups compare it.
    const int code = e.item_code & SHEET_ITEM_MASK;
    switch (e.event_code) {
    case SHEET_FILL:
        open_snapshot(opt_conditions_reopened, opt_conditions_snapshot);
        flag_set(flag_conditions_sheet);
        opt_conditions_display();
        return sheet_end_fill();
    case SHEET_CLOSE_REQUEST: return unchanged(opt_conditions_snapshot);
    case SHEET_CLOSE:
        if (e.sub_code != SHEET_COVERED) flag_clear(flag_conditions_sheet);
        return close_snapshot(&opt_conditions_reopened, opt_conditions_snapshot, e.sub_code);
    case SHEET_CELL_CURRENT: {
        char* out = sheet_event_text(event);
        if (!out) return 0;
        // Numbers and names are handed to the editor. A switch has no text to edit and leaves the
        // buffer as it was.
        if (const double* x = opt_condition_number(o, code))
            std::snprintf(out, 256, "%s", format_real(*x, 2, 0));
        else if (const char* t = opt_condition_text(o, code)) std::snprintf(out, 256, "%s", t);
        return 0;
    }
    case SHEET_HAND_BACK:
        if (uint8_t* f = opt_condition_switch(o, code))
            *f = e.value_kind == VALUE_INT && e.value.i == 1 ? 1 : 0;
        break;
    case SHEET_VALUE_CHANGED:
        if (double* x = opt_condition_number(o, code)) {
            const double v = e.value_kind == VALUE_INT ? e.value.i : e.value.d;
            // An infinite value or NaN is dropped, and the redraw after the switch shows the old
            // number.
            if (!std::isfinite(v)) break;
            // The old value must be read before it is overwritten, as the step below depends on
            // it. Changing opdi from 0 to 0.01 sets the default increments, while changing 0.01 to
            // 0.02 does not.
            const double before = *x;
            *x = v;
            // a default increment that comes into use reaches the variables that have none
            if (code == 695 && before == 0.0 && v != 0.0) variables_default_increments();
        } else if (char* t = opt_condition_text(o, code)) {
            // the name fields hold 23 characters
            std::snprintf(t, 24, "%s",
                          e.value_kind == VALUE_TEXT && e.value.text ? e.value.text : "");
            // A new operand function name is bound at once. Without the binding service the name
            // is just stored.
            if (code == 707 && entry_extra_service.bind_operand_function &&
                entry_extra_service.bind_operand_function(&o) != 0) {
                // A name that cannot be bound is cleared, so the record does not keep one without
                // a function behind it. The message code is returned without a redraw.
                t[0] = '\0';
                return msg_operand_function_cannot_bound_name;
            }
        }
        break;
    case SHEET_COMMAND_LINE:
        if (const int r = execute_command_string(e.value.text, 0); r != 0) return r;
        break;
    default: break;
    }
    call_if(lens_sheet_service.end_spreadsheet);
    // The display fetches the record again from the lens and does not use o, which was obtained
    // before a typed command ran.
    opt_conditions_display();
    sheet_end_fill();
    return 0;
}

// ---- Launcher ----

int lens_sheet_open_cmd()
{
    // With no argument n is 0, which opens the drawing conditions sheet.
    const int n =
        dispatcher.arg_count > 0 && dispatcher.arg_list[0] ? dispatcher.arg_list[0]->int_value : 0;
    switch (n) {
    case 6: return conditions_sheet_cmd();
    case 7: return notes_sheet_cmd();
    case 9: return config_weights_sheet_cmd();
    case 0:
        return call_or_not_available(lens_sheet_service.drawing_conditions_sheet_open,
                                     "the drawing conditions sheet");
    case 1: return image_eval_sheet_open();
    case 2: return polarization_sheet_open();
    case 3: return opt_conditions_sheet_cmd();
    // This number has no sheet to open here, so the user gets the "not available" answer. Numbers
    // that are not listed do nothing and return 0.
    case 4: return not_available("the spot-diagram set-up sheet");
    case 8: return tol_defaults_sheet_cmd();
    default: return 0;
    }
}
