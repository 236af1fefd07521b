// The base table under the compiled strings, and writing the result safely: the table goes
// to a temporary file in the target folder, is flushed to disk and renamed over the old one,
// so a failed write or a crash never leaves the user without a table.
#include "msgbuild/msgbuild.h"

#include "platform/atomic_save.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <unistd.h>

bool table_entry_in_use(const message_table_image& t, int i)
{
    if (i < 0 || i >= message_entry_count) return false;
    const message_entry& e = t.entries[static_cast<size_t>(i)];
    if (e.length == 0) return false;
    if (i == 0) return true;
    const message_entry& zero = t.entries[0];
    return !(e.pool_offset == zero.pool_offset && e.length == zero.length && e.msg_class == 2);
}

void table_fill_unused(message_table_image& t, int from)
{
    const message_entry zero = t.entries[0];
    for (int i = from < 1 ? 1 : from; i < message_entry_count; ++i) {
        message_entry& e = t.entries[static_cast<size_t>(i)];
        if (i > t.highest || e.length == 0) {
            // Unused entries show entry 0's text, as numbers outside the table do.
            e.pool_offset = zero.pool_offset;
            e.length = zero.length;
            e.msg_class = 2;
        }
    }
}

int msgbuild_read_table_file(const std::string& path, message_table_image& t)
{
    // Only a regular file is a table (reading a folder would fail deep inside the reader).
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return mb_table_missing;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return mb_table_missing;
    std::fclose(f);
    switch (message_table_read_file(path, t)) {
    case message_table_ok: return 0;
    case message_table_bad_identifier: return mb_table_identifier;
    case message_table_io_error: return mb_table_missing;
    default: return mb_table_short;  // short header, index or pool, N = 0, broken entry
    }
}

long msgbuild_layer_table(message_table_image& t)
{
    table_fill_unused(t, t.highest + 1);
    return static_cast<long>(message_pool_capacity) - static_cast<long>(t.pool.size());
}

int msgbuild_load_table(msgbuild_run& run)
{
    // A private run layers over the public user table, else (and without one) the system table.
    std::string path;
    int rc = mb_table_missing;
    if (run.private_mode) {
        path = msgbuild_amo_path(run, run.root_dir, "usmsgs.amo");
        rc = msgbuild_read_table_file(path, run.table);
    }
    if (rc == mb_table_missing) {
        path = msgbuild_amo_path(run, run.root_dir, "rtmsgs.amo");
        rc = msgbuild_read_table_file(path, run.table);
    }
    if (rc) {
        run.table = message_table_image{};
        msgbuild_error(run, rc, path);
        return rc;
    }
    run.remaining = msgbuild_layer_table(run.table);
    return 0;
}

int msgbuild_write_table_to(msgbuild_run& run, const std::string& final_path)
{
    std::vector<uint8_t> bytes;
    if (message_table_encode(run.table, bytes) != message_table_ok) {
        msgbuild_error(run, mb_pool_full, final_path);
        return mb_pool_full;
    }
    // The table replaces the old one whole or not at all: the bytes go to a new file of a
    // unique name beside it, which is renamed over it only when every byte reached the disk.
    plat_save_file save;
    const int opened = plat_save_begin(save, final_path);
    if (opened != 0) {
        const int code = opened == plat_save_error::not_regular ? mb_write_error : mb_table_create;
        msgbuild_error(run, code, final_path);
        return code;
    }
    for (size_t at = 0; !save.failed && at < bytes.size(); at += 512) {
        size_t n = std::min<size_t>(512, bytes.size() - at);
        save.failed = std::fwrite(bytes.data() + at, 1, n, save.file) != n;
    }
    if (plat_save_finish(save) != 0) {
        msgbuild_error(run, mb_write_error, final_path);
        return mb_write_error;
    }
    return 0;
}

int msgbuild_write_table(msgbuild_run& run)
{
    return msgbuild_write_table_to(run, msgbuild_amo_path(run, run.data_dir, "usmsgs.amo"));
}
