/*
 * Gives command-language programs numbered files on top of C streams. One handler picks the
 * operation from the dispatcher's command number, the other runs a formatted read; both ask for a
 * refusal first and then hand an int outcome to set_result_int. They share one array of open
 * files: opening fills the first free entry, transfers and seeks find it by number, and closing
 * empties it. A stream opened without "t" or "b" becomes text or binary at its first transfer. A
 * formatted read walks its format, parsing a conversion, reading its field and storing it before
 * moving on.
 */
#include "runtime/qdl_files.h"

#include "runtime/preferences.h"

#include "platform/paths.h"
#include "runtime/builtin_args.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/message_table.h"
#include "messages/graphics.h"
#include "messages/qdl_files.h"
#include "defs/qdl_files.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// An entry is free exactly when stream is null; name keeps the resolved path that was given to
// fopen.
struct open_file {
    std::FILE* stream = nullptr;
    std::string name;
    bool fresh = false;  // neither text nor binary named yet: the first transfer decides
    bool text = false;   // text mode: a carriage return before a line feed is dropped on input
};
open_file files[QDL_OPEN_FILES];

// The open file of number n (1..8), or null.
open_file* file_of(int n)
{
    // The range test comes first, so the array is never indexed outside its bounds: number 1 is
    // files[0], while 0 and 9 give null.
    if (n < 1 || n > QDL_OPEN_FILES || !files[n - 1].stream) return nullptr;
    return &files[n - 1];
}

// The first transfer of a fresh stream fixes its mode.
void settle_mode(open_file& f, bool text)
{
    // Block transfers pass false; line reads, scans and text writes pass true. After a file opened
    // as "r" has had a line read, a later block read leaves it in text mode.
    if (!f.fresh) return;
    f.fresh = false;
    f.text = text;
}

// One input character; in text mode a carriage return directly before a line feed is read
// as the line feed alone, as text streams read line ends. EOF at the end.
int next_char(open_file& f)
{
    int c = std::getc(f.stream);
    if (c == '\r' && f.text) {
        // Telling a line end needs one character of lookahead: "\r\n" comes back as a single line
        // feed, but in "\rA" the A is pushed back and the carriage return is delivered.
        const int d = std::getc(f.stream);
        if (d == '\n') return d;
        if (d != EOF) std::ungetc(d, f.stream);
    }
    return c;
}

// A stream mode of the letters r, w, a (first), then "+", "b" and "t" at most once each; the
// mode without "t" for the C library in mode_out. False for anything else.
bool valid_mode(const char* mode, std::string& mode_out, bool& named_text, bool& named_binary)
{
    named_text = named_binary = false;
    if (!mode || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) return false;
    mode_out.assign(1, mode[0]);
    bool plus = false;
    for (const char* p = mode + 1; *p; ++p) {
        // An unknown letter also lands on named_text here, but the next line rejects it before the
        // flag is set. "r+t" yields "r+" with named_text true; "rbb" and "rbt" are refused.
        bool& seen = *p == '+' ? plus : *p == 'b' ? named_binary : named_text;
        if ((*p != '+' && *p != 'b' && *p != 't') || seen) return false;
        seen = true;
        if (*p != 't') mode_out += *p;
    }
    return !(named_text && named_binary);
}

// Elements of a variable argument: its storage, its element size and count.
struct variable_block {
    unsigned char* data = nullptr;
    size_t element = 0, count = 0;
};
bool variable_of(int i, variable_block& b)
{
    value_record* r = builtin_arg(i);
    if (!r) return false;
    // Kind 2 takes 8 bytes, kind 1 takes 4 and any other kind 1.
    b.element = r->kind == 2 ? 8 : r->kind == 1 ? 4 : 1;
    if (r->count == 0) {
        // a scalar: its value lies in the record and is copied back to the variable
        b.data = reinterpret_cast<unsigned char*>(&r->real_value);
        b.count = 1;
        return true;
    }
    if (!r->pointer) return false;
    b.data = static_cast<unsigned char*>(r->pointer);
    // A second dimension of 0 means a single index, so it counts as 1; a 3 by 4 array of kind 2
    // gives 12 elements of 8 bytes.
    b.count = static_cast<size_t>(r->count) * (r->second_dimension ? r->second_dimension : 1);
    return true;
}

// The element count of a block transfer: the variable's, or the count argument written in
// the call (1..the variable's). 0 when out of range.
size_t transfer_count(const variable_block& b)
{
    // A count of 0 means the same as none: the whole variable. For 10 elements, 4 transfers four,
    // while 11 or -1 gives 0, which the callers report as msg_bad_count.
    if (!builtin_arg_given(2) || builtin_int(2, 0) == 0) return b.count;
    const int n = builtin_int(2, 0);
    return n >= 1 && static_cast<size_t>(n) <= b.count ? static_cast<size_t>(n) : 0;
}

// A path is taken as it stands; any other name in the program's current folder (the
// preference), never by changing the process's folder.
std::string resolved_name(const char* name)
{
    const char* folder = preference_text(PREF_CURRENT_DIRECTORY);
    if (!folder || !folder[0]) return name;
    return plat_name_in_folder(folder, name);
}

// Bad arguments, a failed fopen and a full table all give msg_no_file_slot. Success gives the
// entry's index plus one, so the first free entry of an empty table is file 1.
int open_cmd()
{
    const char* name = builtin_text(0);
    std::string mode;
    bool text = false, binary = false;
    if (!name || !*name || !valid_mode(builtin_text(1), mode, text, binary))
        return msg_no_file_slot;
    for (open_file& f : files) {
        if (f.stream) continue;
        const std::string path = resolved_name(name);
        f.stream = std::fopen(path.c_str(), mode.c_str());
        if (!f.stream) return msg_no_file_slot;
        f.name = path;
        f.fresh = !text && !binary;
        f.text = text;
        return static_cast<int>(&f - files) + 1;
    }
    return msg_no_file_slot;
}

int close_cmd()
{
    open_file* f = file_of(builtin_int(0, 0));
    if (!f) return msg_close_failed;
    // The entry is emptied even when fclose reports an error, because the stream can't be used
    // after the call either way.
    const int rc = std::fclose(f->stream);
    *f = open_file{};
    return rc == 0 ? 0 : msg_close_failed;
}

int read_cmd()
{
    open_file* f = file_of(builtin_int(0, 0));
    variable_block b;
    if (!f || !variable_of(1, b)) return msg_read_failed;
    const size_t n = transfer_count(b);
    if (n == 0) return msg_bad_count;
    settle_mode(*f, false);
    // Reading through b.data would set just one byte of that int, so the character is fetched
    // alone and assigned whole.
    if (b.element == 1 && b.count == 1 && builtin_arg(1)->count == 0) {
        // a char scalar is held as an int in its record
        const int c = std::getc(f->stream);
        if (c == EOF) return std::ferror(f->stream) ? msg_read_failed : 0;
        builtin_arg(1)->int_value = c;
        return 1;
    }
    // The result counts whole elements, not bytes. Reaching the end early is no error: the shorter
    // count is returned, 0 when nothing was left.
    const size_t got = std::fread(b.data, b.element, n, f->stream);
    if (got < n && std::ferror(f->stream)) return msg_read_failed;
    return static_cast<int>(got);
}

int read_line_cmd()
{
    open_file* f = file_of(builtin_int(0, 0));
    size_t size = 0;
    char* target = builtin_string_target(1, &size);
    if (!f || !target) return msg_read_failed;
    if (size <= 1) return msg_bad_count;
    settle_mode(*f, true);
    size_t length = 0;
    int c = EOF;
    // One byte stays reserved for the terminating zero. A line longer than the target is cut, and
    // its rest is delivered by the next read.
    while (length + 1 < size && (c = next_char(*f)) != EOF) {
        target[length++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    target[length] = '\0';
    // An empty line gives 0, so the end of the file needs its own value, -1. A last line without a
    // line feed is still returned with its length.
    if (length == 0 && c == EOF) return std::ferror(f->stream) ? msg_read_failed : -1;
    if (length && target[length - 1] == '\r') target[--length] = '\0';
    if (length && target[length - 1] == '\n') target[--length] = '\0';
    return static_cast<int>(length);
}

int write_cmd()
{
    open_file* f = file_of(builtin_int(0, 0));
    variable_block b;
    if (!f || !variable_of(1, b)) return msg_write_failed;
    const size_t n = transfer_count(b);
    if (n == 0) return msg_bad_count;
    settle_mode(*f, false);
    if (b.element == 1 && b.count == 1 && builtin_arg(1)->count == 0) {
        // Only the low byte is written: 321 goes out as 65.
        const int c = builtin_arg(1)->int_value & 0xFF;
        return std::putc(c, f->stream) == EOF ? msg_write_failed : 1;
    }
    const size_t put = std::fwrite(b.data, b.element, n, f->stream);
    // Unlike a read, a write that falls short is a failure, never a partial count.
    return put == n ? static_cast<int>(put) : msg_write_failed;
}

int seek_cmd()
{
    open_file* f = file_of(builtin_int(0, 0));
    const int origin = builtin_int(2, 0);
    // Other origins are refused here because the choice below would take them as the end of the
    // file.
    if (!f || origin < 0 || origin > 2) return msg_seek_failed;
    const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
    return std::fseek(f->stream, builtin_int(1, 0), whence) == 0 ? 0 : msg_seek_failed;
}

int position_cmd()
{
    open_file* f = file_of(builtin_int(0, 0));
    if (!f) return result_position_failed;
    const long p = std::ftell(f->stream);
    // The result is an int, so an offset past 2147483647 is reported as a failure rather than cut.
    return p < 0 || p > 2147483647L ? result_position_failed : static_cast<int>(p);
}

int remove_cmd()
{
    const char* name = builtin_text(0);
    return name && *name && std::remove(resolved_name(name).c_str()) == 0 ? 0
                                                                          : result_remove_failed;
}

int rename_cmd()
{
    const char* from = builtin_text(0);
    const char* to = builtin_text(1);
    // Both names are resolved alike, so a bare new name stays in the current folder instead of
    // moving to the process's folder.
    return from && to && *from && *to &&
                   std::rename(resolved_name(from).c_str(), resolved_name(to).c_str()) == 0
               ? 0
               : result_rename_failed;
}

// ---- Formatted read ------------------------------------------------------------------

constexpr int field_limit = 256;

bool is_skipped_blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// One conversion of the format, parsed.
struct conversion {
    // Set by "#": strtol then takes the base of an o or x field from its prefix.
    bool automatic_base = false;
    int width = 0;  // 0 none
    char letter = 0;
};

// Parses the conversion after its "%"; the position after it, or null for a bad one.
const char* parse_conversion(const char* p, conversion& c)
{
    // A sign or blank flag is accepted but has no effect on reading.
    if (*p == '-' || *p == '+' || *p == ' ') ++p;
    if (*p == '#') {
        c.automatic_base = true;
        ++p;
    }
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        c.width = c.width * 10 + (*p++ - '0');
        // Checking after each digit refuses a width above 256 and keeps a long run of digits from
        // overflowing the int.
        if (c.width > field_limit) return nullptr;
    }
    bool precision = false;
    if (*p == '.') {
        ++p;
        if (!std::isdigit(static_cast<unsigned char>(*p))) return nullptr;
        while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
        precision = true;
    }
    c.letter = *p;
    // strchr also finds the terminating zero, so a format ending in "%" needs the separate test.
    if (!std::strchr("efgdoxcs", c.letter) || c.letter == 0) return nullptr;
    if (precision && !std::strchr("efg", c.letter)) return nullptr;
    return p + 1;
}

// Reads the field of a conversion (blanks before it skipped); false at the end of input.
bool read_field(open_file& f, const conversion& c, std::string& field)
{
    int ch;
    // Blanks are skipped for "c" and "s" too, and line ends count as blanks.
    do ch = next_char(f);
    while (ch != EOF && is_skipped_blank(ch));
    if (ch == EOF) return false;
    field.assign(1, static_cast<char>(ch));
    if (c.width > 0) {
        // A width takes exactly that many characters, blanks and line ends included; input ending
        // sooner fails the field.
        while (static_cast<int>(field.size()) < c.width) {
            ch = next_char(f);
            if (ch == EOF) return false;
            field += static_cast<char>(ch);
        }
        return true;
    }
    if (c.letter == 'c') return true;
    if (ch <= ' ' || ch == 127) {
        // a control character where a field is expected: the field is empty
        std::ungetc(ch, f.stream);
        field.clear();
        return true;
    }
    // Only a blank or control character ends the field, so for "%d" the input "12,34" is one field
    // and store_field then finds a mismatch.
    while (static_cast<int>(field.size()) < field_limit) {
        ch = next_char(f);
        if (ch == EOF) break;
        if (ch <= ' ' || ch == 127) {
            std::ungetc(ch, f.stream);
            break;
        }
        field += static_cast<char>(ch);
    }
    return true;
}

std::string trimmed(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && s[a] == ' ') ++a;
    while (b > a && s[b - 1] == ' ') --b;
    return s.substr(a, b - a);
}

// Stores a field into variable argument i: 0 or the result code.
int store_field(int i, const conversion& c, const std::string& raw)
{
    value_record* r = builtin_arg(i);
    if (!r) return result_scan_bad_variable;
    if (c.letter == 's') {
        size_t size = 0;
        char* target = builtin_string_target(i, &size);
        // The size must leave room for the terminating zero: five characters need a target of at
        // least 6.
        if (!target || raw.size() >= size) return result_scan_bad_variable;
        std::memcpy(target, raw.c_str(), raw.size() + 1);
        return 0;
    }
    const bool real = std::strchr("efg", c.letter) != nullptr;
    if (r->count != 0 || (real && r->kind != 2) || (!real && r->kind != 1 && r->kind != 3))
        return result_scan_bad_variable;
    if (c.letter == 'c') {
        r->int_value = static_cast<unsigned char>(raw[0]);
        return 0;
    }
    // A field with a width may carry trailing blanks, which would otherwise count as unread text
    // after the number.
    const std::string field = trimmed(raw);
    if (field.empty()) return result_scan_mismatch;
    char* end = nullptr;
    // The conversions set errno on a range error but don't clear it on success, so an old value
    // must go first.
    errno = 0;
    if (real) {
        const double v = std::strtod(field.c_str(), &end);
        if (*end || errno == ERANGE) return result_scan_mismatch;
        r->real_value = v;
        return 0;
    }
    // With "#", base 0 reads "0x1F" as 31 and "017" as 15; plain "x" always uses 16 and "o" 8.
    const int base = c.letter == 'd' ? 10 : c.automatic_base ? 0 : c.letter == 'o' ? 8 : 16;
    const long v = std::strtol(field.c_str(), &end, base);
    // The bounds matter where long is wider than int: "FFFFFFFF" under "%x" is 4294967295 and so a
    // mismatch, not -1.
    if (*end || errno == ERANGE || v < -2147483648L || v > 2147483647L) return result_scan_mismatch;
    if (r->kind == 3 && (v < 0 || v > 255)) return result_scan_bad_variable;
    r->int_value = static_cast<int>(v);
    return 0;
}

// The format of the call: a text, or the text of the message an int names.
const char* scan_format()
{
    if (const char* text = builtin_text(1)) return text;
    if (builtin_is_number(1) && builtin_arg(1)->kind == 1) {
        int cls = 0;
        const char* text = msg_text(builtin_int(1, 0), &cls);
        return text;
    }
    return nullptr;
}

int scan(open_file& f, const char* format)
{
    // Arguments 0 and 1 are the file number and the format, so variables start at 2.
    int variable = 2, filled = 0;
    for (const char* p = format; *p;) {
        if (*p == '%' && p[1] == '%') {
            if (next_char(f) != '%') return result_scan_mismatch;
            p += 2;
            continue;
        }
        // Once the variables run out, a remaining "%" is matched as plain text. Blanks in the
        // format are literal too: one space doesn't match a line feed.
        if (*p != '%' || variable >= dispatcher.arg_count) {
            if (next_char(f) != static_cast<unsigned char>(*p)) return result_scan_mismatch;
            ++p;
            continue;
        }
        conversion c;
        p = parse_conversion(p + 1, c);
        if (!p) return result_scan_bad_format;
        std::string field;
        if (!read_field(f, c, field) || field.empty()) return result_scan_mismatch;
        const int rc = store_field(variable, c, field);
        // Variables filled before a failure keep their new values, though the result is then the
        // error code instead of the count.
        if (rc) return rc;
        ++variable;
        ++filled;
    }
    return filled;
}

}  // namespace

int qdl_file_access_check()
{
    return flag_test(flag::reading_lens_file) ? msg_file_access_refused : 0;
}

int qdl_file_cmd()
{
    // A refusal goes back as the handler's own return value and sets no result; other failures are
    // stored as the result while the handler returns 0.
    if (const int refused = qdl_file_access_check()) return refused;
    int result = 0;
    switch (dispatcher.current_command) {
    case file_command_number::open: result = open_cmd(); break;
    case file_command_number::close: result = close_cmd(); break;
    case file_command_number::read: result = read_cmd(); break;
    case file_command_number::read_line: result = read_line_cmd(); break;
    case file_command_number::write: result = write_cmd(); break;
    case file_command_number::seek: result = seek_cmd(); break;
    case file_command_number::position: result = position_cmd(); break;
    case file_command_number::remove: result = remove_cmd(); break;
    case file_command_number::rename: result = rename_cmd(); break;
    default: return 0;
    }
    set_result_int(result);
    return 0;
}

int qdl_file_scan_cmd()
{
    if (const int refused = qdl_file_access_check()) return refused;
    open_file* f = file_of(builtin_int(0, 0));
    int result = result_scan_not_open;
    if (f) {
        const char* format = scan_format();
        if (!format) {
            result = result_scan_bad_format;
        } else {
            // The mode is settled only once a format is found, so a call with a bad format
            // argument leaves a fresh stream undecided.
            settle_mode(*f, true);
            result = scan(*f, format);
        }
    }
    set_result_int(result);
    return 0;
}

int user_string_get(int n, char* buffer, size_t size)
{
    if (!buffer || size == 0) return -1;
    buffer[0] = '\0';
    const open_file* f = file_of(n);
    if (!f) return -1;
    std::snprintf(buffer, size, "%s", f->name.c_str());
    return 0;
}

int qdl_file_write_text(int n, const std::string& text)
{
    if (qdl_file_access_check() != 0) return msg_formatted_write_failed;
    open_file* f = file_of(n);
    if (!f) return msg_formatted_write_failed;
    // Text written here fixes a fresh stream as text, even when the text is empty; the result is
    // the number of bytes.
    settle_mode(*f, true);
    if (std::fwrite(text.data(), 1, text.size(), f->stream) != text.size())
        return msg_formatted_write_failed;
    return static_cast<int>(text.size());
}

void qdl_files_close_all()
{
    for (open_file& f : files) {
        if (f.stream) std::fclose(f.stream);
        // Resetting the entry frees its number and lets a second call pass over it.
        f = open_file{};
    }
}

void qdl_files_install()
{
    command_table_install(slot::qdl_file_cmd, qdl_file_cmd);
    command_table_install(slot::qdl_file_scan_cmd, qdl_file_scan_cmd);
}
