/*
 * Defines the lens_files table and hands six of its entries, with the caller's list, to
 * VK_NOTE_EMPTY, one statement per entry.
 */
#include "lens/lens_file_link.h"

#include "runtime/service_tables.h"

lens_file_services lens_files;

void lens_file_services_empty(std::vector<std::string>& out)
{
    VK_NOTE_EMPTY(out, lens_files, snapshot_save);
    VK_NOTE_EMPTY(out, lens_files, snapshot_unchanged);
    VK_NOTE_EMPTY(out, lens_files, snapshot_restore);
    VK_NOTE_EMPTY(out, lens_files, save_if_changed);
    VK_NOTE_EMPTY(out, lens_files, surface_lines_text);
    VK_NOTE_EMPTY(out, lens_files, insert_lens_file);
}
