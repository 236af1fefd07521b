// The program's assembly: which subsystem fills which service table. veskapp calls
// program_services_install() once before start-up; the tests of the assembled program call
// the same function and read program_empty_service_entries().
#pragma once

#include <string>
#include <vector>

void program_services_install();

// "table.entry" for every entry of every service table that is still empty after
// program_services_install() (the tables whose listers the installs registered, in the order
// they registered them): what this program does not provide.
std::vector<std::string> program_empty_service_entries();
