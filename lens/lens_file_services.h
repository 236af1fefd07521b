// The services of the lens files (linked above the lens data and lens entry) that the code
// below them calls: the snapshots that editors take on opening and restore on cancel, the
// question before a changed lens is replaced, the command text of a range of surfaces for the
// surface-data clipboard, and the insertion of a lens file. The lens files fill the table
// with their install call.
#pragma once

#include <string>
#include <vector>

struct lens_file_services {
    // Writes the lens to the snapshot named by message number n. Null: nothing (no snapshot;
    // a later restore does nothing and a cancel keeps the changes).
    void (*snapshot_save)(int n) = nullptr;
    // 1 when the lens equals snapshot n, else the answer of the question (0 yes, 1 no,
    // -9999 cancel). Null: 1.
    int (*snapshot_unchanged)(int n) = nullptr;
    // Mode 0 deletes snapshot n, 1 reads the lens back and deletes it, -1 reads it back and
    // keeps it. Null: nothing.
    void (*snapshot_restore)(int n, int mode) = nullptr;
    // Offers to save a changed lens: 0 unchanged or saved, 1 declined, -9999 cancelled,
    // -9998 the save failed. Null: 1.
    int (*save_if_changed)() = nullptr;
    // The lens-entry lines of surfaces first..last, each followed by ";", every surface
    // starting with "NXT". Null: "".
    std::string (*surface_lines_text)(int first, int last) = nullptr;
    // Inserts the surfaces of the named lens file after surface n - 1; 0 or a negative
    // message number. Null: not available.
    int (*insert_lens_file)(const char* name, int n) = nullptr;
    // Writes the lens as a lens file of that name without taking the name as the lens's own
    // (a copy: the change checks still compare with the file last read or saved); 0 or a
    // negative message number. Null: not available.
    int (*write_lens_copy)(const char* name) = nullptr;
};
extern lens_file_services lens_file_service;
// Adds "lens_files.<entry>" to out for every empty entry.
void lens_file_services_empty(std::vector<std::string>& out);
