/*
 * Keeps one program-wide list of lister functions, filled by the installs, and runs them in order
 * to collect the names of empty service entries. It also words the report for a service that is
 * not there.
 */
#include "runtime/service_tables.h"

#include "runtime/messages.h"
#include "messages/shell.h"

#include <cstdio>

namespace {

// The list is built on first use, so it exists however early a registration comes.
std::vector<service_lister>& listers()
{
    static std::vector<service_lister> registered;
    return registered;
}

}  // namespace

int not_available(const char* what)
{
    // report_error copies the detail; it is kept here only until that report
    static char name[64];
    std::snprintf(name, sizeof name, "%s", what ? what : "This service");
    error_detail = name;
    return msg_service_tables_result_not_available;
}

void register_service_listers(std::initializer_list<service_lister> given)
{
    std::vector<service_lister>& all = listers();
    // Null listers are skipped, so registered_empty_entries can call each one untested.
    for (service_lister lister : given)
        if (lister && std::find(all.begin(), all.end(), lister) == all.end()) all.push_back(lister);
}

std::vector<std::string> registered_empty_entries()
{
    std::vector<std::string> out;
    for (service_lister lister : listers()) lister(out);
    return out;
}

std::size_t registered_service_lister_count() { return listers().size(); }
