#include "app/spreadsheet_services.h"

#include "runtime/service_tables.h"

spreadsheet_services spreadsheet_service;

void spreadsheet_services_empty(std::vector<std::string>& out)
{
    VK_NOTE_EMPTY(out, spreadsheet_service, level_count);
    VK_NOTE_EMPTY(out, spreadsheet_service, level_title);
    VK_NOTE_EMPTY(out, spreadsheet_service, open_level);
    VK_NOTE_EMPTY(out, spreadsheet_service, close_level);
    VK_NOTE_EMPTY(out, spreadsheet_service, dispatch_event);
    VK_NOTE_EMPTY(out, spreadsheet_service, cell_event);
    VK_NOTE_EMPTY(out, spreadsheet_service, command);
    VK_NOTE_EMPTY(out, spreadsheet_service, edit_in_progress);
    VK_NOTE_EMPTY(out, spreadsheet_service, edit_state);
    VK_NOTE_EMPTY(out, spreadsheet_service, edit_mode);
    VK_NOTE_EMPTY(out, spreadsheet_service, cell_editing);
    VK_NOTE_EMPTY(out, spreadsheet_service, cell_edit_cancel);
    VK_NOTE_EMPTY(out, spreadsheet_service, arrow_key);
    VK_NOTE_EMPTY(out, spreadsheet_service, mouse);
}
