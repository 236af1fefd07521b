// The install of the output layer: it registers the listers of the service tables that output/ declares
// (the tables themselves are filled by the subsystems above, in their installs).
#pragma once

void output_install();
