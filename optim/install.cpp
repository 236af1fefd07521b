#include "optim/install.h"

#include "optim/opt_tables.h"

void optimiser_install() { opt_tables_install(); }

void optimiser_services_empty(std::vector<std::string>& out) { opt_table_services_empty(out); }
