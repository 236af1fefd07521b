// The install of the window framework: it registers the listers of the service tables that app/ declares
// (the tables themselves are filled by the subsystems above, in their installs).
#pragma once

void app_install();
