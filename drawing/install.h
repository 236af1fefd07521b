// Installs the lens drawing: its command handlers and the service entries it fills.
#pragma once

void drawing_install();
