// The install of the run time: it registers the listers of the service tables that runtime/ declares
// (the tables themselves are filled by the subsystems above, in their installs).
#pragma once

void runtime_install();
