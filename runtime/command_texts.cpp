/*
 * Builds the table of command texts and serves it back one record at a time. read_command_record
 * loads a record into a static buffer and remembers its command; command_record_find and
 * print_command_text work on that buffer alone, so they find nothing until a read has succeeded
 * and then answer for the last command read. Printing goes through the installed functions, and an
 * entry left null drops its part of the output.
 */
#include "runtime/command_texts.h"

#include "runtime/table_files.h"
#include "runtime/service_tables.h"

#include <algorithm>
#include <cstring>

command_text_services command_text_service;

void command_text_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, command_text_service, VK_ENTRY(text), VK_ENTRY(attribute_text),
                  VK_ENTRY(end_line));
}

namespace {

uint8_t record[command_record_capacity];
size_t record_length = 0;
int cached_command = -1;
unsigned table_reads = 0;

}  // namespace

// Lays out the offset table first and appends the records behind it. With commands up to 2 the
// table takes bytes 8 to 16 and the first record begins at 17. A command without a record keeps
// offset 0, which no record can have.
int command_text_encode(const std::vector<command_record_source>& records,
                        std::vector<uint8_t>& out)
{
    int max_command = -1;
    for (const auto& r : records) {
        if (r.command < 0 || r.kind > 127) return -1;
        max_command = std::max(max_command, r.command);
    }
    out.assign(command_text_identifier, command_text_identifier + 8);
    out.resize(8 + 3 * size_t(max_command + 1), 0);
    std::vector<bool> seen(size_t(max_command + 1), false);
    for (const auto& r : records) {
        if (seen[size_t(r.command)]) return -1;
        seen[size_t(r.command)] = true;
        if (r.texts.size() > 255) return -1;
        std::vector<uint8_t> body;
        body.push_back(uint8_t(r.kind | (r.line_tables ? 0x80 : 0)));
        body.push_back(uint8_t(r.texts.size()));
        body.resize(2 + 4 * r.texts.size(), 0);
        for (size_t i = 0; i < r.texts.size(); ++i) {
            // Offsets count from the start of the body: with two texts the first stands at 2 + 4*2
            // = 10, and if it is OK, the second follows its zero at 13.
            size_t off = body.size();
            body[2 + 4 * i] = r.texts[i].key_a;
            body[3 + 4 * i] = r.texts[i].key_b;
            body[4 + 4 * i] = uint8_t(off >> 8);
            body[5 + 4 * i] = uint8_t(off);
            body.insert(body.end(), r.texts[i].text.begin(), r.texts[i].text.end());
            body.push_back(0);
        }
        if (body.size() > command_record_capacity) return -1;
        size_t at = out.size();
        if (at > 0xFFFFFF) return -1;
        uint8_t* entry = out.data() + 8 + 3 * size_t(r.command);
        entry[0] = uint8_t(at >> 16);
        entry[1] = uint8_t(at >> 8);
        entry[2] = uint8_t(at);
        out.push_back(uint8_t(body.size() >> 8));
        out.push_back(uint8_t(body.size()));
        out.insert(out.end(), body.begin(), body.end());
    }
    return 0;
}

void command_record_invalidate()
{
    cached_command = -1;
    record_length = 0;
}

int command_record_cached() { return cached_command; }

unsigned command_record_reads() { return table_reads; }

// The cache is emptied before the file is touched and set only when the whole record has been read
// and found to lie inside the file, so a failed read leaves no half-filled record to be found.
int read_command_record(int n)
{
    if (n >= 0 && n == cached_command) return record[0] & 127;
    command_record_invalidate();
    if (n < 0) return -1;
    if (amo_open(1, "ctable.amo", command_text_identifier)) return -1;
    ++table_reads;
    std::FILE* f = amo_current_file();
    int64_t size = amo_current_size();
    int64_t entry_at = 8 + 3 * int64_t(n);
    uint8_t e[3];
    if (entry_at + 3 > size || std::fseek(f, long(entry_at), SEEK_SET) != 0 ||
        amo_read_bytes(e, 3) != 3) {
        amo_close(0);
        command_record_invalidate();
        return -1;
    }
    int64_t at = (int64_t(e[0]) << 16) | (int64_t(e[1]) << 8) | e[2];
    size_t len = 0;
    bool ok = at != 0 && at + 2 <= size && std::fseek(f, long(at), SEEK_SET) == 0;
    if (ok) {
        len = amo_read_be16();
        ok = amo_current_file() && len >= 2 && len <= command_record_capacity &&
             at + 2 + int64_t(len) <= size && amo_read_bytes(record, len) == len;
    }
    // Nothing is reported: a missing record only means the command has no form.
    if (amo_current_file()) amo_close(0);
    if (!ok) return -1;
    record_length = len;
    cached_command = n;
    return record[0] & 127;
}

// The result points into the record buffer and holds until another record is read. Offset and
// terminating zero are checked against the record's length, so a damaged entry gives null and not
// a text that runs on.
const char* command_record_find(int a, int b)
{
    if (cached_command < 0 || record_length < 2) return nullptr;
    size_t k = record[1];
    if (2 + 4 * k > record_length) return nullptr;
    for (size_t i = 0; i < k; ++i) {
        const uint8_t* p = record + 2 + 4 * i;
        if (p[0] != a || p[1] != b) continue;
        size_t off = (size_t(p[2]) << 8) | p[3];
        if (off >= record_length || !std::memchr(record + off, 0, record_length - off))
            return nullptr;
        return reinterpret_cast<const char*>(record + off);
    }
    return nullptr;
}

int print_command_text(int a, int b, bool line_mode)
{
    if (cached_command < 0) return 0;
    int line_tables = record[0] & 0x80;
    const char* text = command_record_find(a, b);
    if (!text) return line_tables;
    if (!line_mode || !line_tables) {
        call_if(command_text_service.text, text);
        return line_tables;
    }
    const char* p = text;
    // Name## gives Name as attribute text and ## as plain text, then a line end. An empty line
    // still ends a line, but a newline at the very end adds none.
    while (*p) {
        const char* end = std::strchr(p, '\n');
        size_t len = end ? size_t(end - p) : std::strlen(p);
        size_t body = len;
        while (body > 0 && p[body - 1] == '#') --body;
        if (body > 0 && command_text_service.attribute_text)
            command_text_service.attribute_text(0x8000, 0, std::string(p, body).c_str());
        if (len > body && command_text_service.text)
            command_text_service.text(std::string(p + body, len - body).c_str());
        call_if(command_text_service.end_line);
        if (!end) break;
        p = end + 1;
    }
    return line_tables;
}
