#include "runtime/service_tables.h"

#include "runtime/messages.h"
#include "message_names.h"

#include <cstdio>

int not_available(const char* what)
{
    // report_error copies the detail; it is kept here only until that report
    static char name[64];
    std::snprintf(name, sizeof name, "%s", what ? what : "This service");
    error_detail = name;
    return msg_service_tables_result_not_available;
}
