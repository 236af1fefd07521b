/*
 * Passes the recording of commands and the counting of answers to functions the application
 * installs in one shared table; a null entry does nothing.
 */
#include "runtime/command_record.h"

#include "runtime/service_tables.h"

command_record_services command_record_service;

void command_record_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, command_record_service, VK_ENTRY(record_current_command),
                  VK_ENTRY(append_counter));
}

void history_record_current_command() { call_if(command_record_service.record_current_command); }

void history_append_count(int step) { call_if(command_record_service.append_counter, step); }
