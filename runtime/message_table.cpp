/*
 * Packs message texts into a table image, writes and parses its file form, and at run time hands
 * out texts by message number. In an image the entries hold offsets relative to the pool; encoding
 * adds the size of header and index to make them absolute, and decoding subtracts it again.
 * Run-time lookup uses no image: msg_open loads the raw file bytes, and msg_text unpacks one entry
 * and copies its text into a shared ring. Such a text lasts only until the ring comes round again,
 * while msg_keyword keeps copies of its own.
 */
#include "runtime/message_table.h"

#include "runtime/definitions.h"

#include "runtime/messages.h"
#include "runtime/table_files.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// Offset of the first text byte: 10 header bytes plus 4 for each of N+1 entries. With N = 4500
// that is 18014.
uint32_t index_size(int highest)
{
    return 4u * uint32_t(highest) + 14u;  // identifier, N and N+1 entries
}

}  // namespace

// Number -58 gives entry 3942 when highest is at least that. Entry 0 doubles as the text for
// numbers the table does not cover.
int message_entry_index(int number, int highest)
{
    long index = long(number) + message_number_bias;
    if (index < 0 || index > highest) return 0;
    return int(index);
}

// Offset 0x2ABCD with class 2 becomes AB CD, the length, then 0A (class 2 shifted to 8, plus the
// top offset bits 2). Offset bits above 17 are dropped silently, so the caller must check the
// range first.
void message_entry_pack(uint32_t absolute_offset, uint8_t length, uint8_t msg_class, uint8_t out[4])
{
    out[0] = uint8_t((absolute_offset >> 8) & 0xFF);
    out[1] = uint8_t(absolute_offset & 0xFF);
    out[2] = length;
    out[3] = uint8_t(((msg_class & 0x3F) << 2) | ((absolute_offset >> 16) & 0x03));
}

message_entry message_entry_unpack(const uint8_t in[4])
{
    message_entry e;
    e.pool_offset = (uint32_t(in[3] & 0x03) << 16) | (uint32_t(in[0]) << 8) | in[1];
    e.length = in[2];
    e.msg_class = uint8_t(in[3] >> 2);
    return e;
}

int message_table_set_text(message_table_image& table, int index, std::string_view text,
                           int msg_class)
{
    if (index < 0 || index >= message_entry_count) return message_table_bad_index;
    if (text.size() > message_text_max || msg_class < 0 || msg_class > 63)
        return message_table_too_large;
    // The checks come before any change, so a refused text leaves the table as it was. Setting an
    // index again appends the new text; the old bytes stay in the pool and still count towards its
    // capacity.
    size_t stored = text.empty() ? 1 : text.size();
    if (table.pool.size() + stored > message_pool_capacity) return message_table_too_large;
    message_entry& e = table.entries[size_t(index)];
    e.pool_offset = uint32_t(table.pool.size());
    e.length = uint8_t(stored);
    e.msg_class = uint8_t(msg_class);
    if (text.empty()) table.pool.push_back(0);
    else table.pool.insert(table.pool.end(), text.begin(), text.end());
    if (index > table.highest) table.highest = index;
    return message_table_ok;
}

std::string message_table_get_text(const message_table_image& table, int index)
{
    if (index < 0 || size_t(index) >= table.entries.size()) return {};
    const message_entry& e = table.entries[size_t(index)];
    // An entry that was never set has offset 0 and length 0 and so yields an empty text.
    if (size_t(e.pool_offset) + e.length > table.pool.size()) return {};
    return std::string(reinterpret_cast<const char*>(table.pool.data()) + e.pool_offset, e.length);
}

int message_table_encode(const message_table_image& table, std::vector<uint8_t>& out)
{
    out.clear();
    int n = table.highest;
    if (n < 0 || n >= message_entry_count || size_t(n) >= table.entries.size())
        return message_table_bad_index;
    uint32_t base = index_size(n);
    // Absolute offsets have 18 bits, so index and pool together may take 262144 bytes. With N =
    // 4500 this leaves 244130 for the pool, less than message_table_set_text accepts.
    if (base + table.pool.size() > (1u << 18)) return message_table_too_large;
    out.assign(base + table.pool.size(), 0);
    std::memcpy(out.data(), message_table_identifier, 8);
    out[8] = uint8_t(n >> 8);
    out[9] = uint8_t(n & 0xFF);
    for (int i = 0; i <= n; ++i) {
        const message_entry& e = table.entries[size_t(i)];
        message_entry_pack(e.pool_offset + base, e.length, e.msg_class, out.data() + 10 + 4 * i);
    }
    if (!table.pool.empty()) std::memcpy(out.data() + base, table.pool.data(), table.pool.size());
    return message_table_ok;
}

int message_table_decode(std::span<const uint8_t> bytes, message_table_image& table)
{
    // The caller's former contents are gone even when decoding fails; pool and highest are filled
    // in only after the whole index has passed.
    table = message_table_image{};
    if (bytes.size() < 10) return message_table_short_header;
    if (std::strncmp(reinterpret_cast<const char*>(bytes.data()), message_table_identifier, 8) != 0)
        return message_table_bad_identifier;
    int n = (int(bytes[8]) << 8) | bytes[9];
    if (n == 0) return message_table_empty;
    if (n >= message_entry_count) return message_table_bad_index;
    uint32_t base = index_size(n);
    if (bytes.size() < base) return message_table_short_index;

    // The pool ends at the furthest end of any text, not at the last entry: texts at 0 with length
    // 10 and at 4 with length 2 give 10. File bytes beyond that are not kept.
    size_t pool_end = 0;
    for (int i = 0; i <= n; ++i) {
        message_entry e = message_entry_unpack(bytes.data() + 10 + 4 * i);
        if (e.pool_offset < base) return message_table_bad_entry;
        e.pool_offset -= base;
        pool_end = std::max(pool_end, size_t(e.pool_offset) + e.length);
        table.entries[size_t(i)] = e;
    }
    if (base + pool_end > bytes.size()) return message_table_short_pool;
    table.pool.assign(bytes.begin() + base, bytes.begin() + base + long(pool_end));
    table.highest = n;
    return message_table_ok;
}

int message_table_write_file(const std::string& path, const message_table_image& table)
{
    std::vector<uint8_t> bytes;
    if (int rc = message_table_encode(table, bytes)) return rc;
    return table_write_file(path, bytes) == 0 ? message_table_ok : message_table_io_error;
}

int message_table_read_file(const std::string& path, message_table_image& table)
{
    // Only a regular file is read: a stream over a folder fails inside the read itself.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return message_table_io_error;
    std::ifstream in(path, std::ios::binary);
    if (!in) return message_table_io_error;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    if (in.bad()) return message_table_io_error;
    return message_table_decode(bytes, table);
}

// ---- Run-time lookup --------------------------------------------------------------------

namespace {

// The whole table file, read once when it is opened: a sheet prints hundreds of messages
// per redisplay, and a seek and read per message cost more than the formatting.
std::vector<uint8_t> message_bytes;
int message_highest = 0;

char message_ring[message_ring_size];
size_t ring_counter = 0;
const char* last_fetched = message_ring;

constexpr const char no_table_text[] = "Cannot access message file";

// Slot i of keyword_cache and keyword_filled belongs to the number at position i here, so the
// three arrays must keep the same size and order.
constexpr int keyword_numbers[18] = {-242, -241, -240, -239, -238, -230, -228, -221, -198,
                                     -158, -128, -127, -98,  -68,  -66,  -65,  -58,  -39};
char keyword_cache[18][28];
bool keyword_filled[18];

// Reads f from its start to its end into out.
bool read_whole_file(std::FILE* f, std::vector<uint8_t>& out)
{
    if (std::fseek(f, 0, SEEK_END) != 0) return false;
    const long size = std::ftell(f);
    // The caller has already read the header, so the position goes back to byte 0; the absolute
    // offsets of the entries can then index out directly.
    if (size < 10 || std::fseek(f, 0, SEEK_SET) != 0) return false;
    out.resize(size_t(size));
    return std::fread(out.data(), 1, out.size(), f) == out.size();
}

// Opens the first usable copy of the message table; 0 or -1 (reported).
int msg_open_table()
{
    msg_close();
    // Starts as a failure, so that the root copies are tried when table_choice_flags skips the
    // first one.
    int rc = -7;
    if (!table_choice_flags) rc = amo_open(0, "usmsgs.amo", message_table_identifier);
    if (rc) rc = amo_open(1, "usmsgs.amo", message_table_identifier);
    if (rc) rc = amo_open(1, "rtmsgs.amo", message_table_identifier);
    if (rc == 0) {
        message_highest = int(amo_read_be16());
        // Limits the index range that msg_text accepts to the entries the format allows.
        if (message_highest >= message_entry_count) message_highest = message_entry_count - 1;
        if (message_highest > 0 && amo_current_file()) {
            // The file is taken over from the amo functions, so it is closed here whether or not
            // the read succeeds.
            std::FILE* f = amo_take_current();
            const bool read = f && read_whole_file(f, message_bytes);
            if (f) std::fclose(f);
            if (read) return 0;
            // A failed read may leave a sized buffer behind, and msg_text takes a nonempty one for
            // a table.
            message_bytes.clear();
        }
        message_highest = 0;
        amo_close(0);
    }
    // No usable table: lookups fall back to the fixed text; report with the last path.
    message_highest = 0;
    amo_close(-7);
    return -1;
}

}  // namespace

int msg_open()
{
    // The opening sits in its own function so that each of its returns passes the call that ends
    // the hold.
    amo_hold_skipped(true);
    const int r = msg_open_table();
    amo_hold_skipped(false);
    return r;
}

void msg_close()
{
    // Ring texts and cached keywords survive the close, since both are copies outside
    // message_bytes.
    message_bytes.clear();
    message_bytes.shrink_to_fit();
    message_highest = 0;
}

int msg_table_highest() { return message_highest; }

const char* msg_text(int number, int* class_out)
{
    // Set first, so that each early return below reports class 2 with the fixed text.
    if (class_out) *class_out = 2;
    if (message_bytes.empty() || message_highest == 0) return no_table_text;
    const size_t index = size_t(message_entry_index(number, message_highest));
    const size_t entry = 10 + 4 * index;
    // N comes from the header alone, so a file cut short can lack the entry or, further down, its
    // text.
    if (entry + 4 > message_bytes.size()) return no_table_text;
    message_entry e = message_entry_unpack(message_bytes.data() + entry);
    if (size_t(e.pool_offset) + e.length > message_bytes.size()) return no_table_text;
    // Wraps when text and NUL do not both fit: at counter 700 a text of 43 ends exactly at byte
    // 743, while one of 44 starts again at 0. A length is at most 255, so it fits after a wrap.
    if (ring_counter + e.length >= message_ring_size) ring_counter = 0;
    char* slot = message_ring + ring_counter;
    std::memcpy(slot, message_bytes.data() + e.pool_offset, e.length);
    slot[e.length] = '\0';
    ring_counter += size_t(e.length) + 1;
    last_fetched = slot;
    if (class_out) *class_out = e.msg_class;
    return slot;
}

const char* message_text(int number) { return msg_text(number, nullptr); }

const char* msg_last_text() { return last_fetched; }

size_t msg_ring_counter() { return ring_counter; }

const char* msg_ring_base() { return message_ring; }

const char* msg_keyword(int number)
{
    for (int i = 0; i < 18; ++i) {
        if (keyword_numbers[i] != number) continue;
        // The first fetch is final, even if it was the fixed text, so the table must be open
        // before a keyword is first asked for.
        if (!keyword_filled[i]) {
            std::snprintf(keyword_cache[i], sizeof keyword_cache[i], "%s", message_text(number));
            keyword_filled[i] = true;
        }
        return keyword_cache[i];
    }
    return "";
}
