/*
 * Collects the pieces of a table line in a text buffer and prints them in one call. Values bypass
 * the buffer, so it is flushed before each of them to keep the order on the page.
 */
#include "tolerance/iq_table_line.h"

#include <charconv>
#include <cmath>
#include <span>

#include "runtime/messages.h"
#include "runtime/text_output.h"

void line_blanks(table_line& l, int n)
{
    if (n > 0) l.text.append(static_cast<size_t>(n), ' ');
}

void line_text(table_line& l, const char* s) { l.text += s; }

void line_int(table_line& l, int n)
{
    char digits[16];
    const auto r = std::to_chars(digits, digits + sizeof digits, n);
    const int length = static_cast<int>(r.ptr - digits);
    // Right-aligns in three columns; 7 gets two blanks, while 1234 gets none and prints in full.
    line_blanks(l, 3 - length);
    l.text.append(digits, static_cast<size_t>(length));
}

void line_message(table_line& l, int number)
{
    int message_class = 2;
    const char* format = msg_text(number, &message_class);
    // The ring text may be overwritten by later fetches: format from a copy.
    const std::string copy = format ? format : "";
    char out[1024];
    format_message_text(out, sizeof out, copy.c_str(), std::span<const message_arg>{});
    l.text += out;
}

void line_flush(table_line& l)
{
    // An empty buffer prints nothing, so flushing twice is harmless.
    if (l.text.empty()) return;
    print_text(l.text.c_str());
    l.text.clear();
}

void line_value(table_line& l, double value, const char* text)
{
    // Pending text must go out before the value is recorded and printed.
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
