/*
 * Holds the shared table of annealing window entries and lists by name those still empty.
 */
#include "app/annealing_window_services.h"

#include "runtime/service_tables.h"

annealing_window_services annealing_window_service;

void annealing_window_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, annealing_window_service, VK_ENTRY(create), VK_ENTRY(destroy),
                  VK_ENTRY(loop_turn));
}
