// The set-up every image-quality tolerancing run starts with: a tolerance record with its class
// defaults on every surface, and the links of surfaces that are physically one surface, gap or
// medium met twice by the light (a double pass modelled with pickups). A repeated surface is
// toleranced once: its unset tolerances are zeroed and the evaluation perturbs it together
// with its source through the link tables of tolerance/iq/pickup_links.h.
#pragma once

// 0, or -10 when memory runs out.
int tol_iq_setup();
