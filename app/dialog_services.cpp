/*
 * Defines the shared dialog service table and lists its entries for the check for empty ones.
 */
#include "app/dialog_services.h"

#include "runtime/service_tables.h"

dialog_services dialog_service;

void dialog_services_empty(std::vector<std::string>& out)
{
    // An entry missing from this list goes unchecked.
    VK_LIST_EMPTY(out, dialog_service, VK_ENTRY(command_dialog_proc),
                  VK_ENTRY(compiled_dialog_proc), VK_ENTRY(tip_of_day_proc),
                  VK_ENTRY(tip_window_show), VK_ENTRY(command_ok), VK_ENTRY(dialog_box_show),
                  VK_ENTRY(prompt_dialog), VK_ENTRY(file_chooser_labels));
}
