// Numbered messages: formatting a message text with its arguments and sending it where it
// belongs (the message window, a box, the prompt line, the output, a graphic window, or the
// error report with its location).
//
// Message texts come from tables that users can compile themselves, so a text is never
// handed to printf as it stands: the safe formatter below walks the text and formats each
// conversion only with an argument of a fitting kind; a conversion without one, or one that
// cannot be formatted safely ("%n", "%p", "*" widths), is printed as it stands.
#pragma once

#include "runtime/message_table.h"  // message_text, msg_text, msg_keyword

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

struct value_record;

// Detail text (a file name, a symbol name, a value) that the next report_error inserts for
// the message's "%s"; cleared after every report.
extern const char* error_detail;

// Text formatted by the caller; report_error (-9998) shows it as it stands (class 2).
extern char message_buffer[256];

// Every report ends in report_error_sink; its default, message_show_default, shows a box
// before the main window exists (closing the splash first) and afterwards hands the text to
// message_output_service.message_window (standard error while that is empty).
// A plain pointer rather than a table entry: a run swaps it and restores it (a print keeps
// the reports of the printed window; tests and fuzz targets capture them).
extern void (*report_error_sink)(int msg_class, const char* text);
void message_show_default(int msg_class, const char* text);

// Where messages go in the window framework and the front end, which fill the table.
struct message_output_services {
    // The message window (kind, text) once the main window exists. Null: standard error.
    void (*message_window)(int msg_class, const char* text) = nullptr;
    // Closes the splash window before a box is shown. Null: nothing.
    void (*splash_close)() = nullptr;
    // The OK/Cancel question box: 0 OK, -9999 cancel. Null: the platform's box.
    int (*question_box)(int msg_class, const char* text) = nullptr;
    // Draws text at the current point of the current graphic window. Null: nothing.
    void (*graphic_text)(const char* text) = nullptr;
    // The command of call-stack entry i, innermost first; negative past the outermost.
    // Null: no call trace.
    int (*call_stack_entry)(int i) = nullptr;
};
extern message_output_services message_output_service;
// Adds "message_output_service.entry" to out for each empty entry.
void message_output_services_empty(std::vector<std::string>& out);

// The prompt line and the output echo of the window framework. Empty: a status text stays in
// the error text buffer only, and nothing is echoed.
struct message_line_services {
    void (*prompt_text_set)(const char* text) = nullptr;  // prompt of the current input level
    void (*echo_lines)(const char* text,
                       int is_input) = nullptr;  // echo into the output, ">> " or "<< "
};
extern message_line_services message_line_service;
// Adds "message_line_service.entry" to out for each empty entry.
void message_line_services_empty(std::vector<std::string>& out);

extern const char* program_title;  // caption of boxes before the main window exists
extern int question_active;        // 1 while a question box is up
extern int debug_mode;             // the Debug preference

// What report_pending_error says about where an error happened.
struct error_location_state {
    int pending_code = -9999;  // code to report; -9999 nothing
    int compiling_source = 0;  // a source file is being compiled
    int source_line = 0;
    const char* source_name = nullptr;
    const char* failing_string = nullptr;  // name of a cached command string in error
    int preparing_command = -1;            // command (or 0x2000 + function) whose arguments are
    int preparing_argument = -1;           // being prepared, and the argument index
    int current_command = -1;              // the running command, -1 none
};
extern error_location_state error_location;

// One argument of a message: an integer, a double or a text.
struct message_arg {
    enum kind_t { integer, real, text } kind;
    long long i = 0;
    double d = 0.0;
    const char* s = nullptr;
    message_arg(int v) : kind(integer), i(v) {}
    message_arg(unsigned v) : kind(integer), i(v) {}
    message_arg(long v) : kind(integer), i(v) {}
    message_arg(long long v) : kind(integer), i(v) {}
    message_arg(unsigned long v) : kind(integer), i(static_cast<long long>(v)) {}
    message_arg(char v) : kind(integer), i(static_cast<unsigned char>(v)) {}
    message_arg(double v) : kind(real), d(v) {}
    message_arg(const char* v) : kind(text), s(v ? v : "") {}
    message_arg(const std::string& v) : kind(text), s(v.c_str()) {}
};

// Formats `format` with the arguments into out (always terminated, cut at size - 1).
// Returns the length written.
size_t format_message_text(char* out, size_t size, const char* format,
                           std::span<const message_arg> args);

// Reports a message by number. -9999 (cancelled) shows nothing and keeps error_detail;
// -9998 shows message_buffer. The detail reaches the text only through its "%s".
void report_error(int code);
// Reports error_location.pending_code with a location line and the call trace.
void report_pending_error();
void print_call_trace(int depth);
// Shows the value of an immediate expression (message -74).
void value_printer(const value_record& value);
// Shows a text of the program itself (the format is ours, never a table text).
void show_info(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The message-number forms take their arguments through message_arg.
void show_error_args(int number, std::span<const message_arg> args);
// The OK/Cancel question of number (0: the abort question -88, asked after the abort key,
// which a run without anyone to answer takes as Cancel, so that the run stops). 0 OK, -9999
// cancel.
int ask_question_args(int number, std::span<const message_arg> args);
// The question after a stop of the abort poll, whose OK goes on with the run and whose Cancel
// ends it: true when the run ends. Once the program has been told to end by a signal nothing
// is asked and the run ends, as every run does at its next poll.
bool ask_stop_question(int number);
// A question whose OK replaces or removes a file: Enter and a run without anyone to answer
// give Cancel. 0 OK, -9999 cancel.
int ask_file_question_args(int number, std::span<const message_arg> args);
// The OK/Cancel box with this text and class: 0 OK, -9999 cancel.
int question_box(int msg_class, const char* text);
void status_message_args(int number, std::span<const message_arg> args);
void print_message_args(int number, std::span<const message_arg> args);
void gr_print_message_args(int number, std::span<const message_arg> args);
void format_message_args(int number, std::span<const message_arg> args);
void gr_print_formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

template <class... A>
void show_error(int number, const A&... a)
{
    const std::array<message_arg, sizeof...(A)> args{message_arg(a)...};
    show_error_args(number, args);
}
template <class... A>
int ask_question(int number, const A&... a)
{
    const std::array<message_arg, sizeof...(A)> args{message_arg(a)...};
    return ask_question_args(number, args);
}
template <class... A>
int ask_file_question(int number, const A&... a)
{
    const std::array<message_arg, sizeof...(A)> args{message_arg(a)...};
    return ask_file_question_args(number, args);
}
template <class... A>
void status_message(int number, const A&... a)
{
    const std::array<message_arg, sizeof...(A)> args{message_arg(a)...};
    status_message_args(number, args);
}
template <class... A>
void print_message(int number, const A&... a)
{
    const std::array<message_arg, sizeof...(A)> args{message_arg(a)...};
    print_message_args(number, args);
}
template <class... A>
void gr_print_message(int number, const A&... a)
{
    const std::array<message_arg, sizeof...(A)> args{message_arg(a)...};
    gr_print_message_args(number, args);
}
// A message formatted as a text of its own, leaving message_buffer (which may hold the text
// of an error still to be reported) as it is: for a text measured before it is drawn.
std::string message_string_args(int number, std::span<const message_arg> args);
template <class... A>
std::string message_string(int number, const A&... a)
{
    const std::array<message_arg, sizeof...(A)> args{message_arg(a)...};
    return message_string_args(number, args);
}
// Formats a message into message_buffer; the caller then returns -9998.
template <class... A>
void format_message(int number, const A&... a)
{
    const std::array<message_arg, sizeof...(A)> args{message_arg(a)...};
    format_message_args(number, args);
}
