// The popup menus of the graphic windows, the text windows and the spreadsheet: their list
// providers, the prompt's popup form and the choices carried out.
#include "app/output_popups.h"
#include "app/toolbars.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "app/catalog_view.h"
#include "app/command_line.h"
#include "app/menu_services.h"
#include "app/popup_menus.h"
#include "app/graphic_output_windows.h"
#include "app/prefs_access.h"
#include "app/prefs_store.h"
#include "app/shell_commands.h"
#include "app/spreadsheet_levels.h"
#include "app/window_framework.h"
#include "app/window_regeneration.h"
#include "output/graphic_mouse.h"
#include "output/graphics_context.h"
#include "output/picture_export.h"
#include "output/print_text.h"
#include "output/sheet_cells.h"
#include "output/text_selection.h"
#include "output/text_window.h"
#include "output/window_slots.h"
#include "runtime/arguments.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/lists.h"
#include "runtime/menu_items.h"
#include "runtime/message_table.h"
#include "runtime/messages.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "defs/output_popups.h"

output_popup_state output_popup;

namespace {

// What a provider does with an entry of its list.
enum class entry_rule { shown, greyed, removed };

struct entry_state {
    entry_rule rule = entry_rule::shown;
    char marker = 0;  // a state marker written as the label's sixth character, 0 none
};

// Labels whose marker was rewritten: the list's own texts stay untouched.
std::vector<std::string> marked_labels;

// Loads the named list afresh (a provider leaves the arrays compacted); false when empty.
bool load_list(const char* name)
{
    current_list = -1;
    list_select(list_find(name, 0));
    if (current_list_count > int(list_item_names.size()) ||
        current_list_count > int(list_item_values.size()))
        current_list_count = 0;
    return current_list_count > 0;
}

// Applies the states to the current list: greyed entries get the disabled value, markers
// are written, removed entries are dropped and the rest close up in order.
void apply(const std::vector<entry_state>& states)
{
    marked_labels.clear();
    marked_labels.reserve(states.size());
    int kept = 0;
    for (int k = 0; k < current_list_count; ++k) {
        const entry_state s = k < int(states.size()) ? states[size_t(k)] : entry_state{};
        if (s.rule == entry_rule::removed) continue;
        const char* name = list_item_names[size_t(k)];
        const char* value = list_item_values[size_t(k)];
        if (s.rule == entry_rule::greyed) value = popup_item_disabled;
        if (s.marker && name && std::strlen(name) >= 6) {
            marked_labels.emplace_back(name);
            marked_labels.back()[5] = s.marker;
            name = marked_labels.back().c_str();
        }
        list_item_names[size_t(kept)] = name;
        list_item_values[size_t(kept)] = value;
        ++kept;
    }
    current_list_count = kept;
}

entry_rule grey_if(bool c) { return c ? entry_rule::greyed : entry_rule::shown; }
entry_rule remove_if(bool c) { return c ? entry_rule::removed : entry_rule::shown; }

bool slot_has_toolbar(int slot)
{
    if (slot < 0 || slot >= WINDOW_SLOT_COUNT) return false;
    for (const std::int8_t b : window_slots[slot].toolbars)
        if (b != 0) return true;
    return false;
}

// Sets a slot's toolbar bytes (first byte, the rest 0) and rebuilds its strip.
void set_toolbar(int slot, int first)
{
    std::int8_t* bytes = window_slots[slot].toolbars;
    std::memset(bytes, 0, sizeof window_slots[slot].toolbars);
    bytes[0] = std::int8_t(first);
    if (const int rc = call_or(menu_service.toolbar_build, 0, slot); rc != 0) report_error(rc);
}

bool preference_on(const char* name)
{
    const int n = pref_key_number(name);
    return n >= 0 && pref_flag(n);
}

void preference_toggle(const char* name)
{
    const int n = pref_key_number(name);
    if (n >= 0) pref_set_flag(n, pref_flag(n) ? 0 : 1);
}

int graphic_window_of_popup()
{
    return output_popup.graphic ? output_popup.window : gr_output_window;
}

int text_type_of_popup()
{
    const int t = output_popup.text ? output_popup.window : active_text_window;
    return t == 2 ? 2 : 1;
}

bool text_selected(int type)
{
    const text_window_record& r = text_windows[type];
    return r.sel_anchor >= 0 && r.sel_end >= 0;
}

// ---- the prompt of a popup ----

// Sets the popup flag of one kind (the others clear) with the window and the point.
void popup_begin(int output_popup_state::*kind, int window, int x, int y)
{
    output_popup = output_popup_state{};
    output_popup.*kind = 1;
    output_popup.window = window;
    output_popup.x = x;
    output_popup.y = y;
}

int popup_symbol(const char* name)
{
    for (int n = 0; n < symbol_count(); ++n)
        if (std::strcmp(symbol_name(n), name) == 0) return n;
    return -1;
}

// Asks the popup's choice; the choice, or -1 when none was made.
int ask_choice(const char* symbol_name_text)
{
    value_record v;
    char text[ARGUMENT_TEXT_SIZE] = "";
    if (prompt_argument(popup_symbol(symbol_name_text), v, text) != 0) return -1;
    if (v.kind == value_kind::real) return int(v.real_value);
    return v.kind == value_kind::integer ? v.int_value : -1;
}

// Entries as the prompt counts them: a "$n" group is one entry.
int entry_count()
{
    int count = 0;
    for (int k = 0; k < current_list_count; ++k) {
        ++count;
        const char* value = list_item_values[size_t(k)];
        if (value && value[0] == '$') k += std::max(std::atoi(value + 1), 0);
    }
    return count;
}

// The item's key as a typed answer names it: the text in braces, else the whole name (an
// edit-only mark "_" at its end dropped).
std::string item_answer(const char* name)
{
    std::string text = name ? name : "";
    if (!text.empty() && text[0] == '{') {
        const size_t close = text.find('}');
        text = close == std::string::npos ? text.substr(1) : text.substr(1, close - 1);
    }
    if (!text.empty() && text.back() == '_') text.pop_back();
    return text;
}

// ---- graphic window ----

void graphic_choice(int n, int choice, int x, int y)
{
    const int previous = graphics.current_n;
    auto zoom = [&](double factor, double u, double v) {
        gr_select_window(n);
        gr_set_zoom(factor, u, v);
        gr_select_window(previous);
    };
    switch (choice) {
    case 0:
        // as a left double click on the window: its text draws it again
        if (const int rc = gr_window_regenerate(n); rc < 0) report_error(rc);
        break;
    case 1:
        if (const int rc = window_command_rerun(); rc < 0) report_error(rc);
        break;
    case 2: zoom(2.0, -1, -1); break;
    case 3: zoom(0.5, -1, -1); break;
    case 4: zoom(0, -1, -1); break;
    case 5: {
        double u = 0, v = 0;
        if (gr_pixel_to_view(n, x, y, &u, &v) == 0) zoom(1.0, u, 1 - v);
        break;
    }
    case 6:
    case 8:
        if (const int rc = export_graphics(choice == 8, choice == 8, nullptr); rc < 0)
            report_error(rc);
        break;
    case 7:
        if (const int rc = call_or_not_available(shell_service.graphics_to_metafile, "Metafile");
            rc < 0)
            report_error(rc);
        break;
    case 9: gr_window_lock(1, n); break;
    case 10: gr_window_lock(0, n); break;
    case 11: set_toolbar(n + SLOT_GRAPHIC_FIRST - 1, 0); break;
    case 12: set_toolbar(n + SLOT_GRAPHIC_FIRST - 1, graphic_standard_toolbar); break;
    case 13:
        gr_select_window(n);
        gr_begin(1);
        gr_select_window(previous);
        break;
    default: break;
    }
}

// ---- text window ----

void text_choice(int type, int choice)
{
    int rc = 0;
    switch (choice) {
    case 0:
    case 1:
    case 2: rc = print_text_window(type, 0, 1, choice, nullptr); break;
    case 4:
    case 5: rc = text_window_copy(type, 0, choice - 4); break;
    case 7:
    case 8: rc = text_window_copy(type, 1, choice - 7); break;
    case 10:
    case 11: rc = text_window_copy(type, 2, choice - 10); break;
    case 12:
    case 13:
    case 14: rc = print_text_window(type, 1, 1, choice - 12, nullptr); break;
    case 16: rc = text_window_line_background(type, plat_get_sys_colour(PLAT_COLOR_WINDOW)); break;
    case 19: rc = text_window_line_colour(type, plat_get_sys_colour(PLAT_COLOR_WINDOWTEXT)); break;
    case 17:
    case 20: rc = not_available("Colour dialog"); break;
    case 21: preference_toggle("Output_page_mode"); break;
    case 22: preference_toggle("Output_log"); break;
    case 23: preference_toggle("Output_echo"); break;
    case 24: set_toolbar(type, 0); break;
    case 25: set_toolbar(type, text_standard_toolbar); break;
    case 26: text_window_clear(); break;
    case 27: preference_toggle("Output_text"); break;
    default: break;
    }
    if (rc < 0) report_error(rc);
}

// ---- spreadsheet ----

void sheet_choice(int choice)
{
    // cut, copy, paste, insert (before, after), delete, reverse, invert, group (sequential,
    // non-sequential), dissolve, catalog, file, scale; then the scale events 1-3
    static const int commands[SHEET_POPUP_CHOICES] = {13, 14, 15, 1,  1,  2,  12, 16, 20,
                                                      20, 21, 17, 18, 23, 23, 23, 23};
    static const int arguments[SHEET_POPUP_CHOICES] = {0, 0, 0, 0, 1, 0, 0, 0, 0,
                                                       1, 0, 0, 0, 0, 1, 2, 3};
    if (choice < 0 || choice >= SHEET_POPUP_CHOICES) return;
    if (choice >= 14) {
        // the sheet's own row commands go to its callback as event 23
        sheet_event e{};
        sheet_event_rows(e);
        e.item_code = current_cell.item_code & ~SHEET_KIND_MASK;
        e.argument_index = -1;
        e.event_code = 23;
        e.sub_code = arguments[choice];
        if (const int rc = spreadsheet_dispatch_event(&e); rc != 0) report_error(rc);
        return;
    }
    // every sheet command goes to the main loop, which runs it on the cell or range then
    // current (without a selection the command waits for the cell the prompt left)
    sheet_command(commands[choice], arguments[choice]);
}

bool sheet_selected() { return flag_test(flag::row_range_mode); }

}  // namespace

// ---- the list providers ----

int gr_window_menu_cmd()
{
    if (!load_list("graphic_window_popup")) return 0;
    const int n = graphic_window_of_popup();
    const bool valid = n >= 1 && n <= GR_WINDOWS;
    const graphic_context* c = valid ? &graphics.contexts[n] : nullptr;
    const bool locked = c && c->command.locked;
    const bool dialog_open = flag_test(flag::command_dialog_open);
    const bool picture = flag_test(flag::picture_present);
    const int zoom = c ? c->zoom : 1000;
    const bool toolbar = valid && slot_has_toolbar(n + SLOT_GRAPHIC_FIRST - 1);
    std::vector<entry_state> s(GRAPHIC_POPUP_CHOICES);
    s[0].rule = grey_if(!c || c->command.command_text.empty() || locked || dialog_open);
    s[1].rule = grey_if(!c || c->command.command_number < 1 || locked || dialog_open);
    s[2].rule = grey_if(zoom >= 16000);
    s[3].rule = s[4].rule = grey_if(zoom <= 1000);
    s[6].rule = s[7].rule = s[8].rule = grey_if(!picture);
    s[9].rule = remove_if(locked);
    s[10].rule = remove_if(!locked);
    s[11].rule = remove_if(!toolbar);
    s[12].rule = remove_if(toolbar);
    apply(s);
    return 0;
}

int text_window_menu_cmd()
{
    if (!load_list("text_window_popup")) return 0;
    const int type = text_type_of_popup();
    const bool text = flag_test(flag::text_has_lines);
    const bool both = text && text_selected(type);
    const bool toolbar = slot_has_toolbar(type);
    std::vector<entry_state> s(TEXT_POPUP_CHOICES);
    s[0].rule = s[1].rule = grey_if(!text);
    s[2].rule = grey_if(!both);
    s[3].rule = s[6].rule = grey_if(!text);
    s[9].rule = grey_if(!both);
    s[4].rule = s[5].rule = s[7].rule = s[8].rule = remove_if(!text);
    s[10].rule = s[11].rule = remove_if(!both);
    s[12].rule = s[13].rule = grey_if(!text);
    s[14].rule = grey_if(!both);
    s[15].rule = s[18].rule = grey_if(!both);
    s[16].rule = s[17].rule = s[19].rule = s[20].rule = remove_if(!both);
    const char* marked[] = {"Output_page_mode", "Output_log", "Output_echo"};
    for (int k = 0; k < 3; ++k) s[size_t(21 + k)].marker = preference_on(marked[k]) ? '*' : '~';
    s[24].rule = remove_if(!toolbar);
    s[25].rule = remove_if(toolbar);
    if (preference_on("Output_text")) s[27].rule = entry_rule::removed;
    else s[27].marker = '~';
    apply(s);
    return 0;
}

int spreadsheet_menu_cmd()
{
    if (!load_list("sheet_popup")) return 0;
    const bool selected = sheet_selected();
    const bool one_row = selected && sheet_range_count() == 0;
    const bool surface_rows = flag_test(flag::surface_sheet_open);
    const bool fixed = flag_test(flag::sheet_rows_fixed);
    std::vector<entry_state> s(SHEET_POPUP_CHOICES);
    s[0].rule = s[1].rule = grey_if(!selected);
    s[2].rule = grey_if(!selected || !flag_test(flag::row_clipboard_filled));
    s[3].rule = s[4].rule = remove_if(fixed);
    s[5].rule = s[6].rule = fixed ? entry_rule::removed : grey_if(!selected);
    if (!surface_rows) {
        for (int k = 7; k < SHEET_POPUP_CHOICES; ++k) s[size_t(k)].rule = entry_rule::removed;
    } else {
        const bool started = flag_test(flag::started);
        s[7].rule = grey_if(!selected);
        s[8].rule = grey_if(!selected || one_row);
        if (!selected || one_row) s[9].rule = started ? entry_rule::greyed : entry_rule::removed;
        else s[9].rule = remove_if(!started);
        s[10].rule = grey_if(!selected || !flag_test(flag::group_selected));
        s[13].rule = grey_if(!selected);
    }
    apply(s);
    return 0;
}

// ---- the popup routines ----

void gr_window_popup(int n, int x, int y)
{
    if (n < 1 || n > GR_WINDOWS) return;
    popup_begin(&output_popup_state::graphic, n, x, y);
    const int choice = ask_choice("graphic_popup_choice");
    if (choice >= 0 && choice < GRAPHIC_POPUP_CHOICES) {
        graphic_choice(n, choice, x, y);
        bring_slot_to_top(n + SLOT_GRAPHIC_FIRST - 1);
    }
    output_popup = output_popup_state{};
}

void text_window_popup(int slot, int x, int y)
{
    const int type = slot == 2 ? 2 : 1;
    popup_begin(&output_popup_state::text, type, x, y);
    const int choice = ask_choice("text_popup_choice");
    if (choice >= 0 && choice < TEXT_POPUP_CHOICES) text_choice(type, choice);
    output_popup = output_popup_state{};
}

void text_window_centre_popup()
{
    const int type = active_text_window == 2 ? 2 : 1;
    plat_rect r{};
    if (const plat_hwnd w = window_slots[type].client_area) plat_get_client_rect(w, &r);
    text_window_popup(type, r.width() / 2, r.height() / 2);
}

void spreadsheet_popup(int, int x, int y)
{
    // without a sheet level its commands have nothing to act on
    if (sheet_depth <= 0) return;
    popup_begin(&output_popup_state::sheet, 0, x, y);
    const int choice = ask_choice("sheet_popup_choice");
    if (choice >= 0 && choice < SHEET_POPUP_CHOICES) sheet_choice(choice);
    // the command of choice 13 reads the point; the main loop clears it after the event
    if (choice != 13) output_popup = output_popup_state{};
    // a cancelled popup or one of the row events leaves the cell it edited
    if ((choice < 0 || choice >= 14) && !sheet_selected() && sheet_edit_state > 0)
        sheet_edit_mode(0);
}

void spreadsheet_centre_popup()
{
    plat_rect r{};
    if (const plat_hwnd w = window_slots[SLOT_SHEET].client_area) plat_get_client_rect(w, &r);
    spreadsheet_popup(SLOT_SHEET, r.width() / 2, r.height() / 2);
}

// ---- the prompt's popup form ----

namespace {

// The answer of a popup's chosen identifier: 1 and the item's key, -1 for none.
int chosen_answer(int id, std::string& answer)
{
    if (id < 1 || id > current_list_count || id > int(list_item_names.size())) return -1;
    answer = item_answer(list_item_names[size_t(id - 1)]);
    return answer.empty() ? -1 : 1;
}

}  // namespace

int prompt_popup_choose(std::string& answer)
{
    if (current_list_count <= 0) return 0;
    plat_hwnd owner = 0;
    plat_point at{};
    if (output_popup.graphic) {
        const int n = output_popup.window;
        owner = n >= 1 && n <= GR_WINDOWS ? graphics.contexts[n].window : 0;
        at = {output_popup.x, output_popup.y};
    } else if (output_popup.text) {
        owner = window_slots[output_popup.window == 2 ? 2 : 1].client_area;
        at = {output_popup.x, output_popup.y};
    } else if (output_popup.sheet) {
        owner = window_slots[SLOT_SHEET].client_area;
        at = {output_popup.x, output_popup.y};
    } else if (frame_state.command_from_sheet == toolbar_popup_mark) {
        // below the toolbar button that ran the command (kept in screen coordinates)
        const int id = popup_menu_from_list(frame_state.frame, toolbar_last_button.left,
                                            toolbar_last_button.bottom, 3, toolbar_popup_align());
        return chosen_answer(id, answer);
    } else if (sheet_edit_prompt && entry_count() < 31) {
        // at the current cell of the sheet: of the catalog preview while it takes the input
        const bool preview = input_mode == 4;
        owner = preview ? catalog_view_sheet_area() : window_slots[SLOT_SHEET].client_area;
        const text_window_record& r = text_windows[preview ? 4 : 3];
        const int cw = r.char_width > 0 ? r.char_width : std::max(frame_state.fixed_x_width, 1);
        const int lh = r.line_height > 0 ? r.line_height : std::max(frame_state.fixed_height, 1);
        at = {current_cell.cell_first * cw, (current_cell.screen_row + 1) * lh};
    } else {
        return 0;
    }
    if (owner) plat_client_to_screen(owner, &at);
    return chosen_answer(popup_menu_from_list(owner, at.x, at.y, 3), answer);
}

unsigned toolbar_popup_align()
{
    // the lists named by the three keywords stand below, centred on and above the button
    const struct {
        int keyword;
        unsigned align;
    } placements[] = {
        {-238, PLAT_TPM_TOPALIGN}, {-239, PLAT_TPM_VCENTERALIGN}, {-240, PLAT_TPM_BOTTOMALIGN}};
    if (current_list < 0) return PLAT_TPM_TOPALIGN;
    for (const auto& p : placements) {
        const char* name = msg_keyword(p.keyword);
        if (name && *name && list_find(name, 0) == current_list) return p.align;
    }
    return PLAT_TPM_TOPALIGN;
}

void output_popups_install()
{
    command_table_install(slot::gr_window_menu_cmd, gr_window_menu_cmd);
    command_table_install(slot::text_window_menu_cmd, text_window_menu_cmd);
    command_table_install(slot::spreadsheet_menu_cmd, spreadsheet_menu_cmd);
    fill_given(graphic_mouse_service, {.popup = gr_window_popup});
    fill_given(window_framework_service, {.text_window_popup = text_window_popup});
    fill_given(sheet_level_service,
               {.popup = [](int x, int y) { spreadsheet_popup(SLOT_SHEET, x, y); }});
    fill_given(shell_service, {.sheet_popup = spreadsheet_centre_popup,
                               .text_window_popup = text_window_centre_popup});
}
