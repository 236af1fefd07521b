/*
 * Builds messages from numbered table texts and typed arguments and sends them to boxes, windows,
 * the status line or text output. Reports, questions and status messages are assembled in the one
 * buffer error_text, so each overwrites the one before. For a pending error, report_pending_error
 * writes the location at the start of that buffer and sets prefix_length; report_error then
 * appends the message and passes the whole to report_error_sink. Delivery goes through service
 * tables whose entries may be empty, which leads to a fallback or to no output.
 */
#include "runtime/messages.h"

#include "platform/message_box.h"
#include "runtime/arguments.h"
#include "runtime/command_help.h"
#include "runtime/definitions.h"
#include "runtime/flags.h"
#include "runtime/message_table.h"
#include "runtime/service_tables.h"
#include "runtime/name_index.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/shell.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

}  // namespace

// Borrowed text for the %s of the next report. report_error clears it after reporting, so it must
// be set anew for each report and stay alive until then.
const char* error_detail = nullptr;
// Holds a ready-made message that is reported with the code result_message_in_buffer;
// format_message_args fills it from the table.
char message_buffer[256] = {};
// Called without a null check, so a replacement must be a real function.
void (*report_error_sink)(int msg_class, const char* text) = message_show_default;
message_line_services message_line_service;
void message_line_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, message_line_service, VK_ENTRY(prompt_text_set), VK_ENTRY(echo_lines));
}
message_output_services message_output_service;
void message_output_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, message_output_service, VK_ENTRY(message_window), VK_ENTRY(splash_close),
                  VK_ENTRY(question_box), VK_ENTRY(graphic_text), VK_ENTRY(call_stack_entry));
}
const char* program_title = "VESK";
int question_active = 0;
int debug_mode = 0;
error_location_state error_location;

namespace {

// The assembled report; its start may hold a location prefix of prefix_length characters.
char error_text[512];
// Nonzero only while report_pending_error is inside report_error; a direct report_error call
// therefore starts at the beginning of the buffer.
size_t prefix_length = 0;
char print_scratch[1024];

// Appends to a bounded buffer, keeping it terminated.
struct bounded_writer {
    // The writer can start with a nonzero length to append after text already in the buffer. The
    // length must stay at or below size - 1.
    char* out;
    size_t size;
    size_t length = 0;
    void put(const char* s, size_t n)
    {
        // With size 0 the subtraction below would wrap round to a huge room.
        if (size == 0) return;
        size_t room = size - 1 - length;
        n = std::min(n, room);
        std::memcpy(out + length, s, n);
        length += n;
        out[length] = '\0';
    }
    void put(const char* s) { put(s, std::strlen(s)); }
};

int box_icon(int msg_class)
{
    return msg_class == 2   ? PLAT_MB_ICONERROR
           : msg_class == 1 ? PLAT_MB_ICONWARNING
                            : PLAT_MB_ICONINFORMATION;
}

// Formats a message of the table (number) into out; returns the message's class.
int format_numbered(char* out, size_t size, int number, std::span<const message_arg> args)
{
    int msg_class = 2;
    const char* format = msg_text(number, &msg_class);
    // The ring text may be overwritten by later fetches: format from a copy.
    std::string copy = format ? format : "";
    format_message_text(out, size, copy.c_str(), args);
    return msg_class;
}

}  // namespace

// Before runtime_ready a modal box is the way out, as the message window is not used yet.
// Afterwards the window service gets the text, or stderr when there is none.
void message_show_default(int msg_class, const char* text)
{
    if (!runtime_ready) {
        call_if(message_output_service.splash_close);
        plat_message_box(program_title, text, PLAT_MB_OK | PLAT_MB_TASKMODAL | box_icon(msg_class));
    } else if (message_output_service.message_window) {
        message_output_service.message_window(msg_class, text);
    } else {
        std::fprintf(stderr, "%s\n", text);
    }
}

// Walks the format itself and hands snprintf one conversion at a time, after comparing its letter
// with the kind of the argument. A table text that does not match its arguments thus cannot make
// snprintf read a wrong type.
size_t format_message_text(char* out, size_t size, const char* format,
                           std::span<const message_arg> args)
{
    bounded_writer w{out, size};
    if (size) out[0] = '\0';
    if (!format) return 0;
    size_t next = 0;
    for (const char* p = format; *p;) {
        if (*p != '%') {
            const char* q = std::strchr(p, '%');
            size_t n = q ? static_cast<size_t>(q - p) : std::strlen(p);
            w.put(p, n);
            p += n;
            continue;
        }
        if (p[1] == '%') {
            w.put("%", 1);
            p += 2;
            continue;
        }
        // Parse one conversion: flags, width, precision, length modifiers, conversion.
        const char* q = p + 1;
        // The conversion is rebuilt in spec rather than passed on, so only parts checked here
        // reach snprintf.
        std::string spec = "%";
        while (*q && std::strchr("-+ #0", *q)) spec += *q++;
        int digits = 0;
        while (*q >= '0' && *q <= '9') {
            // Keeps three digits and skips the rest: %12345d is treated as %123d. A width thus
            // stays below 1000 and fits in piece.
            if (digits++ < 3) spec += *q;
            ++q;
        }
        if (*q == '.') {
            spec += *q++;
            digits = 0;
            while (*q >= '0' && *q <= '9') {
                if (digits++ < 3) spec += *q;
                ++q;
            }
        }
        while (*q && std::strchr("hlLqjzt", *q)) ++q;
        // Length modifiers were skipped above, because the size follows from the stored argument
        // and not from the text.
        const char conversion = *q;
        // strchr also finds the terminating NUL, so the test for a nonzero letter is needed when
        // the text ends inside a conversion, as in "%5".
        const bool is_int = conversion && std::strchr("diouxXc", conversion);
        const bool is_real = conversion && std::strchr("feEgGaA", conversion);
        const bool is_text = conversion == 's';
        const message_arg* arg = next < args.size() ? &args[next] : nullptr;
        // A real conversion also takes an integer argument, which is converted below; an integer
        // conversion does not take a real one.
        bool fits = arg && ((is_int && arg->kind == message_arg::integer) ||
                            (is_real && arg->kind != message_arg::text) ||
                            (is_text && arg->kind == message_arg::text));
        if (!(is_int || is_real || is_text)) {
            // Not a conversion we format (or "*", "%n", "%p"): shown as it stands.
            w.put("%", 1);
            // Steps over the percent sign alone and uses no argument; the rest follows as plain
            // text, so "%*d" comes out unchanged.
            ++p;
            continue;
        }
        // A mismatched argument is used up too, which keeps later ones in step: "%d of %s" with
        // the texts a and b gives "%d of b".
        if (arg) ++next;
        if (!fits) {
            w.put(p, static_cast<size_t>(q + 1 - p));
            p = q + 1;
            continue;
        }
        char piece[1024];
        if (is_text) {
            spec += 's';
            std::snprintf(piece, sizeof piece, spec.c_str(), arg->s);
        } else if (is_real) {
            spec += conversion;
            double v = arg->kind == message_arg::real ? arg->d : static_cast<double>(arg->i);
            std::snprintf(piece, sizeof piece, spec.c_str(), v);
        } else if (conversion == 'c') {
            spec += 'c';
            // Keeps the low byte: 321 prints as character 65, "A".
            std::snprintf(piece, sizeof piece, spec.c_str(), static_cast<int>(arg->i & 0xFF));
        } else {
            spec += "ll";
            spec += conversion;
            std::snprintf(piece, sizeof piece, spec.c_str(), arg->i);
        }
        w.put(piece);
        p = q + 1;
    }
    // Unlike snprintf, this is the length actually written, after any cut.
    return w.length;
}

void report_error(int code)
{
    // Nothing is shown in this case, and error_detail stays set.
    if (code == result_silent_abort) return;
    // Starts behind the location prefix, and the NUL written next cuts off what an earlier message
    // left there.
    bounded_writer w{error_text, sizeof error_text, std::min(prefix_length, sizeof error_text - 1)};
    error_text[w.length] = '\0';
    int msg_class = 2;
    std::string format;
    if (code == result_message_in_buffer) {
        message_buffer[sizeof message_buffer - 1] = '\0';
        // Copied because the argument label below may fetch further texts and overwrite the ring.
        format = message_buffer;
    } else {
        const char* text = msg_text(code, &msg_class);
        format = text ? text : "";
    }
    // The label is for class 2 only, which includes messages from the buffer, as msg_class keeps
    // its starting value for them.
    if (msg_class == 2 && error_location.preparing_command >= 0 &&
        error_location.preparing_argument >= 0) {
        // The argument by its number and what it means, as help lists it; the symbol's name
        // is the program's own and tells the user nothing.
        const int number = error_location.preparing_argument + 1;
        const std::string meaning =
            help_argument_meaning(error_location.preparing_command, number - 1);
        char label[320];
        if (meaning.empty())
            format_numbered(label, sizeof label, msg_argument_shell,
                            std::array<message_arg, 1>{message_arg(number)});
        else
            format_numbered(label, sizeof label, msg_argument_meaning,
                            std::array<message_arg, 2>{message_arg(number), message_arg(meaning)});
        w.put(label);
        w.put(": ");
    }
    // A buffer message is finished text, so a percent sign in it must not be read as a conversion.
    if (code == result_message_in_buffer) {
        w.put(format.c_str());
    } else {
        std::string detail;
        if (error_detail) {
            size_t n = std::strlen(error_detail);
            // A detail of up to 32 characters is shown whole; one of 40 becomes its first 17 plus
            // three dots, 20 in all.
            detail = n <= 32 ? std::string(error_detail) : std::string(error_detail, 17) + "...";
        }
        char body[512];
        // The detail is passed even when empty, so that %s then vanishes instead of appearing
        // literally.
        format_message_text(body, sizeof body, format.c_str(),
                            std::array<message_arg, 1>{message_arg(detail)});
        w.put(body);
    }
    report_error_sink(msg_class, error_text);
    error_detail = nullptr;
}

// Picks the location from error_location: a source file or line while compiling, else the command
// whose arguments are being prepared, else the failing string or the current command. The message
// itself follows on the next line.
void report_pending_error()
{
    const int code = error_location.pending_code;
    if (code == result_silent_abort) return;
    bounded_writer w{error_text, sizeof error_text};
    error_text[0] = '\0';
    char piece[300];
    if (error_location.compiling_source) {
        if (error_location.source_line == 0) {
            format_numbered(piece, sizeof piece, msg_error_source_file, {});
        } else {
            const char* name = error_location.source_name ? error_location.source_name : "";
            format_numbered(piece, sizeof piece, msg_error_line,
                            std::array<message_arg, 2>{message_arg(error_location.source_line),
                                                       message_arg(name)});
        }
        w.put(piece);
    } else if (error_location.preparing_command < 0) {
        if (error_location.failing_string) {
            format_numbered(piece, sizeof piece, msg_error_2, {});
            w.put(piece);
            w.put("*");
            w.put(error_location.failing_string);
        } else if (error_location.current_command >= 0) {
            format_numbered(piece, sizeof piece, msg_error_2, {});
            w.put(piece);
            w.put(command_name(error_location.current_command));
        } else {
            format_numbered(piece, sizeof piece, msg_error_shell, {});
            w.put(piece);
        }
        w.put(": ");
    } else {
        format_numbered(piece, sizeof piece, msg_error_arguments, {});
        w.put(piece);
        w.put(command_name(error_location.preparing_command));
        w.put(": ");
    }
    w.put("\n");
    prefix_length = w.length;
    // Cleared before reporting, so a call made from within the report returns at once; code holds
    // the value still needed.
    error_location.pending_code = result_silent_abort;
    report_error(code);
    prefix_length = 0;
    // Counts stack entries up to the first negative one, at most 40. Without the service the count
    // is 0 and no trace is printed.
    int depth = 0;
    while (depth < 40 && call_or(message_output_service.call_stack_entry, -1, depth) >= 0) ++depth;
    print_call_trace(depth);
}

// Prints only in debug mode. The loop tests each entry again, so a depth larger than the stack
// ends early.
void print_call_trace(int depth)
{
    if (!debug_mode || depth <= 0 || !message_output_service.call_stack_entry) return;
    print_message(msg_called_from);
    print_newline();
    for (int i = 0; i < depth; ++i) {
        int command = message_output_service.call_stack_entry(i);
        if (command < 0) break;
        print_formatted("   %s\n", command_name(command));
    }
}

void value_printer(const value_record& value)
{
    char text[64];
    if (value.kind == value_kind::real)
        std::snprintf(text, sizeof text, "%s", format_real(value.real_value, 2, 0));
    else std::snprintf(text, sizeof text, "%d", value.int_value);
    // Points into this stack frame, which works because report_error clears the pointer before the
    // function returns.
    error_detail = text;
    report_error(msg_value);
}

// Takes a printf format with matching arguments, without the kind check of table messages, and
// reports with class 0.
void show_info(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(error_text, sizeof error_text, format, args);
    va_end(args);
    report_error_sink(0, error_text);
}

// Goes straight to the sink: no location prefix is added, and error_detail is neither used nor
// cleared.
void show_error_args(int number, std::span<const message_arg> args)
{
    int msg_class = format_numbered(error_text, sizeof error_text, number, args);
    report_error_sink(msg_class, error_text);
}

namespace {

// The OK/Cancel box; with cancel_default Enter and a run without anyone to answer give Cancel.
int ok_cancel_question(int msg_class, const char* question, bool cancel_default)
{
    std::string text = question;  // the box may report messages of its own
    question_active = 1;
    int answer;
    if (message_output_service.question_box) {
        // The answer is passed on unchanged, so the service must return result_silent_abort for
        // Cancel, which is what ask_stop_question compares with. It is not told about
        // cancel_default.
        answer = message_output_service.question_box(msg_class, text.c_str());
    } else {
        call_if(message_output_service.splash_close);
        const int style = PLAT_MB_OKCANCEL | PLAT_MB_TASKMODAL | PLAT_MB_ICONQUESTION |
                          (cancel_default ? PLAT_MB_DEFBUTTON2 : 0);
        // Anything but OK, such as a box that was closed or could not be shown, counts as Cancel.
        answer = plat_message_box(program_title, text.c_str(), style) == PLAT_IDOK
                     ? 0
                     : result_silent_abort;
    }
    question_active = 0;
    return answer;
}

// The lines of a lens file ask nothing: what a line would ask about is not done (Cancel),
// and no answer is taken from the input that follows (a script's next lines). The question
// after the abort key is the user's own and is asked.
bool question_refused_in_lens_file() { return flag_test(flag::reading_lens_file) != 0; }

}  // namespace

int ask_question_args(int number, std::span<const message_arg> args)
{
    // Must precede the lens file test, so that 0 is recognised as the abort question and still
    // asked there.
    if (number == 0) number = msg_abort_question;
    if (number != msg_abort_question && question_refused_in_lens_file()) return result_silent_abort;
    int msg_class = format_numbered(error_text, sizeof error_text, number, args);
    // the standard question after the abort key: with nobody to answer it the run stops
    return ok_cancel_question(msg_class, error_text, number == msg_abort_question);
}

// True means stop. Cancel gives that, and so does a question refused in a lens file;
// abort_stop_ends_program gives it without asking.
bool ask_stop_question(int number)
{
    if (abort_stop_ends_program) return true;
    return ask_question_args(number, {}) == result_silent_abort;
}

// Cancel is the default for each number here, and the abort question has no exemption in a lens
// file.
int ask_file_question_args(int number, std::span<const message_arg> args)
{
    if (question_refused_in_lens_file()) return result_silent_abort;
    int msg_class = format_numbered(error_text, sizeof error_text, number, args);
    return ok_cancel_question(msg_class, error_text, true);
}

// For a caller with its own question text and class; Enter means OK in the platform's box.
int question_box(int msg_class, const char* question)
{
    if (question_refused_in_lens_file()) return result_silent_abort;
    return ok_cancel_question(msg_class, question, false);
}

void status_message_args(int number, std::span<const message_arg> args)
{
    // From here on 0 and -1 are the same message: it is set as prompt text but not echoed.
    if (number == 0) number = -1;
    format_numbered(error_text, sizeof error_text, number, args);
    call_if(message_line_service.prompt_text_set, error_text);
    if (output_prefs.output_echo && number != -1)
        call_if(message_line_service.echo_lines, error_text, 0);
}

// Shares print_scratch with the two graphic functions below, so the text is cut at 1023 characters
// and lasts until the next of these calls.
void print_message_args(int number, std::span<const message_arg> args)
{
    format_numbered(print_scratch, sizeof print_scratch, number, args);
    print_text(print_scratch);
}

void gr_print_message_args(int number, std::span<const message_arg> args)
{
    format_numbered(print_scratch, sizeof print_scratch, number, args);
    call_if(message_output_service.graphic_text, print_scratch);
}

void gr_print_formatted(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(print_scratch, sizeof print_scratch, format, args);
    va_end(args);
    call_if(message_output_service.graphic_text, print_scratch);
}

// The result is the caller's own copy, cut at 511 characters.
std::string message_string_args(int number, std::span<const message_arg> args)
{
    char out[512];
    format_numbered(out, sizeof out, number, args);
    return out;
}

// Cuts at 255 characters and drops the class of the table message; a later report from the buffer
// uses class 2.
void format_message_args(int number, std::span<const message_arg> args)
{
    format_numbered(message_buffer, sizeof message_buffer, number, args);
}
