/*
 * Defines the lens-file service table, whose seven entries start null, and passes them all with
 * the caller's list to VK_LIST_EMPTY.
 */
#include "lens/lens_file_services.h"

#include "runtime/service_tables.h"

lens_file_services lens_file_service;

void lens_file_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, lens_file_service, VK_ENTRY(snapshot_save), VK_ENTRY(snapshot_unchanged),
                  VK_ENTRY(snapshot_restore), VK_ENTRY(save_if_changed),
                  VK_ENTRY(surface_lines_text), VK_ENTRY(insert_lens_file),
                  VK_ENTRY(write_lens_copy));
}
