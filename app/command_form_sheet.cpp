/*
 * Shows a command's arguments as a form on a sheet and turns the finished form into command text.
 * The window function reads the command's record and begins the sheet with a callback; that
 * callback prints the rows, takes clicks and changed values, and rewrites the regeneration text at
 * the close. These steps share the dispatcher's current command and argument list, which edits
 * change in place, so the two must stay matched while the form is up. Text arguments live in the
 * sheet's prompt buffers, and a change that affects other arguments is followed by a redraw.
 */
#include "app/command_form_sheet.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <cstdlib>
#include <cstring>

#include "app/graphic_output_windows.h"
#include "app/prefs_access.h"
#include "app/prefs_store.h"
#include "app/spreadsheet_levels.h"
#include "lens/global_table.h"
#include "lens/lens_file_services.h"
#include "runtime/arguments.h"
#include "runtime/command_form.h"
#include "runtime/command_texts.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/lists.h"
#include "runtime/result_codes.h"
#include "runtime/message_table.h"
#include "runtime/name_index.h"
#include "runtime/text_output.h"
#include "runtime/service_tables.h"
#include "defs/app.h"
#include "defs/pupil_integration.h"
#include "defs/analysis_windows.h"
#include "defs/drawing.h"
#include "defs/file_commands.h"

namespace {

// Gives null when there is no argument list or k lies outside it, so callers test the result
// instead of checking the range themselves.
value_record* argument(int k)
{
    return dispatcher.arg_list && k >= 0 && k < dispatcher.arg_count ? dispatcher.arg_list[k]
                                                                     : nullptr;
}

// Copies the text into the sheet's own buffer for argument k, so the value outlives the caller's
// string. Longer text is cut to the buffer, null becomes an empty string, and the count includes
// the terminator: "abc" gives 4.
void set_text_argument(int k, const char* text)
{
    value_record* v = argument(k);
    if (!v || k >= SHEET_PROMPT_ARGS) return;
    char* buffer = sheet_prompt_args.texts[k];
    std::snprintf(buffer, sizeof sheet_prompt_args.texts[k], "%s", text ? text : "");
    v->kind = value_kind::text;
    v->pointer = buffer;
    v->count = std::uint16_t(std::strlen(buffer) + 1);
}

// A redraw ends the spreadsheet before printing the rows again, a step the fill event does not
// need.
int redisplay()
{
    end_spreadsheet();
    print_command_form();
    return spreadsheet_end_output_block();
}

// Event 4 on an argument cell: a list row takes its item's value, anything else is asked for.
int argument_clicked(const sheet_event& e)
{
    const int i = e.argument_index;
    value_record* v = argument(i);
    if (!v) return 0;
    const int symbol = command_arg_symbol(dispatcher.current_command, i);
    if (symbol < 0 || symbol >= int(rt_defs.symbols.size())) return 0;
    const symbol_record& r = rt_defs.symbols[std::size_t(symbol)];
    const bool number =
        (r.kind & 0x30) == 0 && (v->kind == value_kind::integer || v->kind == value_kind::text ||
                                 v->kind == value_kind::none);
    if (number && e.first_row < FORM_VALUE_ROW) {
        // The symbol is called first because the list count and item values read below are taken
        // as that call leaves them. A row past the end of the list changes nothing.
        if (call_symbol(symbol) != 0 || e.first_row >= current_list_count) return 0;
        const char* value = list_item_values.size() > std::size_t(e.first_row) &&
                                    list_item_values[std::size_t(e.first_row)]
                                ? list_value_text(list_item_values[std::size_t(e.first_row)])
                                : nullptr;
        // An item with a value text gives that number, otherwise the row itself counts: row 2
        // gives 5 if its item text is "5", and 2 if it has none.
        const int n = value ? std::atoi(value) : e.first_row;
        const int old = v->kind == value_kind::integer ? v->int_value : (v->int_value & 0xFF);
        if (n == old) return 0;  // the choice it already holds
        // An argument not held as an integer keeps just the low byte, which is also how the old
        // value was read for the comparison above.
        if (v->kind == value_kind::integer) v->int_value = n;
        else v->int_value = n & 0xFF;
    } else {
        // The prompt works on a copy, so a nonzero result leaves the argument as it was.
        value_record answer = *v;
        char text[ARGUMENT_TEXT_SIZE] = {};
        if (const int rc = prompt_argument(symbol, answer, text); rc != 0) return rc;
        // This has to be settled before the assignment below overwrites the pointer it compares.
        const bool owns_buffer =
            v->kind == value_kind::text && v->pointer == sheet_prompt_args.texts[i];
        *v = answer;
        // The answer may point at the local text or at the very buffer about to be written. Going
        // through a second copy avoids an overlapping print and leaves the argument pointing at
        // the sheet's buffer, not at this function's stack.
        if (owns_buffer || (answer.kind == value_kind::text && (r.kind & 0x30))) {
            const char* t = answer.pointer ? static_cast<const char*>(answer.pointer) : text;
            char copy[ARGUMENT_TEXT_SIZE];
            std::snprintf(copy, sizeof copy, "%s", t);
            set_text_argument(i, copy);
        }
    }
    command_form_dependents(i);
    return redisplay();
}

// The rows of the open level after the form: the heading of the command's row table, then
// each button as a push-button cell (its item code, its number as value) with its label and
// the row's text.
void print_level_buttons()
{
    if (sheet_depth == 0) return;
    const spreadsheet_level& level = spreadsheet_levels[sheet_depth - 1];
    if (level.button_count <= 0) return;
    print_command_text(93, 92, false);
    for (int k = 0; k < level.button_count; ++k) {
        // The cell code joins the button flag with the masked item code, while k travels as the
        // cell's value.
        print_attributed_text(unsigned(CELL_BUTTON | (level.button_ids[k] & SHEET_ITEM_MASK)), k,
                              message_text(level.button_labels[k]));
        print_blanks(1);
        print_command_text(93, k, false);
        print_newline();
    }
}

}  // namespace

// Returns 1 when the form needs a redraw and 0 when nothing depends on argument i. Just arguments
// 0 to 3 of the preference command have dependents: a new number in argument 0 zeroes arguments 1
// to 3, then the stored value of the selected element is loaded into the argument for its type.
int command_form_dependents(int i)
{
    if (dispatcher.current_command != cmd::set_preference || i >= 4) return 0;
    if (i == 0)
        for (int k = 1; k <= 3; ++k)
            if (value_record* v = argument(k)) v->int_value = 0;
    const value_record* number = argument(0);
    if (!number || !pref_valid(number->int_value)) return 1;
    const pref_descriptor& d = pref_descriptors[number->int_value];
    void* at = pref_element_from_args();
    if (!at) return 1;
    // Each type has its own argument: 4 for a double, 5 for an integer, 7 for a single character
    // and 6 for a string. A first dimension of 0 tells the single character from the string.
    if (d.type == PREF_DOUBLE) {
        if (value_record* v = argument(4)) v->real_value = *static_cast<double*>(at);
    } else if (d.type == PREF_INT) {
        if (value_record* v = argument(5)) v->int_value = *static_cast<int*>(at);
    } else if (d.dim1 == 0) {
        if (value_record* v = argument(7)) v->int_value = *static_cast<unsigned char*>(at);
    } else {
        set_text_argument(6, static_cast<const char*>(at));
    }
    return 1;
}

namespace {

// A missing argument reads as 0, so callers cannot tell it from a real 0.
int int_argument(int k)
{
    const value_record* v = argument(k);
    return v ? v->int_value : 0;
}

// The entry n must be one that holds a double, since the address is cast unchecked; an entry
// without an address reads as 0.
double global_double(int n)
{
    const void* at = globaldata_table[n].address;
    return at ? *static_cast<const double*>(at) : 0.0;
}

int global_int(int n)
{
    const void* at = globaldata_table[n].address;
    return at ? *static_cast<const int*>(at) : 0;
}

std::string scale_setting() { return graphics_scale_command(pref_double(0)); }

}  // namespace

// A scale of practically zero gives an empty string, so callers can join the result to other
// commands without testing it.
std::string graphics_scale_command(double scale)
{
    if (std::fabs(scale) <= 1e-40) return "";
    return std::string("stp gsca ") + format_real(scale, 2, 0) + ";";
}

std::string reference_ray_command()
{
    std::string out = "ref_ray_trace " + std::to_string(global_int(gv_trr_fds));
    for (int n : {gv_trr_fby, gv_trr_fbx, gv_trr_fbz, gv_trr_fyrf, gv_trr_fxrf})
        out += std::string(" ") + format_real(global_double(n), 2, 0);
    return out + " " + std::to_string(global_int(gv_trr_fpt)) + ";";
}

// Returns null when the chosen arguments call for no regeneration text. Otherwise the pointer
// refers to a static string, valid until the next call that rebuilds it.
const char* command_form_regeneration(int command, const char* text)
{
    static std::string out;
    if (!text) return nullptr;
    const int a0 = int_argument(0);
    // For example, a spot diagram passes only with argument 0 equal to 1, while ray analysis is
    // dropped for 0 and 1 and passes with 2.
    const bool none =
        (command == cmd::spot_diagram_window && a0 != 1) ||
        (command == cmd::spread_function_window && (a0 == 0 || a0 == 3 || a0 == 4)) ||
        (command == cmd::transfer_function_window && int_argument(3) != 1) ||
        (command == cmd::ray_analysis_window && (a0 == 0 || a0 == 1)) ||
        ((command == cmd::geometric_lsf_window || command == cmd::diffraction_lsf_window) &&
         a0 == 0) ||
        ((command == cmd::geometric_energy_window || command == cmd::diffraction_energy_window) &&
         (a0 == 0 || a0 == 1)) ||
        (command == cmd::extended_image && int_argument(3) != 1);
    // The title is set before the null return below, so it also changes when no text results.
    if (command == cmd::extended_image)
        gr_window_set_title(a0 != 0 ? "Incoherent Image" : "Partially Coherent Image");
    if (none) return nullptr;
    out = text;
    if (std::strncmp(text, "trr;", 4) == 0) {
        // the reference ray as it is set now, each value in full
        out = reference_ray_command();
        // Skipping four characters drops the "trr;" prefix: "trr;abc;" becomes the full reference
        // ray command, then "abc;", then the scale command if there is one.
        out += text + 4;
        out += scale_setting();
    }
    // Here the scale goes in front, so it is already set when the drawing commands run.
    if (command == cmd::draw_lens) out = scale_setting() + out;
    return out.c_str();
}

// At the prompted close the event's text is replaced in place, possibly by null. A changed value
// redraws the form only if other arguments depend on it.
int spreadsheet_command_callback(sheet_event* e)
{
    switch (e->event_code) {
    case SHEET_PROMPTED_CLOSE:
        e->value.text = command_form_regeneration(dispatcher.current_command, e->value.text);
        return 0;
    case SHEET_FILL: print_command_form(); return spreadsheet_end_output_block();
    case SHEET_HAND_BACK:
        if (e->argument_index >= 0) return argument_clicked(*e);
        return 0;
    case SHEET_VALUE_CHANGED:
        if (e->argument_index >= 0 && command_form_dependents(e->argument_index))
            return redisplay();
        return 0;
    case SHEET_COMMAND_LINE:
        // a line typed while the form is open is a command of its own
        return e->value.text ? execute_command_string(e->value.text, 0) : 0;
    default: return 0;
    }
}

int spreadsheet_command_window()
{
    if (dispatcher.current_command == cmd::new_lens) {
        // a changed lens may be saved before the form asks what the new one is; the save's
        // own commands leave the form's command and arguments as they were
        const int command = dispatcher.current_command, count = dispatcher.arg_count;
        value_record** const args = dispatcher.arg_list;
        const int answer = call_or(lens_file_service.save_if_changed, 1);
        // The three are put back before the answer is tested, so an abort leaves them restored
        // too.
        dispatcher.current_command = command;
        dispatcher.arg_count = count;
        dispatcher.arg_list = args;
        if (answer == result_silent_abort) return result_silent_abort;
    }
    // A negative result from reading the record counts as no rows.
    const int rows = std::max(read_command_record(dispatcher.current_command), 0);
    const int rc = spreadsheet_begin(spreadsheet_command_callback, rows, 0);
    if (rc) return rc;
    // This test comes after the sheet has begun, because the dialog box works on the arguments
    // kept by that call.
    if (flag_test(flag::command_dialog_open)) return 0;  // the dialog box shows the form
    spreadsheet_set_flag();
    if (const char* name = command_name(dispatcher.current_command)) spreadsheet_set_title(name);
    return 0;
}

// The button printer has no direct caller here; it is reached through the form service filled in
// below.
void command_form_sheet_install()
{
    command_table_install(slot::spreadsheet_command_window, spreadsheet_command_window);
    fill_given(command_form_service, {.print_rows = print_level_buttons});
}
