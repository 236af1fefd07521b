#include "lensfile/change_check.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "lensfile/lens_file_io.h"
#include "lensfile/lens_reader.h"
#include "platform/paths.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/message_table.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/service_tables.h"
#include "runtime/result_codes.h"
#include "messages/lens_file.h"
#include "messages/reliability.h"

lens_file_ui_services lens_file_ui_service;

namespace {

struct lens_fingerprint {
    unsigned len = 0, ope = 0, opc = 0;
    uint64_t hash = 0;
    bool known = false;
};
lens_fingerprint new_lens_baseline;

// The file last read or written, with the lens text it left in memory.
struct remembered_file {
    std::string name;
    uint64_t hash = 0;
    bool complete = true;  // false after a read with failing lines
    bool cut = false;      // the read took every line, but the file may be cut short or edited
    lens_file_header_sums header;  // the checksums its header carried
};
remembered_file last_file;

// The text hash of each snapshot taken in this run, by its message number.
std::map<int, uint64_t> snapshot_hashes;

lens_fingerprint current_fingerprint()
{
    lens_checksums_compute();
    return {lens_file_checksums.len, lens_file_checksums.ope, lens_file_checksums.opc,
            lens_text_hash, true};
}

// Asks a question whose default button (Enter) is keep_work; with nobody to answer it, no
// file changes (answer 1).
int ask(int message, const char* text, int keep_work)
{
    return call_or(lens_file_ui_service.ask_yes_no_cancel, 1, message, text ? text : "", keep_work,
                   1);
}

// The path whose writing save_if_changed has just had confirmed.
std::string confirmed_path;

// Whether two names lead to the same existing file.
bool same_file(const std::string& a, const std::string& b)
{
    if (a == b) return true;
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The file was read with lines this program refused: writing over it loses them.
bool read_with_refused_lines(const std::string& path)
{
    return !last_file.complete && !last_file.name.empty() && same_file(path, last_file.name);
}

// The question before a save over the file last read, when that read was not whole.
int incomplete_read_question()
{
    return last_file.cut ? msg_save_over_cut_file : msg_save_loses_lines;
}

// First line of a file through the lens input channel; false when it cannot be read.
bool header_of(const char* name, lens_header_values& h)
{
    if (lens_file_open_read(name) != 0) return false;
    char line[LENS_LINE_MAX + 1];
    const bool ok = read_lens_line(line) > 0 && !lens_line_overlong && parse_lens_header(line, h);
    lens_file_close_read();
    return ok;
}

}  // namespace

void lens_file_ui_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, lens_file_ui_service, VK_ENTRY(ask_yes_no_cancel),
                  VK_ENTRY(answer_was_nobodys));
}

std::string snapshot_folder()
{
    const std::string dir = plat_temp_dir() + "vesk-" + std::to_string(::getuid());
    ::mkdir(dir.c_str(), 0700);
    struct stat st {};
    // the folder must be a real folder of this user that nobody else may enter
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0)
        return "";
    return dir + "/";
}

std::string snapshot_path(int message)
{
    const std::string dir = snapshot_folder();
    if (dir.empty()) return "";
    return dir + std::to_string(::getpid()) + "_" + std::to_string(-message) + ".len";
}

namespace {

// This process's checkpoints go when it ends: they are read back only by it, and a folder that
// kept those of every ended process would grow without end and slow each later save, which looks
// through the folder for the leftovers of interrupted saves. The names carry the process id, so
// a forked copy of the program that ends by exit() removes none of its parent's.
void remove_own_snapshots()
{
    for (const auto& [message, hash] : snapshot_hashes)
        if (const std::string path = snapshot_path(message); !path.empty())
            std::remove(path.c_str());
}

// The checkpoints of processes that have ended without removing theirs (a crash, a kill, a
// forked copy that left by _exit): no other process reads them back, so the first save of a
// process removes them. A file whose process id runs again stays, in case it is ours.
void remove_ended_processes_snapshots(const std::string& dir)
{
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (const dirent* e = ::readdir(d)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || end == e->d_name || *end != '_' || std::strstr(end, ".len") == nullptr)
            continue;
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            ::unlink((dir + e->d_name).c_str());
    }
    ::closedir(d);
}

}  // namespace

void lens_snapshot_save(int message)
{
    if (!preference_flag(PREF_REVERT_ENABLE)) return;
    const std::string path = snapshot_path(message);
    // The checkpoint lives in this process's private folder and is read back only by it.
    const int r =
        path.empty() ? result_message_in_buffer : lens_file_open_write(path.c_str(), false);
    if (r == 0) {
        static const bool swept = (remove_ended_processes_snapshots(snapshot_folder()), true);
        (void)swept;
        write_lens_file(preference_text(PREF_LENS_FILE));
        snapshot_hashes[message] = lens_text_hash;
        if (lens_file_close_write() == 0) {
            static const bool removed_at_exit = std::atexit(remove_own_snapshots) == 0;
            (void)removed_at_exit;
            return;
        }
        snapshot_hashes.erase(message);
    }
    preference_set_flag(PREF_REVERT_ENABLE, 0);
    show_error(msg_snapshot_unwritable);
}

int lens_snapshot_unchanged(int message)
{
    if (!preference_flag(PREF_REVERT_ENABLE)) return 1;
    const lens_fingerprint now = current_fingerprint();
    lens_header_values h;
    const std::string path = snapshot_path(message);
    const auto hash = snapshot_hashes.find(message);
    if (!path.empty() && header_of(path.c_str(), h) && !h.older && unsigned(h.len) == now.len &&
        unsigned(h.ope) == now.ope && unsigned(h.opc) == now.opc &&
        (hash == snapshot_hashes.end() || hash->second == now.hash))
        return 1;
    // yes discards the sheet's edits: no, which keeps them, is the default
    return ask(msg_snapshot_changed, "", 1);
}

void lens_snapshot_restore(int message, int mode)
{
    if (!preference_flag(PREF_REVERT_ENABLE)) return;
    const std::string path = snapshot_path(message);
    if (path.empty()) return;
    if (mode == 0) {
        std::remove(path.c_str());
        snapshot_hashes.erase(message);
        return;
    }
    static const int kept_flags[] = {flag::lens_entry, flag::editor_drives_entry, 37,
                                     flag::group_entry, flag::nonsequential_group_entry};
    bool was_set[5];
    for (int k = 0; k < 5; k++) {
        was_set[k] = flag_test(kept_flags[k]);
        flag_clear(kept_flags[k]);
    }
    flag_set(flag::snapshot_restoring);
    if (lens_file_open_read(path.c_str()) == 0) {
        std::string comment;
        read_lens_file(&comment);
        preference_set_string(PREF_LENS_FILE, comment.c_str());
        lens_file_close_read();
        if (mode != -1) {
            std::remove(path.c_str());
            snapshot_hashes.erase(message);
        }
    }
    flag_clear(flag::snapshot_restoring);
    for (int k = 0; k < 5; k++)
        if (was_set[k]) flag_set(kept_flags[k]);
}

int lens_overwrite_confirm(const std::string& path, bool another_file)
{
    if (!confirmed_path.empty() && confirmed_path == path) {
        confirmed_path.clear();
        return 0;
    }
    int message = 0;
    if (read_with_refused_lines(path)) {
        message = incomplete_read_question();
    } else if (another_file && access(path.c_str(), F_OK) == 0) {
        const char* own = preference_text(PREF_LENS_FILE);
        if (!own || !*own || !same_file(path, own)) message = msg_replace_file;
    }
    if (message == 0 || ask(message, path.c_str(), 1) == 0) return 0;
    return fail(msg_file_kept, path);
}

void lens_new_baseline_compute()
{
    const int was = preference_flag(PREF_OUTPUT_SWITCH);
    preference_set_flag(PREF_OUTPUT_SWITCH, 0);
    execute_command_string("LEN NEW", 0);
    execute_command_string("END", 0);
    new_lens_baseline = current_fingerprint();
    preference_set_flag(PREF_OUTPUT_SWITCH, was);
}

void lens_file_note_read(const std::string& name, bool complete,
                         const lens_file_header_sums& header)
{
    const lens_fingerprint f = current_fingerprint();
    last_file = {name, f.hash, complete, false, header};
}

void lens_file_note_cut()
{
    last_file.complete = false;
    last_file.cut = true;
}

void lens_file_note_written(const std::string& name)
{
    last_file = {name,
                 lens_text_hash,
                 true,
                 false,
                 {lens_file_checksums.len, lens_file_checksums.ope, lens_file_checksums.opc, true}};
}

lens_file_memory lens_file_memory_get()
{
    return {last_file.name, last_file.hash, last_file.complete, last_file.cut, last_file.header};
}

void lens_file_memory_set(const lens_file_memory& memory)
{
    last_file = {memory.name, memory.hash, memory.complete, memory.cut, memory.header};
}

bool lens_differs_from_file(const char* name, std::string* version_out)
{
    const lens_fingerprint now = current_fingerprint();
    if (version_out) *version_out = "3.00";
    lens_header_values h;
    if (!name || !*name || !header_of(name, h)) return true;
    if (version_out && !h.older) *version_out = h.version;
    // The file last read, as it was then: the lens differs from it when it differs from the
    // lens that read left. The header need not hold the checksums of that lens written again
    // (its numbers may move in their last digit).
    const lens_file_header_sums& read = last_file.header;
    if (last_file.name == name && read.known && unsigned(h.len) == read.len &&
        unsigned(h.ope) == read.ope && unsigned(h.opc) == read.opc)
        return last_file.hash != now.hash || !last_file.complete;
    if (unsigned(h.len) != now.len || unsigned(h.ope) != now.ope || unsigned(h.opc) != now.opc)
        return true;
    if (last_file.name == name) return last_file.hash != now.hash || !last_file.complete;
    return false;
}

bool lens_changed_since_saved(std::string* version_out)
{
    const char* file = preference_text(PREF_LENS_FILE);
    if (file && *file) return lens_differs_from_file(file, version_out);
    const lens_fingerprint now = current_fingerprint();
    return !(new_lens_baseline.known && now.len == new_lens_baseline.len &&
             now.ope == new_lens_baseline.ope && now.opc == new_lens_baseline.opc &&
             now.hash == new_lens_baseline.hash);
}

int save_if_changed(bool enter_saves)
{
    // the question is asked whatever the snapshot switch says: a change is never lost unasked
    const char* file = preference_text(PREF_LENS_FILE);
    std::string version = "3.00";
    if (!lens_changed_since_saved(&version)) return 0;
    const bool named = file && *file;
    // a lens never saved is named as new: there is no file it differs from
    const int message = !named                              ? msg_save_new_lens
                        : read_with_refused_lines(file)     ? incomplete_read_question()
                        : version == program_version_text() ? msg_save_changes
                                                            : msg_save_changes_old;
    // yes, which keeps the changes, is the default button where the lens is about to be
    // replaced; the end of input, a script and a program told to end answer no, which leaves
    // the file as it is. A revert asks so as to read the file back: there no is the default,
    // and so it is where saving over lines this program could not read loses them.
    const bool enter_keeps_file = !enter_saves || message == msg_save_loses_lines;
    const int answer = ask(message, named ? file : "", enter_keeps_file ? 1 : 0);
    if (answer == result_silent_abort) return result_silent_abort;
    if (answer != 0) return 1;
    if (named) confirmed_path = file;
    const int r = execute_command_string(named ? "file_save" : "file_save_as", 0);
    confirmed_path.clear();
    if (r != 0) {
        if (r != result_message_in_buffer && r != result_silent_abort) format_message(r);
        return result_message_in_buffer;
    }
    return 0;
}

bool lens_keep(kept_lens& kept, int message)
{
    kept.path = snapshot_path(message);
    const char* file = preference_text(PREF_LENS_FILE);
    kept.lens_file = file ? file : "";
    kept.memory = lens_file_memory_get();
    if (kept.path.empty() || lens_file_open_write(kept.path.c_str(), false) != 0) return false;
    write_lens_file(nullptr);
    return lens_file_close_write() == 0;
}

void lens_put_back(const kept_lens& kept)
{
    const std::string message = message_buffer;
    if (lens_file_open_read(kept.path.c_str()) == 0) {
        const bool polls = lens_read_polls;
        lens_read_polls = false;
        read_lens_file(nullptr);
        lens_read_polls = polls;
        lens_file_close_read();
    }
    preference_set_string(PREF_LENS_FILE, kept.lens_file.c_str());
    lens_file_memory_set(kept.memory);
    std::snprintf(message_buffer, sizeof message_buffer, "%s", message.c_str());
    lens_forget(kept);
}

void lens_forget(const kept_lens& kept)
{
    if (!kept.path.empty()) std::remove(kept.path.c_str());
}
