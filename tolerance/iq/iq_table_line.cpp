#include "tolerance/iq/iq_table_line.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <span>
#include <string>

#include "runtime/messages.h"
#include "runtime/text_output.h"

namespace {

// Room for n more characters and the terminator: what is gathered goes out first when they
// do not fit (a line printed in two calls reads the same).
bool room(table_line& l, size_t n)
{
    if (static_cast<size_t>(l.length) + n + 1 > sizeof l.text) line_flush(l);
    return n + 1 <= sizeof l.text;
}

// s[0 .. n) with s[n] its end; a piece longer than the line's room is printed at once, whole,
// so that no escape in it is cut.
void append(table_line& l, const char* s, size_t n)
{
    if (!room(l, n)) {
        print_text(s);
        return;
    }
    std::memcpy(l.text + l.length, s, n);
    l.length += static_cast<int>(n);
}

}  // namespace

void line_blanks(table_line& l, int n)
{
    while (n > 0) {
        const int part = std::min(n, static_cast<int>(sizeof l.text) - 1);
        room(l, static_cast<size_t>(part));
        std::memset(l.text + l.length, ' ', static_cast<size_t>(part));
        l.length += part;
        n -= part;
    }
}

void line_text(table_line& l, const char* s) { append(l, s, std::strlen(s)); }

void line_int(table_line& l, int n)
{
    char digits[16];
    const auto r = std::to_chars(digits, digits + sizeof digits - 1, n);
    *r.ptr = '\0';
    const int length = static_cast<int>(r.ptr - digits);
    line_blanks(l, 3 - length);
    append(l, digits, static_cast<size_t>(length));
}

void line_message(table_line& l, int number)
{
    int message_class = 2;
    const char* format = msg_text(number, &message_class);
    // The ring text may be overwritten by later fetches: format from a copy.
    const std::string copy = format ? format : "";
    char out[1024];
    format_message_text(out, sizeof out, copy.c_str(), std::span<const message_arg>{});
    append(l, out, std::strlen(out));
}

void line_flush(table_line& l)
{
    if (l.length == 0) return;
    l.text[l.length] = '\0';
    print_text(l.text);
    l.length = 0;
}

void line_value(table_line& l, double value, const char* text)
{
    line_flush(l);
    outbuf_record(value);
    print_text(text);
}

void line_value_fixed(table_line& l, double value, int width, int decimals, bool blank_sign)
{
    line_flush(l);
    outbuf_record(value);
    print_fixed(value, width, decimals, blank_sign);
}
