// The install of the ray trace: it registers the listers of the service tables that raytrace/ declares
// (the tables themselves are filled by the subsystems above, in their installs).
#pragma once

void raytrace_install();
