/*
 * Looks names up in sorted byte blocks and matches typed words against the current list. The
 * builders sort names and write count, offsets and texts; the readers check the count against the
 * block size before touching the tables, and the binary searches rely on the sort order. A command
 * name leads to the number stored beside it, a variable name to a position that selects a 4-byte
 * slot, with the loaded local block tried before the program's. The local blocks, the name buffer,
 * the flag masks and the last suffixed match are shared static state that later calls replace.
 */
#include "runtime/name_index.h"

#include "runtime/definitions.h"
#include "runtime/lists.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Compares two names by unsigned byte value, like strcmp on unsigned chars.
int compare_names(std::string_view a, std::string_view b)
{
    // The common prefix decides, then the shorter name comes first, so "ab" sorts before "ab_c".
    // Builders and searches must share this order, or a binary search misses entries that are
    // present.
    size_t n = std::min(a.size(), b.size());
    // An empty view may have a null data pointer, so memcmp is skipped when there is nothing to
    // compare.
    int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
    if (c) return c;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

namespace {

// Room for 35 characters and the terminator. Each reverse lookup overwrites it, so a caller must
// copy a name it wants to keep.
char name_buf[36];

unsigned be16(const uint8_t* p) { return (unsigned(p[0]) << 8) | p[1]; }

// The result is signed: the bytes 0xFF 0xFF give -1. Program index counts and offsets therefore
// reach 32767 at most, and their readers reject negative ones.
int le16(const uint8_t* p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }

// The view points into the block and is valid only as long as its bytes. An offset past the end,
// or a text with no NUL inside the block, gives an empty view.
std::string_view text_at(std::span<const uint8_t> block, size_t off)
{
    if (off >= block.size()) return {};
    const void* end = std::memchr(block.data() + off, 0, block.size() - off);
    if (!end) return {};
    return std::string_view(reinterpret_cast<const char*>(block.data() + off),
                            size_t(static_cast<const uint8_t*>(end) - (block.data() + off)));
}

}  // namespace

// Two names may carry the same value; reverse_lookup then chooses between them. Count and offsets
// are stored in 16 bits, so every name must start below 65536.
std::vector<uint8_t> name_index_build(std::vector<std::pair<std::string, uint16_t>> names)
{
    std::sort(names.begin(), names.end(),
              [](const auto& a, const auto& b) { return compare_names(a.first, b.first) < 0; });
    size_t n = names.size();
    // Both tables are reserved first so that the names can be appended behind them. For "a" = 5
    // and "b" = 300 they take 2 + 4 * 2 = 10 bytes, the names start at 10 and 12, and 300 is
    // stored as the bytes 1, 44.
    std::vector<uint8_t> out(2 + 4 * n, 0);
    out[0] = uint8_t(n >> 8);
    out[1] = uint8_t(n);
    for (size_t k = 0; k < n; ++k) {
        size_t off = out.size();
        out[2 + 2 * k] = uint8_t(off >> 8);
        out[3 + 2 * k] = uint8_t(off);
        out[2 + 2 * n + 2 * k] = uint8_t(names[k].second >> 8);
        out[3 + 2 * n + 2 * k] = uint8_t(names[k].second);
        out.insert(out.end(), names[k].first.begin(), names[k].first.end());
        out.push_back(0);
    }
    return out;
}

// The sort order is not checked here; name_table_find takes it as given.
bool name_index_valid(std::span<const uint8_t> block)
{
    if (block.size() < 2) return false;
    size_t n = be16(block.data());
    if (2 + 4 * n > block.size()) return false;
    for (size_t k = 0; k < n; ++k) {
        size_t off = be16(block.data() + 2 + 2 * k);
        if (off >= block.size() || !std::memchr(block.data() + off, 0, block.size() - off))
            return false;
    }
    return true;
}

// A block too short for the tables its count announces counts as empty, which keeps the table
// reads of the accessors inside the block. With N = 3 it needs at least 2 + 12 = 14 bytes.
int name_index_count(std::span<const uint8_t> block)
{
    if (block.size() < 2) return 0;
    int n = int(be16(block.data()));
    return 2 + 4 * size_t(n) <= block.size() ? n : 0;
}

std::string_view name_index_name(std::span<const uint8_t> block, int k)
{
    int n = name_index_count(block);
    if (k < 1 || k > n) return {};
    // Offset k sits at 2 + 2 * (k - 1), which is 2 * k.
    return text_at(block, be16(block.data() + 2 * k));
}

unsigned name_index_value(std::span<const uint8_t> block, int k)
{
    int n = name_index_count(block);
    if (k < 1 || k > n) return 0;
    // The values start behind the N offsets: with N = 3, value 2 is at 2 + 6 + 2 = 10.
    return be16(block.data() + 2 + 2 * size_t(n) + 2 * size_t(k - 1));
}

int name_table_find(std::span<const uint8_t> index, std::string_view name)
{
    int n = name_index_count(index);
    // An empty name is refused because a broken entry also reads as an empty view and would
    // compare equal to it.
    if (n < 1 || name.empty()) return -1;
    int low = 1, high = n;
    while (low <= high) {
        int mid = (low + high) / 2;
        int c = compare_names(name, name_index_name(index, mid));
        if (c == 0) return int(name_index_value(index, mid));
        if (c > 0) low = mid + 1;
        else high = mid - 1;
    }
    return -1;
}

// A name's sorted position is also its slot number, so adding a name shifts the slots of those
// sorted after it, and the slot block must be laid out to match.
std::vector<uint8_t> program_index_build(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return compare_names(a, b) < 0; });
    size_t n = names.size();
    // For "x" and "y" the header takes 2 + 2 * 2 = 6 bytes, so the names start at 6 and 8.
    std::vector<uint8_t> out(2 + 2 * n, 0);
    out[0] = uint8_t(n);
    out[1] = uint8_t(n >> 8);
    for (size_t k = 0; k < n; ++k) {
        size_t off = out.size();
        out[2 + 2 * k] = uint8_t(off);
        out[3 + 2 * k] = uint8_t(off >> 8);
        out.insert(out.end(), names[k].begin(), names[k].end());
        out.push_back(0);
    }
    return out;
}

static int program_index_count(std::span<const uint8_t> block)
{
    if (block.size() < 2) return 0;
    int n = le16(block.data());
    if (n < 0 || 2 + 2 * size_t(n) > block.size()) return 0;
    return n;
}

bool program_index_valid(std::span<const uint8_t> block)
{
    if (block.size() < 2) return false;
    int n = le16(block.data());
    if (n < 0 || 2 + 2 * size_t(n) > block.size()) return false;
    for (int k = 1; k <= n; ++k) {
        int off = le16(block.data() + 2 * k);
        if (off < 0 || size_t(off) >= block.size() ||
            !std::memchr(block.data() + off, 0, block.size() - size_t(off)))
            return false;
    }
    return true;
}

std::string_view program_index_name(std::span<const uint8_t> block, int k)
{
    int n = program_index_count(block);
    if (k < 1 || k > n) return {};
    int off = le16(block.data() + 2 * k);
    if (off < 0) return {};
    return text_at(block, size_t(off));
}

// Unlike name_table_find this returns the position itself, so 0 can stand for not found.
int program_index_find(std::span<const uint8_t> block, std::string_view name)
{
    int n = program_index_count(block);
    if (n < 1 || name.empty()) return 0;
    int low = 1, high = n;
    while (low <= high) {
        int mid = (low + high) / 2;
        int c = compare_names(name, program_index_name(block, mid));
        if (c == 0) return mid;
        if (c > 0) low = mid + 1;
        else high = mid - 1;
    }
    return 0;
}

// ---- Words and commands -----------------------------------------------------------------

namespace {

// Reads the identifier of a text, lower-cased; false when there is none or it has 48 or
// more characters.
bool read_identifier(const char* text, std::string& out)
{
    out.clear();
    if (!text) return false;
    // Bytes of 128 and above are negative as signed char and are skipped like blanks.
    const char* p = text;
    while (*p && static_cast<signed char>(*p) <= 32) ++p;
    auto is_alpha = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    };
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!is_alpha(*p)) return false;
    while (is_alpha(*p) || is_digit(*p)) {
        // The buffer holds 47 characters at most; a 48th makes the whole word fail instead of
        // being cut to a shorter name that might exist.
        if (out.size() >= 47) return false;
        char c = *p++;
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        out += c;
    }
    return true;
}

}  // namespace

// Text behind the identifier is ignored: "List(3)" looks up "list". Only names stored in lower
// case can be found this way.
int symbol_find_word(const char* text)
{
    std::string word;
    if (!read_identifier(text, word)) return -1;
    return name_table_find(rt_defs.command_names, word);
}

// ---- Variables and local names --------------------------------------------------------------

namespace {

// 0x2000 + number of the function whose blocks are loaded, 0 for none.
int local_function = 0;
std::vector<uint8_t> local_names;
std::vector<uint8_t> local_slots;

}  // namespace

// The returned address points into the slot vector, so a local one is dead after
// local_names_release or the load of another function.
void* variable_find(bool use_local, std::string_view identifier, std::string* name_out)
{
    if (use_local && local_function && !local_names.empty()) {
        int k = program_index_find(local_names, identifier);
        // Position k needs slots up to byte 4 * k; a local name without a complete slot falls
        // through to the program names.
        if (k > 0 && 4 * size_t(k) <= local_slots.size()) {
            if (name_out) *name_out = std::string(program_index_name(local_names, k));
            return local_slots.data() + 4 * size_t(k - 1);
        }
    }
    int k = program_index_find(rt_defs.program_names, identifier);
    if (k > 0 && 4 * size_t(k) <= rt_defs.program_slots.size()) {
        if (name_out) *name_out = std::string(program_index_name(rt_defs.program_names, k));
        return rt_defs.program_slots.data() + 4 * size_t(k - 1);
    }
    return nullptr;
}

void local_names_release()
{
    local_names.clear();
    local_slots.clear();
    local_function = 0;
}

int local_names_loaded_function() { return local_function; }

// Defined with the definitions: the kept compiled-code table.
std::FILE* macode_file_handle();

int local_names_load_function(int function)
{
    if (!rt_defs.local_names_flag) return -1;
    // Both forms are accepted: 0x2003 and 3 mean the same function.
    int number = function >= 0x2000 ? function - 0x2000 : function;
    if (number < 0 || size_t(number) >= rt_defs.functions.size()) return -1;
    if (local_function == 0x2000 + number) return 0;
    // The old blocks go before anything is read, so a failure further down leaves none loaded
    // rather than those of another function.
    local_names_release();
    std::FILE* f = macode_file_handle();
    if (!f) return -1;
    const compiled_function_record& r = rt_defs.functions[size_t(number)];
    if (r.code_length < 0) return -1;
    // Behind the code lie a 2-byte little-endian size, the name index, a second size and the
    // slots.
    if (std::fseek(f, long(r.code_offset) + r.code_length, SEEK_SET) != 0) return -1;
    uint8_t b[2];
    if (std::fread(b, 1, 2, f) != 2) return -1;
    int size1 = le16(b);
    if (size1 <= 0) return -1;
    std::vector<uint8_t> names(static_cast<size_t>(size1));
    if (std::fread(names.data(), 1, names.size(), f) != names.size()) return -1;
    if (std::fread(b, 1, 2, f) != 2) return -1;
    int size2 = le16(b);
    if (size2 < 0) return -1;
    std::vector<uint8_t> slots(static_cast<size_t>(size2));
    if (size2 && std::fread(slots.data(), 1, slots.size(), f) != slots.size()) return -1;
    // The blocks are read into local vectors and moved into the shared ones only after this check,
    // so a damaged index is never searched.
    if (!program_index_valid(names)) return -1;
    local_names = std::move(names);
    local_slots = std::move(slots);
    local_function = 0x2000 + number;
    return 0;
}

// ---- Reverse lookup ---------------------------------------------------------------------

char* name_buffer() { return name_buf; }

namespace {

enum class name_form { longest_cut, shortest_cut, longest_full };

// Only the first two names with value n, in sorted order, are considered. Without a match the
// buffer becomes an empty string, not null.
const char* reverse_lookup(int n, name_form form)
{
    std::span<const uint8_t> index = rt_defs.command_names;
    const int count = name_index_count(index);
    std::string_view first, second;
    int found = 0;
    // The values follow the name offsets, big-endian; they are scanned in blocks of 16 with
    // one test a block (a window's regeneration text asks for its command's name each time it
    // is drawn, over some thousand names).
    const uint8_t* values = count > 0 ? index.data() + 2 + 2 * size_t(count) : nullptr;
    const uint8_t high = uint8_t(unsigned(n) >> 8), low = uint8_t(n);
    // The plain & avoids a branch for each byte, which suits the test over a whole block below.
    const auto is_n = [&](int k) { return (values[2 * k] == high) & (values[2 * k + 1] == low); };
    constexpr int block = 16;
    // Values have 16 bits, so a larger n must be kept out: 0x10005 would otherwise match the entry
    // for 5.
    for (int k = 0; n >= 0 && n <= 0xFFFF && k < count && found < 2;) {
        if (k + block <= count) {
            bool any = false;
            for (int j = 0; j < block; ++j) any |= is_n(k + j);
            if (!any) {
                k += block;
                continue;
            }
        }
        for (const int last = std::min(count, k + block); k < last && found < 2; ++k) {
            if (!is_n(k)) continue;
            (found == 0 ? first : second) = name_index_name(index, k + 1);
            ++found;
        }
    }
    // With two names the longer is the long form (the first on a tie) and the shorter the
    // short form (the second on a tie).
    std::string_view longer = first, shorter = first;
    if (found == 2) {
        longer = second.size() > first.size() ? second : first;
        shorter = second.size() <= first.size() ? second : first;
    }
    std::string_view pick = (form == name_form::shortest_cut) ? shorter : longer;
    size_t len = pick.size();
    // A one-character variant ending is dropped for commands only: "draw_w" becomes "draw", while
    // numbers from 0x2000 up, the functions, keep their full names.
    if (form != name_form::longest_full && n < 0x2000 && len >= 3 && pick[len - 2] == '_') len -= 2;
    if (len > 35) len = 35;
    if (len) std::memcpy(name_buf, pick.data(), len);
    name_buf[len] = '\0';
    return name_buf;
}

}  // namespace

const char* command_name(int n) { return reverse_lookup(n, name_form::longest_cut); }

const char* command_short_name(int n) { return reverse_lookup(n, name_form::shortest_cut); }

const char* command_name_full(int n) { return reverse_lookup(n, name_form::longest_full); }

// ---- Word matching against the current list ------------------------------------------

namespace {

uint32_t clear_flags_mask = 0;
uint32_t flag_prefix_bits = 0;  // the bits of the last flag prefix read, 0 without one
std::string match_result;

// Only a is folded to lower case; b must be lower case already.
bool equal_ignoring_case(const char* a, size_t alen, const std::string& b)
{
    if (alen != b.size()) return false;
    for (size_t i = 0; i < alen; ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

// Returns the first matching item, so the order of the list settles duplicates. Items whose value
// starts with '$' cannot be matched.
int match_items(const std::string& copy, bool word_has_at)
{
    for (int k = 0; k < current_list_count; ++k) {
        const char* value =
            size_t(k) < list_item_values.size() ? list_item_values[size_t(k)] : nullptr;
        if (value && value[0] == '$') continue;
        const char* name =
            size_t(k) < list_item_names.size() ? list_item_names[size_t(k)] : nullptr;
        if (!name) continue;
        // A leading '@' on the first item is a mark the user need not type; it takes part in the
        // comparison only when the word has one too.
        if (k == 0 && name[0] == '@' && !word_has_at) ++name;
        // An item can be matched by its key or by its label: "{del}Delete" answers to both "del"
        // and "delete". The key ends at '}' or at the first blank.
        if (name[0] == '{') {
            const char* key = name + 1;
            size_t klen = 0;
            while (key[klen] && key[klen] != '}' && static_cast<unsigned char>(key[klen]) > 32)
                ++klen;
            if (equal_ignoring_case(key, klen, copy)) return k;
            const char* close = std::strchr(name, '}');
            if (!close) continue;
            name = close + 1;
            while (*name == ' ') ++name;
        }
        if (equal_ignoring_case(name, std::strlen(name), copy)) return k;
    }
    return -1;
}

}  // namespace

// The result points into text. For the bytes 1, 3, 5 and then "abc" the mask is 0x28, the clear
// mask 0xFFFFFFD7 and the result "abc".
const char* list_value_text(const char* text)
{
    flag_prefix_bits = 0;
    if (!text) return nullptr;
    if (text[0] != 1) {
        clear_flags_mask = 0;
        return text;
    }
    uint32_t mask = 0;
    const char* p = text + 1;
    // The terminator ends the loop as well, so bit 0 cannot be named.
    while (*p > 0 && *p < 24) {
        mask |= 1u << unsigned(*p);
        ++p;
    }
    clear_flags_mask = ~mask;
    flag_prefix_bits = mask;
    return p;
}

uint32_t list_clear_flags_mask() { return clear_flags_mask; }

uint32_t list_value_flag_bits() { return flag_prefix_bits; }

// A matched item without a value text returns null when no suffix applies, so index_out is what
// tells it from no match.
const char* list_match_word(const char* word, int* index_out)
{
    if (index_out) *index_out = -1;
    flag_prefix_bits = 0;
    if (!word || !*word) return nullptr;
    size_t len = std::strlen(word);
    // A trailing '_' marks items that expect a number, so typing it directly is refused.
    if (word[len - 1] == '_') return nullptr;
    std::string copy(word);
    for (char& c : copy)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');

    // Numeric suffix: letters after the first character, then 1..3 digits ending the word.
    std::string suffix;
    std::string searched = copy;
    if (copy.size() >= 2) {
        size_t d = copy.size();
        while (d > 1 && copy[d - 1] >= '0' && copy[d - 1] <= '9') --d;
        size_t digits = copy.size() - d;
        bool letters = true;
        for (size_t i = 1; i < d; ++i)
            if (copy[i] < 'a' || copy[i] > 'z') letters = false;
        // "ab7" gives the suffix "007" and searches for "ab_"; the zeros keep the suffix three
        // digits wide. With four or more digits the word is searched as typed.
        if (digits >= 1 && digits <= 3 && letters) {
            suffix = std::string(3 - digits, '0') + copy.substr(d);
            searched = copy.substr(0, d) + "_";
        }
    }

    bool word_has_at = word[0] == '@';
    int k = match_items(searched, word_has_at);
    // No item takes a number here, so the word is tried as typed, digits included, and the suffix
    // must not be appended.
    if (k < 0 && !suffix.empty()) {
        suffix.clear();
        k = match_items(copy, word_has_at);
    }
    if (k < 0) return nullptr;
    if (index_out) *index_out = k;
    const char* value = list_item_values[size_t(k)];
    if (suffix.empty()) return list_value_text(value);
    // The suffix goes behind the value, or behind the item index if there is none: item 4 with
    // "007" gives "4007". The static string keeps the result valid until the next suffixed match.
    if (value) {
        match_result = value;
    } else {
        char num[16];
        std::snprintf(num, sizeof num, "%d", k);
        match_result = num;
    }
    match_result += suffix;
    return list_value_text(match_result.c_str());
}
