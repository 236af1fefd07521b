/*
 * Writes and loads the binary table of runtime definitions: commands, symbols, constants, texts,
 * compiled functions, global data and conditions. definitions_encode lays the blocks out one after
 * another without a directory, and load_runtime_definitions reads them in the same order into
 * rt_defs, so a change on one side needs its match on the other. Compiled code stays in a second
 * file, which macode_open keeps open and code_block_load reads one block at a time. runtime_reload
 * empties the tables and loads them again.
 */
#include "runtime/definitions.h"

#include "platform/atomic_save.h"
#include "platform/paths.h"

#include "runtime/flags.h"
#include "runtime/lists.h"
#include "runtime/name_index.h"
#include "runtime/stroke_font.h"
#include "runtime/table_files.h"
#include "messages/runtime_tables.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

runtime_definitions rt_defs;
int runtime_ready = 0;

namespace {

// Owned here once macode_open has taken it over from the table reader, and closed only by
// macode_close.
std::FILE* macode_file = nullptr;

// ---- little helpers for the writer ----
void put_u8(std::vector<uint8_t>& o, unsigned v) { o.push_back(uint8_t(v)); }
void put_le16(std::vector<uint8_t>& o, unsigned v)
{
    o.push_back(uint8_t(v));
    o.push_back(uint8_t(v >> 8));
}
void put_be16(std::vector<uint8_t>& o, unsigned v)
{
    o.push_back(uint8_t(v >> 8));
    o.push_back(uint8_t(v));
}
void put_le32(std::vector<uint8_t>& o, uint32_t v)
{
    for (int i = 0; i < 4; ++i) o.push_back(uint8_t(v >> (8 * i)));
}
void put_bytes(std::vector<uint8_t>& o, const std::vector<uint8_t>& b)
{
    o.insert(o.end(), b.begin(), b.end());
}

uint16_t le16_at(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32_at(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Reads a count-prefixed array of fixed-size records: count (LE u16), then count x size.
bool read_records(size_t size, std::vector<uint8_t>& raw, unsigned* count)
{
    *count = amo_read_u16();
    return amo_read_block(size_t(*count) * size, raw) == 0 && (*count == 0 || !raw.empty());
}

// A table whose content contradicts its own counts: reported as a broken table (-8).
int broken_table() { return amo_close(-8); }

// Largest code or work area a table may ask for, as the generator allows: a damaged size
// field cannot make the start take gigabytes.
constexpr uint32_t max_area_size = 64u * 1024 * 1024;

}  // namespace

// ---- Writer ---------------------------------------------------------------------------

int definitions_encode(const definitions_image& im, std::vector<uint8_t>& out)
{
    out.assign(definitions_identifier, definitions_identifier + 8);
    // The length goes into one byte. open_definitions accepts a version text only when it is
    // shorter than 60 characters and equal to runtime_version_text.
    if (im.version.size() > 255) return -1;
    put_u8(out, unsigned(im.version.size()));
    out.insert(out.end(), im.version.begin(), im.version.end());
    // Sizes and counts are stored in 16 bits and would be cut without this test. Functions stop at
    // 0x7FFF because the loader reads their count as signed and refuses a negative one.
    auto fits = [](size_t n) { return n <= 0xFFFF; };
    if (!fits(im.command_names.size()) || !fits(im.descriptors.size()) ||
        !fits(im.symbols.size()) || !fits(im.constants.size()) ||
        !fits(im.argument_symbols.size()) || !fits(im.text_block.size()) ||
        !fits(im.program_names.size()) || !fits(im.program_slots.size()) ||
        im.functions.size() > 0x7FFF || !fits(im.globals.size()) || im.conditions.size() > 255)
        return -1;
    // The command name index and the text block carry big-endian sizes, the other blocks
    // little-endian ones; the loader has to read each size the same way.
    put_be16(out, unsigned(im.command_names.size()));
    put_bytes(out, im.command_names);
    put_le16(out, unsigned(im.descriptors.size()));
    // Twelve bytes per record: four 16-bit fields, then four single bytes. The loader picks the
    // fields by fixed offset, so one added here moves those behind it and needs a new record size
    // there.
    for (const command_descriptor& d : im.descriptors) {
        put_le16(out, d.context_mask);
        put_le16(out, uint16_t(d.argument_ref));
        put_le16(out, uint16_t(d.handler));
        put_le16(out, uint16_t(d.dialog_handler));
        put_u8(out, d.result_flags);
        put_u8(out, d.condition);
        put_u8(out, d.context_letter);
        put_u8(out, d.argument_count);
    }
    put_le16(out, unsigned(im.symbols.size()));
    for (const symbol_record& s : im.symbols) {
        put_le16(out, s.prompt_ref);
        put_le16(out, s.default_ref);
        put_le16(out, s.provider);
        put_le16(out, s.reserved);
        put_le16(out, s.lower_ref);
        put_le16(out, s.upper_ref);
        put_le16(out, s.name_offset);
        put_u8(out, s.kind);
        put_u8(out, s.default_mode);
        put_u8(out, s.default_condition);
        put_u8(out, s.flags);
    }
    put_le16(out, unsigned(im.constants.size()));
    for (double c : im.constants) {
        // The bit pattern is stored low half first, so the loader can rebuild the same double
        // whatever the byte order of the machine.
        uint64_t bits;
        std::memcpy(&bits, &c, 8);
        put_le32(out, uint32_t(bits));
        put_le32(out, uint32_t(bits >> 32));
    }
    put_le16(out, unsigned(im.argument_symbols.size()));
    for (uint16_t a : im.argument_symbols) put_le16(out, a);
    put_be16(out, unsigned(im.text_block.size()));
    put_bytes(out, im.text_block);
    put_le16(out, unsigned(im.program_names.size()));
    put_bytes(out, im.program_names);
    put_le16(out, unsigned(im.program_slots.size()));
    put_bytes(out, im.program_slots);
    put_le16(out, unsigned(im.functions.size()));
    for (const compiled_function_record& f : im.functions) {
        put_le32(out, f.code_offset);
        put_le32(out, f.load_offset);
        put_le16(out, uint16_t(f.code_length));
        put_le16(out, f.argument_ref);
        put_u8(out, f.result_flags);
        put_u8(out, f.condition);
        put_u8(out, f.argument_count);
        put_u8(out, f.private_code);
    }
    put_le16(out, im.local_names_flag);
    put_le16(out, unsigned(im.globals.size()));
    put_le32(out, im.code_area_size);
    put_le32(out, im.work_area_size);
    // Items of 5 and 3 bytes get the offsets 0 and 8 in 12 bytes of data. With no items nothing is
    // written for this block, and the loader skips it on the same count.
    if (!im.globals.empty()) {
        std::vector<uint8_t> data;
        std::vector<uint32_t> offsets;
        for (const global_item_source& g : im.globals) {
            offsets.push_back(uint32_t(data.size()));
            data.insert(data.end(), g.bytes.begin(), g.bytes.end());
            while (data.size() % 4) data.push_back(0);  // keep items 4-byte aligned
        }
        put_le32(out, uint32_t(data.size()));
        put_bytes(out, data);
        for (uint32_t o : offsets) put_le32(out, o);
    }
    put_le16(out, unsigned(im.conditions.size()));
    if (!im.conditions.empty()) {
        // The block opens with a 2-byte offset per condition, counted from its own start: with
        // three conditions the first lies at 6. The conditions follow without padding.
        std::vector<uint8_t> block(2 * im.conditions.size(), 0);
        for (size_t i = 0; i < im.conditions.size(); ++i) {
            size_t off = block.size();
            if (off > 0x7FFF) return -1;
            block[2 * i] = uint8_t(off);
            block[2 * i + 1] = uint8_t(off >> 8);
            put_bytes(block, im.conditions[i]);
        }
        if (!fits(block.size())) return -1;
        put_le16(out, unsigned(block.size()));
        put_bytes(out, block);
    }
    // Block 16, only when some command has meanings: their count, the texts, the offsets.
    const bool meanings = std::any_of(im.argument_meanings.begin(), im.argument_meanings.end(),
                                      [](const std::string& m) { return !m.empty(); });
    if (meanings) {
        if (!fits(im.argument_meanings.size())) return -1;
        std::vector<uint8_t> texts;
        std::vector<uint32_t> offsets;
        // An empty meaning gets the none_meanings mark and adds no text. The meanings a, empty and
        // bc give the offsets 0, mark and 2 over 5 bytes of text. A text with a zero inside counts
        // as none, since a reader would take that zero as its end.
        for (const std::string& m : im.argument_meanings) {
            if (m.empty() || m.find('\0') != std::string::npos) {
                offsets.push_back(none_meanings);
                continue;
            }
            offsets.push_back(uint32_t(texts.size()));
            texts.insert(texts.end(), m.begin(), m.end());
            texts.push_back(0);
        }
        put_le16(out, unsigned(offsets.size()));
        put_le32(out, uint32_t(texts.size()));
        put_bytes(out, texts);
        for (uint32_t o : offsets) put_le32(out, o);
    }
    return 0;
}

int table_write_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    return plat_save_whole(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// ---- Loader ---------------------------------------------------------------------------

int symbol_count() { return int(rt_defs.symbols.size()); }

// Gives an empty string, not null, for a number out of range, an offset outside the text block or
// a text without an end. The pointer leads into the text block and does not survive a reload.
const char* symbol_name(int n)
{
    if (n < 0 || size_t(n) >= rt_defs.symbols.size()) return "";
    size_t off = rt_defs.symbols[size_t(n)].name_offset;
    const std::vector<uint8_t>& t = rt_defs.text_block;
    if (off >= t.size() || !std::memchr(t.data() + off, 0, t.size() - off)) return "";
    return reinterpret_cast<const char*>(t.data() + off);
}

std::FILE* macode_file_handle() { return macode_file; }

bool macode_is_open() { return macode_file != nullptr; }

void macode_close()
{
    if (macode_file) std::fclose(macode_file);
    macode_file = nullptr;
    local_names_release();
}

// Takes the code table from the directory the definitions came from, so that the two belong
// together. While no definitions directory is known there is nothing to open, and 0 is returned.
int macode_open()
{
    macode_close();
    if (rtdefs_directory < 0) return 0;
    int rc = amo_open(rtdefs_directory, "macode.amo", code_table_identifier);
    if (rc == -7) return 0;  // compiled functions then fail to load when called
    if (rc) return amo_close(rc);
    macode_file = amo_take_current();
    return 0;
}

namespace {

// Opens the definitions in the data directory (unless the choice flag says root) and else
// in the root, with the identifier and the version text checked.
int open_definitions()
{
    // -7 is the code that lets the search go on, so starting with it leads straight to the root
    // when the data directory is skipped. Another error from the data directory is final: a
    // damaged table there is not hidden by the one in the root.
    int rc = -7;
    int dir = -1;
    if (!table_choice_flags) {
        rc = amo_open(0, "rtdefs.amo", definitions_identifier);
        dir = 0;
    }
    if (rc == -7) {
        rc = amo_open(1, "rtdefs.amo", definitions_identifier);
        dir = 1;
    }
    if (rc) return amo_close(rc);
    unsigned len = amo_read_u8();
    if (!amo_current_file()) return amo_close(-8);
    if (len >= 60) return amo_close(-6);
    // At most 59 bytes go into 64 zeroed ones, so the text ends in a zero and can be compared.
    char version[64] = {};
    if (amo_read_bytes(version, len) != len) return amo_close(-8);
    if (std::strcmp(version, runtime_version_text) != 0) return amo_close(-6);
    rtdefs_directory = dir;
    return 0;
}

// Reallocates an area only when its size changed, keeping its contents otherwise.
bool resize_area(std::vector<uint8_t>& area, size_t size)
{
    if (area.size() == size && !(size && area.empty())) return true;
    try {
        // The old memory is given back before the new is requested, so that both need not fit at
        // once.
        std::vector<uint8_t>().swap(area);
        area.assign(size, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace

// Mode 0 is the first load, which also loads the stroke font and installs the conditions; other
// modes leave both as they are. The blocks go straight into rt_defs, so a return of -1 can leave
// the tables partly replaced. The order of the reads is the file format itself.
int load_runtime_definitions(int mode)
{
    if (mode == 0 && load_stroke_font()) return -1;
    if (open_definitions()) return -1;

    runtime_definitions& d = rt_defs;
    std::vector<uint8_t> raw;
    unsigned n = 0;

    // Block 2: command name index.
    unsigned s = amo_read_be16();
    if (amo_read_block(s, d.command_names)) return -1;
    if (s && !name_index_valid(d.command_names)) return broken_table();

    // Block 3: descriptors.
    if (!read_records(12, raw, &n)) return -1;
    d.descriptors.assign(n, {});
    for (unsigned i = 0; i < n; ++i) {
        const uint8_t* p = raw.data() + 12 * i;
        command_descriptor& c = d.descriptors[i];
        c.context_mask = le16_at(p);
        c.argument_ref = int16_t(le16_at(p + 2));
        c.handler = int16_t(le16_at(p + 4));
        c.dialog_handler = int16_t(le16_at(p + 6));
        c.result_flags = p[8];
        c.condition = p[9];
        c.context_letter = p[10];
        c.argument_count = p[11];
    }

    // Block 4: symbols.
    if (!read_records(18, raw, &n)) return -1;
    d.symbols.assign(n, {});
    for (unsigned i = 0; i < n; ++i) {
        const uint8_t* p = raw.data() + 18 * i;
        symbol_record& r = d.symbols[i];
        r.prompt_ref = le16_at(p);
        r.default_ref = le16_at(p + 2);
        r.provider = le16_at(p + 4);
        r.reserved = le16_at(p + 6);
        r.lower_ref = le16_at(p + 8);
        r.upper_ref = le16_at(p + 10);
        r.name_offset = le16_at(p + 12);
        r.kind = p[14];
        r.default_mode = p[15];
        r.default_condition = p[16];
        r.flags = p[17];
    }

    // Block 5: constants.
    if (!read_records(8, raw, &n)) return -1;
    d.constants.assign(n, 0.0);
    for (unsigned i = 0; i < n; ++i) {
        uint64_t bits = uint64_t(le32_at(raw.data() + 8 * i)) |
                        (uint64_t(le32_at(raw.data() + 8 * i + 4)) << 32);
        std::memcpy(&d.constants[i], &bits, 8);
    }

    // Block 6: argument-symbol array.
    if (!read_records(2, raw, &n)) return -1;
    d.argument_symbols.assign(n, 0);
    for (unsigned i = 0; i < n; ++i) d.argument_symbols[i] = le16_at(raw.data() + 2 * i);

    // Block 7: text block.
    s = amo_read_be16();
    if (amo_read_block(s, d.text_block)) return -1;

    // Blocks 8 and 9: program name index and its slots.
    s = amo_read_u16();
    if (amo_read_block(s, d.program_names)) return -1;
    if (s && !program_index_valid(d.program_names)) return broken_table();
    s = amo_read_u16();
    if (amo_read_block(s, d.program_slots)) return -1;

    // Block 10: compiled functions.
    int nf = int16_t(amo_read_u16());
    if (nf < 0) return broken_table();
    if (amo_read_block(size_t(nf) * 16, raw)) return -1;
    d.functions.assign(size_t(nf), {});
    for (int i = 0; i < nf; ++i) {
        const uint8_t* p = raw.data() + 16 * i;
        compiled_function_record& f = d.functions[size_t(i)];
        f.code_offset = le32_at(p);
        f.load_offset = le32_at(p + 4);
        f.code_length = int16_t(le16_at(p + 8));
        f.argument_ref = le16_at(p + 10);
        f.result_flags = p[12];
        f.condition = p[13];
        f.argument_count = p[14];
        f.private_code = p[15];
    }

    // Blocks 11 to 13.
    d.local_names_flag = uint16_t(amo_read_u16());
    d.global_count = uint16_t(amo_read_u16());
    uint32_t code_size = amo_read_u32();
    uint32_t work_size = amo_read_u32();
    if (!amo_current_file()) return amo_close(0);
    if (code_size > max_area_size || work_size > max_area_size) return broken_table();

    // Block 14: global data items.
    d.global_data.clear();
    d.global_items.clear();
    if (d.global_count > 0) {
        uint32_t size = amo_read_u32();
        if (amo_read_block(size, d.global_data)) return -1;
        if (amo_read_block(size_t(d.global_count) * 4, raw)) return -1;
        for (unsigned i = 0; i < d.global_count; ++i) {
            uint32_t off = le32_at(raw.data() + 4 * i);
            if (off >= d.global_data.size()) return broken_table();
            // These pointers lead into global_data, so it must not grow or be replaced without
            // building them again.
            d.global_items.push_back(d.global_data.data() + off);
        }
    }

    // The records must agree with each other: symbol names inside the text block,
    // argument references inside the symbol and argument arrays.
    for (const symbol_record& r : d.symbols)
        if (r.name_offset >= d.text_block.size() && !d.text_block.empty()) return broken_table();
    for (const command_descriptor& c : d.descriptors) {
        // With two or more arguments the low 14 bits are the start of a run in argument_symbols;
        // with one they are the symbol's own number. Three arguments at 10 need 13 entries in the
        // array, and one argument at 10 needs 11 symbols. Without arguments the reference is not
        // checked.
        int ref = c.argument_ref & 0x3FFF;
        if (c.argument_count >= 2 ? size_t(ref) + c.argument_count > d.argument_symbols.size()
                                  : (c.argument_count == 1 && size_t(ref) >= d.symbols.size()))
            return broken_table();
    }

    // Areas: reallocated only when their size changed.
    bool areas_ok = true;
    if (work_size != d.work_area_size || !d.areas_allocated) {
        // The second area has four bytes for each unit of work size, up to 4000 units: a work size
        // of 100 gives 400 bytes, and 10000 gives 16000.
        uint32_t count = std::min<uint32_t>(work_size, 4000);
        areas_ok = resize_area(d.work_area, work_size) &&
                   resize_area(d.work_area_large, 4 * size_t(count));
        d.work_area_size = work_size;
        d.work_area_count = uint16_t(count);
    }
    if (areas_ok && (code_size != d.code_area_size || !d.areas_allocated)) {
        areas_ok = resize_area(d.code_area, code_size);
        d.code_area_size = code_size;
    }
    if (!areas_ok) {
        // Makes the next load go through the allocation again even if the sizes then agree.
        d.areas_allocated = false;
        return amo_close(msg_no_memory);
    }
    d.areas_allocated = true;

    // Block 15: conditions, installed on the first load only.
    d.meaning_offsets.clear();
    d.meaning_texts.clear();
    {
        int c = int16_t(amo_read_u16());
        if (!amo_current_file()) return amo_close(0);
        std::vector<uint8_t> block;
        // Read in every mode, since the reader has to get past these bytes to reach block 16.
        if (c > 0) {
            unsigned size = amo_read_u16();
            if (amo_read_block(size, block)) return -1;
        }
        if (mode == 0) {
            if (c > 0 && !cond_install(std::move(block), c)) return broken_table();
            if (c <= 0) cond_install({}, 0);
        }
    }
    // Block 16, when the table has it: the meanings of the commands' arguments.
    if (amo_remaining() > 0) {
        const unsigned count = amo_read_u16();
        const uint32_t size = amo_read_u32();
        if (!amo_current_file()) return amo_close(0);
        if (amo_read_block(size, d.meaning_texts)) return -1;
        if (amo_read_block(size_t(count) * 4, raw)) return -1;
        d.meaning_offsets.resize(count);
        for (unsigned i = 0; i < count; ++i) {
            const uint32_t off = le32_at(raw.data() + 4 * i);
            // Checking for the terminating zero here is what lets argument_meaning_text walk the
            // text with string functions.
            if (off != none_meanings &&
                (off >= size || !std::memchr(d.meaning_texts.data() + off, 0, size - off)))
                return broken_table();
            d.meaning_offsets[i] = off;
        }
    }
    if (amo_close(0)) return -1;
    if (!d.functions.empty() && macode_open()) return -1;
    if (list_open(mode)) return -1;
    return 0;
}

// The meanings of one command are the lines of a single text, one line per argument: with x, y and
// z on three lines, index 1 gives y. An index past the last line gives an empty string, as does a
// command without meanings.
std::string argument_meaning_text(int n, int index)
{
    const runtime_definitions& d = rt_defs;
    if (n < 0 || index < 0 || size_t(n) >= d.meaning_offsets.size() ||
        d.meaning_offsets[size_t(n)] == none_meanings)
        return "";
    const char* p =
        reinterpret_cast<const char*>(d.meaning_texts.data()) + d.meaning_offsets[size_t(n)];
    for (int k = 0; k < index; ++k) {
        p = std::strchr(p, '\n');
        if (!p) return "";
        ++p;
    }
    return std::string(p, std::strcspn(p, "\n"));
}

// Loads with a mode other than 0, so the stroke font and the conditions stay. The code and work
// areas are not emptied either and keep their contents while their sizes are unchanged. After -1
// the tables are empty or incomplete, and runtime_ready is left as it was.
int runtime_reload()
{
    runtime_definitions& d = rt_defs;
    d.global_items.clear();
    d.global_data.clear();
    d.functions.clear();
    d.program_slots.clear();
    d.program_names.clear();
    d.text_block.clear();
    d.argument_symbols.clear();
    d.constants.clear();
    d.symbols.clear();
    d.descriptors.clear();
    d.command_names.clear();
    local_names_release();
    if (load_runtime_definitions(100)) return -1;
    runtime_ready = 1;
    return 0;
}

// Copies a function's code into area at offset, from the open code table or, when the record is
// marked private, from pvcode.amo. load_offset is set only after a full read; a failure leaves it
// unchanged, though the area may be partly overwritten.
int code_block_load(compiled_function_record& record, std::vector<uint8_t>& area, uint32_t offset)
{
    // The sign is tested first, because a negative length turned into size_t would be huge; the
    // sum then keeps the read inside the area.
    if (record.code_length < 0 || size_t(offset) + size_t(record.code_length) > area.size())
        return -1;
    std::FILE* f = macode_file;
    bool own = false;
    if (record.private_code) {
        f = plat_fopen(amo_path(0, "pvcode.amo"), "rb");
        own = true;
    }
    if (!f) return -1;
    bool ok = std::fseek(f, long(record.code_offset), SEEK_SET) == 0 &&
              std::fread(area.data() + offset, 1, size_t(record.code_length), f) ==
                  size_t(record.code_length);
    if (own) std::fclose(f);
    if (!ok) return -1;
    record.load_offset = offset;
    return 0;
}

// Every call hands out the same 24 static records, so the frame serves one user at a time: a
// second call resets the counts of records the first may still be using. Kinds and values stay
// from before, so the caller has to set them.
value_record** args_scratch_frame()
{
    static value_record records[24];
    static value_record* pointers[24];
    // each a scalar again: a text or an array an earlier caller left would be read as none
    for (int i = 0; i < 24; ++i) {
        records[i].count = records[i].second_dimension = 0;
        pointers[i] = &records[i];
    }
    return pointers;
}
