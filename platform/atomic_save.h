// Saving a user file whole or not at all. The bytes go to a new file beside the target (a
// unique name made with mkstemp, so nothing planted under a known name is ever followed);
// the save checks every write, flushes the file and its folder to the disk and renames the
// new file over the target. On any failure the target stays as it was and the new file is
// removed. A target that exists keeps its mode; a target that is a symbolic link has its
// link's file replaced, the link stays, unless the link is another user's in a sticky
// world-writable folder (the kernel's rule for such links), which is refused. A new file
// that a killed save left beside the target (".x.len.vesk-XXXXXX", a name no user file
// has) is removed when that file is saved next; no other file is ever removed.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// Why a save failed (plat_save_begin, plat_save_finish, plat_save_whole).
namespace plat_save_error {
enum : int {
    none = 0,
    folder_read_only = -1,  // the target's folder cannot be written to
    not_created = -2,       // no new file could be made beside the target
    incomplete = -3,        // a write, the flush to the disk or the rename failed
    not_regular = -4,       // the target is there but no plain file (a folder, a device, a FIFO)
    link_refused = -5,      // the path is another user's link in a shared folder (/tmp)
    file_read_only = -6,    // the target is there and this user may not write it
};
}

struct plat_save_file {
    std::FILE* file = nullptr;  // where the writer puts the bytes
    std::string target;         // the file that is replaced: a link's final target
    std::string temporary;      // the new file until the rename
    bool failed = false;        // set by the writer when a write did not complete
    bool replaces = false;      // the target was there at the begin: a failed save keeps it
    // Cleared after plat_save_begin for a file that only this process reads back while it
    // runs (a checkpoint in its private temporary folder): the save is still whole-or-nothing,
    // but the bytes are not forced to the disk, which no one would read after a crash.
    bool durable = true;
};

// Opens the new file for path; 0 or a plat_save_error code (nothing is left behind). A target
// this user may not write (mode 0444) is refused although the rename would replace it: the
// save does only what writing the file in place would be allowed to do.
int plat_save_begin(plat_save_file& save, std::string_view path);
// Completes the save: 0 when every byte reached the disk (was written, for a save that is not
// durable) and the new file took the target's place, else plat_save_error::incomplete (the target untouched, the new file removed)
// with errno left at the cause of the first of its steps that failed.
int plat_save_finish(plat_save_file& save);
// Drops the new file without touching the target.
void plat_save_abandon(plat_save_file& save);
// The whole file at once: begin, write, finish.
int plat_save_whole(std::string_view path, std::string_view bytes);

// A write past the process's file-size limit (ulimit -f) fails with EFBIG, which the save
// names, rather than ending the process by SIGXFSZ. The program sets this up at its start, and
// the first save does when the program has not. The signal is caught, not ignored, so that a
// program started from this one has it as usual; one the process was started with ignored
// stays ignored.
void plat_file_size_limit_fails_writes();

// The folder of a path as a message names it ("." for a bare name).
std::string plat_save_folder(std::string_view path);
// The link of path's chain of symbolic links that a save refuses to follow (link_refused),
// or "" when it follows them all.
std::string plat_save_refused_link(std::string_view path);
