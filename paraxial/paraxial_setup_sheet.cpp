// The paraxial set-up spreadsheet: aperture in five forms, field in three, the conjugates and
// the spot-diagram sampling, each cell editable where the lens allows it; an edit stores the
// entered quantity with its kind, updates the lens and shows the sheet again.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "lens/lens_file_services.h"
#include "lens/update.h"
#include "paraxial/paraxial_sheets.h"
#include "paraxial/paraxial_trace.h"
#include "paraxial/setup_values.h"
#include "paraxial/system_matrix.h"
#include "runtime/arguments.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/lists.h"
#include "runtime/messages.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "messages/setup_sheet.h"
#include "defs/gaussian_beam.h"

namespace {

// Magnitudes below this count as zero, both for typed entries and for the present image slope. It
// is also the tolerance when a list entry is matched to the current aperture divisions, so that
// match is practically exact equality.
constexpr double tiny = 1e-40;
// The command whose arguments are the prompts of the sampling cells.
constexpr int setup_prompts_command = cmd::pss_prompts;
constexpr double radians_per_degree = 0.017453292519943295;
// An object thickness whose magnitude exceeds this is treated as infinity, so 1e8 is infinite and
// 9e7 is still a finite conjugate.
constexpr double infinite_object = 9.9e7;

// Configuration item codes of the set-up quantities.
enum : int {
    // These codes reach store_spec on each aperture or field edit but are used only when a
    // configuration above 1 is current.
    config_obh = 1243,
    config_ang = 1244,
    config_gih = 1245,
    config_ebr = 1247,
    config_nao = 1248,
    config_puk = 1249,
    config_nap = 1250,
    config_fno = 1251,
};

// Set when the sheet is closed because it was covered, and consumed by the next fill. That fill
// then skips the lens update and keeps the first snapshot, so a later close still refers to the
// state before the edits.
bool reopen_without_snapshot = false;

bool at_infinity() { return std::fabs(surfaces[0].th) > infinite_object; }
// Image-side cells are greyed on this condition, because without a converging or diverging axial
// ray they have no finite value to set.
bool image_slope_zero() { return std::fabs(pass_ua) < 1e-10 || lens.afo; }
bool power_zero() { return setup_values.afocal || lens.afo; }
// Null when the lens has no spot set-up record, so callers test it before reading or writing
// through it.
spot_setup_block* spot() { return lens.spot_setup_record; }

// The value a cell shows.
double item_value(int item)
{
    const setup_value_block& v = setup_values;
    switch (item) {
    case 101: return v.entrance_beam_radius;
    case 102: return v.object_na;
    case 104: return v.image_na;
    case 105: return v.working_fno;
    case 107: return v.image_slope;
    case 202: return v.object_height;
    case 203: return v.gaussian_image_height;
    case 204: return v.field_angle;
    case 301: return v.object_distance;
    case 302: return v.image_distance;
    // With the object at infinity a focal system shows 0. An afocal one still shows its computed
    // magnification.
    case 303: return at_infinity() && !power_zero() ? 0.0 : v.magnification;
    case 304: return v.object_to_first_principal;
    case 305: return v.second_principal_to_image;
    case 401: return spot() ? spot()->sdad : 0.0;
    case 403: return spot() ? spot()->sdgx : 0.0;
    case 404: return spot() ? spot()->sdgy : 0.0;
    default: return 0.0;
    }
}

// Object distance decides which field cell is open. With surface 0 at 1e10 the object NA and
// object height are greyed and the angle is editable; at 100 it is the reverse. The list must stay
// in step with apply_edit, which does not repeat the infinity tests.
bool item_read_only(int item)
{
    switch (item) {
    case 102:
    case 202: return at_infinity();
    case 204: return !at_infinity();
    case 104:
    case 105:
    case 107:
    case 203:
    case 302:
    case 305: return image_slope_zero();
    case 303: return power_zero();
    case 403:
    case 404: return !spot() || spot()->sdaz == 0;
    default: return false;
    }
}

void cell(int item, int kind = 0)
{
    // Item number, cell kind and grey flag share one attribute word, which is set before the value
    // is printed so that it applies to that value.
    set_line_attribute(item | kind | (item_read_only(item) ? SHEET_GREYED : 0), 0);
    print_real(item_value(item));
}

void type_mark(bool current)
{
    if (current) print_message(msg_2128);
    else print_blanks(2);
}

// Stores an aperture or field quantity with its kind: the lens-wide value in configuration 1,
// a configuration item above it.
void store_spec(double* field, uint8_t* kind_byte, int kind, int code, double value)
{
    // In a higher configuration the lens-wide value and its kind byte stay untouched, and the kind
    // travels with the configuration item instead. The lens is marked changed on both paths.
    if (lens.cfg >= 2) {
        call_if(setup_config_service.store_config_item, code, 0, lens.cfg, kind, value);
    } else {
        *field = value;
        *kind_byte = static_cast<uint8_t>(kind);
    }
    lens.lens_changed = 1;
}

void clear_curvature_solve()
{
    // Solves sit on the last surface before the image. Only the listed types are removed; other
    // curvature types, and their data, survive the edit.
    surface_record& r = surfaces[lens.imsnbr - 1];
    switch (r.cvtyp) {
    case 3:
    case 4:
    case 8:
    case 9:
    case 10:
    case 11:
        r.cvtyp = 0;
        r.cvdat = 0.0;
        r.cvpksn = 0;
        lens.lens_changed = 1;
        break;
    default: break;
    }
}

void clear_thickness_solve()
{
    surface_record& r = surfaces[lens.imsnbr - 1];
    // Unlike the curvature case, any non-zero type is dropped. Returning early when there is none
    // avoids marking the lens changed for nothing.
    if (r.thtyp == 0) return;
    r.thtyp = 0;
    r.thdat = r.thdat2 = 0.0;
    r.thpksn1 = r.thpksn2 = 0;
    lens.lens_changed = 1;
}

// Applies an edit; true when the spot-diagram sampling changed.
bool apply_edit(int item, double v)
{
    setup_value_block& sv = setup_values;
    const int last = lens.imsnbr - 1;
    const double n_obj = surface_index_at(0, lens.wav);
    // Without the index array the image space is taken as index 1. The limits below use the
    // magnitude, so a negative index after a reflection does not matter.
    const double n_image = paraxial_index_array ? paraxial_index_array[last] : 1.0;
    const double slope = sv.image_slope;
    // Image-side aperture entries need both a non-zero entry and a non-zero present slope.
    // Otherwise the edit is dropped and the refresh shows the old value again.
    const bool image_side = std::fabs(v) > tiny && std::fabs(slope) > tiny;
    switch (item) {
    case 101:
        // The radius is stored without its sign, and zero becomes 1.0 so that the aperture never
        // vanishes: -5 gives 5, 0 gives 1.
        store_spec(&lens.ebr, &lens.apspec, aperture_spec::ebr, config_ebr,
                   std::fabs(v) < tiny ? 1.0 : std::fabs(v));
        return false;
    case 102:
        // Zero is replaced by 0.05. A numerical aperture cannot exceed the index of its medium, so
        // with an object in air an entry of 1.2 is ignored and the aperture kind stays as it was.
        if (v == 0.0) store_spec(&lens.nao, &lens.apspec, aperture_spec::nao, config_nao, 0.05);
        else if (std::fabs(v) <= n_obj)
            store_spec(&lens.nao, &lens.apspec, aperture_spec::nao, config_nao, std::fabs(v));
        return false;
    case 107:
        if (image_side) {
            clear_curvature_solve();
            // The typed sign is overridden by that of the present slope, so the edit cannot flip
            // the beam between converging and diverging. With a slope of -0.1, entering 0.2 stores
            // -0.2.
            store_spec(&lens.puk, &lens.apspec, aperture_spec::puk, config_puk,
                       (slope < 0.0) == (v < 0.0) ? v : -v);
        }
        return false;
    case 104:
        if (image_side && std::fabs(v) <= std::fabs(n_image)) {
            clear_curvature_solve();
            store_spec(&lens.nap, &lens.apspec, aperture_spec::nap, config_nap, std::fabs(v));
        }
        return false;
    case 105:
        // The bound is the numerical aperture limit restated through f-number = 0.5 / NA: the
        // smallest entry is 0.5 in air and about 0.333 at index 1.5.
        if (image_side && std::fabs(v) >= 0.5 / std::fabs(n_image)) {
            clear_curvature_solve();
            store_spec(&lens.fno, &lens.apspec, aperture_spec::fno, config_fno, std::fabs(v));
        }
        return false;
    case 202:
        store_spec(&lens.obh, &lens.fldspec, field_spec::obh, config_obh,
                   std::fabs(v) < tiny ? -1.0e14 : v);
        return false;
    case 203:
        // Zero is replaced by 1.0, while a negative image height keeps its sign.
        store_spec(&lens.gih, &lens.fldspec, field_spec::gih, config_gih,
                   std::fabs(v) < tiny ? 1.0 : v);
        return false;
    case 204: {
        // Degrees at the entrance pupil into radians at the vertex of surface 1.
        const double d0 = surfaces[0].th;
        // The tangent is scaled by (d0 + pupil position) / d0. For a very distant object that
        // ratio is 1: with d0 = 1e20 and the pupil at 20, an entry of 10 stores 0.17453. Zero
        // becomes the least field angle.
        const double a =
            std::fabs(v) <= tiny
                ? least_field_angle
                : std::atan2(std::tan(v * radians_per_degree) * (d0 + lens.entrance_pupil_position),
                             d0);
        store_spec(&lens.ang, &lens.fldspec, field_spec::ang, config_ang, a);
        return false;
    }
    case 301:
        // A zero object distance is ignored, since the ray slopes in object space are formed by
        // dividing by it.
        if (std::fabs(v) > tiny) {
            setup_store_thickness(0, v);
            clear_thickness_solve();
            sv.apply_image_distance = true;
        }
        return false;
    case 302:
    case 305: {
        // Item 305 is measured from the second principal point, so its offset is taken off to get
        // a thickness: an entry of 50 with an offset of -3 gives 53. Both solves are cleared
        // before the thickness is stored, so that neither can override it.
        const double target = item == 302 ? v : v - sv.second_principal_offset;
        clear_curvature_solve();
        clear_thickness_solve();
        setup_store_thickness(last, target);
        sv.image_distance_target = target;
        sv.solve_from_image_distance = true;
        return false;
    }
    case 303:
        clear_curvature_solve();
        clear_thickness_solve();
        // No thickness is known yet, so only the target and its request flag are recorded. The
        // lens is marked changed explicitly because the two clearing calls may have found nothing
        // to clear.
        sv.magnification_target = v;
        sv.solve_from_magnification = true;
        lens.lens_changed = 1;
        return false;
    case 304:
        clear_curvature_solve();
        clear_thickness_solve();
        // The entry counts from the first principal point: 120 with an offset of 20 stores an
        // object thickness of 100.
        setup_store_thickness(0, v - sv.first_principal_offset);
        sv.apply_image_distance = true;
        return false;
    case 401:
    case 403:
    case 404:
        // Written as a negated test so that NaN is rejected along with zero and negative entries.
        // Returning false keeps the spot results valid.
        if (!(v > 0.0) || !spot()) return false;
        (item == 401 ? spot()->sdad : item == 403 ? spot()->sdgx : spot()->sdgy) = v;
        return true;
    default: return false;
    }
}

// The choice prompts of the sampling cells: 401 the aperture divisions (the list's entry at the
// present value is the default), 402 the apodisation kind. A completed prompt makes the spot
// data stale even when its answer is not used.
int sampling_prompt(int item)
{
    if (!spot()) return 0;
    const int symbol = command_arg_symbol(setup_prompts_command, item == 401 ? 0 : 1);
    value_record v{};
    char text[ARGUMENT_TEXT_SIZE] = {};
    // A default is offered only after this call returns 0; the list searched below is read after
    // it.
    if (call_symbol(symbol) == 0) {
        if (item == 401) {
            // Bounded by both the count and the vector's size, as the two are kept separately. If
            // no entry matches the present value, no default is set.
            for (int k = 0; k < current_list_count && k < int(list_item_values.size()); ++k) {
                const char* value = list_item_values[std::size_t(k)];
                if (value && std::fabs(std::atof(value) - spot()->sdad) < tiny) {
                    v.kind = value_kind::real;
                    v.real_value = std::atof(value);
                    argument_set_default(symbol, v);
                    break;
                }
            }
        } else {
            v.kind = value_kind::integer;
            v.int_value = spot()->sdaz;
            argument_set_default(symbol, v);
        }
    }
    // A non-zero result leaves the spot data unchanged, and the caller then returns it without
    // refreshing the sheet.
    if (const int r = prompt_argument(symbol, v, text)) return r;
    const double answer = v.kind == value_kind::integer ? double(v.int_value) : v.real_value;
    if (item == 401 && std::fabs(answer) > 0.0) spot()->sdad = std::fabs(answer);
    // Only 0 to 2 are accepted, and a fraction is cut off, so 1.7 selects 1. An answer outside the
    // range leaves the present kind.
    if (item == 402 && answer >= 0 && answer <= 2) spot()->sdaz = uint8_t(answer);
    return 0;
}

int refresh(int event_code, int item, bool spot_changed)
{
    int result = 0;
    // A failed update does not stop the redisplay; its result is kept and returned at the end,
    // ahead of that of the fill. Typed commands skip the update.
    if (event_code != SHEET_COMMAND_LINE) result = paraxial_sheet_update();
    if (spot_changed) {
        flag_clear(flag::spot_diagram_valid);
        flag_clear(flag::spot_results_valid);
    }
    // The level has to be emptied before the display fills it, and the block ended afterwards.
    call_if(paraxial_sheet_service.end_spreadsheet);
    paraxial_setup_display();
    const int ended = paraxial_sheet_end_block();
    // When a callback is active the hook runs last, on the refreshed lens, and its result replaces
    // the earlier ones.
    if (lens.callback != 0 && paraxial_sheet_service.lens_edit_callback)
        return paraxial_sheet_service.lens_edit_callback(1, lens.callback, item);
    return result != 0 ? result : ended;
}

}  // namespace

void paraxial_setup_display()
{
    // Every cell below reads setup_values, so they are recomputed first. If that fails nothing is
    // printed.
    if (paraxial_setup_values() != 0) return;
    set_sheet_context(-1022, msg_paraxial_set_up);
    print_message(msg_aperture_field_conjugates);

    print_message(msg_ebr);
    type_mark(lens.apspec == aperture_spec::ebr);
    cell(101);
    print_formatted("|");
    print_message(msg_ang);
    type_mark(lens.fldspec == field_spec::ang);
    cell(204);
    print_formatted("|");
    print_message(msg_obj_dist);
    cell(301);
    print_newline();

    print_message(msg_nao);
    type_mark(lens.apspec == aperture_spec::nao);
    cell(102);
    print_formatted("|");
    print_message(msg_obh);
    type_mark(lens.fldspec == field_spec::obh);
    cell(202);
    print_formatted("|");
    print_message(msg_obj_pp1);
    cell(304);
    print_formatted("@");
    print_newline();

    print_message(msg_puk);
    type_mark(lens.apspec == aperture_spec::puk);
    cell(107);
    print_formatted("|");
    print_message(msg_gih);
    type_mark(lens.fldspec == field_spec::gih);
    cell(203);
    print_formatted("|");
    print_message(msg_img_dist);
    cell(302);
    print_newline();

    print_message(msg_nap);
    type_mark(lens.apspec == aperture_spec::nap);
    cell(104);
    print_formatted("|");
    print_blanks(26);
    print_formatted("|");
    print_message(msg_pp2_img);
    cell(305);
    print_newline();

    print_message(msg_fno);
    type_mark(lens.apspec == aperture_spec::fno);
    cell(105);
    print_formatted("|");
    if (lens.cfg <= 1) {
        print_blanks(26);
    } else {
        print_message(msg_paraxial_setup_sheet_configuration);
        print_formatted("%3d", lens.cfg);
        print_message(msg_paraxial_setup_sheet_of);
        print_formatted("%3d", lens.maxcfg);
    }
    print_formatted("|");
    print_message(msg_magnif);
    cell(303);
    print_newline();

    print_message(msg_aperture_divisions);
    cell(401, CELL_CLICK_NUMBER);
    print_newline();

    const int sdas = spot() ? spot()->sdaz : 0;
    print_message(msg_apodisation);
    // The apodisation kind is a button rather than a value cell, so choosing it arrives as a
    // hand-back event and leads to sampling_prompt.
    set_line_attribute(CELL_BUTTON + 402, 0);
    print_message(sdas == 1 ? msg_sps : sdas == 2 ? msg_nap_2 : msg_paraxial_setup_sheet_none);
    // This greys only the label that follows; the width cells grey themselves through
    // item_read_only under the same condition.
    if (sdas == 0) set_line_attribute(SHEET_GREYED, 0);
    print_message(sdas == 2 ? msg_na : msg_width);
    cell(403);
    if (sdas == 0) set_line_attribute(SHEET_GREYED, 0);
    print_message(sdas == 2 ? msg_y_na : msg_y_width);
    cell(404);
    print_formatted("@");
    print_newline();
}

int paraxial_setup_sheet(sheet_event* e)
{
    switch (e->event_code) {
    case SHEET_FILL:
        lens.wav = 0;
        if (!reopen_without_snapshot) {
            // The update comes before the snapshot so that the saved state is an updated lens. On
            // failure the level is asked to close and no snapshot is taken.
            if (const int r = paraxial_sheet_update(); r != 0) {
                call_if(paraxial_sheet_service.close);
                return r;
            }
            call_if(lens_file_service.snapshot_save, msg_setup_snapshot);
        }
        reopen_without_snapshot = false;
        paraxial_setup_display();
        flag_set(flag_number::setup_sheet_open);
        return paraxial_sheet_end_block();
    case SHEET_CLOSE_REQUEST:
        return call_or(lens_file_service.snapshot_unchanged, 1, msg_setup_snapshot);
    case SHEET_CLOSE:
        // Being covered is a temporary close: the snapshot and the open flag both remain. Any
        // other close settles the snapshot, passing 1 when the edits are abandoned and 0
        // otherwise.
        reopen_without_snapshot = e->sub_code == SHEET_COVERED;
        if (e->sub_code != SHEET_COVERED) {
            call_if(lens_file_service.snapshot_restore, msg_setup_snapshot,
                    e->sub_code == SHEET_CLOSE_ABANDONED ? 1 : 0);
            flag_clear(flag_number::setup_sheet_open);
        }
        paraxial_arrays_free();
        return 0;
    case SHEET_CELL_CURRENT: {
        // The event's text pointer serves as the output buffer here and must have room for
        // SHEET_TEXT_MAX + 1 characters.
        char* out = const_cast<char*>(e->value.text);
        if (out)
            std::snprintf(out, SHEET_TEXT_MAX + 1, "%s",
                          format_real(item_value(e->item_code), 2, 0));
        return 0;
    }
    case SHEET_HAND_BACK: {
        if (e->item_code != 401 && e->item_code != 402) return 0;
        if (const int r = sampling_prompt(e->item_code)) return r;
        return refresh(e->event_code, e->item_code, true);
    }
    case SHEET_VALUE_CHANGED: {
        const double v = e->value_kind == VALUE_INT ? e->value.i : e->value.d;
        // The refresh follows even when the edit was rejected, which puts the valid value back in
        // the cell.
        const bool spot_changed = apply_edit(e->item_code, v);
        return refresh(e->event_code, e->item_code, spot_changed);
    }
    case SHEET_COMMAND_LINE: {
        bool changed = false;
        const int r = paraxial_sheet_command(e->value.text, &changed);
        // An error, or a command that left the lens alone, ends here without redrawing.
        if (r != 0 || !changed) return r;
        return refresh(e->event_code, 0, false);
    }
    default: return 0;
    }
}

int paraxial_setup_cmd()
{
    // The level must be registered before set_flag can mark it, and the status message appears
    // only once that has succeeded. Without the service the command reports that spreadsheets are
    // not available.
    if (const int r = call_or_not_available(paraxial_sheet_service.begin, "Spreadsheets",
                                            paraxial_setup_sheet, 8, 0);
        r != 0)
        return r;
    call_if(paraxial_sheet_service.set_flag);
    status_message(msg_paraxial_set_up_sheet_every);
    return 0;
}
