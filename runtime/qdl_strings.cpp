/*
 * Runs the string commands: qdl_string_cmd picks the operation from dispatcher.current_command,
 * reads its arguments through the builtin helpers and hands text back through argument 0 and
 * numbers through the result setters. Text goes out by one of two routes: put_target refuses what
 * does not fit, while put_target_cut shortens it. Token scanning alone keeps state between calls,
 * so a call that supplies text has to come before the calls that continue it. qdl_strings_install
 * enters the handler in the command table.
 */
#include "runtime/qdl_strings.h"

#include "runtime/builtin_args.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/lists.h"
#include "messages/qdl_text.h"
#include "defs/qdl_files.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <strings.h>

namespace {

// The text that token scanning continues, and the position reached in it.
std::string token_text;
// Stays at or below token_text.size(); a scan that runs out parks it at the end, so further calls
// keep returning "".
size_t token_position = 0;

// The text of target argument 0 within its size ("" when it is no text).
std::string target_text()
{
    const value_record* r = builtin_arg(0);
    if (!r || r->kind != 3 || !r->pointer || r->count == 0) return "";
    const char* p = static_cast<const char*>(r->pointer);
    // The count bounds the read, so a target filled to the last byte without a NUL still ends
    // there.
    return std::string(p, strnlen(p, r->count));
}

// Copies text into the target when it fits with its NUL: 0 or -17.
int put_target(const std::string& text)
{
    size_t size = 0;
    char* target = builtin_string_target(0, &size);
    // Five characters need a size of 6. On refusal the target keeps its old contents.
    if (!target || text.size() + 1 > size) return msg_text_too_long;
    std::memcpy(target, text.c_str(), text.size() + 1);
    return 0;
}

// Copies text into the target, cut to fit.
void put_target_cut(const std::string& text)
{
    size_t size = 0;
    char* target = builtin_string_target(0, &size);
    if (!target) return;
    // Needs a size of at least 1, since one byte is kept for the NUL: "abcdef" into size 4 leaves
    // "abc".
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(target, text.data(), n);
    target[n] = '\0';
}

// The leading decimal digits after an optional sign; 0 when there are none.
int leading_int(const std::string& s)
{
    size_t k = 0;
    const bool negative = k < s.size() && s[k] == '-';
    if (k < s.size() && (s[k] == '-' || s[k] == '+')) ++k;
    // Capping after every digit keeps long input from overflowing. The cap is one above INT_MAX so
    // that "-2147483648" still reaches INT_MIN, while the positive form is clamped to INT_MAX.
    // Leading blanks are not skipped, so " 5" gives 0.
    long long v = 0;
    for (; k < s.size() && std::isdigit(static_cast<unsigned char>(s[k])); ++k)
        v = std::min<long long>(v * 10 + (s[k] - '0'), 2147483648LL);
    if (negative) v = -v;
    return static_cast<int>(std::max<long long>(std::min<long long>(v, INT_MAX), INT_MIN));
}

// The next token of the scanned text (an empty text continues the previous one).
std::string next_token(const char* text, const char* delimiters)
{
    // The text is copied, so later calls do not depend on the caller's buffer. Runs of delimiters
    // count as one: "a,,b" with "," gives "a" and leaves position 2, then "b", then "". Delimiters
    // may differ from call to call.
    if (text && *text) {
        token_text = text;
        token_position = 0;
    }
    const std::string d = delimiters ? delimiters : "";
    const size_t start = token_text.find_first_not_of(d, token_position);
    if (start == std::string::npos) {
        token_position = token_text.size();
        return "";
    }
    size_t end = token_text.find_first_of(d, start);
    if (end == std::string::npos) end = token_text.size();
    token_position = end < token_text.size() ? end + 1 : end;
    return token_text.substr(start, end - start);
}

// A two-dimensional char array argument: its rows and row length.
struct text_table {
    // Points into the argument's own storage, so writes through it change the caller's array.
    char* data = nullptr;
    size_t rows = 0, row_size = 0;
};
bool table_of(int i, text_table& t)
{
    value_record* r = builtin_arg(i);
    if (!r || r->kind != 3 || !r->pointer || r->count == 0 || r->second_dimension == 0)
        return false;
    t.data = static_cast<char*>(r->pointer);
    t.rows = r->count;
    t.row_size = r->second_dimension;
    return true;
}

// Rows lie back to back and count from 0: with a row size of 10, row 2 starts at byte 20. Any
// failure also tries to empty the target, so no stale text remains.
int row_get(int row)
{
    text_table t;
    if (!table_of(1, t) || row < 0 || static_cast<size_t>(row) >= t.rows) {
        put_target("");
        return msg_text_too_long;
    }
    const char* p = t.data + static_cast<size_t>(row) * t.row_size;
    const std::string text(p, strnlen(p, t.row_size));
    if (put_target(text) != 0) {
        put_target("");
        return msg_text_too_long;
    }
    return 0;
}

// Text that would not fit in one row with its NUL is refused before copying, because it would
// spill into the next row.
int row_set(const char* text, int row)
{
    text_table t;
    if (!table_of(0, t) || !text || row < 0 || static_cast<size_t>(row) >= t.rows ||
        std::strlen(text) + 1 > t.row_size)
        return msg_text_too_long;
    std::memcpy(t.data + static_cast<size_t>(row) * t.row_size, text, std::strlen(text) + 1);
    return 0;
}

int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

}  // namespace

int qdl_string_cmd()
{
    const char* text = builtin_text(1);
    // This is a copy, so append can join onto it and then overwrite the target.
    const std::string target = target_text();
    switch (dispatcher.current_command) {
    case string_command_number::date_time: {
        char out[256] = {};
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        // Without a format, out stays all zeros and the target becomes empty.
        if (text && localtime_r(&now, &local)) std::strftime(out, sizeof out, text, &local);
        put_target_cut(out);
        return 0;
    }
    case string_command_number::copy: set_result_int(put_target(text ? text : "")); return 0;
    case string_command_number::append:
        set_result_int(put_target(target + (text ? text : "")));
        return 0;
    case string_command_number::length: set_result_int(static_cast<int>(target.size())); return 0;
    case string_command_number::compare:
        // strcmp promises only the sign of its result, so it is reduced to -1, 0 or 1.
        set_result_int(sign(std::strcmp(target.c_str(), text ? text : "")));
        return 0;
    case string_command_number::compare_nocase:
        set_result_int(strcasecmp(target.c_str(), text ? text : ""));
        return 0;
    case string_command_number::int_value: set_result_int(leading_int(target)); return 0;
    case string_command_number::double_value:
        set_result_double(std::strtod(target.c_str(), nullptr));
        return 0;
    case string_command_number::find: {
        // Positions count from 0, and an empty search text is found at 0.
        const size_t at = target.find(text ? text : "");
        set_result_int(at == std::string::npos ? -1 : static_cast<int>(at));
        return 0;
    }
    case string_command_number::token: {
        const std::string token = next_token(text, builtin_text(2));
        put_target_cut(token);
        size_t size = 0;
        const bool writable = builtin_string_target(0, &size) != nullptr;
        // Reports the length actually stored: an 8-character token in a target of size 6 gives 5.
        // Zero means no token was left or nothing could be written.
        set_result_int(writable ? static_cast<int>(std::min(token.size(), size - 1)) : 0);
        return 0;
    }
    case string_command_number::row_get: set_result_int(row_get(builtin_int(2, -1))); return 0;
    case string_command_number::row_set:
        set_result_int(row_set(text, builtin_int(2, -1)));
        return 0;
    case string_command_number::upper:
    case string_command_number::lower: {
        size_t size = 0;
        // Converts in place. The unsigned char casts matter because a negative char is not a valid
        // argument to toupper or tolower.
        if (char* p = builtin_string_target(0, &size))
            for (size_t k = 0; k < size && p[k]; ++k)
                p[k] = static_cast<char>(dispatcher.current_command == string_command_number::upper
                                             ? std::toupper(static_cast<unsigned char>(p[k]))
                                             : std::tolower(static_cast<unsigned char>(p[k])));
        return 0;
    }
    case string_command_number::list_label: {
        const char* label = list_label_of_value(builtin_int(1, 0));
        put_target_cut(label ? label : "");
        return 0;
    }
    default: return 0;
    }
}

void qdl_string_token_reset()
{
    token_text.clear();
    token_position = 0;
}

void qdl_strings_install() { command_table_install(slot::qdl_string_cmd, qdl_string_cmd); }
