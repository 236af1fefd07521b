// The install of the paraxial layer: it registers the listers of the service tables that paraxial/ declares
// (the tables themselves are filled by the subsystems above, in their installs).
#pragma once

void paraxial_install();
