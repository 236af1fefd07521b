#include "runtime/messages.h"

#include "runtime/message_table.h"

#include <cstdio>
#include <cstring>
#include <string>

const char* error_detail = nullptr;
char message_buffer[256] = {};

static void report_to_stderr(int /*msg_class*/, const char* text)
{
    std::fprintf(stderr, "%s\n", text);
}

void (*report_error_sink)(int msg_class, const char* text) = report_to_stderr;

// Puts the detail in place of each "%s" of a message text. "%%" gives '%'; any other
// conversion is kept literally, so a text can never read arguments that are not there.
static std::string insert_detail(const char* format, const std::string& detail)
{
    std::string out;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        if (p[1] == '%') {
            out += '%';
            ++p;
            continue;
        }
        const char* q = p + 1;
        while (*q && std::strchr("-+ #0123456789.", *q)) ++q;
        if (*q == 's') {
            out += detail;
            p = q;
        } else {
            out += '%';
        }
    }
    return out;
}

void report_error(int code)
{
    if (code == -9999) return;
    std::string text;
    int msg_class = 2;
    if (code == -9998) {
        message_buffer[sizeof message_buffer - 1] = '\0';
        text = message_buffer;
    } else {
        const char* format = msg_text(code, &msg_class);
        std::string detail;
        if (error_detail) {
            size_t n = std::strlen(error_detail);
            detail = n <= 32 ? std::string(error_detail) : std::string(error_detail, 17) + "...";
        }
        text = insert_detail(format, detail);
    }
    report_error_sink(msg_class, text.c_str());
    error_detail = nullptr;
}
