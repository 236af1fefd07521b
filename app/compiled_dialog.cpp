// The dialog of a compiled command and its console form.
#include "app/compiled_dialog.h"

#include "app/command_dialog_commit.h"
#include "app/command_dialog_layout.h"
#include "app/history.h"

#include "runtime/arguments.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/name_index.h"

#include <cctype>
#include <cstdio>
#include <vector>

// Keeps one dialog at a time as a list of typed fields, filled from the default values of a
// compiled function's arguments. Console lines change the focused field or move the focus, and
// each field keeps its value in its own kind. OK turns the fields back into a command line, closes
// the dialog and runs that line, so the function gets its arguments as if they had been typed.
// Both OK and Cancel adjust the newest history line.
std::FILE* compiled_dialog_stream = nullptr;

namespace {

struct dialog_field {
    std::string label;
    dialog_field_value value;
};

// A default-made state is the closed dialog, so close_dialog() resets everything by assigning one.
// function keeps its 0x2000 bit, as command_name() is given it.
struct compiled_dialog_state {
    bool open = false;
    int function = 0;
    std::vector<dialog_field> fields;
    int focus = 0;  // a field, or fields.size() for OK
} dialog;

// The text bit is tested first and wins over the low bits: 0x12 is text, while 2 alone is real.
// Low bits of 0 or 3 give a character.
int field_kind(const symbol_record& s)
{
    if (s.kind & 0x10) return dialog_kind::text;
    switch (s.kind & 3) {
    case 1: return dialog_kind::integer;
    case 2: return dialog_kind::real;
    default: return dialog_kind::character;
    }
}

std::string shown_value(const dialog_field_value& v)
{
    char t[64];
    switch (v.kind) {
    case dialog_kind::text: return v.text;
    // Fifteen digits show 0.1 as 0.1 and not as 0.10000000000000001. The echo uses the same text,
    // so OK runs with what is shown.
    case dialog_kind::real: std::snprintf(t, sizeof t, "%.15g", v.real); return t;
    default: std::snprintf(t, sizeof t, "%lld", v.integer); return t;
    }
}

// A text in the typed form: plain when it is an identifier, else in double quotes.
std::string typed_text(const std::string& text)
{
    // An empty text is no identifier and becomes a pair of quotes, so it still holds its place
    // among the arguments. A text such as 2x is quoted for its leading digit.
    bool identifier =
        !text.empty() && (std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_');
    for (char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') identifier = false;
    return identifier ? text : "\"" + text + "\"";
}

void print_controls()
{
    std::FILE* to = compiled_dialog_stream ? compiled_dialog_stream : stderr;
    std::fputs(compiled_dialog_describe().c_str(), to);
    std::fflush(to);
}

void close_dialog()
{
    dialog = compiled_dialog_state{};
    prompt_state = 0;
}

std::string lower(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

int compiled_dialog_open(int function)
{
    // The low 13 bits are the function's index: 0x2005 is number 5. A value without the 0x2000 bit
    // is refused.
    const int n = function & 0x1FFF;
    if ((function & 0x2000) == 0 || static_cast<std::size_t>(n) >= rt_defs.functions.size())
        return -2;
    // Built aside and moved into place at the end, so a bad argument symbol leaves the current
    // dialog as it was.
    compiled_dialog_state made;
    made.function = function;
    const int count = rt_defs.functions[static_cast<std::size_t>(n)].argument_count;
    for (int i = 0; i < count; ++i) {
        const int symbol = call_arg_symbol(function, i);
        if (symbol < 0 || symbol >= symbol_count()) return -53;
        const symbol_record& s = rt_defs.symbols[static_cast<std::size_t>(symbol)];
        dialog_field f;
        f.label = dialog_prompt_clean(symbol_prompt_text(s));
        f.value.kind = field_kind(s);
        value_record start;
        // Tells argument_set_default() which number type is wanted; for a text argument it may
        // change the kind to 3 and set a pointer. Without a pointer or a count the text starts
        // empty.
        start.kind = static_cast<uint16_t>(f.value.kind == dialog_kind::real ? 2 : 1);
        argument_set_default(symbol, start);
        if (f.value.kind == dialog_kind::real) f.value.real = start.real_value;
        else if (f.value.kind != dialog_kind::text) f.value.integer = start.int_value;
        else if (start.kind == 3 && start.pointer && start.count)
            f.value.text = static_cast<const char*>(start.pointer);
        made.fields.push_back(std::move(f));
    }
    made.open = true;
    dialog = std::move(made);
    print_controls();
    return 0;
}

bool compiled_dialog_visible() { return dialog.open; }

std::string compiled_dialog_describe()
{
    if (!dialog.open) return "";
    std::string out = "dialog ";
    out += command_name(dialog.function);
    out += "\n";
    for (std::size_t i = 0; i < dialog.fields.size(); ++i) {
        out += static_cast<int>(i) == dialog.focus ? "> " : "  ";
        out += dialog.fields[i].label + ": " + shown_value(dialog.fields[i].value) + "\n";
    }
    out += static_cast<std::size_t>(dialog.focus) == dialog.fields.size() ? "> " : "  ";
    out += "[OK] [Cancel] [Help]\n";
    return out;
}

std::string compiled_dialog_echo()
{
    std::string out = command_name(dialog.function);
    for (const dialog_field& f : dialog.fields) {
        out += ' ';
        out += f.value.kind == dialog_kind::text ? typed_text(f.value.text) : shown_value(f.value);
    }
    return out;
}

int compiled_dialog_ok()
{
    if (!dialog.open) return 0;
    // The echo is taken before the dialog closes, because closing discards the fields. The dialog
    // request is cleared before the run, so that the command executes instead of asking for a
    // dialog again.
    const std::string echo = compiled_dialog_echo();
    close_dialog();
    dialog_request = 0;
    history_replace_last(echo.c_str());
    return execute_command_string(echo.c_str(), 0);
}

void compiled_dialog_cancel()
{
    if (!dialog.open) return;
    close_dialog();
    history_drop_last();
}

bool compiled_dialog_console_line(const std::string& line)
{
    if (!dialog.open) return false;
    const int buttons = static_cast<int>(dialog.fields.size());
    // The whole line is compared without regard to case, so one line carries one key; a backslash
    // line not listed here is left to the caller.
    if (line.rfind("\\", 0) == 0) {
        const std::string word = lower(line);
        if (word == "\\show") {
            print_controls();
        } else if (word == "\\key enter") {
            compiled_dialog_ok();
        } else if (word == "\\key esc") {
            compiled_dialog_cancel();
        } else if (word == "\\key tab") {
            dialog.focus = (dialog.focus + 1) % (buttons + 1);
        } else if (word == "\\key shift+tab") {
            // Adding the field count steps back by one in a ring of fields plus the button row:
            // with two fields, 0 goes to (0 + 2) % 3 = 2, the buttons, and 1 goes to 0.
            dialog.focus = (dialog.focus + buttons) % (buttons + 1);
        } else {
            return false;
        }
        return true;
    }
    // typed into the focused field and committed: the value shows again, the field keeps
    // the focus
    if (dialog.focus < buttons) {
        const int rc =
            dialog_field_commit(line.c_str(), dialog_commit_runtime_steps(),
                                dialog.fields[static_cast<std::size_t>(dialog.focus)].value);
        if (rc == msg_dialog_command_name || rc == msg_dialog_text_too_long) report_error(rc);
    }
    return true;
}
