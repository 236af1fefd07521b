// Lens snapshots, revert and change detection. A snapshot is the lens written as a complete
// lens file into a folder of the user's own (mode 0700, below the temporary directory), named
// by the process and the caller's message number, so that several can exist at once. Two
// lenses count as equal when their three checksums and the 64-bit hash of their text agree.
#pragma once

#include <string>
#include <vector>

// Services of the window framework, which is linked above the lens files.
struct lens_file_ui_services {
    // Asks message number `message` (with `text` for its "%s") in a yes/no/cancel box: 0 yes,
    // 1 no, -9999 cancel. `keep_work` is the default button, which Enter gives: the answer that
    // keeps the user's work; `keep_files` (1 or -9999) the answer that leaves the files as they
    // are, which a run without anyone to answer gives. Null: the answer is `keep_files`.
    int (*ask_yes_no_cancel)(int message, const char* text, int keep_work,
                             int keep_files) = nullptr;
    // Whether the last answer was the one taken because nobody answered (no terminal, the
    // input ended, the program was told to end) rather than one the user gave. Null: it was.
    bool (*answer_was_nobodys)() = nullptr;
};
extern lens_file_ui_services lens_file_ui_service;
void lens_file_ui_services_empty(std::vector<std::string>& out);

// The folder of this user's snapshots, made when needed; "" when it cannot be made safely.
std::string snapshot_folder();
std::string snapshot_path(int message);

void lens_snapshot_save(int message);
int lens_snapshot_unchanged(int message);
void lens_snapshot_restore(int message, int mode);
// Whether the lens differs from its file (lens_differs_from_file), or, for a lens without a
// file, from the new lens; version_out takes the file's version when there is a file.
bool lens_changed_since_saved(std::string* version_out = nullptr);
// Offers to save a lens that differs from its file: 0 unchanged or saved, 1 declined, -9999
// cancelled, -9998 the save failed. With enter_saves the question's default button is Yes
// (the lens is about to be replaced by another or the program ends); without, No: a revert,
// which asks in order to read the file back as it is.
int save_if_changed(bool enter_saves = true);
// Before the lens is written to path: a file that was read with refused lines is replaced only
// when the user says yes (the question says that those lines are lost); so is another file of
// that name when `another_file` is set and path is not the lens's own file. 0 to write, or
// -9998 with msg_file_kept formatted. A save that save_if_changed has just confirmed is not
// asked again.
int lens_overwrite_confirm(const std::string& path, bool another_file);

// The checksums of the empty lens, computed once by running "LEN NEW" and "END" (the lens
// is a new lens afterwards).
void lens_new_baseline_compute();

// The three checksums of a file's header, when it had one.
struct lens_file_header_sums {
    unsigned len = 0, ope = 0, opc = 0;
    bool known = false;
};

// What the change checks remember of the last file read or written.
void lens_file_note_read(const std::string& name, bool complete,
                         const lens_file_header_sums& header = {});
// After lens_file_note_read: every line was taken, but the file shows that lines are missing
// (it may be cut short or edited); it counts as read incomplete, and the question before a
// save over it says so.
void lens_file_note_cut();
void lens_file_note_written(const std::string& name);
// True when the lens in memory differs from the named file (header checksums, the hash of
// the text last read or written, and a read with failing lines all count).
bool lens_differs_from_file(const char* name, std::string* version_out);

// That memory as a whole, taken and put back around an operation that may undo itself (an
// import that fails restores the lens and what the checks knew of it).
struct lens_file_memory {
    std::string name;
    unsigned long long hash = 0;
    bool complete = true;
    bool cut = false;
    lens_file_header_sums header;
};
lens_file_memory lens_file_memory_get();
void lens_file_memory_set(const lens_file_memory& memory);

// The lens kept before an operation that may have to undo itself (an import that fails, an
// open that the user stops): written to a snapshot named by `message`, with the lens-file name
// and what the change checks knew. False (nothing kept) when the snapshot cannot be written.
struct kept_lens {
    std::string path;
    std::string lens_file;
    lens_file_memory memory;
};
bool lens_keep(kept_lens& kept, int message);
// The kept lens read back as it was (the reader offers no stop meanwhile) and its snapshot
// removed; the message being prepared in message_buffer stays.
void lens_put_back(const kept_lens& kept);
// The snapshot removed, the lens left as it is now.
void lens_forget(const kept_lens& kept);
