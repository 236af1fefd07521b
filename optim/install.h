// The optimiser's install call: its services into the lens's tables and its commands into
// the command table.
#pragma once

void optimiser_install();
