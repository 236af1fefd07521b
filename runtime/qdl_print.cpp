/*
 * Turns a command's arguments into text and delivers it to the text output, a message, a question
 * box, the graphic window, a string variable or an open file. print_text_command picks the branch
 * from dispatcher.current_command; the format branches read the format with argument_text and
 * expand it with format_arguments, which takes its values from dispatcher.arg_list in order. The
 * input request shows a formatted prompt and stores the answer in the variable's record. Values
 * are told apart by kind (1 int, 2 double, 3 char) and by count, which is 0 for a scalar. Printing
 * changes the shared output_prefs.output_text and puts it back.
 */
#include "runtime/qdl_print.h"

#include "runtime/arguments.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/message_table.h"
#include "runtime/messages.h"
#include "runtime/qdl_files.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "runtime/value_integer.h"
#include "runtime/result_codes.h"
#include "messages/qdl_text.h"
#include "messages/runtime_keywords.h"
#include "defs/qdl.h"

#include <cctype>
#include <cstdio>
#include <cstring>

print_input_services print_input_service;

void print_input_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, print_input_service, VK_ENTRY(command_box_text),
                  VK_ENTRY(graphic_device_string));
}

namespace {

// The text of a char array argument (one dimension, NUL inside its size), or null.
const char* argument_string(const value_record& r)
{
    if (r.kind != 3 || r.count == 0 || r.second_dimension != 0 || !r.pointer) return nullptr;
    // The search for the NUL stops at the array's size, so an unterminated array gives null
    // instead of a read past its end.
    return std::memchr(r.pointer, 0, r.count) ? static_cast<const char*>(r.pointer) : nullptr;
}

bool scalar_double(const value_record& r) { return r.kind == 2 && r.count == 0; }
// A char scalar keeps its value in int_value just as an int does, so the integer conversions and
// %c accept either kind.
bool scalar_integer(const value_record& r) { return (r.kind == 1 || r.kind == 3) && r.count == 0; }

// Prints the line of commands 90 and 91: every argument, one blank between them.
void print_plain_arguments()
{
    // The int 5 followed by the string "ab" prints as "  5 ab": integers are padded to three
    // characters, and a char scalar prints as its number. An array that is not a terminated string
    // shows as "?".
    for (int i = 0; i < dispatcher.arg_count; ++i) {
        const value_record& r = *dispatcher.arg_list[i];
        if (i) print_text(" ");
        if (r.count == 0 && r.kind == 2) {
            print_real(r.real_value);
        } else if (r.count == 0) {
            print_formatted("%3d", r.int_value);
        } else {
            const char* s = argument_string(r);
            print_text(s ? s : "?");
        }
    }
    print_newline();
}

// One conversion of a value, of whatever length it comes out.
template <typename T>
void append_converted(std::string& text, const std::string& spec, T value)
{
    // The first snprintf only measures. For "%5.2f" and 1.5 it gives 5, so six bytes are allocated
    // for the NUL and the last one is dropped again before appending. An empty result or a
    // conversion error appends nothing. The conversion letter in spec must match T, since snprintf
    // cannot check it.
    const int n = std::snprintf(nullptr, 0, spec.c_str(), value);
    if (n <= 0) return;
    std::string converted(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(converted.data(), converted.size(), spec.c_str(), value);
    converted.resize(static_cast<size_t>(n));
    text += converted;
}

// The string argument i (by reference) receives the text when it fits with its NUL.
int store_into_string(int i, const std::string& text)
{
    if (i >= dispatcher.arg_count) return msg_no_format;
    value_record& r = *dispatcher.arg_list[i];
    if (r.kind != 3 || r.count == 0 || !r.pointer) return msg_no_format;
    // The NUL counts against the size: "hello" needs an array of at least 6. A text that does not
    // fit leaves the variable unchanged rather than cutting it.
    if (text.size() + 1 > r.count) return msg_text_too_long;
    std::memcpy(r.pointer, text.c_str(), text.size() + 1);
    return 0;
}

}  // namespace

bool argument_text(int i, std::string& text, int* msg_class)
{
    if (i < 0 || i >= dispatcher.arg_count) return false;
    const value_record& r = *dispatcher.arg_list[i];
    int c = 0;
    if (const char* s = argument_string(r)) {
        text = s;
    } else if (r.kind == 1 && r.count == 0) {
        // This value stands for the text already in the message buffer, which counts as class 2.
        // The last byte is set to NUL first so that the copy ends inside the buffer.
        if (r.int_value == result_message_in_buffer) {
            message_buffer[sizeof message_buffer - 1] = '\0';
            text = message_buffer;
            c = 2;
        } else {
            // A silent abort borrows the text of msg_cancel; other integers are looked up as
            // message numbers, and a number without a text gives an empty string, which still
            // counts as success.
            const char* s =
                msg_text(r.int_value == result_silent_abort ? msg_cancel : r.int_value, &c);
            text = s ? s : "";
        }
    } else {
        return false;
    }
    // The class is written only on success, so a caller that goes on after a false return keeps
    // its own initial value.
    if (msg_class) *msg_class = c;
    return true;
}

int format_arguments(int format_index, const std::string& format, std::string& text, bool print)
{
    int next = format_index + 1;
    text.clear();
    // Printing: the text so far goes out before a number, so that its ring field starts there.
    auto flush = [&] {
        if (print && !text.empty()) {
            print_text(text.c_str());
            text.clear();
        }
    };
    // In a printing run, "x=%5.2f m" with 1.5 sends out "x=", records 1.5, then collects " 1.50"
    // and " m" in text for the last flush. Without print nothing is sent and text holds the whole
    // result at the end.
    for (size_t p = 0; p < format.size();) {
        if (format[p] != '%') {
            text += format[p++];
            continue;
        }
        if (p + 1 < format.size() && format[p + 1] == '%') {
            text += '%';
            p += 2;
            continue;
        }
        // "%", one flag or one l/L, up to five width and precision characters (four after a
        // flag) with at most one ".", then the letter.
        size_t q = p + 1;
        std::string spec = "%";
        bool flag = false, precision = false;
        if (q < format.size() && std::strchr("-+ #", format[q])) {
            spec += format[q++];
            flag = true;
        } else if (q < format.size() && (format[q] == 'l' || format[q] == 'L')) {
            // The length letter is skipped and not copied into spec. Integers are passed to
            // snprintf as int, so "%ld" has to become "%d" to match the argument.
            ++q;
        }
        // For "%-8.3f" the flag is already taken, and this loop copies "8.3" and stops at "f" with
        // precision set. A second "." also ends the loop and is then taken as the conversion
        // letter.
        for (int n = 0; q < format.size() && n < (flag ? 4 : 5); ++n, ++q) {
            const char ch = format[q];
            if (ch == '.' && !precision) precision = true;
            else if (!std::isdigit(static_cast<unsigned char>(ch))) break;
            spec += ch;
        }
        // The conversion is kept as written, l included, for the cases below where the argument's
        // kind does not match; it then appears in the text in place of a value.
        const std::string conversion = format.substr(p, q + 1 - p);
        if (next >= dispatcher.arg_count || q >= format.size()) {
            // Nothing left to convert: the conversion stands as it is written.
            text += format.substr(p, std::min(q + 1, format.size()) - p);
            p = q + 1;
            continue;
        }
        const char letter = format[q];
        p = q + 1;
        // The argument is used up even when its kind does not fit the letter, so later conversions
        // keep their own arguments.
        const value_record& r = *dispatcher.arg_list[next++];
        switch (letter) {
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G': {
            if (!scalar_double(r)) {
                text += conversion;
                break;
            }
            if (print) {
                flush();
                const int style = letter == 'e' || letter == 'E' ? 1 : letter == 'f' ? 2 : 0;
                // Without a "." in the conversion the output layer prints the number itself, in
                // the style chosen from the letter, and nothing is added to text.
                if (!precision) {
                    print_real_styled(r.real_value, 0, style, 1);
                    break;
                }
                // With a precision the number goes out as ordinary text, so its value is recorded
                // here separately. This has to follow the flush, or the recorded position would
                // lie before the preceding text.
                outbuf_record(r.real_value);
            }
            append_converted(text, spec + letter, r.real_value);
            break;
        }
        case 'd':
        case 'i':
        case 'o':
        case 'x':
        case 'X':
        case 'c': {
            if (!scalar_integer(r)) {
                text += conversion;
                break;
            }
            char used = letter;
            // a character that cannot be shown is written as its code in hexadecimal
            if (letter == 'c' && !std::isprint(r.int_value & 0xFF)) used = 'x';
            append_converted(text, spec + used, used == 'c' ? r.int_value & 0xFF : r.int_value);
            break;
        }
        case 's': {
            std::string s;
            // next has already moved on, so next - 1 is this conversion's argument. An int given
            // to %s comes out as the text of that message number.
            if (argument_text(next - 1, s, nullptr)) {
                append_converted(text, spec + 's', s.c_str());
            } else {
                text += conversion;
            }
            break;
        }
        default: {
            // reported by the caller from the message buffer
            return fail(msg_unknown_conversion, std::string(1, letter));
        }
        }
    }
    flush();
    return 0;
}

namespace {

// The symbol of this name, or -1.
int symbol_named(const char* name)
{
    // The comparison is exact, including case; symbols without a name are skipped and the first
    // match wins.
    for (int n = 0; n < symbol_count(); ++n)
        if (const char* s = symbol_name(n); s && std::strcmp(s, name) == 0) return n;
    return -1;
}

// Command 106: asks for the value of the variable passed by reference with the formatted
// prompt; the answer goes into the variable.
int input_request()
{
    if (dispatcher.arg_count < 1) return msg_input_variable;
    value_record& v = *dispatcher.arg_list[0];
    const bool string = v.kind == 3 && v.count > 0;
    // A scalar of any kind will do, but among arrays only a one-dimensional char array, with room
    // for at least one character and the NUL.
    const bool unusable =
        v.second_dimension || (v.count > 0 && !string) || (string && (v.count < 2 || !v.pointer));
    if (unusable) return msg_input_variable;
    std::string format, prompt;
    if (argument_text(1, format, nullptr)) {
        if (const int r = format_arguments(1, format, prompt, false)) return r;
    } else {
        // A missing format does not stop the request: the result is set and the prompt stays
        // empty.
        set_result_int(msg_no_format);
    }
    // The prompt is cut to 80 characters plus its NUL. For a string variable the longest answer is
    // also set, one less than its size: an array of 20 allows 19 characters.
    if (dispatch_service.global_address) {
        if (char* p =
                static_cast<char*>(dispatch_service.global_address(INPUT_PROMPT_VARIABLE, 0, 0)))
            std::snprintf(p, INPUT_PROMPT_SIZE, "%s", prompt.c_str());
        if (string)
            if (int* length =
                    static_cast<int*>(dispatch_service.global_address(INPUT_LENGTH_VARIABLE, 0, 0)))
                *length = v.count - 1;
    }
    std::string answer_default;
    // The last argument is the default only when it is a char array itself. The kind test is
    // needed because argument_text would also turn an int into a message text.
    const bool with_default = dispatcher.arg_count > 2 &&
                              argument_text(dispatcher.arg_count - 1, answer_default, nullptr) &&
                              dispatcher.arg_list[dispatcher.arg_count - 1]->kind == 3;
    // The empty string is sent when there is no default, so that text from before does not remain
    // as the suggested answer.
    call_if(print_input_service.command_box_text, with_default ? answer_default.c_str() : "");
    const char* name = string        ? "input_text"
                       : v.kind == 1 ? "input_int"
                       : v.kind == 2 ? "input_double"
                                     : "input_char";
    const int symbol = symbol_named(name);
    if (symbol < 0) return not_available("Input");
    value_record answer;
    char text[512] = {};
    // When the prompt returns an error the variable keeps its old value, because the answer first
    // goes into locals.
    if (const int rc = prompt_argument(symbol, answer, text); rc != 0) return rc;
    if (string) {
        std::snprintf(static_cast<char*>(v.pointer), v.count, "%s", text);
    } else if (v.kind == 2) {
        // An integer answer is accepted for a double variable and widened.
        v.real_value = answer.kind == 2 ? answer.real_value : answer.int_value;
    } else {
        v.int_value = value_integer(answer);
    }
    return 0;
}

}  // namespace

int print_text_command()
{
    const int command = dispatcher.current_command;
    // The setting is saved before any branch changes it; the quiet commands print with whatever it
    // already is.
    const int saved = output_prefs.output_text;
    switch (command) {
    case cmd::print:
    case cmd::print_quiet:
        if (command == cmd::print) output_prefs.output_text = 1;
        print_plain_arguments();
        output_prefs.output_text = saved;
        return 0;
    case cmd::gr_device_text:
    case cmd::gr_text:
    case cmd::printf:
    case cmd::printf_quiet:
    case cmd::message:
    case cmd::stop:
    case cmd::ask: {
        // These commands take no fixed arguments: the first is the format.
        const int at = 0;
        std::string format;
        int msg_class = 0;
        // gr_device_text refuses a text of class 2, such as the one in the message buffer. For the
        // message command an unusable format is not an error: a single blank is reported.
        if (!argument_text(at, format, &msg_class) ||
            (command == cmd::gr_device_text && msg_class == 2)) {
            if (command == cmd::message) {
                report_error_sink(0, " ");
                return 0;
            }
            return msg_no_format;
        }
        std::string text;
        const bool printing = command == cmd::printf || command == cmd::printf_quiet;
        if (command == cmd::printf) output_prefs.output_text = 1;
        const int r = format_arguments(at, format, text, printing);
        // output_text is put back before the error return below, so a bad conversion cannot leave
        // it switched on. The line is ended only after success.
        if (printing) {
            if (r == 0) print_newline();
            output_prefs.output_text = saved;
        }
        if (r) return r;
        if (command == cmd::gr_device_text) {
            if (!text.empty()) call_if(print_input_service.graphic_device_string, text.c_str());
        } else if (command == cmd::gr_text) {
            if (!text.empty()) call_if(message_output_service.graphic_text, text.c_str());
        } else if (command == cmd::message) {
            report_error_sink(msg_class, text.empty() ? " " : text.c_str());
        } else if (command == cmd::stop) {
            if (!text.empty()) report_error_sink(msg_class, text.c_str());
            // The abort is returned even for an empty text, in which case nothing is reported
            // first.
            return result_silent_abort;
        } else if (command == cmd::ask) {
            return question_box(msg_class == 2 ? 1 : msg_class, text.c_str());
        }
        return 0;
    }
    case cmd::sprintf: {
        // The string (by reference) receives the formatted text; the result tells whether it fit.
        const int at = 1;
        std::string format, text;
        if (!argument_text(at, format, nullptr)) {
            set_result_int(msg_no_format);
            return 0;
        }
        if (const int r = format_arguments(at, format, text, false)) return r;
        // The text is built completely before the target is written, so the target string may also
        // be one of the formatted arguments. A failed store shows only in the result, while an
        // unknown conversion returns above with the target untouched.
        set_result_int(store_into_string(0, text));
        return 0;
    }
    case cmd::fprintf: {
        // The formatted text into open file a0, written as it stands; the result is the
        // number of bytes written or -162.
        const int at = 1;
        std::string format, text;
        if (!argument_text(at, format, nullptr)) {
            set_result_int(msg_no_format);
            return 0;
        }
        if (const int r = format_arguments(at, format, text, false)) return r;
        const value_record& file = *dispatcher.arg_list[0];
        // The file number is read only after formatting has succeeded, so a bad conversion writes
        // nothing to the file.
        const int n = value_integer(file);
        set_result_int(qdl_file_write_text(n, text));
        return 0;
    }
    case INPUT_COMMAND: return input_request();
    default: return 0;
    }
}

void qdl_print_install() { command_table_install(slot::print_text_command, print_text_command); }
