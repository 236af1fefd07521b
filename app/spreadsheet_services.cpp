/*
 * Holds the one table of function pointers through which the spreadsheet is called, and lists the
 * entries that are still empty, so that an incomplete installation can be reported by name.
 */
#include "app/spreadsheet_services.h"

#include "runtime/service_tables.h"

spreadsheet_services spreadsheet_service;

void spreadsheet_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, spreadsheet_service, VK_ENTRY(level_count), VK_ENTRY(level_title),
                  VK_ENTRY(open_level), VK_ENTRY(close_level), VK_ENTRY(dispatch_event),
                  VK_ENTRY(cell_event), VK_ENTRY(command), VK_ENTRY(edit_in_progress),
                  VK_ENTRY(edit_state), VK_ENTRY(edit_mode), VK_ENTRY(cell_editing),
                  VK_ENTRY(cell_edit_cancel), VK_ENTRY(arrow_key), VK_ENTRY(mouse));
}
