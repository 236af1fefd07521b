// Reporting of numbered messages: the error detail, the formatted-message buffer and
// report_error, which turns a negative message number into the user's report.
#pragma once

// Detail text (a file name, a symbol name, a value) that the next report_error inserts for
// the message's "%s"; cleared after every report.
extern const char* error_detail;

// Text formatted by the caller; report_error (-9998) shows it as it stands (class 2).
extern char message_buffer[256];

// Where finished reports go: (message class, text). Defaults to standard error.
extern void (*report_error_sink)(int msg_class, const char* text);

// Reports a message by number. -9999 (cancelled) shows nothing and keeps error_detail;
// -9998 shows message_buffer. The detail reaches the text only through its "%s".
void report_error(int code);
