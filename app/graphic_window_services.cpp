/*
 * Holds the one shared table of graphic-window services, whose entries start out null, and names
 * those still unfilled.
 */
#include "app/graphic_window_services.h"

#include "runtime/service_tables.h"

graphic_window_services graphic_window_service;

void graphic_window_services_empty(std::vector<std::string>& out)
{
    // An entry added to the struct must be added here too, or its absence goes unreported;
    // batch_limit is listed although it stays empty.
    VK_LIST_EMPTY(out, graphic_window_service, VK_ENTRY(lens_drawing_init),
                  VK_ENTRY(context_create), VK_ENTRY(paint), VK_ENTRY(resized), VK_ENTRY(scroll),
                  VK_ENTRY(close), VK_ENTRY(zoom), VK_ENTRY(zoom_by), VK_ENTRY(reversed_background),
                  VK_ENTRY(set_reversed_background), VK_ENTRY(mouse_event),
                  VK_ENTRY(select_output_window), VK_ENTRY(key_zoom), VK_ENTRY(input_mode),
                  VK_ENTRY(locked), VK_ENTRY(has_command), VK_ENTRY(picture_note),
                  VK_ENTRY(menu_flags_update), VK_ENTRY(batch_limit));
}
