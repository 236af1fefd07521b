#include "lensfile/lens_file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "lensfile/section_writer.h"
#include "platform/atomic_save.h"
#include "platform/paths.h"
#include "runtime/definitions.h"
#include "runtime/messages.h"
#include "runtime/save_failure.h"
#include "runtime/result_codes.h"
#include "messages/reliability.h"
#include "messages/runtime_tables.h"

lens_file_checksums_record lens_file_checksums;
uint64_t lens_text_hash = 0;
uint64_t lens_picture_text_hash = 0;
bool lens_line_overlong = false;
bool lens_line_has_nul = false;

namespace {

struct input_channel {
    std::FILE* file = nullptr;
    std::string name;
    bool lone_cr = false;  // a line ended with a CR alone
    bool lf = false;       // a line ended with an LF (after a CR or not)
    bool at_start = true;  // nothing read yet: a byte-order mark there is skipped
};
input_channel input;
plat_save_file output;    // the file being saved, renamed over its target when complete
std::string output_name;  // the name the caller gave, for messages

char line_buffer[LENS_LINE_MAX + 1];
int line_fill = 0;

uint64_t running_hash = 0;
uint64_t picture_hash = 0;
int picture_skips = 0;  // lens_picture_hash_skip scopes held

constexpr uint64_t fnv_offset = 14695981039346656037ull;
constexpr uint64_t fnv_prime = 1099511628211ull;

int output_error = 0;     // errno of the first write of the output file that failed
std::string save_reason;  // why the last save failed, as the end of a sentence

// A write, a seek or a flush of the output file failed: the first cause is kept.
void output_failed()
{
    if (!output.failed) output_error = errno;
    output.failed = true;
}

void output_bytes(const char* data, size_t n)
{
    if (!output.file || n == 0) return;
    if (std::fwrite(data, 1, n, output.file) != n) output_failed();
}

}  // namespace

lens_picture_hash_skip::lens_picture_hash_skip() { ++picture_skips; }
lens_picture_hash_skip::~lens_picture_hash_skip() { --picture_skips; }

void put_lens_char(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    switch (lens_file_checksums.section) {
    case checksum_section_kind::lens:
        lens_file_checksums.len = crc16_update(lens_file_checksums.len, byte);
        break;
    case checksum_section_kind::optimisation:
        lens_file_checksums.ope = crc16_update(lens_file_checksums.ope, byte);
        break;
    case checksum_section_kind::conditions:
        lens_file_checksums.opc = crc16_update(lens_file_checksums.opc, byte);
        break;
    default: break;
    }
    if (lens_file_checksums.section != checksum_section_kind::none) {
        running_hash = (running_hash ^ byte) * fnv_prime;
        if (picture_skips == 0) picture_hash = (picture_hash ^ byte) * fnv_prime;
    }
    if (lens_file_checksums.checksum_only || !output.file) return;
    if (c == '\r') {
        line_buffer[line_fill] = '\0';
        output_bytes(line_buffer, static_cast<size_t>(line_fill));
        output_bytes("\r\n", 2);
        line_fill = 0;
        return;
    }
    line_buffer[line_fill] = c;
    if (line_fill < LENS_LINE_MAX) ++line_fill;
}

void put_lens_text(const char* text, size_t n)
{
    uint16_t* crc = nullptr;
    switch (lens_file_checksums.section) {
    case checksum_section_kind::lens: crc = &lens_file_checksums.len; break;
    case checksum_section_kind::optimisation: crc = &lens_file_checksums.ope; break;
    case checksum_section_kind::conditions: crc = &lens_file_checksums.opc; break;
    default: break;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    if (crc) {
        uint16_t c = *crc;
        for (size_t i = 0; i < n; i++) c = crc16_update(c, bytes[i]);
        *crc = c;
    }
    if (lens_file_checksums.section != checksum_section_kind::none) {
        uint64_t h = running_hash;
        for (size_t i = 0; i < n; i++) h = (h ^ bytes[i]) * fnv_prime;
        running_hash = h;
        if (picture_skips == 0) {
            uint64_t p = picture_hash;
            for (size_t i = 0; i < n; i++) p = (p ^ bytes[i]) * fnv_prime;
            picture_hash = p;
        }
    }
    if (lens_file_checksums.checksum_only || !output.file) return;
    // the line keeps its first LENS_LINE_MAX characters; each one past them takes the last place
    for (size_t i = 0; i < n; i++) {
        line_buffer[line_fill] = text[i];
        if (line_fill < LENS_LINE_MAX) ++line_fill;
    }
}

int lens_file_open_read(const char* name)
{
    lens_file_close_read();
    errno = 0;
    bool not_regular = false;
    std::FILE* f = name && *name ? plat_fopen_regular(name, "rb", &not_regular) : nullptr;
    // a FIFO would hold the open (and the start) until someone writes into it
    if (not_regular) return fail(msg_not_regular_file_skipped, name);
    if (!f) {
        const int error = errno != 0 ? errno : ENOENT;
        return fail(msg_lens_file_open_failed, name ? name : "", std::strerror(error));
    }
    input.file = f;
    input.name = name;
    input.lone_cr = input.lf = false;
    input.at_start = true;
    return 0;
}

int lens_file_open_write(const char* name, bool durable)
{
    lens_file_abandon_write();
    errno = 0;
    const int r = plat_save_begin(output, name ? name : "");
    if (r != 0) {
        save_reason = save_failure_reason(r, errno);
        return save_failure(r, name ? name : "", msg_lens_file_write_failed, true);
    }
    output.durable = durable;
    output_error = 0;
    output_name = name;
    line_fill = 0;
    return 0;
}

void lens_file_close_read()
{
    if (input.file) std::fclose(input.file);
    input.file = nullptr;
    input.name.clear();
}

int lens_file_close_write()
{
    if (!output.file) return 0;
    const int written_error = output.failed ? output_error : 0;
    const bool old_file_kept = output.replaces;
    errno = 0;
    const int r = plat_save_finish(output);
    if (r != 0) {
        // the cause the failing write or flush left; EIO only when the system gave none
        save_reason = std::strerror(written_error != 0 ? written_error : errno != 0 ? errno : EIO);
        format_message(old_file_kept ? msg_lens_file_save_failed : msg_lens_file_not_made,
                       output_name, save_reason);
    }
    output_name.clear();
    return r != 0 ? result_message_in_buffer : 0;
}

void lens_file_abandon_write()
{
    plat_save_abandon(output);
    output_name.clear();
}

const char* lens_file_save_failure() { return save_reason.c_str(); }

bool lens_file_line_ends_mixed() { return input.lone_cr && input.lf; }
bool lens_file_output_open() { return output.file != nullptr; }
const char* lens_file_input_name() { return input.name.c_str(); }

int read_lens_line(char* buffer)
{
    lens_line_overlong = false;
    lens_line_has_nul = false;
    buffer[0] = '\0';
    if (!input.file) return 0;
    char kept_text[LENS_LINE_MAX + 2];  // one more than a line may hold, for its CR
    int taken = 0;                      // bytes of the file this line used
    int kept = 0;                       // bytes of the line before its LF
    int c = 0;
    // A UTF-8 byte-order mark that an editor put before the first line is no part of it.
    if (input.at_start) {
        input.at_start = false;
        static constexpr unsigned char bom[3] = {0xEF, 0xBB, 0xBF};
        int matched = 0;
        while (matched < 3 && (c = std::fgetc(input.file)) == bom[matched]) ++matched;
        if (matched < 3) {
            // not a mark: the bytes read go back to the line (ungetc keeps one, so the
            // stream is put back to the start of the file)
            if (matched == 0 && c != EOF) std::ungetc(c, input.file);
            else if (matched > 0) std::fseek(input.file, 0, SEEK_SET);
        }
    }
    // A line ends with CR LF, a lone LF or a lone CR (a file from a system that ends its lines
    // so): a CR directly before the LF belongs to that line end.
    while ((c = std::fgetc(input.file)) != EOF) {
        ++taken;
        if (c == '\n') {
            input.lf = true;
            break;
        }
        if (c == '\r') {
            const int next = std::fgetc(input.file);
            if (next == '\n') {
                ++taken;
                input.lf = true;
            } else {
                if (next != EOF) std::ungetc(next, input.file);
                input.lone_cr = true;
            }
            break;
        }
        if (c == '\0') lens_line_has_nul = true;
        if (kept < LENS_LINE_MAX + 1) kept_text[kept] = char(c);
        ++kept;
    }
    if (taken == 0) {
        lens_file_close_read();
        return 0;
    }
    const int length = kept;
    if (length > LENS_LINE_MAX) {
        lens_line_overlong = true;
        return taken;
    }
    std::memcpy(buffer, kept_text, static_cast<size_t>(length));
    buffer[length] = '\0';
    return taken;
}

std::string lens_header_text(const char* version, unsigned len, unsigned ope, unsigned opc)
{
    char text[80];
    std::snprintf(text, sizeof text, "// VESK %.31s %5u %5u %5u", version, len & 0xFFFF,
                  ope & 0xFFFF, opc & 0xFFFF);
    return text;
}

void write_lens_header()
{
    if (!output.file) return;
    if (std::fseek(output.file, 0, SEEK_SET) != 0) output_failed();
    const std::string h = lens_header_text(program_version_text(), lens_file_checksums.len,
                                           lens_file_checksums.ope, lens_file_checksums.opc);
    output_bytes(h.data(), h.size());
    output_bytes("\r\n", 2);
    if (std::fseek(output.file, 0, SEEK_END) != 0) output_failed();
}

bool parse_lens_header(const char* line, lens_header_values& out)
{
    const char* p = nullptr;
    out = lens_header_values{};
    if (std::strncmp(line, "VESK", 4) == 0) {
        p = line + 4;
        out.older = true;
    } else if (std::strncmp(line, "// VESK", 7) == 0) {
        p = line + 7;
    } else {
        return false;
    }
    char version[32] = {};
    int n = 0;
    // the version text is read bounded; the numbers that follow may be missing
    if (std::sscanf(p, " %31s%n", version, &n) != 1) return true;
    out.version = version;
    p += n;
    // a version text longer than 31 characters: the rest of that word is skipped
    while (*p && *p != ' ' && *p != '\t') ++p;
    std::sscanf(p, "%d %d %d", &out.len, &out.ope, &out.opc);
    return true;
}

void write_lens_file(const char* comment)
{
    lens_file_checksums.len = lens_file_checksums.ope = lens_file_checksums.opc = 0;
    running_hash = picture_hash = fnv_offset;
    picture_skips = 0;
    line_fill = 0;
    write_lens_header();
    if (comment) {
        for (const char* p = "// "; *p; ++p) put_lens_char(*p);
        for (const char* p = comment; *p; ++p) put_lens_char(*p);
        put_lens_char('\r');
    }
    lens_file_checksums.section = checksum_section_kind::lens;
    write_lens_data();
    lens_picture_text_hash = picture_hash;
    write_opt_sections_hook();
    lens_file_checksums.section = checksum_section_kind::none;
    lens_text_hash = running_hash;
    write_lens_header();
}

void lens_checksums_compute()
{
    lens_file_checksums.checksum_only = 1;
    write_lens_file(nullptr);
    lens_file_checksums.checksum_only = 0;
}
