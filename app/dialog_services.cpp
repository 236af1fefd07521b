#include "app/dialog_services.h"

#include "runtime/service_tables.h"

dialog_services dialog_service;

void dialog_services_empty(std::vector<std::string>& out)
{
    VK_NOTE_EMPTY(out, dialog_service, command_dialog_proc);
    VK_NOTE_EMPTY(out, dialog_service, compiled_dialog_proc);
    VK_NOTE_EMPTY(out, dialog_service, tip_of_day_proc);
    VK_NOTE_EMPTY(out, dialog_service, tip_window_show);
    VK_NOTE_EMPTY(out, dialog_service, command_ok);
    VK_NOTE_EMPTY(out, dialog_service, dialog_box_show);
    VK_NOTE_EMPTY(out, dialog_service, prompt_dialog);
    VK_NOTE_EMPTY(out, dialog_service, file_chooser_labels);
}
