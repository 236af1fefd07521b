// Installs the analysis windows: their command handlers and the service entries they fill.
#pragma once

void anagraphics_install();
