/*
 * Builds output lines in one shared buffer and passes finished lines to the registered sink and
 * the log file, while printed numbers also go into a ring of values per text window. append_text
 * expands blank counts and links and calls end_line at a newline or a full line. output_sync has
 * to run before the buffer is touched, because output_slot may have changed and the old target's
 * line must be ended first. Numbers are formatted in a shared buffer, recorded and then printed as
 * text. Text that print_text, print_line or print_text_plain gets for the edit window goes
 * straight to the sink.
 */
#include "runtime/text_output.h"

#include "runtime/command_texts.h"

#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/lists.h"
#include "runtime/message_table.h"
#include "runtime/name_index.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/result_codes.h"
#include "runtime/value_integer.h"
#include "runtime/service_tables.h"
#include "messages/run_limits.h"
#include "defs/shell.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

int output_slot = OUTPUT_TEXT_1;
// Compared directly with output_slot, so it holds a slot number; log lines and ring values are
// taken from this window alone.
int active_text_window = 1;
// Nonzero while the running command line still has to be echoed; print_text clears it as it prints
// the echo.
int echo_pending = 0;
// Counts texts, not lines: the echo of a command line alone adds three.
unsigned long output_texts_printed = 0;
char edit_window_file[260] = {};
output_preferences output_prefs;
FILE* output_log_file = nullptr;
char output_log_name[260] = {};

namespace {

const output_sink* sink = nullptr;

// The line being built and its attribute records.
char line[OUTPUT_LINE_MAX + 1];
// Stays within 0 to OUTPUT_LINE_MAX, so the terminating zero fits in the extra byte of the buffer.
int line_length = 0;
int line_width = 128;
// The slot the pending line belongs to, -1 when there is none; output_sync compares it with
// output_slot.
int last_target = -1;
// A record is six bytes: code and value with the high byte first, then the start and end columns.
// set_line_attribute may open a record just below LINE_ATTRIBUTE_MAX, and the extra
// LINE_ATTRIBUTE_SIZE gives it room.
unsigned char attributes[LINE_ATTRIBUTE_MAX + LINE_ATTRIBUTE_SIZE];
int attribute_bytes = 0;
bool attribute_open = false;

// Output-value ring per text window.
struct outbuf_window {
    double values[OUTBUF_ROWS][OUTBUF_COLUMNS] = {};
    // The ring row that outbuf_value calls row 1.
    int block_start = 0;
    // The ring row that takes the values of the line being built.
    int current_row = 0;
    // Counts the finished lines that held a value since the last outbuf_append.
    int rows_recorded = 0;
    // The last column filled on the current line; -1 means no value yet, and end_line then does
    // not advance the row.
    int column = -1;
    int saved_row = 0;
    int saved_block_start = 0;
};
// Index 0 belongs to text window 1 and index 1 to text window 2.
outbuf_window rings[2];

// The recording of finished lines (output_record_begin): per line its text length and
// attribute byte count (two bytes each), the text with its terminating zero and the
// attribute bytes.
std::string* recording = nullptr;
int recording_slot = -1;
// Becomes false when a line ends for another slot during a recording; output_record_end then
// refuses the result.
bool recording_whole = false;

// Low byte first, the reverse of put_be16: 300 is stored as 2C 01. get_u16 reads the same order
// back.
void put_u16(std::string& out, int v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

int get_u16(const unsigned char* p) { return p[0] | (p[1] << 8); }

char print_buffer[2048];
char number_buffer[128];

// A number other than 2 selects the first ring, so callers that must refuse bad window numbers
// check them beforehand.
outbuf_window& ring_of(int window) { return rings[window == 2 ? 1 : 0]; }

bool is_text_window(int slot) { return slot == OUTPUT_TEXT_1 || slot == OUTPUT_TEXT_2; }

// The spreadsheet and list targets get their lines even while text output is switched off,
// and never take links.
bool is_sheet_or_list(int slot)
{
    return slot == OUTPUT_CATALOG_LIST || slot == OUTPUT_SPREADSHEET ||
           slot == OUTPUT_CATALOG_SHEET;
}

bool output_shown() { return output_prefs.output_switch && !flag_test(flag::output_suppressed); }

bool target_is_current_text_window()
{
    return is_text_window(output_slot) && output_slot == active_text_window;
}

// High byte first: 300 is stored as 01 2C. Higher bits of the value are dropped.
void put_be16(unsigned char* p, int v)
{
    p[0] = static_cast<unsigned char>((v >> 8) & 0xFF);
    p[1] = static_cast<unsigned char>(v & 0xFF);
}

unsigned char column_byte(int column)
{
    // A column has one byte in the record, so columns past 255 are stored as 255.
    return static_cast<unsigned char>(std::clamp(column, 0, 255));
}

// Opens an attribute record at the current column; the caller has checked the limits.
void open_attribute(int code, int value)
{
    // Writes the first five bytes of the record; the sixth, the end column, follows in
    // close_attribute, and until then the record is incomplete.
    unsigned char* p = attributes + attribute_bytes;
    put_be16(p, code);
    put_be16(p + 2, value);
    p[4] = column_byte(line_length);
    attribute_bytes += 5;
    attribute_open = true;
}

void close_attribute()
{
    if (!attribute_open) return;
    attributes[attribute_bytes++] = column_byte(line_length);
    attribute_open = false;
}

// Ends the line for the given target: hands it to the window, copies it to the log and
// counts the ring row when a number was recorded on it.
void end_line(int slot)
{
    // The open record has to get its end column before the attribute bytes are recorded or handed
    // to the sink.
    close_attribute();
    line[line_length] = '\0';
    if (recording) {
        if (slot == recording_slot) {
            put_u16(*recording, line_length);
            put_u16(*recording, attribute_bytes);
            recording->append(line, static_cast<size_t>(line_length) + 1);  // with its end
            recording->append(reinterpret_cast<const char*>(attributes),
                              static_cast<size_t>(attribute_bytes));
        } else {
            recording_whole = false;
        }
    }
    // A text window's line needs both output_text and output_shown; a sheet or list line needs
    // neither.
    if (runtime_ready && slot >= 0 && slot <= 4 && sink && sink->add_line &&
        (is_sheet_or_list(slot) || (output_prefs.output_text && output_shown())))
        sink->add_line(slot, attribute_bytes, line, attributes);
    // The log depends on output_log and not on output_text, so lines can go to the log while the
    // window shows nothing.
    if (is_text_window(slot) && slot == active_text_window) {
        if (output_prefs.output_log && output_shown() && output_log_file) {
            std::fprintf(output_log_file, "%s\n", line);
            std::fflush(output_log_file);
        }
        outbuf_window& r = ring_of(slot);
        if (r.column >= 0) {
            ++r.rows_recorded;
            // The row wraps at the end of the ring, so new lines overwrite the oldest values.
            r.current_row = (r.current_row + 1) % OUTBUF_ROWS;
        }
        r.column = -1;
    }
    line_length = 0;
    line[0] = '\0';
    attribute_bytes = 0;
    attribute_open = false;
}

int usable_width()
{
    // A width below 1 means that the window sets no limit; the buffer size then does.
    return line_width < 1 ? OUTPUT_LINE_MAX : std::min(line_width, OUTPUT_LINE_MAX);
}

// Stores `count` copies of c. A plain character ends a full line first; a blank run ends
// the line first when it would reach the line width, and never makes the line longer.
void store_run(char c, int count, bool blank_run)
{
    const int width = usable_width();
    if (count <= 0) return;
    // With width 80 and 78 characters stored, a run of 2 blanks ends the line and starts the next
    // one with the blanks, while a plain character is still taken at 78 and 79.
    if (line_length > 0 && (blank_run ? line_length + count >= width : line_length >= width))
        end_line(output_slot);
    count = std::min(count, width - line_length);
    std::memset(line + line_length, c, static_cast<size_t>(count));
    line_length += count;
}

// Reads a decimal number at p (at most 9 digits are taken so that it cannot overflow).
int read_decimal(const char*& p)
{
    // Digits past the ninth are skipped but consumed: 1234567890 gives 123456789 and p stands
    // after the last 0.
    long n = 0;
    int digits = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        if (digits < 9) n = n * 10 + (*p - '0');
        ++digits;
        ++p;
    }
    return static_cast<int>(n);
}

// Handles an '@' at p (escapes on, link-capable target); returns the position after what it
// consumed, or null when the '@' is to be printed as itself.
const char* handle_link(const char* p)
{
    // With an attribute open the '@' is the closing mark. At the start of a line "@5Help@" stores
    // Help and a record with value 5, start column 0 and end column 4.
    if (attribute_open) {
        close_attribute();
        return p + 1;
    }
    // Past the limit no link is opened, and the '@' shows up in the text.
    if (attribute_bytes >= LINE_ATTRIBUTE_LINK_MAX) return nullptr;
    const char* q = p + 1;
    bool negative = false;
    if (*q == '-' && std::isdigit(static_cast<unsigned char>(q[1]))) {
        negative = true;
        ++q;
    }
    if (std::isdigit(static_cast<unsigned char>(*q))) {
        int n = read_decimal(q);
        // The sign is carried by the code, and the value holds the magnitude.
        if (negative) open_attribute(ATTR_LINK_NEGATIVE, n);
        else open_attribute(ATTR_LINK, n);
        return q;
    }
    if (*q == '(') {
        const char* close = std::strchr(q + 1, ')');
        if (!close) return nullptr;
        char name[64];
        // A name is cut to 63 characters for the lookup, but the whole of it up to ')' is
        // consumed.
        size_t n = std::min(static_cast<size_t>(close - (q + 1)), sizeof name - 1);
        std::memcpy(name, q + 1, n);
        name[n] = '\0';
        open_attribute(ATTR_LINK, symbol_find_word(name) & 0xFFFF);
        return close + 1;
    }
    return nullptr;
}

// A character that append_text stores as itself: printable, and no escape or link mark
// where those are read.
bool plain_character(char c, bool escapes, bool links)
{
    // The terminating zero is below 0x20 too, which is what stops the scan for a run at the end of
    // the text. Bytes from 0x80 up count as plain.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return !(escapes && (c == '\\' || (links && c == '@')));
}

void append_text(const char* text, bool escapes)
{
    // Runs before the null test, so even a null text settles a change of target.
    output_sync();
    if (!text) return;
    ++output_texts_printed;
    const bool links = !is_sheet_or_list(output_slot);
    for (const char* p = text; *p;) {
        const char c = *p;
        // A backslash and a number stand for that many blanks: "\5--\4" gives five blanks, two
        // dashes and four blanks. Without digits, or with the number 0, the backslash is printed
        // as itself.
        if (escapes && c == '\\') {
            const char* q = p + 1;
            bool negative = false;
            if (*q == '-') {
                negative = true;
                ++q;
            }
            if (std::isdigit(static_cast<unsigned char>(*q))) {
                int n = read_decimal(q);
                if (n != 0) {
                    // A negative count gives no blanks at all.
                    if (!negative) store_run(' ', std::min(n, usable_width()), true);
                    p = q;
                    continue;
                }
            }
        }
        if (escapes && links && c == '@') {
            if (const char* next = handle_link(p)) {
                p = next;
                continue;
            }
        }
        if (plain_character(c, escapes, links)) {
            // a run of plain characters is stored piece by piece as the line takes it
            const char* end = p + 1;
            while (plain_character(*end, escapes, links)) ++end;
            const int width = usable_width();
            while (p < end) {
                // A full line is ended when a further character arrives, not when it fills up, so
                // a newline right after the last column does not add an empty line.
                if (line_length > 0 && line_length >= width) end_line(output_slot);
                const int n =
                    static_cast<int>(std::min<std::ptrdiff_t>(end - p, width - line_length));
                std::memcpy(line + line_length, p, static_cast<size_t>(n));
                line_length += n;
                p += n;
            }
            continue;
        }
        // What arrives here is a control character, or a backslash or '@' that was not consumed.
        // Control characters other than newline and tab are dropped, so the carriage return of a
        // CRLF text leaves no trace.
        if (c == '\n') {
            end_line(output_slot);
        } else if (c == '\t') {
            store_run(' ', 4, true);
        } else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) {
            store_run(c, 1, false);
        }
        ++p;
    }
    // Ends a link left open by the text, and also the record that outbuf_record or
    // set_line_attribute opened just before, so that it covers exactly this text.
    close_attribute();
}

bool has_exponent(const char* s) { return std::strchr(s, 'e') || std::strchr(s, 'E'); }

// Pads the text on the left with blanks to `width` characters (in place in number_buffer).
void pad_left(int width)
{
    int n = static_cast<int>(std::strlen(number_buffer));
    // A text that already fills the width is left whole, never cut.
    if (n >= width || width >= static_cast<int>(sizeof number_buffer)) return;
    std::memmove(number_buffer + (width - n), number_buffer, static_cast<size_t>(n) + 1);
    std::memset(number_buffer, ' ', static_cast<size_t>(width - n));
}

// printf's "%<width>.<decimals>f" into number_buffer.
void fixed_field(double value, int width, int decimals)
{
    // format_fixed refuses a text that does not fit; snprintf then stores as much of it as the
    // buffer holds.
    if (format_fixed(number_buffer, sizeof number_buffer, value, width, decimals) < 0)
        std::snprintf(number_buffer, sizeof number_buffer, "%*.*f", width, decimals, value);
}

// Exponent form of a table field: the field shows exponents with at least two digits and is
// one character narrower than its width while the exponent has two digits.
void format_exponent_field(double value, int width, int decimals)
{
    std::snprintf(number_buffer, sizeof number_buffer, "%.*e", decimals, value);
    const char* e = std::strchr(number_buffer, 'e');
    // Skips the 'e' and the sign. For width 12 and 4 decimals, 12345.678 gives "1.2346e+04" padded
    // to 11 characters, and an exponent of three digits is padded to 12, so the mantissas start in
    // the same column.
    int exponent_digits = e ? static_cast<int>(std::strlen(e + 2)) : 0;
    pad_left(exponent_digits <= 2 ? width - 1 : width);
}

// Removes trailing zeros of the fraction, keeping one digit after the point.
// With blank_fill the zeros become blanks so that the width stays.
void trim_fraction_zeros(char* text, bool blank_fill)
{
    // "2.5000" becomes "2.5" and "2.000" becomes "2.0". An exponent is kept: "1.5000e+04" becomes
    // "1.5e+04". A text without a point is left alone.
    char* point = std::strchr(text, '.');
    if (!point) return;
    char* e = std::strpbrk(point, "eE");
    char* end = e ? e : text + std::strlen(text);
    char* last = end - 1;
    while (last > point + 1 && *last == '0') --last;
    if (last + 1 == end) return;
    if (blank_fill) {
        for (char* p = last + 1; p < end; ++p) *p = ' ';
    } else {
        // The move takes along the exponent, if there is one, and the terminating zero.
        std::memmove(last + 1, end, std::strlen(end) + 1);
    }
}

void print_va(const char* format, va_list args)
{
    // A longer result is cut to 2047 characters. It then goes through print_text, so backslash
    // counts and '@' links in it take effect.
    std::vsnprintf(print_buffer, sizeof print_buffer, format, args);
    print_text(print_buffer);
}

}  // namespace

// Clearing the pointer matters as much as closing, since end_line writes whenever it is set.
void output_log_close()
{
    if (output_log_file) std::fclose(output_log_file);
    output_log_file = nullptr;
}

// The pointer is kept and the structure is not copied, so it must outlive its use here. Null
// switches the sink off.
void output_set_sink(const output_sink* s) { sink = s; }

int output_line_width(int slot)
{
    if (!runtime_ready) return 128;
    // A slot without a window gets 0, which usable_width turns into the full buffer width.
    if (slot < 0 || slot > 4) return 0;
    if (sink && sink->line_width) return sink->line_width(slot);
    return 128;
}

void output_sync()
{
    if (output_slot != last_target) {
        // The pending line is ended for the old slot, so text of two targets never shares a line.
        if (last_target >= 0 && (line_length > 0 || attribute_bytes > 0)) end_line(last_target);
        last_target = output_slot;
    }
    // Asked again for each text, so a changed window width counts from the next text on.
    line_width = output_line_width(output_slot);
}

void print_text(const char* text)
{
    if (output_slot == OUTPUT_EDIT_WINDOW) {
        ++output_texts_printed;
        if (sink && sink->edit_write) sink->edit_write(text ? text : "", 0);
        return;
    }
    if (output_prefs.output_echo && echo_pending && target_is_current_text_window() &&
        output_shown()) {
        // The command line is printed without escapes, so a backslash or '@' in it appears as
        // typed.
        echo_pending = 0;
        const char* running =
            sink && sink->running_command_line ? sink->running_command_line() : nullptr;
        if (running && *running) {
            append_text("\n>> ", false);
            append_text(running, false);
            append_text("\n", false);
        }
    }
    append_text(text, true);
}

void print_line(const char* text)
{
    if (output_slot == OUTPUT_EDIT_WINDOW) {
        ++output_texts_printed;
        // The 1 marks a text that ends its line; print_text and print_text_plain pass 0.
        if (sink && sink->edit_write) sink->edit_write(text ? text : "", 1);
        return;
    }
    append_text(text, false);
    // Ends the line even when the text was null or empty, which gives an empty line.
    end_line(output_slot);
}

void print_text_plain(const char* text)
{
    if (output_slot == OUTPUT_EDIT_WINDOW) {
        ++output_texts_printed;
        if (sink && sink->edit_write) sink->edit_write(text ? text : "", 0);
        return;
    }
    append_text(text, false);
}

void print_newline() { print_text("\n"); }

void print_blanks(int n)
{
    if (n <= 0) return;
    // The blanks are sent as characters and not as a backslash count, so they fill a line and
    // continue on the next one.
    n = std::min(n, static_cast<int>(sizeof print_buffer) - 1);
    std::memset(print_buffer, ' ', static_cast<size_t>(n));
    print_buffer[n] = '\0';
    print_text(print_buffer);
}

void print_int(int n)
{
    // "%3d" through to_chars, without printf's format parsing (tables print many).
    char digits[16];
    const auto r = std::to_chars(digits, digits + sizeof digits, n);
    // Fields are at least three wide: 7 gives two blanks and 7, -5 gives one blank and -5, and
    // 1234 keeps its four digits.
    const int length = static_cast<int>(r.ptr - digits), pad = std::max(3 - length, 0);
    std::memset(print_buffer, ' ', static_cast<size_t>(pad));
    std::memcpy(print_buffer + pad, digits, static_cast<size_t>(length));
    print_buffer[pad + length] = '\0';
    print_text(print_buffer);
}

void print_fixed(double value, int width, int decimals, bool blank_sign)
{
    char digits[128];
    const int n = format_fixed(digits, sizeof digits, value, 0, decimals);
    // A value without a minus sign gives up one column for the sign, as with printf's blank flag.
    // For 1.5 with width 6 and 2 decimals, n is 4, blank 1 and pad 1.
    const int blank = blank_sign && !std::signbit(value) ? 1 : 0;
    const int pad = std::max(width - n - blank, 0);
    // A number too long for digits, or a negative number of decimals, is left to printf.
    if (n < 0 || pad + blank + n >= static_cast<int>(sizeof print_buffer)) {
        print_formatted(blank_sign ? "% *.*f" : "%*.*f", width, decimals, value);
        return;
    }
    std::memset(print_buffer, ' ', static_cast<size_t>(pad + blank));
    std::memcpy(print_buffer + pad + blank, digits, static_cast<size_t>(n));
    print_buffer[pad + blank + n] = '\0';
    print_text(print_buffer);
}

void print_formatted(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    print_va(format, args);
    va_end(args);
}

void print_padded(const char* text, int width, int right)
{
    // A null or empty text counts as one blank. Outer blanks are removed before the padding: " abc
    // " with width 5 and right set gives two blanks and abc, and with width 2 it gives ab.
    if (!text || !*text) text = " ";
    while (*text == ' ' && text[1]) ++text;
    size_t n = std::strlen(text);
    while (n > 1 && text[n - 1] == ' ') --n;
    width = std::clamp(width, 0, static_cast<int>(sizeof print_buffer) - 1);
    // the text blank-padded to the width on the side away from `right`, or cut to it
    const size_t w = static_cast<size_t>(width);
    if (n < w) {
        const size_t blanks = w - n;
        char* at = print_buffer;
        if (right) {
            std::memset(at, ' ', blanks);
            at += blanks;
        }
        std::memcpy(at, text, n);
        if (!right) std::memset(at + n, ' ', blanks);
    } else {
        std::memcpy(print_buffer, text, w);
    }
    print_buffer[w] = '\0';
    print_text(print_buffer);
}

int print_text_file(const char* path, int to_edit)
{
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) return -7;
    // a device or a FIFO has no end to wait for (/dev/zero): only plain files are typed
    struct stat st;
    if (::fstat(::fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        return fail(msg_not_plain_file, path);
    }
    if (to_edit) {
        // The name is kept for the edit window, cut to 259 characters if longer.
        std::snprintf(edit_window_file, sizeof edit_window_file, "%s", path);
        // 1 replaces the edit window's text, 2 appends after the caret's line
        if (sink && sink->edit_output_begin) sink->edit_output_begin(to_edit == 2 ? 1 : 2);
    }
    char chunk[513];
    int result = 0;
    for (int chunks = 1;; ++chunks) {
        // a long file stops at the abort key (every 64 KiB)
        if (chunks % 128 == 0 && poll_abort_key && poll_abort_key()) break;
        // One byte of the chunk is kept for the terminating zero that print_text needs. A count
        // below 512 means the end of the file or a read error, and ferror tells which.
        size_t n = std::fread(chunk, 1, 512, f);
        chunk[n] = '\0';
        if (n > 0) print_text(chunk);
        if (n < 512) {
            if (std::ferror(f)) result = -8;
            break;
        }
    }
    std::fclose(f);
    if (!to_edit) {
        // Ends a last line that had no newline, so the next output does not continue it.
        if (line_length > 0) print_newline();
        return result;
    }
    // Also reached after an abort or a read error, so a block that was begun is ended; a read
    // error takes precedence over the sink's result.
    int end = sink && sink->end_output_block ? sink->end_output_block() : 0;
    return result ? result : end;
}

void print_choice_item_text(int id, int value, int group, int selected, const char* text)
{
    int code = ((selected & 1) && id < 0x8000) ? ATTR_CHOICE_SELECTED + id : ATTR_CHOICE + id;
    // A group shares the value's 16 bits: group 2 with value 5 gives 18 * 1024 + 5 = 18437. A
    // negative group leaves the value as it is.
    int v = group >= 0 ? ((group + 16) << 10) + value : value;
    set_line_attribute(code, v);
    if (text && *text) {
        std::snprintf(print_buffer, sizeof print_buffer, "  %s", text);
        // No escapes are read here, so a backslash or '@' in an item's text is shown as it stands.
        append_text(print_buffer, false);
        close_attribute();
    } else {
        print_text("  ");
    }
}

void print_choice_item(int id, int value, int selected, int message)
{
    // Message 0 stands for an item without text, which is printed as two blanks.
    print_choice_item_text(id, value, -1, selected, message ? message_text(message) : nullptr);
}

void print_list_columns(int columns, int width, int indent)
{
    if (columns < 1) columns = 1;
    // Without a layout from the caller the columns share 80 characters and half the remainder of
    // the line width becomes the indent: 4 columns on a width of 130 give width 20 and indent 1.
    if (width <= 0 && indent <= 0) {
        width = 80 / columns;
        indent = output_line_width(output_slot) % columns / 2;
    }
    width = std::clamp(width, 0, OUTPUT_LINE_MAX);
    indent = std::clamp(indent, 0, OUTPUT_LINE_MAX);
    std::string row;
    int in_row = 0;
    for (int k = 0; k < current_list_count; ++k) {
        const char* name = list_item_names[static_cast<size_t>(k)];
        std::string label = list_item_label(name ? name : "");
        std::replace(label.begin(), label.end(), '_', ' ');
        if (in_row == 0) row.assign(static_cast<size_t>(indent), ' ');
        row += label;
        // A longer label is not cut; it moves the rest of its row to the right.
        if (static_cast<int>(label.size()) < width)
            row.append(static_cast<size_t>(width) - label.size(), ' ');
        if (++in_row == columns) {
            print_line(row.c_str());
            in_row = 0;
        }
    }
    // Prints the last row when the items did not fill it.
    if (in_row > 0) print_line(row.c_str());
    // The list counts as used up, so a caller that needs it again has to select it again.
    current_list = -1;
}

void set_sheet_context(int topic, int title_message)
{
    if (!sink || !sink->sheet_help_topic || !sink->sheet_set_context) return;
    // A help topic that is already set is kept, together with its title.
    if (sink->sheet_help_topic() != -1) return;
    // A positive topic gives 0, topic 0 gives 8191, and a negative one gives its magnitude: -5
    // becomes 5.
    const int help = topic > 0 ? 0 : topic == 0 ? 8191 : -topic;
    const std::string title = message_text(title_message);
    sink->sheet_set_context(help, title.c_str());
}

// ---- Numbers ----------------------------------------------------------------------------

int format_fixed(char* out, int capacity, double value, int width, int decimals)
{
    // to_chars writes no terminating zero and does not follow the locale. The result is the
    // length, or -1 with out untouched: 2.5 with width 6 and 2 decimals gives two blanks and 2.50,
    // and returns 6.
    char digits[128];
    if (width < 0 || decimals < 0) return -1;
    const auto r = std::to_chars(digits, digits + sizeof digits - 1, value,
                                 std::chars_format::fixed, decimals);
    if (r.ec != std::errc{}) return -1;
    const int n = static_cast<int>(r.ptr - digits);
    const int pad = std::max(width - n, 0);
    if (pad + n >= capacity) return -1;
    std::memset(out, ' ', static_cast<size_t>(pad));
    std::memcpy(out + pad, digits, static_cast<size_t>(n));
    out[pad + n] = '\0';
    return pad + n;
}

// The result lies in number_buffer and lasts until the next number is formatted. Modes 0 to 2
// choose between fixed and exponent form by size; from mode 3 on, mode - 3 is the precision and
// style picks the form.
const char* format_real(double value, int mode, int style)
{
    const double a = std::fabs(value);
    if (mode >= 3) {
        int d = std::min(mode - 3, 60);
        if (style == 1) std::snprintf(number_buffer, sizeof number_buffer, "%.*e", d, value);
        else if (style == 2) std::snprintf(number_buffer, sizeof number_buffer, "%.*f", d, value);
        else if (d == 0) std::snprintf(number_buffer, sizeof number_buffer, "%g", value);
        else std::snprintf(number_buffer, sizeof number_buffer, "%.*g", d, value);
        // A fixed form of a huge value does not fit; the buffer holds what fits.
    } else {
        // The upper limit keeps large values within the field: without five_place, -999.999999
        // fills the 11 columns of mode 0 exactly.
        double small = 0.0001, big = output_prefs.five_place ? 9999.999999 : 999.999999;
        if (mode == 2) {
            small = 0.00001;
            big = 99999.999999;
        }
        // Style 2 keeps small values in fixed form, but a value above the limit still gets an
        // exponent.
        bool exponent = a > big || style == 1 || (style == 0 && a > 0 && a < small);
        if (exponent) {
            format_exponent_field(value, mode == 0 ? 12 : 18, mode == 0 ? 4 : 10);
        } else if (mode == 0) {
            fixed_field(value, 11, output_prefs.five_place ? 5 : 6);
        } else {
            fixed_field(value, 20, 13);
        }
    }
    if (mode == 2) {
        // Mode 2 gives the compact form, without padding zeros or leading blanks; the other modes
        // keep their width so that columns line up.
        trim_fraction_zeros(number_buffer, false);
        const char* start = number_buffer;
        while (*start == ' ') ++start;
        if (start != number_buffer) std::memmove(number_buffer, start, std::strlen(start) + 1);
    } else if (output_prefs.trim_numeric && !has_exponent(number_buffer)) {
        trim_fraction_zeros(number_buffer, true);
    }
    return number_buffer;
}

void outbuf_record(double value)
{
    output_sync();  // a line pending for another target is finished first
    if (!target_is_current_text_window() || !output_prefs.output_switch) return;
    outbuf_window& r = ring_of(output_slot);
    // A value beyond the last column or the attribute limit is not recorded, though the caller
    // still prints it.
    if (r.column >= OUTBUF_COLUMNS - 1 || attribute_bytes >= LINE_ATTRIBUTE_LINK_MAX) return;
    ++r.column;
    r.values[r.current_row][r.column] = value;
    // Ties the printed number to its place in the ring: the code is the ring row plus one and the
    // value is the column. When a record is already open the number is stored without one of its
    // own.
    if (!attribute_open) open_attribute(r.current_row + 1, r.column);
}

void print_real_styled(double value, int mode, int style, int record)
{
    // With only the log being written and ".vlg" in its name, numbers are put out in the compact
    // form.
    if (output_prefs.output_log && !output_prefs.output_text &&
        std::strstr(output_log_name, ".vlg"))
        mode = 2;
    // Comes before the printing, because the attribute record has to start at the column where the
    // number begins.
    if (record) outbuf_record(value);
    // an undefined value (not a number, or infinite) is printed as the empty field "--"
    if (!std::isfinite(value)) {
        if (mode != 0) print_text("--");
        else if (!target_is_current_text_window()) print_text("         --");
        else if (output_prefs.five_place) print_text("\\6--\\3");
        else print_text("\\5--\\4");
        // The blank counts keep the field 11 wide, the width of a fixed number in mode 0: 6 + 2 +
        // 3 or 5 + 2 + 4.
        return;
    }
    if (value == 0.0 && mode == 0 && target_is_current_text_window()) {
        // The zero also takes 11 columns, and its point stands under the points of the other
        // numbers: after five characters with five_place, after four without.
        if (output_prefs.five_place)
            print_text(output_prefs.print_zero ? "    0.0\\4" : "\\6--\\3");
        else print_text(output_prefs.print_zero ? "   0.0\\5" : "\\5--\\4");
        return;
    }
    print_text(format_real(value, mode, style));
}

void print_real(double value)
{
    output_sync();
    // With text output off the value goes into the ring without an attribute record, since no
    // window line will show it.
    if (!output_prefs.output_text && target_is_current_text_window()) {
        outbuf_window& r = ring_of(output_slot);
        if (output_prefs.output_switch && r.column < OUTBUF_COLUMNS - 1) {
            ++r.column;
            r.values[r.current_row][r.column] = value;
        }
        // The last argument is 0 because the value has just been stored; recording again would
        // fill a second column.
        if (output_prefs.output_log) print_real_styled(value, 0, 0, 0);
        return;
    }
    print_real_styled(value, 0, 0, 1);
}

void set_line_attribute(int code, int value)
{
    output_sync();
    if (output_slot == OUTPUT_CATALOG_LIST || output_slot == OUTPUT_EDIT_WINDOW) return;
    // Attributes do not nest: while one is open a new one is dropped.
    if (attribute_open || attribute_bytes >= LINE_ATTRIBUTE_MAX) return;
    open_attribute(code, value);
}

void print_attributed_text(unsigned code, int value, const char* text)
{
    // An empty text returns before the record is opened, so no attribute is left waiting for later
    // text.
    if (!text || !*text) return;
    set_line_attribute(int(code), value);
    append_text(text, false);
    close_attribute();
}

void text_output_print_command_texts()
{
    // runtime_startup calls this first, so the printers are handed over even when a later step
    // fails.
    fill_given(
        command_text_service,
        {.text = print_text, .attribute_text = print_attributed_text, .end_line = print_newline});
}

// ---- Output-value ring --------------------------------------------------------------------

void outbuf_append(int n, int m, double value)
{
    if (!runtime_ready) active_text_window = 1;
    outbuf_window& r = ring_of(active_text_window);
    r.rows_recorded = 0;
    // Makes -1 act like 0. From a block start of 10 in a ring of more than 13 rows, n = 4 puts
    // both block start and current row at 13, while n = -3 writes from row 10 with the block
    // starting at 8, two earlier rows included.
    if (n < 0) ++n;
    if (n >= 1) {
        r.block_start = (r.block_start + n - 1) % OUTBUF_ROWS;
        r.current_row = r.block_start;
    } else {
        r.current_row = r.block_start;
        r.block_start += n % OUTBUF_ROWS;
        if (r.block_start < 0) r.block_start += OUTBUF_ROWS;
    }
    // m rows from the current one are filled with value; a negative m fills the whole ring and 0
    // keeps the old values.
    if (m != 0) {
        int rows = m < 0 ? OUTBUF_ROWS : std::min(m, OUTBUF_ROWS);
        for (int i = 0, row = r.current_row; i < rows; ++i, row = (row + 1) % OUTBUF_ROWS)
            std::fill(std::begin(r.values[row]), std::end(r.values[row]), value);
    }
}

double outbuf_value(int row, int column)
{
    // Rows and columns count from 1 and the row is relative to the block start; a place outside
    // the ring reads as 0.0.
    if (row < 1 || row > OUTBUF_ROWS || column < 1 || column > OUTBUF_COLUMNS) return 0.0;
    const outbuf_window& r = ring_of(active_text_window);
    return r.values[(r.block_start + row - 1) % OUTBUF_ROWS][column - 1];
}

double outbuf_value_at(int window, int ring_row, int column)
{
    // Here row and column count from 0 and the row is the place in the ring itself, not relative
    // to the block. The code of a number's attribute record is this row plus one.
    if ((window != 1 && window != 2) || ring_row < 0 || ring_row >= OUTBUF_ROWS || column < 0 ||
        column >= OUTBUF_COLUMNS)
        return 0.0;
    return ring_of(window).values[ring_row][column];
}

int outbuf_block_start(int window)
{
    return window == 1 || window == 2 ? ring_of(window).block_start : 0;
}

void outbuf_mark(int restore)
{
    // One position is kept per window, so a second save replaces the first. The values,
    // rows_recorded and column are not part of it.
    outbuf_window& r = ring_of(active_text_window);
    if (restore) {
        r.current_row = r.saved_row;
        r.block_start = r.saved_block_start;
    } else {
        r.saved_row = r.current_row;
        r.saved_block_start = r.block_start;
    }
}

// Argument i of the running command as an int (0 when it is missing).
static int int_argument(int i)
{
    if (i >= dispatcher.arg_count || !dispatcher.arg_list || !dispatcher.arg_list[i]) return 0;
    const value_record& v = *dispatcher.arg_list[i];
    return value_integer(v);
}

int outbuf_value_cmd()
{
    int row = int_argument(0);
    // Commands 0 to 9 stand for columns 1 to 10 and need just the row; other commands take the
    // column from their second argument.
    int column = dispatcher.current_command >= 0 && dispatcher.current_command <= 9
                     ? dispatcher.current_command + 1
                     : int_argument(1);
    set_result_double(outbuf_value(row, column));
    return 0;
}

int outbuf_count_cmd()
{
    // The row is counted from 1 within the block: start 5 and current row 7 give 3. Adding
    // OUTBUF_ROWS keeps the difference from going negative once the current row has wrapped.
    const outbuf_window& r = ring_of(active_text_window);
    if (dispatcher.current_command == cmd::ring_row)
        set_result_int((r.current_row - r.block_start + OUTBUF_ROWS) % OUTBUF_ROWS + 1);
    else if (dispatcher.current_command == cmd::ring_recorded) set_result_int(r.rows_recorded);
    else set_result_int(OUTBUF_ROWS);
    return 0;
}

bool output_record_begin(std::string* into)
{
    // Finishes a line pending for another target first, so that it does not end up in the
    // recording.
    output_sync();
    recording = nullptr;
    if (!into || !is_sheet_or_list(output_slot) || line_length > 0 || attribute_bytes > 0)
        return false;
    into->clear();
    // The string stays the caller's and must live until output_record_end; end_line appends to it.
    recording = into;
    recording_slot = output_slot;
    recording_whole = true;
    return true;
}

bool output_record_end()
{
    // False when a line is unfinished, the target has changed or a line went elsewhere, as the
    // string then does not hold the whole output.
    const bool whole = recording && recording_whole && output_slot == recording_slot &&
                       line_length == 0 && attribute_bytes == 0;
    recording = nullptr;
    return whole;
}

bool output_replay(const std::string& recorded)
{
    output_sync();
    // A replay has to start on an empty line, since the copies below overwrite the line buffer.
    if (line_length > 0 || attribute_bytes > 0) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(recorded.data());
    const auto* end = p + recorded.size();
    while (end - p >= 4) {
        // Four bytes of lengths come first, so "ab" with one six-byte attribute record takes 4 + 3
        // + 6 = 13 bytes.
        const int n = get_u16(p), a = get_u16(p + 2);
        p += 4;
        // a recording holds only what the line buffers took; anything else is not replayed
        if (n > OUTPUT_LINE_MAX || a > static_cast<int>(sizeof attributes) || end - p < n + 1 + a)
            break;
        // While a recording runs the lines go through end_line instead, so that they are recorded
        // again.
        if (!recording && is_sheet_or_list(output_slot)) {
            // what end_line does for a line of a sheet or list target, without copying it
            if (runtime_ready && sink && sink->add_line)
                sink->add_line(output_slot, a, reinterpret_cast<const char*>(p), p + n + 1);
            p += n + 1 + a;
            continue;
        }
        std::memcpy(line, p, static_cast<size_t>(n));
        line_length = n;
        std::memcpy(attributes, p + n + 1, static_cast<size_t>(a));
        attribute_bytes = a;
        attribute_open = false;
        p += n + 1 + a;
        end_line(output_slot);
    }
    return true;
}

output_line_view output_current_line()
{
    // The view points into the live buffers and changes with the next output. The line may still
    // belong to the previous target, as no output_sync runs here.
    line[line_length] = '\0';
    return {line, line_length, attributes, attribute_bytes, attribute_open ? 1 : 0};
}

outbuf_window_state outbuf_state(int window)
{
    const outbuf_window& r = ring_of(window);
    return {r.block_start, r.current_row, r.rows_recorded, r.column};
}

void text_output_reset()
{
    // A pending line is dropped, not printed. The sink, the log file and the preferences stay as
    // they are.
    line_length = 0;
    line[0] = '\0';
    attribute_bytes = 0;
    attribute_open = false;
    last_target = -1;
    recording = nullptr;
    for (outbuf_window& r : rings) r = outbuf_window{};
}
