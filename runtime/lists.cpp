/*
 * Writes and reads a binary table of named lists and keeps one list unpacked as the current one.
 * list_open checks the directory and keeps the file handle, list_find turns a name into a list
 * number, and list_select loads that list through list_load when it is not cached and points the
 * item arrays at its texts. The label and key lookups work on those arrays, so a list must have
 * been selected, or the arrays filled by a provider, beforehand. The item pointers lead into the
 * cache, which ties the current list to the cache contents.
 */
#include "runtime/lists.h"

#include "runtime/menu_items.h"
#include "runtime/name_index.h"
#include "runtime/table_files.h"
#include "messages/runtime_tables.h"

#include <cstdio>
#include <cstring>
#include <utility>

int current_list = -1;
int current_list_count = 0;
std::vector<const char*> list_item_names;
std::vector<const char*> list_item_values;

namespace {

// Owned here once list_open has taken it over from the table reader; list_close closes it.
// Non-null is also the sign that the table is open.
std::FILE* list_file = nullptr;
unsigned menu_pool_size = 0;
std::vector<uint8_t> list_names;
struct directory_entry {
    uint16_t word = 0;
    uint32_t offset = 0;
};
std::vector<directory_entry> directory;
int64_t list_file_size = 0;

// Filled from front to back and emptied only as a whole; cache_fill is the first free byte.
uint8_t list_cache[list_cache_size];
size_t cache_fill = 0;
unsigned table_generation = 0;       // opens and closes of the table
std::vector<uint16_t> cache_offset;  // per list; 0xFFFF not loaded
unsigned file_reads = 0;
// Length of the cached copy of each list (for bounds checks while selecting).
std::vector<uint16_t> cached_length;

// Cannot collide with a real offset, since those stay below list_cache_size (20000).
constexpr uint16_t not_loaded = 0xFFFF;

void drop_cache()
{
    for (uint16_t& o : cache_offset) o = not_loaded;
    cache_fill = 0;
    // The item arrays point into the bytes that the next load overwrites, so no list may stay
    // current.
    if (current_list >= 0) {
        current_list = -1;
        current_list_count = 0;
    }
}

void put_be16(std::vector<uint8_t>& out, unsigned v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

unsigned be16(const uint8_t* p) { return (unsigned(p[0]) << 8) | p[1]; }

// Pointer to a NUL-terminated text at offset `off` of a list of `len` bytes, or null.
const char* list_text(const uint8_t* list, size_t len, unsigned off)
{
    // Offset 0 is the mark for "no text"; it can never be a real text, as the item count stands
    // there.
    if (off == 0 || off >= len) return nullptr;
    // The terminator must lie inside the list itself, otherwise a string would run on into the
    // next cached list.
    if (!std::memchr(list + off, 0, len - off)) return nullptr;
    return reinterpret_cast<const char*>(list + off);
}

}  // namespace

// Builds each list body first, because the directory needs the body lengths, then writes header,
// index, directory and bodies in that order. One list with the single item ("a", "1") gives the
// body 00 01, 00 06, 00 08, 'a' 0, '1' 0: the texts start at 2 + 4 * 1 = 6 and the body is 10
// bytes long.
int list_table_encode(const std::vector<list_source>& lists, uint16_t pool_size,
                      std::vector<uint8_t>& out)
{
    out.clear();
    std::vector<std::pair<std::string, uint16_t>> names;
    for (size_t i = 0; i < lists.size(); ++i) names.emplace_back(lists[i].name, uint16_t(i));
    std::vector<uint8_t> index = name_index_build(names);
    if (index.size() > 0xFFFF || lists.size() > 0xFFFF) return -1;

    std::vector<std::vector<uint8_t>> bodies;
    for (const list_source& l : lists) {
        size_t n = l.items.size();
        // Zero-filled, so an item without a value keeps value offset 0, which list_text reads as
        // null.
        std::vector<uint8_t> body(2 + 4 * n, 0);
        body[0] = uint8_t(n >> 8);
        body[1] = uint8_t(n);
        for (size_t k = 0; k < n; ++k) {
            size_t off = body.size();
            body[2 + 2 * k] = uint8_t(off >> 8);
            body[3 + 2 * k] = uint8_t(off);
            body.insert(body.end(), l.items[k].first.begin(), l.items[k].first.end());
            body.push_back(0);
            if (l.items[k].second) {
                off = body.size();
                body[2 + 2 * n + 2 * k] = uint8_t(off >> 8);
                body[3 + 2 * n + 2 * k] = uint8_t(off);
                body.insert(body.end(), l.items[k].second->begin(), l.items[k].second->end());
                body.push_back(0);
            }
        }
        // The length shares its 16-bit word with the menu kind bit, so a body must stay below
        // 0x4000 (16384) bytes; this is tighter than the cache limit of 20000. Text offsets that
        // outgrew 16 bits are discarded here with the body.
        if (body.size() >= list_cache_size || body.size() >= list_menu_kind_bit) return -1;
        bodies.push_back(std::move(body));
    }

    // Eight bytes are the seven characters of the identifier and its terminator.
    out.assign(list_table_identifier, list_table_identifier + 8);
    put_be16(out, pool_size);
    put_be16(out, unsigned(index.size()));
    out.insert(out.end(), index.begin(), index.end());
    put_be16(out, unsigned(lists.size()));
    // File position of the first body, just behind the directory. With a 20-byte index and two
    // lists, 8 + 2 + 2 + 20 + 2 = 34 bytes are written so far, and the directory adds 10, giving
    // 44.
    size_t offset = out.size() + 5 * lists.size();
    for (size_t i = 0; i < lists.size(); ++i) {
        // The directory stores file offsets in three bytes. On this failure out already holds part
        // of a table, so callers must go by the result.
        if (offset + bodies[i].size() > 0xFFFFFF) return -1;
        put_be16(out, unsigned(bodies[i].size()) | (lists[i].menu ? list_menu_kind_bit : 0));
        out.push_back(uint8_t(offset >> 16));
        out.push_back(uint8_t(offset >> 8));
        out.push_back(uint8_t(offset));
        offset += bodies[i].size();
    }
    for (const auto& b : bodies) out.insert(out.end(), b.begin(), b.end());
    return 0;
}

int list_open(int mode)
{
    if (list_file) return 0;
    int rc = amo_open(0, "ulists.amo", list_table_identifier);
    if (rc) rc = amo_open(1, "ulists.amo", list_table_identifier);
    if (rc) rc = amo_open(1, "alists.amo", list_table_identifier);
    if (rc) return amo_close(rc);
    list_file_size = amo_current_size();
    // The directory stays unread, so no list can be found or selected in this mode. A later
    // list_open with another mode returns at once until list_close has run.
    if (mode == 100) {
        list_file = amo_take_current();
        return 0;
    }
    menu_pool_size = amo_read_be16();
    if (mode == 0) {
        int prc = menu_pool_reset_size(menu_pool_size);
        if (prc) {
            amo_close(prc);
            return -1;
        }
    }
    unsigned s = amo_read_be16();
    if (amo_read_block(s, list_names)) return -1;
    if (!list_names.empty() && !name_index_valid(list_names)) return amo_close(-8);
    unsigned c = amo_read_be16();
    std::vector<uint8_t> dir;
    if (amo_read_block(size_t(c) * 5, dir)) return -1;
    if (!amo_current_file()) return amo_close(0);
    std::vector<directory_entry> entries(c);
    for (unsigned i = 0; i < c; ++i) {
        const uint8_t* p = dir.data() + 5 * i;
        entries[i].word = uint16_t(be16(p));
        // Three bytes, high byte first: 00 01 2C gives 300. With the word 0x4010 the list is a
        // menu list of 16 bytes, which ends at 316.
        entries[i].offset = (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 8) | p[4];
        // a list that the file does not hold whole: the table is cut short, and every read
        // of the list would fail later without a word
        const int64_t end = int64_t(entries[i].offset) + (entries[i].word & ~list_menu_kind_bit);
        if (end > list_file_size) return amo_close(msg_file_damaged);
    }
    // Replaced only after every entry has passed the check, together with the per-list cache
    // arrays, which must have the same size as the directory.
    directory = std::move(entries);
    cache_offset.assign(c, not_loaded);
    cached_length.assign(c, 0);
    cache_fill = 0;
    current_list = -1;
    current_list_count = 0;
    list_file = amo_take_current();
    ++table_generation;
    return 0;
}

unsigned list_generation() { return table_generation; }

void list_close()
{
    if (list_file) std::fclose(list_file);
    list_file = nullptr;
    directory.clear();
    cache_offset.clear();
    cached_length.clear();
    list_names.clear();
    cache_fill = 0;
    current_list = -1;
    current_list_count = 0;
    ++table_generation;
}

int list_table_count() { return int(directory.size()); }

unsigned list_menu_pool_size() { return menu_pool_size; }

// Finds the number through the name index, then lets the directory decide: a number beyond it, an
// entry whose word is 0, or a list of the other kind counts as not found. A null name is looked up
// as an empty one.
int list_find(const char* name, int menu_kind)
{
    int n = name_table_find(list_names, name ? name : "");
    if (n < 0 || size_t(n) >= directory.size()) return -1;
    uint16_t word = directory[size_t(n)].word;
    if (word == 0) return -1;
    bool is_menu = (word & list_menu_kind_bit) != 0;
    if (is_menu != (menu_kind != 0)) return -1;
    return n;
}

int list_load(int n)
{
    if (n < 0 || size_t(n) >= directory.size() || !list_file) return -1;
    size_t len = directory[size_t(n)].word & ~list_menu_kind_bit;
    if (len == 0 || len >= list_cache_size) return -1;
    // Equality also empties the cache: with 15000 bytes used, a list of 5000 forces a drop while
    // one of 4999 still fits. After a drop each list fits, since len is below the cache size. A
    // load that fails later has still lost the old contents.
    if (list_cache_size - cache_fill <= len) drop_cache();
    uint32_t off = directory[size_t(n)].offset;
    if (int64_t(off) + int64_t(len) > list_file_size) return -1;
    if (std::fseek(list_file, long(off), SEEK_SET) != 0) return -1;
    ++file_reads;
    if (std::fread(list_cache + cache_fill, 1, len, list_file) != len) return -1;
    // Recorded only after a complete read, so a failed load leaves the list marked as not loaded
    // and cache_fill unmoved.
    cache_offset[size_t(n)] = uint16_t(cache_fill);
    cached_length[size_t(n)] = uint16_t(len);
    cache_fill += len;
    return 0;
}

bool list_cached(int n)
{
    return n >= 0 && size_t(n) < cache_offset.size() && cache_offset[size_t(n)] != not_loaded;
}

unsigned list_file_reads() { return file_reads; }

void list_select(int n)
{
    if (n < 0 || size_t(n) >= directory.size()) {
        current_list = -1;
        current_list_count = 0;
        return;
    }
    if (!list_cached(n)) {
        if (list_load(n)) {
            current_list = -1;
            current_list_count = 0;
            return;
        }
    } else if (n == current_list) {
        // Already current: only the item count is restored (a provider may have changed it).
        const uint8_t* list = list_cache + cache_offset[size_t(n)];
        current_list_count = int(be16(list));
        return;
    }
    const uint8_t* list = list_cache + cache_offset[size_t(n)];
    size_t len = cached_length[size_t(n)];
    unsigned count = len >= 2 ? be16(list) : 0;
    // The count must leave room for both offset tables: 3 items need 2 + 12 = 14 bytes. A list too
    // short for its count is taken as empty.
    if (2 + 4 * size_t(count) > len) count = 0;
    list_item_names.assign(count, nullptr);
    list_item_values.assign(count, nullptr);
    for (unsigned k = 0; k < count; ++k) {
        const char* name = list_text(list, len, be16(list + 2 + 2 * k));
        // Names are never null after a selection, while a null value means that the item has none.
        list_item_names[k] = name ? name : "";
        list_item_values[k] = list_text(list, len, be16(list + 2 + 2 * count + 2 * k));
    }
    current_list = n;
    current_list_count = int(count);
}

// Turns "{12}  Bore" into "Bore". The result points into the given text, so it lives only as long
// as that does.
const char* list_item_label(const char* name)
{
    if (!name) return "";
    if (name[0] != '{') return name;
    const char* close = std::strchr(name, '}');
    if (!close) return name;
    const char* p = close + 1;
    while (*p == ' ') ++p;
    return p;
}

char* underscores_to_blanks(char* text)
{
    for (; *text; ++text)
        if (*text == '_') *text = ' ';
    return text;
}

namespace {

// Item whose value text equals n, following the label rules; -1 none.
int item_of_value(int n)
{
    bool has_values = false;
    for (int k = 0; k < current_list_count; ++k)
        if (size_t(k) < list_item_values.size() && list_item_values[size_t(k)]) {
            has_values = true;
            break;
        }
    // In a list without any value texts the item's position is its value.
    if (!has_values) return (n >= 0 && n < current_list_count) ? n : -1;
    char wanted[16];
    // Values are compared as text, not as numbers: for n = 12 the value "12" matches, also behind
    // control characters, but "012" does not.
    std::snprintf(wanted, sizeof wanted, "%d", n);
    int heading_match = -1;
    for (int k = 0; k < current_list_count; ++k) {
        const char* v = list_item_values[size_t(k)];
        if (!v) continue;
        while (*v > 0 && *v < 32) ++v;  // leading control characters (flag prefixes)
        // (the first character first: most items differ there, and the call costs more)
        if (*v != wanted[0] || std::strcmp(v, wanted) != 0) continue;
        const char* name = list_item_names[size_t(k)];
        if (name && name[0] == '@') {
            // An item whose name starts with '@' is only a fallback: the search goes on for an
            // ordinary item, and among several such matches the last one wins.
            heading_match = k;
            continue;
        }
        return k;
    }
    return heading_match;
}

const char* to_name_buffer(const char* text, size_t len)
{
    char* buf = name_buffer();
    // The text is cut to 35 characters, so the buffer must hold at least 36 bytes.
    if (len > 35) len = 35;
    std::memcpy(buf, text, len);
    buf[len] = '\0';
    underscores_to_blanks(buf);
    return buf;
}

}  // namespace

// For an item named "{k}Some_label" this gives "Some label", and list_key_of_value gives "k". A
// value that is not found yields an empty text, not null.
const char* list_label_of_value(int n)
{
    int k = item_of_value(n);
    if (k < 0 || !list_item_names[size_t(k)]) return to_name_buffer("", 0);
    const char* label = list_item_label(list_item_names[size_t(k)]);
    return to_name_buffer(label, std::strlen(label));
}

const char* list_key_of_value(int n)
{
    int k = item_of_value(n);
    if (k < 0 || !list_item_names[size_t(k)]) return to_name_buffer("", 0);
    const char* name = list_item_names[size_t(k)];
    if (name[0] == '{') {
        const char* close = std::strchr(name, '}');
        if (close) return to_name_buffer(name + 1, size_t(close - name - 1));
    }
    return to_name_buffer(name, std::strlen(name));
}
