/*
 * Holds the service table that globaldata_install fills and forwards the lens code's calls through
 * it, so the lens needs no direct call into the global-variable table and may run before that
 * install.
 */
#include "lens/global_variable_services.h"

#include "runtime/service_tables.h"

global_variable_services global_variable_service;

void global_variable_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, global_variable_service, VK_ENTRY(resize), VK_ENTRY(raise_as_dimension),
                  VK_ENTRY(copy_lens_texts));
}

void globaldata_resize() { call_if(global_variable_service.resize); }

void globaldata_raise_as_dimension(int count)
{
    call_if(global_variable_service.raise_as_dimension, count);
}

void globaldata_copy_lens_texts(const char* lens_title, const char* designer_name)
{
    call_if(global_variable_service.copy_lens_texts, lens_title, designer_name);
}
