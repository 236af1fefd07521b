/*
 * Finds table files in the data and root directories and reads them through one current table,
 * kept in current_table with its size. amo_open makes a file current, the read primitives advance
 * through it, and amo_close or amo_take_current ends its turn. A short read closes the table and
 * sets read_failed, so later reads return 0 and the closing amo_close (0) reports the failure. The
 * last functions build paths for user files and look for them in the data directory and then the
 * root.
 */
#include "runtime/table_files.h"

#include "platform/paths.h"
#include "runtime/messages.h"
#include "messages/runtime_tables.h"

#include <cstring>
#include <new>

std::string root_directory;
std::string data_directory;
int table_choice_flags = 0;
int rtdefs_directory = -1;
std::string amo_path_buffer;

namespace {

std::FILE* current_table = nullptr;
int64_t current_size = 0;
// Set when a short read closed the current table; amo_close (0) then reports -8 once.
bool read_failed = false;

void close_after_failure()
{
    if (current_table) std::fclose(current_table);
    current_table = nullptr;
    read_failed = true;
}

// The table paths skipped as no regular file while the message table is being opened.
bool holding_skipped = false;
std::vector<std::string> held_skipped;

void report_not_regular(const std::string& path)
{
    error_detail = path.c_str();
    report_error(msg_not_regular_file_skipped);
}

// Fills the whole buffer or fails. The number readers turn a failure into 0, so amo_close (0) is
// what tells a stored 0 from a failed read.
bool read_exact(void* buffer, size_t n)
{
    if (!current_table) return false;
    if (std::fread(buffer, 1, n, current_table) != n) {
        close_after_failure();
        return false;
    }
    return true;
}

}  // namespace

int amo_init_dirs()
{
    const char* root = plat_getenv("VKROOT");
    const char* data = plat_getenv("VKDATA");
    if (!root || !*root || !data || !*data) return msg_environment_missing;
    root_directory = root;
    data_directory = data;
    // The stamp checks need both directories set, as they compare files at paths made by amo_path.
    amo_check_stamp("usmsgs.amo", "rtmsgs.amo");
    amo_check_stamp("ulists.amo", "alists.amo");
    amo_check_stamp("rtdefs.amo", nullptr);
    return 0;
}

// A data copy that cannot be found leaves the flags alone. A data time of 100 against a root time
// of 200 sets 4; equal times change nothing.
void amo_check_stamp(const char* user_name, const char* system_name)
{
    int64_t data_time = 0, root_time = 0;
    if (!plat_file_mtime(amo_path(0, user_name), &data_time)) return;
    if (!plat_file_mtime(amo_path(1, user_name), &root_time)) {
        if (!system_name) return;
        if (!plat_file_mtime(amo_path(1, system_name), &root_time)) return;
    }
    if (data_time < root_time) table_choice_flags = 4;
}

// The result refers to the one shared buffer, so the next call overwrites it. With the data
// directory /d, "rtdefs.amo" gives /d/bin/amo/vkrtdefs.amo.
const std::string& amo_path(int use_root, const char* name)
{
    const std::string& dir = use_root ? root_directory : data_directory;
    amo_path_buffer =
        plat_path_join(plat_path_join(dir, "bin/amo"), std::string(amo_prefix) + name);
    return amo_path_buffer;
}

int amo_open(int use_root, const char* name, const char* identifier)
{
    // A table left open by an earlier reader is closed here, and its failure flag must not be
    // taken for one of the new table.
    if (current_table) std::fclose(current_table);
    current_table = nullptr;
    read_failed = false;
    bool not_regular = false;
    std::FILE* f =
        plat_fopen_regular(plat_resolve_case(amo_path(use_root, name)), "rb", &not_regular);
    if (not_regular) {
        // named here, as the caller goes on with the next copy of the table
        if (holding_skipped) held_skipped.push_back(amo_path_buffer);
        else report_not_regular(amo_path_buffer);
    }
    if (!f) return -7;
    int64_t size = -1;
    // The size is found by seeking to the end; a file that cannot seek is treated as one that
    // cannot be opened.
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return -7;
    }
    current_table = f;
    current_size = size;
    if (!identifier) return 0;
    char id[8];
    if (std::fread(id, 1, 8, f) != 8) {
        std::fclose(f);
        current_table = nullptr;
        return -8;
    }
    // Compared as NUL-terminated texts: bytes after the NUL do not count.
    if (std::strncmp(id, identifier, 8) != 0) {
        std::fclose(f);
        current_table = nullptr;
        return -6;
    }
    return 0;
}

void amo_hold_skipped(bool hold)
{
    holding_skipped = hold;
    if (hold) return;
    // The list is emptied before the reports go out, so a path is reported once per skip.
    std::vector<std::string> paths;
    paths.swap(held_skipped);
    for (const std::string& path : paths) report_not_regular(path);
}

int amo_close(int code)
{
    if (code == 0) {
        if (current_table) {
            std::fclose(current_table);
            current_table = nullptr;
            return 0;
        }
        if (read_failed) {
            read_failed = false;
            error_detail = amo_path_buffer.c_str();
            report_error(-8);
            return -1;
        }
        return 0;
    }
    if (current_table) std::fclose(current_table);
    current_table = nullptr;
    read_failed = false;
    // The detail is the path amo_path built last, so building another path between opening and
    // closing a table changes the file named in the report.
    error_detail = amo_path_buffer.c_str();
    report_error(code);
    return -1;
}

std::FILE* amo_current_file() { return current_table; }

int64_t amo_current_size() { return current_table ? current_size : 0; }

// The caller owns the handle from here on and has to close it; a following amo_close (0) finds
// nothing open and returns 0.
std::FILE* amo_take_current()
{
    std::FILE* f = current_table;
    current_table = nullptr;
    return f;
}

int64_t amo_remaining()
{
    if (!current_table) return 0;
    long pos = std::ftell(current_table);
    return pos < 0 ? 0 : current_size - pos;
}

// High byte first: the bytes 01 02 give 258, while amo_read_u16 makes 513 of them.
unsigned amo_read_be16()
{
    uint8_t b[2];
    if (!read_exact(b, 2)) return 0;
    return (unsigned(b[0]) << 8) | b[1];
}

unsigned amo_read_u16()
{
    uint8_t b[2];
    if (!read_exact(b, 2)) return 0;
    return (unsigned(b[1]) << 8) | b[0];
}

uint32_t amo_read_u32()
{
    uint8_t b[4];
    if (!read_exact(b, 4)) return 0;
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

unsigned amo_read_u8()
{
    uint8_t b;
    if (!read_exact(&b, 1)) return 0;
    return b;
}

// May return fewer than n bytes; those read stay in the buffer, but the table is then closed.
size_t amo_read_bytes(void* buffer, size_t n)
{
    if (n == 0 || !current_table) return 0;
    size_t got = std::fread(buffer, 1, n, current_table);
    if (got < n) close_after_failure();
    return got;
}

int amo_read_block(size_t n, std::vector<uint8_t>& out)
{
    out.clear();
    if (n == 0) return 0;
    if (!current_table) {
        // Already closed by a failed read: that failure is the one report.
        return amo_close(-8);
    }
    // A count from the file larger than what is left is a truncated table, not an allocation.
    if (static_cast<int64_t>(n) > amo_remaining()) return amo_close(-8);
    try {
        out.resize(n);
    } catch (const std::bad_alloc&) {
        return amo_close(msg_no_memory);
    }
    if (amo_read_bytes(out.data(), n) != n) {
        out.clear();
        return amo_close(-8);
    }
    return 0;
}

// The reference is to a static string that the next call fills again.
const std::string& amo_temp_dir()
{
    static std::string dir;
    dir = plat_temp_dir();
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
    return dir;
}

// Bytes outside a to z, such as those of UTF-8 letters, stay as they are; a null text is accepted.
void str_upper(char* text)
{
    for (; text && *text; ++text)
        if (*text >= 'a' && *text <= 'z') *text = char(*text - 'a' + 'A');
}

void str_upper(std::string& text) { str_upper(text.data()); }

namespace {

std::string kind_file_name(int kind, const char* name)
{
    std::string file = name ? name : "";
    const size_t slash = file.rfind('/');
    // The search for '.' starts at the last slash, so a dot in a folder name does not count:
    // "a.b/clip" of kind 0 becomes "a.b/clip.mov".
    if (file.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos)
        file += kind == 0 ? ".mov" : ".scp";
    return file;
}

}  // namespace

std::string data_file_path(int kind, const char* name)
{
    const std::string file = kind_file_name(kind, name);
    if (plat_name_is_path(file)) return file;
    return plat_path_join(plat_path_join(data_directory, kind == 0 ? "bin/mov" : "scp"), file);
}

std::FILE* open_data_or_root_file(int kind, int where, std::string& path_out, const char* name,
                                  const char* mode)
{
    std::FILE* f = nullptr;
    // For a path the value of where plays no part, and there is no second try in the root.
    if (plat_name_is_path(kind_file_name(kind, name))) {
        path_out = data_file_path(kind, name);
        return plat_fopen(path_out, mode);
    }
    if (where == 0 || where == 1) {
        path_out = data_file_path(kind, name);
        f = plat_fopen(path_out, mode);
        if (f || where == 1) return f;
    }
    path_out = plat_path_join(plat_path_join(root_directory, kind == 0 ? "bin/mov" : "public/scp"),
                              kind_file_name(kind, name));
    return plat_fopen(path_out, mode);
}
