#include "polar/library/library_sheet_prompts.h"

#include <cmath>

#include "editing/lens_sheet.h"
#include "platform/message_box.h"
#include "runtime/arguments.h"
#include "runtime/definitions.h"
#include "runtime/messages.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"

namespace {

constexpr int lens_sheet_wavelength_argument = 6;  // of lse_prompt_command
constexpr double fallback_wavelength = 0.58756;

}  // namespace

int library_sheet_prompt_name(int command, std::string& typed)
{
    value_record v{};
    char text[ARGUMENT_TEXT_SIZE] = {};
    if (const int r = prompt_command_argument(command, 0, v, text); r != 0) return r;
    typed = text;
    return 0;
}

bool library_sheet_choose_wavelength(double current, double* chosen)
{
    const int symbol = command_arg_symbol(lse_prompt_command, lens_sheet_wavelength_argument);
    value_record v{};
    v.kind = value_kind::real;
    v.real_value = current > 0 ? current : fallback_wavelength;
    argument_set_default(symbol, v);
    char text[ARGUMENT_TEXT_SIZE] = {};
    if (prompt_argument(symbol, v, text) != 0) return false;
    const double w = std::fabs(v.kind == value_kind::integer ? v.int_value : v.real_value);
    if (!(w > 0) || !std::isfinite(w)) return false;
    *chosen = w;
    return true;
}

bool library_sheet_ask_save(int question_message)
{
    // no loses the edited entry: yes, which writes it into the library, is the default button;
    // a question that nobody can answer takes no, which leaves the library as it is
    const char* text = message_text(question_message);
    const bool yes =
        plat_message_box(program_title ? program_title : "", text ? text : "",
                         PLAT_MB_YESNO | PLAT_MB_UNATTENDED2 | PLAT_MB_ICONQUESTION) == PLAT_IDYES;
    // with echo on, the question and its answer reach the text output as a prompt's do
    if (output_prefs.output_echo) {
        call_if(message_line_service.echo_lines, text ? text : "", 0);
        call_if(message_line_service.echo_lines, yes ? "Yes" : "No", 1);
    }
    return yes;
}

int library_sheet_refill(void (*rows)())
{
    call_if(lens_sheet_service.end_spreadsheet);
    rows();
    return call_or(lens_sheet_service.end_output_block, 0);
}
