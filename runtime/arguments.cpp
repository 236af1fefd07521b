/*
 * Turns what a user or a calling command supplies for an argument into a checked value, as
 * described by the argument's symbol record. A symbol's list of choices is prepared first, then
 * its default is worked out, and if that does not settle the value a prompt loop asks until an
 * answer converts. Values that a call already carries skip the prompt but use the same conversion
 * and bounds. These steps share the current list and argument_prompt_state, so the list must be
 * ready before defaults or answers are matched against it. Text values point into the caller's
 * buffer, which must outlive them.
 */
#include "runtime/arguments.h"
#include "runtime/command_help.h"
#include "runtime/command_texts.h"

#include "runtime/qdl_bytecode.h"
#include "runtime/qdl_command_line.h"
#include "runtime/definitions.h"
#include "runtime/startup.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/lists.h"
#include "runtime/message_table.h"
#include "runtime/messages.h"
#include "runtime/name_index.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "runtime/service_tables.h"
#include "messages/run_limits.h"
#include "messages/runtime_keywords.h"
#include "messages/shell.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Hooks through which the prompt loop reaches the user; with no prompt hook set, the loop ends in
// a silent abort.
argument_prompt_services argument_prompt_service;
void argument_prompt_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, argument_prompt_service, VK_ENTRY(prompt), VK_ENTRY(history_append),
                  VK_ENTRY(prompt_label_reset), VK_ENTRY(answer_unusable));
}
// Steers argument_default for the next argument: below 0 the value is settled without asking, 0
// follows the symbol's own default mode, and above 0 a default is offered for confirmation. At 2
// or more even a symbol that normally takes its default silently is asked for. The prompt loop
// sets it back to 0, so it holds for one argument.
int argument_prompt_state = 0;
int current_symbol = -1;
// Is 1 from a refused answer until the prompt loop ends.
int prompt_error = 0;
// Nonzero while a handler is filling the current list; argument_set_default must not select
// another list then.
int provider_running = 0;
// Nonzero keeps dispatch_symbol_call from running provider handlers.
int source_compiling = 0;

namespace {

// Counts the defaults that argument_set_default chose, so that a list provider's choice of
// default is kept.
unsigned defaults_set = 0;

constexpr uint8_t KIND_COUNTED = 0x30;  // text or array
// The answer must be one of the listed choices, and an empty list is an error.
constexpr uint8_t FLAG_MUST_MATCH = 0x02;
constexpr uint8_t FLAG_HISTORY = 0x08;

// The value kind of the symbol's kind bits 0-1 (none is read as a char).
int symbol_value_kind(const symbol_record& r)
{
    int k = r.kind & 3;
    return k == value_kind::none ? value_kind::text : k;
}

bool is_counted(const symbol_record& r) { return (r.kind & KIND_COUNTED) != 0; }

bool must_match(const symbol_record& r) { return (r.flags & FLAG_MUST_MATCH) != 0; }

// The buffer must hold ARGUMENT_TEXT_SIZE bytes; longer text is cut to fit and null becomes empty.
void copy_text(char* out, const char* text)
{
    std::snprintf(out, ARGUMENT_TEXT_SIZE, "%s", text ? text : "");
}

// Keeps the pointer without copying, and counts the terminating zero, so an empty text has count
// 1.
void set_text_value(value_record& v, char* text)
{
    v.pointer = text;
    v.kind = value_kind::text;
    v.count = static_cast<uint16_t>(std::strlen(text) + 1);
    v.second_dimension = 0;
}

// Drops everything up to the first double underscore and shows the other underscores as spaces, so
// "ab__lens_file" becomes "lens file".
std::string shown_name(const char* name)
{
    std::string s = name ? name : "";
    size_t sep = s.find("__");
    if (sep != std::string::npos) s = s.substr(sep + 2);
    std::replace(s.begin(), s.end(), '_', ' ');
    return s;
}

// Runs the handler of slot `handler` as a provider of the current list.
int run_provider(int handler)
{
    // Saved and restored rather than cleared, because a provider may cause another one to run.
    int saved = provider_running;
    provider_running = 1;
    int rc = command_table_call(handler);
    provider_running = saved;
    return rc;
}

// Reads a stored number at an address of the given type (1 int, 2 double).
double stored_number(const void* address, int type)
{
    if (type == 1) {
        int32_t v;
        // Copied bytewise, so the address need not be aligned for the type.
        std::memcpy(&v, address, sizeof v);
        return v;
    }
    double d;
    std::memcpy(&d, address, sizeof d);
    return d;
}

// Converts a value text (from a list item or a message) with the symbol's kind.
void value_from_text(const symbol_record& r, const char* text, char* buffer, value_record& v)
{
    if (is_counted(r)) {
        copy_text(buffer, text);
        set_text_value(v, buffer);
        return;
    }
    v.count = 0;
    v.second_dimension = 0;
    v.kind = static_cast<uint16_t>(symbol_value_kind(r));
    while (*text && static_cast<unsigned char>(*text) < ' ') ++text;
    if (v.kind == value_kind::real) v.real_value = std::strtod(text, nullptr);
    else if (v.kind == value_kind::integer)
        v.int_value = static_cast<int32_t>(std::strtol(text, nullptr, 10));
    else v.int_value = static_cast<unsigned char>(std::strtol(text, nullptr, 10));
}

// Default text shown for a non-list default.
std::string default_text_of(const symbol_record& r, const value_record& v)
{
    char text[64];
    if (is_counted(r)) return v.pointer ? static_cast<const char*>(v.pointer) : "";
    if (v.kind == value_kind::real) return format_real(v.real_value, 2, 0);
    // Printable codes are shown as quoted characters, so 65 appears as 'A' while 10 appears as the
    // number 10.
    if (v.kind == value_kind::text && v.int_value >= 32 && v.int_value < 127) {
        std::snprintf(text, sizeof text, "'%c'", v.int_value);
        return text;
    }
    std::snprintf(text, sizeof text, "%d", v.int_value);
    return text;
}

// Reads a string-length bound: a plain count when the reference has no type, else a number.
int length_bound(uint16_t reference, int* out)
{
    if (reference == 0) return 1;
    if ((reference & VREF_TYPE_MASK) == 0) {
        *out = reference;
        return 0;
    }
    double d;
    if (value_reference_number(reference, &d)) return msg_bound_unreadable;
    *out = static_cast<int>(d);
    return 0;
}

// Replaces an answer of the form str_pref(name) with the string preference's text.
// Returns 1 when the answer had that form and was replaced, 0 when not, or an error.
int replace_string_preference(char* text)
{
    size_t n = std::strlen(text);
    // The shortest text of this form, "str_pref()", has 10 characters; anything shorter or longer
    // than 57 is left as an ordinary answer.
    if (n < 10 || n > 57 || text[n - 1] != ')') return 0;
    if (strncasecmp(text, "str_pref", 8) != 0) return 0;
    const char* p = text + 8;
    while (*p == ' ') ++p;
    if (*p != '(') return 0;
    // Takes what lies between the opening bracket and the final one; a matching pair of quotes
    // around it is dropped next.
    std::string name(p + 1, static_cast<size_t>(text + n - 1 - (p + 1)));
    if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') &&
        name.back() == name.front())
        name = name.substr(1, name.size() - 2);
    int list = list_find("string_preferences", 0);
    if (list >= 0) {
        list_select(list);
        int index = -1;
        // The matching list item's value is the preference's number, and the preference is
        // accepted only when its type is 4, the text type.
        const char* value = list_match_word(name.c_str(), &index);
        if (value && dispatch_service.pref_address) {
            int type = 0;
            const char* pref =
                static_cast<const char*>(dispatch_service.pref_address(std::atoi(value), &type));
            if (pref && type == 4) {
                copy_text(text, pref);
                return 1;
            }
        }
    }
    return fail(msg_unknown_string_preference, name);
}

}  // namespace

// Kind of built-in variable n as its name slot records it (an int variable such as the image
// surface number must not be read as a double), or 0 when no name slot holds it.
int builtin_variable_kind(int n)
{
    const std::vector<uint8_t>& slots = rt_defs.program_slots;
    for (size_t k = 0; k + 4 <= slots.size(); k += 4) {
        const uint8_t* s = slots.data() + k;
        if ((s[0] & qdl::REF_BUILTIN) && ((s[1] << 8) | s[2]) == n) return s[0] & 3;
    }
    return 0;
}

// Returns 0 with the number in *out, or msg_bound_unreadable when the reference leads to nothing
// numeric.
int value_reference_number(uint16_t reference, double* out)
{
    const int index = reference & VREF_INDEX_MASK;
    switch (reference & VREF_TYPE_MASK) {
    case VREF_CONSTANT:
        if (index >= static_cast<int>(rt_defs.constants.size())) return msg_bound_unreadable;
        *out = rt_defs.constants[index];
        return 0;
    case VREF_BUILTIN_VARIABLE: {
        const void* address = call_or(dispatch_service.global_address, nullptr, index, 0, 0);
        // The address alone does not tell an int from a double, so a variable whose kind is
        // unknown is refused rather than misread.
        const int kind = builtin_variable_kind(index);
        if (!address || (kind != qdl::KIND_INT && kind != qdl::KIND_DOUBLE))
            return msg_bound_unreadable;
        *out = stored_number(address, kind);
        return 0;
    }
    case VREF_PREFERENCE: {
        int type = 0;
        const void* address = call_or(dispatch_service.pref_address, nullptr, index, &type);
        if (!address || (type != 1 && type != 2)) return msg_bound_unreadable;
        *out = stored_number(address, type);
        return 0;
    }
    default:
        // Any other type is read as a global data item holding a double.
        if (index >= static_cast<int>(rt_defs.global_items.size()) || !rt_defs.global_items[index])
            return msg_bound_unreadable;
        *out = stored_number(rt_defs.global_items[index], 2);
        return 0;
    }
}

// Gives 1 or 2 for a symbol with a list, 3 or 4 for one with a provider handler, the even number
// meaning that the answer must match a choice, and 0 for no choices.
int symbol_kind(int n)
{
    if (n < 0 || n >= symbol_count()) return 0;
    const symbol_record& r = rt_defs.symbols[n];
    const int type = r.provider & VREF_TYPE_MASK;
    if (type == 0x4000) return must_match(r) ? 2 : 1;
    if (type == 0x2000) return must_match(r) ? 4 : 3;
    return 0;
}

// Symbols 0 and 1 are excluded here just as convert_call_argument treats them as having no symbol.
// The test wants bit 0x10 alone, since bit 0x20 also marks a counted value.
bool symbol_takes_text(int n)
{
    if (n <= 1 || n >= symbol_count()) return false;
    const int kind = rt_defs.symbols[static_cast<size_t>(n)].kind;
    return (kind & 0x10) && ((kind & 3) == qdl::KIND_CHAR || (kind & 3) == 0);
}

// Fills the current list for the symbol and returns 0 or an error. It can rewrite the default mode
// and default reference in the record itself, so those changes last beyond this call.
int dispatch_symbol_call(symbol_record& record)
{
    current_list_count = 0;
    const int type = record.provider & VREF_TYPE_MASK;
    const int index = record.provider & VREF_INDEX_MASK;
    if (type == 0x4000) {
        list_select(index);
        if (current_list_count < 1) return msg_no_choices;
        const char* keyword = msg_keyword(msg_provider);
        // A list whose single item is the provider keyword holds no choices: the item's value
        // names a command whose handler builds the real list.
        if (current_list_count == 1 && *keyword && list_item_names[0] &&
            std::strcmp(list_item_names[0], keyword) == 0) {
            bool provider_chose_default = false;
            if (!source_compiling) {
                const char* name = list_item_values[0] ? list_item_values[0] : "";
                int command = symbol_find_word(name);
                // Emptied first, so that a provider adding nothing is recognised and the keyword
                // item is not taken for a choice.
                current_list_count = 0;
                // Comparing the counter before and after the run shows whether the provider called
                // argument_set_default successfully, whatever default it chose.
                const unsigned defaults_before = defaults_set;
                if (command >= 0 && command < static_cast<int>(rt_defs.descriptors.size())) {
                    int rc = run_provider(rt_defs.descriptors[command].handler);
                    if (rc) return rc;
                }
                if (current_list_count == 0 && must_match(record)) return msg_no_choices;
                provider_chose_default = defaults_set != defaults_before;
            }
            // The list is the provider's: select it afresh next time and default to its
            // first item, unless the provider chose the default itself.
            current_list = -1;
            // Mode 0 prompts without a default, so it is raised to 6 to have the chosen item
            // shown; other modes are kept.
            if (record.default_mode == 0) record.default_mode = 6;
            if (!provider_chose_default) record.default_ref = VREF_LIST_ITEM;
        }
        return 0;
    }
    if (type == 0x2000) {
        if (!source_compiling) {
            // Here the index is the handler slot itself, not a list or a command. A handler's own
            // error takes precedence over the complaint about an empty list.
            int rc = run_provider(index);
            if (rc == 0 && current_list_count == 0 && must_match(record)) return msg_no_choices;
            if (rc) return rc;
        }
        current_list = -1;
        return 0;
    }
    return 0;
}

int call_symbol(int n)
{
    if (n < 0 || n >= symbol_count()) return 0;
    int rc = dispatch_symbol_call(rt_defs.symbols[n]);
    // A failed call may leave a partly filled list, which later matching would otherwise use.
    if (rc) current_list_count = 0;
    return rc;
}

// With fewer than two arguments the reference is the symbol number itself and i is not looked at;
// otherwise it is the start of a run in argument_symbols. Reference 40 with three arguments and i
// = 2 reads entry 42. Returns -1 when there is no such entry.
int command_arg_symbol(int command, int i)
{
    if (command < 0 || command >= static_cast<int>(rt_defs.descriptors.size())) return -1;
    const command_descriptor& d = rt_defs.descriptors[command];
    const int reference = d.argument_ref & 0x3FFF;
    if (d.argument_count < 2) return reference;
    const size_t at = static_cast<size_t>(reference) + static_cast<size_t>(i);
    if (i < 0 || at >= rt_defs.argument_symbols.size()) return -1;
    return rt_defs.argument_symbols[at] & 0x3FFF;
}

// Numbers from 0x2000 up are compiled functions, so 0x2005 reads functions[5]; lower ones go to
// command_arg_symbol. Both use the same scheme of a direct symbol or a run of them.
int call_arg_symbol(int command, int i)
{
    if (command < 0x2000) return command_arg_symbol(command, i);
    const int f = command - 0x2000;
    if (f >= static_cast<int>(rt_defs.functions.size())) return -1;
    const compiled_function_record& r = rt_defs.functions[f];
    const int reference = r.argument_ref & 0x3FFF;
    if (r.argument_count < 2) return reference;
    const size_t at = static_cast<size_t>(reference) + static_cast<size_t>(i);
    if (i < 0 || at >= rt_defs.argument_symbols.size()) return -1;
    return rt_defs.argument_symbols[at] & 0x3FFF;
}

std::string symbol_prompt_text(const symbol_record& record)
{
    // The argument of a command that is being prepared is asked for by what it means there,
    // as the definitions give it (the same text as its help).
    const int command = error_location.preparing_command;
    const int argument = error_location.preparing_argument;
    const symbol_record* first = rt_defs.symbols.data();
    // The record may lie outside the symbol table, and std::less orders unrelated pointers where
    // the plain operator gives no guaranteed result.
    const std::less<const symbol_record*> before;
    if (command >= 0 && command < 0x2000 && argument >= 0 && !before(&record, first) &&
        before(&record, first + rt_defs.symbols.size()) &&
        command_arg_symbol(command, argument) == static_cast<int>(&record - first)) {
        std::string meaning = argument_meaning_text(command, argument);
        if (!meaning.empty()) return meaning;
    }
    const uint16_t ref = record.prompt_ref;
    const int index = ref & VREF_INDEX_MASK;
    switch (ref & VREF_TYPE_MASK) {
    case VREF_MESSAGE_POSITIVE: return message_text(index);
    case VREF_MESSAGE_NEGATIVE: return message_text(-index);
    case VREF_GLOBAL_ITEM:
        // The text of a global item begins four bytes into it.
        if (index < static_cast<int>(rt_defs.global_items.size()) && rt_defs.global_items[index])
            return reinterpret_cast<const char*>(rt_defs.global_items[index] + 4);
        return "";
    case VREF_BUILTIN_VARIABLE:
        // Numbers from 4096 up are string variables counted from zero, so 4100 asks global_string
        // for 4.
        if (index >= 4096 && dispatch_service.global_string) {
            const char* s = dispatch_service.global_string(index - 4096);
            return s ? s : "";
        }
        if (dispatch_service.global_address) {
            const char* s = static_cast<const char*>(dispatch_service.global_address(index, 0, 0));
            return s ? s : "";
        }
        return "";
    default: {
        // Without a prompt of its own the symbol gets a general one built from its name, worded as
        // a choice if a list must be matched. The name is found from the record's position, so the
        // record must be an element of rt_defs.symbols, not a copy.
        const int number = current_list_count > 0 && must_match(record) ? msg_choose : msg_enter;
        std::string format = message_text(number);
        char text[256];
        format_message_text(
            text, sizeof text, format.c_str(),
            std::array<message_arg, 1>{message_arg(shown_name(
                rt_defs.text_block.empty()
                    ? ""
                    : symbol_name(static_cast<int>(&record - rt_defs.symbols.data()))))});
        return text;
    }
    }
}

// Returns 0 both for a symbol without a limit and for a limit that cannot be read.
int symbol_max_length(int n)
{
    if (n < 0 || n >= symbol_count()) return 0;
    int bound = 0;
    return length_bound(rt_defs.symbols[n].upper_ref, &bound) == 0 ? bound : 0;
}

namespace {

// The built-in command whose arguments are being bound has a dialog handler and a form.
bool preparing_has_form()
{
    const int n = error_location.preparing_command;
    if (n < 0 || n >= static_cast<int>(rt_defs.descriptors.size())) return false;
    return rt_defs.descriptors[static_cast<size_t>(n)].dialog_handler >= 0 &&
           read_command_record(n) >= 0;
}

}  // namespace

// Works out the default value into v, and into text for counted kinds, and tells the caller what
// to do with it. A result of 0 means prompt without a default, 2 means take v without asking, and
// 6 means prompt with default_text shown. A default that cannot be found gives an error code
// instead. The symbol's list must already be the current one for a list default to resolve.
int argument_default(symbol_record& r, char* text, value_record& v, std::string& default_text)
{
    int m = r.default_mode;
    const int p = argument_prompt_state;
    bool ignore_reference = false;
    default_text.clear();
    // a command whose dialog is a form asks for every argument there, so in dialog mode none
    // is prompted before the form opens
    const bool dialog_mode = dispatcher.prompt_state >= 1 || dispatcher.dialog_request == 1;
    if (m == 0 && p >= 0 && !(p == 0 && dialog_mode && preparing_has_form())) return 0;
    if (p < 0) {
        m = 2;
        // The reference is followed in this state only if prompt_state is positive and the
        // symbol's list could be prepared; otherwise the value is left empty or zero. The list is
        // not touched when prompt_state is 0 or less.
        if (p == -1 && dispatcher.dialog_request != 1)
            ignore_reference = !(dispatcher.prompt_state > 0 && dispatch_symbol_call(r) == 0);
    } else if (p > 0) {
        if (m != 2) {
            m = 6;
        } else if (p >= 2) {
            // The caller insists on asking, so a silent default becomes a shown one, and without a
            // reference the prompt appears with none.
            m = 6;
            if (r.default_ref == 0) return 0;
        }
    } else {
        if (m == 8) m = 2;
        if (dispatcher.prompt_state >= 1 || dispatcher.dialog_request == 1) m = 2;
        // Mode 4 lets the record's condition decide: a zero result takes the default silently,
        // another result asks with it shown.
        if (m == 4) m = cond_disabled(r.default_condition) == 0 ? 2 : 6;
    }

    const uint16_t ref = ignore_reference ? 0 : r.default_ref;
    v.kind = static_cast<uint16_t>(is_counted(r) ? value_kind::text : symbol_value_kind(r));
    v.count = 0;
    v.second_dimension = 0;
    // With no reference the default is an empty text or zero, and the outcome is reduced to asking
    // or taking it.
    if (ref == 0) {
        if (is_counted(r)) {
            text[0] = '\0';
            set_text_value(v, text);
        } else {
            v.real_value = 0.0;
            default_text.assign(1, '0');
        }
        return m == 6 ? 6 : 2;
    }

    const int index = ref & VREF_INDEX_MASK;
    bool list_default = false;
    switch (ref & VREF_TYPE_MASK) {
    case VREF_CONSTANT: {
        if (index >= static_cast<int>(rt_defs.constants.size())) return msg_default_not_found;
        const double c = rt_defs.constants[index];
        if (is_counted(r)) {
            copy_text(text, format_real(c, 2, 0));
            set_text_value(v, text);
        } else if (v.kind == value_kind::real) {
            v.real_value = c;
        } else if (v.kind == value_kind::integer) {
            v.int_value = static_cast<int32_t>(c);
        } else {
            v.int_value = static_cast<unsigned char>(static_cast<int>(c));
        }
        break;
    }
    case VREF_MESSAGE_POSITIVE:
    case VREF_MESSAGE_NEGATIVE: {
        std::string message =
            message_text((ref & VREF_TYPE_MASK) == VREF_MESSAGE_POSITIVE ? index : -index);
        value_from_text(r, message.c_str(), text, v);
        default_text = message;
        break;
    }
    case VREF_LIST_ITEM: {
        // Fails also when the list is empty, as it is if dispatch_symbol_call has not filled it
        // for this symbol.
        if (index >= current_list_count) return msg_default_not_found;
        const char* name = list_item_names[index] ? list_item_names[index] : "";
        std::string label = list_item_label(name);
        std::replace(label.begin(), label.end(), '_', ' ');
        const char* value_text =
            list_item_values[index] ? list_value_text(list_item_values[index]) : nullptr;
        // An item's own value comes first; without one, a text argument takes the label and a
        // number takes the item's position, so the third item gives 2. argument_convert resolves a
        // matched answer by the same rule.
        if (value_text) {
            value_from_text(r, value_text, text, v);
        } else if (is_counted(r)) {
            value_from_text(r, label.c_str(), text, v);
        } else {
            char number[16];
            std::snprintf(number, sizeof number, "%d", index);
            value_from_text(r, number, text, v);
        }
        default_text = label;
        list_default = true;
        break;
    }
    case VREF_GLOBAL_ITEM:
    case VREF_BUILTIN_VARIABLE:
    case VREF_PREFERENCE: {
        if (is_counted(r)) {
            const char* s = nullptr;
            if ((ref & VREF_TYPE_MASK) == VREF_GLOBAL_ITEM) {
                if (index < static_cast<int>(rt_defs.global_items.size()) &&
                    rt_defs.global_items[index])
                    s = reinterpret_cast<const char*>(rt_defs.global_items[index] + 4);
            } else if ((ref & VREF_TYPE_MASK) == VREF_PREFERENCE) {
                int type = 0;
                s = static_cast<const char*>(
                    call_or(dispatch_service.pref_address, nullptr, index, &type));
                // Preferences of another type are not text, and their bytes must not be read as a
                // string.
                if (s && type != 4) return msg_default_not_found;
            } else if (index >= 4096) {
                s = call_or(dispatch_service.global_string, nullptr, index - 4096);
            } else {
                s = static_cast<const char*>(
                    call_or(dispatch_service.global_address, nullptr, index, 0, 0));
            }
            if (!s) return msg_default_not_found;
            copy_text(text, s);
            set_text_value(v, text);
        } else {
            if ((ref & VREF_TYPE_MASK) == VREF_PREFERENCE) {
                int type = 0;
                const void* a = call_or(dispatch_service.pref_address, nullptr, index, &type);
                // The stored type has to equal the argument's kind; an integer preference is not
                // converted for a real argument.
                if (!a || type != v.kind) return msg_default_not_found;
            }
            double d;
            if (value_reference_number(ref, &d)) return msg_default_not_found;
            if (v.kind == value_kind::real) v.real_value = d;
            else
                v.int_value = v.kind == value_kind::integer
                                  ? static_cast<int32_t>(d)
                                  : static_cast<unsigned char>(static_cast<int>(d));
        }
        break;
    }
    default: return msg_default_not_found;
    }

    if (must_match(r) && !list_default && current_list_count > 0) {
        // The default must be one of the items: find the item with this value.
        std::string wanted = is_counted(r) ? std::string(static_cast<const char*>(v.pointer))
                                           : default_text_of(r, v);
        int found = -1;
        for (int k = 0; k < current_list_count && found < 0; ++k) {
            const char* value_text =
                list_item_values[k] ? list_value_text(list_item_values[k]) : nullptr;
            // Compares texts exactly, not numbers, and an item without a value stands for its
            // position. The label of the item found then replaces the raw value in the prompt.
            if (value_text ? wanted == value_text : wanted == std::to_string(k)) found = k;
        }
        if (found < 0) return msg_default_not_found;
        std::string label = list_item_label(list_item_names[found] ? list_item_names[found] : "");
        std::replace(label.begin(), label.end(), '_', ' ');
        default_text = label;
        list_default = true;
    }
    // List and message defaults already have their text; for the others it is formed from the
    // value, and only when it will be shown.
    if (m == 6 && !list_default && (ref & VREF_TYPE_MASK) != VREF_MESSAGE_POSITIVE &&
        (ref & VREF_TYPE_MASK) != VREF_MESSAGE_NEGATIVE)
        default_text = default_text_of(r, v);
    return m;
}

// Checks a number against the symbol's kind and inclusive bounds before storing it in v. An
// integer is accepted for a real argument, but a real is refused for an integer or character one,
// even if it is whole. The fields of v are partly set before the checks, so v is not preserved on
// failure.
int store_checked_value(const symbol_record& r, const value_record& result, value_record& v)
{
    const int kind = symbol_value_kind(r);
    v.count = 0;
    v.second_dimension = 0;
    v.kind = static_cast<uint16_t>(kind);
    double lower = 0, upper = 0;
    const bool has_lower = r.lower_ref != 0, has_upper = r.upper_ref != 0;
    // A bound that exists but cannot be read is an error, not a missing limit.
    if ((has_lower && value_reference_number(r.lower_ref, &lower)) ||
        (has_upper && value_reference_number(r.upper_ref, &upper)))
        return msg_bound_unreadable;
    if (kind == value_kind::real) {
        const double d = result.kind == value_kind::real ? result.real_value : result.int_value;
        // a NaN passes every bound and an infinity reaches conversions to integers: no real
        // argument is either
        if (!std::isfinite(d))
            return fail(msg_number_not_finite, std::isnan(d) ? "nan" : d > 0 ? "inf" : "-inf");
        if (has_upper && d > upper) {
            return fail(msg_value_must_not_greater_than_shell, format_real(upper, 2, 0));
        }
        if (has_lower && d < lower) {
            return fail(msg_value_must_not_less_than, format_real(lower, 2, 0));
        }
        v.real_value = d;
        return 0;
    }
    if (result.kind == value_kind::real)
        return kind == value_kind::integer ? msg_whole_number_needed : msg_character_range;
    const int n = result.int_value;
    if (kind == value_kind::text && (n < 0 || n > 255)) return msg_character_range;
    // The bound stays a double in the comparison: an upper bound of 2.5 refuses 3, and the message
    // then shows 2.
    if (has_upper && n > upper) {
        return fail(msg_value_must_not_greater_than, static_cast<int>(upper));
    }
    if (has_lower && n < lower) {
        return fail(msg_value_must_not_less_than_shell, static_cast<int>(lower));
    }
    v.int_value = n;
    return 0;
}

// Converts an answer, rewriting text in place when it names a choice or a string preference. For
// counted kinds v points into text afterwards.
int argument_convert(symbol_record& r, char* text, value_record& v)
{
    if (current_list_count > 0) {
        int index = -1;
        const char* value_text = list_match_word(text, &index);
        // A matched choice is replaced by its value and then runs through the same checks as a
        // typed answer. An unmatched one is refused only when the symbol demands a choice;
        // otherwise it is treated as free input.
        if (index >= 0) {
            char item[ARGUMENT_TEXT_SIZE];
            if (value_text) {
                copy_text(item, value_text);
            } else if (is_counted(r)) {
                std::string label =
                    list_item_label(list_item_names[index] ? list_item_names[index] : "");
                copy_text(item, label.c_str());
            } else {
                std::snprintf(item, sizeof item, "%d", index);
            }
            copy_text(text, item);
        } else if (must_match(r)) {
            // Points at the caller's buffer, so that buffer must still exist when the error is
            // reported.
            error_detail = text;
            return msg_not_a_choice;
        }
    }
    if (is_counted(r)) {
        // Done after the list match, because resolving a str_pref answer selects the
        // string_preferences list. It also precedes the length checks, which therefore apply to
        // the preference's text, not to what was typed.
        int rc = replace_string_preference(text);
        if (rc < 0) return rc;
        int lower = 0, upper = 0;
        int lower_rc = length_bound(r.lower_ref, &lower),
            upper_rc = length_bound(r.upper_ref, &upper);
        if (lower_rc < 0 || upper_rc < 0) return msg_bound_unreadable;
        const int length = static_cast<int>(std::strlen(text));
        // Both limits are inclusive and count characters without the terminating zero; a result of
        // 1 from length_bound skips the check.
        if (upper_rc == 0 && length > upper) {
            return fail(msg_text_must_not_longer_than, upper);
        }
        if (lower_rc == 0 && length < lower) {
            return fail(msg_text_must_least_characters_long, lower);
        }
        set_text_value(v, text);
        return 0;
    }
    // Any other answer is an expression of the command language.
    value_temp answer;
    int rc = qdl_evaluate_text(text, answer);
    if (rc) return rc;
    value_record result;
    result.kind = answer.kind == qdl::KIND_DOUBLE ? value_kind::real : value_kind::integer;
    if (result.kind == value_kind::real) result.real_value = answer.real_value;
    else result.int_value = answer.int_value;
    return store_checked_value(r, result, v);
}

namespace {
const char* shown_default_override = nullptr;  // prompt_command_argument's shown default
}

// Settles one argument, with or without asking, and returns 0 when v holds its value. It resets
// argument_prompt_state on the way out, so a caller that wants a special state must set it before
// each call.
int argument_prompt_loop(symbol_record& r, char* text, value_record& v)
{
    std::string default_text;
    const int mode = argument_default(r, text, v, default_text);
    // The default a caller shows in place of the symbol's: Enter takes it as the symbol's own
    // default value, which marks the argument as left out for the command.
    if (shown_default_override && mode == 6) default_text = shown_default_override;
    const bool default_shown = mode == 6;
    // No question is needed: mode 2 leaves the default in v, and other codes are passed on as
    // errors. The state has to be read for the given mark before it is cleared.
    if (mode != 0 && mode != 6) {
        v.given = argument_prompt_state >= 0 ? 1 : -1;
        argument_prompt_state = 0;
        prompt_error = 0;
        return mode == 2 ? 0 : mode;
    }
    if (dispatcher.prompt_state > 0) dispatcher.prompt_state = 0;
    // A line of a lens file gives its values: an answer asked for now would be taken from
    // whatever input comes next (a script's following lines).
    if (flag_test(flag::reading_lens_file)) {
        argument_prompt_state = 0;
        prompt_error = 0;
        format_message(msg_no_prompt_in_lens_file);
        return result_message_in_buffer;
    }
    const std::string prompt = symbol_prompt_text(r);
    int result;
    for (;;) {
        char answer[ARGUMENT_TEXT_SIZE] = {};
        // A nonzero result means that no answer was obtained; it ends the loop and becomes the
        // result.
        result = call_or(argument_prompt_service.prompt, result_silent_abort, prompt.c_str(),
                         answer, default_shown ? default_text.c_str() : nullptr, r.flags);
        if (result) break;
        // Ends the text inside the buffer whatever the hook wrote.
        answer[ARGUMENT_TEXT_SIZE - 1] = '\0';
        // A help word typed as an answer ends the prompt and turns into a help request, except
        // when it belongs to the help command itself.
        if (is_help_keyword(answer) && help_keyword_command() >= 0 &&
            help_keyword_command() != help_command_number) {
            result = help_keyword_request();
            break;
        }
        // An answer equal to the shown default bypasses argument_convert, since the shown text can
        // be a label or a message rather than an expression to evaluate.
        if (default_shown && default_text == answer) {
            call_if(argument_prompt_service.history_append, answer, (r.flags & FLAG_HISTORY) != 0);
            v.given = 1;
            break;
        }
        copy_text(text, answer);
        result = argument_convert(r, text, v);
        if (result == 0) {
            call_if(argument_prompt_service.history_append, answer, (r.flags & FLAG_HISTORY) != 0);
            v.given = 1;
            break;
        }
        // These outcomes cannot be mended by another answer, so the loop ends; other errors are
        // reported and the question is put again.
        if (result == result_silent_abort || result == -10 || !runtime_ready) break;
        prompt_error = 1;
        report_error(result);
        if (call_or(argument_prompt_service.answer_unusable, false)) {
            // the line runs as the next command; this command ends here, refused once
            result = result_silent_abort;
            break;
        }
    }
    // Every way out of the loop passes here, so neither the refused-answer mark nor the special
    // state reaches the next argument.
    prompt_error = 0;
    argument_prompt_state = 0;
    call_if(argument_prompt_service.prompt_label_reset);
    return result;
}

// Asks for symbol n even if its default would normally be taken silently. The text buffer must
// hold ARGUMENT_TEXT_SIZE bytes and outlive value, which can point into it.
int prompt_argument(int n, value_record& value, char* text)
{
    if (n < 0 || n >= symbol_count()) return result_silent_abort;
    current_symbol = n;
    symbol_record& r = rt_defs.symbols[n];
    int rc = dispatch_symbol_call(r);
    if (rc) return rc;
    // Set after the list is prepared, because a provider that prompts for something itself would
    // reset the state to 0.
    argument_prompt_state = 2;
    value.given = 0;
    // The earlier value is restored, so a question asked inside another does not end the outer
    // one.
    const int saved = question_active;
    question_active = 1;
    rc = argument_prompt_loop(r, text, value);
    question_active = saved;
    return rc;
}

int prompt_command_argument(int command, int index, value_record& value, char* text,
                            const char* shown_default)
{
    // the prompt takes the argument's meaning, as for an argument being prepared
    const int saved_command = error_location.preparing_command;
    const int saved_argument = error_location.preparing_argument;
    // The loop finds the prompt text through these globals, so they are borrowed for the call and
    // put back afterwards, also when it fails.
    error_location.preparing_command = command;
    error_location.preparing_argument = index;
    shown_default_override = shown_default;
    // An argument without a symbol gives -1 here, which prompt_argument answers with a silent
    // abort.
    const int rc = prompt_argument(command_arg_symbol(command, index), value, text);
    shown_default_override = nullptr;
    error_location.preparing_command = saved_command;
    error_location.preparing_argument = saved_argument;
    return rc;
}

// Makes the list item that holds the given value the symbol's default; symbols without a list are
// left unchanged. It also sets the kind and count of value to fit the symbol.
void argument_set_default(int n, value_record& value)
{
    if (n < 0 || n >= symbol_count()) return;
    symbol_record& r = rt_defs.symbols[n];
    if ((r.provider & VREF_TYPE_MASK) != 0x4000) return;
    // While a provider runs, the current list is the one it is building, and selecting the
    // symbol's list would replace it.
    if (!provider_running) list_select(r.provider & VREF_INDEX_MASK);
    if (current_list_count < 1) return;
    value.kind = static_cast<uint16_t>(symbol_value_kind(r));
    const bool counted = is_counted(r);
    std::string wanted;
    if (counted) {
        const char* s = value.pointer ? static_cast<const char*>(value.pointer) : "";
        value.count = static_cast<uint16_t>(std::strlen(s) + 1);
        wanted = s;
    } else {
        value.count = 0;
        wanted = default_text_of(r, value);
        if (value.kind == value_kind::real) {
            char t[64];
            std::snprintf(t, sizeof t, "%.17g", value.real_value);
            wanted = t;
        }
    }
    // If no item matches, the first one becomes the default. Items without a value are passed
    // over.
    int item = 0;
    for (int k = 0; k < current_list_count; ++k) {
        const char* vt = list_item_values[k] ? list_value_text(list_item_values[k]) : nullptr;
        if (!vt) continue;
        // Numbers are compared as numbers, so an item "2.50" matches the real value 2.5; texts
        // must be identical.
        bool equal =
            counted ? wanted == vt
                    : (value.kind == value_kind::real ? std::strtod(vt, nullptr) == value.real_value
                                                      : std::atoi(vt) == value.int_value);
        if (equal) {
            item = k;
            break;
        }
    }
    // Tells dispatch_symbol_call that the default was chosen here, so it does not reset it to the
    // first item.
    ++defaults_set;
    if (r.default_mode == 0) r.default_mode = 6;
    r.default_ref =
        static_cast<uint16_t>(VREF_LIST_ITEM + std::min(item, static_cast<int>(VREF_INDEX_MASK)));
}

// Checks one argument passed in a call, without prompting. On success value is replaced and marked
// as given; on failure it stays as it was, while text may receive the offending answer. The text
// buffer must hold ARGUMENT_TEXT_SIZE bytes.
int convert_call_argument(int command, int index, const value_record& input, value_record& value,
                          char* text)
{
    const int symbol = call_arg_symbol(command, index);
    // Work is done on a copy because the conversion changes its target before all checks have
    // passed.
    value_record converted = value;
    char buffer[ARGUMENT_TEXT_SIZE];
    const bool is_text_input = input.kind == value_kind::text || input.kind == value_kind::none;
    if (is_text_input)
        copy_text(buffer, input.pointer ? static_cast<const char*>(input.pointer) : "");
    int rc = 0;
    if (symbol <= 1 || symbol >= symbol_count()) {
        // A plain value without a symbol keeps its own kind.
        converted = input;
        if (is_text_input) set_text_value(converted, buffer);
    } else {
        symbol_record& r = rt_defs.symbols[static_cast<size_t>(symbol)];
        // Choices left from an earlier argument must not be matched against this one.
        current_list_count = 0;
        if (is_text_input) {
            // Text is matched against the symbol's choices, which have to be prepared first; a
            // number is checked only for kind and bounds.
            if (r.provider) rc = dispatch_symbol_call(r);
            if (rc == 0) rc = argument_convert(r, buffer, converted);
        } else {
            rc = store_checked_value(r, input, converted);
        }
    }
    if (rc) {
        if (error_detail == buffer) {  // keep the detail valid after this call
            copy_text(text, buffer);
            error_detail = text;
        }
        return rc;
    }
    // The local buffer ends with this function, so a text result is moved to the caller's buffer
    // and its pointer changed.
    if (converted.kind == value_kind::text && converted.pointer == buffer) {
        copy_text(text, buffer);
        converted.pointer = text;
    }
    converted.given = 1;
    value = converted;
    return 0;
}

// Returns the shared prompt and provider state to idle. The count of chosen defaults runs on,
// since only its change during a provider's run matters.
void arguments_reset()
{
    argument_prompt_state = 0;
    current_symbol = -1;
    prompt_error = 0;
    provider_running = 0;
    source_compiling = 0;
}
