#include "app/graphic_window_services.h"

#include "runtime/service_tables.h"

graphic_window_services graphic_window_service;

void graphic_window_services_empty(std::vector<std::string>& out)
{
    VK_NOTE_EMPTY(out, graphic_window_service, lens_drawing_init);
    VK_NOTE_EMPTY(out, graphic_window_service, context_create);
    VK_NOTE_EMPTY(out, graphic_window_service, paint);
    VK_NOTE_EMPTY(out, graphic_window_service, resized);
    VK_NOTE_EMPTY(out, graphic_window_service, scroll);
    VK_NOTE_EMPTY(out, graphic_window_service, close);
    VK_NOTE_EMPTY(out, graphic_window_service, zoom);
    VK_NOTE_EMPTY(out, graphic_window_service, zoom_by);
    VK_NOTE_EMPTY(out, graphic_window_service, reversed_background);
    VK_NOTE_EMPTY(out, graphic_window_service, set_reversed_background);
    VK_NOTE_EMPTY(out, graphic_window_service, mouse_event);
    VK_NOTE_EMPTY(out, graphic_window_service, select_output_window);
    VK_NOTE_EMPTY(out, graphic_window_service, key_zoom);
    VK_NOTE_EMPTY(out, graphic_window_service, input_mode);
    VK_NOTE_EMPTY(out, graphic_window_service, locked);
    VK_NOTE_EMPTY(out, graphic_window_service, has_command);
    VK_NOTE_EMPTY(out, graphic_window_service, menu_flags_update);
    VK_NOTE_EMPTY(out, graphic_window_service, batch_limit);
}
