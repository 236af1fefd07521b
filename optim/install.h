// The optimiser's install call: its services into the lens's tables and its commands into
// the command table.
#pragma once

#include <string>
#include <vector>

void optimiser_install();
// Adds the empty entries of the optimiser's own service tables to out.
void optimiser_services_empty(std::vector<std::string>& out);
