// The edits of the surface data spreadsheet: the edit text of a cell, the test-glass steps of
// a radius, the buttons, a typed value, the row operations (insert, delete, cut, copy, paste,
// reverse, invert, groups, scaling, lens files), a command typed while the sheet is active,
// and the common end that brings the lens up to date and prints the sheet again.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "editing/config_items.h"
#include "editing/element_drawing.h"
#include "editing/entry_common.h"
#include "editing/lens_entry.h"
#include "editing/beside_surfaces_entry.h"
#include "editing/lens_sheet.h"
#include "lens/config_select.h"
#include "lens/editing_services.h"
#include "lens/global_variable_services.h"
#include "lens/lens_data.h"
#include "lens/lens_file_services.h"
#include "lens/media_used_glass.h"
#include "lens/optimisation_services.h"
#include "lens/surface_texts.h"
#include "lens/tolerance_services.h"
#include "lens/update.h"
#include "runtime/arguments.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/name_index.h"
#include "runtime/preferences.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "runtime/service_tables.h"
#include "messages/config_editor.h"
#include "messages/glass.h"
#include "messages/lens_editing.h"
#include "messages/lens_entry.h"
#include "messages/lens_entry_2.h"
#include "messages/lens_entry_3.h"
#include "messages/lens_sheet.h"
#include "messages/sheet_rows.h"
#include "defs/file_commands.h"

namespace {

constexpr double tiny = 1e-40;
constexpr double pi = 3.14159265358979323846;

// Event codes of the row operations.
enum : int {
    ev_insert = 1,
    ev_delete = 2,
    ev_reverse = 12,
    ev_cut = 13,
    ev_copy = 14,
    ev_paste = 15,
    ev_invert = 16,
    ev_catalog = 17,
    ev_file_insert = 18,
    ev_group = 20,
    ev_dissolve = 21,
    ev_scale = 23,
};

// The commands that replace the lens.
bool replaces_lens(int command)
{
    return command == cmd::open || command == cmd::file_open || command == cmd::revert;
}

int max_surfaces_pref() { return preference_int(PREF_MAX_SURFACES); }

void output_quiet(bool quiet) { preference_set_flag(PREF_OUTPUT_SWITCH, quiet ? 0 : 1); }

bool starts_group(int s)
{
    return s > 0 && s < lens.imsnbr && surfaces[s].grptype != 0 &&
           surfaces[s].grpcode == group_position::enters;
}

void group_flag_update(int first_row)
{
    if (flag_test(flag::row_range_mode) && starts_group(first_row)) flag_set(flag::group_selected);
    else flag_clear(flag::group_selected);
}

bool spline_kind(int s, int kind) { return surfaces[s].cvtyp == kind; }

// ---- Configurations ----

// Makes configuration n current: through the configuration store when items exist, else
// directly with the first wavelength.
void config_change(int n)
{
    if (lens.config_item_count > 0) {
        config_select(n, nullptr);
    } else {
        lens.cfg = n;
        lens.wav = 0;
        if (n == 1) flag_set(flag::first_configuration);
        else flag_clear(flag::first_configuration);
    }
    lens.maxcfg = std::max(lens.maxcfg, lens.cfg);
    ensure_config_weights();
}

// ---- Typed values ----

// The medium typed into the medium cell of surface c.
int medium_typed(int c, const char* text)
{
    char name[11];
    glass_name_store(name, text);
    int kind = medium_kind::catalog_glass;
    if (std::strncmp(name, "RFL", 3) == 0) {
        if (c == 0) {
            return fail(msg_object_surface, 0);
        }
        glass_name_store(name, "REFLECT");
        kind = medium_kind::mirror;
    } else if (std::strncmp(name, "AIR", 3) == 0) {
        kind = medium_kind::air;
    } else {
        // A name in no catalog is refused; the cell text is never run as a command.
        char lookup[11];
        std::memcpy(lookup, name, sizeof lookup);
        int catalog = 0;
        if (find_glass(lookup, &catalog) < 0) {
            std::string shown(name);
            while (!shown.empty() && shown.back() == ' ') shown.pop_back();
            return fail(msg_glass_not_found, shown.c_str());
        }
    }
    int r = 0;
    if (lens.cfg > 1) store_config_glass_item(config_code::glass, c, lens.cfg, kind, name);
    else r = surface_set_glass(c, kind, name, 0);
    lens.media_changed = 1;
    lens.lens_changed = 1;
    return r;
}

// Stores a lens-wide value in configuration 1, or as the item of the current configuration.
void store_lens_value(int code, int sub_index, double value, double* field)
{
    if (lens.cfg > 1) store_config_item(code, 0, lens.cfg, sub_index, value);
    else *field = value;
}

int value_typed(const sheet_event& e, int* no_update)
{
    const int c = cursnbr;
    const int item = e.item_code;
    if (item == 7) {
        if (e.value_kind != VALUE_TEXT || !e.value.text) return 0;
        return medium_typed(c, e.value.text);
    }
    if (item == 624) {
        if (e.value_kind != VALUE_TEXT || !e.value.text) return 0;
        std::snprintf(lens.lens_title, sizeof lens.lens_title, "%s", e.value.text);
        globaldata_copy_lens_texts(lens.lens_title, lens.designer_name);
        *no_update = 1;
        return 0;
    }
    if (e.value_kind != VALUE_DOUBLE && e.value_kind != VALUE_INT) return 0;
    const double v = e.value_kind == VALUE_INT ? double(e.value.i) : e.value.d;
    const bool cfg1 = lens.cfg <= 1;
    if (e.sub_code == 1 && (item == 10 || item == 1)) {
        // A radius stepped through the test-glass list.
        const double cv = item == 10 ? v : (std::fabs(v) > tiny ? 1.0 / v : 0.0);
        surface_set_curvature_solve(c, curvature_kind::test_glass, 0, 0.0, cv);
        return 0;
    }
    switch (item) {
    case 608: {
        const double h = std::fabs(v) <= tiny ? -1e14 : v;
        if (cfg1) lens.fldspec = field_spec::obh;
        store_lens_value(config_code::field_first, 0, h, &lens.obh);
        break;
    }
    case 609: {
        const double th0 = surfaces[0].th;
        const double a =
            std::fabs(v) <= tiny
                ? 9.999999999462034e-07
                : std::atan2(std::tan(v * pi / 180.0) * (th0 + lens.entrance_pupil_position), th0);
        if (cfg1) lens.fldspec = field_spec::ang;
        store_lens_value(config_code::field_first + 1, 1, a, &lens.ang);
        break;
    }
    case 610:
        store_lens_value(config_code::field_first + 2, 2, std::fabs(v) < tiny ? 1.0 : v, &lens.gih);
        break;
    case 613:
        if (cfg1) lens.apspec = aperture_spec::ebr;
        store_lens_value(config_code::aperture_first, 0, std::fabs(v) < tiny ? 1.0 : std::fabs(v),
                         &lens.ebr);
        break;
    case 614: {
        const double limit = surfaces[0].rn ? surfaces[0].rn[0] : 1.0;
        if (std::fabs(v) > limit) return 0;  // no numerical aperture above the object index
        if (cfg1) lens.apspec = aperture_spec::nao;
        store_lens_value(config_code::aperture_first + 1, 1,
                         std::fabs(v) < tiny ? 0.05 : std::fabs(v), &lens.nao);
        break;
    }
    case 615:
        store_lens_value(config_code::aperture_first + 2, 2, std::fabs(v) < tiny ? -0.05 : v,
                         &lens.puk);
        break;
    case 616:
        store_lens_value(config_code::aperture_first + 3, 3, std::fabs(v) < tiny ? 0.05 : v,
                         &lens.nap);
        break;
    case 617:
        store_lens_value(config_code::aperture_first + 4, 4, std::fabs(v) < tiny ? 10.0 : v,
                         &lens.fno);
        break;
    case 627: {
        const int row = e.first_row;
        if (v <= 0.0) {
            show_error(msg_wavelength_must_above_0_default);
        } else if (row >= 0 && row < lens.numw) {
            if (cfg1) wavelengths[row].wavelength = v;
            else store_config_item(config_code::wavelength, 0, lens.cfg, row, v);
            if (v < 0.24 || v > 2.4) show_error(msg_wavelength_lies_outside_0_24);
        }
        lens.indices_changed = 1;
        lens.lens_changed = 1;
        break;
    }
    case 20: {
        const int n = int(v);
        if (n >= 1 && n != lens.cfg && n <= config_max_number) config_change(n);
        break;
    }
    case 21: {
        const int n = int(v);
        if (n < 1 || n > config_max_number) break;
        if (n > lens.maxcfg) {
            lens.maxcfg = n;
        } else if (n >= lens.cfg) {
            for (int k = lens.maxcfg; k > n; --k) config_delete_configuration(k);
            lens.maxcfg = n;
        }
        ensure_config_weights();
        break;
    }
    default: return surface_cell_store(item, c, v);
    }
    lens.lens_changed = 1;
    return 0;
}

// ---- Rows ----

int insert_surface(const sheet_event& e)
{
    set_current_surface(e.first_row);
    if (lens.imsnbr >= max_surfaces_pref() || lens.imsnbr >= max_surfaces()) {
        return fail(msg_lens_surfaces_full, max_surfaces_pref());
    }
    int p = 0;
    if (e.sub_code == 0) {
        p = e.row_count < 0 && e.last_row >= 0 ? e.last_row : cursnbr;
        if (p == 0) p = 1;
    } else {
        p = e.row_count >= 0 ? cursnbr + e.row_count + 1 : e.last_row - e.row_count + 1;
        if (p > lens.imsnbr) {
            // After the image surface: a new image surface at the end, nothing renumbered.
            const int n = lens.imsnbr + 1;
            surface_free_data(n);
            surface_clear(n);
            lens.imsnbr = n;
            lens.media_changed = 1;
            lens.lens_changed = 1;
            globaldata_resize();
            operand_eval_plan();
            return 0;
        }
    }
    if (p < 1) p = 1;
    if (spline_kind(p, curvature_kind::spline_pair_second)) {
        return fail(msg_cannot_insert, p);
    }
    return surface_insert(p);
}

// Refusals of a delete, cut or copy of first..last; 0 when the range may go.
int range_check(int code, int first, int last)
{
    if (code != ev_copy) {
        if (const int r = surfaces_unreferenced_check(first, last); r != 0) return r;
        for (int s = std::max(first, 0); s <= last && s <= lens.imsnbr; ++s)
            if (surfaces[s].grptype == group_kind::nonsequential &&
                surfaces[s].grpcode == group_position::leaves) {
                const int entry = group_first_surface(s);
                if (entry < first) return msg_exit_surface_non_sequential_group;
            }
    }
    if (first <= 0 || last >= lens.imsnbr || first > last) {
        return fail(msg_cannot_delete_one, last);
    }
    bool splits = false;
    if (code == ev_copy) {
        for (int s = first; s <= last; ++s)
            if (spline_kind(s, curvature_kind::spline_pair_first) ||
                spline_kind(s, curvature_kind::spline_pair_second))
                splits = true;
    } else if (first == last) {
        splits = spline_kind(first, curvature_kind::spline_pair_first) ||
                 spline_kind(first, curvature_kind::spline_pair_second);
    } else {
        splits = spline_kind(first, curvature_kind::spline_pair_second) ||
                 spline_kind(last, curvature_kind::spline_pair_first);
    }
    if (splits) {
        return fail(msg_cannot_delete_one, last);
    }
    return 0;
}

int delete_cut_copy(const sheet_event& e)
{
    int first = 0, last = 0;
    sheet_selection_range(e, &first, &last);
    if (const int r = range_check(e.event_code, first, last); r != 0) return r;
    if (e.event_code != ev_delete) {
        const std::string lines = call_or(lens_file_service.surface_lines_text, "", first, last);
        clipboard_put_surface_data(lines.c_str(), int(lines.size()) + 1);
        flag_set(flag::row_clipboard_filled);
    }
    if (e.event_code != ev_copy)
        for (int s = last; s >= first; --s)
            if (const int r = surface_delete(s); r != 0) return r;
    return 0;
}

// The pieces of a clipboard text: split at each ';' outside double quotes, blanks trimmed.
std::vector<std::string> clip_pieces(const std::string& text)
{
    std::vector<std::string> out;
    std::string piece;
    bool quoted = false;
    auto flush = [&] {
        const size_t a = piece.find_first_not_of(" \t\r\n");
        if (a != std::string::npos) {
            const size_t b = piece.find_last_not_of(" \t\r\n");
            out.push_back(piece.substr(a, b - a + 1));
        }
        piece.clear();
    };
    for (char ch : text) {
        if (ch == '\0') break;
        if (ch == '"') quoted = !quoted;
        if (ch == ';' && !quoted) flush();
        else piece += ch;
    }
    flush();
    return out;
}

bool starts_with_nocase(const std::string& s, const char* head)
{
    for (size_t i = 0; head[i]; ++i)
        if (i >= s.size() || std::toupper(static_cast<unsigned char>(s[i])) != head[i])
            return false;
    return true;
}

// A pasted piece runs only when it is a command of lens entry, as `runnable`.
bool lens_entry_piece(const std::string& piece, std::string& runnable)
{
    return lens_sheet_service.lens_entry_line_prepare &&
           lens_sheet_service.lens_entry_line_prepare(piece.c_str(), runnable) == 0;
}

int paste_surfaces(const sheet_event& e)
{
    set_current_surface(e.first_row);
    // An empty buffer of the full capacity: the clipboard's block is copied into it, and a
    // clipboard without surface data leaves it empty.
    command_text_buffer.assign(std::size_t(std::max(command_text_capacity, 0)) + 1, '\0');
    clipboard_get_surface_data();
    const std::vector<std::string> pieces = clip_pieces(command_text_buffer);
    if (pieces.empty()) return msg_clip_empty;
    flag_set(flag::reading_lens_file);
    const int wavelength_count = lens.numw;
    const std::vector<wavelength_row> kept(wavelengths, wavelengths + max_wavelengths());
    if (e.row_count < 0 && e.last_row >= 0) set_current_surface(e.last_row);
    set_current_surface(std::max(cursnbr - 1, 0));
    // group-relative surface numbers of the pieces count from the paste point, and the
    // references of the pasted surfaces are not renumbered by the insertions after them
    lens_file_surface_offset = cursnbr;
    lens.renumber_limit = cursnbr;
    int r = 0;
    for (const std::string& piece : pieces) {
        if (starts_with_nocase(piece, "NXT")) {
            if (lens.imsnbr >= max_surfaces_pref()) {
                show_error(msg_lens_surfaces_full, max_surfaces_pref());
                break;
            }
            if ((r = surface_insert(cursnbr + 1)) != 0) break;
            r = set_current_surface(cursnbr + 1);
        } else if (std::string runnable; lens_entry_piece(piece, runnable)) {
            r = execute_command_string(runnable.c_str(), 0);
        } else {
            format_message(msg_paste_piece_refused, piece.c_str());
            r = result_message_in_buffer;
            break;
        }
    }
    lens_file_surface_offset = 0;
    lens.renumber_limit = 0;
    std::copy(kept.begin(), kept.end(), wavelengths);
    lens.numw = wavelength_count;
    flag_clear(flag::reading_lens_file);
    if (r == 0) r = group_thickness_to_decenter();
    return r;
}

int reverse_surfaces(const sheet_event& e)
{
    int first = 0, last = 0;
    sheet_selection_range(e, &first, &last);
    if (first == 0 || first >= lens.imsnbr) {
        return fail(msg_run_range, 1, lens.imsnbr - 1);
    }
    int surface = 0;
    if (const int m = reverse_range_check(first, last, &surface); m != 0) {
        if (surface >= 0) format_message(m, surface);
        else format_message(m);
        return result_message_in_buffer;
    }
    surfaces_reverse(first, last);
    return 0;
}

int dissolve_group(const sheet_event& e)
{
    set_current_surface(e.first_row);
    if (surfaces[cursnbr].grptype == 0 || surfaces[cursnbr].grpcode != group_position::enters) {
        return fail(msg_no_group_here, cursnbr);
    }
    group_dissolve(cursnbr);
    return 0;
}

int scale_surfaces(const sheet_event& e)
{
    int first = 0, last = 0;
    sheet_selection_range(e, &first, &last);
    static const char* const efl_texts[] = {"scale_lens_efl", "scale_lens_efl to",
                                            "scale_lens_efl by"};
    std::string text;
    if (e.sub_code >= 1 && e.sub_code <= 3) {
        text = efl_texts[e.sub_code - 1];
    } else {
        value_record v;
        char prompt[256] = "";
        if (const int r = prompt_command_argument(scale_factor_command, 0, v, prompt); r != 0)
            return r;
        const double factor = v.kind == value_kind::integer ? double(v.int_value) : v.real_value;
        char line[96];
        std::snprintf(line, sizeof line, "scl srf %d %d %s", first, last,
                      format_real(factor, 2, 0));
        text = line;
    }
    output_quiet(true);
    const int r = execute_command_string(text.c_str(), 1);
    output_quiet(false);
    return r;
}

// ---- Buttons ----

int button_pressed(const sheet_event& e, int* no_update, bool* printed)
{
    push_call_context('L');
    set_current_surface(e.first_row);
    const bool cfg1 = lens.cfg <= 1;
    const char* option = nullptr;
    switch (e.item_code) {
    case 2:
    case 17:
    case 19:
        option = !cfg1               ? "CFGCURVOPT"
                 : e.item_code == 2  ? "CURVOPT"
                 : e.item_code == 17 ? "OBJCURVOPT"
                                     : "IMGCURVOPT";
        break;
    case 4:
    case 18: option = !cfg1 ? "CFGTHKOPT" : e.item_code == 4 ? "THKOPT" : "OBJTHKOPT"; break;
    case 15: option = cfg1 ? "IMSTHKOPT" : "CFGIMSTHKOPT"; break;
    case 6: option = "APEROPT"; break;
    case 8:
    case 16: option = !cfg1 ? "CFGGLASSOPT" : e.item_code == 8 ? "GLASSOPT" : "OBJGLASSOPT"; break;
    case 9: {
        const int r = execute_command_string("SPECIALSPR", 0);
        if (r != 0) return r;
        flag_set(flag::special_sheet_open);
        *printed = true;
        return 0;
    }
    case 14:
        if (ask_question(msg_dissolve_group_starts_surface, cursnbr) != 0) {
            show_error(msg_group_kept);
            return 0;
        }
        if (starts_group(cursnbr)) group_dissolve(cursnbr);
        return 0;
    case 20: {
        // the configuration number: a negative answer steps back one, any other on one
        value_record v{};
        char text[ARGUMENT_TEXT_SIZE] = {};
        if (const int r = prompt_command_argument(lse_prompt_command, 10, v, text)) return r;
        const double step = v.kind == value_kind::integer ? double(v.int_value) : v.real_value;
        if (step < 0) config_change(lens.cfg <= 1 ? std::max(lens.maxcfg, 1) : lens.cfg - 1);
        else config_change(lens.cfg >= lens.maxcfg ? 1 : lens.cfg + 1);
        return 0;
    }
    case 627: return prompt_row_wavelength(e.first_row, true);
    case 65: config_change(lens.cfg >= lens.maxcfg ? 1 : lens.cfg + 1); return 0;
    case 66: config_change(lens.cfg <= 1 ? std::max(lens.maxcfg, 1) : lens.cfg - 1); return 0;
    case 51: {
        lens.gprt = lens.gprt ? 0 : 1;
        bool grouped = false;
        for (int s = 0; s <= lens.imsnbr; ++s)
            if (surfaces[s].grptype != 0) grouped = true;
        if (!grouped) show_error(msg_no_surface_belongs_group);
        *no_update = 1;
        return 0;
    }
    case 61:
        if (lens.callback % 2 == 0) lens.callback += lens.callback >= 0 ? 1 : -1;
        else {
            lens.callback += lens.callback > 0 ? -1 : 1;
            call_if(lens_sheet_service.graphic_window_close, 33);
        }
        *no_update = 1;
        return 0;
    case 67:
        if (!cfg1) {
            show_error(msg_operating_conditions_edited_configuration_1);
            return 0;
        }
        *printed = true;
        return conditions_sheet_cmd();
    case 70:
        srf_sheet.saved_config = lens.cfg;
        srf_sheet.saved_config_count = lens.maxcfg;
        srf_sheet.built = 0;
        *printed = true;
        return config_editor_open(0);
    case 626: *printed = true; return notes_sheet_cmd();
    case 931: *printed = true; return wavelength_sheet_cmd();
    case 930:
    case 1324:
    case 1342: {
        // the paraxial set-up, variables and ray-set sheets, opened as their commands are
        // typed (the lists there are, not empty ones)
        const char* text = e.item_code == 930    ? "paraxial_setup_sheet"
                           : e.item_code == 1324 ? "variables_sheet 0"
                                                 : "rays_sheet 0";
        *printed = true;
        return execute_command_string(text, 0);
    }
    default: return 0;
    }
    return execute_command_string(option, 0);
}

// ---- Typed commands ----

// A command that replaces the lens: the sheet stands on a fresh snapshot afterwards, or on
// the lens it had when the command fails; a new lens puts the cursor on the lens-wide row (0).
int lens_replacing_command(const char* text, int* row)
{
    call_if(lens_file_service.snapshot_save, msg_lens_before_typed_command);
    srf_sheet.range_first = srf_sheet.range_last = 0;
    pop_call_context();
    flag_clear(flag::surface_sheet_open);
    flag_clear(flag::editor_drives_entry);
    call_if(lens_sheet_service.graphic_window_close, 33);
    drawing_records_prune(0);
    group_selection_clear();
    const int r = execute_command_string(text, 0);
    if (r == 0) {
        call_if(lens_file_service.snapshot_restore, msg_lens_before_typed_command, 0);
        call_if(lens_file_service.snapshot_save, sheet_snapshot::surface);
        call_if(lens_sheet_service.set_cursor, std::fabs(surfaces[0].th) > 9.9e7 ? 613 : 614, 0, 0);
        *row = 0;
        call_if(lens_sheet_service.end_spreadsheet);
    } else if (lens_file_service.snapshot_restore) {
        lens_file_service.snapshot_restore(msg_lens_before_typed_command, 1);
    }
    flag_set(flag::editor_drives_entry);
    flag_set(flag::surface_sheet_open);
    push_call_context('L');
    return 0;
}

// Returns 1 when the event must go on to the common end, 0 when r is the answer. *row is the
// surface the next typed line acts on: the cell's row, or the lens-wide row where a new lens
// puts the cursor.
int typed_command(const sheet_event& e, int* r, int* row)
{
    const char* text = e.value.text ? e.value.text : "";
    const int command = symbol_find_word(text);
    *row = std::max(e.first_row, 0);
    if (replaces_lens(command)) {
        *r = lens_replacing_command(text, row);
        return 1;
    }
    const char* p = text;
    while (*p == ' ') ++p;
    const bool steps_aside = *p == '*' || std::string_view(p).starts_with("execute_scpfile");
    if (steps_aside) {
        pop_call_context();
        flag_clear(flag::surface_sheet_open);
        flag_clear(flag::editor_drives_entry);
    }
    srf_sheet.saved_config = lens.cfg;
    config_changed_marker = 0;
    set_current_surface(e.first_row);
    *r = execute_command_string(text, 1);
    if (steps_aside) {
        flag_set(flag::editor_drives_entry);
        flag_set(flag::surface_sheet_open);
    }
    bool restored = false;
    if (lens.cfg != srf_sheet.saved_config && config_changed_marker == 0) {
        config_select(srf_sheet.saved_config, nullptr);
        restored = true;
    }
    push_call_context('L');
    const bool changed = !lens_sheet_service.refresh_word || lens_sheet_service.refresh_word() != 0;
    if (!changed && !restored && !steps_aside) return 0;
    return 1;
}

// ---- The common end ----

int common_end(const sheet_event& e, int r, bool update)
{
    if (r != 0) return r;
    if (update) {
        if (const int u = lens_update(nullptr); u != 0) {
            return fail(u, lens.update_surface);
        }
    }
    call_if(lens_sheet_service.end_spreadsheet);
    surface_spreadsheet_display();
    sheet_end_fill();
    push_call_context('L');
    if (lens.callback) r = lens_edit_callback(1, lens.callback, e.item_code);
    tol_mark_all_stale();
    group_flag_update(e.first_row);
    return r;
}

// ---- Edit text of a cell ----

int edit_text(sheet_event* e)
{
    char* text = sheet_event_text(e);
    const int item = e->item_code;
    int first = -1, last = -1;
    if (item != 627 &&
        (e->first_row > 0 || (item >= 1 && item <= 10) || (item >= 14 && item <= 19)))
        sheet_selection_range(*e, &first, &last);
    const int s = cursnbr;
    std::string out;
    bool put = true;
    switch (item) {
    case 1:
    case 3:
    case 5:
    case 10: out = format_real(command_cell_map(item, s), 2, 0); break;
    case 2:
    case 17:
    case 19: out = curvature_edit_text(s); break;
    case 4:
    case 15:
    case 18: out = thickness_edit_text(s); break;
    case 6: out = aperture_edit_text(s); break;
    case 8:
    case 16: out = medium_edit_text(s); break;
    case 7: out = surfaces[s].glass_name; break;
    case 20: out = std::to_string(lens.cfg); break;
    case 21: out = std::to_string(lens.maxcfg); break;
    case 608:
    case 609:
    case 613:
    case 614: out = format_real(command_cell_map(item, 0), 2, 0); break;
    case 624: out = lens.lens_title; break;
    case 627: out = format_real(command_cell_map(627, e->first_row), 2, 0); break;
    case 9: {
        put = false;
        char special[256] = "";
        const bool has_special = special_data_text(s, special) != 0;
        const char* note = surfaces[s].note_text;
        const bool has_note = note && note[0];
        if (has_note && has_special) show_info("%s\n%s", note, special);
        else if (has_note) show_info("%s\n", note);
        else if (has_special) show_info("%s", special);
        break;
    }
    default: put = false; break;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    if (put && text) std::snprintf(text, SHEET_TEXT_MAX + 1, "%s", out.c_str());
    if (lens.config_item_count > 0) {
        struct cell_code {
            int item, code;
        };
        static const cell_code codes[] = {{1, config_code::curvature},
                                          {10, config_code::curvature},
                                          {3, config_code::thickness},
                                          {5, config_code::aperture},
                                          {7, config_code::glass},
                                          {608, config_code::field_first},
                                          {609, config_code::field_first + 1},
                                          {613, config_code::aperture_first},
                                          {614, config_code::aperture_first + 1},
                                          {627, config_code::wavelength}};
        for (const cell_code& c : codes)
            if (c.item == item) config_values_note(c.code, s, e->first_row);
    }
    if (first != srf_sheet.range_first || last != srf_sheet.range_last) {
        srf_sheet.range_first = first;
        srf_sheet.range_last = last;
        if (lens.callback) {
            push_call_context('L');
            lens_edit_callback(0, lens.callback, item);
        }
    }
    group_flag_update(e->first_row);
    return 0;
}

// The Up, Down and snap steps of a radius or curvature through the test-glass radii.
int radius_step(sheet_event* e)
{
    const bool curvatures = srf_sheet.radius_mode == 0;
    if (curvatures && std::fabs(e->value.d) > tiny) e->value.d = 1.0 / e->value.d;
    const bool scaled = std::fabs(lens.uni - 1.0) >= tiny;
    if (scaled) e->value.d *= lens.uni;
    test_glass_radius_snap(e);
    if (scaled) e->value.d /= lens.uni;
    if (curvatures && std::fabs(e->value.d) > tiny) e->value.d = 1.0 / e->value.d;
    return 0;
}

}  // namespace

void surface_sheet_prompt(int row, bool again)
{
    if (!again && row == srf_sheet.prompt_row) return;
    srf_sheet.prompt_row = row;
    status_message(msg_surface_data_command_for_surface, row);
}

int surface_sheet_edit_event(sheet_event* event)
{
    const sheet_event& e = *event;
    int r = 0;
    bool update = true;
    switch (e.event_code) {
    case SHEET_CELL_CURRENT: {
        // a line typed over this cell runs on the cell's row: the prompt says which surface
        const int t = edit_text(event);
        surface_sheet_prompt(std::max(e.first_row, 0), false);
        return t;
    }
    case SHEET_LINE_DOWN:
    case SHEET_LINE_UP:
    case SHEET_LINE_EDIT: return radius_step(event);
    case SHEET_HAND_BACK: {
        int no_update = 0;
        bool printed = false;
        r = button_pressed(e, &no_update, &printed);
        if (printed) return r;
        update = no_update == 0;
        break;
    }
    case SHEET_VALUE_CHANGED: {
        set_current_surface(e.first_row);
        int no_update = 0;
        r = value_typed(e, &no_update);
        update = no_update == 0;
        break;
    }
    case SHEET_COMMAND_LINE: {
        // whatever the line said on the prompt, the next one runs on the cell's row again;
        // a sheet the line opened over this one keeps its own prompt
        int row = 0;
        const int levels = call_or(lens_sheet_service.level_count, 0);
        const bool handled = typed_command(e, &r, &row);
        if (handled) r = common_end(e, r, false);
        if (call_or(lens_sheet_service.level_count, 0) <= levels) surface_sheet_prompt(row, true);
        return r;
    }
    case ev_insert: r = insert_surface(e); break;
    case ev_delete:
    case ev_cut:
    case ev_copy: r = delete_cut_copy(e); break;
    case ev_paste: r = paste_surfaces(e); break;
    case ev_reverse: r = reverse_surfaces(e); break;
    case ev_invert: {
        int first = 0, last = 0;
        sheet_selection_range(e, &first, &last);
        surfaces_invert(first, last);
        break;
    }
    case ev_catalog:
        set_current_surface(std::max(e.first_row, 1));
        call_if(lens_sheet_service.lens_catalog_window_open);
        return 0;
    case ev_file_insert:
        set_current_surface(std::max(e.first_row, 1));
        r = execute_command_string("insert_file", 0);
        break;
    case ev_group: {
        int first = 0, last = 0;
        sheet_selection_range(e, &first, &last);
        r = surface_group_create(e.sub_code == 0 ? group_kind::element : group_kind::nonsequential,
                                 first, last);
        break;
    }
    case ev_dissolve: r = dissolve_group(e); break;
    case ev_scale: r = scale_surfaces(e); break;
    default: return 0;
    }
    return common_end(e, r, update);
}
