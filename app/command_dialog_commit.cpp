// Committing the text typed into a field of a command dialog.
#include "app/command_dialog_commit.h"

#include "app/command_dialog_layout.h"

#include "runtime/arguments.h"
#include "runtime/name_index.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/qdl_command_line.h"
#include "messages/command_dialog.h"
#include "messages/shell.h"
#include "messages/spreadsheet.h"

#include <cmath>
#include <cstring>

// Takes typed text through length, command-name and evaluation checks and stores the result in the
// field's value. Each refusal returns before value is written, so the caller can show the old
// value again. Access to the command language comes in through the steps table;
// dialog_commit_runtime_steps supplies the one built on symbol_find_word and qdl_evaluate_text.
int dialog_field_commit(const char* typed, const dialog_commit_steps& steps,
                        dialog_field_value& value)
{
    if (!typed) return msg_dialog_command_name;
    if (std::strlen(typed) > static_cast<std::size_t>(dialog_text_limit)) return msg_cell_text_cut;
    if (steps.begins_with_command && steps.begins_with_command(typed))
        return msg_dialog_command_name;
    if (value.kind == dialog_kind::text) {
        value.text = typed;
        return 0;
    }
    if (!steps.evaluate) return msg_dialog_command_name;
    double number = 0.0;
    bool is_real = false;
    const int rc = steps.evaluate(typed, &number, &is_real);
    if (rc) return rc;
    if (value.kind == dialog_kind::real) {
        value.real = number;
        return 0;
    }
    const double whole = std::trunc(number);
    // Truncation comes first, so 2147483647.9 passes as 2147483647. Infinity and NaN fail isfinite
    // before the cast, and the symmetric limit refuses -2147483648 as well.
    if (!std::isfinite(whole) || std::fabs(whole) > 2147483647.0) return msg_whole_number_needed;
    // Tested after truncation too: 255.9 is taken as 255 and -0.5 as 0, while 256 is refused.
    if (value.kind == dialog_kind::character && (whole < 0 || whole > 255))
        return msg_character_range;
    value.integer = static_cast<long long>(whole);
    return 0;
}

namespace {

bool runtime_begins_with_command(const char* text) { return symbol_find_word(text) >= 0; }

int runtime_evaluate(const char* text, double* number, bool* is_real)
{
    value_temp result;
    const int rc = qdl_evaluate_text(text, result);
    if (rc) return rc;
    *is_real = result.kind == qdl::KIND_DOUBLE;
    *number = *is_real ? result.real_value : static_cast<double>(result.int_value);
    return 0;
}

}  // namespace

const dialog_commit_steps& dialog_commit_runtime_steps()
{
    static const dialog_commit_steps steps{runtime_begins_with_command, runtime_evaluate};
    return steps;
}
