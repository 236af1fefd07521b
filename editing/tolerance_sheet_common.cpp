// What the tolerance sheets share: their prompts, the refill after an edit, a typed command,
// the selected rows, and the installation of their commands.
#include <algorithm>

#include "editing/lens_sheet.h"
#include "editing/tolerance_sheets.h"
#include "output/sheet_cells.h"
#include "runtime/arguments.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/service_tables.h"
#include "runtime/value_integer.h"
#include "defs/tolerance.h"

namespace {

// Lets the sheets ask for a value, run a command and print themselves again in one way. The typed
// prompt functions put the default into a value_record and pass it to prompt, which finds the
// symbol of argument k and returns the answer in the same record; the caller converts an answer of
// the other number kind. A failed prompt leaves *out unchanged.
int prompt(int k, value_record& v)
{
    char text[ARGUMENT_TEXT_SIZE] = {};
    const int symbol = command_arg_symbol(tol_sheet_prompt_command, k);
    argument_set_default(symbol, v);
    return prompt_argument(symbol, v, text);
}

}  // namespace

int tol_sheet_prompt_int(int k, int fallback, int* out)
{
    value_record v{};
    v.kind = value_kind::integer;
    v.int_value = fallback;
    if (const int r = prompt(k, v); r != 0) return r;
    *out = v.kind == value_kind::real ? value_integer(v) : v.int_value;
    return 0;
}

int tol_sheet_prompt_double(int k, double fallback, double* out)
{
    value_record v{};
    v.kind = value_kind::real;
    v.real_value = fallback;
    if (const int r = prompt(k, v); r != 0) return r;
    *out = v.kind == value_kind::integer ? v.int_value : v.real_value;
    return 0;
}

int tol_sheet_refill(void (*fill)())
{
    // The current block must end before the fill prints a new one, which sheet_end_fill then
    // completes.
    call_if(lens_sheet_service.end_spreadsheet);
    fill();
    return sheet_end_fill();
}

int tol_sheet_typed_command(const sheet_event& e, int options, void (*fill)())
{
    const int r = execute_command_string(e.value.text, options);
    if (r != 0 || (lens_sheet_service.refresh_word && lens_sheet_service.refresh_word() == 0))
        return r;
    return tol_sheet_refill(fill);
}

void tol_sheet_rows(const sheet_event& e, int max_row, int* first, int* last)
{
    const int a = e.first_row;
    // A negative last_row means up to max_row: 3 and -1 with a max_row of 9 give 3..9. Rows
    // selected upwards are put in order, 7 and 2 giving 2..7.
    const int b = e.last_row < 0 ? max_row : e.last_row;
    *first = std::max(std::min(a, b), 0);
    *last = std::min(std::max(a, b), max_row);
}

void tol_sheets_install()
{
    command_table_install(slot::tol_surface_sheet, tol_surface_sheet);
    command_table_install(slot::tol_element_sheet, tol_element_sheet);
    command_table_install(slot::tol_item_sheet, tol_item_sheet);
}
