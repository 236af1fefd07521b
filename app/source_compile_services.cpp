/*
 * Holds the compile service table and the newer-sources flag, and reports an empty entry.
 */
#include "app/source_compile_services.h"

#include "runtime/service_tables.h"

source_compile_services source_compile_service;
int sources_newer_flag = 0;

void source_compile_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, source_compile_service, VK_ENTRY(compile));
}
