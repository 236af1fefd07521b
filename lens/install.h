// The install of the lens data: it registers the listers of the service tables that lens/ declares
// (the tables themselves are filled by the subsystems above, in their installs).
#pragma once

void lens_install();
