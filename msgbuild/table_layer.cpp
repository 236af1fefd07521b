// The base table under the compiled strings, and writing the result safely: the table goes
// to a temporary file in the target folder, is flushed to disk and renamed over the old one,
// so a failed write or a crash never leaves the user without a table.
#include "msgbuild/msgbuild.h"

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
    std::string temp = final_path;
    size_t dot = temp.find_last_of('.');
    size_t slash = temp.find_last_of('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) temp.resize(dot);
    temp += ".tmp";

    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        msgbuild_error(run, mb_table_create, temp);
        return mb_table_create;
    }
    run.temp_file = f;
    run.temp_path = temp;
    bool ok = true;
    for (size_t at = 0; ok && at < bytes.size(); at += 512) {
        size_t n = std::min<size_t>(512, bytes.size() - at);
        ok = std::fwrite(bytes.data() + at, 1, n, f) == n;
    }
    ok = ok && std::fflush(f) == 0 && ::fsync(fileno(f)) == 0;
    ok = (std::fclose(f) == 0) && ok;
    run.temp_file = nullptr;
    if (!ok || std::rename(temp.c_str(), final_path.c_str()) != 0) {
        std::remove(temp.c_str());
        run.temp_path.clear();
        msgbuild_error(run, mb_write_error, final_path);
        return mb_write_error;
    }
    run.temp_path.clear();
    return 0;
}

int msgbuild_write_table(msgbuild_run& run)
{
    return msgbuild_write_table_to(run, msgbuild_amo_path(run, run.data_dir, "usmsgs.amo"));
}
